/*
 * Finds the style that a range of text has in common. The first character's style is copied whole,
 * and each later character can only take properties away, so the result shrinks as
 * PdfForEachPosition walks the range. A bold red character followed by a bold blue one leaves bold
 * and no color.
 */
#include "api/text_block_range.h"

#include <algorithm>

namespace {

using TFlags = CPdfRichTextStyle::TFlags;

/// Drops from `common` each property whose value `other` does not share.
void KeepCommon(CPdfRichTextStyle& common, const CPdfRichTextStyle& other)
{
    const auto keepIfSame = [&](TFlags property, auto get) {
        if ((common.*get)() != (other.*get)())
            common.Remove(property);
    };
    using S = CPdfRichTextStyle;
    keepIfSame(TFlags::Color, &S::GetColor);
    keepIfSame(TFlags::FontWeight, &S::GetFontWeight);
    keepIfSame(TFlags::FontStyle, &S::GetFontStyle);
    keepIfSame(TFlags::TextAlign, &S::GetTextAlign);
    keepIfSame(TFlags::FontSize, &S::GetFontSize);
    keepIfSame(TFlags::LineHeight, &S::GetLineHeight);
    keepIfSame(TFlags::LetterSpacing, &S::GetLetterSpacing);
    keepIfSame(TFlags::WordSpacing, &S::GetWordSpacing);
    keepIfSame(TFlags::VerticalAlign, &S::GetVerticalAlign);
    keepIfSame(TFlags::FontStretch, &S::GetFontStretch);
    keepIfSame(TFlags::XfaFontHorizontalScale, &S::GetXfaFontHorizontalScale);
    // One flag stands for all four margins, so a difference on a single side drops the four
    // together.
    for (const auto margin : {&S::GetMarginTop, &S::GetMarginRight, &S::GetMarginBottom, &S::GetMarginLeft})
        keepIfSame(TFlags::Margins, margin);
    if (!std::ranges::equal(common.FontFamily(), other.FontFamily()))
        common.FontFamily().Clear();
}

}  // namespace

TPdfError PdfGetCommonStyle(const CPdfVariableTextBlock& block, size_t offset, size_t length, CPdfRichTextStyle& style)
{
    bool isFirst = true;
    PDF_TRY(PdfForEachPosition(block, offset, length, [&](size_t at, size_t, bool isBreak) -> TPdfError {
        // Paragraph breaks don't count as characters and have no say in the result.
        if (isBreak)
            return TPdfError::None;
        CPdfRichTextStyle next;
        PDF_TRY(block.GetStyle(at, next));
        if (!std::exchange(isFirst, false))
            KeepCommon(style, next);
        else
            PDF_TRY(style.Set(next));
        return TPdfError::None;
    }));
    // Still true when the range was empty or held only breaks; the style at the offset answers
    // then.
    return isFirst ? block.GetStyle(offset, style) : TPdfError::None;
}
