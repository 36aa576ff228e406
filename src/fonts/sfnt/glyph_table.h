#pragma once

#include "fonts/sfnt/font.h"

namespace sfntly {

/// One record of a composite glyph.
struct GlyphComponent {
    static constexpr uint16_t kHasInstructions = 0x0100;

    size_t offset;  ///< Of the record, and so of its flags.
    uint16_t flags;
    uint16_t glyph;

    size_t GlyphOffset() const { return offset + 2; }
    size_t End() const;
    bool IsLast() const;
};

/// The data of one glyph in 'glyf', parsed on demand.
class Glyph {
public:
    /// Where the parts of a glyph lie. What follows `end` is trailing fill.
    struct Layout {
        size_t instructionCountOffset;  ///< In a composite glyph without the count, equal to `end`.
        size_t instructionLength;
        size_t end;
    };

    explicit Glyph(ReadableFontData data = {}) : m_data(data) {}

    ReadableFontData Data() const { return m_data; }
    bool IsComposite() const { return m_data.Length() >= 2 && m_data.ReadS16(0) < 0; }

    /// None when the parts that the glyph declares do not fit its data.
    std::optional<Layout> Measure() const;

    /// Does nothing for a simple glyph.
    template <typename Visit>
    void ForEachComponent(Visit visit) const
    {
        size_t offset = kHeaderSize;
        for (bool hasMore = IsComposite(); hasMore;) {
            const GlyphComponent component = {offset, m_data.ReadU16(offset), m_data.ReadU16(offset + 2)};
            visit(component);
            offset = component.End();
            hasMore = !component.IsLast();
        }
    }

private:
    static constexpr size_t kHeaderSize = 10;

    Layout MeasureSimple() const;
    Layout MeasureComposite() const;

    ReadableFontData m_data;
};

/// 'glyf', read through 'loca'.
class GlyphTable {
public:
    static bool IsIn(const Font& font) { return font.HasTable("glyf") && font.HasTable("loca"); }

    /// Also needs 'head' and 'maxp'.
    explicit GlyphTable(const Font& font);

    size_t GlyphCount() const { return m_glyphCount; }

    /// Empty for a glyph beyond the count, and for one that does not lie inside 'glyf'.
    Glyph GlyphAt(size_t number) const;

private:
    size_t Offset(size_t number) const
    {
        return m_isLong ? m_loca.ReadU32(4 * number) : 2 * m_loca.ReadU16(2 * number);
    }

    ReadableFontData m_glyf;
    ReadableFontData m_loca;
    bool m_isLong;
    size_t m_glyphCount;
};

}  // namespace sfntly
