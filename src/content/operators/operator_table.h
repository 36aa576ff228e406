#pragma once

// The drawing operators. A handler reads its operands by position and ignores further ones. When one is missing or of
// the wrong kind, a strict operator ends the content with Unexpected, and a lenient one does nothing.

#include "content/graphics_operator_executor.h"

using TPdfOperatorHandler = TPdfError (*)(CPdfGraphicsOperatorExecutor& executor, TPdfOperands operands);

struct TPdfOperator {
    std::string_view name;  ///< Of at most three bytes.
    TPdfOperatorHandler handler;
};

std::span<const TPdfOperator> PdfStateOperators();
std::span<const TPdfOperator> PdfPathOperators();
std::span<const TPdfOperator> PdfTextOperators();
std::span<const TPdfOperator> PdfColorOperators();
std::span<const TPdfOperator> PdfObjectOperators();

/// Null for a name that is in none of those.
TPdfOperatorHandler PdfFindOperator(std::string_view name);

/// The handler of an operator that has no effect on what is drawn.
TPdfError PdfIgnoreOperator(CPdfGraphicsOperatorExecutor& executor, TPdfOperands operands);

/// The handler of gs.
TPdfError PdfApplyExtGState(CPdfGraphicsOperatorExecutor& executor, TPdfOperands operands);

/// Makes the font of a Font resource the current one, under `name`, and notes it in the executor's font cache.
TPdfError PdfSelectNewFont(CPdfGraphicsOperatorExecutor& executor, std::string_view name, const CPdfObject& entry);

constexpr CPdfMatrix PdfMatrixOf(const std::array<double, 6>& numbers)
{
    return {numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
}
