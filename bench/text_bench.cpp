#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

#include <random>
#include <thread>

namespace {

constexpr int kPages = 8;

/// Pages of 60 full lines of 10-point text, in one font that they share.
std::string TextDocument()
{
    constexpr std::string_view kLetters = "      eeeetttaaaooiinnssrrhhldcumfpgwybvk,.TA";
    std::mt19937 random(1);
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Subtype /Type1 /BaseFont /Times-Roman >>");
    for (int page = 0; page < kPages; ++page) {
        std::string content = "BT /F 10 Tf 11.955 TL 60 760 Td ";
        for (int line = 0; line < 60; ++line) {
            content += '(';
            std::generate_n(std::back_inserter(content), 120, [&] { return kLetters[random() % kLetters.size()]; });
            content += ") ' ";
        }
        pdf.AddPage(content + "ET", "/Font << /F " + Ref(font) + " >>", "/MediaBox [0 0 612 792]");
    }
    return pdf.Build();
}

/// Opens the document and draws all its pages at 150 dpi, shared out among so many threads.
void DrawTextPages(benchmark::State& state)
{
    const std::string file = TextDocument();
    const int threadCount = int(state.range(0));
    for (auto _ : state) {
        const CPdfDocumentPtr document = OpenDocument(file);
        std::vector<std::jthread> threads;
        for (int first = 0; first < threadCount; ++first) {
            threads.emplace_back([&, first] {
                for (int page = first; page < kPages; page += threadCount)
                    RenderPage(*LoadPage(*document, page), {.scale = 150 / 72.0});
            });
        }
    }
}

}  // namespace

BENCHMARK(DrawTextPages)->ArgName("threads")->Arg(1)->Arg(kPages)->UseRealTime()->Unit(benchmark::kMillisecond);
