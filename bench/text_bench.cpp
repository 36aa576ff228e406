#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"

#include <benchmark/benchmark.h>

#include <barrier>
#include <functional>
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

/// Threads that an application keeps for drawing, as the library keeps its background threads. Threads started for
/// each run take memory last touched on other processors: eight of them took a third more time than one, where eight
/// kept threads take a tenth more.
class CPageThreads {
public:
    explicit CPageThreads(int count) : m_started(count + 1), m_ended(count + 1)
    {
        for (int first = 0; first < count; ++first) {
            m_threads.emplace_back([this, first, count](std::stop_token stop) {
                while (m_started.arrive_and_wait(), !stop.stop_requested()) {
                    for (int page = first; page < kPages; page += count)
                        m_draw(page);
                    m_ended.arrive_and_wait();
                }
            });
        }
    }

    ~CPageThreads()
    {
        for (std::jthread& thread : m_threads)
            thread.request_stop();
        m_started.arrive_and_wait();
    }

    /// Shares the pages out among the threads, and waits for them.
    void ForEachPage(std::function<void(int)> draw)
    {
        m_draw = std::move(draw);
        m_started.arrive_and_wait();
        m_ended.arrive_and_wait();
    }

private:
    std::function<void(int)> m_draw;
    std::barrier<> m_started;
    std::barrier<> m_ended;
    std::vector<std::jthread> m_threads;
};

/// Opens the document and draws all its pages at 150 dpi into new bitmaps, with their annotations and widgets.
void DrawTextPages(benchmark::State& state)
{
    const std::string file = TextDocument();
    CPageThreads threads(int(state.range(0)));
    for (auto _ : state) {
        const CPdfDocumentPtr document = OpenDocument(file);
        threads.ForEachPage(
            [&](int page) { RenderPage(*LoadPage(*document, page), {.scale = 150 / 72.0, .annotations = true}); });
    }
}

/// Draws the pages of an open document at 300 dpi into bitmaps that exist already, as a viewer does, with their
/// annotations and widgets.
void RedrawTextPages(benchmark::State& state)
{
    constexpr int kWidth = 2550, kHeight = 3300;
    const CPdfDocumentPtr document = OpenDocument(TextDocument());
    std::vector<CPicture> pictures(kPages, CPicture(kWidth, kHeight));
    CPageThreads threads(int(state.range(0)));
    for (auto _ : state) {
        threads.ForEachPage([&](int index) {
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
