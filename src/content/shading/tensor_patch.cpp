/*
 * Paints one bicubic patch by cutting it into a grid of small quadrilaterals, each filled with one
 * flat colour. Paint chooses the number of divisions from the size of the patch in pixels, the
 * same for both directions, and PaintRow fills the strip between two values of v. CurveAt reduces
 * the sixteen points to a single cubic over u, so that a strip needs only its two border curves.
 * Rows and cells that miss the target are skipped.
 */
#include "content/shading/tensor_patch.h"

#include "core/numbers.h"
#include "raster/graphics.h"

#include <cmath>

namespace {

using TCurve = std::array<CPdfPoint, 4>;

// Limits a huge patch to about a million cells; beyond that they grow larger than a pixel.
constexpr int32_t kMaxDivisions = 1024;

/// Where the control point p(i, j) stands among a patch's points.
constexpr size_t kPlaces[4][4] = {{0, 1, 2, 3}, {11, 12, 13, 4}, {10, 15, 14, 5}, {9, 8, 7, 6}};

CPdfPoint PointOn(const TCurve& curve, double t)
{
    const double s = 1 - t;
    return curve[0] * (s * s * s) + curve[1] * (3 * t * s * s) + curve[2] * (3 * t * t * s) + curve[3] * (t * t * t);
}

/// The curve over u that the surface has at v.
TCurve CurveAt(const TPdfTensorPatch& patch, double v)
{
    TCurve curve;
    for (size_t i = 0; i < curve.size(); ++i) {
        const size_t* at = kPlaces[i];
        curve[i] = PointOn({patch.points[at[0]], patch.points[at[1]], patch.points[at[2]], patch.points[at[3]]}, v);
    }
    return curve;
}

CPdfRect BoundsOf(std::span<const CPdfPoint> points)
{
    CPdfRect bounds = CPdfRect::FromCorners(points[0], points[0]);
    for (const CPdfPoint point : points)
        bounds.Include(point);
    return bounds;
}

bool Touches(const CPdfRect& bounds, const TPdfBitmap& target)
{
    return bounds.Overlaps({-1, -1, double(target.width), double(target.height)});
}

/// Of the four corners, in the order of the patch's.
double Bilinear(std::array<double, 4> corners, double u, double v)
{
    return corners[0] * (1 - u) * (1 - v) + corners[3] * u * (1 - v) + corners[1] * (1 - u) * v + corners[2] * u * v;
}

uint32_t ColorAt(const TPdfTensorPatch& patch, IPdfParameterColors* function, double u, double v)
{
    // Here the parameter is interpolated, not the colour, so between two corners the function can
    // pass through colours that neither of them has.
    if (function)
        return function->ColorOf(Bilinear(patch.parameters, u, v));
    const auto mix = [&](int shift) {
        const auto corner = [&](size_t index) { return double(patch.colors[index] >> shift & 0xFF); };
        return PdfSaturate<uint8_t>(Bilinear({corner(0), corner(1), corner(2), corner(3)}, u, v));
    };
    return PdfMakeARGB(0xFF, mix(16), mix(8), mix(0));
}

TPdfError FillCell(CPdfGraphics& graphics, const TCurve& corners, uint32_t color)
{
    graphics.ClearPath();
    PDF_TRY(graphics.MoveTo(corners[0]));
    for (const CPdfPoint corner : std::span(corners).subspan(1))
        PDF_TRY(graphics.LineTo(corner));
    PDF_TRY(graphics.ClosePath());
    return graphics.FillOpaque(color);
}

TPdfError PaintRow(const TPdfTensorPatch& patch, IPdfParameterColors* function, int32_t row, int32_t divisions,
                   CPdfGraphics& graphics)
{
    const double count = divisions;
    const TCurve near = CurveAt(patch, row / count), far = CurveAt(patch, (row + 1) / count);
    // A cubic stays within the hull of its control points, so when these eight miss the target,
    // the whole strip does.
    if (!Touches(BoundsOf(std::array{near[0], near[1], near[2], near[3], far[0], far[1], far[2], far[3]}),
                 graphics.Target()))
        return TPdfError::None;

    TCurve cell = {{{}, near[0], far[0], {}}};
    for (int32_t column = 0; column < divisions; ++column) {
        const double u = (column + 1) / count;
        // The previous cell's points at near and far become the first and last corners of this
        // one, so neighbours share their corners exactly.
        cell = {cell[1], PointOn(near, u), PointOn(far, u), cell[2]};
        if (Touches(BoundsOf(cell), graphics.Target()))
            PDF_TRY(FillCell(graphics, cell, ColorAt(patch, function, (column + 0.5) / count, (row + 0.5) / count)));
    }
    return graphics.CheckCancelled();
}

}  // namespace

TPdfError TPdfTensorPatch::Paint(CPdfGraphics& graphics, IPdfParameterColors* function) const
{
    const CPdfRect bounds = BoundsOf(points);
    if (!Touches(bounds, graphics.Target()))
        return TPdfError::None;
    // A box from 10.2 to 109.7 by 20.5 to 44.9 counts as 100 by 25 pixels and gives 50 divisions:
    // 2500 cells for 2500 pixels. The added 1 leaves even a patch without extent one division.
    const double width = std::trunc(bounds.right) - std::trunc(bounds.left) + 1;
    const double height = std::trunc(bounds.top) - std::trunc(bounds.bottom) + 1;
    const int32_t divisions = std::min(PdfSaturate(std::sqrt(width * height)), kMaxDivisions);
    for (int32_t row = 0; row < divisions; ++row)
        PDF_TRY(PaintRow(*this, function, row, divisions, graphics));
    return TPdfError::None;
}
