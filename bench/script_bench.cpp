// Preparing a document script should take time in proportion to its text, whatever its blanks: a statement that
// line feeds keep open, and a long name before them, are the shapes that once made it quadratic.

#include "js/script_preparation.h"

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

}  // namespace

BENCHMARK(LineFeedsInAStatement)->RangeMultiplier(2)->Range(20000, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(LineFeedsInAStatement)->Arg(160000)->Arg(1000000);
BENCHMARK(LineFeedsAfterALongName)->RangeMultiplier(4)->Range(20000, 1 << 20)->Complexity(benchmark::oN);
