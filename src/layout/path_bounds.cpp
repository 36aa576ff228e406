/*
 * Grows a box around a path as its content elements arrive. Add reads the numbers of an element
 * and passes them to MoveTo, LineTo, CurveTo or Close, and whatever these add ends in Include, the
 * one place where the box changes. A fill gives its points and curve extremes; a stroke gives
 * points of its outline, for which the first and last directions of the open subpath are carried
 * from call to call. SetStroke has to come before the first Add, and Finish after the last one.
 */
#include "layout/path_bounds.h"

#include <cmath>
#include <numbers>

namespace {

using TType = CPdfContentStreamElement::TType;

double Cross(CPdfPoint u, CPdfPoint v)
{
    return u.x * v.y - u.y * v.x;
}

double Dot(CPdfPoint u, CPdfPoint v)
{
    return u.x * v.x + u.y * v.y;
}

/// The unit vector; nothing for a vector of no length.
bool Normalize(CPdfPoint vector, CPdfPoint& unit)
{
    const double length = std::sqrt(vector.LenSq());
    // Written as !(length > 0) so that NaN fails too. `unit` then keeps its value, and CurveTo can
    // try the next vector.
    if (!(length > 0) || !std::isfinite(length))
        return false;
    unit = vector * (1 / length);
    return true;
}

/// The parameters in (0, 1) where a + b·t + c·t² vanishes.
int Roots(double a, double b, double c, double (&roots)[2])
{
    int count = 0;
    const auto keep = [&](double t) {
        if (t > 0 && t < 1)
            roots[count++] = t;
    };
    // Without a square term the equation is linear, and the formula below would divide by almost
    // nothing.
    if (std::abs(c) < 1e-12) {
        if (b != 0)
            keep(-a / b);
        return count;
    }
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0)
        return 0;
    const double root = std::sqrt(discriminant);
    keep((-b + root) / (2 * c));
    keep((-b - root) / (2 * c));
    return count;
}

CPdfPoint Bezier(CPdfPoint p0, CPdfPoint p1, CPdfPoint p2, CPdfPoint p3, double t)
{
    const double s = 1 - t;
    return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
}

}  // namespace

void CPdfPathBounds::SetStroke(double width, int32_t cap, int32_t join, double miterLimit)
{
    m_isStroke = true;
    m_width = width;
    m_halfWidth = width / 2;
    m_cap = cap;
    m_join = join;
    m_miterLimit = miterLimit;
}

void CPdfPathBounds::Include(CPdfPoint point)
{
    m_box.left = std::min(m_box.left, point.x);
    m_box.bottom = std::min(m_box.bottom, point.y);
    m_box.right = std::max(m_box.right, point.x);
    m_box.top = std::max(m_box.top, point.y);
}

// Takes the ends and the points where the curve turns in x or y, not the control points, which may
// lie outside it. For (0,0), (0,4), (4,4), (4,0) the y axis gives a = 4, b = -8, c = 0, hence t =
// 0.5 and a top of 3, not 4.
void CPdfPathBounds::IncludeCurve(CPdfPoint p0, CPdfPoint p1, CPdfPoint p2, CPdfPoint p3, bool isStroked)
{
    Include(p0);
    Include(p3);
    for (const bool isX : {true, false}) {
        const auto axis = [isX](CPdfPoint p) { return isX ? p.x : p.y; };
        // The derivative is 3·(a + b·t + c·t²) in each axis.
        const double a = axis(p1) - axis(p0);
        const double b = 2 * (axis(p2) - 2 * axis(p1) + axis(p0));
        const double c = axis(p3) - 3 * axis(p2) + 3 * axis(p1) - axis(p0);
        double roots[2];
        for (int i = Roots(a, b, c, roots); i-- > 0;) {
            // Where the curve runs across this axis, the pen reaches half the width past it along the axis.
            const CPdfPoint extreme = Bezier(p0, p1, p2, p3, roots[i]);
            const CPdfPoint reach =
                isStroked ? (isX ? CPdfPoint{m_halfWidth, 0} : CPdfPoint{0, m_halfWidth}) : CPdfPoint{};
            Include(extreme + reach);
            Include(extreme - reach);
        }
    }
}

// All numbers are read before any is used, so an element that fails leaves the box and the subpath
// as they were.
TPdfError CPdfPathBounds::Add(const CPdfContentStreamElement& element)
{
    CPdfPoint points[3];
    const auto read = [&](size_t count) -> TPdfError {
        for (size_t i = 0; i < count; ++i) {
            PDF_TRY(element.GetNumber(2 * i, points[i].x));
            PDF_TRY(element.GetNumber(2 * i + 1, points[i].y));
        }
        return TPdfError::None;
    };
    switch (element.Type()) {
    case TType::m:
        PDF_TRY(read(1));
        MoveTo(points[0]);
        break;
    case TType::l:
        PDF_TRY(read(1));
        LineTo(points[0]);
        break;
    case TType::c:
        PDF_TRY(read(3));
        CurveTo(points[0], points[1], points[2]);
        break;
    case TType::v:
        PDF_TRY(read(2));
        CurveTo(m_current, points[0], points[1]);
        break;
    case TType::y:
        PDF_TRY(read(2));
        CurveTo(points[0], points[1], points[1]);
        break;
    case TType::re: {
        PDF_TRY(read(2));
        const CPdfPoint corner = points[0];
        const CPdfPoint size = points[1];
        // Three sides are drawn here; Close adds the fourth and the joins at both its ends.
        MoveTo(corner);
        LineTo({corner.x + size.x, corner.y});
        LineTo({corner.x + size.x, corner.y + size.y});
        LineTo({corner.x, corner.y + size.y});
        Close();
        break;
    }
    case TType::h:
    case TType::s:
    case TType::b:
    case TType::bStar: Close(); break;
    default: break;
    }
    return TPdfError::None;
}

// The caps of the subpath before need the old points, so it is ended first. A lone "m" adds
// nothing to the box.
void CPdfPathBounds::MoveTo(CPdfPoint point)
{
    EndSubpath();
    m_current = m_start = point;
}

void CPdfPathBounds::LineTo(CPdfPoint point)
{
    if (!m_isStroke) {
        Include(m_current);
        Include(point);
    } else if (CPdfPoint direction; Normalize(point - m_current, direction)) {
        Turn(m_current, direction);
        Segment(m_current, point);
        m_lastDirection = direction;
    } else {
        m_hasDot = true;
    }
    m_current = point;
}

void CPdfPathBounds::CurveTo(CPdfPoint p1, CPdfPoint p2, CPdfPoint p3)
{
    const CPdfPoint p0 = m_current;
    m_current = p3;
    if (!m_isStroke) {
        IncludeCurve(p0, p1, p2, p3, false);
        return;
    }
    CPdfPoint start;
    CPdfPoint end;
    // The first two points that differ give the tangent. With "v" p1 equals p0, so p2 - p1 gives
    // the start; with "y" p2 equals p3, so it gives the end.
    if (!Normalize(p1 - p0, start) && !Normalize(p2 - p1, start) && !Normalize(p3 - p2, start)) {
        m_hasDot = true;  // A curve that stays at one point.
        return;
    }
    if (!Normalize(p3 - p2, end) && !Normalize(p2 - p1, end))
        end = start;  // Only the first control point leaves the start.
    // Elsewhere the stroke ends where its ends reach across: the pen stays within half the width of the curve, and
    // only a bend tighter than the pen could take its inner edge a little past these points.
    Turn(p0, start);
    IncludeCurve(p0, p1, p2, p3, true);
    Across(p0, start);
    Across(p3, end);
    m_lastDirection = end;
}

// The start gets a join in place of two caps. When the current point is already there, no closing
// segment is added and the last direction is joined to the first. A fill has all its points in the
// box by now.
void CPdfPathBounds::Close()
{
    if (m_isStroke && m_hasDirection) {
        CPdfPoint direction;
        if (Normalize(m_start - m_current, direction)) {
            Join(m_current, m_lastDirection, direction);
            Segment(m_current, m_start);
            m_lastDirection = direction;
        }
        Join(m_start, m_lastDirection, m_firstDirection);
    }
    m_hasDirection = false;  // Closed: no caps.
    m_current = m_start;
}

// The start cap looks against the first direction, out of the path. With both flags cleared, a
// second call adds nothing.
void CPdfPathBounds::EndSubpath()
{
    if (m_isStroke && m_hasDirection) {
        Cap(m_current, m_lastDirection);
        Cap(m_start, m_firstDirection * -1);
    } else if (m_isStroke && m_hasDot && m_cap == 1) {
        // A way of no length has no direction for butt or square caps, but a round one paints a dot.
        Include({m_start.x - m_halfWidth, m_start.y - m_halfWidth});
        Include({m_start.x + m_halfWidth, m_start.y + m_halfWidth});
    }
    m_hasDirection = false;
    m_hasDot = false;
}

void CPdfPathBounds::Turn(CPdfPoint at, CPdfPoint direction)
{
    if (m_hasDirection) {
        Join(at, m_lastDirection, direction);
    } else {
        m_firstDirection = direction;
        m_hasDirection = true;
    }
}

void CPdfPathBounds::Segment(CPdfPoint from, CPdfPoint to)
{
    CPdfPoint direction;
    if (!Normalize(to - from, direction))
        return;
    Across(from, direction);
    Across(to, direction);
}

void CPdfPathBounds::Across(CPdfPoint at, CPdfPoint direction)
{
    const CPdfPoint normal = CPdfPoint{-direction.y, direction.x} * m_halfWidth;
    Include(at + normal);
    Include(at - normal);
}

// A butt cap adds nothing, since Across has already taken the corners of the end. A square cap
// moves them out by half the width: for a line to x = 10 of width 2, to 11.
void CPdfPathBounds::Cap(CPdfPoint at, CPdfPoint direction)
{
    const CPdfPoint normal = CPdfPoint{-direction.y, direction.x} * m_halfWidth;
    const CPdfPoint along = direction * m_halfWidth;
    if (m_cap == 1) {
        HalfCircle(at, direction);
    } else if (m_cap == 2) {
        Include(at + along + normal);
        Include(at + along - normal);
    }
}

void CPdfPathBounds::HalfCircle(CPdfPoint at, CPdfPoint direction)
{
    const CPdfPoint normal = CPdfPoint{-direction.y, direction.x} * m_halfWidth;
    // Controls at 4/3 of the radius put the tip on the circle: at t = 0.5 both weigh 3/8, and 3/4
    // · 4/3 = 1.
    const CPdfPoint reach = direction * (m_halfWidth * 4 / 3);
    IncludeCurve(at + normal, at + normal + reach, at - normal + reach, at - normal, false);
}

void CPdfPathBounds::Join(CPdfPoint at, CPdfPoint incoming, CPdfPoint outgoing)
{
    // A bevel lies between the two outer corners, which Across takes in for the segments on either
    // side.
    if (m_join == 2)
        return;
    const double turn = Cross(incoming, outgoing);
    const double side = turn < 0 ? 1 : -1;  // The outer side of the turn.
    // Example: at the origin with width 2, incoming (1,0) and outgoing (0,1) give a turn of 1, so
    // the outer side is the right one, with corners (0,-1) and (1,0).
    const CPdfPoint outer1 = at + CPdfPoint{-incoming.y, incoming.x} * (side * m_halfWidth);
    const CPdfPoint outer2 = at + CPdfPoint{-outgoing.y, outgoing.x} * (side * m_halfWidth);
    if (m_join == 1) {
        if (turn == 0) {
            if (Dot(incoming, outgoing) < 0)
                HalfCircle(at, incoming);  // The path turns back on itself.
            return;
        }
        // The arc of radius h around the point between the two outer corners, with each extreme of the circle
        // that lies on it.
        Include(outer1);
        Include(outer2);
        const double from = std::atan2(outer1.y - at.y, outer1.x - at.x);
        // The remainder lies within -π..π, so the arc takes the short way even where atan2 jumps.
        // In the example it runs from -π/2 over π/2, and the extremes at 0 and 3π/2 lie on it.
        const double span = std::remainder(std::atan2(outer2.y - at.y, outer2.x - at.x) - from, 2 * std::numbers::pi);
        for (int quarter = 0; quarter < 4; ++quarter) {
            const double angle = quarter * std::numbers::pi / 2;
            const double offset = std::remainder(angle - from, 2 * std::numbers::pi);
            if (offset * span >= 0 && std::abs(offset) <= std::abs(span))
                Include(at + CPdfPoint{std::cos(angle), std::sin(angle)} * m_halfWidth);
        }
        return;
    }
    // The miter's tip, where the outer edges meet, unless the limit cuts it to a bevel.
    const double denominator = Cross(incoming, outgoing);
    if (denominator == 0)
        return;
    // In the example t is 1 and the tip (1,-1). Its distance from the point is half the miter
    // length, hence the 4 below: 4·2 = 8 stays under 10²·2² = 400, while a limit of 1 gives 4 and
    // cuts the tip.
    const double t = Cross(outer2 - outer1, outgoing) / denominator;
    const CPdfPoint tip = outer1 + incoming * t;
    if (!std::isfinite(tip.x) || !std::isfinite(tip.y) ||
        4 * (tip - at).LenSq() > m_miterLimit * m_miterLimit * m_width * m_width)
        return;
    Include(tip);
}
