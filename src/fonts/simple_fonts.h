#pragma once

#include "fonts/encoding/differences.h"
#include "fonts/freetype_font.h"

struct TPdfStandardFontWidths;

/// A font with codes of one byte, whose glyphs are found by name or through an encoding.
class CPdfType1Font : public CPdfFreeTypeFont {
public:
    explicit CPdfType1Font(CPdfDocument& document) : CPdfFreeTypeFont(document) {}

    TPdfError Load(const CPdfDictionary& dictionary);

    TFontType FontType() const final { return TFontType::Simple; }
    size_t NextCode(std::string_view text, uint16_t& code) const final { return NextByteCode(text, code); }
    TPdfError ToUnicode(std::string_view code, std::span<char16_t> buffer, size_t& count) final;
    std::optional<double> GetWidth(uint16_t code) const final;
    std::optional<char32_t> EncodedCharacter(uint16_t code) const final;

protected:
    TPdfError GlyphIndex(uint16_t code, TGlyphId& glyph) override;

    /// Chooses the base encoding and the character map for the name of an encoding, which is empty when there is none.
    virtual TPdfError SelectBaseEncoding(std::string_view name);

    /// Does nothing, and answers false, when there is no such character map.
    bool Select(std::optional<TPdfCharmap> charmap);
    bool Select(TPdfCharmapId id) { return Select(Face().FindCharmap(id)); }
    bool IsSelected(TPdfCharmapId id) const { return m_charmap && m_charmap->id == id; }
    TGlyphId GlyphOf(uint32_t character) const { return {&Face(), Face().CharIndex(m_charmap, character)}; }

    bool IsSymbolic() const { return HasFlag(Descriptor().Flags(), CPdfFontDescriptor::EFlags::Symbolic); }

    /// The encoding that goes with the font's name.
    const CPdfCharset& BuiltInEncoding() const;

    /// The text of the glyph's name, for an embedded program that encodes the code itself. Unsupported without one.
    TPdfError BuiltInText(uint8_t code, std::span<char16_t> buffer, size_t& count);

    CPdfDifferences m_differences;
    const CPdfCharset* m_baseEncoding = nullptr;

private:
    TPdfError LoadWidths(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError LoadStandardWidths(std::string_view baseFont);
    void FitStandardWidthsToEncoding();
    TPdfError LoadEncoding(const CPdfObject* encoding, CPdfResolver& resolver, int depth);
    void SelectEmbeddedEncoding(const CPdfCharset* named);
    TPdfError SubstituteGlyph(uint8_t code, TGlyphId& glyph);
    bool HoldsBuiltInCodes(const CPdfCharset& builtIn) const;

    std::optional<TPdfCharmap> m_charmap;
    size_t m_firstChar = 0;
    CPdfVector<double> m_widths;
    const TPdfStandardFontWidths* m_standardWidths = nullptr;  ///< Only when the file gives no widths.
};

/// Differs from a Type 1 font in finding glyphs through a character map before their names, and only in its first face.
class CPdfTrueTypeFont final : public CPdfType1Font {
public:
    using CPdfType1Font::CPdfType1Font;

private:
    TPdfError GlyphIndex(uint16_t code, TGlyphId& glyph) override;
    TPdfError SelectBaseEncoding(std::string_view name) override;
    /// The glyph of the code in an embedded program, which has the encoding's character unless the font is symbolic.
    TGlyphId ProgramGlyph(uint8_t code, std::optional<char16_t> character) const;

    /// The encoding of the selected character map, when that is not Unicode.
    const CPdfCharset* m_cmapCharset = nullptr;
};
