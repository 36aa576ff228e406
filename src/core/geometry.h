#pragma once

#include <algorithm>
#include <array>

struct CPdfPoint {
    double x = 0;
    double y = 0;

    constexpr double LenSq() const { return x * x + y * y; }
    constexpr CPdfPoint operator+(CPdfPoint other) const { return {x + other.x, y + other.y}; }
    constexpr CPdfPoint operator-(CPdfPoint other) const { return {x - other.x, y - other.y}; }
    constexpr CPdfPoint operator*(double factor) const { return {x * factor, y * factor}; }
    bool operator==(const CPdfPoint&) const = default;
};

/// An axis-aligned rectangle. FromCorners and Set put the edges in order; whoever writes them directly is trusted.
struct CPdfRect {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;

    static constexpr CPdfRect FromCorners(CPdfPoint a, CPdfPoint b)
    {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }

    constexpr void Set(CPdfPoint a, CPdfPoint b) { *this = FromCorners(a, b); }

    constexpr CPdfPoint LowerLeft() const { return {left, bottom}; }
    constexpr CPdfPoint UpperRight() const { return {right, top}; }
    constexpr double Width() const { return right - left; }
    constexpr double Height() const { return top - bottom; }
    constexpr double Area() const { return Width() * Height(); }

    /// A point on an edge is not contained, and touching rectangles do not overlap.
    bool Contains(CPdfPoint point) const;
    bool Overlaps(const CPdfRect& other) const;

    /// Of zero width or height, never reversed, when the two do not overlap.
    CPdfRect Intersection(const CPdfRect& other) const;

    /// False, and unchanged, when the two do not overlap.
    bool Intersect(const CPdfRect& other);

    /// Grows to hold the point.
    void Include(CPdfPoint point);
    void Offset(CPdfPoint vector);

    /// The shortest move that takes the point into the rectangle.
    CPdfPoint VectorDistanceFromPoint(CPdfPoint point) const;

    bool operator==(const CPdfRect&) const = default;
};

/// An affine transform in the PDF order; the identity by default.
struct CPdfMatrix {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double e = 0;
    double f = 0;

    static constexpr CPdfMatrix Identity() { return {}; }
    static constexpr CPdfMatrix Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr CPdfMatrix Scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }

    /// Counter-clockwise about the origin.
    static CPdfMatrix Rotation(double degrees);

    /// Takes one rectangle onto another, each axis stretched on its own. Along an axis where `from` has no extent
    /// (or one too small to divide by) it only moves, by the shift of the low side.
    static CPdfMatrix Mapping(const CPdfRect& from, const CPdfRect& to);

    constexpr double Determinant() const { return a * d - b * c; }

    /// False, with the result untouched, for a singular matrix.
    [[nodiscard]] bool Inverse(CPdfMatrix& result) const;
    [[nodiscard]] bool Invert() { return Inverse(*this); }

    /// This transform first, then `m`.
    constexpr CPdfMatrix operator*(const CPdfMatrix& m) const
    {
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }

    constexpr CPdfPoint Transform(CPdfPoint p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }

    /// The box around the transformed rectangle.
    CPdfRect TransformBounds(const CPdfRect& rect) const;

    bool operator==(const CPdfMatrix&) const = default;
};

struct CPdfQuadrilateral {
    std::array<CPdfPoint, 4> corners;

    CPdfQuadrilateral() = default;
    explicit CPdfQuadrilateral(const std::array<CPdfPoint, 4>& points) : corners(points) {}

    /// The transformed corners (left, bottom), (left, top), (right, top), (right, bottom).
    CPdfQuadrilateral(const CPdfRect& rect, const CPdfMatrix& matrix);

    CPdfRect BoundingRect() const;
    /// By the even-odd rule; a point on an edge may fall either way.
    bool Contains(CPdfPoint point) const;
};

/// The coefficients of point - t0 = u (t1 - t0) + v (t2 - t0).
struct TPdfBarycentric {
    double v;
    double u;
};

TPdfBarycentric PdfBarycentric(CPdfPoint point, CPdfPoint t0, CPdfPoint t1, CPdfPoint t2);

/// Orders four points so that they walk around a convex quadrilateral from the first. False when they form none.
bool PdfOrderQuadrilateral(const std::array<CPdfPoint, 4>& points, CPdfQuadrilateral& result);
