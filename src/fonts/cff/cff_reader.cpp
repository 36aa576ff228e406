#include "fonts/cff/cff_reader.h"

namespace {

constexpr size_t kIndexOffsetsStart = 3;

// The first byte of a DICT token.
constexpr uint8_t kEscape = 12;
constexpr uint8_t kLastOperator = 21;
constexpr uint8_t kShortInteger = 28;
constexpr uint8_t kLongInteger = 29;
constexpr uint8_t kReal = 30;
constexpr uint8_t kFirstOneByte = 32;
constexpr uint8_t kFirstPositive = 247;
constexpr uint8_t kFirstNegative = 251;
constexpr uint8_t kReserved = 255;

/// 0 when the bytes start with no complete operand.
size_t DictOperandLength(TPdfBytes bytes)
{
    if (bytes.empty())
        return 0;
    const uint8_t first = bytes[0];
    size_t length = 0;
    if (first == kShortInteger)
        length = 3;
    else if (first == kLongInteger)
        length = 5;
    else if (first == kReal)
        length = std::ranges::find_if(bytes, [](uint8_t byte) { return (byte & 0xF) == 0xF; }) - bytes.begin() + 1;
    else if (first >= kFirstOneByte && first != kReserved)
        length = first < kFirstPositive ? 1 : 2;
    return length <= bytes.size() ? length : 0;
}

std::optional<int32_t> DecodeDictInteger(TPdfBytes operand)
{
    CCffCursor cursor(operand);
    const uint8_t first = cursor.ReadCard8();
    if (first == kReal)
        return std::nullopt;
    // A short integer is taken as unsigned: these operands are offsets and sizes.
    if (first == kShortInteger || first == kLongInteger)
        return int32_t(cursor.Read(operand.size() - 1));
    return PdfCffSmallInteger(first, first < kFirstPositive ? 0 : cursor.ReadCard8());
}

}  // namespace

int32_t PdfCffSmallInteger(uint8_t first, uint8_t second)
{
    if (first < kFirstPositive)
        return first - 139;
    if (first < kFirstNegative)
        return (first - kFirstPositive) * 256 + second + 108;
    return -(first - kFirstNegative) * 256 - second - 108;
}

uint32_t CCffCursor::Read(size_t byteCount)
{
    if (m_position > m_data.size() || byteCount > m_data.size() - m_position) {
        m_hasFailed = true;
        return 0;
    }
    uint32_t value = 0;
    while (byteCount-- > 0)
        value = value << 8 | m_data[m_position++];
    return value;
}

std::optional<CCffIndex> CCffIndex::Read(TPdfBytes data, size_t position)
{
    CCffCursor cursor(data, position);
    CCffIndex index;
    index.m_position = position;
    index.m_count = cursor.ReadCard16();
    if (index.m_count != 0)
        index.m_offSize = cursor.ReadCard8();
    if (cursor.HasFailed() || (index.m_count != 0 && (index.m_offSize < 1 || index.m_offSize > 4)))
        return std::nullopt;

    index.m_bytes = data.subspan(position);
    const size_t length = index.m_count == 0 ? 2 : index.ObjectStart(index.m_count);
    if (length > index.m_bytes.size())
        return std::nullopt;
    index.m_bytes = index.m_bytes.first(length);
    return index;
}

/// Counted from the start of the INDEX; SIZE_MAX for an offset that cannot be read or is 0.
size_t CCffIndex::ObjectStart(size_t number) const
{
    const size_t offset = CCffCursor(m_bytes, kIndexOffsetsStart + number * m_offSize).Read(m_offSize);
    return offset == 0 ? SIZE_MAX : kIndexOffsetsStart + (Count() + 1) * m_offSize + offset - 1;
}

std::optional<TPdfBytes> CCffIndex::Object(size_t number) const
{
    if (number >= m_count)
        return std::nullopt;
    const size_t start = ObjectStart(number);
    const size_t end = ObjectStart(number + 1);
    if (start > end || end > m_bytes.size())
        return std::nullopt;
    return m_bytes.subspan(start, end - start);
}

std::optional<int32_t> TCffDictEntry::Integer(size_t index) const
{
    TPdfBytes rest = operands;
    for (; index > 0; --index)
        rest = rest.subspan(DictOperandLength(rest));
    return rest.empty() ? std::nullopt : DecodeDictInteger(rest.first(DictOperandLength(rest)));
}

std::optional<TCffDictEntry> CCffDictReader::Next()
{
    size_t operandsLength = 0;
    while (const size_t length = DictOperandLength(m_rest.subspan(operandsLength)))
        operandsLength += length;

    CCffCursor cursor(m_rest, operandsLength);
    const uint8_t first = cursor.ReadCard8();
    const TCffOperator op = TCffOperator(first == kEscape ? first << 8 | cursor.ReadCard8() : first);
    if (cursor.HasFailed() || first > kLastOperator)
        return std::nullopt;
    const TCffDictEntry entry = {op, m_rest.first(operandsLength), m_rest.first(cursor.Position())};
    m_rest = m_rest.subspan(cursor.Position());
    return entry;
}

std::optional<TCffFontHead> TCffFontHead::Read(TPdfBytes data)
{
    constexpr size_t kHeaderSizePosition = 2;
    const size_t headerSize = CCffCursor(data, kHeaderSizePosition).ReadCard8();
    const std::optional<CCffIndex> names = CCffIndex::Read(data, headerSize);
    const std::optional<CCffIndex> topDicts = names ? CCffIndex::Read(data, names->End()) : std::nullopt;
    const std::optional<TPdfBytes> topDict = topDicts ? topDicts->Object(0) : std::nullopt;
    if (!topDict)
        return std::nullopt;
    return TCffFontHead{data.first(headerSize), *names, *topDicts, *topDict};
}
