#include "fonts/sfnt/cmap_table.h"

namespace sfntly {
namespace {

constexpr uint16_t kSegmentFormat = 4;
constexpr uint16_t kGroupFormat = 12;

/// The first of `count` ascending ranges that ends at or after the character; `count` when there is none.
template <typename LastCharacterOf>
size_t FindRange(size_t count, uint32_t character, LastCharacterOf lastCharacterOf)
{
    size_t low = 0;
    for (size_t high = count; low < high;) {
        const size_t middle = (low + high) / 2;
        if (lastCharacterOf(middle) < character)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

std::optional<CMap> CMap::SelectCMap(ReadableFontData table)
{
    constexpr size_t kRecordsOffset = 4;
    constexpr size_t kRecordSize = 8;
    std::optional<CMap> selected;
    for (size_t index = 0, count = table.ReadU16(2); index < count; ++index) {
        const ReadableFontData subtable = table.Slice(table.ReadU32(kRecordsOffset + index * kRecordSize + 4));
        if (subtable.ReadU16(0) == kGroupFormat)
            return CMap(subtable);
        if (subtable.ReadU16(0) == kSegmentFormat)
            selected = CMap(subtable);
    }
    return selected;
}

uint16_t CMap::GlyphOf(uint32_t character) const
{
    return m_data.ReadU16(0) == kGroupFormat ? GlyphInGroups(character) : GlyphInSegments(character);
}

uint16_t CMap::GlyphInSegments(uint32_t character) const
{
    constexpr size_t kEndCodesOffset = 14;
    const size_t count = m_data.ReadU16(6) / 2;
    const size_t segment =
        FindRange(count, character, [&](size_t index) { return m_data.ReadU16(kEndCodesOffset + 2 * index); });
    if (segment == count)
        return 0;

    // Three more arrays follow the end codes and a reserved field.
    const auto field = [&](size_t array) { return kEndCodesOffset + 2 + 2 * (array * count + segment); };
    const uint16_t start = m_data.ReadU16(field(1));
    const uint16_t delta = m_data.ReadU16(field(2));
    const uint16_t rangeOffset = m_data.ReadU16(field(3));
    if (character < start)
        return 0;
    if (rangeOffset == 0)
        return uint16_t(character + delta);
    const uint16_t glyph = m_data.ReadU16(field(3) + rangeOffset + 2 * (character - start));
    return glyph == 0 ? 0 : uint16_t(glyph + delta);
}

uint16_t CMap::GlyphInGroups(uint32_t character) const
{
    constexpr size_t kGroupsOffset = 16;
    constexpr size_t kGroupSize = 12;
    const size_t count = m_data.ReadU32(12);
    const auto groupAt = [&](size_t index) { return m_data.Slice(kGroupsOffset + index * kGroupSize); };
    const size_t found = FindRange(count, character, [&](size_t index) { return groupAt(index).ReadU32(4); });
    if (found == count)
        return 0;
    const uint32_t start = groupAt(found).ReadU32(0);
    return character < start ? 0 : uint16_t(groupAt(found).ReadU32(8) + (character - start));
}

}  // namespace sfntly
