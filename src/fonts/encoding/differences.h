#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"
#include "fonts/encoding/glyph_names.h"

#include <optional>

class CPdfCharset;

/// The charset of "WinAnsiEncoding" or "MacRomanEncoding"; null for any other name.
const CPdfCharset* PdfNamedEncoding(std::string_view name);

/// The glyph names that an encoding dictionary gives to the codes of a simple font.
class CPdfDifferences {
public:
    /// Adds the dictionary's Differences, if that is an array. Unexpected for a name that follows no code.
    TPdfError Load(const CPdfDictionary& encoding, CPdfResolver& resolver);

    /// Also the names of ZapfDingbats glyphs stand for characters; by default only those of the Adobe Glyph List.
    void ReadDingbatsNames() { m_glyphList = TPdfGlyphList::AdobeAndDingbats; }
    TPdfGlyphList GlyphList() const { return m_glyphList; }

    /// The code's name, or null.
    const CPdfAsciiStringBuffer* Find(uint32_t code) const { return m_names.Find(code); }

    /// The one character that the code's name stands for, if it has such a name.
    std::optional<char16_t> Character(uint32_t code) const;

    /// The text of the code's name, with the conventions of CPdfFont::ToUnicode. NotFound when it has no name.
    TPdfError ToUnicode(uint32_t code, std::span<char16_t> buffer, size_t& count) const;

private:
    TPdfError SetDifference(uint32_t code, std::string_view name);

    CPdfMap<uint32_t, CPdfAsciiStringBuffer> m_names;
    TPdfGlyphList m_glyphList = TPdfGlyphList::Adobe;
};

/// Hands out text with the conventions of CPdfFont::ToUnicode.
TPdfError PdfCopyUnits(std::u16string_view text, std::span<char16_t> buffer, size_t& count);

/// The text that a glyph name stands for, with the conventions of CPdfFont::ToUnicode. InvalidArgument for a name that
/// stands for none.
TPdfError PdfGlyphNameText(std::string_view name, TPdfGlyphList list, std::span<char16_t> buffer, size_t& count);
