// Preparing a document script should take time in proportion to its text, whatever its blanks: a statement that
// line feeds keep open, and a long name before them, are the shapes that once made it quadratic.
// A script that leaves a deep chain of objects, of prototypes or of closures behind, with the collection and the heap's
// end, and a regular expression of many alternatives, should end within the ten seconds of an event.

#include "js/js_engine.h"
#include "js/script_preparation.h"

#include <string>

#include <benchmark/benchmark.h>

namespace {

void PrepareScript(benchmark::State& state, std::u16string_view head)
{
    const auto lineFeeds = size_t(state.range(0));
    std::u16string script(head);
    script.append(lineFeeds, u'\n');
    script += u"+1";
    CPdfAsciiStringBuffer prepared;
    for (auto _ : state) {
        if (Failed(PdfPrepareScript(script, kPdfJSDocumentPrefix, prepared)))
            state.SkipWithError("the script was not prepared");
        benchmark::DoNotOptimize(prepared.Data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void LineFeedsInAStatement(benchmark::State& state)
{
    PrepareScript(state, u"var a = 1");
}

void LineFeedsAfterALongName(benchmark::State& state)
{
    PrepareScript(state, u"var a = " + std::u16string(10000, u'n'));
}

// The time of the run and of the heap's end, which a document's close waits for. The label says how the run ended.
void RunAndClose(benchmark::State& state, const std::string& script)
{
    for (auto _ : state) {
        std::unique_ptr<CPdfJSEngine> engine;
        if (Failed(CPdfJSEngine::Create({}, engine)))
            state.SkipWithError("no heap");
        const TPdfJSOutcome outcome = engine->Run(script);
        if (outcome == TPdfJSOutcome::CompileError || outcome == TPdfJSOutcome::Thrown)
            state.SkipWithError("the script failed");
        state.SetLabel(outcome == TPdfJSOutcome::Stopped       ? "stopped at the event's time"
                       : outcome == TPdfJSOutcome::OutOfMemory ? "stopped at the heap's cap"
                                                               : "completed");
    }
}

// Each array holds the one made before it, or the one made after it.
void DeepChainCollected(benchmark::State& state)
{
    const std::string depth = std::to_string(state.range(0));
    RunAndClose(state, "var a = []; for (var i = 0; i < " + depth +
                           "; ++i) a = [a];"
                           "var r = [], c = r; for (var i = 0; i < " +
                           depth +
                           "; ++i) { var n = []; c.push(n); c = n; }"
                           "try { String(a); } catch (e) {} try { JSON.stringify(r); } catch (e) {}");
}

// Each object inherits from the one made before it, or each closure keeps the one made before it, and the script
// then reads a property that none has: past the chain's limit for the one, past the heap's cap for the other.
void PrototypeChainCollected(benchmark::State& state)
{
    RunAndClose(state, "var o = {}; for (var i = 0; i < " + std::to_string(state.range(0)) +
                           "; ++i) o = Object.create(o); try { o.missing; } catch (e) {}");
}

void ClosureChainCollected(benchmark::State& state)
{
    RunAndClose(state, "var f = function () {}; for (var i = 0; i < " + std::to_string(state.range(0)) +
                           "; ++i) f = (function (g) { return function () { return g; }; })(f);");
}

// Compiling is stopped at the event's time where it would run past it.
void RegExpOfManyAlternatives(benchmark::State& state)
{
    RunAndClose(state, "new RegExp(Array(" + std::to_string(state.range(0)) + ").join('ab|') + 'ab').source.length");
}

}  // namespace

BENCHMARK(LineFeedsInAStatement)->RangeMultiplier(2)->Range(20000, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(LineFeedsInAStatement)->Arg(160000)->Arg(1000000);
BENCHMARK(LineFeedsAfterALongName)->RangeMultiplier(4)->Range(20000, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(DeepChainCollected)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PrototypeChainCollected)->Arg(2000000)->Arg(3000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ClosureChainCollected)->Arg(300000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RegExpOfManyAlternatives)->Arg(50000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(1);
