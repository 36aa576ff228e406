#pragma once

#include <array>

#include "fonts/editing/layout_font.h"
#include "layout/content_element.h"

class CPdfLayoutRoot;
class CPdfRichTextStyle;

/// A horizontal scaling, in percent, as it stretches the advances of text in the font: a font that writes down the
/// page keeps only its sign, since the scaling stretches its glyphs across the column and not the way down it.
inline double PdfAdvanceScaling(const CPdfLayoutFont* font, double scaling)
{
    return font && font->IsVertical() ? (scaling < 0 ? -100 : 100) : scaling;
}

/// The graphics state as the layout tree sees it: for each parameter, the content element that last set it. It is
/// fed the elements of a content in stream order, answers the values that the editor needs, writes itself back as
/// content and copies its elements in front of others, so that a moved block keeps its look.
///
/// A plain value; a block keeps one as the state at its start. It belongs to the thread that edits the tree.
class CPdfLayoutGraphicsState {
public:
    /// What a feeding step records. Colour and line state are recorded whatever the mask says.
    enum TCategory : uint32_t { kTextState = 1, kColor = 2, kLineState = 8, kAll = 0xFF };

    CPdfLayoutGraphicsState() = default;
    CPdfLayoutGraphicsState(CPdfLayoutGraphicsState&&) = default;
    CPdfLayoutGraphicsState& operator=(CPdfLayoutGraphicsState&&) = default;

    /// Back to the state of a content's start.
    void Reset() { *this = CPdfLayoutGraphicsState(); }

    /// A copy sharing the elements. NoMemory leaves a partial copy.
    TPdfError Assign(const CPdfLayoutGraphicsState& other);

    /// No colour, text or line element and no ExtGState recorded.
    bool IsEmpty() const;

    /// The same elements recorded, and the same font found.
    bool operator==(const CPdfLayoutGraphicsState& other) const;

    // Feeding. Each sets `handled` when the element is of its kind; callers try them in the order of Process.

    /// Tries every kind in turn. The root is needed for the ExtGState resources, when the mask asks for them.
    TPdfError Process(CPdfLayoutRoot& root, CPdfContentStreamElement& element, uint32_t categories, bool& handled);

    /// "gs": recorded once for each name, in order of arrival; for text or line state also applied. A "Font" entry
    /// is NotImplemented; an ExtGState that is no dictionary, Unexpected. The element stays recorded on failure.
    TPdfError ProcessExtGStateOperator(CPdfLayoutRoot& root, CPdfContentStreamElement& element, uint32_t categories,
                                       bool& handled);
    void ProcessColorOperator(CPdfContentStreamElement& element, bool& handled);

    /// "TD" records a leading of -ty, the double-quote operator the two spacings; InvalidArgument for bad operands.
    TPdfError ProcessTextStateOperator(CPdfContentStreamElement& element, uint32_t categories, bool& handled);
    void ProcessLineStateOperator(CPdfContentStreamElement& element, bool& handled);

    // Values, with their defaults where nothing or no number is recorded.

    double CharSpacing() const { return NumberOr(m_charSpacing, 0); }
    double WordSpacing() const { return NumberOr(m_wordSpacing, 0); }
    double TextRise() const { return NumberOr(m_textRise, 0); }
    double Leading() const { return NumberOr(m_leading, 0); }
    double HorizontalScaling() const { return NumberOr(m_horizontalScaling, 100); }
    int32_t TextRenderingMode() const;

    /// Unexpected without a "Tf", InvalidArgument when its size is no number.
    TPdfError FontSize(double& size) const;

    /// Empty when no "Tf" names a font.
    std::string_view FontResourceName() const;

    /// The font that ResolveFont found; null before.
    CPdfLayoutFont* Font() const { return m_font; }
    /// The horizontal scaling as it stretches the advances of text, as PdfAdvanceScaling says.
    double AdvanceScaling() const { return PdfAdvanceScaling(m_font, HorizontalScaling()); }

    double LineWidth() const;
    double MiterLimit() const;
    int32_t LineCap() const;
    int32_t LineJoin() const;

    /// Some fill colour operator is recorded.
    bool HasFillColor() const { return m_fillSpace || m_fillValues; }
    /// The recorded fill operators, the space's first; either may be null.
    std::array<const CPdfContentStreamElement*, 2> FillElements() const { return {m_fillSpace, m_fillValues}; }

    /// 0xAARRGGBB; opaque black when no colour is set. Unsupported for a pattern.
    TPdfError FillColor(CPdfLayoutRoot& root, uint32_t& argb) const;
    TPdfError StrokeColor(CPdfLayoutRoot& root, uint32_t& argb) const;

    /// Makes the font follow the recorded "Tf", loading it into the root's font table.
    TPdfError ResolveFont(CPdfLayoutRoot& root);

    // Writing back

    /// Each recorded element and a line feed: the ExtGStates, the text state, colours, then the line state.
    TPdfError Serialize(CPdfAsciiStringBuffer& out) const;

    /// Links copies of the recorded elements before `anchor`, in the order of Serialize.
    TPdfError InsertElementsBefore(CPdfContentStreamElement& anchor) const;

    // As rich text. Both write into `style` only what `base` (when given) lacks or holds otherwise, lengths in points,
    // and leave what they wrote before a failure.

    /// The font, its size times `scale`, the fill colour (left out when it cannot be told), spacing, horizontal
    /// scaling times `along` (-1 for a block that a negative scaling mirrors) and a text rise. Unexpected without a
    /// "Tf" that names a font, InvalidArgument for a size that is no number or is negative.
    TPdfError ToRichTextStyle(CPdfLayoutRoot& root, double scale, const CPdfRichTextStyle* base,
                              CPdfRichTextStyle& style, double along = 1) const;

    /// The family, and the descriptor's weight, italic and stretch, where the name does not end in them.
    static TPdfError ApplyFontDescriptor(const CPdfFontDescriptor& descriptor, std::string_view family,
                                         const CPdfRichTextStyle* base, CPdfRichTextStyle& style);

private:
    using TSlot = CPdfContentElementPtr;

    /// The slots in the order in which they are written.
    template <typename Visitor>
    void ForEachSlot(Visitor&& visit) const;

    static double NumberOr(const TSlot& slot, double fallback);
    TPdfError ApplyExtGState(CPdfLayoutRoot& root, const CPdfDictionary& state, uint32_t categories);
    TPdfError CalcColor(CPdfLayoutRoot& root, const TSlot& space, const TSlot& values, uint32_t& argb) const;

    TSlot m_fillSpace;   ///< rg, g, k or cs
    TSlot m_fillValues;  ///< sc or scn
    TSlot m_strokeSpace;
    TSlot m_strokeValues;
    CPdfVector<TSlot> m_extGStates;
    TSlot m_charSpacing;
    TSlot m_wordSpacing;
    TSlot m_leading;
    TSlot m_renderingMode;
    TSlot m_horizontalScaling;
    TSlot m_textRise;
    TSlot m_fontSlot;
    TSlot m_lineWidth;
    TSlot m_lineCap;
    TSlot m_lineJoin;
    TSlot m_miterLimit;
    TSlot m_dash;
    TSlot m_renderingIntent;
    TSlot m_flatness;

    CPdfLayoutFontPtr m_font;
    double m_extLineWidth = 1;
    double m_extMiterLimit = 10;
    int32_t m_extLineCap = 0;
    int32_t m_extLineJoin = 0;
};
