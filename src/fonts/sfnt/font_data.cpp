/*
 * Reads and writes big-endian fields, where reads are checked by Slice, overwrites by Write, and
 * growth by the Append that takes data.
 */
#include "fonts/sfnt/font_data.h"

namespace sfntly {

ReadableFontData ReadableFontData::Slice(size_t offset, size_t length) const
{
    Require(Contains(offset, length));
    return m_bytes.subspan(offset, length);
}

uint32_t ReadableFontData::Read(size_t offset, size_t byteCount) const
{
    uint32_t value = 0;
    for (const uint8_t byte : Slice(offset, byteCount).Bytes())
        value = value << 8 | byte;
    return value;
}

void WritableFontData::Write(size_t offset, size_t value, size_t byteCount)
{
    // A value of 300 for one byte leaves 1 after the shift and throws. The 64-bit cast keeps a
    // shift by 32 defined where size_t is narrower.
    Require(Data().Contains(offset, byteCount) && uint64_t(value) >> (8 * byteCount) == 0);
    for (; byteCount > 0; value >>= 8)
        m_bytes[offset + --byteCount] = uint8_t(value);
}

void WritableFontData::Append(ReadableFontData data)
{
    Require(Length() + data.Length() <= kMaxDataLength);
    Allocate(m_bytes.Append(data.Bytes()));
}

void WritableFontData::Append(size_t value, size_t byteCount)
{
    // Makes room with zeros that Write then fills, so a field has at most 4 bytes.
    constexpr uint8_t kZeros[4] = {};
    Append(TPdfBytes(kZeros, byteCount));
    Write(Length() - byteCount, value, byteCount);
}

void WritableFontData::Pad(size_t alignment)
{
    while (Length() % alignment != 0)
        AppendU8(0);
}

}  // namespace sfntly
