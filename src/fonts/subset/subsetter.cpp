#include "fonts/subset/subsetter.h"

#include "fonts/sfnt/glyph_table.h"

namespace sfntly {
namespace {

// The tables that name no glyph by its number, and so still hold when the glyphs are numbered anew. Any other table
// that no table subsetter rewrites (gvar, COLR, sbix, EBLC and the like) would describe the wrong glyphs.
constexpr Tag kGlyphFreeTables[] = {"head", "hhea", "maxp", "OS/2", "cvt ", "fpgm", "prep", "gasp", "name", "PCLT"};

}  // namespace

bool GlyphTableSubsetter::MakeSubset(const Subsetter& subsetter, const Font& font, Font::Builder& builder) const
{
    if (subsetter.KeptGlyphs().empty() || !GlyphTable::IsIn(font))
        return false;
    const GlyphTable table(font);
    for (const uint32_t number : subsetter.KeptGlyphs()) {
        const Glyph glyph = table.GlyphAt(number);
        WritableFontData renumbered(glyph.Data());
        glyph.ForEachComponent([&](const GlyphComponent& component) {
            const uint32_t* kept = subsetter.OldToNewGlyphs().Find(component.glyph);
            renumbered.WriteU16(component.GlyphOffset(), kept ? *kept : 0);
        });
        builder.AddGlyph(renumbered.Data());
    }
    return true;
}

void Subsetter::AssignKeptGlyphs(std::span<const uint32_t> glyphs)
{
    m_keptGlyphs = glyphs;
    m_oldToNewGlyphs.Clear();
    for (uint32_t position = 0; position < glyphs.size(); ++position)
        Allocate(m_oldToNewGlyphs.SetEx(glyphs[position], position));
}

Font::Builder Subsetter::MakeSubset() const
{
    Font::Builder builder;
    PrepareNewFont(m_font, builder);

    CPdfVector<Tag> settled;
    Allocate(settled.Set(m_droppedTables));
    for (const TableSubsetter* tableSubsetter : m_tableSubsetters) {
        if (tableSubsetter->MakeSubset(*this, m_font, builder))
            Allocate(settled.Append(tableSubsetter->HandledTags()));
    }
    const bool isRenumbered = !m_keptGlyphs.empty();
    for (const auto& [tag, table] : m_font.Tables()) {
        const bool holds = !isRenumbered || std::ranges::find(kGlyphFreeTables, tag) != std::end(kGlyphFreeTables);
        if (holds && std::ranges::find(settled, tag) == settled.end())
            builder.CopyTable(tag, table);
    }
    FinishNewFont(builder);
    return builder;
}

}  // namespace sfntly
