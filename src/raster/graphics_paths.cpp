// Filling, stroking and clipping with the current path.

#include "core/scope.h"
#include "raster/color_sources.h"
#include "raster/offscreen_group.h"
#include "raster/stroker.h"
#include "raster/workspace.h"

#include <numbers>

namespace {

/// The pixels that contain the box's points, those on its far edges included.
CPdfRect PixelsContaining(const CPdfRect& box)
{
    // A far edge that lies exactly on a pixel edge takes in the pixel beyond it: 2.0 to 3.0 gives
    // 2 to 4. A box without width, at 5.5, gives 5 to 6, so the result is never empty.
    return {PdfFloorPixel(box.left), PdfFloorPixel(box.bottom), PdfFloorPixel(box.right) + 1,
            PdfFloorPixel(box.top) + 1};
}

}  // namespace

/// Answers `painter(source)` with the state's fill or stroke colour, unless there is nothing to paint into.
template <typename Painter>
TPdfError CPdfGraphics::WithColorSource(TPdfPaint paint, Painter painter)
{
    // Tested before the target, so hidden content does not report its bounds either.
    if (m_clipOnly)
        return TPdfError::None;
    if (!HasTarget())
        return CollectPathBounds();
    if (m_state->Color(paint).Space().IsPattern()) {
        CPdfPatternColorSource source(*this, paint);
        return painter(source);
    }
    CPdfSolidColorSource source(*this, paint);
    return painter(source);
}

TPdfError CPdfGraphics::Fill(TPathFillingRule rule)
{
    return WithColorSource(TPdfPaint::Fill, [&](CPdfPaintSource& source) { return FillPath(rule, source); });
}

TPdfError CPdfGraphics::Stroke()
{
    return WithColorSource(TPdfPaint::Stroke, [&](CPdfPaintSource& source) { return StrokePath(source); });
}

TPdfError CPdfGraphics::FillAndStroke(TPathFillingRule rule)
{
    // Only then does a stroke painted over the fill replace it. With a stroke alpha of 128 the
    // fill would show through the inner half of the line, so both go through a group instead.
    const bool strokeHidesFill =
        m_state->strokeAlpha == 255 && m_state->blendMode == TPdfBlendMode::Normal && !m_state->SoftMask();
    if (strokeHidesFill || m_clipOnly || !HasTarget()) {
        PDF_TRY(Fill(rule));
        return Stroke();
    }
    return WithDevicePath([&](const CPdfRect& bounds) {
        // The stroke reaches at least as far as the path, so its box holds the fill too.
        const CPdfRect strokeBounds = InflateBoundsForStroke(bounds);
        PDF_TRY(CollectBox(strokeBounds));
        const TPdfPixelBox box = PdfPixelsOf(strokeBounds).Intersection(m_state->clipBox);
        return box.IsEmpty() ? TPdfError::None : FillAndStrokeInGroup(rule, box);
    });
}

/// In a knockout group the stroke replaces the fill under it.
TPdfError CPdfGraphics::FillAndStrokeInGroup(TPathFillingRule rule, const TPdfPixelBox& box)
{
    CPdfOffscreenGroup group;
    PDF_TRY(group.Init(*this, box, {.knockout = true}));
    CPdfGraphics& inner = group.Graphics();
    std::swap(m_path, inner.m_path);
    // Declared after the group, so the path comes back before the group is destroyed, on failure
    // too.
    const CPdfScopeExit takePathBack([&] { std::swap(m_path, inner.m_path); });
    PDF_TRY(inner.Fill(rule));
    PDF_TRY(inner.Stroke());

    // The blend mode and the alphas have done their work inside the group.
    CNestedFloor floor(*this);
    // The changes below go to a state that the floor drops at the end of the scope; later paints
    // keep their own blend mode and alpha.
    PDF_TRY(floor.Enter());
    m_state->blendMode = TPdfBlendMode::Normal;
    m_state->fillAlpha = 255;
    return CompositeGroup(group);
}

TPdfError CPdfGraphics::FillOpaque(uint32_t color)
{
    CPdfOpaqueColorSource source(m_target, color);
    return FillPath(TPathFillingRule::NonZero, source);
}

TPdfError CPdfGraphics::InvertFillPath(TPathFillingRule rule, uint32_t color)
{
    CPdfInvertColorSource source(m_target, color);
    return HasTarget() ? FillPath(rule, source) : CollectPathBounds();
}

TPdfError CPdfGraphics::InvertStrokePath(uint32_t color)
{
    CPdfInvertColorSource source(m_target, color);
    return HasTarget() ? StrokePath(source) : CollectPathBounds();
}

TPdfError CPdfGraphics::ClipPath(TPathFillingRule rule)
{
    if (!HasTarget())
        return TPdfError::None;
    return WithDevicePath([&](const CPdfRect& bounds) {
        // The box alone is the whole clip for an upright rectangle: 2.3 to 5.1 keeps pixels 2 to 5
        // in full. Any other shape also needs its coverage in the clip mask.
        m_state->IntersectClipBox(PdfPixelsOf(bounds));
        if (m_state->clipBox.IsEmpty() || m_workspace->devicePath.IsAxisAlignedRect())
            return TPdfError::None;
        PDF_TRY(m_state->DetachClipMask());
        CPdfClipMaskSource source(m_state->OwnClipMask(), m_state->clipBox);
        // Not FillRect, which would report the clip to the collector as if it were a paint.
        PDF_TRY(FillRectSpans(bounds, rule, source));
        // Also reached when the scan found nothing to paint, but not after a failure or
        // cancellation.
        source.Finish();
        return TPdfError::None;
    });
}

TPdfError CPdfGraphics::ApplyPendingClip()
{
    // The flags are taken before any clipping, so a clip that fails does not stay pending.
    const std::array<bool, 2> pending = std::exchange(m_pendingClips, {});
    for (const TPathFillingRule rule : {TPathFillingRule::EvenOdd, TPathFillingRule::NonZero}) {
        if (pending[size_t(rule)])
            PDF_TRY(ClipPath(rule));
    }
    return TPdfError::None;
}

TPdfError CPdfGraphics::FillPath(TPathFillingRule rule, CPdfPaintSource& source)
{
    return WithDevicePath([&](const CPdfRect& bounds) { return FillRect(bounds, rule, source); });
}

/// Fills the workspace's device path, whose box is `bounds`.
TPdfError CPdfGraphics::FillRect(CPdfRect bounds, TPathFillingRule rule, CPdfPaintSource& source)
{
    // FillSpans cuts off whatever lies outside the bounds, so they must hold every pixel that the
    // outline touches. An upright line at x = 5 gets the width 5 to 6 and so has an area below.
    if (m_thinShapes)
        bounds = PixelsContaining(bounds);
    PDF_TRY(CollectBox(bounds));
    // A rectangle without area covers nothing, wherever it lies: snapped, it would paint a solid line of pixels
    // between two pixel edges and nothing on one.
    const bool hasArea = bounds.Width() > 0 && bounds.Height() > 0;
    // Both rules cover the same pixels of a single rectangle, so the rule is not passed on.
    if (m_snapRectangles && hasArea && m_workspace->devicePath.IsAxisAlignedRect())
        return FillRectDirect(PdfPixelsOf(bounds), source);
    return FillRectSpans(bounds, rule, source);
}

TPdfError CPdfGraphics::FillRectDirect(const TPdfPixelBox& box, CPdfPaintSource& source)
{
    const TPdfPixelBox visible = box.Intersection(m_state->clipBox);
    if (visible.IsEmpty())
        return CheckCancelled();
    const TPdfSpan row{visible.x0, visible.x1, kPdfFullCoverage};
    for (int32_t y = visible.y0; y < visible.y1; ++y) {
        // Asked before each row, so a cancelled fill leaves the rows already painted in the
        // target.
        PDF_TRY(CheckCancelled());
        source.PaintRow(y, {&row, 1});
    }
    return TPdfError::None;
}

/// Scans the outlines that `addEdges(table)` gives for the part of `bounds` inside the clip box, if there is one.
template <typename Outliner>
TPdfError CPdfGraphics::FillSpans(const CPdfRect& bounds, TPathFillingRule rule, CPdfPaintSource& source,
                                  Outliner addEdges)
{
    const TPdfPixelBox& clip = m_state->clipBox;
    if (clip.IsEmpty())
        return TPdfError::None;
    const int32_t first = std::max(PdfToSubRow(bounds.bottom), clip.y0 * kPdfSubRowsPerPixel);
    const int32_t end = std::min(PdfToSubRow(bounds.top), clip.y1 * kPdfSubRowsPerPixel);
    const int32_t left = std::max(PdfToUnits(bounds.left), clip.x0 * kPdfUnitsPerPixel);
    const int32_t right = std::min(PdfToUnits(bounds.right), clip.x1 * kPdfUnitsPerPixel);
    // The horizontal limits serve only this test; the table gets the rows and the clip box. A
    // shape whose bottom and top fall in the same sub-row ends here and paints nothing.
    if (first >= end || left >= right)
        return TPdfError::None;

    CPdfEdgeTable& table = m_workspace->edges;
    PDF_TRY(table.Init(first, end, clip));
    PDF_TRY(addEdges(table));
    return m_workspace->scanConverter.FillSpans(table, rule, source, m_signal);
}

TPdfError CPdfGraphics::FillRectSpans(const CPdfRect& bounds, TPathFillingRule rule, CPdfPaintSource& source)
{
    return FillSpans(bounds, rule, source, [this](CPdfEdgeTable& table) {
        // The squares cover the pixels along the outline, and the path's own edges, added next,
        // the inside.
        if (m_thinShapes)
            PDF_TRY(table.AddPathPixelSquares(m_workspace->devicePath, m_state->ctm, m_signal));
        return table.AddPathEdges(m_workspace->devicePath, m_signal);
    });
}

TPdfError CPdfGraphics::StrokePath(CPdfPaintSource& source)
{
    return WithDevicePath([&](const CPdfRect& pathBounds) {
        const CPdfRect bounds = InflateBoundsForStroke(pathBounds);
        PDF_TRY(CollectBox(bounds));
        // The outlines of a stroke may overlap, and by the even-odd rule the overlaps would become
        // holes.
        return FillSpans(bounds, TPathFillingRule::NonZero, source, [this](CPdfEdgeTable& table) {
            const bool isHairline = m_state->EffectiveLineWidth() == 0;
            if (isHairline || m_thinShapes)
                PDF_TRY(table.AddPathPixelSquares(m_workspace->devicePath, m_state->ctm, m_signal));
            // A hairline is done with the squares alone, without dashes. A wider stroke is built
            // from the path in user space, where its width is measured, since the matrix may scale
            // the axes unequally.
            return isHairline ? TPdfError::None
                              : PdfAddStrokeEdges(m_path, *m_state, table, m_record->dashesLeft, m_signal);
        });
    });
}

CPdfRect CPdfGraphics::InflateBoundsForStroke(const CPdfRect& bounds) const
{
    const double halfWidth = std::abs(m_state->EffectiveLineWidth()) / 2;
    if (halfWidth == 0)
        return PixelsContaining(bounds);

    const bool hasMiters = m_state->lineJoin != TPdfLineJoin::Round && m_state->lineJoin != TPdfLineJoin::Bevel;
    // The corner of a square cap lies sqrt 2 half widths from the path, and the tip of a miter up
    // to the miter limit. Width 4 with limit 10 reaches 20; with round joins, about 2.83.
    const double reach = halfWidth * std::max(std::numbers::sqrt2, hasMiters ? m_state->miterLimit : 0);
    const CPdfMatrix& ctm = m_state->ctm;
    // Half the device box of a user-space square that extends by the reach each way. It may be
    // larger than needed under rotation, but bounds too small would cut the stroke off.
    const double reachX = reach * (std::abs(ctm.a) + std::abs(ctm.c));
    const double reachY = reach * (std::abs(ctm.b) + std::abs(ctm.d));
    CPdfRect inflated{bounds.left - reachX, bounds.bottom - reachY, bounds.right + reachX, bounds.top + reachY};
    // A thin line can be narrower than the pixels it must cover: 5.43 to 5.57 grows to 5 to 6.
    if (m_thinShapes) {
        const CPdfRect pixels = PixelsContaining(bounds);
        inflated.Include(pixels.LowerLeft());
        inflated.Include(pixels.UpperRight());
    }
    return inflated;
}
