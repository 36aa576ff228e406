#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

#include <random>
#include <thread>

namespace {

constexpr int kPages = 8;

/// Pages of 60 full lines of 10-point text, in one font that they share, each with a translucent highlight and a
/// filled-in text field over it.
std::string TextDocument()
{
    constexpr std::string_view kLetters = "      eeeetttaaaooiinnssrrhhldcumfpgwybvk,.TA";
    std::mt19937 random(1);
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Subtype /Type1 /BaseFont /Times-Roman >>");
    const std::string fonts = "/Font << /F " + Ref(font) + " >>";
    const int highlight = pdf.AddStream("/Subtype /Form /BBox [0 0 300 200] /Resources << /ExtGState << /G << /CA 0.4 "
                                        "/ca 0.4 /BM /Multiply >> >> >>",
                                        "/G gs 1 1 0 rg 0 0 300 200 re f");
    const int field =
        pdf.AddStream("/Subtype /Form /BBox [0 0 200 20] /Resources << " + fonts + " >>",
                      "0.9 0.9 1 rg 0 0 200 20 re f /Tx BMC BT 0 g /F 12 Tf 2 5 Td (Filled in) Tj ET EMC");
    std::string fields;
    for (int page = 0; page < kPages; ++page) {
        std::string content = "BT /F 10 Tf 11.955 TL 60 760 Td ";
        for (int line = 0; line < 60; ++line) {
            content += '(';
            std::generate_n(std::back_inserter(content), 120, [&] { return kLetters[random() % kLetters.size()]; });
            content += ") ' ";
        }
        const int square =
            pdf.Add("<< /Type /Annot /Subtype /Square /Rect [100 400 400 600] /AP << /N " + Ref(highlight) + " >> >>");
        const int widget = pdf.Reserve();
        const int number = pdf.AddPage(content + "ET", fonts,
                                       "/MediaBox [0 0 612 792] /Annots [" + Ref(square) + " " + Ref(widget) + "]");
        pdf.Set(widget, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(page) + ") /V (Filled in) " +
                            "/DA (/F 12 Tf 0 g) /Rect [300 100 500 120] /P " + Ref(number) + " /AP << /N " +
                            Ref(field) + " >> >>");
        fields += Ref(widget) + " ";
    }
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + fields + "] /DR << " + fonts + " >> >>");
    return pdf.Build();
}

/// Shares the pages out among so many threads, and waits for them.
void ForEachPage(int threadCount, auto draw)
{
    std::vector<std::jthread> threads;
    for (int first = 0; first < threadCount; ++first) {
        threads.emplace_back([=] {
            for (int page = first; page < kPages; page += threadCount)
                draw(page);
        });
    }
}

/// Opens the document and draws all its pages at 150 dpi into new bitmaps, with their annotations and widgets.
void DrawTextPages(benchmark::State& state)
{
    const std::string file = TextDocument();
    for (auto _ : state) {
        const CPdfDocumentPtr document = OpenDocument(file);
        ForEachPage(int(state.range(0)), [&](int page) {
            RenderPage(*LoadPage(*document, page), {.scale = 150 / 72.0, .annotations = true});
        });
    }
}

/// Draws the pages of an open document at 300 dpi into bitmaps that exist already, as a viewer does, with their
/// annotations and widgets.
void RedrawTextPages(benchmark::State& state)
{
    constexpr int kWidth = 2550, kHeight = 3300;
    const CPdfDocumentPtr document = OpenDocument(TextDocument());
    std::vector<CPicture> pictures(kPages, CPicture(kWidth, kHeight));
    for (auto _ : state) {
        ForEachPage(int(state.range(0)), [&](int index) {
            const auto page = LoadPage(*document, index);
            CPdfMatrix matrix;
            REQUIRE_OK(page->MakeTransformMappingContentToRect(matrix, 0, 0, kWidth, kHeight));
            REQUIRE_OK(page->LoadBitmap(matrix, PdfMake<CPictureBitmap>(pictures[index]), TPdfPixelFormat::Argb, {},
                                        CPdfPage::TLoadContentFlags::DrawContent |
                                            CPdfPage::TLoadContentFlags::DrawAnnotations));
        });
    }
}

/// On one thread and on one for each page, timed by the clock. The CPU time is that of all threads: beside the
/// time it shows whether eight threads do more work than one.
void OnOneThreadAndOnEight(benchmark::internal::Benchmark* run)
{
    run->ArgName("threads")->Arg(1)->Arg(kPages)->UseRealTime()->MeasureProcessCPUTime();
    run->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(DrawTextPages)->Apply(OnOneThreadAndOnEight);
BENCHMARK(RedrawTextPages)->Apply(OnOneThreadAndOnEight);
