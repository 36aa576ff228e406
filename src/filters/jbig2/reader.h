#pragma once

#include "filters/fax_coding.h"

namespace jbig2 {

/// A cursor over bytes that it does not own, most significant bit first. What lies beyond the end reads as zeros.
class CReader {
public:
    explicit CReader(TPdfBytes data) : m_data(data), m_bits(data) {}

    /// 0 to 32 bits.
    uint32_t ReadBits(int count)
    {
        const uint32_t value = count > 0 ? m_bits.Peek(count) : 0;
        SkipBits(count);
        return value;
    }

    uint8_t ReadByte() { return uint8_t(ReadBits(8)); }
    uint16_t ReadUInt16() { return uint16_t(ReadBits(16)); }
    uint32_t ReadUInt32() { return ReadBits(32); }

    void AlignToByte() { m_bits.SkipToByte(); }

    /// From the next byte boundary: `count` bytes, or as many as there are.
    TPdfBytes ReadBytes(size_t count)
    {
        const TPdfBytes rest = Rest();
        AlignToByte();
        SkipBits(8 * count);
        return rest.first(std::min(count, rest.size()));
    }

    /// The bytes that have not been touched.
    TPdfBytes Rest() const { return m_data.last(m_bits.BitsLeft() / 8); }

    /// Whether any read has gone beyond the end.
    bool HasOverrun() const { return m_hasOverrun; }

private:
    void SkipBits(size_t count)
    {
        m_hasOverrun |= count > m_bits.BitsLeft();
        m_bits.Skip(count);
    }

    TPdfBytes m_data;
    CPdfFaxBitReader m_bits;
    bool m_hasOverrun = false;
};

/// `count` bits of a flags field, of which the least significant is bit `first`.
constexpr int BitField(uint32_t flags, int first, int count = 1)
{
    return int(flags >> first) & ((1 << count) - 1);
}

}  // namespace jbig2
