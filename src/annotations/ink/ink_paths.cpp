/*
 * Turns the cubic segments that SmoothPath hands over into drawable outline in three ways: a plain
 * centre line, a pen area of varying width, and a rectangular nib swept along the curve. EmitStart
 * receives a stroke's first point and EmitCurve its segments in order; both append elements
 * through the base class, and the emitters report bounds to it. The filled kinds append
 * overlapping subpaths and rely on a single winding direction within each kind, so that a nonzero
 * fill shows their union without holes. The pen also carries its last radius from one segment to
 * the next, so segments must arrive in stroke order.
 */
#include "annotations/ink/ink_paths.h"

#include <algorithm>
#include <numbers>

namespace ovdraw {

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

/// The parameters strictly inside the curve where it turns in x or in y, ascending.
int Extremes(const Cubic& curve, float parameters[4])
{
    const Derivative derivative = PdfBezierDerivative(curve);
    // Each axis gives at most two roots, hence room for four. Both callers test the values against
    // 0 and 1 themselves before they split or stamp.
    int count = PdfSolveQuadratic(derivative.k2x, derivative.k1x, derivative.k0x, parameters);
    count += PdfSolveQuadratic(derivative.k2y, derivative.k1y, derivative.k0y, parameters + count);
    std::sort(parameters, parameters + count);
    return count;
}

bool Coincide(const Cubic& curve)
{
    // Positions only, compared exactly; pressure and tilt may differ between the points.
    const auto same = [&](const InkPoint& point) { return point.x == curve.p0.x && point.y == curve.p0.y; };
    return same(curve.c1) && same(curve.c2) && same(curve.p3);
}

}  // namespace

TPdfError StrokedPath::Create(float width, PathHandle& result)
{
    return PdfCreate<StrokedPath>(result, width);
}

TPdfError StrokedPath::EmitCurve(Cubic curve)
{
    // The shift is 1/128 of the width, so 0.03125 for a width of 4. The curve is a copy, so the
    // stored control points keep their coincident positions.
    if (Coincide(curve)) {
        // A tap: stroked with round caps, a curve this short shows as a dot.
        curve.p3.x += m_width * 0.0078125f;
        curve.p3.y += m_width * 0.0078125f;
    }
    PDF_TRY(CurveTo(curve.c1.x, curve.c1.y, curve.c2.x, curve.c2.y, curve.p3.x, curve.p3.y));
    UpdateCurveBounds(curve);
    return TPdfError::None;
}

TPdfError PenPath::Create(float width, bool withoutTilt, PathHandle& result)
{
    // For a width of 10 the radius is 4.5. With tilt, pressure gives radii from 1.5 to 4.5 and
    // tilt from 1.5 to 10.5. Without tilt the threshold is 0, so no altitude from 0 upwards
    // selects the tilt model.
    const float radius = 0.45f * width;
    const TRadii radii = withoutTilt
                             ? TRadii{radius / 24, radius, 0, radius / 24, radius}
                             : TRadii{radius / 3, radius, std::numbers::pi_v<float> / 6, radius / 3, 7 * (radius / 3)};
    return Create(radii, result);
}

TPdfError PenPath::Create(const TRadii& radii, PathHandle& result)
{
    return PdfCreate<PenPath>(result, radii);
}

float PenPath::RadiusAt(const InkPoint& point, const InkPoint& neighbour) const
{
    // Written as a negation so that an altitude that is not a number also takes the pressure
    // model.
    if (!(point.altitude < m_radii.tiltThreshold))
        return m_radii.minPressure + (m_radii.maxPressure - m_radii.minPressure) * point.pressure;
    float dx = point.x - neighbour.x;
    float dy = point.y - neighbour.y;
    // Coinciding points give no direction. The negative result tells the callers to go on with the
    // radius they had before.
    if (!PdfNormalizeVector(dx, dy))
        return -1;
    // Rounding can push the product of two unit vectors just past 1, where acos has no value. Its
    // sign does not matter below, so the neighbour may lie before or after the point.
    const float dot = std::clamp(point.tiltX * dx + point.tiltY * dy, -1.0f, 1.0f);
    // 1 when the stroke runs across the tilt, 0 along it; a pen held higher tilts less.
    float across = 1 - std::fabs(kHalfPi - std::acos(dot)) / kHalfPi;
    // Fades the tilt effect out towards the threshold: with a threshold of pi/6, an altitude of
    // pi/8 is halfway up from pi/12 and halves the value.
    if (point.altitude > kFullTiltAltitude)
        across *= 1 - (point.altitude - kFullTiltAltitude) / (m_radii.tiltThreshold - kFullTiltAltitude);
    across = std::clamp(across, 0.0f, 1.0f);
    return m_radii.minTilt + (m_radii.maxTilt - m_radii.minTilt) * across;
}

TPdfError PenPath::EmitCurve(Cubic curve)
{
    float radii[4];
    // Later segments start from the radius the previous one ended with, even where their own first
    // point would give another, so the width does not jump at a joint.
    radii[0] = m_firstCurve ? std::fmax(RadiusAt(curve.p0, curve.c1), 0.0f) : m_lastRadius;
    const float found[3] = {RadiusAt(curve.c1, curve.p0), RadiusAt(curve.c2, curve.c1), RadiusAt(curve.p3, curve.c2)};
    // A point without a direction inherits the radius before it. The two inner radii serve only
    // this fallback; the outline uses the first and the last.
    for (int i = 1; i < 4; ++i)
        radii[i] = found[i - 1] < 0 ? radii[i - 1] : found[i - 1];
    const float endRadius = radii[3];
    m_lastRadius = endRadius;

    // Pieces monotone in x and y, over which the radius runs linearly in the curve's parameter.
    float parameters[4];
    const int count = Extremes(curve, parameters);
    float previous = 0;
    float startRadius = radii[0];
    for (int i = 0; i < count; ++i) {
        const float t = parameters[i];
        // Parameters ascend, so those at or below 0 are skipped and the first at or beyond 1 ends
        // the loop.
        if (!(t > 0))
            continue;
        if (!(t < 1))
            break;
        // The curve shrinks to its remainder after each split, so the parameter is rescaled to it.
        // Cuts at 0.25 and 0.5 split at 0.25 and then at 0.25 / 0.75 = 1/3. With radii from 1 to 3
        // this gives 1.5 and then 1.5 + 1.5 / 3 = 2, the same as a linear run over the whole
        // curve.
        const float relative = (t - previous) / (1 - previous);
        const float radius = startRadius + (endRadius - startRadius) * relative;
        Cubic first;
        PdfSplitBezier(curve, relative, &first, &curve);
        PDF_TRY(EmitCurvePiece(first, startRadius, radius));
        startRadius = radius;
        previous = t;
    }
    return EmitCurvePiece(curve, startRadius, endRadius);
}

TPdfError PenPath::EmitCurvePiece(const Cubic& piece, float startRadius, float endRadius)
{
    const InkPoint* points[4] = {&piece.p0, &piece.c1, &piece.c2, &piece.p3};
    float normals[4][2];
    int assigned = 0;
    // Each control leg with a length gives its normal to its start point and to any earlier points
    // still without one. If p0 and c1 coincide, the leg from c1 to c2 serves both.
    for (int i = 1; i < 4; ++i) {
        float dx = points[i]->x - points[i - 1]->x;
        float dy = points[i]->y - points[i - 1]->y;
        if (!PdfNormalizeVector(dx, dy))
            continue;
        for (; assigned < i; ++assigned) {
            normals[assigned][0] = -dy;
            normals[assigned][1] = dx;
        }
    }
    // All four points coincide, so there is no tangent: a dot of the larger radius stands for the
    // piece, with an arbitrary direction.
    if (assigned == 0)
        return EmitDot(piece.p0, std::fmax(startRadius, endRadius), 1, 0);
    // Points after the last leg with a length take over its normal, which covers a c2 that
    // coincides with p3.
    for (; assigned < 4; ++assigned) {
        normals[assigned][0] = normals[assigned - 1][0];
        normals[assigned][1] = normals[assigned - 1][1];
    }
    // Index 2 holds the normal of the leg from c2 to p3, the tangent direction at the end.
    const float* start = normals[0];
    const float* end = normals[2];

    // Each side keeps the end tangents of the centre line: the inner control points move with their end.
    const auto offset = [](const InkPoint& point, const float* normal, float distance) {
        InkPoint moved = point;
        moved.x += distance * normal[0];
        moved.y += distance * normal[1];
        return moved;
    };
    const Cubic left{offset(piece.p0, start, startRadius), offset(piece.c1, start, startRadius),
                     offset(piece.c2, end, endRadius), offset(piece.p3, end, endRadius)};
    const Cubic right{offset(piece.p0, start, -startRadius), offset(piece.c1, start, -startRadius),
                      offset(piece.c2, end, -endRadius), offset(piece.p3, end, -endRadius)};

    // When the chords across the two ends cross, the piece is short or sharp against its width and its ribbon would
    // fold over; the round caps cover it.
    const float ax = left.p0.x - right.p0.x, ay = left.p0.y - right.p0.y;
    const float bx = right.p3.x - left.p3.x, by = right.p3.y - left.p3.y;
    const float cx = left.p3.x - right.p0.x, cy = left.p3.y - right.p0.y;
    // Solves for where the two chords' lines meet, as fractions s and u along each. Parallel
    // chords, as on a straight piece, make the denominator 0; the fractions are then not finite
    // and the ribbon is kept.
    const float denominator = ax * by - ay * bx;
    const float s = (cx * by - cy * bx) / denominator;
    const float u = (cx * ay - cy * ax) / denominator;
    const bool folds = std::isfinite(s) && std::isfinite(u) && s >= 0 && s <= 1 && u >= 0 && u <= 1;
    if (!folds) {
        // Along the left side, across the end, and back along the right side. With y upwards this
        // runs clockwise, as EmitDot does; a ribbon and a cap of opposite directions would cancel
        // out where they overlap.
        PDF_TRY(MoveTo(left.p0.x, left.p0.y));
        PDF_TRY(CurveTo(left.c1.x, left.c1.y, left.c2.x, left.c2.y, left.p3.x, left.p3.y));
        PDF_TRY(LineTo(right.p3.x, right.p3.y));
        PDF_TRY(CurveTo(right.c2.x, right.c2.y, right.c1.x, right.c1.y, right.p0.x, right.p0.y));
        UpdateCurveBounds(left);
        UpdateCurveBounds(right);
    }
    // Only the first piece of a stroke needs a cap at its start; every later piece begins under
    // the end cap of the one before.
    if (m_firstCurve) {
        PDF_TRY(EmitDot(piece.p0, startRadius, start[0], start[1]));
        m_firstCurve = false;
    }
    return EmitDot(piece.p3, endRadius, end[0], end[1]);
}

TPdfError PenPath::EmitDot(const InkPoint& centre, float radius, float directionX, float directionY)
{
    // Two half circles, each one cubic whose control points stand 4/3 r off the diameter's ends.
    constexpr float kArc = 4.0f / 3;
    const float ax = radius * directionX, ay = radius * directionY;
    // Perpendicular to the diameter, on the clockwise side. Halfway along, a cubic with such
    // control points lies 3/4 of 4/3 r, exactly r, from the centre.
    const float qx = kArc * radius * directionY, qy = -kArc * radius * directionX;
    const float x = centre.x, y = centre.y;
    PDF_TRY(MoveTo(x + ax, y + ay));
    PDF_TRY(CurveTo(x + ax + qx, y + ay + qy, x - ax + qx, y - ay + qy, x - ax, y - ay));
    PDF_TRY(CurveTo(x - ax - qx, y - ay - qy, x + ax - qx, y + ay - qy, x + ax, y + ay));
    UpdateBoxBounds({x - radius, y - radius, x + radius, y + radius});
    return TPdfError::None;
}

TPdfError PenPath::BuildTail()
{
    // The tail is provisional: the committed outline goes on from the radius it ended with.
    const float lastRadius = m_lastRadius;
    const bool firstCurve = m_firstCurve;
    // The base version calls EmitStart and EmitCurve, which overwrite both fields. They are put
    // back even when it fails; otherwise the next committed curve would start with a radius taken
    // from provisional points.
    const TPdfError error = SmoothPath::BuildTail();
    m_lastRadius = lastRadius;
    m_firstCurve = firstCurve;
    return error;
}

TPdfError PenPath::WithBakedTilt(PathHandle& result) const
{
    const float minimum = std::fmin(m_radii.minPressure, m_radii.minTilt);
    const float maximum = std::fmax(m_radii.maxPressure, m_radii.maxTilt);
    PathHandle baked;
    // One range that covers both models, with a threshold of 0 so that only pressure counts.
    PDF_TRY(Create({minimum, maximum, 0, minimum, maximum}, baked));
    // Must come before the first point: the stored points are already control points, and
    // smoothing would move segment ends and drop repeated points, breaking the grouping by three.
    baked->SetSmoothing(false);
    for (size_t stroke = 0; stroke < StrokeCount(); ++stroke) {
        const std::span<const InkPoint> points = Stroke(stroke);
        // The first point looks at points[1] for its direction, so a stroke needs at least two.
        if (points.size() < 2)
            continue;
        float radius = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            // The same neighbours as in EmitCurve: the start point looks ahead, every other point
            // looks back.
            const float found = RadiusAt(points[i], points[i == 0 ? 1 : i - 1]);
            if (found >= 0)
                radius = found;
            InkPoint point = points[i];
            // The inverse of the pressure formula in RadiusAt. With a range of 1.5 to 10.5, a
            // radius of 4.5 becomes a pressure of 1/3, which yields 1.5 + 9 / 3 = 4.5 again.
            point.pressure = std::clamp((radius - minimum) / (maximum - minimum), 0.0f, 1.0f);
            point.tiltX = 1;
            point.tiltY = 0;
            point.altitude = kHalfPi;
            PDF_TRY(i == 0 ? baked->BeginStroke(point) : baked->AddPoint(point));
        }
        PDF_TRY(baked->EndStroke());
    }
    result = std::move(baked);
    return TPdfError::None;
}

TPdfError HighlighterPath::Create(float nibWidth, float nibHeight, PathHandle& result)
{
    return PdfCreate<HighlighterPath>(result, nibWidth, nibHeight);
}

void HighlighterPath::SetNib(float nibWidth, float nibHeight)
{
    m_nibWidth = nibWidth;
    m_nibHeight = nibHeight;
    // The other two corners are these two negated, so a sweep along both diagonals reaches all
    // four.
    m_corner1 = {nibWidth / 2, -nibHeight / 2};
    m_corner2 = {nibWidth / 2, nibHeight / 2};
}

TPdfError HighlighterPath::StampNib(float x, float y)
{
    // Counter-clockwise with y upwards, as the sweeps are.
    PDF_TRY(MoveTo(x + m_corner1.x, y + m_corner1.y));
    PDF_TRY(LineTo(x + m_corner2.x, y + m_corner2.y));
    PDF_TRY(LineTo(x - m_corner1.x, y - m_corner1.y));
    return LineTo(x - m_corner2.x, y - m_corner2.y);
}

TPdfError HighlighterPath::EmitStart(InkPoint point)
{
    PDF_TRY(StampNib(point.x, point.y));
    UpdateBoxBounds(BoundingBox{point.x, point.y, point.x, point.y}.Widened(m_nibWidth / 2, m_nibHeight / 2));
    return TPdfError::None;
}

TPdfError HighlighterPath::EmitCurve(Cubic curve)
{
    const Derivative derivative = PdfBezierDerivative(curve);
    // No stamp is needed at p0: EmitStart or the curve before has already put one there.
    PDF_TRY(SweepDiagonal(curve, derivative, m_corner1));
    PDF_TRY(SweepDiagonal(curve, derivative, m_corner2));
    PDF_TRY(StampNib(curve.p3.x, curve.p3.y));

    // The sweeps lie within the nib's extent around the curve's own box.
    BoundingBox box;
    box.Add(curve.p0);
    box.Add(curve.p3);
    float parameters[4];
    const int count = Extremes(curve, parameters);
    for (int i = 0; i < count; ++i) {
        if (parameters[i] > 0 && parameters[i] < 1) {
            const InkPoint point = PdfBezierPointAt(curve, parameters[i]);
            // Where the curve turns in x or y, a flat side of the nib is the outermost edge. The
            // diagonals reach only the ends of that side, so a stamp fills the stretch between
            // them.
            PDF_TRY(StampNib(point.x, point.y));
            box.Add(point);
        }
    }
    UpdateBoxBounds(box.Widened(m_nibWidth / 2, m_nibHeight / 2));
    return TPdfError::None;
}

TPdfError HighlighterPath::SweepDiagonal(const Cubic& curve, const Derivative& derivative, TVector diagonal)
{
    // Cut where the tangent turns parallel to the diagonal, so that each piece sweeps a ribbon that does not fold.
    const TVector v = diagonal;
    float roots[2];
    // The roots of the cross product of the diagonal and the curve's derivative, which is 0 where
    // the two are parallel.
    const int count =
        PdfSolveQuadratic(v.x * derivative.k2y - v.y * derivative.k2x, v.x * derivative.k1y - v.y * derivative.k1x,
                          v.x * derivative.k0y - v.y * derivative.k0x, roots);
    if (count == 2) {
        const float low = std::fmin(roots[0], roots[1]);
        const float high = std::fmax(roots[0], roots[1]);
        if (0 < low && high < 1) {
            Cubic first;
            Cubic rest;
            PdfSplitBezier(curve, low, &first, &rest);
            PDF_TRY(SweepPiece(first, v));
            // The second root is rescaled to the remainder: roots 0.2 and 0.6 cut the rest at 0.4
            // / 0.8 = 0.5.
            return SweepSplit(rest, (high - low) / (1 - low), v);
        }
        if (0 < low && low < 1)
            return SweepSplit(curve, low, v);
        if (0 < high && high < 1)
            return SweepSplit(curve, high, v);
    } else if (count == 1 && roots[0] > 0 && roots[0] < 1) {
        return SweepSplit(curve, roots[0], v);
    }
    return SweepPiece(curve, v);
}

TPdfError HighlighterPath::SweepSplit(const Cubic& curve, float t, TVector diagonal)
{
    Cubic first;
    Cubic second;
    PdfSplitBezier(curve, t, &first, &second);
    PDF_TRY(SweepPiece(first, diagonal));
    return SweepPiece(second, diagonal);
}

TPdfError HighlighterPath::SweepPiece(const Cubic& piece, TVector v)
{
    const InkPoint* points[4] = {&piece.p0, &piece.c1, &piece.c2, &piece.p3};
    // Minus twice the signed area of the polygon that the piece sweeps, by the trapezoid formula.
    float polygon[8][2];
    // One side runs forwards in slots 0 to 3 and the other backwards in 7 to 4, which makes a
    // closed loop.
    for (int i = 0; i < 4; ++i) {
        polygon[i][0] = points[i]->x + v.x;
        polygon[i][1] = points[i]->y + v.y;
        polygon[7 - i][0] = points[i]->x - v.x;
        polygon[7 - i][1] = points[i]->y - v.y;
    }
    float sum = 0;
    for (int i = 0; i < 8; ++i) {
        const float* next = polygon[(i + 1) % 8];
        sum += (next[0] - polygon[i][0]) * (next[1] + polygon[i][1]);
    }
    // Without area the piece moves along the diagonal itself and there is nothing to fill.
    if (sum == 0 || !std::isfinite(sum))
        return TPdfError::None;
    // Both orders come out counter-clockwise with y upwards.
    const float side = sum > 0 ? -1 : 1;
    const auto at = [&](const InkPoint& point, float sign) {
        return TVector{point.x + sign * v.x, point.y + sign * v.y};
    };
    const TVector a0 = at(piece.p0, side), a1 = at(piece.c1, side), a2 = at(piece.c2, side), a3 = at(piece.p3, side);
    const TVector b0 = at(piece.p0, -side), b1 = at(piece.c1, -side), b2 = at(piece.c2, -side),
                  b3 = at(piece.p3, -side);
    PDF_TRY(MoveTo(a0.x, a0.y));
    PDF_TRY(CurveTo(a1.x, a1.y, a2.x, a2.y, a3.x, a3.y));
    PDF_TRY(LineTo(b3.x, b3.y));
    return CurveTo(b2.x, b2.y, b1.x, b1.y, b0.x, b0.y);
}

}  // namespace ovdraw
