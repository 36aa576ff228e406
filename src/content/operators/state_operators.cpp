// The operators of the general graphics state.

#include "content/operators/operator_table.h"

namespace {

using CExecutor = CPdfGraphicsOperatorExecutor;

TPdfError SaveState(CExecutor& executor, TPdfOperands operands)
{
    // Operands left in front of q make it fail before the stack of saved states is touched.
    return operands.empty() ? executor.Graphics().SaveState() : TPdfError::Unexpected;
}

TPdfError RestoreState(CExecutor& executor, TPdfOperands operands)
{
    return operands.empty() ? executor.Graphics().RestoreState() : TPdfError::Unexpected;
}

TPdfError ConcatMatrix(CExecutor& executor, TPdfOperands operands)
{
    // With fewer than six leading numbers the operator fails and the current matrix stays as it
    // was.
    const auto numbers = PdfLeadingNumbers<6>(operands);
    if (!numbers)
        return TPdfError::Unexpected;
    executor.State().ModifyCTM(PdfMatrixOf(*numbers));
    return TPdfError::None;
}

TPdfError SetLineWidth(CExecutor& executor, TPdfOperands operands)
{
    // A missing operand or one that is no number leaves the old width in force without an error,
    // while a negative width is an error. 0 passes.
    if (const auto width = PdfOperandAt(operands, 0).Number()) {
        if (*width < 0)
            return TPdfError::InvalidArgument;
        executor.State().lineWidth = *width;
    }
    return TPdfError::None;
}

TPdfError SetLineCap(CExecutor& executor, TPdfOperands operands)
{
    if (const auto cap = PdfOperandAt(operands, 0).Integer())
        executor.State().lineCap = TPdfLineCap(*cap);
    return TPdfError::None;
}

TPdfError SetLineJoin(CExecutor& executor, TPdfOperands operands)
{
    if (const auto join = PdfOperandAt(operands, 0).Integer())
        executor.State().lineJoin = TPdfLineJoin(*join);
    return TPdfError::None;
}

TPdfError SetMiterLimit(CExecutor& executor, TPdfOperands operands)
{
    // Limits below 1 are raised to 1, so 0.5 is stored as 1 and 4 stays 4.
    if (const auto limit = PdfOperandAt(operands, 0).Number())
        executor.State().miterLimit = std::max(*limit, 1.0);
    return TPdfError::None;
}

TPdfError SetDash(CExecutor& executor, TPdfOperands operands)
{
    const auto elements = PdfOperandAt(operands, 0).Array();
    const auto phase = PdfOperandAt(operands, 1).Number();
    // Both operands must be usable before anything is set; otherwise the previous dash stays in
    // force.
    if (!elements || !phase)
        return TPdfError::None;

    // What follows a negative length or something that is no number counts as 0.
    CPdfVector<double> lengths;
    PDF_TRY(lengths.SetSize(elements->size()));
    // The loop ends at the first element that is no number, and just after storing a negative one.
    // [3 -1 5] thus gives 3, -1, 0, and [4 /X 2] gives 4, 0, 0. The vector keeps the array's full
    // length in both cases.
    for (size_t i = 0; i < lengths.Size() && (*elements)[i].IsNumber(); ++i) {
        lengths[i] = *(*elements)[i].Number();
        if (lengths[i] < 0)
            break;
    }
    return executor.State().SetDash(lengths, *phase);
}

constexpr TPdfOperator kOperators[] = {
    {"q", SaveState},          {"Q", RestoreState},      {"cm", ConcatMatrix},      {"w", SetLineWidth},
    {"J", SetLineCap},         {"j", SetLineJoin},       {"M", SetMiterLimit},      {"d", SetDash},
    {"ri", PdfIgnoreOperator}, {"i", PdfIgnoreOperator}, {"gs", PdfApplyExtGState},
};

}  // namespace

std::span<const TPdfOperator> PdfStateOperators()
{
    // The table has static storage, so the span stays valid for the whole run.
    return kOperators;
}
