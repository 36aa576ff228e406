// How soon a drawing in the background ends once it is stopped a tenth of the way through, as a viewer stops it:
// through the task's token, or by closing the document. The time is that from the stop to the task's end; "share" is
// that time over the time of the whole drawing.

#include "pdf/pdf.h"
#include "support/costly_pages.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct CHost : PDF::Environment {
    void RunOnUIThread(PDF::IAction& action) override { action.Run(); }
};

enum class TStop { Token, Close };

class CViewer {
public:
    CViewer() : m_path(m_files.Write("runs.pdf", StrokedRunsFile(200'000))) {}

    /// Starts drawing the page at four pixels to the point and answers its task. With a stop, that is called `after`
    /// the start, which `stopped` then tells; without one, `stopped` is the start.
    PDF::Task<> Draw(std::optional<TStop> stop, Clock::duration after, Clock::time_point& stopped)
    {
        const auto document = PDF::Document::Open(m_path, PDF::DocumentEnvironment::CreateEnvironment(m_host, {}));
        const auto page = PDF::Page::Open(document, document->GetPageId(0));
        const auto bitmap = std::make_shared<PDF::Bitmap>(400, 400);
        std::stop_source source;
        stopped = Clock::now();
        const PDF::Task<> drawing =
            page->LoadBitmapAsync(page->MakeTransformMappingContentToRect(0, 0, 400, 400), bitmap,
                                  PDF::LoadContentFlags::DrawContent, source.get_token());
        if (!stop)
            return drawing;
        std::this_thread::sleep_for(after);
        stopped = Clock::now();
        if (stop == TStop::Token)
            source.request_stop();
        else
            document->Close(false);
        return drawing;
    }

    /// Runs the loop until the task has ended.
    void Await(const PDF::Task<>& task)
    {
        m_loop.RunUntil([&] { return task.IsCompleted(); });
    }

private:
    CTempDir m_files;
    std::string m_path;
    std::shared_ptr<PDF::Environment> m_host = std::make_shared<CHost>();
    PDF::RunLoop m_loop;
};

void Stop(benchmark::State& state, TStop stop)
{
    CViewer viewer;
    Clock::time_point start;
    viewer.Await(viewer.Draw(std::nullopt, {}, start));
    const Clock::duration whole = Clock::now() - start;

    double stopping = 0;
    for (auto _ : state) {
        Clock::time_point stopped;
        const PDF::Task<> drawing = viewer.Draw(stop, whole / 10, stopped);
        viewer.Await(drawing);
        const std::chrono::duration<double> took = Clock::now() - stopped;
        state.SetIterationTime(took.count());
        stopping += took.count();
        if (!drawing.IsCanceled())
            state.SkipWithError("the drawing was not canceled");
    }
    state.counters["whole_ms"] = std::chrono::duration<double, std::milli>(whole).count();
    state.counters["share"] = stopping / double(state.iterations()) / std::chrono::duration<double>(whole).count();
}

BENCHMARK_CAPTURE(Stop, ByToken, TStop::Token)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Stop, ByClose, TStop::Close)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
