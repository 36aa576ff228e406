#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

/// A device coordinate that is whole in exact arithmetic arrives a rounding error away, on either side, and on
/// another side once the page is moved by whole pixels, as it is for each band of it: within this much of a pixel's
/// edge, a coordinate is on that edge.
inline constexpr double kPdfPixelEdgeTolerance = 1.0 / (1 << 20);

/// The whole pixel edges at or below and at or above the coordinate, by that tolerance.
inline double PdfFloorPixel(double coordinate)
{
    return std::floor(coordinate + kPdfPixelEdgeTolerance);
}
inline double PdfCeilPixel(double coordinate)
{
    return std::ceil(coordinate - kPdfPixelEdgeTolerance);
}

/// A rectangle of whole device pixels, y downwards; x1 and y1 are exclusive.
struct TPdfPixelBox {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    constexpr int32_t Width() const { return x1 - x0; }
    constexpr int32_t Height() const { return y1 - y0; }
    constexpr bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
    constexpr bool Contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }

    /// Empty, but never inverted, when the two do not overlap.
    constexpr TPdfPixelBox Intersection(const TPdfPixelBox& other) const
    {
        const int32_t left = std::max(x0, other.x0);
        const int32_t top = std::max(y0, other.y0);
        return {left, top, std::max(left, std::min(x1, other.x1)), std::max(top, std::min(y1, other.y1))};
    }

    bool operator==(const TPdfPixelBox&) const = default;
};
