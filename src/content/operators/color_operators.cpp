// The colour operators. Each exists twice: in upper case for strokes, in lower case for fills.

#include "content/operators/operator_table.h"
#include "content/pattern/pattern.h"

namespace {

using CExecutor = CPdfGraphicsOperatorExecutor;
using TDeviceSpace = CPdfOperatorExecutor::TDeviceSpace;
using enum TPdfPaint;

// The index of the first operand that is not a number, or the operand count when all of them are
// numbers. For `0.2 0.5 /P1` it gives 2, which is also where the name stands.
size_t CountLeadingNumbers(TPdfOperands operands)
{
    return std::ranges::find_if_not(operands, &CPdfOperand::IsNumber) - operands.begin();
}

/// Unexpected unless the first `count` operands are numbers.
TPdfError SetComponents(CPdfColorSlot& color, TPdfOperands operands, size_t count)
{
    // Tested before any component is set, so a bad operand leaves the colour untouched, and the
    // loop can take each Number() without a check. It also covers too few operands, since the
    // count cannot exceed the size.
    if (CountLeadingNumbers(operands) < count)
        return TPdfError::Unexpected;
    for (size_t i = 0; i < count; ++i)
        PDF_TRY(color.SetComponent(i, *operands[i].Number()));
    return TPdfError::None;
}

// The last argument is a resource name or a TDeviceSpace, and its type picks the overload of
// FindColorSpace. When the lookup fails, the slot is not touched.
TPdfError SelectSpace(CExecutor& executor, CPdfColorSlot& color, auto nameOrDeviceSpace)
{
    const CPdfColorSpace* space = nullptr;
    PDF_TRY(executor.FindColorSpace(nameOrDeviceSpace, space));
    return color.SetSpace(*space);
}

/// A pattern that cannot be found or loaded leaves the colour as it is.
TPdfError SelectPattern(CExecutor& executor, CPdfColorSlot& color, const CPdfOperand& operand)
{
    const auto name = operand.Name();
    if (!name)
        return TPdfError::Unexpected;
    CPdfConstObjectPtr entry;
    PDF_TRY(OnlyFatal(executor.LoadResource("Pattern", *name, entry)));
    // The entry is still null here when the lookup failed without a fatal error. Without a target
    // the pattern is not even loaded, and the operator succeeds.
    if (!entry || !executor.Graphics().HasTarget())
        return TPdfError::None;

    CPdfPatternPtr pattern;
    // The pattern is placed by the default matrix, not by the matrix in force when the operator
    // runs.
    PDF_TRY(executor.ResourceCache().LoadPattern(*entry, executor.DefaultMatrix(), executor.Graphics(), pattern));
    return pattern ? color.SetPattern(pattern) : TPdfError::None;
}

template <TPdfPaint Paint>
TPdfError SetColorSpace(CExecutor& executor, TPdfOperands operands)
{
    const auto name = PdfOperandAt(operands, 0).Name();
    return name ? SelectSpace(executor, executor.State().Color(Paint), *name) : TPdfError::Unexpected;
}

// The operand count must match the space exactly. With three components, `0.1 0.2 0.3 sc` is
// taken, while two or four numbers are Unexpected.
template <TPdfPaint Paint>
TPdfError SetColor(CExecutor& executor, TPdfOperands operands)
{
    CPdfColorSlot& color = executor.State().Color(Paint);
    if (operands.size() != color.Space().Components())
        return TPdfError::Unexpected;
    return SetComponents(color, operands, operands.size());
}

// Takes one number for each component and then at most one operand, the pattern name. With three
// components, three numbers set a colour, three numbers and a name also select a pattern, and five
// operands are Unexpected.
TPdfError SetStrokeColorOrPattern(CExecutor& executor, TPdfOperands operands)
{
    CPdfColorSlot& color = executor.State().Color(Stroke);
    const size_t count = color.Space().Components();
    PDF_TRY(SetComponents(color, operands, count));
    if (operands.size() == count)
        return TPdfError::None;
    return operands.size() == count + 1 ? SelectPattern(executor, color, operands[count]) : TPdfError::Unexpected;
}

/// Unlike its counterpart for strokes, it takes fewer numbers than the space has components.
TPdfError SetFillColorOrPattern(CExecutor& executor, TPdfOperands operands)
{
    CPdfColorSlot& color = executor.State().Color(Fill);
    // With three components, `0.5 scn` sets the first and leaves the other two. Four numbers give
    // a count of 3, and the fourth then fails as a pattern name. When the sizes differ, `count` is
    // below operands.size(), so operands[count] exists.
    const size_t count = std::min(color.Space().Components(), CountLeadingNumbers(operands));
    PDF_TRY(SetComponents(color, operands, count));
    return operands.size() == count ? TPdfError::None : SelectPattern(executor, color, operands[count]);
}

template <TPdfPaint Paint>
TPdfError SetGray(CExecutor& executor, TPdfOperands operands)
{
    // The operand is checked before the space is selected, so a bad one leaves the old space in
    // force. A number out of range is clamped: 1.5 becomes 1.
    if (operands.size() != 1 || !operands[0].IsNumber())
        return TPdfError::Unexpected;
    CPdfColorSlot& color = executor.State().Color(Paint);
    PDF_TRY(SelectSpace(executor, color, TDeviceSpace::Gray));
    return color.SetComponent(0, std::clamp(*operands[0].Number(), 0.0, 1.0));
}

template <TPdfPaint Paint>
TPdfError SetRGB(CExecutor& executor, TPdfOperands operands)
{
    if (operands.size() != 3)
        return TPdfError::Unexpected;
    CPdfColorSlot& color = executor.State().Color(Paint);
    // The space comes first because SetComponents writes into whatever space the slot has.
    PDF_TRY(SelectSpace(executor, color, TDeviceSpace::RGB));
    return SetComponents(color, operands, 3);
}

// Uses the first four operands and ignores further ones, whereas SetRGB insists on the exact
// count.
template <TPdfPaint Paint>
TPdfError SetCMYK(CExecutor& executor, TPdfOperands operands)
{
    CPdfColorSlot& color = executor.State().Color(Paint);
    PDF_TRY(SelectSpace(executor, color, TDeviceSpace::CMYK));
    return SetComponents(color, operands, 4);
}

constexpr TPdfOperator kOperators[] = {
    {"CS", SetColorSpace<Stroke>},    {"cs", SetColorSpace<Fill>},    {"SC", SetColor<Stroke>}, {"sc", SetColor<Fill>},
    {"SCN", SetStrokeColorOrPattern}, {"scn", SetFillColorOrPattern}, {"G", SetGray<Stroke>},   {"g", SetGray<Fill>},
    {"RG", SetRGB<Stroke>},           {"rg", SetRGB<Fill>},           {"K", SetCMYK<Stroke>},   {"k", SetCMYK<Fill>},
};

}  // namespace

std::span<const TPdfOperator> PdfColorOperators()
{
    return kOperators;
}
