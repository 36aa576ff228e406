// Reading a FormCalc script should take time in proportion to its text: many function declarations, each of which
// records the line that its body starts on, followed by an error whose message names its line.

#include "xfa/formcalc/interpreter.h"

#include <benchmark/benchmark.h>

namespace {

void FunctionDeclarations(benchmark::State& state)
{
    std::string script;
    for (int64_t i = 0; i < state.range(0); ++i)
        script += "func f" + std::to_string(i) + "(a) do\n  a + 1\nendfunc\n";
    script += "f0(1, 2)";
    for (auto _ : state) {
        xfa::fc::Interpreter interpreter;
        xfa::fc::Value result;
        if (interpreter.Evaluate(nullptr, script, result) != TPdfError::Unexpected ||
            interpreter.ErrorMessage().empty())
            state.SkipWithError("the last call was not refused with its message");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(FunctionDeclarations)
    ->RangeMultiplier(4)
    ->Range(1000, 64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
