#pragma once

#include "xps/operator_executor.h"

#include <optional>

class CPdfFreeTypeFont;
struct TPdfGlyph;

/// Turns the strings of one show operator into markup. A font that the document does not embed and the application
/// can supply (FindFont) gives one Glyphs element for the run, positioned at its start, with Unicode text and advance
/// widths. Everything else, and a run whose text cannot be written so, is drawn glyph by glyph: outlines as Path
/// elements, Type 3 glyphs through their procedures. Either way the text matrix advances as it would on screen.
/// Made on the stack for one operator, and then flushed once.
class CXpsTextEncoder {
public:
    explicit CXpsTextEncoder(CXpsOperatorExecutor& executor) : m_executor(executor), m_graphics(executor.Graphics()) {}

    /// Nothing happens without a font. A failure leaves the string unwritten.
    TPdfError AddText(std::string_view bytes);

    /// A TJ adjustment, in thousandths of an em.
    void AddSpace(double thousandths);

    /// Writes the Glyphs element, when the run has one.
    TPdfError Flush();

private:
    TPdfError TryToEmbedFont();
    TPdfError EncodeChars(std::string_view bytes);
    TPdfError EncodeGlyphSequence(std::string_view bytes);
    TPdfError EncodeGlyph(CPdfFreeTypeFont& font, uint16_t code, double& advance);
    TPdfError EncodeType3Glyph(uint16_t code, double& advance);

    /// The key under which the shared dictionary holds the glyph's outline; empty for one that cannot be shared.
    std::string GlyphKey(const TPdfGlyph& glyph) const;

    /// Character spacing, and word spacing for the single byte 32.
    double SpacingOf(std::string_view code) const;

    /// The font that draws the codes: the descendant of a composite font; null for a Type 3 font.
    CPdfFreeTypeFont* GlyphFont() const;

    CXpsOperatorExecutor& m_executor;
    CXpsGraphics& m_graphics;
    CPdfMatrix m_runOrigin;
    bool m_isLookupPending = true;
    std::optional<std::string> m_fontUri;
    std::string m_indices;
    std::string m_text;  ///< UTF-8.
    double m_pendingAdvance = 0;
    CPdfObjectIdentifier m_programId;
};
