// The operators that build a path, paint it and clip to it.

#include "content/operators/operator_table.h"

namespace {

using CExecutor = CPdfGraphicsOperatorExecutor;
using enum CPdfGraphics::TPathFillingRule;

// Takes the numbers in pairs: point 1 is made of numbers[2] and numbers[3]. `point` must be below
// Count / 2, which is not checked.
template <size_t Count>
CPdfPoint PointAt(const std::array<double, Count>& numbers, size_t point)
{
    return {numbers[2 * point], numbers[2 * point + 1]};
}

// Strict, unlike LineTo and CurveTo: missing numbers are Unexpected, and every error of the
// graphics is passed on.
TPdfError MoveTo(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<2>(operands);
    return numbers ? executor.Graphics().MoveTo(PointAt(*numbers, 0)) : TPdfError::Unexpected;
}

// Missing numbers do nothing, and an error of the graphics that is not fatal only loses this
// segment.
TPdfError LineTo(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<2>(operands);
    return numbers ? OnlyFatal(executor.Graphics().LineTo(PointAt(*numbers, 0))) : TPdfError::None;
}

TPdfError CurveTo(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<6>(operands);
    if (!numbers)
        return TPdfError::None;
    return OnlyFatal(executor.Graphics().CurveTo(PointAt(*numbers, 0), PointAt(*numbers, 1), PointAt(*numbers, 2)));
}

// The current point serves as the first control point, so there must be a path already. That is
// checked before the operands: without a path the operator is Unexpected even when its numbers are
// missing too.
TPdfError CurveWithoutFirstControl(CExecutor& executor, TPdfOperands operands)
{
    CPdfGraphics& graphics = executor.Graphics();
    if (graphics.Path().IsEmpty())
        return TPdfError::Unexpected;
    const auto numbers = PdfLeadingNumbers<4>(operands);
    if (!numbers)
        return TPdfError::None;
    return graphics.CurveTo(graphics.Path().CurrentPoint(), PointAt(*numbers, 0), PointAt(*numbers, 1));
}

// The end point doubles as the second control point: `1 2 3 4 y` has the control points (1, 2) and
// (3, 4) and ends at (3, 4).
TPdfError CurveWithoutSecondControl(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<4>(operands);
    if (!numbers)
        return TPdfError::None;
    return executor.Graphics().CurveTo(PointAt(*numbers, 0), PointAt(*numbers, 1), PointAt(*numbers, 1));
}

TPdfError ClosePath(CExecutor& executor, TPdfOperands)
{
    return executor.Graphics().ClosePath();
}

TPdfError AddRectangle(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<4>(operands);
    if (!numbers)
        return TPdfError::None;
    const auto [x, y, width, height] = *numbers;
    // Turns the size into the opposite corner: `10 20 30 -5 re` gives {10, 20, 40, 15}. A negative
    // width or height is passed on without sorting the corners.
    return executor.Graphics().AddRectangle({x, y, x + width, y + height});
}

/// Every painting operator ends so: the pending clip takes effect after the paint, and no path is left.
TPdfError EndPath(CPdfGraphics& graphics, TPdfError painted)
{
    // A failed paint skips the clip, and its error is the one returned. The path is cleared in
    // either case, but only after the clip, which is made from it.
    const TPdfError result = Failed(painted) ? painted : graphics.ApplyPendingClip();
    graphics.ClearPath();
    return result;
}

TPdfError Stroke(CExecutor& executor, TPdfOperands)
{
    // The argument is evaluated before EndPath is entered, which is what puts the painting ahead
    // of the clip. The fill operators rely on the same order.
    return EndPath(executor.Graphics(), executor.Graphics().Stroke());
}

template <CPdfGraphics::TPathFillingRule Rule>
TPdfError Fill(CExecutor& executor, TPdfOperands)
{
    return EndPath(executor.Graphics(), executor.Graphics().Fill(Rule));
}

template <CPdfGraphics::TPathFillingRule Rule>
TPdfError FillAndStroke(CExecutor& executor, TPdfOperands)
{
    return EndPath(executor.Graphics(), executor.Graphics().FillAndStroke(Rule));
}

// Ends a path without painting it. In `re W n` this is the step that puts the clip into effect.
TPdfError PaintNothing(CExecutor& executor, TPdfOperands)
{
    return EndPath(executor.Graphics(), TPdfError::None);
}

// `Paint` is a complete handler that calls EndPath itself. When closing fails it is not run, so
// EndPath is called here instead to clear the path and return the error.
template <TPdfOperatorHandler Paint>
TPdfError CloseAnd(CExecutor& executor, TPdfOperands operands)
{
    const TPdfError closed = executor.Graphics().ClosePath();
    return Failed(closed) ? EndPath(executor.Graphics(), closed) : Paint(executor, operands);
}

// Only notes the rule. The path stays, so the painting operator that follows can still paint it
// before EndPath applies the clip.
template <CPdfGraphics::TPathFillingRule Rule>
TPdfError Clip(CExecutor& executor, TPdfOperands)
{
    executor.Graphics().SetPendingClip(Rule);
    return TPdfError::None;
}

constexpr TPdfOperator kOperators[] = {
    {"m", MoveTo},
    {"l", LineTo},
    {"c", CurveTo},
    {"v", CurveWithoutFirstControl},
    {"y", CurveWithoutSecondControl},
    {"h", ClosePath},
    {"re", AddRectangle},
    {"S", Stroke},
    {"s", CloseAnd<Stroke>},
    {"f", Fill<NonZero>},
    {"F", Fill<NonZero>},
    {"f*", Fill<EvenOdd>},
    {"B", FillAndStroke<NonZero>},
    {"B*", FillAndStroke<EvenOdd>},
    {"b", CloseAnd<FillAndStroke<NonZero>>},
    {"b*", CloseAnd<FillAndStroke<EvenOdd>>},
    {"n", PaintNothing},
    {"W", Clip<NonZero>},
    {"W*", Clip<EvenOdd>},
};

}  // namespace

std::span<const TPdfOperator> PdfPathOperators()
{
    return kOperators;
}
