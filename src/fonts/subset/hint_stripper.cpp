/*
 * Writes 'glyf' and 'loca' anew without the instructions of the glyphs. Its one table subsetter
 * measures each glyph, cuts the instructions out and adds the result in the old order, so glyph
 * numbers still hold and Subsetter::MakeSubset can copy the other tables as they are.
 */
#include "fonts/subset/hint_stripper.h"

#include "fonts/sfnt/glyph_table.h"

namespace sfntly {
namespace {

WritableFontData StripSimpleGlyph(const Glyph& glyph, const Glyph::Layout& layout)
{
    // With the count at offset 20 and 30 bytes of instructions, the points start at 52.
    const size_t pointsOffset = layout.instructionCountOffset + 2 + layout.instructionLength;
    WritableFontData stripped(glyph.Data().Slice(0, layout.instructionCountOffset));
    // The count stays, as 0, because a simple glyph has this field even without instructions.
    stripped.AppendU16(0);
    stripped.Append(glyph.Data().Slice(pointsOffset, layout.end - pointsOffset));
    stripped.Pad(2);
    return stripped;
}

WritableFontData StripCompositeGlyph(const Glyph& glyph, const Glyph::Layout& layout)
{
    if (layout.instructionLength == 0)
        return WritableFontData(glyph.Data().Slice(0, layout.end));
    WritableFontData stripped(glyph.Data().Slice(0, layout.instructionCountOffset));
    // The slice ends before the instruction count, so the flag that announces it must go from the
    // components too, or a reader would look for a count past the end.
    glyph.ForEachComponent([&](const GlyphComponent& component) {
        stripped.WriteU16(component.offset, component.flags & ~GlyphComponent::kHasInstructions);
    });
    return stripped;
}

WritableFontData StripGlyph(const Glyph& glyph)
{
    const std::optional<Glyph::Layout> layout = glyph.Measure();
    if (!layout)
        return {};
    return glyph.IsComposite() ? StripCompositeGlyph(glyph, *layout) : StripSimpleGlyph(glyph, *layout);
}

class GlyphTableStripper final : public TableSubsetter {
public:
    constexpr GlyphTableStripper() : TableSubsetter(kTags) {}

    bool MakeSubset(const Subsetter&, const Font& font, Font::Builder& builder) const override
    {
        if (!GlyphTable::IsIn(font))
            return false;
        const GlyphTable table(font);
        for (size_t number = 0; number < table.GlyphCount(); ++number)
            builder.AddGlyph(StripGlyph(table.GlyphAt(number)).Data());
        return table.GlyphCount() > 0;
    }

private:
    static constexpr Tag kTags[] = {"glyf", "loca"};
};

constexpr GlyphTableStripper kGlyphStripper;
constexpr const TableSubsetter* kTableSubsetters[] = {&kGlyphStripper};

}  // namespace

HintStripper::HintStripper(const Font& font) : Subsetter(font, kTableSubsetters) {}

}  // namespace sfntly
