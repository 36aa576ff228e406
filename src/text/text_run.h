#pragma once

#include "core/containers/vector.h"
#include "core/geometry.h"
#include "core/objects/object_identifier.h"
#include "core/strings/string_buffer.h"
#include "core/strings/text.h"

#include <string_view>

/// Whether a character is strongly right-to-left, or opens right-to-left text.
bool PdfIsRightToLeftChar(char32_t character);

/// One glyph run of a page's text: characters of one font, size, colour, marked-content sequence and form that follow
/// one another along one baseline. Its text space has its origin on the descent line, x along the baseline and the
/// glyph box from (0, 0) to (Width, height). Advances are in that space. Owned by its CPdfText.
class CPdfTextCharSequence {
public:
    /// Also widens the run by the advance. A code point beyond U+FFFF is stored as two units, a Latin ligature (U+FB00
    /// to U+FB06) as its letters; the first unit takes the code and the advance, the others 0. InvalidArgument for a
    /// code point beyond Unicode.
    TPdfError AddChar(char32_t codePoint, uint16_t code, double advance);

    /// Leaves the run's width as it was, so that the box still covers the glyph.
    void RemoveLastChar();

    size_t Length() const { return m_units.Size(); }
    bool IsEmpty() const { return m_units.IsEmpty(); }
    std::u16string_view Text() const { return {m_units.Data(), m_units.Size()}; }
    std::span<const uint16_t> Codes() const { return m_codes; }
    std::span<const double> Advances() const { return m_advances; }
    std::span<double> Advances() { return m_advances; }
    double Width() const { return m_width; }
    void Widen(double extra) { m_width += extra; }

    /// The sum of the advances before unit `index`.
    double OffsetOf(size_t index) const;

    /// The quadrilateral of units [from, from + count), in device space.
    CPdfQuadrilateral Quad(size_t from, size_t count) const;
    CPdfQuadrilateral Quad() const { return Quad(0, Length()); }

    /// Text space to device space.
    CPdfMatrix matrix;
    double height = 0;  ///< Font size times (ascent - descent).
    double fontSize = 0;
    double descentDepth = 0;           ///< Where the baseline lies above the descent line.
    CPdfAsciiStringBuffer fontName;    ///< Of the resource.
    CPdfAsciiStringBuffer fontFamily;  ///< Empty when the font does not say.
    double weight = 0;                 ///< 0 when the font does not say.
    bool isItalic = false;
    uint32_t color = 0;         ///< ARGB of the fill colour.
    CPdfObjectIdentifier form;  ///< Of the form XObject that showed it; null for the page's content.
    int32_t markedContent = -1;
    CPdfVector<uint32_t> ordinals;  ///< Of the text-show operations that fed it.

    // Written by the layout analysis.
    int32_t block = -1;        ///< The number of its line in reading order.
    uint32_t bidiRun = 0;      ///< Index among the text's bidirectional runs.
    double baselineShift = 0;  ///< Above the line's baseline (superscript) when positive.
    bool isTallOrRotated = false;
    int32_t graphicsBox = -1;  ///< The graphics region that holds it.

private:
    CPdfVector<char16_t> m_units;
    CPdfVector<uint16_t> m_codes;  ///< 0 for the units after the first of a code.
    CPdfVector<double> m_advances;
    double m_width = 0;
};
