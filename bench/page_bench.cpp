// Pages whose cost once ran far beyond what they show. Each iteration opens the file anew, so that nothing that an
// earlier one decoded or kept is drawn from a cache.

#include "support/costly_pages.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

namespace {

void Draw(benchmark::State& state, const std::string& file)
{
    for (auto _ : state)
        RenderPage(*LoadPage(*OpenDocument(file)));
}

/// Streams `count` zeros through deflate, and what that gives through deflate again.
std::string ZerosDeflatedTwice(uint64_t count)
{
    z_stream inner{}, outer{};
    deflateInit(&inner, 9);
    deflateInit(&outer, 9);
    const std::string zeros(1 << 20, '\0');
    std::string once(1 << 16, '\0'), twice(1 << 16, '\0'), result;
    const auto pass = [&](z_stream& stream, const std::string& input, std::string& output, int flush, auto take) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = uInt(input.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = uInt(output.size());
            deflate(&stream, flush);
            take(std::string_view(output.data(), output.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    const auto takeOuter = [&](std::string_view bytes) { result += bytes; };
    const auto takeInner = [&](std::string_view bytes) {
        pass(outer, std::string(bytes), twice, Z_NO_FLUSH, takeOuter);
    };
    for (uint64_t done = 0; done < count; done += zeros.size())
        pass(inner, zeros, once, Z_NO_FLUSH, takeInner);
    pass(inner, {}, once, Z_FINISH, takeInner);
    pass(outer, {}, twice, Z_FINISH, takeOuter);
    deflateEnd(&inner);
    deflateEnd(&outer);
    return result;
}

/// A 1000 x 1000 grey image whose data hold 1 GiB of zeros.
void ImageDataPastItsRows(benchmark::State& state)
{
    CPdfBuilder pdf;
    const int image = pdf.AddStream("/Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8 /Filter [/FlateDecode /FlateDecode]",
                                    ZerosDeflatedTwice(uint64_t(1) << 30));
    pdf.AddPage("q 80 0 0 80 10 10 cm /I Do Q", "/XObject << /I " + Ref(image) + " >>");
    Draw(state, pdf.Build());
}

/// 20,000 glyphs whose procedure draws a flated 500 x 500 inline image.
void Type3InlineImages(benchmark::State& state)
{
    Draw(state, Type3InlineImagesFile(20'000));
}

/// 300,000 runs of two stroked letters, each placed by its own text matrix.
void StrokedText(benchmark::State& state)
{
    Draw(state, StrokedRunsFile(300'000));
}

BENCHMARK(ImageDataPastItsRows)->Unit(benchmark::kMillisecond);
BENCHMARK(Type3InlineImages)->Unit(benchmark::kMillisecond);
BENCHMARK(StrokedText)->Unit(benchmark::kMillisecond);

}  // namespace
