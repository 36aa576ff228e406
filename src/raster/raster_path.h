#pragma once

#include "core/containers/vector.h"
#include "core/geometry.h"

/// A sequence of subpaths. It starts with a move, and never has two moves in a row.
class CPdfRasterPath {
public:
    enum class TKind : uint8_t { Move, Line, Cubic, Close };

    bool IsEmpty() const { return m_kinds.IsEmpty(); }
    std::span<const TKind> Kinds() const { return m_kinds; }

    /// The nodes' points in order: two control points and the end for a cubic, one point for any other node. The
    /// point of a close is the start of its subpath.
    std::span<const CPdfPoint> Points() const { return m_points; }

    /// The path must not be empty.
    CPdfPoint CurrentPoint() const { return m_points.Last(); }

    TPdfError MoveTo(CPdfPoint point);

    /// Both answer Unexpected for an empty path.
    TPdfError LineTo(CPdfPoint point);
    TPdfError CurveTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end);

    /// Does nothing to an empty path.
    TPdfError Close();

    /// Keeps the memory for the next path.
    void Clear();

    /// Becomes `path` under `matrix`, without the move that it may end in.
    TPdfError SetTransformed(const CPdfRasterPath& path, const CPdfMatrix& matrix);

    /// The box around all points, control points included. Not a number when a point is not finite.
    CPdfRect Bounds() const;

    /// Whether the path is one rectangle whose sides are parallel to the axes within 1/128 unit.
    bool IsAxisAlignedRect() const;

    /// Calls `visitor(kind, points)` for each node until it fails. `points[0]` is where the node starts and the
    /// node's own points follow; for a move, only `points[1]` counts.
    template <typename Visitor>
    TPdfError ForEachNode(Visitor visitor) const
    {
        if (IsEmpty())
            return TPdfError::None;
        const CPdfPoint* points = m_points.Data();
        const CPdfPoint opening[] = {points[0], points[0]};
        for (size_t node = 0; node < m_kinds.Size(); ++node) {
            const TKind kind = m_kinds[node];
            PDF_TRY(visitor(kind, node == 0 ? opening : points));
            points += node == 0 ? 0 : kind == TKind::Cubic ? 3 : 1;
        }
        return TPdfError::None;
    }

private:
    template <typename... NodePoints>
    TPdfError AddNode(TKind kind, NodePoints... points);

    CPdfVector<TKind> m_kinds;
    CPdfVector<CPdfPoint> m_points;
    CPdfPoint m_subpathStart;
};
