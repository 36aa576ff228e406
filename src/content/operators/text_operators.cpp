// The operators of text objects, the text state, and placing and showing text.

#include "content/operators/operator_table.h"

namespace {

using CExecutor = CPdfGraphicsOperatorExecutor;

void StartLine(CPdfGraphics& graphics, const CPdfMatrix& matrix)
{
    // Both matrices must start out equal. Showing text then advances the text matrix alone, so the
    // line matrix still knows where the line began when MoveLine needs it.
    graphics.TextMatrix() = graphics.TextLineMatrix() = matrix;
}

// Moves relative to the start of the current line, not to the end of the text shown last. The
// offset goes through the line matrix, so its scale and rotation apply: with a scale of 2 and an
// origin of (10, 20), the offset (5, 0) leads to (20, 20). Only e and f are replaced.
void MoveLine(CPdfGraphics& graphics, CPdfPoint offset)
{
    CPdfMatrix line = graphics.TextLineMatrix();
    const CPdfPoint origin = line.Transform(offset);
    line.e = origin.x;
    line.f = origin.y;
    StartLine(graphics, line);
}

TPdfError BeginText(CExecutor& executor, TPdfOperands)
{
    StartLine(executor.Graphics(), CPdfMatrix::Identity());
    // The text clip is gathered from here until EndText applies it, so what an earlier text object
    // left must go first.
    executor.Graphics().ResetTextClip();
    return TPdfError::None;
}

TPdfError EndText(CExecutor& executor, TPdfOperands)
{
    return executor.Graphics().ApplyTextClip();
}

// Divisor turns a percentage into a factor: the operand 50 of Tz is stored as 0.5. A missing or
// unusable operand keeps the old value.
template <double TPdfGraphicsParameters::*Parameter, int Divisor = 1>
TPdfError SetParameter(CExecutor& executor, TPdfOperands operands)
{
    if (const auto value = PdfOperandAt(operands, 0).Number())
        executor.State().*Parameter = *value / Divisor;
    return TPdfError::None;
}

TPdfError SetRenderingMode(CExecutor& executor, TPdfOperands operands)
{
    // -1 stands for a missing operand. It lies below Fill, so the range check turns it away
    // together with unknown modes, and the old mode stays.
    const auto mode = TPdfTextRenderingMode(PdfOperandAt(operands, 0).Integer().value_or(-1));
    if (mode < TPdfTextRenderingMode::Fill || mode > TPdfTextRenderingMode::Clip)
        return TPdfError::None;
    executor.State().textRenderingMode = mode;
    if (mode < TPdfTextRenderingMode::FillClip)
        executor.Graphics().ResetTextClip();
    return TPdfError::None;
}

/// A font that is missing or unusable leaves the previous one in force, at the new size.
TPdfError SetFont(CExecutor& executor, TPdfOperands operands)
{
    const auto name = PdfOperandAt(operands, 0).Name();
    const auto size = PdfOperandAt(operands, 1).Number();
    if (!name || !size)
        return TPdfError::None;

    // The size is set before the font is looked up, so it holds even if no font is found.
    executor.State().fontSize = *size;
    if (CPdfFont* font = executor.FontCache().Find(*name))
        return executor.State().SetFont(*font, *name);
    CPdfConstObjectPtr entry;
    // OnlyFatal lets errors that are not fatal pass, which leaves the entry null and the previous
    // font selected.
    PDF_TRY(OnlyFatal(executor.LoadResource("Font", *name, entry)));
    return entry ? OnlyFatal(PdfSelectNewFont(executor, *name, *entry)) : TPdfError::None;
}

TPdfError MoveText(CExecutor& executor, TPdfOperands operands)
{
    if (const auto offset = PdfLeadingNumbers<2>(operands))
        MoveLine(executor.Graphics(), {(*offset)[0], (*offset)[1]});
    return TPdfError::None;
}

TPdfError MoveTextAndSetLeading(CExecutor& executor, TPdfOperands operands)
{
    // The leading is the negated vertical offset: after "0 -14 TD" it is 14, and each later T*
    // moves down by 14 again. Without two numbers neither the leading nor the position changes.
    if (const auto offset = PdfLeadingNumbers<2>(operands))
        executor.State().leading = -(*offset)[1];
    return MoveText(executor, operands);
}

TPdfError SetTextMatrix(CExecutor& executor, TPdfOperands operands)
{
    if (const auto numbers = PdfLeadingNumbers<6>(operands))
        StartLine(executor.Graphics(), PdfMatrixOf(*numbers));
    return TPdfError::None;
}

TPdfError NextLine(CExecutor& executor, TPdfOperands)
{
    MoveLine(executor.Graphics(), {0, -executor.State().leading});
    return TPdfError::None;
}

TPdfError ShowText(CExecutor& executor, TPdfOperands operands)
{
    const auto text = PdfOperandAt(operands, 0).String();
    // An error that is not fatal is dropped here, so one bad string does not stop the operators
    // after it.
    return text ? OnlyFatal(executor.Graphics().ShowText(*text)) : TPdfError::None;
}

// The number counts in thousandths of the font size, and a positive one moves back against the
// writing direction. At size 10 and a horizontal scaling of 1, an adjustment of 120 moves the text
// matrix by -1.2. Vertical writing moves along y, where the horizontal scaling has no part.
// Without a font nothing moves.
void AdjustPosition(CPdfGraphics& graphics, double thousandths)
{
    const CPdfGraphicsState& state = graphics.State();
    const CPdfFont* font = state.GetFont();
    if (!font)
        return;
    const double distance = thousandths / 1000 * state.fontSize;
    if (font->IsHorizontal())
        graphics.TranslateTextMatrix(-distance * state.horizontalScaling, 0);
    else
        graphics.TranslateTextMatrix(0, -distance);
}

TPdfError ShowPositionedText(CExecutor& executor, TPdfOperands operands)
{
    // An operand that is no array yields an empty span, so nothing is shown. Elements that are
    // neither number nor string are passed over by ShowText.
    for (const CPdfOperand& element : PdfOperandAt(operands, 0).Array().value_or(TPdfOperands())) {
        if (const auto adjustment = element.Number())
            AdjustPosition(executor.Graphics(), *adjustment);
        else
            PDF_TRY(ShowText(executor, {&element, 1}));
    }
    return TPdfError::None;
}

TPdfError ShowOnNextLine(CExecutor& executor, TPdfOperands operands)
{
    // The move comes first, and it happens even if the operand turns out to be no string.
    PDF_TRY(NextLine(executor, {}));
    return ShowText(executor, operands);
}

TPdfError ShowSpacedOnNextLine(CExecutor& executor, TPdfOperands operands)
{
    // Unlike the other operators here, this one insists on its exact number of operands, and
    // checks count and spacings before it changes the state.
    if (operands.size() != 3)
        return TPdfError::Unexpected;
    const auto spacings = PdfLeadingNumbers<2>(operands);
    if (!spacings)
        return TPdfError::InvalidArgument;
    // Word spacing comes first, character spacing second. Both stay in force for the text that
    // follows.
    executor.State().wordSpacing = (*spacings)[0];
    executor.State().charSpacing = (*spacings)[1];
    PDF_TRY(NextLine(executor, {}));
    const auto text = operands[2].String();
    return text ? executor.Graphics().ShowText(*text) : TPdfError::Unexpected;
}

constexpr TPdfOperator kOperators[] = {
    {"BT", BeginText},
    {"ET", EndText},
    {"Tc", SetParameter<&TPdfGraphicsParameters::charSpacing>},
    {"Tw", SetParameter<&TPdfGraphicsParameters::wordSpacing>},
    {"Tz", SetParameter<&TPdfGraphicsParameters::horizontalScaling, 100>},
    {"TL", SetParameter<&TPdfGraphicsParameters::leading>},
    {"Ts", SetParameter<&TPdfGraphicsParameters::textRise>},
    {"Tr", SetRenderingMode},
    {"Tf", SetFont},
    {"Td", MoveText},
    {"TD", MoveTextAndSetLeading},
    {"Tm", SetTextMatrix},
    {"T*", NextLine},
    {"Tj", ShowText},
    {"TJ", ShowPositionedText},
    {"'", ShowOnNextLine},
    {"\"", ShowSpacedOnNextLine},
};

}  // namespace

std::span<const TPdfOperator> PdfTextOperators()
{
    return kOperators;
}

// The font enters the cache before it is selected, so the next Tf with this name finds it there
// and does not create it again. If creating or caching fails, the selected font is unchanged.
TPdfError PdfSelectNewFont(CPdfGraphicsOperatorExecutor& executor, std::string_view name, const CPdfObject& entry)
{
    CPdfFontPtr font;
    PDF_TRY(CPdfFont::Create(executor.Document(), entry, executor.Resources(), font));
    PDF_TRY(executor.FontCache().Add(name, *font));
    return executor.State().SetFont(*font, name);
}
