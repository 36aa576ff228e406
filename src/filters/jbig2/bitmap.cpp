/*
 * Keeps one-bit images as padded rows in a single buffer and combines them a 64-bit word at a
 * time. Create and SetHeight charge the budget before they take memory; Compose clips the source
 * against the target and hands the rows that remain to ComposeRow. The slack after the last row
 * belongs to no row, but word access near the end reaches into it, so a change of the buffer's
 * size has to keep it.
 */
#include "filters/jbig2/bitmap.h"

namespace jbig2 {

namespace {

constexpr uint64_t kMaxPixels = uint64_t(1) << 31;

/// Follows the last row, so that a whole word can be loaded and stored at any pixel.
constexpr size_t kSlackBytes = sizeof(uint64_t);

/// What a bitmap costs besides its rows.
constexpr uint64_t kOverheadBytes = 128;

/// So many pixels fit in a word, wherever in a byte they begin.
constexpr int64_t kWordPixels = 56;

// On a little-endian host the swap puts the first byte into the high bits, so that a right shift
// moves pixels to the right.
uint64_t LoadWord(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
}

void StoreWord(uint8_t* bytes, uint64_t word)
{
    word = __builtin_bswap64(word);
    std::memcpy(bytes, &word, sizeof word);
}

uint64_t Combine(uint64_t target, uint64_t source, TOperator combination)
{
    switch (combination) {
    case TOperator::Or: return target | source;
    case TOperator::And: return target & source;
    case TOperator::Xor: return target ^ source;
    case TOperator::Xnor: return ~(target ^ source);
    case TOperator::Replace: return source;
    }
    return target;
}

void ComposeRow(uint8_t* target, size_t to, const uint8_t* source, size_t from, int64_t count, TOperator combination)
{
    target += to / 8;
    source += from / 8;
    for (; count > 0; count -= kWordPixels, target += kWordPixels / 8, source += kWordPixels / 8) {
        // At least one pixel is left here, so the inner shift is 1 to 56, never an undefined 64.
        // With to % 8 = 5 and 10 pixels left, the mask covers bits 5 to 14, counted from the high
        // end.
        const uint64_t mask = ~(~uint64_t(0) >> std::min(count, kWordPixels)) >> to % 8;
        const uint64_t old = LoadWord(target);
        const uint64_t combined = Combine(old, LoadWord(source) << from % 8 >> to % 8, combination);
        StoreWord(target, (old & ~mask) | (combined & mask));
    }
}

}  // namespace

TStatus CBitmap::Create(uint64_t width, uint64_t height, CBudget& budget)
{
    *this = {};
    if (width > kMaxPixels)
        return TStatus::NoMemory;
    JBIG2_TRY(budget.Allocate(kOverheadBytes));
    m_width = uint32_t(width);
    return SetHeight(height, false, budget);
}

TStatus CBitmap::SetHeight(uint64_t height, bool isBlack, CBudget& budget)
{
    if (height <= m_height)
        return TStatus::Ok;
    // Padding counts too: a bitmap one pixel wide takes 8 per row and ends at 2^28 rows.
    if (height > kMaxPixels || 8 * RowBytes() * height > kMaxPixels)
        return TStatus::NoMemory;
    JBIG2_TRY(budget.Allocate((height - m_height) * RowBytes()));
    JBIG2_TRY(m_data.SetSize(height * RowBytes() + kSlackBytes));
    // White rows are not written, so the bytes that SetSize adds, and the old slack that becomes
    // part of a row, have to be 0.
    if (isBlack)
        std::fill(Row(m_height), Row(height), 0xFF);
    m_height = uint32_t(height);
    return TStatus::Ok;
}

TStatus CBitmap::Compose(const CBitmap& source, int64_t x, int64_t y, TOperator combination, CBudget& budget)
{
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    // A source 10 wide at x = -3 gives left = 0 and width = 7, and its rows are then read from
    // pixel left - x = 3.
    const int64_t width = std::min<int64_t>(x + source.m_width, m_width) - left;
    const int64_t height = std::min<int64_t>(y + source.m_height, m_height) - top;
    if (width <= 0 || height <= 0)
        return TStatus::Ok;
    JBIG2_TRY(budget.Spend(2 * height * (width / kWordPixels + 1)));
    for (int64_t row = top; row < top + height; ++row)
        ComposeRow(Row(row), left, source.Row(row - y), left - x, width, combination);
    return TStatus::Ok;
}

TStatus CBitmap::SubBitmap(int64_t x, int64_t y, uint32_t width, uint32_t height, CBudget& budget,
                           CBitmap& result) const
{
    JBIG2_TRY(result.Create(width, height, budget));
    return result.Compose(*this, -x, -y, TOperator::Replace, budget);
}

CPdfByteVector CBitmap::DetachSamples()
{
    // The slack goes, and RowBytes() still needs m_width, so the reset comes last.
    CPdfByteVector samples = std::move(m_data);
    samples.Truncate(m_height * RowBytes());
    for (uint8_t& byte : samples)
        byte = uint8_t(~byte);
    *this = {};
    return samples;
}

}  // namespace jbig2
