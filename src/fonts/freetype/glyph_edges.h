#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

/// Straight edges of a small glyph that are rendered side by side, in 1/256 pixel. An unused lane is all zero.
struct TPdfGlyphEdges {
    static constexpr size_t kLanes = 8;
    static constexpr int kPixelBits = 8;

    /// The most pixels that a glyph's box may have each way.
    static constexpr int32_t kMaxSide = 127;

    /// Rendering may write this many bytes more than the box has pixels.
    static constexpr size_t kSlack = 16;

    typedef int32_t TLanes __attribute__((vector_size(sizeof(int32_t) * kLanes), aligned(alignof(int32_t))));

    void Set(size_t lane, int32_t startX, int32_t startY, int32_t xChange, int32_t yChange);

    TLanes x, y, dx, dy;
    TLanes xReciprocal, yReciprocal;  ///< Of the magnitudes of dx and dy: unsigned, in 1/2^32.
};

/// Writes how much of each pixel of a box the outlines cover by the nonzero rule, rounded as FreeType rounds it.
/// The outlines are closed and, moved by the offsets, lie inside the box.
void PdfRenderGlyphEdges(std::span<const TPdfGlyphEdges> groups, int32_t xOffset, int32_t yOffset, int32_t width,
                         int32_t height, uint8_t* coverage);
