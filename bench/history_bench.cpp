// Long runs of one kind of edit, each pushed as a state of its own, then all undone and all redone: a step should
// cost what it changes, whatever came before it, so each run should fit O(N). The counters give the seconds of the
// undoing and the redoing, and the bytes that the run added to the update file.

#include "annotations/annotation.h"
#include "navigation/name_dictionary.h"
#include "navigation/outline/outline.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"
#include "support/test_environment.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

// Measures how the cost of an edit grows with the number of edits before it. Each benchmark passes
// RunSteps a prepare function, called once per document, and an edit function, called for each
// step and followed by a push. The benchmark's own timer covers the edits and pushes; undoing and
// redoing happen while it is paused and are timed by SecondsOf into counters. Each iteration opens
// a small file of 14 pages in a fresh directory.
std::string SmallFile()
{
    CPdfBuilder pdf;
    for (int page = 0; page < 14; ++page)
        pdf.AddTextPage("Page " + std::to_string(page));
    return pdf.Build();
}

double SecondsOf(const auto& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Adds up the regular files at every depth, so in.pdf counts along with what the document writes
// beside it.
uint64_t BytesUnder(const std::filesystem::path& dir)
{
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        bytes += entry.is_regular_file() ? entry.file_size() : 0;
    return bytes;
}

/// Runs `edit` and a push N times on a document of its own, then undoes and redoes them all.
void RunSteps(benchmark::State& state, const auto& prepare, const auto& edit)
{
    const auto steps = int(state.range());
    double undoSeconds = 0, redoSeconds = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the document, the directory is destroyed after it, so the files outlive
        // the document that uses them.
        const CTempDir dir;
        CPdfDocumentPtr document;
        REQUIRE_OK(CPdfDocument::Open(*TestDocumentEnvironment(dir.Path()), Utf16(dir.Write("in.pdf", SmallFile())), {},
                                      document));
        // The context is made once and shared by all steps, so what it holds has to stay usable
        // across the pushes.
        auto context = prepare(*document);
        state.ResumeTiming();
        for (int step = 0; step < steps; ++step) {
            edit(*document, context, step);
            REQUIRE_OK(document->PushState());
        }
        state.PauseTiming();
        // Everything is undone first, as that is what gives the redo loop its states to replay.
        undoSeconds += SecondsOf([&] {
            while (document->CanUndo())
                REQUIRE_OK(document->Undo());
        });
        redoSeconds += SecondsOf([&] {
            while (document->CanRedo())
                REQUIRE_OK(document->Redo());
        });
        // Assigned rather than summed, so the MB counter tells the last iteration's size and is
        // not divided by the iterations as the seconds are.
        bytes = BytesUnder(dir.Path());
        state.ResumeTiming();
    }
    const auto iterations = double(state.iterations());
    state.counters["undo_s"] = undoSeconds / iterations;
    state.counters["redo_s"] = redoSeconds / iterations;
    state.counters["MB"] = double(bytes) / 1e6;
    state.SetComplexityN(state.range());
}

void InsertPageAtEnd(benchmark::State& state)
{
    // This edit needs no context, so prepare returns a 0 that is ignored.
    RunSteps(
        state, [](CPdfDocument&) { return 0; },
        [](CPdfDocument& document, int, int) {
            REQUIRE_OK(document.InsertPages(uint32_t(document.PageCount()), 1, {0, 0}, {612, 792}, 1.0,
                                            TPdfLabelsOfNewPages::FollowingRange));
        });
}

void AddAttachment(benchmark::State& state)
{
    RunSteps(
        state,
        [](CPdfDocument& document) {
            CPdfAutoReleasePtr<CPdfNameDictionary> names;
            REQUIRE_OK(document.GetNameDictionary(names));
            return names;
        },
        [](CPdfDocument& document, const CPdfAutoReleasePtr<CPdfNameDictionary>& names, int step) {
            // The step number makes each name new, so every step adds an entry instead of
            // replacing one.
            const std::u16string name = Utf16("file " + std::to_string(step) + ".txt");
            CPdfDictionaryPtr specification;
            REQUIRE_OK(PdfCreate(specification));
            REQUIRE_OK(specification->SetValueEx("Type", CPdfName("Filespec")));
            REQUIRE_OK(specification->SetValueEx("UF", name));
            CPdfObjectIdentifier id;
            // AddObject fills in the id that the name dictionary entry then refers to, so it has
            // to come first.
            REQUIRE_OK(document.AddObject(*specification, id));
            REQUIRE_OK(names->SetItem("EmbeddedFiles", name, *CPdfSimpleObject::Create(id)));
        });
}

void AddAnnotationToOnePage(benchmark::State& state)
{
    RunSteps(
        state, [](CPdfDocument& document) { return LoadPage(document, 0); },
        [](CPdfDocument&, const CPdfAutoReleasePtr<CPdfPage>& page, int step) {
            // The position wraps: step 499 gives 499 and step 500 gives 0 again, so the right edge
            // never passes 519.
            const double x = step % 500;
            REQUIRE_OK(page->AddAnnotation(CPdfAnnotation::TType::Square, {x, 10}, {x + 20, 30}, false, nullptr));
            REQUIRE_OK(page->Serialize());
        });
}

void InsertBookmarkAtEnd(benchmark::State& state)
{
    RunSteps(
        state, [](CPdfDocument&) { return 0; },
        [](CPdfDocument& document, int, int step) {
            CPdfOutline& outline = *document.Outline();
            // The child count is read anew at each step, so the item goes after the last one.
            REQUIRE_OK(
                outline.InsertItem(nullptr, outline.ChildCount(), Utf16("Item " + std::to_string(step)), nullptr));
        });
}

/// N and 4N steps, and 2N between them where the growth is to be seen step by step.
void BySteps(benchmark::internal::Benchmark* benchmark, int64_t n, bool withMiddle = false)
{
    // With n = 4000 and the middle size, the runs take 4000, 8000 and 16000 steps.
    benchmark->Arg(n);
    if (withMiddle)
        benchmark->Arg(2 * n);
    benchmark->Arg(4 * n)->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity(benchmark::oN);
}

BENCHMARK(InsertPageAtEnd)->Apply([](auto* b) { BySteps(b, 4000, true); });
BENCHMARK(AddAttachment)->Apply([](auto* b) { BySteps(b, 2000); });
BENCHMARK(AddAnnotationToOnePage)->Apply([](auto* b) { BySteps(b, 4000); });
BENCHMARK(InsertBookmarkAtEnd)->Apply([](auto* b) { BySteps(b, 2000); });
// These larger sizes are registered without a complexity fit, so they report only times and
// counters.
BENCHMARK(InsertBookmarkAtEnd)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
