#include "fonts/subset/subsetter.h"

#include "fonts/sfnt/glyph_table.h"

namespace sfntly {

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
    for (const auto& [tag, table] : m_font.Tables()) {
        if (std::ranges::find(settled, tag) == settled.end())
            builder.CopyTable(tag, table);
    }
    FinishNewFont(builder);
    return builder;
}

}  // namespace sfntly
