/*
 * Does the plane geometry of rectangles, affine matrices and quadrilaterals. The rectangle tests
 * compare edges and rely on left <= right and bottom <= top. A matrix turns a rectangle into a
 * quadrilateral of four corners, whose bounding box gives the transformed bounds. Barycentric
 * coefficients place a fourth point against a triangle, which settles the order in which four
 * points go round.
 */
#include "core/geometry.h"

#include <cmath>
#include <numbers>

bool CPdfRect::Contains(CPdfPoint point) const
{
    return left < point.x && point.x < right && bottom < point.y && point.y < top;
}

bool CPdfRect::Overlaps(const CPdfRect& other) const
{
    // A rectangle of zero width still overlaps one that it lies strictly inside: x from 1 to 1
    // against 0 to 2 passes, as 2 > 1 and 1 > 0.
    return other.right > left && right > other.left && other.top > bottom && top > other.bottom;
}

CPdfRect CPdfRect::Intersection(const CPdfRect& other) const
{
    const double x = std::max(left, other.left);
    const double y = std::max(bottom, other.bottom);
    // The outer max stops the far edge from falling below the near one: x from 0 to 1 against 3 to
    // 4 gives 3 to 3, not 3 to 1.
    return {x, y, std::max(x, std::min(right, other.right)), std::max(y, std::min(top, other.top))};
}

bool CPdfRect::Intersect(const CPdfRect& other)
{
    if (!Overlaps(other))
        return false;
    *this = Intersection(other);
    return true;
}

void CPdfRect::Include(CPdfPoint point)
{
    *this = {std::min(left, point.x), std::min(bottom, point.y), std::max(right, point.x), std::max(top, point.y)};
}

void CPdfRect::Offset(CPdfPoint vector)
{
    *this = {left + vector.x, bottom + vector.y, right + vector.x, top + vector.y};
}

CPdfPoint CPdfRect::VectorDistanceFromPoint(CPdfPoint point) const
{
    const auto along = [](double at, double low, double high) {
        // The sign gives the direction: against 0 to 3, 5 gives -2 and -1 gives 1.
        return at < low ? low - at : at > high ? high - at : 0;
    };
    return {along(point.x, left, right), along(point.y, bottom, top)};
}

CPdfMatrix CPdfMatrix::Rotation(double degrees)
{
    // Single-precision pi: callers compare these values with ones that they have stored.
    const double radians = degrees * double(std::numbers::pi_v<float>) / 180;
    return {std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), 0, 0};
}

bool CPdfMatrix::Inverse(CPdfMatrix& result) const
{
    const double det = Determinant();
    if (det == 0)
        return false;
    // Invert passes this very matrix as `result`, so all six values must be computed before the
    // first is stored.
    result = {d / det, -b / det, -c / det, a / det, (f * c - e * d) / det, (e * b - f * a) / det};
    return true;
}

CPdfMatrix CPdfMatrix::Mapping(const CPdfRect& from, const CPdfRect& to)
{
    const auto axis = [](double from0, double from1, double to0, double to1, double& scale, double& offset) {
        scale = from1 != from0 ? (to1 - to0) / (from1 - from0) : 1;
        if (!std::isfinite(scale))
            scale = 1;
        // Taking 0..10 onto 100..120 gives scale 2 and offset 100; taking 5..5 there gives scale 1
        // and offset 95, which still puts 5 at 100.
        offset = to0 - scale * from0;
    };
    CPdfMatrix m;
    axis(from.left, from.right, to.left, to.right, m.a, m.e);
    axis(from.bottom, from.top, to.bottom, to.top, m.d, m.f);
    return m;
}

CPdfRect CPdfMatrix::TransformBounds(const CPdfRect& rect) const
{
    return CPdfQuadrilateral(rect, *this).BoundingRect();
}

// The corners follow the perimeter, because Contains joins each one to the next.
CPdfQuadrilateral::CPdfQuadrilateral(const CPdfRect& rect, const CPdfMatrix& matrix)
    : corners{matrix.Transform({rect.left, rect.bottom}), matrix.Transform({rect.left, rect.top}),
              matrix.Transform({rect.right, rect.top}), matrix.Transform({rect.right, rect.bottom})}
{}

CPdfRect CPdfQuadrilateral::BoundingRect() const
{
    CPdfRect bounds = CPdfRect::FromCorners(corners[0], corners[1]);
    bounds.Include(corners[2]);
    bounds.Include(corners[3]);
    return bounds;
}

bool CPdfQuadrilateral::Contains(CPdfPoint point) const
{
    // Each edge below the point flips the answer. In the unit square, (0.5, 0.5) has one edge
    // below it and is inside; (0.5, 2) has two and is outside. The strict test on x skips vertical
    // edges, for which the division would be by zero.
    bool inside = false;
    for (size_t i = 0; i < corners.size(); ++i) {
        const CPdfPoint a = corners[i];
        const CPdfPoint b = corners[(i + 1) % corners.size()];
        if (std::min(a.x, b.x) < point.x && point.x < std::max(a.x, b.x) &&
            point.y > a.y + (b.y - a.y) * (point.x - a.x) / (b.x - a.x))
            inside = !inside;
    }
    return inside;
}

TPdfBarycentric PdfBarycentric(CPdfPoint point, CPdfPoint t0, CPdfPoint t1, CPdfPoint t2)
{
    const auto dot = [](CPdfPoint p, CPdfPoint q) { return p.x * q.x + p.y * q.y; };
    const CPdfPoint toPoint = point - t0, first = t1 - t0, second = t2 - t0;
    const double alongFirst = dot(toPoint, first), alongSecond = dot(toPoint, second), shared = dot(first, second);
    const double scale = 1 / (first.LenSq() * second.LenSq() - shared * shared);
    return {.v = (first.LenSq() * alongSecond - alongFirst * shared) * scale,
            .u = (alongFirst * second.LenSq() - alongSecond * shared) * scale};
}

bool PdfOrderQuadrilateral(const std::array<CPdfPoint, 4>& points, CPdfQuadrilateral& result)
{
    const auto [p0, p1, p2, p3] = points;
    const auto [v, u] = PdfBarycentric(p3, p0, p1, p2);
    const bool isInsideAngle = u >= 0 && v >= 0;
    // Both negative puts p0 inside the triangle of the others; the second case does so for p1 or
    // p2, and the third for p3.
    if ((u < 0 && v < 0) || (u + v >= 1 && !isInsideAngle) || (u + v < 1 && isInsideAngle))
        return false;
    // The new point goes between the two corners whose edge it lies beyond. For (0,0), (1,0),
    // (0,1), (1,1), u and v are both 1, so p3 goes between p1 and p2.
    result.corners = v < 0 ? std::array{p0, p3, p1, p2} : u < 0 ? points : std::array{p0, p1, p3, p2};
    return true;
}
