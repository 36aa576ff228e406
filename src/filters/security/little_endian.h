#pragma once

#include <array>
#include <cstdint>

constexpr uint32_t PdfLoadLittleEndian32(const uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
}

/// The `Count` low bytes of the value, the least significant first.
template <std::size_t Count>
constexpr std::array<uint8_t, Count> PdfLittleEndian(uint64_t value)
{
    std::array<uint8_t, Count> bytes;
    for (std::size_t i = 0; i < Count; ++i)
        bytes[i] = uint8_t(value >> 8 * i);
    return bytes;
}
