#pragma once

#include "raster/blend.h"

inline constexpr uint32_t kPdfAlphaBits = 0xFF000000;
inline constexpr uint32_t kPdfColorBits = 0x00FFFFFF;

/// The coverage of a pixel that is wholly inside a shape: 8 sub-rows of 256 units each.
inline constexpr int32_t kPdfFullCoverage = 2048;

constexpr uint8_t PdfScaleByCoverage(uint32_t value, uint32_t coverage)
{
    return uint8_t(value * coverage / kPdfFullCoverage);
}

/// The product of two fractions of 255.
constexpr uint8_t PdfMultiplyAlpha(uint8_t a, uint8_t b)
{
    return uint8_t(uint16_t(a * b) / 255);
}

/// The alpha of one layer over another.
constexpr uint8_t PdfAlphaUnion(uint8_t a, uint8_t b)
{
    return uint8_t(a + b - PdfMultiplyAlpha(a, b));
}

constexpr uint8_t PdfAlphaOf(uint32_t pixel)
{
    return uint8_t(pixel >> 24);
}

constexpr TPdfChannels PdfChannelsOf(uint32_t pixel)
{
    return {int32_t(pixel >> 16 & 255), int32_t(pixel >> 8 & 255), int32_t(pixel & 255)};
}

constexpr uint32_t PdfPixelOf(uint32_t alpha, const TPdfChannels& channels)
{
    return alpha << 24 | uint32_t(channels[0]) << 16 | uint32_t(channels[1]) << 8 | uint32_t(channels[2]);
}
