/*
 * Builds a font whose glyph n is entry n of the kept list. Subsetter::MakeSubset calls
 * PrepareNewFont, then the table subsetters for outlines, names and metrics, then copies the
 * tables that glyph numbers do not touch, and calls FinishNewFont last. The order matters, since
 * 'maxp' is copied early and its glyph count is written at the end.
 */
#include "fonts/subset/renumbering_subsetter.h"

#include "fonts/sfnt/metrics_table.h"
#include "fonts/sfnt/post_table.h"

namespace sfntly {
namespace {

class PostScriptTableSubsetter final : public TableSubsetter {
public:
    constexpr PostScriptTableSubsetter() : TableSubsetter(kTags) {}

    bool MakeSubset(const Subsetter& subsetter, const Font& font, Font::Builder& builder) const override
    {
        const ReadableFontData* data = font.FindTable("post");
        if (!data || data->Length() < PostScriptTable::kHeaderSize)
            return false;
        const PostScriptTable source(*data);

        CPdfVector<std::string_view> names;
        if (source.CountOfGlyphs()) {
            for (const uint32_t glyph : subsetter.KeptGlyphs()) {
                const std::optional<std::string_view> name = source.NameOfGlyph(glyph);
                // One kept glyph without a readable name gives up the whole table. A renumbered
                // font then has no 'post', as it is not among the tables that may be copied.
                if (!name)
                    return false;
                Allocate(names.Add(*name));
            }
        }
        PostScriptTableBuilder table;
        table.CopyHeader(source);
        table.ReplaceNames(std::move(names));
        builder.PutTable("post", table.Serialize());
        return true;
    }

private:
    static constexpr Tag kTags[] = {"post"};
};

class HorizontalMetricsTableSubsetter final : public TableSubsetter {
public:
    constexpr HorizontalMetricsTableSubsetter() : TableSubsetter(kTags) {}

    bool MakeSubset(const Subsetter& subsetter, const Font& font, Font::Builder& builder) const override
    {
        const HorizontalMetricsTable source(font);
        HmtxTableWriter writer;
        for (const uint32_t glyph : subsetter.KeptGlyphs())
            writer.Add(source.MetricOf(glyph));
        return writer.Serialize(builder);
    }

private:
    // Naming 'hhea' too keeps the later copying of tables from overwriting the builder's once the
    // metrics are written.
    static constexpr Tag kTags[] = {"hmtx", "hhea"};
};

constexpr GlyphTableSubsetter kGlyphSubsetter;
constexpr PostScriptTableSubsetter kNameSubsetter;
constexpr HorizontalMetricsTableSubsetter kMetricsSubsetter;
constexpr const TableSubsetter* kTableSubsetters[] = {&kGlyphSubsetter, &kNameSubsetter, &kMetricsSubsetter};

}  // namespace

RenumberingSubsetter::RenumberingSubsetter(const Font& font) : Subsetter(font, kTableSubsetters) {}

void RenumberingSubsetter::PrepareNewFont(const Font& font, Font::Builder& builder) const
{
    // Once their subsetters succeed, the copying loop passes over both tables, so they have to
    // enter the builder here.
    builder.CopyTable("hhea", font.Table("hhea"));
    builder.CopyTable("maxp", font.Table("maxp"));
}

// The list {0, 36, 68} makes the glyph count 3.
void RenumberingSubsetter::FinishNewFont(Font::Builder& builder) const
{
    // An empty list has left the glyph tables as they were.
    if (!KeptGlyphs().empty())
        builder.Table("maxp").WriteU16(kMaxpNumGlyphs, KeptGlyphs().size());
}

}  // namespace sfntly
