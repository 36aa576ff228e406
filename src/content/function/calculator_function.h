#pragma once

#include "content/function/calculator_stack.h"
#include "content/function/function.h"

/// One step of a compiled program. Conditionals are jumps, and all jumps lead forwards, so every run ends.
struct TPdfCalculatorStep {
    enum class TAction : uint8_t { Push, Run, Jump, JumpUnless };

    TAction action;
    TPdfCalculatorValue literal = {};
    TPdfCalculatorOperator run = nullptr;
    size_t target = 0;
};

/// Type 4: a program in the PostScript calculator language.
class CPdfCalculatorFunction final : public CPdfFunction {
    TPdfError Load(const CPdfDictionary& dictionary, CPdfByteVector data, CPdfFunctionLoader& loader) override;

    /// Unexpected unless the program leaves exactly one number for each output.
    TPdfError Compute(const double* inputs, double* outputs) const override;
    TPdfError Run(CPdfCalculatorStack& stack) const;

    CPdfVector<TPdfCalculatorStep> m_steps;
};
