/*
 * Gives a group pixels to draw into and later hands back the colours it painted. Init lets the
 * group draw straight into the parent when the pixels there are still zero; otherwise it sets up a
 * bitmap that starts with the backdrop's colours at alpha 0. Alpha in that bitmap thus counts only
 * the group's own painting, while its colours are mixed with the backdrop. ReadOwnColors takes the
 * backdrop out again for compositing, and ClearOutside wipes what lies beyond a given box.
 */
#include "raster/offscreen_group.h"

#include "raster/compositor.h"

#include <algorithm>

namespace {

/// What lies behind a new group, whose corner is at (x, y) in its parent.
TPdfGroupTarget BackdropOf(const CPdfGraphics& parent, int32_t x, int32_t y, const TPdfGroupOptions& options)
{
    if (options.isolated)
        return {};
    if (options.isMask)
        return {.backdropColor = options.backdropColor, .opaqueBackdrop = options.backdropColor != 0};

    // In a knockout group an object sees the group's initial backdrop, not the objects before it.
    const TPdfGroupTarget& outer = parent.Group();
    // The new group shares the outer group's backdrop, so the offsets add up: an outer offset of
    // (20, 30) and a corner at (5, 5) give (25, 35).
    if (outer.knockout)
        return {outer.backdropGraphics, outer.backdropX + x, outer.backdropY + y, outer.backdropColor,
                outer.opaqueBackdrop};
    return {&parent, x, y, 0, outer.opaqueBackdrop};
}

/// Gives the bitmap the backdrop's colours with alpha 0, and answers whether all those pixels were opaque.
bool CopyBackdrop(const TPdfGroupTarget& group, const TPdfBitmap& bitmap)
{
    uint32_t common = kPdfAlphaBits;
    for (size_t y = 0; y < bitmap.height; ++y) {
        const uint32_t* const backdrop = PdfBackdropPixels(group, {0, int32_t(y), 0});
        uint32_t* const row = bitmap.Row(y);
        for (size_t x = 0; x < bitmap.width; ++x) {
            // One pixel with less than full alpha clears a bit here for good, so the final
            // comparison holds only if all were opaque.
            common &= backdrop[x];
            row[x] = backdrop[x] & kPdfColorBits;
        }
    }
    return common == kPdfAlphaBits;
}

/// Whether the group can be drawn into the parent's own pixels under `box`.
bool CanDrawInPlace(const CPdfGraphics& parent, const TPdfPixelBox& box, const TPdfGroupOptions& options)
{
    const TPdfGroupTarget& outer = parent.Group();
    if (!options.isolated || options.knockout || options.isMask || outer.knockout || outer.alphaLayer)
        return false;
    const size_t width = size_t(box.Width());
    for (int32_t y = box.y0; y < box.y1; ++y) {
        const uint32_t* const row = parent.Target().Row(size_t(y)) + box.x0;
        // Zero pixels are what a fresh bitmap would hold, and they let the compositing step
        // restore the parent by writing zeros.
        if (std::any_of(row, row + width, [](uint32_t pixel) { return pixel != 0; }))
            return false;
    }
    return true;
}

/// Whether any backdrop shows through the pixel, and yet something was painted on it.
bool IsTranslucent(uint32_t pixel)
{
    // The sum wraps in eight bits: 255 becomes 0 and 0 becomes 1, which both fail, while 1 to 254
    // pass.
    return uint8_t(PdfAlphaOf(pixel) + 1) > 1;
}

/// Divides in floating point, which is exact for these numbers and can be done for several pixels at once.
void RemoveBackdrop(std::span<uint32_t> pixels, const uint32_t* __restrict backdrop,
                    const uint8_t* __restrict backdropAlphas)
{
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t pixel = pixels[i];
        const auto alpha = int32_t(pixel >> 24);
        // Undoes the mixing by adding (value - backdrop) * (255 - alpha) / alpha, scaled by the
        // backdrop's alpha. A value of 150 at alpha 128 over an opaque 100 gives 150 + 49 = 199.
        // At alpha 0 the weight is 0 and the divisor 255, so the pixel stays as it is without a
        // branch.
        const float weight = float((255 - alpha) & -(alpha != 0)) * float(backdropAlphas[i]);
        const float divisor = float(alpha + (alpha == 0)) * 255;
        const auto channel = [&](int shift) {
            const auto value = int32_t(pixel >> shift & 255);
            const auto excess = float(value - int32_t(backdrop[i] >> shift & 255));
            // At alpha 1 an excess of 1 grows to 254, so rounding in the stored value can push the
            // result out of range.
            return uint32_t(std::min(std::max(value + int32_t(excess * weight / divisor), 0), 255)) << shift;
        };
        pixels[i] = (pixel & kPdfAlphaBits) | channel(16) | channel(8) | channel(0);
    }
}

}  // namespace

TPdfError CPdfOffscreenGroup::Init(CPdfGraphics& parent, const TPdfPixelBox& box, const TPdfGroupOptions& options)
{
    if (IsInitialized())
        return TPdfError::InUse;
    m_box = box.Intersection(parent.TargetBox());
    if (m_box.IsEmpty())
        return TPdfError::InvalidArgument;

    const size_t size = size_t(m_box.Width()) * m_box.Height();
    if (CanDrawInPlace(parent, m_box, options)) {
        const TPdfBitmap& outer = parent.Target();
        // A stride of 0 means rows without gaps. The group's rows lie as far apart as the
        // parent's, not as its own width.
        const TPdfBitmap inPlace{outer.Row(size_t(m_box.y0)) + m_box.x0, size_t(m_box.Width()), size_t(m_box.Height()),
                                 outer.stride ? outer.stride : outer.width};
        PDF_TRY(m_graphics.InitGroup(parent, m_box, inPlace, {}));
        m_bitmap = inPlace;
        return TPdfError::None;
    }
    // The memory starts with no defined content, so each of the three branches below has to fill
    // all of it.
    PDF_TRY(m_pixels.SetSizeUninitialized(size));
    if (!options.isMask && (parent.Group().knockout || parent.Group().alphaLayer))
        PDF_TRY(m_alphaLayer.SetSize(size));

    const TPdfBitmap bitmap{m_pixels.Data(), size_t(m_box.Width()), size_t(m_box.Height())};
    TPdfGroupTarget group = BackdropOf(parent, m_box.x0, m_box.y0, options);
    group.knockout = options.knockout;
    group.alphaLayer = m_alphaLayer.Data();
    // CopyBackdrop also fills the bitmap, so it must run even if the flag is already set; |=
    // ensures this, where a short-circuiting || would skip it.
    if (group.backdropGraphics)
        group.opaqueBackdrop |= CopyBackdrop(group, bitmap);  // Spares every paint the look at the backdrop's alpha.
    else if (const uint32_t color = group.backdropColor & kPdfColorBits; color != 0)
        std::ranges::fill(m_pixels, color);
    else
        std::memset(bitmap.pixels, 0, size * sizeof(uint32_t));

    PDF_TRY(m_graphics.InitGroup(parent, m_box, bitmap, group));
    m_bitmap = bitmap;
    return TPdfError::None;
}

void CPdfOffscreenGroup::ClearOutside(const TPdfPixelBox& kept) const
{
    const TPdfPixelBox inside = kept.Intersection(m_box);
    for (int32_t y = m_box.y0; y < m_box.y1; ++y) {
        const std::span<uint32_t> row(m_bitmap.Row(size_t(y - m_box.y0)), m_bitmap.width);
        // An empty intersection must be caught here, as its edges may lie outside the row and make
        // the spans below invalid.
        if (inside.IsEmpty() || y < inside.y0 || y >= inside.y1) {
            std::ranges::fill(row, 0);
            continue;
        }
        // For a group from 10 to 20 and a kept part from 12 to 15, this clears columns 0 and 1,
        // and the next line clears from column 5 on.
        std::ranges::fill(row.first(size_t(inside.x0 - m_box.x0)), 0);
        std::ranges::fill(row.subspan(size_t(inside.x1 - m_box.x0)), 0);
    }
}

void CPdfOffscreenGroup::ReadOwnColors(int32_t x, int32_t y, std::span<uint32_t> colors) const
{
    std::copy_n(m_bitmap.Row(y) + x, colors.size(), colors.begin());
    const TPdfGroupTarget& group = m_graphics.Group();
    if (!group.backdropGraphics && group.backdropColor == 0)
        return;

    // Split into runs because the local arrays hold kPdfMaxRun pixels.
    PdfForEachRun(x, x + int32_t(colors.size()), y, [&](TPdfPixelRun run) {
        const std::span<uint32_t> pixels = colors.subspan(run.x - x, run.count);
        uint32_t translucentCount = 0;
        for (const uint32_t pixel : pixels)
            translucentCount += IsTranslucent(pixel);
        // Opaque pixels hide the backdrop and unpainted ones have alpha 0, so neither needs the
        // division.
        if (translucentCount == 0)
            return;

        TPdfRunBytes alphas;
        PdfReadBackdropAlphas(group, run, alphas.data());
        uint32_t plainBackdrop[kPdfMaxRun];
        if (!group.backdropGraphics)
            std::fill_n(plainBackdrop, run.count, group.backdropColor);
        RemoveBackdrop(pixels, group.backdropGraphics ? PdfBackdropPixels(group, run) : plainBackdrop, alphas.data());
    });
}
