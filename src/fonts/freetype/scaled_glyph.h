#pragma once

#include "core/vector.h"
#include "raster/pixel_box.h"

struct FT_Outline_;

/// A small glyph at one size and angle, cut into straight edges, so that it can be rendered at any position with
/// little work. The coverage is that of FreeType's renderer, to the bit. It never changes after Init.
class CPdfScaledGlyph {
public:
    /// Positions are in 1/64 pixel.
    static constexpr int kPositionBits = 6;

    /// No box is wider or higher, in pixels.
    static constexpr int32_t kMaxSide = 127;

    /// Moves the outline, which is in device space. Unsupported when it is too large or fills by the even-odd rule.
    TPdfError Init(FT_Outline_& outline);

    /// Unique in the process, and never 0.
    uint64_t Id() const { return m_id; }
    size_t ByteSize() const { return sizeof *this + m_edges.Capacity() * sizeof(TEdge); }

    /// The pixels that it may touch with its origin at (x, y).
    TPdfPixelBox Box(int32_t x, int32_t y) const
    {
        constexpr int32_t kAlmostPixel = (1 << kPositionBits) - 1;
        const auto pixel = [](int64_t position) { return int32_t(position >> kPositionBits); };
        return {pixel(int64_t(x) + m_extent.x0), pixel(int64_t(y) + m_extent.y0),
                pixel(int64_t(x) + m_extent.x1 + kAlmostPixel), pixel(int64_t(y) + m_extent.y1 + kAlmostPixel)};
    }

    /// Render may write this many bytes more than the box has pixels.
    static constexpr size_t kSlack = 16;

    /// Writes the coverage of Box(x, y), row by row.
    void Render(int32_t x, int32_t y, uint8_t* coverage) const;

    /// In 1/256 pixel from the corner of the extent. The reciprocals are of the lengths, in 1/2^32.
    struct TEdge {
        int16_t x, y, dx, dy;
        uint32_t xReciprocal, yReciprocal;
    };

private:
    uint64_t m_id = 0;
    TPdfPixelBox m_extent;  ///< In 1/64 pixel from the origin.
    CPdfVector<TEdge> m_edges;
};
