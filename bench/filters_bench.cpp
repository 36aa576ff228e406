// The rate of each decoder, in decoded bytes, on an image of about the size of a page.

#include "filters/image_data.h"
#include "filters/security/crypt_filters.h"
#include "support/check.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kWidth = 1728;
constexpr int kHeight = 2200;

/// Gradients with some noise.
std::string Photograph(int components)
{
    std::string samples = RandomBytes(size_t(kWidth) * kHeight * components);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = char(i / components % kWidth / 16 + i / components / kWidth / 32 + (samples[i] & 3));
    return samples;
}

std::string Pnm(const std::string& magic, const std::string& rest)
{
    return magic + "\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n" + rest;
}

/// Feeds the filter as a stream does, in blocks.
template <typename Make>
void Measure(benchmark::State& state, std::string_view coded, Make make)
{
    constexpr size_t kBlockSize = 64 * 1024;
    size_t decoded = 0;
    for (auto _ : state) {
        const CPdfFilterPtr filter = make();
        for (size_t i = 0; i < coded.size(); i += kBlockSize) {
            REQUIRE_OK(filter->Write(AsBytes(coded.substr(i, kBlockSize)), i + kBlockSize >= coded.size()));
            TPdfBytes piece;
            while (Succeeded(filter->Read(piece)) && !piece.empty())
                decoded += piece.size();
        }
    }
    state.SetBytesProcessed(decoded);
}

/// The rows compress to almost nothing, so the time is the predictor's. Row type 0 shows what zlib takes.
void PngPredictor(benchmark::State& state)
{
    const int colors = int(state.range(1));
    const std::string row = char(state.range(0)) + RandomBytes(kWidth * colors);
    std::string rows;
    for (int y = 0; y < kHeight; ++y)
        rows += row;
    Measure(state, Deflated(rows), [&] {
        return MakeFilter("FlateDecode", {{"Predictor", 15}, {"Colors", colors}, {"Columns", kWidth}});
    });
}

void Flate(benchmark::State& state)
{
    Measure(state, Deflated(Photograph(3)), [] { return MakeFilter("FlateDecode"); });
}

/// Strokes that shift a little from row to row, about as dense as small print.
void Fax(benchmark::State& state, const char* scheme, int k)
{
    std::mt19937 random;
    std::string pixels(kWidth / 8 * kHeight, '\0');
    for (size_t i = 0; i < pixels.size(); ++i) {
        const bool isNew = i < kWidth / 8 || random() % 4 == 0;
        pixels[i] = isNew ? char(random() % 2 ? 0 : 0x70 >> random() % 4) : pixels[i - kWidth / 8];
    }
    Measure(state, FaxCoded(Pnm("P4", pixels), scheme), [&] { return MakeFilter("CCITTFaxDecode", {{"K", k}}); });
}

/// The argument is the size on the device in eighths. The rate is that of the full image.
void MeasureImage(benchmark::State& state, std::string_view name, std::string_view coded)
{
    const double scale = state.range(0) / 8.0;
    for (auto _ : state) {
        const CPdfFilterPtr filter = MakeFilter(name, {}, CPdfFilter::TOutput::BytesOrImageData);
        REQUIRE_OK(filter->Write(AsBytes(coded), true));
        REQUIRE_OK(filter->ImageData()->Decode(CPdfMatrix::Scaling(kWidth * scale, kHeight * scale)));
    }
    state.SetBytesProcessed(state.iterations() * 3 * kWidth * kHeight);
}

void Jpeg(benchmark::State& state)
{
    MeasureImage(state, "DCTDecode", CommandOutput({"cjpeg"}, Pnm("P6", "255\n" + Photograph(3))));
}

void Jpeg2000(benchmark::State& state)
{
    const CTempDir dir;
    const std::string input = dir.Write("in.ppm", Pnm("P6", "255\n" + Photograph(3)));
    CommandOutput({"opj_compress", "-r", "20", "-I", "-i", input, "-o", dir / "out.jp2"});
    MeasureImage(state, "JPXDecode", ReadFile(dir / "out.jp2"));
}

void Decrypt(benchmark::State& state, decltype(&CPdfRC4Filter::Create) create, size_t keySize)
{
    Measure(state, Photograph(1), [&] {
        CPdfFilterPtr filter;
        REQUIRE_OK(create(AsBytes(RandomBytes(keySize)), {1, 0}, filter));
        return filter;
    });
}

}  // namespace

BENCHMARK(PngPredictor)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 3}})->ArgNames({"type", "colors"});
BENCHMARK(Flate);
BENCHMARK_CAPTURE(Fax, group3, "g3:1d", 0);
BENCHMARK_CAPTURE(Fax, group4, "g4", -1);
BENCHMARK(Jpeg)->DenseRange(1, 4)->ArgName("eighths");
BENCHMARK(Jpeg2000)->Arg(2)->Arg(4)->Arg(8)->ArgName("eighths");
BENCHMARK_CAPTURE(Decrypt, rc4, CPdfRC4Filter::Create, 16);
BENCHMARK_CAPTURE(Decrypt, aes128, CPdfAESDecryptFilter::Create, 16);
BENCHMARK_CAPTURE(Decrypt, aes256, CPdfAESDecryptFilter::Create, 32);
