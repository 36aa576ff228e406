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

CPdfVector<char16_t> Decode(ReadableFontData text, uint16_t platform, uint16_t encoding)
{
    CPdfVector<char16_t> name;
    if (platform == kUnicodePlatform || platform == kWindowsPlatform) {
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
        const size_t offset = table.ReadU16(4) + record.ReadU16(10);
        if (NameId(record.ReadU16(6)) == id && table.Contains(offset, length))
            name = Decode(table.Slice(offset, length), record.ReadU16(0), record.ReadU16(2));
    }
    return name;
}

}  // namespace sfntly
