#pragma once

#include "fonts/editing/font_metrics.h"

class CPdfFile;
class CSfntlyFontWrapper;

/// A TrueType or OpenType font that is written into a document as a Type 0 font with the Identity-H encoding, or
/// Identity-V for a font that writes down a column, with only the glyphs that were asked for. Text shows a glyph by its
/// key: its CID in a CID-keyed CFF font, otherwise its index. One thread uses it at a time, and all but Load and
/// IsLoaded need a loaded font.
class CPdfEmbeddedFont {
public:
    struct TCidInfo {
        char32_t codePoint;  ///< The smallest that has led to the glyph.
        uint16_t glyphIndex;
    };

    using TUsedGlyphs = CPdfMap<uint16_t, TCidInfo>;

    /// The code point recorded for key 0, the glyph of every character that the font lacks.
    static constexpr char32_t kMissingCharacter = 0xFFFD;

    CPdfEmbeddedFont();
    ~CPdfEmbeddedFont();

    /// An index that the file does not have selects its first face. `fallbackName` is for a font without a name.
    bool Load(CPdfFile& file, int32_t faceIndex, std::string_view fallbackName);
    bool IsLoaded() const { return m_wrapper != nullptr; }

    /// Written with Identity-V: each glyph advances one em down, upright, centred on the column.
    void SetVertical() { m_isVertical = true; }

    /// Also adds the glyph to the subset, with `.notdef` before the first. Key 0, for a character that the font
    /// lacks, adds nothing.
    TPdfError GlyphForUnicode(char32_t codePoint, uint16_t& key);

    /// The advance of the character's glyph in thousandths of an em, leaving the subset as it is; none when the font
    /// lacks the character.
    std::optional<double> Advance(char32_t codePoint) const;

    /// Unexpected for a font without horizontal metrics.
    TPdfError AddGlyph(uint16_t key, char32_t codePoint, uint16_t glyphIndex);

    /// Both by key.
    const TUsedGlyphs& UsedGlyphs() const { return m_usedGlyphs; }
    const CPdfFontMetrics& Metrics() const { return m_metrics; }

    /// Writes the font and its parts, each time under the same identifiers; a null `fontId` is given one.
    /// A program that cannot or may not be subset is left out, which is no error.
    TPdfError Save(CPdfDocumentBase& document, CPdfObjectIdentifier& fontId, bool embedProgram);

    /// The Type 0 dictionary. The descriptor is a dictionary or a reference; null identifiers are left out.
    /// Without a name the font has the name of its program.
    TPdfError CreateFontDictionary(CPdfObject& descriptor, CPdfObjectIdentifier toUnicodeId,
                                   CPdfObjectIdentifier cidToGidMapId, CPdfDictionaryPtr& result,
                                   std::string_view name = {}) const;

private:
    TPdfError Init(const CSfntlyFontWrapper& wrapper, std::string_view fallbackName);
    bool IsNamedForAnother(uint16_t glyphIndex, char32_t codePoint) const;
    TPdfError UseGlyph(uint16_t key, char32_t codePoint, uint16_t glyphIndex);

    TPdfError WriteProgram(CPdfDocumentBase& document, bool& isWritten);
    TPdfError WriteCIDToGIDMap(CPdfDocumentBase& document);
    TPdfError WriteToUnicode(CPdfDocumentBase& document);
    TPdfError WriteWidths(CPdfArray& widths) const;
    TPdfError CreateDescendant(CPdfObject& descriptor, CPdfObjectIdentifier cidToGidMapId, std::string_view name,
                               CPdfDictionaryPtr& result) const;

    TUsedGlyphs m_usedGlyphs;
    CPdfFontMetrics m_metrics;
    CPdfMap<char32_t, uint16_t> m_keys;
    std::unique_ptr<CSfntlyFontWrapper> m_wrapper;
    bool m_isVertical = false;
    bool m_mapsAnEncoding = false;  ///< Its character map gives Latin letters the glyphs of other characters.

    // Null until first written.
    CPdfObjectIdentifier m_fontFileId;
    CPdfObjectIdentifier m_cidToGidMapId;
    CPdfObjectIdentifier m_toUnicodeId;
    CPdfObjectIdentifier m_descriptorId;
};
