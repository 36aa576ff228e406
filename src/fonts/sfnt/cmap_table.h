#pragma once

#include "fonts/sfnt/font_data.h"

#include <optional>

namespace sfntly {

/// A subtable of 'cmap' in format 4 or 12.
class CMap {
public:
    /// The first subtable of format 12, else the last of format 4, whatever their platform and encoding.
    static std::optional<CMap> SelectCMap(ReadableFontData table);

    /// 0 for a character that is not mapped.
    uint16_t GlyphOf(uint32_t character) const;

private:
    explicit CMap(ReadableFontData data) : m_data(data) {}

    uint16_t GlyphInSegments(uint32_t character) const;
    uint16_t GlyphInGroups(uint32_t character) const;

    ReadableFontData m_data;  ///< To the end of the table: large subtables overflow their own length field.
};

/// A character and its glyph.
struct TCMapEntry {
    uint32_t character;
    uint16_t glyph;
};

/// A 'cmap' table of the entries, for Unicode on Windows: format 4 for the Basic Multilingual Plane, and format 12
/// for every character as well where one lies beyond it. A character given twice keeps its first glyph.
WritableFontData WriteCMapTable(std::span<const TCMapEntry> entries);

}  // namespace sfntly
