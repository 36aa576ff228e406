#pragma once

#include "core/containers/vector.h"
#include "fonts/freetype/glyph_edges.h"
#include "raster/pixel_box.h"

struct FT_Outline_;

/// A small glyph at one size and angle, cut into straight edges, so that it can be rendered at any position with
/// little work. The coverage is that of FreeType's renderer, to the bit. It never changes after Init.
class CPdfScaledGlyph {
public:
    /// Positions are in 1/64 pixel.
    static constexpr int kPositionBits = 6;

    /// Moves the outline, which is in device space. Unsupported when it is too large or fills by the even-odd rule.
    TPdfError Init(FT_Outline_& outline);

    /// Unique in the process, and never 0.
    uint64_t Id() const { return m_id; }
    size_t ByteSize() const { return sizeof *this + m_edges.Capacity() * sizeof(TPdfGlyphEdges); }

    /// The pixels that it may touch with its origin at (x, y).
    TPdfPixelBox Box(int32_t x, int32_t y) const
    {
        constexpr int32_t kAlmostPixel = (1 << kPositionBits) - 1;
        const auto pixel = [](int64_t position) { return int32_t(position >> kPositionBits); };
        return {pixel(int64_t(x) + m_extent.x0), pixel(int64_t(y) + m_extent.y0),
                pixel(int64_t(x) + m_extent.x1 + kAlmostPixel), pixel(int64_t(y) + m_extent.y1 + kAlmostPixel)};
    }

    /// Writes the coverage of Box(x, y), row by row, and up to TPdfGlyphEdges::kSlack bytes more.
    void Render(int32_t x, int32_t y, uint8_t* coverage) const;

private:
    uint64_t m_id = 0;
    TPdfPixelBox m_extent;  ///< In 1/64 pixel from the origin.
    CPdfVector<TPdfGlyphEdges> m_edges;
};
