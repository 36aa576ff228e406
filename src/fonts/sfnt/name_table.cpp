/*
 * Finds one name in a 'name' table, and writes a new table from a list of names. ReadName tries
 * the records in order and lets Decode turn the bytes into UTF-16, until one gives some text.
 * WriteNameTable gathers the strings apart from the records and joins the two at the end.
 */
#include "fonts/sfnt/name_table.h"

#include "core/strings/charset.h"

namespace sfntly {
namespace {

constexpr size_t kRecordsOffset = 6;
constexpr size_t kRecordSize = 12;
constexpr uint16_t kUnicodePlatform = 0;
constexpr uint16_t kMacintoshPlatform = 1;
constexpr uint16_t kWindowsPlatform = 3;
constexpr uint16_t kRomanEncoding = 0;

// Other platforms and encodings give an empty name, which makes ReadName go on to the next record.
CPdfVector<char16_t> Decode(ReadableFontData text, uint16_t platform, uint16_t encoding)
{
    CPdfVector<char16_t> name;
    if (platform == kUnicodePlatform || platform == kWindowsPlatform) {
        // An odd byte at the end is left out.
        for (size_t offset = 0; text.Contains(offset, 2); offset += 2)
            Allocate(name.Add(text.ReadU16(offset)));
    } else if (platform == kMacintoshPlatform && encoding == kRomanEncoding) {
        for (const uint8_t code : text.Bytes())
            Allocate(name.Add(CPdfMacRomanCharset::kInstance.ToUnicode(code)));
    }
    return name;
}

}  // namespace

CPdfVector<char16_t> ReadName(ReadableFontData table, NameId id)
{
    CPdfVector<char16_t> name;
    for (size_t index = 0, count = table.ReadU16(2); index < count && name.IsEmpty(); ++index) {
        const ReadableFontData record = table.Slice(kRecordsOffset + index * kRecordSize, kRecordSize);
        const size_t length = record.ReadU16(8);
        // The record's offset counts from the string storage, whose own place is in the table
        // header.
        const size_t offset = table.ReadU16(4) + record.ReadU16(10);
        // A string that leaves the table is passed over, so a later record can still give the
        // name.
        if (NameId(record.ReadU16(6)) == id && table.Contains(offset, length))
            name = Decode(table.Slice(offset, length), record.ReadU16(0), record.ReadU16(2));
    }
    return name;
}

WritableFontData WriteNameTable(std::span<const TNameRecord> records)
{
    constexpr uint16_t kWindows = 3;
    constexpr uint16_t kUnicodeBmp = 1;
    constexpr uint16_t kUsEnglish = 0x409;
    constexpr size_t kRecordSize = 12;
    // Counted ahead because the header holds the count and the start of the strings: 6 + 12 * 2 =
    // 30 for two names.
    size_t count = 0;
    for (const TNameRecord& record : records)
        count += record.name.empty() ? 0 : 1;

    WritableFontData table;
    WritableFontData strings;
    table.AppendU16(0);
    table.AppendU16(count);
    table.AppendU16(6 + kRecordSize * count);
    for (const TNameRecord& record : records) {
        if (record.name.empty())
            continue;
        table.AppendU16(kWindows);
        table.AppendU16(kUnicodeBmp);
        table.AppendU16(kUsEnglish);
        table.AppendU16(uint16_t(record.id));
        // The length is in bytes, two for each UTF-16 unit.
        table.AppendU16(2 * record.name.size());
        // Taken before the string is added, so it is where the string starts. Beyond 65535 it does
        // not fit the field and throws.
        table.AppendU16(strings.Length());
        for (const char16_t unit : record.name)
            strings.AppendU16(unit);
    }
    table.Append(strings.Data());
    return table;
}

}  // namespace sfntly
