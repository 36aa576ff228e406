/*
 * Splits a font file into views of its tables, and puts tables together into a file again. Load
 * finds the directory and records where each table lies, without copying. Builder instead owns the
 * bytes it is given: glyphs are gathered by AddGlyph, and Build turns them into 'loca' and 'glyf'
 * before it hands the tables to a Font. Serialize works the same for both kinds of font, since it
 * sees only the views.
 */
#include "fonts/sfnt/font.h"

#include <bit>

namespace sfntly {
namespace {

constexpr Tag kTrueTypeVersion(0x00010000u);
constexpr size_t kDirectoryHeaderSize = 12;
constexpr size_t kTableRecordSize = 16;
constexpr size_t kTableAlignment = 4;
constexpr size_t kHeadChecksumAdjustment = 8;
constexpr uint32_t kFileChecksum = 0xB1B0AFBA;

// A file that does not start with 'ttcf' is a single font, whose directory is at its start.
ReadableFontData FindDirectory(ReadableFontData file, int32_t collectionIndex)
{
    if (Tag(file.ReadU32(0)) != "ttcf")
        return file;
    const uint32_t fontCount = file.ReadU32(8);
    Require(fontCount > 0);
    const size_t index = collectionIndex >= 0 && uint32_t(collectionIndex) < fontCount ? collectionIndex : 0;
    return file.Slice(file.ReadU32(12 + 4 * index));
}

// The length must be a multiple of 4, or the last read throws. The sum wraps modulo 2^32.
uint32_t Checksum(ReadableFontData padded)
{
    uint32_t sum = 0;
    for (size_t offset = 0; offset < padded.Length(); offset += 4)
        sum += padded.ReadU32(offset);
    return sum;
}

void AppendDirectoryHeader(WritableFontData& file, Tag version, size_t tableCount)
{
    Require(tableCount > 0);
    // Nine tables give 8, and so the search fields 128, 3 and 16. Zero tables have no such power,
    // hence the check.
    const size_t searchCount = std::bit_floor(tableCount);
    file.AppendU32(version.value);
    file.AppendU16(tableCount);
    file.AppendU16(searchCount * kTableRecordSize);
    file.AppendU16(std::countr_zero(searchCount));
    file.AppendU16((tableCount - searchCount) * kTableRecordSize);
}

}  // namespace

Font Font::Load(ReadableFontData file, int32_t collectionIndex)
{
    const ReadableFontData directory = FindDirectory(file, collectionIndex);
    const Tag version(directory.ReadU32(0));
    Require(version == kTrueTypeVersion || version == "true" || version == "OTTO");

    Font font;
    size_t totalLength = 0;
    for (size_t index = 0, count = directory.ReadU16(4); index < count; ++index) {
        const ReadableFontData record = directory.Slice(kDirectoryHeaderSize + index * kTableRecordSize);
        // Table offsets count from the start of the file, also in a collection, so this slices
        // `file` and not `directory`.
        const ReadableFontData table = file.Slice(record.ReadU32(8), record.ReadU32(12));
        Allocate(font.m_tables.SetEx(Tag(record.ReadU32(0)), table));
        totalLength += table.Length();
    }
    // Two tags may share their bytes. Thousands that do would each be copied into a subset.
    Require(!font.m_tables.IsEmpty() && totalLength <= 2 * file.Length());
    return font;
}

ReadableFontData Font::Table(Tag tag) const
{
    const ReadableFontData* table = FindTable(tag);
    Require(table);
    return *table;
}

WritableFontData Font::Serialize() const
{
    WritableFontData file;
    AppendDirectoryHeader(file, HasTable("CFF ") ? "OTTO" : kTrueTypeVersion, m_tables.Size());
    // Room for the records, which are filled in below once the place and checksum of each table
    // are known.
    for (size_t size = 0; size < m_tables.Size() * kTableRecordSize; size += 4)
        file.AppendU32(0);

    size_t record = kDirectoryHeaderSize;
    std::optional<size_t> adjustment;
    for (const auto& [tag, table] : m_tables) {
        const size_t offset = file.Length();
        file.Append(table);
        // The checksum of 'head' is defined with this field at 0, so the old value has to go
        // before the sum is taken.
        if (tag == "head") {
            adjustment = offset + kHeadChecksumAdjustment;
            file.WriteU32(*adjustment, 0);
        }
        // Padding comes before the checksum, which reads whole words. The record still gets the
        // unpadded length: 5 for a table that takes 8 bytes.
        file.Pad(kTableAlignment);
        file.WriteU32(record, tag.value);
        file.WriteU32(record + 4, Checksum(file.Data().Slice(offset)));
        file.WriteU32(record + 8, offset);
        file.WriteU32(record + 12, table.Length());
        record += kTableRecordSize;
    }
    // This must come last, as the sum covers the finished directory too. It brings the sum of the
    // whole file to kFileChecksum.
    if (adjustment)
        file.WriteU32(*adjustment, kFileChecksum - Checksum(file.Data()));
    return file;
}

WritableFontData& Font::Builder::Table(Tag tag)
{
    WritableFontData* table = m_tables.Find(tag);
    Require(table);
    return *table;
}

void Font::Builder::AddGlyph(ReadableFontData glyph)
{
    // Only the end is noted, since a glyph starts where the one before it ends.
    m_glyphs.Append(glyph);
    Allocate(m_glyphEnds.Add(uint32_t(m_glyphs.Length())));
}

void Font::Builder::PutGlyphTables()
{
    WritableFontData& head = Table("head");
    // The short format stores half of each offset in 16 bits, so it holds even offsets up to
    // 131070.
    if (std::ranges::any_of(m_glyphEnds, [](uint32_t end) { return end % 2 != 0 || end / 2 > UINT16_MAX; }))
        head.WriteU16(kHeadIndexToLocFormat, 1);
    const bool isLong = head.Data().ReadU16(kHeadIndexToLocFormat) != 0;

    WritableFontData loca;
    const size_t entrySize = isLong ? 4 : 2;
    // 'loca' has one entry more than there are glyphs. Ends 10, 10 and 24 are stored in short form
    // as 0, 5, 5, 12, and the second glyph is blank.
    loca.Append(0, entrySize);
    for (const uint32_t end : m_glyphEnds)
        loca.Append(isLong ? end : end / 2, entrySize);
    PutTable("loca", std::move(loca));

    // FreeType takes a table without bytes for a missing one, and then refuses a subset of blank glyphs.
    if (m_glyphs.Length() == 0)
        m_glyphs.AppendU8(0);
    PutTable("glyf", std::move(m_glyphs));
}

Font Font::Builder::Build() &&
{
    // Without added glyphs, any 'glyf' and 'loca' that were put as tables stay as they are.
    if (!m_glyphEnds.IsEmpty())
        PutGlyphTables();
    Font font;
    font.m_builtTables = std::move(m_tables);
    // The views are taken after the move, from the bytes that the font now owns.
    for (const auto& [tag, table] : font.m_builtTables)
        Allocate(font.m_tables.SetEx(tag, table.Data()));
    return font;
}

}  // namespace sfntly
