#pragma once

#include "fonts/cid_font.h"
#include "fonts/cmap/cmap.h"

#include <utility>

/// A composite font: its encoding CMap turns shown bytes into CIDs, and its one descendant draws those.
class CPdfType0Font final : public CPdfFont {
public:
    explicit CPdfType0Font(CPdfDocument& document) : CPdfFont(document) {}

    TPdfError Load(const CPdfDictionary& dictionary);

    TFontType FontType() const override { return TFontType::Type0; }
    bool IsHorizontal() const override { return m_encoding->WritingMode() == CPdfCMap::TWritingMode::Horizontal; }
    size_t NextCode(std::string_view text, uint16_t& code) const override;
    TPdfError DrawGlyph(uint16_t code, CPdfGraphics& graphics, double& advance) override;
    TPdfError LoadGlyphs(std::string_view text, const CPdfGraphics& graphics) override
    {
        return m_descendant->LoadGlyphs(*this, text, graphics);
    }
    double Ascent() const override { return m_descendant->Ascent(); }
    double Descent() const override { return m_descendant->Descent(); }

    /// Unexpected when the font has no ToUnicode stream and its character collection no Unicode map.
    TPdfError ToUnicode(std::string_view code, std::span<char16_t> buffer, size_t& count) override;

    bool HasIdentityEncoding() const { return m_hasIdentityEncoding; }
    CPdfCIDFont& Descendant() const { return *m_descendant; }

private:
    TPdfError LoadEncodingCMap(const CPdfObject* encoding, CPdfResolver& resolver);
    TPdfError LoadNamedCMap(std::string_view name);
    TPdfError LoadToUnicodeCMap(CPdfAutoReleasePtr<CPdfGenericCMap>& result) const override;

    CPdfAutoReleasePtr<CPdfCMap> m_encoding;
    bool m_hasIdentityEncoding = false;
    CPdfAutoReleasePtr<CPdfCIDFont> m_descendant;
};

/// The font that reads the program of a simple or composite font; null for any other font.
const CPdfFreeTypeFont* PdfFontProgramOf(const CPdfFont& font);
inline CPdfFreeTypeFont* PdfFontProgramOf(CPdfFont& font)
{
    return const_cast<CPdfFreeTypeFont*>(PdfFontProgramOf(std::as_const(font)));
}
