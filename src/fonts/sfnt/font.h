#pragma once

#include "core/containers/map.h"
#include "fonts/sfnt/font_data.h"

#include <optional>

namespace sfntly {

/// The name of a table: four characters, the first in the high byte.
struct Tag {
    consteval Tag(const char (&name)[5]) : value(name[0] << 24 | name[1] << 16 | name[2] << 8 | name[3]) {}
    constexpr explicit Tag(uint32_t stored) : value(stored) {}
    auto operator<=>(const Tag&) const = default;

    uint32_t value;
};

// Fields that are both read and rewritten.
constexpr size_t kHeadIndexToLocFormat = 50;
constexpr size_t kHheaNumberOfHMetrics = 34;
constexpr size_t kMaxpNumGlyphs = 4;

/// The tables of one TrueType or OpenType font.
class Font {
public:
    class Builder;

    /// The font views `file`, which must outlive it. An index outside a collection selects its first font.
    /// Throws when the file is no font, or a table does not lie inside it.
    static Font Load(ReadableFontData file, int32_t collectionIndex);

    const CPdfMap<Tag, ReadableFontData>& Tables() const { return m_tables; }
    bool HasTable(Tag tag) const { return m_tables.Contains(tag); }

    /// For a table that may be absent, and for one that must be there.
    const ReadableFontData* FindTable(Tag tag) const { return m_tables.Find(tag); }
    ReadableFontData Table(Tag tag) const;

    /// A font file, with its checksums.
    WritableFontData Serialize() const;

private:
    CPdfMap<Tag, ReadableFontData> m_tables;
    CPdfMap<Tag, WritableFontData> m_builtTables;  ///< What m_tables views, in a font that was not loaded.
};

/// Collects the tables of a new font. Putting a tag again replaces the earlier table.
class Font::Builder {
public:
    void PutTable(Tag tag, WritableFontData table) { Allocate(m_tables.SetEx(tag, std::move(table))); }
    void CopyTable(Tag tag, ReadableFontData table) { PutTable(tag, WritableFontData(table)); }

    /// A table that was put before, to be changed in place.
    WritableFontData& Table(Tag tag);

    /// Appends a glyph to the font's own 'glyf' and 'loca'.
    void AddGlyph(ReadableFontData glyph);

    /// 'loca' gets the format that 'head' names; when the short one cannot hold the offsets, both change to long.
    Font Build() &&;

private:
    void PutGlyphTables();

    CPdfMap<Tag, WritableFontData> m_tables;
    WritableFontData m_glyphs;
    CPdfVector<uint32_t> m_glyphEnds;
};

}  // namespace sfntly
