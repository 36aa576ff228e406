#pragma once

#include "core/numbers.h"
#include "core/strings/string_buffer.h"

#include <array>
#include <optional>

/// The character and paragraph properties of rich text, each present or absent: what a list of CSS declarations says.
/// A plain value that moves but does not copy: use Set.
class CPdfRichTextStyle {
public:
    /// None is a multiple. Those from Px to Mm are absolute.
    enum class Unit : int32_t { None, Percent, Px, Pt, Pc, In, Cm, Mm, Em };
    enum class TAlign : uint32_t { Left, Center, Right, Justify };

    /// The family list has no flag: it is present when it is not empty.
    enum class TFlags : uint32_t {
        None = 0,
        FontWeight = 0x4,
        Color = 0x8,
        FontStyle = 0x10,
        LineHeight = 0x20,
        FontSize = 0x40,
        LetterSpacing = 0x80,
        Margins = 0x100,
        TextAlign = 0x1000,
        FontStretch = 0x2000,
        WordSpacing = 0x4000,
        XfaFontHorizontalScale = 0x8000,
        VerticalAlign = 0x20000,
    };

    struct length_t {
        double value = 0;
        Unit unit = Unit::Pt;

        bool IsAbsolute() const { return unit >= Unit::Px && unit <= Unit::Mm; }

        /// Nothing is converted: NotImplemented for another unit.
        TPdfError Calc(Unit requested, double& result) const;
        bool operator==(const length_t&) const = default;
    };

    static constexpr int32_t kNormalWeight = 400;
    static constexpr int32_t kBoldWeight = 700;

    /// The properties that are present.
    TFlags Flags() const { return m_flags; }
    void Remove(TFlags properties);

    /// UTF-8 names, the preferred one first.
    CPdfStringArray<char>& FontFamily() { return m_fontFamily; }
    const CPdfStringArray<char>& FontFamily() const { return m_fontFamily; }

    /// 0xRRGGBB
    std::optional<uint32_t> GetColor() const { return Get(TFlags::Color, m_color); }
    std::optional<int32_t> GetFontWeight() const { return Get(TFlags::FontWeight, m_fontWeight); }

    /// True for italic.
    std::optional<bool> GetFontStyle() const { return Get(TFlags::FontStyle, m_isItalic); }
    std::optional<TAlign> GetTextAlign() const { return Get(TFlags::TextAlign, m_textAlign); }
    std::optional<length_t> GetFontSize() const { return Get(TFlags::FontSize, m_fontSize); }
    std::optional<length_t> GetLineHeight() const { return Get(TFlags::LineHeight, m_lineHeight); }
    std::optional<length_t> GetLetterSpacing() const { return Get(TFlags::LetterSpacing, m_letterSpacing); }
    std::optional<length_t> GetWordSpacing() const { return Get(TFlags::WordSpacing, m_wordSpacing); }
    std::optional<length_t> GetVerticalAlign() const { return Get(TFlags::VerticalAlign, m_verticalAlign); }
    std::optional<length_t> GetFontStretch() const { return Get(TFlags::FontStretch, m_fontStretch); }
    std::optional<length_t> GetXfaFontHorizontalScale() const { return Get(TFlags::XfaFontHorizontalScale, m_scale); }

    /// The four margins are present together; one that was never set is 0 pt.
    std::optional<length_t> GetMarginTop() const { return Get(TFlags::Margins, m_margins[kTop]); }
    std::optional<length_t> GetMarginRight() const { return Get(TFlags::Margins, m_margins[kRight]); }
    std::optional<length_t> GetMarginBottom() const { return Get(TFlags::Margins, m_margins[kBottom]); }
    std::optional<length_t> GetMarginLeft() const { return Get(TFlags::Margins, m_margins[kLeft]); }

    // A setter that fails changes nothing.

    /// Replaces the whole list.
    TPdfError SetFontFamily(std::string_view name);
    void SetColor(uint32_t rgb) { Put(TFlags::Color, m_color, rgb & 0xFFFFFF); }
    void SetFontStyle(bool isItalic) { Put(TFlags::FontStyle, m_isItalic, isItalic); }
    void SetLineHeight(double value, Unit unit) { Put(TFlags::LineHeight, m_lineHeight, {value, unit}); }
    void SetLetterSpacing(double value, Unit unit) { Put(TFlags::LetterSpacing, m_letterSpacing, {value, unit}); }
    void SetWordSpacing(double value, Unit unit) { Put(TFlags::WordSpacing, m_wordSpacing, {value, unit}); }
    void SetMarginTop(double value, Unit unit) { Put(TFlags::Margins, m_margins[kTop], {value, unit}); }
    void SetMarginRight(double value, Unit unit) { Put(TFlags::Margins, m_margins[kRight], {value, unit}); }
    void SetMarginBottom(double value, Unit unit) { Put(TFlags::Margins, m_margins[kBottom], {value, unit}); }
    void SetMarginLeft(double value, Unit unit) { Put(TFlags::Margins, m_margins[kLeft], {value, unit}); }

    /// Unexpected outside 100 to 900.
    TPdfError SetFontWeight(int32_t weight);

    /// The largest font size, far beyond any page: no page measures more than 14,400 units across.
    static constexpr double kMostFontSize = 32767;

    /// InvalidArgument for a size that is negative, above the largest or not finite, for a rise that is not finite,
    /// for a length without a unit, and for an unknown alignment.
    TPdfError SetFontSize(double value, Unit unit);
    TPdfError SetVerticalAlign(double value, Unit unit);
    /// InvalidArgument for a font size that its setter refuses and for a length that is not finite, as a document's
    /// rich text may hold them: what takes a style to draw it checks it first.
    TPdfError CheckLengths() const;
    TPdfError SetTextAlign(TAlign align);

    /// Unsupported unless in percent. InvalidArgument for a stretch outside 50 to 200, and for a negative scale.
    TPdfError SetFontStretch(double value, Unit unit);
    TPdfError SetXfaFontHorizontalScale(double value, Unit unit);

    // The value, or the default of an absent property. NotImplemented when it has another unit than the one asked for.

    /// Unexpected when absent, InvalidArgument for a unit that is not absolute.
    TPdfError CalcFontSize(Unit unit, double& value) const;
    TPdfError CalcLineHeight(Unit unit, double& value) const;
    TPdfError CalcLetterSpacing(Unit unit, double& value) const;
    TPdfError CalcVerticalAlign(Unit unit, double& value) const;
    TPdfError CalcMarginTop(Unit unit, double& value) const { return m_margins[kTop].Calc(unit, value); }
    TPdfError CalcMarginRight(Unit unit, double& value) const { return m_margins[kRight].Calc(unit, value); }
    TPdfError CalcMarginBottom(Unit unit, double& value) const { return m_margins[kBottom].Calc(unit, value); }
    TPdfError CalcMarginLeft(Unit unit, double& value) const { return m_margins[kLeft].Calc(unit, value); }

    /// Always in points.
    TPdfError CalcWordSpacing(Unit unit, double& value) const;

    /// Unsupported unless asked in percent.
    TPdfError CalcFontStretch(Unit unit, double& value) const;
    TPdfError CalcXfaFontHorizontalScale(Unit unit, double& value) const;

    /// What becomes of the properties that the other style lacks.
    enum class TOwnProperties { Drop, Keep };

    /// These two check each value as its setter does, and keep what they copied before a failure.
    TPdfError Set(const CPdfRichTextStyle& other, TOwnProperties own = TOwnProperties::Drop);

    /// Inherits the absent properties, other than margins and vertical align. NotImplemented when this style has a
    /// relative font size.
    TPdfError Merge(const CPdfRichTextStyle& base);

    /// The same properties with the same values, and the same families.
    bool operator==(const CPdfRichTextStyle& other) const;

    /// Writes the absolute lengths, multiplied, into `out`, which is normally a copy of this style; the font size and
    /// the vertical align in points. NotFound when there are none.
    TPdfError Scale(double factor, CPdfRichTextStyle& out) const;

    /// Sets what a list of CSS declarations says, and appends its families. What is not understood is passed over.
    TPdfError Parse(std::string_view css);
    TPdfError Parse(std::u16string_view css);

    /// Appends the declarations. NotImplemented for a length in an absolute unit other than pt.
    TPdfError Serialize(CPdfAsciiStringBuffer& css) const;

private:
    class CReader;
    enum TSide { kTop, kRight, kBottom, kLeft };

    bool Has(TFlags property) const { return (uint32_t(m_flags) & uint32_t(property)) != 0; }

    template <typename T>
    std::optional<T> Get(TFlags property, const T& field) const
    {
        return Has(property) ? std::optional(field) : std::nullopt;
    }

    template <typename T>
    void Put(TFlags property, T& field, std::type_identity_t<T> value)
    {
        m_flags = TFlags(uint32_t(m_flags) | uint32_t(property));
        field = value;
    }

    TPdfError CopyFamilies(const CPdfRichTextStyle& other);
    TPdfError CopyProperties(const CPdfRichTextStyle& other, TFlags properties);

    TFlags m_flags = TFlags::None;
    CPdfStringArray<char> m_fontFamily;
    uint32_t m_color = 0;
    int32_t m_fontWeight = 0;
    bool m_isItalic = false;
    TAlign m_textAlign = TAlign::Left;
    length_t m_fontSize;
    length_t m_fontStretch;
    length_t m_scale;
    length_t m_lineHeight;
    length_t m_letterSpacing;
    length_t m_wordSpacing;
    length_t m_verticalAlign;
    std::array<length_t, 4> m_margins;
};

PDF_FLAG_OPERATORS(CPdfRichTextStyle::TFlags)
