/*
 * Collects captured points in a small window, turns them into cubic segments, and stores each
 * segment's control points while the subclass appends the matching outline. Committed segments
 * pass through CommitStart and CommitCurve; the tail runs a copy of the window through the same
 * emitters with m_target switched to a separate buffer. Replay feeds stored points straight to the
 * commit methods, which is how transformed and erased copies are made without smoothing them
 * again. A stored stroke holds one start point and three more per segment, and the loops over
 * strokes depend on that layout.
 */
#include "annotations/ink/smooth_path.h"

#include <array>
#include <numbers>

namespace ovdraw {

namespace {

bool IsFinite(const InkPoint& point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

/// The middle point of an erased piece's split: its neighbours' mean pressure and altitude, and their mean tilt.
void BlendPenData(InkPoint& middle, const InkPoint& from, const InkPoint& to)
{
    // The position comes from the split; only the pen data is filled in here.
    middle.pressure = (from.pressure + to.pressure) / 2;
    middle.altitude = (from.altitude + to.altitude) / 2;
    middle.tiltX = from.tiltX + to.tiltX;
    middle.tiltY = from.tiltY + to.tiltY;
    if (!PdfNormalizeVector(middle.tiltX, middle.tiltY)) {
        middle.tiltX = -from.tiltY;  // Opposite tilts: a quarter turn from the first.
        middle.tiltY = from.tiltX;
    }
}

}  // namespace

void SmoothPath::InvalidateTail()
{
    // The elements in m_tail stay until RebuildTail clears them; the flag alone marks them as
    // outdated.
    m_provisional.Clear();
    m_tailValid = false;
    m_tailBounds = {};
}

bool SmoothPath::PushWindowPoint(TWindow& window, const InkPoint& point, Cubic& segment) const
{
    const InkPoint& last = window.points[window.count - 1];
    // With smoothing off, repeated points must be kept, since dropping one would shift the
    // grouping of all later control points.
    if (m_smoothing && point.x == last.x && point.y == last.y)
        return false;
    if (window.count < kWindowSize) {
        window.points[window.count++] = point;
        return false;
    }
    InkPoint* slots = window.points;
    // The fourth point's position gives way to the midpoint of the third and the new point: (2, 0)
    // and (4, 2) end the segment at (3, 1). The new point becomes the next segment's first control
    // point, so the tangent carries on through the joint. The fourth point's pressure and tilt
    // stay.
    if (m_smoothing) {
        slots[3].x = (slots[2].x + point.x) / 2;
        slots[3].y = (slots[2].y + point.y) / 2;
    }
    segment = {slots[0], slots[1], slots[2], slots[3]};
    // The end is shared, so the next segment already has its start and first control point. A
    // segment is therefore completed only by the point after its fourth.
    slots[0] = slots[3];
    slots[1] = point;
    window.count = 2;
    return true;
}

Cubic SmoothPath::PaddedSegment(TWindow& window)
{
    // Repeats the last point in the free slots, so a single point gives a curve with four equal
    // points. The window must hold at least one.
    for (int i = window.count; i < kWindowSize; ++i)
        window.points[i] = window.points[window.count - 1];
    window.count = 0;
    return {window.points[0], window.points[1], window.points[2], window.points[3]};
}

TPdfError SmoothPath::CommitStart(const InkPoint& point)
{
    PDF_TRY(m_strokes.Add({}));
    PDF_TRY(m_strokes.Last().Add(point));
    m_controlBounds.Add(point);
    return EmitStart(point);
}

TPdfError SmoothPath::CommitCurve(const Cubic& curve)
{
    // The start is left out because it is already the stroke's last stored point. Segment k
    // therefore starts at index 3k.
    PDF_TRY(m_strokes.Last().Append(std::array{curve.c1, curve.c2, curve.p3}));
    for (const InkPoint* point : {&curve.c1, &curve.c2, &curve.p3})
        m_controlBounds.Add(*point);
    return EmitCurve(curve);
}

TPdfError SmoothPath::BeginStroke(const InkPoint& point)
{
    // Checked before anything changes, so a rejected point leaves the stroke in progress as it
    // was.
    if (!IsFinite(point))
        return TPdfError::InvalidArgument;
    PDF_TRY(EndStroke());
    // EndStroke returns early without a stroke in progress, and provisional points may have been
    // added even then.
    InvalidateTail();
    m_window.points[0] = point;
    m_window.count = 1;
    return CommitStart(point);
}

TPdfError SmoothPath::AddPoint(const InkPoint& point)
{
    if (!IsFinite(point))
        return TPdfError::InvalidArgument;
    if (!IsStrokeInProgress())
        return BeginStroke(point);
    InvalidateTail();
    Cubic segment;
    return PushWindowPoint(m_window, point, segment) ? CommitCurve(segment) : TPdfError::None;
}

TPdfError SmoothPath::AddProvisionalPoint(const InkPoint& point)
{
    if (!IsFinite(point))
        return TPdfError::InvalidArgument;
    // The earlier provisional points stay, so the tail grows by one point with each call.
    m_tailValid = false;
    return m_provisional.Add(point);
}

TPdfError SmoothPath::EndStroke()
{
    if (!IsStrokeInProgress())
        return TPdfError::None;
    InvalidateTail();
    // The window is emptied before the commit, so the stroke counts as ended even if the commit
    // fails.
    return CommitCurve(PaddedSegment(m_window));
}

void SmoothPath::Clear()
{
    m_strokes.Clear();
    m_controlBounds = {};
    m_window.count = 0;
    m_outline.Clear();
    m_tail.Clear();
    m_target = &m_outline;
    m_outlineBounds = {};
    InvalidateTail();
}

TPdfError SmoothPath::BuildTail()
{
    // A copy of the window, so that the stroke in progress goes on where it was.
    TWindow window = m_window;
    PDF_TRY(EmitStart(window.points[0]));
    for (const InkPoint& point : m_provisional) {
        Cubic segment;
        if (PushWindowPoint(window, point, segment))
            PDF_TRY(EmitCurve(segment));
    }
    return EmitCurve(PaddedSegment(window));
}

TPdfError SmoothPath::RebuildTail()
{
    if (m_tailValid)
        return TPdfError::None;
    m_tail.Clear();
    m_tailBounds = {};
    if (IsStrokeInProgress()) {
        m_target = &m_tail;
        const TPdfError error = BuildTail();
        // Switched back before the error is returned; otherwise later commits would go into the
        // tail. After a failure the tail stays invalid and the next request builds it anew.
        m_target = &m_outline;
        PDF_TRY(error);
    }
    m_tailValid = true;
    return TPdfError::None;
}

TPdfError SmoothPath::Tail(std::span<const PathElement>& tail)
{
    PDF_TRY(RebuildTail());
    // A view of m_tail, not a copy: it holds only until the tail is rebuilt or the path is
    // cleared.
    tail = m_tail;
    return TPdfError::None;
}

TPdfError SmoothPath::TailBounds(BoundingBox& box)
{
    PDF_TRY(RebuildTail());
    box = InflateBox(m_tailBounds);
    return TPdfError::None;
}

void SmoothPath::UpdateCurveBounds(const Cubic& curve)
{
    const BoundingBox polygon = PdfControlPolygonBounds(curve);
    // A cubic stays within the box of its control points. The tail takes that larger box as it is.
    if (m_target == &m_tail)
        m_tailBounds.Add(polygon);
    else if (!m_outlineBounds.Contains(polygon))
        m_outlineBounds.Add(PdfBezierBounds(curve));  // Exact bounds only when the curve may reach beyond the box.
}

void SmoothPath::UpdateBoxBounds(const BoundingBox& box)
{
    (m_target == &m_tail ? m_tailBounds : m_outlineBounds).Add(box);
}

BoundingBox SmoothPath::InflateBox(const BoundingBox& box) const
{
    // A perfectly straight horizontal or vertical line has a box without area, and must still show its width.
    if (IsFilled() || box.IsEmpty())
        return box;
    const TExtent extent = HalfExtent();
    return box.Widened(extent.x, extent.y);
}

const PathElement* SmoothPath::OutlineFrom(IncrementalIterationHandle* position) const
{
    if (!position)
        return m_outline.begin();
    // The position is a count of elements, so it stays usable when the outline grows. It must not
    // exceed the outline's size, so after Clear it has to start again from 0.
    const PathElement* first = m_outline.begin() + position->position;
    // With nothing new, the end is returned and no element is read. If 5 elements were consumed
    // and the sixth is a curve, the result points to the fifth.
    if (first != m_outline.end() && first->kind != PathElement::TKind::MoveTo)
        --first;  // Drawing starts from the end point of the element before.
    position->position = int32_t(m_outline.Size());
    return first;
}

TPdfError SmoothPath::Replay(std::span<const InkPoint> stroke, const AffineTransform* transform)
{
    const auto mapped = [&](const InkPoint& point) { return transform ? transform->Apply(point) : point; };
    // The stroke must not be empty. Segments go directly to the commit methods and never enter the
    // window.
    InkPoint previous = mapped(stroke[0]);
    PDF_TRY(CommitStart(previous));
    for (size_t i = 1; i + 2 < stroke.size(); i += 3) {
        const Cubic curve{previous, mapped(stroke[i]), mapped(stroke[i + 1]), mapped(stroke[i + 2])};
        PDF_TRY(CommitCurve(curve));
        previous = curve.p3;
    }
    return TPdfError::None;
}

TPdfError SmoothPath::Transformed(const AffineTransform& transform, CPdfAutoReleasePtr<SmoothPath>& result) const
{
    CPdfAutoReleasePtr<SmoothPath> copy;
    PDF_TRY(Clone(copy));
    for (const CPdfVector<InkPoint>& stroke : m_strokes)
        PDF_TRY(copy->Replay(stroke, &transform));
    result = std::move(copy);
    return TPdfError::None;
}

TPdfError SmoothPath::ErasePieces(const Cubic& curve, const InkPoint& start, const InkPoint& end, float width,
                                  int depth, CPdfVector<TPiece>& pieces) const
{
    const BoundingBox box = PdfControlPolygonBounds(curve);
    // Tested against the box of the control points, which encloses the curve: a miss keeps the
    // whole piece without further splitting.
    if (!PdfSegmentTouchesBox(start, end, box, width))
        return pieces.Add({curve, false});
    // A fixed depth ends the splitting also for an eraser without width and for coordinates too coarse to halve.
    const float smallest = width / 8;
    // A piece that is still touched when it is smaller than an eighth of the eraser in both
    // directions goes entirely: for a width of 8, anything less than 1 by 1.
    if (depth == kEraseDepth || (box.maxX - box.minX < smallest && box.maxY - box.minY < smallest))
        return pieces.Add({curve, true});
    Cubic first;
    Cubic second;
    PdfSplitBezier(curve, 0.5f, &first, &second);
    BlendPenData(first.p3, curve.p0, curve.p3);
    // Both halves share the blended point, so that they join with equal pen data if both survive.
    second.p0 = first.p3;
    // First half before second, so that the pieces are listed in stroke order, as Erase needs to
    // join them.
    PDF_TRY(ErasePieces(first, start, end, width, depth + 1, pieces));
    return ErasePieces(second, start, end, width, depth + 1, pieces);
}

TPdfError SmoothPath::Erase(const InkPoint& start, const InkPoint& end, float width, bool splitStrokes,
                            BoundingBox* erased, CPdfAutoReleasePtr<SmoothPath>& result) const
{
    result = nullptr;
    if (!PdfSegmentTouchesBox(start, end, m_controlBounds, width))
        return TPdfError::None;
    CPdfAutoReleasePtr<SmoothPath> copy;
    BoundingBox erasedBox;
    CPdfVector<TPiece> pieces;
    for (size_t stroke = 0; stroke < m_strokes.Size(); ++stroke) {
        const std::span<const InkPoint> points = m_strokes[stroke];
        pieces.Clear();
        for (size_t i = 1; i + 2 < points.size(); i += 3)
            PDF_TRY(
                ErasePieces({points[i - 1], points[i], points[i + 1], points[i + 2]}, start, end, width, 0, pieces));
        bool touched = false;
        for (const TPiece& piece : pieces) {
            if (piece.erased) {
                touched = true;
                erasedBox.Add(PdfControlPolygonBounds(piece.curve));
            }
        }
        // The copy is made only at the first touched stroke, which then catches up on those before
        // it. If the third of five is touched, the first two are replayed here and the last two as
        // the loop reaches them.
        if (touched && !copy) {
            PDF_TRY(Clone(copy));
            for (size_t before = 0; before < stroke; ++before)
                PDF_TRY(copy->Replay(m_strokes[before], nullptr));
        }
        if (!copy)
            continue;
        // Replayed from the stored points, not from the pieces, so an untouched stroke keeps its
        // original segments.
        if (!touched) {
            PDF_TRY(copy->Replay(points, nullptr));
            continue;
        }
        if (!splitStrokes)
            continue;
        bool open = false;  // Whether the last surviving piece ended the copy's last stroke.
        for (const TPiece& piece : pieces) {
            if (piece.erased) {
                open = false;
                continue;
            }
            // Surviving neighbours continue one stroke, since each starts where the last one
            // ended. An erased piece in between forces a new start.
            if (!open)
                PDF_TRY(copy->CommitStart(piece.curve.p0));
            PDF_TRY(copy->CommitCurve(piece.curve));
            open = true;
        }
    }
    if (!copy)
        return TPdfError::None;
    if (erased) {
        // The pieces are bounded by their centre line, so half the width is added for filled paths
        // too.
        const TExtent extent = HalfExtent();
        *erased = erasedBox.Widened(extent.x, extent.y);
    }
    result = std::move(copy);
    return TPdfError::None;
}

bool SmoothPath::EraserMayTouch(const InkPoint& start, const InkPoint& end, float width,
                                const AffineTransform& transform) const
{
    if (m_controlBounds.IsEmpty())
        return false;
    BoundingBox mapped;
    // All four corners are needed, since a rotation can put any of them outermost. Turned by 45
    // degrees, the corners (0, 0) and (1, 1) of a unit square lie on one vertical line, and the
    // other two give the width.
    for (const auto& [x, y] : {std::pair{m_controlBounds.minX, m_controlBounds.minY},
                               {m_controlBounds.maxX, m_controlBounds.minY},
                               {m_controlBounds.minX, m_controlBounds.maxY},
                               {m_controlBounds.maxX, m_controlBounds.maxY}})
        mapped.Add(transform.Apply({x, y}));
    return PdfSegmentTouchesBox(start, end, mapped, width);
}

}  // namespace ovdraw
