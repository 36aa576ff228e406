/*
 * Turns pairs of character and glyph into the bytes of a 'cmap' table, and looks up characters in
 * such bytes. For writing, GroupsOf sorts the pairs and joins them into runs, which
 * SegmentSubtable and GroupSubtable encode and WriteCMapTable puts behind a directory. For
 * reading, SelectCMap picks one subtable, and GlyphOf goes by its format number to one of two
 * lookups. Both find their range with the binary search of FindRange, which looks at range ends
 * alone, so they check the start themselves.
 */
#include "fonts/sfnt/cmap_table.h"

#include <bit>

namespace sfntly {
namespace {

constexpr uint16_t kSegmentFormat = 4;
constexpr uint16_t kGroupFormat = 12;

/// The first of `count` ascending ranges that ends at or after the character; `count` when there is none.
template <typename LastCharacterOf>
size_t FindRange(size_t count, uint32_t character, LastCharacterOf lastCharacterOf)
{
    // Ranges before `low` end before the character, and those from `high` on do not. With ends 10,
    // 20 and 30, character 15 gives 1.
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

/// A run of characters whose glyphs follow one another.
struct TGroup {
    uint32_t first;
    uint32_t last;
    uint16_t glyph;  ///< Of the first.
};

// Characters above `lastCharacter` are left out. The pairs 65 to 5, 66 to 6 and 67 to 9 give two
// groups: 65 to 66 from glyph 5, and 67 alone with glyph 9.
CPdfVector<TGroup> GroupsOf(std::span<const TCMapEntry> entries, uint32_t lastCharacter)
{
    CPdfVector<TCMapEntry> sorted;
    for (const TCMapEntry& entry : entries) {
        if (entry.character <= lastCharacter)
            Allocate(sorted.Add(entry));
    }
    // The sort must be stable: it keeps repeats of a character in the order given, so that the
    // first one wins below.
    std::ranges::stable_sort(sorted, {}, &TCMapEntry::character);
    CPdfVector<TGroup> groups;
    for (const TCMapEntry& entry : sorted) {
        TGroup* last = groups.IsEmpty() ? nullptr : &groups.Last();
        if (last && entry.character == last->last)
            continue;
        // The sum has 32 bits and does not wrap, so a run never continues from glyph 65535 to
        // glyph 0.
        if (last && entry.character == last->last + 1 && entry.glyph == last->glyph + (entry.character - last->first))
            last->last = entry.character;
        else
            Allocate(groups.Add({entry.character, entry.character, entry.glyph}));
    }
    return groups;
}

constexpr uint32_t kLastSegment = 0xFFFF;
constexpr size_t kMaxSegments = (UINT16_MAX - 16) / 8;  ///< As many as the length of the subtable can count.

/// The segments end with the one of character 0xFFFF, which every reader looks for. Where they would be too many,
/// the first are kept.
WritableFontData SegmentSubtable(CPdfVector<TGroup> groups)
{
    // One place is left for the closing segment: 8188 groups and that one make 8189, and a length
    // of 65528.
    if (groups.Size() >= kMaxSegments)
        groups.Truncate(kMaxSegments - 1);
    // Its delta comes out as 0 - 0xFFFF, which is 1 modulo 65536, so character 0xFFFF maps to
    // glyph 0.
    Allocate(groups.Add({kLastSegment, kLastSegment, 0}));
    const size_t count = groups.Size();
    // The largest power of two not above the count, for the search fields of the header. Five
    // segments give 4, and so the fields 8, 2 and 2.
    size_t power = 1;
    while (power * 2 <= count)
        power *= 2;

    WritableFontData subtable;
    subtable.AppendU16(kSegmentFormat);
    // 14 bytes of header and 2 reserved ones, then four arrays with 2 bytes for each segment.
    subtable.AppendU16(16 + 8 * count);
    subtable.AppendU16(0);  // Any language.
    subtable.AppendU16(2 * count);
    subtable.AppendU16(2 * power);
    subtable.AppendU16(std::bit_width(power) - 1);
    subtable.AppendU16(2 * (count - power));
    for (const TGroup& group : groups)
        subtable.AppendU16(group.last);
    subtable.AppendU16(0);
    for (const TGroup& group : groups)
        subtable.AppendU16(group.first);
    // The cast is needed, as AppendU16 throws for a wider value. First character 65 with glyph 5
    // stores 65476, and 65 + 65476 is 5 again modulo 65536.
    for (const TGroup& group : groups)
        subtable.AppendU16(uint16_t(group.glyph - group.first));  // Counted modulo 65536.
    // A range offset of 0 tells the reader to use the delta alone, so no glyph array follows.
    for (size_t segment = 0; segment < count; ++segment)
        subtable.AppendU16(0);
    return subtable;
}

WritableFontData GroupSubtable(std::span<const TCMapEntry> entries)
{
    const CPdfVector<TGroup> groups = GroupsOf(entries, UINT32_MAX);
    WritableFontData subtable;
    subtable.AppendU16(kGroupFormat);
    subtable.AppendU16(0);
    // The header takes 16 bytes and a group 12, so two groups give 40.
    subtable.AppendU32(16 + 12 * groups.Size());
    subtable.AppendU32(0);
    subtable.AppendU32(groups.Size());
    for (const TGroup& group : groups) {
        subtable.AppendU32(group.first);
        subtable.AppendU32(group.last);
        subtable.AppendU32(group.glyph);
    }
    return subtable;
}

}  // namespace

WritableFontData WriteCMapTable(std::span<const TCMapEntry> entries)
{
    constexpr uint16_t kWindows = 3;
    constexpr uint16_t kUnicodeBmp = 1;
    constexpr uint16_t kUnicodeFull = 10;
    // 0xFFFF is held back because the closing segment takes it.
    CPdfVector<TGroup> bmp = GroupsOf(entries, kLastSegment - 1);
    // Format 12 is also added when format 4 has to drop groups, or cannot map 0xFFFF itself. This
    // is settled before `bmp` is moved away.
    const bool isFull = bmp.Size() >= kMaxSegments ||
                        std::ranges::any_of(entries, [](const TCMapEntry& e) { return e.character >= kLastSegment; });
    const WritableFontData segments = SegmentSubtable(std::move(bmp));
    const WritableFontData groups = isFull ? GroupSubtable(entries) : WritableFontData();

    const size_t count = isFull ? 2 : 1;
    WritableFontData table;
    table.AppendU16(0);
    table.AppendU16(count);
    // Offsets count from the start of the table: the first subtable lies at 12 behind one record,
    // or at 20 behind two.
    size_t offset = 4 + 8 * count;
    for (const uint16_t encoding : {kUnicodeBmp, kUnicodeFull}) {
        if (encoding == kUnicodeFull && !isFull)
            break;
        table.AppendU16(kWindows);
        table.AppendU16(encoding);
        table.AppendU32(offset);
        offset += segments.Length();
    }
    table.Append(segments.Data());
    table.Append(groups.Data());
    return table;
}

std::optional<CMap> CMap::SelectCMap(ReadableFontData table)
{
    constexpr size_t kRecordsOffset = 4;
    constexpr size_t kRecordSize = 8;
    std::optional<CMap> selected;
    for (size_t index = 0, count = table.ReadU16(2); index < count; ++index) {
        // An offset beyond the table throws, even when an earlier record has already given a
        // usable subtable.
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
    // The header stores twice the number of segments.
    const size_t count = m_data.ReadU16(6) / 2;
    const size_t segment =
        FindRange(count, character, [&](size_t index) { return m_data.ReadU16(kEndCodesOffset + 2 * index); });
    if (segment == count)
        return 0;

    // Three more arrays follow the end codes and a reserved field.
    const auto field = [&](size_t array) { return kEndCodesOffset + 2 + 2 * (array * count + segment); };
    // With 5 segments, the start code of segment 2 lies at 16 + 2 * (5 + 2) = 30.
    const uint16_t start = m_data.ReadU16(field(1));
    const uint16_t delta = m_data.ReadU16(field(2));
    const uint16_t rangeOffset = m_data.ReadU16(field(3));
    // The character falls in the gap before this segment.
    if (character < start)
        return 0;
    if (rangeOffset == 0)
        return uint16_t(character + delta);
    // The range offset counts in bytes from its own field, not from the start of the subtable.
    const uint16_t glyph = m_data.ReadU16(field(3) + rangeOffset + 2 * (character - start));
    // A 0 in the array means no glyph, and adding the delta would turn it into a real one.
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
    // A character below the start lies in a gap between groups.
    return character < start ? 0 : uint16_t(groupAt(found).ReadU32(8) + (character - start));
}

}  // namespace sfntly
