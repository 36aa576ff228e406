#pragma once

#include "core/containers/vector.h"

#include <array>
#include <bit>

namespace jbig2 {

/// The statistics of one context: its probability state times 2, plus the more probable symbol. It starts as 0.
using TContext = uint8_t;
using CContexts = CPdfVector<TContext>;
using TIntegerContexts = std::array<TContext, 512>;

struct TIntResult {
    int32_t value = 0;
    bool valid = true;  ///< False for the out-of-band value.
};

/// The MQ decoder of T.88 Annex E, over bytes that it does not own. It never fails: beyond the end it reads zeros.
/// A hot loop works on a local copy, which the compiler can keep in registers.
class CArithmeticDecoder {
public:
    void Start(TPdfBytes data);

    [[gnu::always_inline]] uint32_t DecodeBit(TContext& context)
    {
        const TContext state = context;
        const TEstimate& estimate = kEstimates[state];
        m_a -= estimate.qe;
        const bool isInLowerPart = m_c < m_a;
        if (isInLowerPart && m_a >= kHalf) [[likely]]
            return state & 1;

        // The larger of the two parts belongs to the more probable symbol.
        const bool isLessProbable = isInLowerPart == (m_a < estimate.qe);
        m_c -= isInLowerPart ? 0 : m_a;
        m_a = isInLowerPart ? m_a : estimate.qe;
        context = estimate.next[isLessProbable];
        Renormalize();
        return (state & 1) ^ isLessProbable;
    }

    /// Takes `count` decisions in one context at once, if all are 0 and none changes its state. Otherwise takes none.
    [[gnu::always_inline]] bool SkipZeros(TContext context, int count)
    {
        const int64_t a = m_a - int64_t(kEstimates[context].qe) * count;
        if ((context & 1) || a < kHalf || m_c >= a)
            return false;
        m_a = uint32_t(a);
        return true;
    }

    TIntResult DecodeInteger(TIntegerContexts& contexts);

    /// A symbol identifier; there must be 2^codeLength contexts.
    uint32_t DecodeIAID(int codeLength, CContexts& contexts);

private:
    struct TEstimate {
        uint32_t qe;
        TContext next[2];  ///< After the more and after the less probable symbol.
    };

    static constexpr uint32_t kHalf = 0x8000'0000;
    static constexpr size_t kStateCount = 47;
    static const std::array<TEstimate, 2 * kStateCount> kEstimates;

    [[gnu::always_inline]] void Renormalize()
    {
        int shift = std::countl_zero(m_a);
        m_a <<= shift;
        while (shift > m_bitsLeft) {
            m_c <<= m_bitsLeft;
            shift -= m_bitsLeft;
            ByteIn();
        }
        m_c <<= shift;
        m_bitsLeft -= shift;
    }

    [[gnu::always_inline]] void ByteIn()
    {
        constexpr uint32_t kLastStuffedByte = 0x8F;
        const uint32_t next = m_next != m_end ? *m_next : 0;
        const bool isStuffed = m_byte == 0xFF;
        m_bitsLeft = 8;
        if (isStuffed && next > kLastStuffedByte)
            return;  // A marker, which stands for 1 bits without end.
        m_next += m_next != m_end;
        m_byte = next;
        m_c += isStuffed ? 0xFE00 - (next << 9) : 0xFF00 - (next << 8);
        m_bitsLeft -= isStuffed;
    }

    const uint8_t* m_next = nullptr;
    const uint8_t* m_end = nullptr;
    uint32_t m_byte = 0;
    uint32_t m_c = 0;
    uint32_t m_a = kHalf;  ///< Like qe, shifted left by 16 bits, so that it compares directly with m_c.
    int m_bitsLeft = 0;
};

}  // namespace jbig2
