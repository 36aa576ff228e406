/*
 * Builds paths as two parallel lists, node kinds and their points, and answers questions about
 * their shape. Both lists grow through one helper, which keeps them in step even when memory runs
 * out. A move sets the remembered subpath start, which a later close stores as its point.
 */
#include "raster/raster_path.h"

#include <cmath>
#include <limits>

namespace {

bool IsNear(double a, double b)
{
    constexpr double kTolerance = 1.0 / 128;
    return std::abs(a - b) <= kTolerance;
}

}  // namespace

template <typename... NodePoints>
TPdfError CPdfRasterPath::AddNode(TKind kind, NodePoints... points)
{
    // Room for the points comes first, so once the kind is in, adding them cannot fail, and no
    // kind is left without its points.
    PDF_TRY(m_points.Reserve(m_points.Size() + sizeof...(points)));
    PDF_TRY(m_kinds.Add(kind));
    (PdfIgnore(m_points.Add(points)), ...);
    return TPdfError::None;
}

TPdfError CPdfRasterPath::MoveTo(CPdfPoint point)
{
    if (!IsEmpty() && m_kinds.Last() == TKind::Move)
        m_points.Last() = point;
    else
        PDF_TRY(AddNode(TKind::Move, point));
    m_subpathStart = point;
    return TPdfError::None;
}

TPdfError CPdfRasterPath::LineTo(CPdfPoint point)
{
    return IsEmpty() ? TPdfError::Unexpected : AddNode(TKind::Line, point);
}

TPdfError CPdfRasterPath::CurveTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end)
{
    return IsEmpty() ? TPdfError::Unexpected : AddNode(TKind::Cubic, control1, control2, end);
}

TPdfError CPdfRasterPath::Close()
{
    return IsEmpty() ? TPdfError::None : AddNode(TKind::Close, m_subpathStart);
}

void CPdfRasterPath::Clear()
{
    m_kinds.Clear();
    m_points.Clear();
}

TPdfError CPdfRasterPath::SetTransformed(const CPdfRasterPath& path, const CPdfMatrix& matrix)
{
    // A move has exactly one point, so the same 0 or 1 shortens both lists.
    const size_t dropped = !path.IsEmpty() && path.m_kinds.Last() == TKind::Move;
    Clear();
    PDF_TRY(m_points.SetSizeUninitialized(path.m_points.Size() - dropped));
    PDF_TRY(m_kinds.Append(path.Kinds().first(path.m_kinds.Size() - dropped)));
    std::transform(path.m_points.begin(), path.m_points.end() - dropped, m_points.begin(),
                   [matrix](CPdfPoint point) { return matrix.Transform(point); });
    return TPdfError::None;
}

CPdfRect CPdfRasterPath::Bounds() const
{
    if (IsEmpty())
        return {};
    CPdfPoint low = m_points[0];
    CPdfPoint high = low;
    CPdfPoint zero;  // Stays zero as long as every coordinate is finite.
    for (const CPdfPoint point : m_points) {
        low = {std::min(low.x, point.x), std::min(low.y, point.y)};
        high = {std::max(high.x, point.x), std::max(high.y, point.y)};
        // Infinity or NaN times 0 is NaN, which sticks in the sum, while std::min and std::max
        // would pass over a later NaN.
        zero = zero + point * 0;
    }
    return {low.x + zero.x, low.y + zero.y, high.x, high.y};
}

bool CPdfRasterPath::IsAxisAlignedRect() const
{
    constexpr size_t kCorners = 4;
    if (m_kinds.Size() < kCorners)
        return false;

    const CPdfPoint* points = m_points.Data();
    bool horizontal = IsNear(points[0].y, points[1].y);
    // Sides must alternate in direction. The fourth runs from points[3] to points[0], as 4 % 4 is
    // 0, so (0,0) (10,0) (10,5) (0,5) passes without a close.
    for (size_t corner = 1; corner <= kCorners; ++corner, horizontal = !horizontal) {
        if (corner < kCorners && m_kinds[corner] != TKind::Line)
            return false;
        const CPdfPoint from = points[corner - 1];
        const CPdfPoint to = points[corner % kCorners];
        if (!(horizontal ? IsNear(from.y, to.y) : IsNear(from.x, to.x)))
            return false;
    }

    // So far each node has one point, so node numbers also index points. Lines that stay at the
    // start, closes and one last move may follow.
    size_t node = kCorners;
    const auto isAt = [&](TKind kind) { return node < m_kinds.Size() && m_kinds[node] == kind; };
    while (isAt(TKind::Line) && IsNear(points[node].x, points[0].x) && IsNear(points[node].y, points[0].y))
        ++node;
    while (isAt(TKind::Close))
        ++node;
    return node + isAt(TKind::Move) == m_kinds.Size();
}
