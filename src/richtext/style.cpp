/*
 * Checks, copies, inherits, compares and scales the properties of a style. Most are a field plus a
 * bit in m_flags, which Put sets together; a field whose bit is clear may hold an old value, which
 * the getters hide. Set and Merge choose which properties to take and leave the copying to
 * CopyProperties and CopyFamilies. The Calc functions convert nothing; lengths become points in
 * Scale.
 */
#include "richtext/style.h"

#include <algorithm>
#include <cmath>

namespace {

using Unit = CPdfRichTextStyle::Unit;
using length_t = CPdfRichTextStyle::length_t;

constexpr length_t kDefaultLineHeight{1.2, Unit::None};
constexpr length_t kFullWidth{100, Unit::Percent};

// The table starts at Px, so the unit must be absolute, as Scale makes sure before each call;
// None, Percent or Em would index outside it. 10 mm takes entry 5: 10 * 72 / 25.4, about 28.35 pt.
double ToPoints(length_t absolute)
{
    constexpr double kPointsFromPxToMm[] = {0.75, 1, 12, 72, 72 / 2.54, 72 / 25.4};
    return absolute.value * kPointsFromPxToMm[int(absolute.unit) - int(Unit::Px)];
}

TPdfError CheckPercentage(double value, Unit unit, double least, double most)
{
    if (unit != Unit::Percent)
        return TPdfError::Unsupported;
    return value >= least && value <= most ? TPdfError::None : TPdfError::InvalidArgument;
}

TPdfError CalcPercentage(std::optional<length_t> stored, Unit unit, double& value)
{
    return unit == Unit::Percent ? stored.value_or(kFullWidth).Calc(unit, value) : TPdfError::Unsupported;
}

}  // namespace

TPdfError CPdfRichTextStyle::length_t::Calc(Unit requested, double& result) const
{
    if (requested != unit)
        return TPdfError::NotImplemented;
    result = value;
    return TPdfError::None;
}

void CPdfRichTextStyle::Remove(TFlags properties)
{
    m_flags &= ~properties;
    // CalcMarginTop and its like, and operator==, read the margins without asking for the flag, so
    // these must return to 0 pt with it. Other fields keep their values behind the cleared bit.
    if (!Has(TFlags::Margins))
        m_margins = {};
}

TPdfError CPdfRichTextStyle::SetFontFamily(std::string_view name)
{
    // Built aside, so that a failure to add the name leaves the old list whole.
    CPdfStringArray<char> families;
    PDF_TRY(families.Add(name));
    m_fontFamily = std::move(families);
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::SetFontWeight(int32_t weight)
{
    if (weight < 100 || weight > 900)
        return TPdfError::Unexpected;
    Put(TFlags::FontWeight, m_fontWeight, weight);
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::SetFontSize(double value, Unit unit)
{
    // The range is negated so that NaN, for which both comparisons are false, is refused too.
    if (!(value >= 0 && value <= kMostFontSize) || unit == Unit::None)
        return TPdfError::InvalidArgument;
    Put(TFlags::FontSize, m_fontSize, {value, unit});
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::CheckLengths() const
{
    const length_t* const lengths[] = {&m_fontSize,      &m_fontStretch, &m_scale,         &m_lineHeight,
                                       &m_letterSpacing, &m_wordSpacing, &m_verticalAlign, &m_margins[0],
                                       &m_margins[1],    &m_margins[2],  &m_margins[3]};
    // Setters such as SetLineHeight store any double, so an infinity or NaN in those fields is
    // found here.
    const bool isFinite =
        std::ranges::all_of(lengths, [](const length_t* length) { return std::isfinite(length->value); });
    const bool isSizeSound = !Has(TFlags::FontSize) || (m_fontSize.value >= 0 && m_fontSize.value <= kMostFontSize);
    return isFinite && isSizeSound ? TPdfError::None : TPdfError::InvalidArgument;
}

TPdfError CPdfRichTextStyle::SetVerticalAlign(double value, Unit unit)
{
    if (!std::isfinite(value) || unit == Unit::None)
        return TPdfError::InvalidArgument;
    Put(TFlags::VerticalAlign, m_verticalAlign, {value, unit});
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::SetTextAlign(TAlign align)
{
    if (align > TAlign::Justify)
        return TPdfError::InvalidArgument;
    Put(TFlags::TextAlign, m_textAlign, align);
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::SetFontStretch(double value, Unit unit)
{
    PDF_TRY(CheckPercentage(value, unit, 50, 200));
    Put(TFlags::FontStretch, m_fontStretch, {value, unit});
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::SetXfaFontHorizontalScale(double value, Unit unit)
{
    // The largest double as the bound sets no practical limit, yet refuses infinity.
    PDF_TRY(CheckPercentage(value, unit, 0, std::numeric_limits<double>::max()));
    Put(TFlags::XfaFontHorizontalScale, m_scale, {value, unit});
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::CalcFontSize(Unit unit, double& value) const
{
    if (!Has(TFlags::FontSize))
        return TPdfError::Unexpected;
    // The requested unit is tested here, the stored one in Calc: a size of 16 px asked for in Pt
    // gives NotImplemented, not 12.
    return length_t{0, unit}.IsAbsolute() ? m_fontSize.Calc(unit, value) : TPdfError::InvalidArgument;
}

TPdfError CPdfRichTextStyle::CalcLineHeight(Unit unit, double& value) const
{
    // An absent line height is the multiple 1.2, so asking for it in Pt gives NotImplemented, and
    // asking in None gives 1.2.
    return GetLineHeight().value_or(kDefaultLineHeight).Calc(unit, value);
}

TPdfError CPdfRichTextStyle::CalcLetterSpacing(Unit unit, double& value) const
{
    return GetLetterSpacing().value_or(length_t()).Calc(unit, value);
}

TPdfError CPdfRichTextStyle::CalcVerticalAlign(Unit unit, double& value) const
{
    return GetVerticalAlign().value_or(length_t()).Calc(unit, value);
}

TPdfError CPdfRichTextStyle::CalcWordSpacing(Unit, double& value) const
{
    return GetWordSpacing().value_or(length_t()).Calc(Unit::Pt, value);
}

TPdfError CPdfRichTextStyle::CalcFontStretch(Unit unit, double& value) const
{
    return CalcPercentage(GetFontStretch(), unit, value);
}

TPdfError CPdfRichTextStyle::CalcXfaFontHorizontalScale(Unit unit, double& value) const
{
    return CalcPercentage(GetXfaFontHorizontalScale(), unit, value);
}

TPdfError CPdfRichTextStyle::CopyFamilies(const CPdfRichTextStyle& other)
{
    // The old list goes first, so a failure further on leaves this style with a part of the new
    // one or none.
    m_fontFamily.Clear();
    PDF_TRY(m_fontFamily.Reserve(other.m_fontFamily.Size()));
    for (const auto& name : other.m_fontFamily)
        PDF_TRY(m_fontFamily.Add(name));
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::CopyProperties(const CPdfRichTextStyle& other, TFlags properties)
{
    // Both masks must hold the bit, so a caller may name properties that the source lacks, as the
    // complements in Merge do.
    const auto takes = [&](TFlags property) { return HasFlag(properties & other.m_flags, property); };
    if (takes(TFlags::Color))
        SetColor(other.m_color);
    if (takes(TFlags::FontWeight))
        PDF_TRY(SetFontWeight(other.m_fontWeight));
    if (takes(TFlags::FontStyle))
        SetFontStyle(other.m_isItalic);
    if (takes(TFlags::FontSize))
        PDF_TRY(SetFontSize(other.m_fontSize.value, other.m_fontSize.unit));
    if (takes(TFlags::LetterSpacing))
        Put(TFlags::LetterSpacing, m_letterSpacing, other.m_letterSpacing);
    if (takes(TFlags::WordSpacing))
        Put(TFlags::WordSpacing, m_wordSpacing, other.m_wordSpacing);
    if (takes(TFlags::LineHeight))
        Put(TFlags::LineHeight, m_lineHeight, other.m_lineHeight);
    if (takes(TFlags::FontStretch))
        PDF_TRY(SetFontStretch(other.m_fontStretch.value, Unit::Percent));
    if (takes(TFlags::XfaFontHorizontalScale))
        Put(TFlags::XfaFontHorizontalScale, m_scale, other.m_scale);
    if (takes(TFlags::VerticalAlign))
        Put(TFlags::VerticalAlign, m_verticalAlign, other.m_verticalAlign);
    if (takes(TFlags::Margins))
        Put(TFlags::Margins, m_margins, other.m_margins);
    if (takes(TFlags::TextAlign))
        Put(TFlags::TextAlign, m_textAlign, other.m_textAlign);
    return TPdfError::None;
}

TPdfError CPdfRichTextStyle::Set(const CPdfRichTextStyle& other, TOwnProperties own)
{
    // Without this, Drop would clear the flags of the very style that is about to be read.
    if (&other == this)
        return TPdfError::None;
    if (own == TOwnProperties::Drop)
        Remove(m_flags);
    // When dropping, an empty list is copied as well, since Remove does not touch the families;
    // when keeping, an empty list leaves the old one.
    if (own == TOwnProperties::Drop || other.m_fontFamily.Size() > 0)
        PDF_TRY(CopyFamilies(other));
    return CopyProperties(other, other.m_flags);
}

// Goes through the getters, so that old values of absent properties do not count. Lengths are
// compared with their units, unconverted: 12 pt and 16 px differ, though they measure the same.
bool CPdfRichTextStyle::operator==(const CPdfRichTextStyle& other) const
{
    const auto view = [](const CPdfStringBufferT<char>& name) { return name.View(); };
    // Margins that are absent are zero, so they compare as they stand.
    return m_flags == other.m_flags && std::ranges::equal(m_fontFamily, other.m_fontFamily, {}, view, view) &&
           GetColor() == other.GetColor() && GetFontWeight() == other.GetFontWeight() &&
           GetFontStyle() == other.GetFontStyle() && GetTextAlign() == other.GetTextAlign() &&
           GetFontSize() == other.GetFontSize() && GetLineHeight() == other.GetLineHeight() &&
           GetLetterSpacing() == other.GetLetterSpacing() && GetWordSpacing() == other.GetWordSpacing() &&
           GetVerticalAlign() == other.GetVerticalAlign() && GetFontStretch() == other.GetFontStretch() &&
           GetXfaFontHorizontalScale() == other.GetXfaFontHorizontalScale() && m_margins == other.m_margins;
}

TPdfError CPdfRichTextStyle::Merge(const CPdfRichTextStyle& base)
{
    if (m_fontFamily.Size() == 0)
        PDF_TRY(CopyFamilies(base));
    // These and the families are inherited before the font size is looked at: a style with a size
    // of 1.5 em and no colour takes the base's colour and still returns NotImplemented.
    PDF_TRY(CopyProperties(base, ~m_flags & (TFlags::Color | TFlags::FontWeight | TFlags::FontStyle)));
    if (Has(TFlags::FontSize) && !m_fontSize.IsAbsolute())
        return TPdfError::NotImplemented;
    return CopyProperties(base, ~(m_flags | TFlags::Margins | TFlags::VerticalAlign));
}

TPdfError CPdfRichTextStyle::Scale(double factor, CPdfRichTextStyle& out) const
{
    bool hasScaled = false;
    // Tells whether a length is to be multiplied, and notes that one was. Relative lengths stay as
    // `out` has them: a line height of 1.2 is a multiple and needs no scaling.
    const auto scales = [&](TFlags property, length_t length) {
        const bool isAbsolute = Has(property) && length.IsAbsolute();
        hasScaled |= isAbsolute;
        return isAbsolute;
    };

    if (Has(TFlags::Margins))
        out.Put(TFlags::Margins, out.m_margins, m_margins);
    // The margins were copied to `out` first because they are multiplied in place. One that was
    // never set is 0 pt, an absolute length, so it counts as scaled.
    for (length_t& margin : out.m_margins) {
        if (scales(TFlags::Margins, margin))
            margin.value *= factor;
    }
    if (scales(TFlags::LineHeight, m_lineHeight))
        out.SetLineHeight(m_lineHeight.value * factor, m_lineHeight.unit);
    // 16 px with a factor of 2 becomes 16 * 0.75 * 2 = 24 pt, while a letter spacing of 2 px
    // becomes 4 px. A result above kMostFontSize fails, and the margins and line height already
    // written to `out` stay there.
    if (scales(TFlags::FontSize, m_fontSize))
        PDF_TRY(out.SetFontSize(ToPoints(m_fontSize) * factor, Unit::Pt));
    if (scales(TFlags::LetterSpacing, m_letterSpacing))
        out.SetLetterSpacing(m_letterSpacing.value * factor, m_letterSpacing.unit);
    if (scales(TFlags::WordSpacing, m_wordSpacing))
        out.SetWordSpacing(m_wordSpacing.value * factor, m_wordSpacing.unit);
    if (scales(TFlags::VerticalAlign, m_verticalAlign))
        PDF_TRY(out.SetVerticalAlign(ToPoints(m_verticalAlign) * factor, Unit::Pt));
    return hasScaled ? TPdfError::None : TPdfError::NotFound;
}
