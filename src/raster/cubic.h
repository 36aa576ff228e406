/*
 * Tests a cubic for flatness, halves it and bounds it, so that a caller can split it until chords
 * may replace it.
 */
#pragma once

#include "core/geometry.h"

#include <cmath>
#include <utility>

/// A cubic Bezier curve.
struct CPdfRasterCubic {
    CPdfPoint p0;
    CPdfPoint p1;
    CPdfPoint p2;
    CPdfPoint p3;

    /// Whether the chord may stand for the curve, which is in device pixels.
    bool IsFlat() const
    {
        constexpr double kFlatness = 1.5;
        // Both differences are zero when the points are evenly spaced on a line. Halving cuts the
        // sum to three eighths or less: (0,0), (0,4), (4,4), (4,0) gives 16, and each half gives
        // 3.
        const CPdfPoint first = p0 - p1 * 2 + p2;
        const CPdfPoint second = p1 - p2 * 2 + p3;
        return std::abs(first.x) + std::abs(first.y) + std::abs(second.x) + std::abs(second.y) < kFlatness;
    }

    std::pair<CPdfRasterCubic, CPdfRasterCubic> Halves() const
    {
        const auto middle = [](CPdfPoint a, CPdfPoint b) { return (a + b) * 0.5; };
        const CPdfPoint p01 = middle(p0, p1);
        const CPdfPoint p12 = middle(p1, p2);
        const CPdfPoint p23 = middle(p2, p3);
        const CPdfPoint p012 = middle(p01, p12);
        const CPdfPoint p123 = middle(p12, p23);
        const CPdfPoint center = middle(p012, p123);
        return {{p0, p01, p012, center}, {center, p123, p23, p3}};
    }

    /// The box around the four points.
    CPdfRect Bounds() const
    {
        // A Bezier curve stays within the hull of its points, so the box may be too large but not
        // too small.
        return {std::min({p0.x, p1.x, p2.x, p3.x}), std::min({p0.y, p1.y, p2.y, p3.y}),
                std::max({p0.x, p1.x, p2.x, p3.x}), std::max({p0.y, p1.y, p2.y, p3.y})};
    }
};
