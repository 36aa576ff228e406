#pragma once

#include "pdf/values.h"

#include <optional>

class CPdfRichTextStyle;

namespace PDF {

enum class FontStyle : std::int32_t { Normal, Italic };
enum class TextAlign : std::int32_t { Left, Centered, Right, Justified };

/// Character and paragraph properties of rich text, each present or absent. A setter makes its property present; a
/// getter of an absent one answers the value that text takes without it. Lengths are in points; a setter throws
/// InvalidArgument for a length that is not finite.
///
/// Getters throw NotImplemented for a length that the style holds in another unit, such as an em from a document's
/// rich text; FontSize and FontStretch then answer their absent value instead.
class PDF_API RichTextStyle : public Object {
public:
    /// Every property absent.
    RichTextStyle();

    /// A copy of the style's properties; none for an empty pointer.
    explicit RichTextStyle(const std::shared_ptr<const RichTextStyle>& style);
    ~RichTextStyle();
    void Dispose() noexcept;

    /// The preferred family; none when no family is present. Setting one replaces the list, and none clears it.
    std::optional<std::u16string> FontFamily() const;
    void SetFontFamily(const std::optional<std::u16string>& family);

    bool ContainsFontSize() const;
    double FontSize() const;          ///< 0 when absent.
    void SetFontSize(double points);  ///< InvalidArgument for a negative size, one above 32767 and one not finite.

    bool ContainsFontWeight() const;
    std::int32_t FontWeight() const;          ///< 400 when absent.
    void SetFontWeight(std::int32_t weight);  ///< InvalidArgument outside 100 to 900.

    bool ContainsFontStyle() const;
    PDF::FontStyle FontStyle() const;
    void SetFontStyle(PDF::FontStyle style);  ///< Any value but Italic is Normal.

    bool ContainsFontStretch() const;
    double FontStretch() const;           ///< In percent of the normal width; 100 when absent.
    void SetFontStretch(double percent);  ///< InvalidArgument outside 50 to 200.

    bool ContainsXfaFontHorizontalScale() const;
    double XfaFontHorizontalScale() const;           ///< In percent; 100 when absent.
    void SetXfaFontHorizontalScale(double percent);  ///< InvalidArgument when negative.

    bool ContainsTextAlign() const;
    PDF::TextAlign TextAlign() const;
    void SetTextAlign(PDF::TextAlign align);  ///< InvalidArgument for a value that is no alignment.

    bool ContainsColor() const;
    Rgb Color() const;  ///< Black when absent.
    void SetColor(Rgb color);

    bool ContainsLetterSpacing() const;
    double LetterSpacing() const;
    void SetLetterSpacing(double points);

    /// The rise of the baseline.
    bool ContainsVerticalAlign() const;
    double VerticalAlign() const;
    void SetVerticalAlign(double points);

    /// A multiple of the font size; 1.2 when absent.
    bool ContainsLineHeight() const;
    double LineHeight() const;
    void SetLineHeight(double factor);

    bool ContainsMarginTop() const;
    double MarginTop() const;
    void SetMarginTop(double points);
    bool ContainsMarginRight() const;
    double MarginRight() const;
    void SetMarginRight(double points);
    bool ContainsMarginBottom() const;
    double MarginBottom() const;
    void SetMarginBottom(double points);
    bool ContainsMarginLeft() const;
    double MarginLeft() const;
    void SetMarginLeft(double points);

    /// Takes from the base each property that this style lacks, as text inherits them: not the margins nor the
    /// vertical align. Nothing for an empty pointer.
    void MergeWith(const std::shared_ptr<const RichTextStyle>& baseStyle);

    /// The library's side.
    explicit RichTextStyle(const CPdfRichTextStyle& style);
    const CPdfRichTextStyle& PdfRichTextStyle() const;
    CPdfRichTextStyle& PdfRichTextStyle();

private:
    std::unique_ptr<CPdfRichTextStyle> m_pStyle;
};

}  // namespace PDF
