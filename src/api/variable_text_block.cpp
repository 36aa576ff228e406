/*
 * Exposes a layout's text block through the public API. Each call fetches the engine's block,
 * converts offsets with ToIndex, and lets Check throw on errors. Styles need one more step: the
 * block keeps lengths in its own text space, so getters multiply them by PointsPerUnit and the
 * formatting methods multiply by its inverse. A new method that passes styles in or out has to do
 * the same, or lengths come out wrong in blocks whose text matrix scales.
 */
#include "pdf/variable_text_block.h"

#include "api/bridge.h"
#include "api/text_box.h"
#include "layout/variable_text_block.h"
#include "pdf/rich_text_style.h"

#include <cmath>

namespace PDF {

namespace {

/// Points in a unit of the block's text space. A block whose text matrix scales holds its lengths in that space;
/// callers give and read them in points.
double PointsPerUnit(const CPdfVariableTextBlock& block)
{
    const CPdfMatrix& m = block.TextMatrix();
    // Measures the vertical axis of the matrix, which rotation doesn't change: c = 0, d = 2 and c
    // = -2, d = 0 both give 2, so a font size of 12 units is 24 points.
    const double scale = std::hypot(m.c, m.d);
    // A degenerate matrix counts as unscaled, which also keeps the formatting methods from
    // dividing by zero.
    return std::isfinite(scale) && scale > 0 ? scale : 1;
}

/// The style with its lengths multiplied by the factor.
CPdfRichTextStyle Scaled(const CPdfRichTextStyle& style, double factor)
{
    CPdfRichTextStyle scaled;
    Check(scaled.Set(style));
    if (factor != 1) {
        // NotFound is no failure here: `scaled` already holds the plain copy made by Set and is
        // returned as it is.
        if (const TPdfError error = style.Scale(factor, scaled); error != TPdfError::NotFound)
            Check(error);
    }
    return scaled;
}

}  // namespace

VariableTextBlock::VariableTextBlock(CPdfVariableTextBlock& block) : BlockLayoutElement(block) {}

CPdfVariableTextBlock& VariableTextBlock::PdfTextBlock() const
{
    // The constructor accepts nothing but a variable text block, so the cast result is used
    // without a null test.
    return *PdfElement().AsVariableTextBlock();
}

std::int32_t VariableTextBlock::ContentLength() const
{
    // Counts characters, as the offsets of this class do. The string from Extract can be longer,
    // since a character outside the basic plane takes two UTF-16 units.
    return std::int32_t(PdfTextBlock().ContentLength());
}

Matrix VariableTextBlock::Matrix() const
{
    return FromEngine(PdfTextBlock().Matrix());
}

std::shared_ptr<RichTextStyle> VariableTextBlock::GetStyle(std::int32_t selectionStart,
                                                           std::int32_t selectionLength) const
{
    // This style is still in the block's units; the next line converts it to points. Properties
    // that differ within the range are already gone, and an empty range gives the style at its
    // offset.
    const auto style = TextBox::GetStyle(PdfTextBlock(), selectionStart, selectionLength);
    return std::make_shared<RichTextStyle>(Scaled(style->PdfRichTextStyle(), PointsPerUnit(PdfTextBlock())));
}

std::shared_ptr<RichTextStyle> VariableTextBlock::GetParagraphStyle(std::int32_t offset) const
{
    const CPdfVariableTextBlock& block = PdfTextBlock();
    size_t paragraph = 0;
    // An offset that can't be located throws here, before `paragraph` is used as an index.
    Check(block.LocateOffset(ToIndex(offset), paragraph));
    Check(block.EnsureTree());
    CPdfRichTextStyle style;
    Check(block.Paragraph(paragraph).GetParagraphStyle(style));
    return std::make_shared<RichTextStyle>(Scaled(style, PointsPerUnit(block)));
}

void VariableTextBlock::SetText(std::u16string_view text)
{
    Check(PdfTextBlock().SetText(text));
}

std::int32_t VariableTextBlock::Replace(std::int32_t offset, std::int32_t length, std::u16string_view replacement)
{
    size_t end = 0;
    Check(PdfTextBlock().Replace(ToIndex(offset), ToIndex(length), replacement, &end));
    // The engine reports the end, which must not be worked out as offset plus replacement.size():
    // offsets count characters, the size counts UTF-16 units.
    return std::int32_t(end);
}

void VariableTextBlock::Format(std::int32_t offset, std::int32_t length, const RichTextStyle& style,
                               bool modifyExistingStyle)
{
    // The inverse of what GetStyle does: with two points to a unit, 24 points are stored as 12
    // units. Passed on unconverted, they would show as 48 points.
    const CPdfRichTextStyle units = Scaled(style.PdfRichTextStyle(), 1 / PointsPerUnit(PdfTextBlock()));
    Check(PdfTextBlock().Format(ToIndex(offset), ToIndex(length), units, modifyExistingStyle));
}

void VariableTextBlock::Format(std::int32_t offset, std::int32_t length, const RichTextStyle& style,
                               bool modifyExistingStyle, std::int32_t& resultOffset, std::int32_t& resultLength)
{
    CPdfVariableTextBlock::TTextRange result;
    const CPdfRichTextStyle units = Scaled(style.PdfRichTextStyle(), 1 / PointsPerUnit(PdfTextBlock()));
    Check(PdfTextBlock().Format(ToIndex(offset), ToIndex(length), units, modifyExistingStyle, &result));
    // Written only after Check has passed, so the caller's variables keep their values when
    // formatting throws.
    resultOffset = std::int32_t(result.offset);
    resultLength = std::int32_t(result.length);
}

void VariableTextBlock::FormatParagraphs(std::int32_t offset, std::int32_t length, const RichTextStyle& style)
{
    // Paragraph styles carry lengths such as margins, so they are converted just as in Format.
    const CPdfRichTextStyle units = Scaled(style.PdfRichTextStyle(), 1 / PointsPerUnit(PdfTextBlock()));
    Check(PdfTextBlock().FormatParagraphs(ToIndex(offset), ToIndex(length), units));
}

void VariableTextBlock::FormatParagraphs(std::int32_t offset, std::int32_t length, const RichTextStyle& style,
                                         std::int32_t& resultOffset, std::int32_t& resultLength)
{
    CPdfVariableTextBlock::TTextRange result;
    const CPdfRichTextStyle units = Scaled(style.PdfRichTextStyle(), 1 / PointsPerUnit(PdfTextBlock()));
    Check(PdfTextBlock().FormatParagraphs(ToIndex(offset), ToIndex(length), units, &result));
    resultOffset = std::int32_t(result.offset);
    resultLength = std::int32_t(result.length);
}

std::u16string VariableTextBlock::Extract(std::int32_t offset, std::int32_t length) const
{
    CPdfStringBuffer text;
    Check(PdfTextBlock().GetText(ToIndex(offset), ToIndex(length), text));
    return std::u16string(text.View());
}

std::string VariableTextBlock::ExtractClipboardHtml(std::int32_t offset, std::int32_t length, double scale) const
{
    return TextBox::ExtractClipboardHtml(PdfTextBlock(), offset, length, scale);
}

std::int32_t VariableTextBlock::ContentOffset(Point point, bool approximate, bool& atLineEnd) const
{
    using TPointMatch = CPdfVariableTextBlock::TPointMatch;
    size_t offset = 0;
    // Without `approximate` the point has to lie on text, and a miss is an error that Check
    // throws, unlike TextBox::GetContentOffset, which returns nothing.
    Check(PdfTextBlock().OffsetAtPoint(ToEngine(point), approximate ? TPointMatch::Nearest : TPointMatch::OnText,
                                       offset, &atLineEnd));
    return std::int32_t(offset);
}

std::int32_t VariableTextBlock::ContentOffset(Point point, std::int32_t line, bool& atLineEnd) const
{
    size_t offset = 0;
    // Searches the given line only. The type of the second argument picks the overload: `false`
    // asks for an exact match, 0 for the first line.
    Check(PdfTextBlock().OffsetAtPoint(ToEngine(point), ToIndex(line), offset, &atLineEnd));
    return std::int32_t(offset);
}

std::int32_t VariableTextBlock::GetLineNumber(std::int32_t offset, bool leaveCaretAtLineEnd) const
{
    size_t line = 0;
    Check(PdfTextBlock().GetLineNumber(ToIndex(offset), leaveCaretAtLineEnd, line));
    return std::int32_t(line);
}

std::int32_t VariableTextBlock::GetLineStart(std::int32_t line) const
{
    size_t start = 0;
    size_t length = 0;
    // The engine returns start and length together; this method and GetLineLength each keep one of
    // them.
    Check(PdfTextBlock().GetLineRange(ToIndex(line), start, length));
    return std::int32_t(start);
}

std::int32_t VariableTextBlock::GetLineLength(std::int32_t line) const
{
    size_t start = 0;
    size_t length = 0;
    Check(PdfTextBlock().GetLineRange(ToIndex(line), start, length));
    return std::int32_t(length);
}

namespace {

using TBoundaryQuery = bool (CPdfVariableTextBlock::*)(size_t, size_t&, size_t&) const;

bool Boundaries(const CPdfVariableTextBlock& block, TBoundaryQuery query, std::int32_t contentOffset,
                std::int32_t& start, std::int32_t& length)
{
    size_t first = 0;
    size_t count = 0;
    // Finding nothing is an ordinary answer and not an error, and `start` and `length` then stay
    // as the caller set them.
    if (!(block.*query)(ToIndex(contentOffset), first, count))
        return false;
    start = std::int32_t(first);
    length = std::int32_t(count);
    return true;
}

}  // namespace

bool VariableTextBlock::GetParagraphBoundaries(std::int32_t contentOffset, std::int32_t& start,
                                               std::int32_t& length) const
{
    return Boundaries(PdfTextBlock(), &CPdfVariableTextBlock::GetParagraphBoundaries, contentOffset, start, length);
}

bool VariableTextBlock::GetWordBoundaries(std::int32_t contentOffset, std::int32_t& start, std::int32_t& length) const
{
    return Boundaries(PdfTextBlock(), &CPdfVariableTextBlock::GetWordBoundaries, contentOffset, start, length);
}

void VariableTextBlock::SetParagraphWidth(double renderWidth)
{
    Check(PdfTextBlock().SetParagraphWidth(renderWidth));
}

bool VariableTextBlock::WordWrap() const
{
    return PdfTextBlock().IsWordWrap();
}

void VariableTextBlock::SetWordWrap(bool isOn)
{
    Check(PdfTextBlock().SetWordWrap(isOn, true));
}

}  // namespace PDF
