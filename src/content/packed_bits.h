#pragma once

#include "core/containers/vector.h"

/// The unsigned number of 1 to 32 bits that begins at a bit position, most significant bit first.
/// Bits beyond the data are 0.
inline uint32_t PdfReadBits(TPdfBytes data, uint64_t position, uint32_t width)
{
    const uint64_t end = (position + width + 7) / 8;
    uint64_t window = 0;
    for (uint64_t byte = position / 8; byte < end; ++byte)
        window = window << 8 | (byte < data.size() ? data[byte] : 0);
    return uint32_t(window >> (8 * end - position - width) & ((uint64_t(1) << width) - 1));
}

/// Maps such a number from its whole range onto `pair`, the values of the smallest and the largest.
inline double PdfDecodeBits(uint32_t value, uint32_t width, const double* pair)
{
    return pair[0] + value * (pair[1] - pair[0]) / double((uint64_t(1) << width) - 1);
}

constexpr bool PdfIsBitWidth(int32_t width)
{
    return width >= 1 && width <= 32;
}
