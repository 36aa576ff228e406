/*
 * Evaluates, splits and bounds cubic Beziers, and tests segments against boxes. Bounds come from
 * the zeros of the derivative, which the quadratic solver finds and the splitting code turns back
 * into points on the curve. The functions share no state, and degenerate input is caught by
 * testing results for being finite.
 */
#include "annotations/ink/ink_geometry.h"

#include <algorithm>

namespace ovdraw {

namespace {

// Interpolates the position only; pressure, tilt and altitude are taken unchanged from `data`.
InkPoint Lerp(const InkPoint& from, const InkPoint& to, float t, const InkPoint& data)
{
    InkPoint point = data;
    point.x = from.x + t * (to.x - from.x);
    point.y = from.y + t * (to.y - from.y);
    return point;
}

}  // namespace

// Expands 3(c1-p0)(1-t)^2 + 6(c2-c1)t(1-t) + 3(p3-c2)t^2 into powers of t.
Derivative PdfBezierDerivative(const Cubic& curve)
{
    const float k0x = 3 * (curve.c1.x - curve.p0.x);
    const float k0y = 3 * (curve.c1.y - curve.p0.y);
    const float middleX = 6 * (curve.c2.x - curve.c1.x);
    const float middleY = 6 * (curve.c2.y - curve.c1.y);
    return {3 * (curve.p3.x - curve.c2.x) + k0x - middleX,
            3 * (curve.p3.y - curve.c2.y) + k0y - middleY,
            middleX - 2 * k0x,
            middleY - 2 * k0y,
            k0x,
            k0y};
}

int PdfSolveQuadratic(float a, float b, float c, float roots[2])
{
    const float root = std::sqrt(b * b - 4 * a * c);
    if (!std::isfinite(root))
        return 0;  // No real root; a linear equation never gets here, since its discriminant is b^2.
    int count = 0;
    const auto store = [&](float value) {
        if (std::isfinite(value))
            roots[count++] = value;
    };
    if (root != 0) {
        store((-b - root) / (2 * a));
        store((root - b) / (2 * a));
    } else {
        store(-b / (2 * a));
    }
    if (count == 0)
        store(-c / b);  // a is 0, so both quotients above were infinite or not numbers.
    return count;
}

// With x values 0, 0, 8, 8 and t = 0.5, the first round gives 0, 4, 8, the second 2, 6, and the
// halves meet at 4. `first` must not be `curve` itself when `second` is wanted, as curve.p3 is
// read after `first` is written.
void PdfSplitBezier(const Cubic& curve, float t, Cubic* first, Cubic* second)
{
    const InkPoint p01 = Lerp(curve.p0, curve.c1, t, curve.c1);
    const InkPoint p12 = Lerp(curve.c1, curve.c2, t, curve.c1);
    const InkPoint p23 = Lerp(curve.c2, curve.p3, t, curve.c2);
    const InkPoint p012 = Lerp(p01, p12, t, curve.c1);
    const InkPoint p123 = Lerp(p12, p23, t, curve.c2);
    const InkPoint middle = Lerp(p012, p123, t, curve.p0);
    if (first)
        *first = {curve.p0, p01, p012, middle};
    if (second)
        *second = {middle, p123, p23, curve.p3};
}

// The point carries the pen data of p0, whatever t is.
InkPoint PdfBezierPointAt(const Cubic& curve, float t)
{
    Cubic first;
    PdfSplitBezier(curve, t, &first, nullptr);
    return first.p3;
}

BoundingBox PdfBezierBounds(const Cubic& curve)
{
    BoundingBox box;
    box.Add(curve.p0);
    box.Add(curve.p3);
    const Derivative derivative = PdfBezierDerivative(curve);
    // Room for two roots per coordinate.
    float roots[4];
    int count = PdfSolveQuadratic(derivative.k2x, derivative.k1x, derivative.k0x, roots);
    count += PdfSolveQuadratic(derivative.k2y, derivative.k1y, derivative.k0y, roots + count);
    for (int i = 0; i < count; ++i) {
        // The ends are in the box already, so only inner extremes count. For x values 0, 8, 8, 0
        // the derivative is -48t + 24, its root 0.5 and the x there 6, while the control polygon
        // reaches 8.
        if (roots[i] > 0 && roots[i] < 1)
            box.Add(PdfBezierPointAt(curve, roots[i]));
    }
    return box;
}

BoundingBox PdfControlPolygonBounds(const Cubic& curve)
{
    BoundingBox box;
    for (const InkPoint* point : {&curve.p0, &curve.c1, &curve.c2, &curve.p3})
        box.Add(*point);
    return box;
}

bool PdfSegmentTouchesBox(InkPoint start, InkPoint end, const BoundingBox& box, float width)
{
    // Liang-Barsky: clip the segment against each side in turn; it touches while some part of it remains.
    const BoundingBox widened = box.Widened(width / 2, width / 2);
    const float dx = end.x - start.x;
    const float dy = end.y - start.y;
    const float steps[4][2] = {{-dx, start.x - widened.minX},
                               {dx, widened.maxX - start.x},
                               {-dy, start.y - widened.minY},
                               {dy, widened.maxY - start.y}};
    float entry = 0;
    float exit = 1;
    for (const auto& [p, q] : steps) {
        // Parallel to this side: the segment is wholly inside or outside it. The negated test also
        // rejects a q that is not a number.
        if (p == 0) {
            if (!(q >= 0))
                return false;
            continue;
        }
        const float t = q / p;
        // A negative p means crossing inwards. From x = -5 to 5 against a widened minX of -1, t is
        // -4 / -10, so the part from 0.4 on remains.
        if (p < 0)
            entry = std::max(entry, t);
        else
            exit = std::min(exit, t);
        if (entry > exit)
            return false;
    }
    return true;
}

bool PdfNormalizeVector(float& x, float& y)
{
    const float length = std::sqrt(x * x + y * y);
    const float unitX = x / length;
    const float unitY = y / length;
    // The zero vector ends here, since 0 / 0 is not a number; x and y are written only after both
    // tests.
    if (!std::isfinite(unitX) || !std::isfinite(unitY))
        return false;
    x = unitX;
    y = unitY;
    return true;
}

}  // namespace ovdraw
