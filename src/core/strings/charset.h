#pragma once

#include <cstdint>

/// A single-byte encoding. The seven instances below are constant and serve every thread.
class CPdfCharset {
public:
    /// What tells the encodings apart: 256 characters and, where the encoding has them, 256 glyph names.
    struct TTables {
        const char16_t* characters;
        const char* const* glyphNames = nullptr;
        bool isReversible = false;
    };

    constexpr explicit CPdfCharset(TTables tables) : m_tables(tables) {}

    /// Every code has a character; an unassigned one mostly stands for itself.
    char16_t ToUnicode(uint8_t code) const { return m_tables.characters[code]; }

    /// False for a character without a code. Only PDFDocEncoding and Mac OS Roman ever answer true.
    bool FromUnicode(char16_t character, uint8_t& code) const;

    /// Null for a code without a name. Only WinAnsi, Standard and Mac OS Roman have names.
    const char* GlyphName(uint8_t code) const { return m_tables.glyphNames ? m_tables.glyphNames[code] : nullptr; }

private:
    TTables m_tables;
};

// clang-format off
struct CPdfDocEncodingCharset { static const CPdfCharset kInstance; };
struct CPdfWinANSICharset { static const CPdfCharset kInstance; };
struct CPdfStandardCharset { static const CPdfCharset kInstance; };
struct CPdfMacRomanCharset { static const CPdfCharset kInstance; };
// The MacRomanEncoding of fonts in PDF: Mac OS Roman as it was before the Euro took the code of the currency sign.
struct CPdfMacRomanEncodingCharset { static const CPdfCharset kInstance; };
struct CPdfSymbolCharset { static const CPdfCharset kInstance; };
struct CPdfDingbatsCharset { static const CPdfCharset kInstance; };
// clang-format on
