#pragma once

// The Normal blend mode outside knockout groups, which is nearly all painting, four pixels at a time. The results are
// exactly those of the general rule. The alpha bytes of source colours are ignored.

#include "raster/paint_source.h"

/// The alpha of what lies behind the pixels of a non-isolated group: 255, one byte for each pixel, or else 0.
struct TPdfBackdropAlpha {
    bool isOpaque = false;
    const uint8_t* alphas = nullptr;
};

void PdfBlendNormal(std::span<uint32_t> pixels, const uint32_t* colors, const uint8_t* alphas,
                    TPdfBackdropAlpha backdrop);
void PdfBlendNormal(std::span<uint32_t> pixels, uint32_t color, const uint8_t* alphas, TPdfBackdropAlpha backdrop);

/// Paints `height` rows of `width` pixels, `stride` words apart, with the colour scaled by the coverage of rows
/// `coverageStride` bytes apart: a glyph. The backdrop is opaque or transparent throughout.
void PdfBlendNormalGlyph(uint32_t* pixels, ptrdiff_t stride, size_t width, size_t height, uint32_t color,
                         const uint8_t* coverage, ptrdiff_t coverageStride, bool opaqueBackdrop);

/// Paints spans of a row with `alpha` scaled by their coverage. The backdrop is opaque or transparent throughout.
void PdfBlendNormalSpans(uint32_t* row, std::span<const TPdfSpan> spans, uint32_t color, uint8_t alpha,
                         bool opaqueBackdrop);
