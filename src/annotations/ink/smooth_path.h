#pragma once

// The ink engine turns captured pen points into smooth cubic strokes. For every stroke it stores the control points
// of its centre line, and it keeps a ready-to-draw outline of all strokes: a centre line to stroke, or an area to fill
// with the nonzero rule, as the subclass decides (ink_paths.h).
//
// Capture: BeginStroke, AddPoint for each point, EndStroke. With smoothing on, the points are taken as control points
// and every segment ends midway between its second control point and the next segment's first, so that segments
// join smoothly; with smoothing off, points are taken four at a time, sharing end points, which replays stored
// control points exactly. The unfinished end of the stroke in progress, with any provisional points, is the tail: it
// is built on demand and never enters the stored strokes.
//
// A path belongs to one thread at a time. Operations that grow it answer NoMemory and keep what they appended.

#include "annotations/ink/ink_geometry.h"
#include "core/containers/vector.h"
#include "core/ref.h"

namespace ovdraw {

/// The number of committed outline elements that a drawer has consumed.
struct IncrementalIterationHandle {
    int32_t position = 0;
};

class SmoothPath : public CPdfRefObjectBase {
public:
    /// An area to fill, or a centre line to stroke with the path's width.
    virtual bool IsFilled() const = 0;

    /// An empty path of the same kind and parameters.
    virtual TPdfError Clone(CPdfAutoReleasePtr<SmoothPath>& result) const = 0;

    /// Ends a stroke in progress first. InvalidArgument for a point that is not finite.
    TPdfError BeginStroke(const InkPoint& point);

    /// Starts a stroke when none is in progress. InvalidArgument for a point that is not finite.
    TPdfError AddPoint(const InkPoint& point);

    /// A point that only the tail shows, until the next capture operation drops it.
    TPdfError AddProvisionalPoint(const InkPoint& point);

    /// Does nothing when no stroke is in progress.
    TPdfError EndStroke();

    /// Drops every stroke; the smoothing mode stays.
    void Clear();

    bool IsStrokeInProgress() const { return m_window.count > 0; }
    void SetSmoothing(bool smoothing) { m_smoothing = smoothing; }
    bool Smoothing() const { return m_smoothing; }

    /// The committed outline. With a position, from where that drawer stopped (one element earlier inside a run of
    /// curves and lines, so that it joins up), and the position moves to the end.
    const PathElement* OutlineFrom(IncrementalIterationHandle* position) const;
    const PathElement* OutlineEnd() const { return m_outline.end(); }

    /// The tail of the stroke in progress; empty, with success, without one.
    TPdfError Tail(std::span<const PathElement>& tail);

    /// Bounds of what is drawn: those of a centre line are widened by half the width.
    BoundingBox OutlineBounds() const { return InflateBox(m_outlineBounds); }
    TPdfError TailBounds(BoundingBox& box);
    const BoundingBox& ControlPointBounds() const { return m_controlBounds; }

    /// The stored control points: a start point, then three for each segment. Indexes are not checked.
    size_t StrokeCount() const { return m_strokes.Size(); }
    size_t PointCount(size_t stroke) const { return m_strokes[stroke].Size(); }
    const InkPoint& PointAt(size_t stroke, size_t index) const { return m_strokes[stroke][index]; }
    std::span<const InkPoint> Stroke(size_t stroke) const { return m_strokes[stroke]; }

    /// A new path of the same kind with the stored points mapped, outlined with this path's widths. Points of a stroke
    /// in progress that are still only in the smoothing window are not copied.
    TPdfError Transformed(const AffineTransform& transform, CPdfAutoReleasePtr<SmoothPath>& result) const;

    /// A new path without what the segment start-end, swept by a square of side `width`, touches; null when it
    /// touches nothing. Strokes that are touched are dropped whole, or with `splitStrokes` cut into what remains.
    /// `erased`, when given, receives the bounds of what went.
    TPdfError Erase(const InkPoint& start, const InkPoint& end, float width, bool splitStrokes, BoundingBox* erased,
                    CPdfAutoReleasePtr<SmoothPath>& result) const;

    /// Whether the eraser segment meets the stored points' box mapped through the transform.
    bool EraserMayTouch(const InkPoint& start, const InkPoint& end, float width,
                        const AffineTransform& transform) const;

protected:
    /// Half the nib, by which the bounds of a centre line are widened.
    struct TExtent {
        float x, y;
    };
    virtual TExtent HalfExtent() const = 0;

    /// How one stroke becomes outline: its start point, then each of its segments. An emitter may change its copy of
    /// the points.
    virtual TPdfError EmitStart(InkPoint point) = 0;
    virtual TPdfError EmitCurve(Cubic curve) = 0;

    /// Appends the outline of the stroke in progress from the window's first point on.
    virtual TPdfError BuildTail();

    TPdfError Append(const PathElement& element) { return m_target->Add(element); }
    TPdfError MoveTo(float x, float y) { return Append({PathElement::TKind::MoveTo, 0, 0, 0, 0, x, y}); }
    TPdfError LineTo(float x, float y) { return Append({PathElement::TKind::LineTo, 0, 0, 0, 0, x, y}); }
    TPdfError CurveTo(float x1, float y1, float x2, float y2, float x3, float y3)
    {
        return Append({PathElement::TKind::CurveTo, x1, y1, x2, y2, x3, y3});
    }

    /// The bounds of what an emitter appended: a cubic, or the box of a dot or a nib.
    void UpdateCurveBounds(const Cubic& curve);
    void UpdateBoxBounds(const BoundingBox& box);

private:
    static constexpr int kWindowSize = 4;
    static constexpr int kEraseDepth = 24;

    struct TWindow {
        InkPoint points[kWindowSize];
        int count = 0;
    };

    struct TPiece {
        Cubic curve;
        bool erased;
    };

    /// Takes a point into the window; true when that completes a segment.
    bool PushWindowPoint(TWindow& window, const InkPoint& point, Cubic& segment) const;
    static Cubic PaddedSegment(TWindow& window);

    TPdfError CommitStart(const InkPoint& point);
    TPdfError CommitCurve(const Cubic& curve);
    TPdfError Replay(std::span<const InkPoint> stroke, const AffineTransform* transform);
    TPdfError RebuildTail();
    void InvalidateTail();
    BoundingBox InflateBox(const BoundingBox& box) const;

    TPdfError ErasePieces(const Cubic& curve, const InkPoint& start, const InkPoint& end, float width, int depth,
                          CPdfVector<TPiece>& pieces) const;

    TWindow m_window;
    bool m_smoothing = true;
    CPdfVector<PathElement> m_outline;
    CPdfVector<PathElement> m_tail;
    CPdfVector<PathElement>* m_target = &m_outline;
    BoundingBox m_tailBounds;
    BoundingBox m_outlineBounds;
    BoundingBox m_controlBounds;
    CPdfVector<InkPoint> m_provisional;
    bool m_tailValid = false;
    CPdfVector<CPdfVector<InkPoint>> m_strokes;
};

using PathHandle = CPdfAutoReleasePtr<SmoothPath>;

}  // namespace ovdraw
