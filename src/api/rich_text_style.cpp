/*
 * Puts the public RichTextStyle in front of one engine style that it owns. Getters and setters
 * reach that style through PdfRichTextStyle(), which passes the pointer to Alive, so a disposed
 * object is dealt with in one place. Lengths go in and out in a fixed unit for each property:
 * points, percent or a bare factor. Engine errors go to Check, except where a getter has a
 * fallback. A getter may answer with a default, so the Contains methods are what tells an unset
 * property from one set to that value.
 */
#include "pdf/rich_text_style.h"

#include "api/bridge.h"
#include "richtext/style.h"

namespace PDF {

namespace {

using Unit = CPdfRichTextStyle::Unit;

/// A length in the unit that the API speaks; `absent` when the style holds it in another.
double InUnitOr(TPdfError (CPdfRichTextStyle::*calc)(Unit, double&) const, const CPdfRichTextStyle& style, Unit unit,
                std::optional<double> absent = std::nullopt)
{
    // The fallback is optional because 0 is a real one: FontSize passes 0, while LetterSpacing
    // passes nothing and lets every error reach Check. Even with a fallback, errors other than
    // these two are still reported.
    double value = 0;
    const TPdfError error = (style.*calc)(unit, value);
    if (absent && (error == TPdfError::NotImplemented || error == TPdfError::Unexpected))
        return *absent;
    Check(error);
    return value;
}

}  // namespace

RichTextStyle::RichTextStyle() : m_pStyle(std::make_unique<CPdfRichTextStyle>()) {}

// The delegated constructor has made the engine style before Set fills it, so a null argument
// leaves a new, empty style. As delegation completes the object, an exception from here on still
// runs the destructor.
RichTextStyle::RichTextStyle(const std::shared_ptr<const RichTextStyle>& style) : RichTextStyle()
{
    if (style)
        Check(m_pStyle->Set(style->PdfRichTextStyle()));
}

RichTextStyle::RichTextStyle(const CPdfRichTextStyle& style) : RichTextStyle()
{
    Check(m_pStyle->Set(style));
}

RichTextStyle::~RichTextStyle() = default;

void RichTextStyle::Dispose() noexcept
{
    // A second call does nothing, as the pointer is already null.
    m_pStyle.reset();
}

const CPdfRichTextStyle& RichTextStyle::PdfRichTextStyle() const
{
    return Alive(m_pStyle);
}

CPdfRichTextStyle& RichTextStyle::PdfRichTextStyle()
{
    return Alive(m_pStyle);
}

std::optional<std::u16string> RichTextStyle::FontFamily() const
{
    const CPdfStringArray<char>& families = PdfRichTextStyle().FontFamily();
    // Only the first family is reported, even when the engine's list holds several.
    return families.Size() ? std::optional(FromUtf8(families[0])) : std::nullopt;
}

void RichTextStyle::SetFontFamily(const std::optional<std::u16string>& family)
{
    // No value empties the list, after which FontFamily returns no value too. An empty string is
    // still a value and goes to the engine.
    if (family)
        Check(PdfRichTextStyle().SetFontFamily(ToUtf8(*family)));
    else
        PdfRichTextStyle().FontFamily().Clear();
}

bool RichTextStyle::ContainsFontSize() const
{
    return PdfRichTextStyle().GetFontSize().has_value();
}

double RichTextStyle::FontSize() const
{
    // A size held in a unit that cannot be turned into points reads as 0, although
    // ContainsFontSize is true.
    return InUnitOr(&CPdfRichTextStyle::CalcFontSize, PdfRichTextStyle(), Unit::Pt, 0);
}

void RichTextStyle::SetFontSize(double points)
{
    Check(PdfRichTextStyle().SetFontSize(points, Unit::Pt));
}

bool RichTextStyle::ContainsFontWeight() const
{
    return PdfRichTextStyle().GetFontWeight().has_value();
}

std::int32_t RichTextStyle::FontWeight() const
{
    return PdfRichTextStyle().GetFontWeight().value_or(CPdfRichTextStyle::kNormalWeight);
}

void RichTextStyle::SetFontWeight(std::int32_t weight)
{
    // The range is tested before the engine style is touched, so a refused weight leaves the old
    // one in place. Both ends are allowed: 100 and 900 pass, 99 and 901 throw.
    if (weight < 100 || weight > 900)
        throw Error(std::int32_t(ErrorCode::InvalidArgument), "a font weight outside 100 to 900");
    Check(PdfRichTextStyle().SetFontWeight(weight));
}

bool RichTextStyle::ContainsFontStyle() const
{
    return PdfRichTextStyle().GetFontStyle().has_value();
}

FontStyle RichTextStyle::FontStyle() const
{
    // The engine keeps a flag for italic; unset and false both read as Normal.
    return PdfRichTextStyle().GetFontStyle().value_or(false) ? FontStyle::Italic : FontStyle::Normal;
}

void RichTextStyle::SetFontStyle(PDF::FontStyle style)
{
    // Normal is stored as false rather than removing the property, and any value other than Italic
    // is stored the same way.
    PdfRichTextStyle().SetFontStyle(style == FontStyle::Italic);
}

bool RichTextStyle::ContainsFontStretch() const
{
    return PdfRichTextStyle().GetFontStretch().has_value();
}

double RichTextStyle::FontStretch() const
{
    // Falls back to 100 percent, the normal width, where XfaFontHorizontalScale has no fallback
    // and passes its errors to Check.
    return InUnitOr(&CPdfRichTextStyle::CalcFontStretch, PdfRichTextStyle(), Unit::Percent, 100);
}

void RichTextStyle::SetFontStretch(double percent)
{
    Check(PdfRichTextStyle().SetFontStretch(percent, Unit::Percent));
}

bool RichTextStyle::ContainsXfaFontHorizontalScale() const
{
    return PdfRichTextStyle().GetXfaFontHorizontalScale().has_value();
}

double RichTextStyle::XfaFontHorizontalScale() const
{
    return InUnitOr(&CPdfRichTextStyle::CalcXfaFontHorizontalScale, PdfRichTextStyle(), Unit::Percent);
}

void RichTextStyle::SetXfaFontHorizontalScale(double percent)
{
    Check(PdfRichTextStyle().SetXfaFontHorizontalScale(percent, Unit::Percent));
}

bool RichTextStyle::ContainsTextAlign() const
{
    return PdfRichTextStyle().GetTextAlign().has_value();
}

TextAlign RichTextStyle::TextAlign() const
{
    // The cast goes by number, here and in SetTextAlign, so both enumerations must keep equal
    // values for equal alignments. The PDF:: is needed because inside the class the plain name
    // finds this method.
    return PDF::TextAlign(PdfRichTextStyle().GetTextAlign().value_or(CPdfRichTextStyle::TAlign::Left));
}

void RichTextStyle::SetTextAlign(PDF::TextAlign align)
{
    Check(PdfRichTextStyle().SetTextAlign(CPdfRichTextStyle::TAlign(align)));
}

bool RichTextStyle::ContainsColor() const
{
    return PdfRichTextStyle().GetColor().has_value();
}

Rgb RichTextStyle::Color() const
{
    // An unset colour reads as 0, the same as a stored 0; ContainsColor tells them apart.
    return Rgb(PdfRichTextStyle().GetColor().value_or(0));
}

void RichTextStyle::SetColor(Rgb color)
{
    PdfRichTextStyle().SetColor(std::uint32_t(color));
}

bool RichTextStyle::ContainsLetterSpacing() const
{
    return PdfRichTextStyle().GetLetterSpacing().has_value();
}

double RichTextStyle::LetterSpacing() const
{
    return InUnitOr(&CPdfRichTextStyle::CalcLetterSpacing, PdfRichTextStyle(), Unit::Pt);
}

void RichTextStyle::SetLetterSpacing(double points)
{
    // The number goes through ToFinite before it reaches the engine, as it does for the line
    // height and the margins.
    PdfRichTextStyle().SetLetterSpacing(ToFinite(points), Unit::Pt);
}

bool RichTextStyle::ContainsVerticalAlign() const
{
    return PdfRichTextStyle().GetVerticalAlign().has_value();
}

double RichTextStyle::VerticalAlign() const
{
    return InUnitOr(&CPdfRichTextStyle::CalcVerticalAlign, PdfRichTextStyle(), Unit::Pt);
}

void RichTextStyle::SetVerticalAlign(double points)
{
    Check(PdfRichTextStyle().SetVerticalAlign(points, Unit::Pt));
}

bool RichTextStyle::ContainsLineHeight() const
{
    return PdfRichTextStyle().GetLineHeight().has_value();
}

double RichTextStyle::LineHeight() const
{
    // Unit::None makes this a bare factor and not a length: 1.5 is passed and read as 1.5. A line
    // height that the engine cannot give that way ends in Check, as there is no fallback.
    return InUnitOr(&CPdfRichTextStyle::CalcLineHeight, PdfRichTextStyle(), Unit::None);
}

void RichTextStyle::SetLineHeight(double factor)
{
    PdfRichTextStyle().SetLineHeight(ToFinite(factor), Unit::None);
}

// The four margins are one property of the engine's style.
#define PDF_MARGIN(Side)                                                                                               \
    bool RichTextStyle::ContainsMargin##Side() const                                                                   \
    {                                                                                                                  \
        return PdfRichTextStyle().GetMargin##Side().has_value();                                                       \
    }                                                                                                                  \
    double RichTextStyle::Margin##Side() const                                                                         \
    {                                                                                                                  \
        return InUnitOr(&CPdfRichTextStyle::CalcMargin##Side, PdfRichTextStyle(), Unit::Pt);                           \
    }                                                                                                                  \
    void RichTextStyle::SetMargin##Side(double points)                                                                 \
    {                                                                                                                  \
        PdfRichTextStyle().SetMargin##Side(ToFinite(points), Unit::Pt);                                                \
    }
// Each use defines three members: Top gives ContainsMarginTop, MarginTop and SetMarginTop. A
// change to the macro therefore changes all four sides.
PDF_MARGIN(Top)
PDF_MARGIN(Right)
PDF_MARGIN(Bottom)
PDF_MARGIN(Left)
#undef PDF_MARGIN

void RichTextStyle::MergeWith(const std::shared_ptr<const RichTextStyle>& baseStyle)
{
    // A null base leaves the style as it is, and does so even after Dispose, since the engine
    // style is not asked for. The base is only read, through the const overload.
    if (baseStyle)
        Check(PdfRichTextStyle().Merge(baseStyle->PdfRichTextStyle()));
}

}  // namespace PDF
