// The paints that cover whole pixels and need no path: shadings, prepared rasters and groups.

#include "content/shading/shading.h"
#include "core/numbers.h"
#include "raster/color_sources.h"
#include "raster/offscreen_group.h"

TPdfError CPdfGraphics::FillShading(CPdfShading& shading)
{
    CPdfMatrix inverse;
    // A matrix without an inverse squeezes the shading to nothing, so it draws nothing and counts
    // as success.
    if (m_clipOnly || !m_state->ctm.Inverse(inverse))
        return TPdfError::None;

    const CPdfCompositor compositor(*this, m_state->fillAlpha);
    CPdfRunSource source([&](TPdfPixelRun wholeRun) {
        const TPdfPixelRun run = compositor.Visible(wholeRun);
        if (run.count == 0)
            return;
        uint32_t colors[kPdfMaxRun];
        // Colours are taken at pixel centres, hence the 0.5. One pixel to the right is a step of
        // (inverse.a, inverse.b) in shading space, so only the run's first point needs the whole
        // transform.
        shading.ColorRow(inverse.Transform({run.x + 0.5, run.y + 0.5}), {inverse.a, inverse.b},
                         {colors, size_t(run.count)});

        // A shading covers every pixel that the soft mask does not shut.
        TPdfRunBytes shape;
        if (compositor.NeedsShape()) {
            const uint8_t* soft = compositor.SoftMask(run, shape);
            std::transform(soft, soft + run.count, shape.begin(), [](uint8_t alpha) { return alpha == 0 ? 0 : 255; });
        }
        compositor.CompositeArgb(run, colors, shape.data());
    });
    return FillRectDirect(TargetBox(), source);
}

TPdfError CPdfGraphics::CompositeBitmap(int32_t x, int32_t y, const TPdfBitmap& bitmap)
{
    if (m_clipOnly)
        return TPdfError::None;
    const CPdfCompositor compositor(*this, m_state->fillAlpha);
    CPdfRunSource source([&](TPdfPixelRun run) {
        // The differences are taken in 64 bits because a bitmap placed far off the page can have
        // an x or y near the end of the 32-bit range.
        compositor.CompositeArgb(run, bitmap.Row(int64_t(run.y) - y) + (int64_t(run.x) - x));
    });
    return FillRectDirect({x, y, PdfSaturate(x + double(bitmap.width)), PdfSaturate(y + double(bitmap.height))},
                          source);
}

TPdfError CPdfGraphics::CompositeGroup(const CPdfOffscreenGroup& group)
{
    const TPdfPixelBox& box = group.Box();
    const bool isInPlace = group.IsInParent();
    // An in-place group has already drawn into the parent, so what lies outside the clip must be
    // wiped even when nothing will be painted. With m_clipOnly the empty box keeps nothing, and
    // the whole group goes.
    if (isInPlace)
        group.ClearOutside(m_clipOnly ? TPdfPixelBox{} : box.Intersection(m_state->clipBox));
    if (m_clipOnly)
        return TPdfError::None;
    const uint8_t* const alphaLayer = group.Graphics().Group().alphaLayer;
    const CPdfCompositor compositor(*this, m_state->fillAlpha);
    CPdfRunSource source([&](TPdfPixelRun run) {
        const int32_t x = run.x - box.x0;
        const int32_t y = run.y - box.y0;
        uint32_t colors[kPdfMaxRun];
        // For an in-place group, colors and the target are the same memory, so this copy has to be
        // made before the pixels are zeroed below.
        group.ReadOwnColors(x, y, {colors, size_t(run.count)});
        if (isInPlace)
            std::fill_n(compositor.Pixels(run), run.count, 0);  // What lay under the group, before it was drawn.
        compositor.CompositeArgb(run, colors, alphaLayer ? alphaLayer + y * box.Width() + x : kPdfOpaqueRun.data());
    });
    return FillRectDirect(box, source);
}
