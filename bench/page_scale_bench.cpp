// Pages of very many small things: fonts that share one program, annotations that share one appearance, and the
// optimised save of images near the largest that drawing grants. Each should fit O(N), and the counters say what one
// of them holds on the heap.

#include "annotations/annotation.h"
#include "layout/page_layout.h"
#include "save/options.h"
#include "support/check.h"
#include "support/filter_harness.h"
#include "support/heap.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

namespace {

/// What the fonts of `FontsSharingAProgram` say of their widths.
enum class TWidths {
    None,
    Shared,  ///< All refer to one Widths array of the printable codes.
    Inline,  ///< Each carries an equal array of its own.
};

/// A page that switches between `count` font dictionaries, each showing one letter, whose descriptors all name one
/// embedded TrueType program.
std::string FontsSharingAProgram(int64_t count, TWidths widths = TWidths::None)
{
    CPdfBuilder pdf;
    const std::string program = ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf");
    const int file = pdf.AddStream("/Length1 " + std::to_string(program.size()), program);
    const int descriptor = pdf.Add("<< /Type /FontDescriptor /FontName /LiberationSerif /Flags 32 /FontBBox [0 0 1000 "
                                   "1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
                                   "/FontFile2 " +
                                   Ref(file) + " >>");
    std::string shared;
    for (int code = 32; widths != TWidths::None && code < 127; ++code)
        shared += std::to_string(500 + code % 7 * 10) + " ";
    const std::string widthsEntry =
        widths == TWidths::None
            ? ""
            : "/FirstChar 32 /LastChar 126 /Widths " +
                  (widths == TWidths::Shared ? Ref(pdf.Add("[" + shared + "]")) : "[" + shared + "]") + " ";
    std::string fonts, content = "BT 10 780 Td ";
    for (int64_t i = 0; i < count; ++i) {
        const int font = pdf.Add("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif /Encoding "
                                 "/WinAnsiEncoding " +
                                 widthsEntry + "/FontDescriptor " + Ref(descriptor) + " >>");
        fonts += "/F" + std::to_string(i) + " " + Ref(font) + " ";
        content += "/F" + std::to_string(i) + " 2 Tf (" + char('A' + i % 26) + ") Tj ";
        if (i % 250 == 249)
            content += "10 -2.4 TD ";
    }
    pdf.AddPage(content + "ET", "/Font << " + fonts + ">>", "/MediaBox [0 0 612 792]");
    return pdf.Build();
}

void DrawFontsSharingAProgram(benchmark::State& state)
{
    const CPdfDocumentPtr document = OpenDocument(FontsSharingAProgram(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderPage(*LoadPage(*document)));
    state.SetComplexityN(state.range(0));
}

/// Loads the page anew for each iteration, and gives the counter the heap that what `make` makes of it holds for each
/// of the N things on the page.
template <typename Make>
void MeasureHeld(benchmark::State& state, CPdfDocument& document, const char* counter, Make make)
{
    size_t held = 0;
    for (auto _ : state) {
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(document);
        const size_t before = HeapInUse();
        const auto made = make(*page);
        held = HeapInUse() - before;
        benchmark::DoNotOptimize(made);
    }
    state.counters[counter] = double(held) / double(state.range(0));
    state.SetComplexityN(state.range(0));
}

/// The counter is the heap that the page's editable layout holds for each font. Equal widths, whether in one array or
/// in one of each font's own, are held once.
void LoadLayoutOfFontsSharingAProgram(benchmark::State& state, TWidths widths)
{
    const CPdfDocumentPtr document = OpenEditableDocument(FontsSharingAProgram(state.range(0), widths));
    MeasureHeld(state, *document, "BytesPerFont", [](CPdfPage& page) {
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        REQUIRE_OK(page.GetLayout(true, layout));
        return layout;
    });
}

void ByFontCount(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity(benchmark::oN);
}

BENCHMARK(DrawFontsSharingAProgram)->Apply(ByFontCount);
BENCHMARK_CAPTURE(LoadLayoutOfFontsSharingAProgram, , TWidths::None)->Apply(ByFontCount);
BENCHMARK_CAPTURE(LoadLayoutOfFontsSharingAProgram, widths, TWidths::Shared)->Apply(ByFontCount);
BENCHMARK_CAPTURE(LoadLayoutOfFontsSharingAProgram, inline_widths, TWidths::Inline)->Apply(ByFontCount);

/// A page of `count` distinct squares that share one appearance.
std::string DistinctAnnotations(int64_t count)
{
    CPdfBuilder pdf;
    const std::string appearance = Ref(pdf.AddStream("/Subtype /Form /BBox [0 0 10 10]", "0 0 1 RG 0.5 0.5 9 9 re S"));
    std::string annots;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t x = i % 60 * 10, y = i / 60 % 78 * 10;
        annots += Ref(pdf.Add("<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(x) + " " + std::to_string(y) +
                              " " + std::to_string(x + 10) + " " + std::to_string(y + 10) + "] /C [0 0 1] /AP << /N " +
                              appearance + " >> >>")) +
                  " ";
    }
    pdf.AddPage("", "", "/MediaBox [0 0 612 792] /Annots [" + annots + "]");
    return pdf.Build();
}

/// What a description of the document needs of the page: its size, which builds no annotation.
void OpenPageOfAnnotations(benchmark::State& state)
{
    const CPdfDocumentPtr document = OpenDocument(DistinctAnnotations(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadPage(*document)->CropBox());
    state.SetComplexityN(state.range(0));
}

/// What a description of the document says of the page: its size and the number of its annotations, which it counts
/// without making them. The counter is the heap that this leaves held for each annotation.
void DescribePageOfAnnotations(benchmark::State& state)
{
    const CPdfDocumentPtr document = OpenDocument(DistinctAnnotations(state.range(0)));
    MeasureHeld(state, *document, "BytesPerAnnotation", [&](CPdfPage& page) {
        size_t count = 0;
        REQUIRE_OK(page.GetAnnotationCount(count));
        if (count != size_t(state.range(0)))
            state.SkipWithError("the count is wrong");
        return page.CropBox();
    });
}

/// The counter is the heap that the page holds for each annotation once it has made them.
void ListAnnotations(benchmark::State& state)
{
    const CPdfDocumentPtr document = OpenDocument(DistinctAnnotations(state.range(0)));
    MeasureHeld(state, *document, "BytesPerAnnotation", [](CPdfPage& page) {
        CPdfPage::TAnnotations annotations;
        REQUIRE_OK(page.GetAnnotations(annotations));
        return annotations;
    });
}

void DrawAnnotations(benchmark::State& state)
{
    const CPdfDocumentPtr document = OpenDocument(DistinctAnnotations(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderPage(*LoadPage(*document), {.annotations = true}));
    state.SetComplexityN(state.range(0));
}

void ByAnnotationCount(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity(benchmark::oN);
}

/// The page of a million annotations.
void ByAnnotationCountToAMillion(benchmark::internal::Benchmark* benchmark)
{
    ByAnnotationCount(benchmark);
    benchmark->Arg(1'000'000);
}

BENCHMARK(OpenPageOfAnnotations)->Apply(ByAnnotationCountToAMillion);
BENCHMARK(DescribePageOfAnnotations)->Apply(ByAnnotationCountToAMillion);
BENCHMARK(ListAnnotations)->Apply(ByAnnotationCountToAMillion);
BENCHMARK(DrawAnnotations)->Apply(ByAnnotationCountToAMillion);

/// Four grey images of the side given, twice deflated, each drawn 100 points wide, saved optimised at 150 dpi: each
/// is reduced as it decodes.
void ReduceLargeImagesInAnOptimisedSave(benchmark::State& state)
{
    const int64_t side = state.range(0);
    const std::string data = Deflated(Deflated(std::string(size_t(side) * size_t(side), '\x80')));
    CPdfBuilder pdf;
    std::string content, xobjects;
    for (int i = 0; i < 4; ++i) {
        const int image =
            pdf.AddStream("/Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
                              " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter [/FlateDecode "
                              "/FlateDecode]",
                          data);
        content += "q 100 0 0 100 " + std::to_string(10 + 110 * (i % 2)) + " " + std::to_string(10 + 110 * (i / 2)) +
                   " cm /I" + std::to_string(i) + " Do Q ";
        xobjects += "/I" + std::to_string(i) + " " + Ref(image) + " ";
    }
    pdf.AddPage(content, "/XObject << " + xobjects + ">>", "/MediaBox [0 0 240 240]");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const CTempDir dir;
    CPdfCompressionOptions options;
    options.SetMaxImageDPI(150);
    for (auto _ : state)
        REQUIRE_OK(
            document->SaveOptimizedCopyAsync(Utf16(dir / "saved.pdf"), options, false, nullptr, nullptr, nullptr));
    state.SetBytesProcessed(state.iterations() * 4 * side * side);
}

BENCHMARK(ReduceLargeImagesInAnOptimisedSave)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
