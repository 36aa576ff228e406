/*
 * Supplies the probability table of the arithmetic decoder, its start-up, and the decoding of
 * integers and symbol identifiers. Both kinds of value are built from single DecodeBit decisions,
 * where the decisions made so far select the context of the next. Start must come first, and the
 * caller keeps the contexts, which adapt from one value to the next.
 */
#include "filters/jbig2/arithmetic_decoder.h"

namespace jbig2 {

namespace {

// T.88 Table E.1.
// clang-format off
constexpr struct {
    uint16_t qe;
    uint8_t afterMoreProbable, afterLessProbable, switches;
} kStates[] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};
// clang-format on

/// By the number of 1 decisions that follow an integer's sign.
constexpr struct {
    // Each offset is the one before plus the count of values that its bits can hold: 4 + 2^4 = 20,
    // then 20 + 2^6 = 84.
    int bits;
    uint32_t offset;
} kIntegerRanges[] = {{2, 0}, {4, 4}, {6, 20}, {8, 84}, {12, 340}, {32, 4436}};

}  // namespace

// State and symbol share one index, so DecodeBit needs a single lookup. Context 0 is state 0 with
// symbol 0: the more probable symbol leads to context 2, the less probable one to 3, because that
// state switches the symbol.
constinit const std::array<CArithmeticDecoder::TEstimate, 2 * CArithmeticDecoder::kStateCount>
    CArithmeticDecoder::kEstimates = [] {
        static_assert(std::size(kStates) == kStateCount);
        std::array<TEstimate, 2 * kStateCount> estimates{};
        for (size_t context = 0; context < estimates.size(); ++context) {
            const auto& state = kStates[context / 2];
            const int symbol = context & 1;
            estimates[context] = {uint32_t(state.qe) << 16,
                                  {TContext(2 * state.afterMoreProbable + symbol),
                                   TContext(2 * state.afterLessProbable + (symbol ^ state.switches))}};
        }
        return estimates;
    }();

void CArithmeticDecoder::Start(TPdfBytes data)
{
    m_next = data.data();
    m_end = m_next + data.size();
    m_byte = data.empty() ? 0 : *m_next++;
    // The register holds the code bytes inverted, in the same form in which ByteIn adds them.
    m_c = (m_byte ^ 0xFF) << 16;
    ByteIn();
    m_c <<= 7;
    m_bitsLeft -= 7;
    m_a = kHalf;
}

TIntResult CArithmeticDecoder::DecodeInteger(TIntegerContexts& contexts)
{
    uint32_t previous = 1;
    const auto decide = [&] {
        const uint32_t bit = DecodeBit(contexts[previous]);
        // From 256 on, only the last eight decisions are kept below a fixed top bit, so the index
        // stays within the 512 contexts.
        previous = previous < 256 ? previous << 1 | bit : ((previous << 1 | bit) & 511) | 256;
        return bit;
    };

    const bool isNegative = decide();
    size_t range = 0;
    while (range + 1 < std::size(kIntegerRanges) && decide())
        ++range;
    uint32_t magnitude = 0;
    for (int i = 0; i < kIntegerRanges[range].bits; ++i)
        magnitude = magnitude << 1 | decide();
    magnitude += kIntegerRanges[range].offset;
    // Minus zero is the out-of-band value. As an example, sign 0, prefix 1 0 and bits 0101 give 5
    // + 4 = 9.
    return {int32_t(isNegative ? -magnitude : magnitude), !isNegative || magnitude != 0};
}

uint32_t CArithmeticDecoder::DecodeIAID(int codeLength, CContexts& contexts)
{
    uint32_t previous = 1;
    for (int i = 0; i < codeLength; ++i)
        previous = previous << 1 | DecodeBit(contexts[previous]);
    // Removes the leading 1 that kept prefixes of different lengths apart: decisions 1 0 1 make
    // 13, and 13 - 8 = 5.
    return previous - (1u << codeLength);
}

}  // namespace jbig2
