#pragma once

#include "fonts/cff/cff_charset.h"
#include "fonts/sfnt/post_table.h"

namespace sfntly {
class Font;
}

/// What a font descriptor says of a font program, in font units but for the stems. A table that is absent leaves
/// these defaults.
struct TFontProgramMetrics {
    int32_t unitsPerEm = 1000;  ///< Never 0.
    int32_t flags = 4;          ///< The descriptor's Flags: symbolic, and perhaps fixed pitch, serif, script, italic.
    int32_t italicAngle = 0;    ///< Degrees, as 16.16 fixed point.
    int32_t ascent = 800;
    int32_t descent = -200;  ///< Never positive.
    int32_t capHeight = 800;
    int32_t stemV = 88;  ///< An estimate, in thousandths of an em already.
    int32_t xMin = 0;
    int32_t yMin = -200;
    int32_t xMax = 1000;
    int32_t yMax = 800;
    int32_t averageWidth = 0;
    int32_t weightClass = 300;
    int32_t widthClass = 5;
};

/// A TrueType or OpenType font program that is to be embedded: its names, metrics and glyphs, and subsets of it.
/// One thread uses it at a time. Nothing here throws: a damaged font and a lack of memory both answer false or 0,
/// except in SubsetFont, whose failure decides whether a save goes on.
class CSfntlyFontWrapper {
public:
    /// A whole font file, or only its 'CFF ' table.
    enum class TForm { OpenType, BareCff };

    CSfntlyFontWrapper();
    ~CSfntlyFontWrapper();

    /// Takes over the bytes of a font file. An index outside a collection selects its first font.
    /// Everything else is valid only after a load that succeeded.
    bool Load(CPdfByteVector file, int32_t collectionIndex);

    /// Empty when the font has no such name.
    std::u16string_view PostScriptName() const { return {m_postScriptName.Data(), m_postScriptName.Size()}; }
    std::u16string_view FamilyName() const { return {m_familyName.Data(), m_familyName.Size()}; }

    const TFontProgramMetrics& Metrics() const { return m_metrics; }

    /// False for a font with a 'CFF ' table.
    bool HasGlyfOutlines() const { return m_hasGlyfOutlines; }

    /// Empty unless the outlines are a CID-keyed CFF font.
    const CCffGIDtoCIDMap& GlyphToCidMap() const { return m_glyphToCid; }

    /// 0 for a character that the font lacks.
    uint16_t GlyphForCharacter(uint32_t character) const;

    /// The name that the program gives the glyph; none when it names no glyphs, as a CID-keyed font does not. The name
    /// lives as long as the font.
    std::optional<std::string_view> GlyphName(uint32_t glyph) const;

    /// Takes a glyph number, never a CID. False, with `width` untouched, when the font has no horizontal metrics.
    bool AdvanceWidth(uint32_t glyph, int32_t& width) const;

    /// Replaces `output` by a font program that holds the listed glyphs. The list starts with glyph 0.
    /// - 'glyf' outlines: entry n becomes glyph n, and the components of composite glyphs are appended to the list.
    /// - CID-keyed CFF: entry n becomes glyph n and keeps its CID.
    /// - Other CFF: glyphs keep their numbers, and the list must ascend without repeats. Asked for a bare program, it
    ///   becomes CID-keyed where its glyphs allow, entry n becoming glyph n with the old number for its CID; where
    ///   they do not, the program is an OpenType file. `written` tells which form was written.
    /// An OpenType file maps `characters[n]`, where it is not 0, to entry n in its 'cmap'.
    /// Unsupported for a damaged font and one whose licence (fsType) forbids embedding, NoMemory when memory runs
    /// out. May be called again with another list.
    TPdfError SubsetFont(CPdfVector<uint32_t>& glyphs, CPdfByteVector& output, TForm form = TForm::OpenType,
                         TForm* written = nullptr, std::span<const char32_t> characters = {}) const;

private:
    void ReadNames();
    bool ReadMetrics();
    sfntly::Font BuildSubsetFont(std::span<const uint32_t> glyphs, std::span<const char32_t> characters,
                                 TForm& form) const;

    CPdfByteVector m_file;
    std::unique_ptr<sfntly::Font> m_font;  ///< Its tables lie in m_file.
    CCffGIDtoCIDMap m_glyphToCid;
    bool m_hasGlyfOutlines = true;
    TFontProgramMetrics m_metrics;
    mutable std::optional<sfntly::PostScriptTable> m_glyphNames;  ///< Read at the first question.
    CPdfVector<char16_t> m_postScriptName;
    CPdfVector<char16_t> m_familyName;
};
