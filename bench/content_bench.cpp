// The interpreter's own cost: pages that repeat one piece of content, and paint next to nothing.

#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

namespace {

// Measures how fast page content is interpreted by repeating one short piece 20,000 times on a
// single page. Interpret builds the document and loads the page before the loop, so the timed part
// is RenderPage alone. The page always carries the form, pattern and graphics state resources, so
// every captured piece can find the names it uses.
constexpr int kRepeats = 20'000;

void Interpret(benchmark::State& state, std::string_view piece)
{
    CPdfBuilder pdf;
    const std::string box = "/BBox [0 0 9 9] /Resources << >> ";
    const std::string form = Ref(pdf.AddStream(box + "/Subtype /Form", "0 0 1 1 re f"));
    const std::string cell =
        Ref(pdf.AddStream(box + "/PatternType 1 /PaintType 1 /TilingType 1 /XStep 9 /YStep 9", "0 0 5 5 re f"));
    std::string content;
    // The newline keeps neighbouring operators apart: without it, a piece that ends in Q and
    // starts with q would read as Qq.
    for (int i = 0; i < kRepeats; ++i)
        content.append(piece).append("\n");
    pdf.AddPage(content, "/XObject << /F " + form + " >> /Pattern << /P " + cell + " >> /ExtGState << /G " +
                             Ref(pdf.Add("<< /Type /ExtGState /ca 0.5 /BM /Normal >>")) + " >>");

    const auto page = LoadPage(*OpenDocument(pdf.Build()));
    for (auto _ : state)
        RenderPage(*page);
    // An item is one piece, however many operators it holds.
    state.SetItemsProcessed(state.iterations() * kRepeats);
}

BENCHMARK_CAPTURE(Interpret, StatesAndColors, "q 1 0 0 1 2.5 3.5 cm 0.5 g 0.1 0.2 0.3 rg 0 0.2 0.4 0.1 K Q");
BENCHMARK_CAPTURE(Interpret, Paths, "10.25 20.5 m 30.75 40.125 l 1.5 2.5 3.5 4.5 5.5 6.5 c h n");
BENCHMARK_CAPTURE(Interpret, TextArrays, "BT 72 700 Td [(Th) 12 (e) -250 (qui) -8 (ck)] TJ ET");
BENCHMARK_CAPTURE(Interpret, ExtGStates, "/G gs");
BENCHMARK_CAPTURE(Interpret, Forms, "/F Do");
BENCHMARK_CAPTURE(Interpret, Patterns, "/Pattern cs /P scn");
BENCHMARK_CAPTURE(Interpret, InlineImages, "BI /W 8 /H 2 /IM true ID ab EI");

}  // namespace
