#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// The look of CMYK on coated paper, on a grid of nine steps for each ink. It is built on first use, and then constant.
class CPdfCMYKTable {
public:
    static constexpr size_t kGridSize = 9;

    static const CPdfCMYKTable& Instance();

    /// The opaque 0xAARRGGBB colour of four bytes: cyan, magenta, yellow and black.
    uint32_t Convert(const uint8_t* inks) const;

private:
    CPdfCMYKTable();

    /// 0xRRGGBB words; black varies fastest and cyan slowest.
    std::array<uint32_t, kGridSize * kGridSize * kGridSize * kGridSize> m_colors;
};
