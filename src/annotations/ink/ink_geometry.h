#pragma once

// The plain types of the ink engine and the small cubic Bezier toolkit that its outlines are built with. Everything is
// single precision, in whatever space the caller captures in; nothing here knows of PDF. The arithmetic relies on
// IEEE division: a quotient by zero is infinite or not a number, and the callers test for that rather than for zero.
// Any thread may call these functions.

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>

namespace ovdraw {

/// One captured or stored point. Only x and y take part in smoothing and bounds; the pen reads the rest.
struct InkPoint {
    float x = 0;
    float y = 0;
    float pressure = 0;  ///< Nominally 0 to 1.
    float tiltX = 0;     ///< The unit vector of the pen's tilt on the writing surface.
    float tiltY = 0;
    float altitude = 0;  ///< The angle between pen and surface; pi/2 is upright.
};

/// One element of an outline. MoveTo and LineTo carry their point in the third slot. There is no close element:
/// every closed shape is a subpath that filling closes.
struct PathElement {
    enum class TKind : int32_t { MoveTo, LineTo, CurveTo };

    TKind kind = TKind::MoveTo;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
};

struct BoundingBox {
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    float minX = kInfinity;
    float minY = kInfinity;
    float maxX = -kInfinity;
    float maxY = -kInfinity;

    bool IsEmpty() const { return !(minX <= maxX && minY <= maxY); }
    bool Contains(const BoundingBox& other) const
    {
        return minX <= other.minX && minY <= other.minY && other.maxX <= maxX && other.maxY <= maxY;
    }

    void Add(float x, float y)
    {
        minX = std::fmin(minX, x);
        minY = std::fmin(minY, y);
        maxX = std::fmax(maxX, x);
        maxY = std::fmax(maxY, y);
    }
    void Add(const InkPoint& point) { Add(point.x, point.y); }
    void Add(const BoundingBox& other)
    {
        if (other.IsEmpty())
            return;
        Add(other.minX, other.minY);
        Add(other.maxX, other.maxY);
    }

    BoundingBox Widened(float dx, float dy) const { return {minX - dx, minY - dy, maxX + dx, maxY + dy}; }
};

/// A point maps to (a x + c y + e, b x + d y + f).
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    InkPoint Apply(InkPoint point) const
    {
        const float x = point.x;
        point.x = a * x + c * point.y + e;
        point.y = b * x + d * point.y + f;
        return point;
    }
};

/// A cubic's four control points.
struct Cubic {
    InkPoint p0, c1, c2, p3;
};

/// The derivative B'(t) = k2 t^2 + k1 t + k0 of a cubic, per coordinate.
struct Derivative {
    float k2x, k2y, k1x, k1y, k0x, k0y;
};

Derivative PdfBezierDerivative(const Cubic& curve);

/// The finite real roots of a t^2 + b t + c = 0, the smaller-signed one first; a linear equation when a is 0.
/// Answers how many were stored.
int PdfSolveQuadratic(float a, float b, float c, float roots[2]);

/// De Casteljau at t. Either half may be null. The new points keep the pen data of the control point they come from.
void PdfSplitBezier(const Cubic& curve, float t, Cubic* first, Cubic* second);
InkPoint PdfBezierPointAt(const Cubic& curve, float t);

/// The exact box of the curve: its end points and its extremes.
BoundingBox PdfBezierBounds(const Cubic& curve);
BoundingBox PdfControlPolygonBounds(const Cubic& curve);

/// Whether the segment meets the box widened by width/2 on every side.
bool PdfSegmentTouchesBox(InkPoint start, InkPoint end, const BoundingBox& box, float width);

/// Makes (x, y) a unit vector; false, and nothing changed, when the result would not be finite.
bool PdfNormalizeVector(float& x, float& y);

}  // namespace ovdraw
