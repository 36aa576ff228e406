/*
 * Converts between the flat number array of a dictionary and groups of four corners, and does the
 * geometry on them. Loading and writing keep the stored corner order, which need not run around
 * the outline. PdfPolygonContains joins its corners in the order given, so stored corners need
 * PdfOutlineCorners first.
 */
#include "annotations/quadrilaterals.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kNumbersPerQuadrilateral = 8;

}  // namespace

TPdfError PdfLoadQuadPoints(const CPdfDictionary& dictionary, CPdfResolver& resolver, CPdfQuadrilaterals& result)
{
    const CPdfArray* points = nullptr;
    if (const TPdfError error = dictionary.GetValueEx("QuadPoints", points, resolver); Failed(error))
        return OnlyFatal(error);
    // Whole division drops an incomplete last group: 17 numbers give 2 quadrilaterals and the last
    // number is ignored.
    const size_t count = points->Size() / kNumbersPerQuadrilateral;
    PDF_TRY(result.Reserve(result.Size() + count));
    for (size_t i = 0; i < count; ++i) {
        double numbers[kNumbersPerQuadrilateral];
        for (size_t k = 0; k < kNumbersPerQuadrilateral; ++k)
            PDF_TRY(points->GetValueEx(i * kNumbersPerQuadrilateral + k, numbers[k], resolver));
        CPdfQuadrilateral quadrilateral;
        // Numbers pair up as x, y: corner 1 takes numbers 2 and 3, which for the second
        // quadrilateral are array elements 10 and 11.
        for (size_t k = 0; k < 4; ++k)
            quadrilateral.corners[k] = {numbers[2 * k], numbers[2 * k + 1]};
        PDF_TRY(result.Add(quadrilateral));
    }
    return TPdfError::None;
}

TPdfError PdfWriteQuadPoints(std::span<const CPdfQuadrilateral> quadrilaterals, CPdfDictionary& dictionary)
{
    CPdfArrayPtr points;
    PDF_TRY(PdfCreate(points));
    for (const CPdfQuadrilateral& quadrilateral : quadrilaterals)
        for (const CPdfPoint& corner : quadrilateral.corners) {
            PDF_TRY(points->AddValueEx(corner.x));
            PDF_TRY(points->AddValueEx(corner.y));
        }
    // Set only once the array is complete, so a failure above leaves the dictionary as it was. No
    // quadrilaterals give an empty array.
    return dictionary.SetValueEx("QuadPoints", points);
}

/// Counts the edges that pass strictly below the point; an odd count is inside.
bool PdfPolygonContains(const std::array<CPdfPoint, 4>& corners, CPdfPoint point)
{
    bool inside = false;
    for (size_t i = 0; i < corners.size(); ++i) {
        const CPdfPoint a = corners[i];
        const CPdfPoint b = corners[(i + 1) % corners.size()];
        if (!(std::min(a.x, b.x) < point.x && point.x < std::max(a.x, b.x)))
            continue;
        // The test above lets no vertical edge through, so the divisor is never zero. For the edge
        // from (0, 0) to (4, 2) and x = 1, y is 0 + 1 * 2 / 4 = 0.5.
        const double y = a.y + (point.x - a.x) * (b.y - a.y) / (b.x - a.x);
        if (point.y > y)
            inside = !inside;
    }
    return inside;
}

bool PdfAreFinite(std::span<const CPdfPoint> points)
{
    return std::ranges::all_of(points, [](const CPdfPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

CPdfRect PdfRectWithCorners(const CPdfRect& rect, const std::array<CPdfPoint, 4>& corners, bool first)
{
    // Starting from a box of no size at the first corner keeps `rect` out of the result.
    CPdfRect result = first ? CPdfRect::FromCorners(corners[0], corners[0]) : rect;
    for (const CPdfPoint& corner : corners)
        result.Include(corner);
    return result;
}

std::array<CPdfPoint, 4> PdfOutlineCorners(const CPdfQuadrilateral& quadrilateral)
{
    // The ordering leaves its output unset when it fails.
    if (CPdfQuadrilateral ordered; PdfOrderQuadrilateral(quadrilateral.corners, ordered))
        return ordered.corners;
    const auto& q = quadrilateral.corners;
    // Swapping the last two turns a row-by-row order into a loop; joined as stored, such corners
    // would cross like a bow tie.
    return {q[0], q[1], q[3], q[2]};
}

void PdfTransformQuadrilaterals(std::span<CPdfQuadrilateral> quadrilaterals, const CPdfMatrix& matrix)
{
    // Changes the corners in place and keeps their order, even where the matrix mirrors them.
    for (CPdfQuadrilateral& quadrilateral : quadrilaterals)
        for (CPdfPoint& corner : quadrilateral.corners)
            corner = matrix.Transform(corner);
}
