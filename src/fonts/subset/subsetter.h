#pragma once

#include "fonts/sfnt/font.h"

namespace sfntly {

class Subsetter;

/// Rebuilds some tables of a font for a subsetter. It keeps no state, so one constant serves every run.
class TableSubsetter {
public:
    constexpr explicit TableSubsetter(std::span<const Tag> handledTags) : m_handledTags(handledTags) {}

    std::span<const Tag> HandledTags() const { return m_handledTags; }

    /// False when it wrote nothing: the source's tables are then carried over.
    virtual bool MakeSubset(const Subsetter& subsetter, const Font& font, Font::Builder& builder) const = 0;

protected:
    ~TableSubsetter() = default;

private:
    std::span<const Tag> m_handledTags;
};

/// Writes 'glyf' and 'loca' for the kept glyphs, with the components of composite glyphs renumbered.
class GlyphTableSubsetter final : public TableSubsetter {
public:
    constexpr GlyphTableSubsetter() : TableSubsetter(kTags) {}
    bool MakeSubset(const Subsetter& subsetter, const Font& font, Font::Builder& builder) const override;

private:
    static constexpr Tag kTags[] = {"glyf", "loca", "maxp"};
};

/// Makes a new font of another: the table subsetters rebuild their tables, the dropped ones are left out, and the rest
/// are copied, but for those that number glyphs when the glyphs are numbered anew. It views the font and every list
/// that it is given.
class Subsetter {
public:
    Subsetter(const Font& font, std::span<const TableSubsetter* const> tableSubsetters)
        : m_font(font), m_tableSubsetters(tableSubsetters)
    {}
    virtual ~Subsetter() = default;

    /// Entry n becomes glyph n.
    void AssignKeptGlyphs(std::span<const uint32_t> glyphs);
    std::span<const uint32_t> KeptGlyphs() const { return m_keptGlyphs; }

    /// A glyph that is listed more than once has its last position.
    const CPdfMap<uint32_t, uint32_t>& OldToNewGlyphs() const { return m_oldToNewGlyphs; }

    /// Does not stop a table subsetter from writing these tables.
    void AssignDroppedTables(std::span<const Tag> tags) { m_droppedTables = tags; }

    Font::Builder MakeSubset() const;

protected:
    /// Before the table subsetters run, and after the last table is copied.
    virtual void PrepareNewFont(const Font&, Font::Builder&) const {}
    virtual void FinishNewFont(Font::Builder&) const {}

private:
    const Font& m_font;
    std::span<const TableSubsetter* const> m_tableSubsetters;
    std::span<const uint32_t> m_keptGlyphs;
    std::span<const Tag> m_droppedTables;
    CPdfMap<uint32_t, uint32_t> m_oldToNewGlyphs;
};

}  // namespace sfntly
