#pragma once

// The small types that cross the API by value.

#include "pdf/base.h"

#include <compare>
#include <optional>

namespace PDF {

/// Names an indirect object of a document. All identifiers with object number 0 are equal, and name none.
class PDF_API ObjectId {
public:
    constexpr ObjectId() = default;
    constexpr ObjectId(std::uint32_t object, std::uint32_t generation) : mObject(object), mGeneration(generation) {}

    static constexpr ObjectId InvalidObjectId() { return {}; }

    constexpr std::uint32_t Object() const { return mObject; }
    constexpr std::uint32_t Generation() const { return mGeneration; }
    constexpr bool IsValid() const { return mObject != 0; }

    /// The difference of the object numbers or, when those are equal, of the generations.
    std::int32_t CompareTo(const ObjectId& other) const;

    bool operator==(const ObjectId& other) const;
    std::strong_ordering operator<=>(const ObjectId& other) const;

private:
    std::uint32_t mObject = 0;
    std::uint32_t mGeneration = 0;
};

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

/// Maps (x, y) to (a x + c y + e, b x + d y + f).
struct PDF_API Matrix {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double e = 0;
    double f = 0;

    static constexpr Matrix Identity() { return {}; }

    /// Counter-clockwise about the origin.
    static Matrix Rotation(double degrees);

    Point ConvertPoint(Point point) const;
    void ConvertPoint(double& x, double& y) const;

    /// Without the translation.
    Point ConvertVector(Point vector) const;

    /// False, and no change, for a singular matrix.
    bool Invert();

    /// This transform first, then `right`.
    Matrix operator*(const Matrix& right) const;
    friend Point operator*(Point point, const Matrix& matrix) { return matrix.ConvertPoint(point); }
    bool operator==(const Matrix&) const = default;
};

/// An axis-aligned rectangle. The corners that make it may come in any order.
class PDF_API Rect {
public:
    Rect() = default;
    Rect(double width, double height) : Rect(0, 0, width, height) {}
    Rect(Point corner, Point opposite) : Rect(corner.x, corner.y, opposite.x, opposite.y) {}
    Rect(double x1, double y1, double x2, double y2);

    double Left() const { return mLowerLeft.x; }
    double Bottom() const { return mLowerLeft.y; }
    double Right() const { return mUpperRight.x; }
    double Top() const { return mUpperRight.y; }
    Point LowerLeft() const { return mLowerLeft; }
    Point UpperRight() const { return mUpperRight; }
    double Width() const { return Right() - Left(); }
    double Height() const { return Top() - Bottom(); }

    /// A point on an edge is outside.
    bool Contains(Point point) const;

    /// Added to the point, this gives the nearest point of the rectangle.
    Point VectorDistanceFromPoint(Point point) const;

    bool operator==(const Rect&) const = default;

private:
    Point mLowerLeft;
    Point mUpperRight;
};

struct Quadrilateral {
    Point Point1;
    Point Point2;
    Point Point3;
    Point Point4;
};

struct Rgb {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;

    constexpr Rgb() = default;
    constexpr Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) : R(r), G(g), B(b) {}

    /// From and to 0x00RRGGBB; the top byte is ignored.
    constexpr explicit Rgb(std::uint32_t rgb) : Rgb(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb))
    {}
    constexpr explicit operator std::uint32_t() const { return std::uint32_t(R << 16 | G << 8 | B); }

    bool operator==(const Rgb&) const = default;
};

/// How an optimised save treats images. Without values they stay as they are. With either, an image of 1, 3 or 4
/// components of up to 8 bits, without a colour key, becomes a JPEG when that is shorter (at quality 100 when none
/// is given); indexed, Lab and 16-bit images and image masks keep their bytes.
struct CompressionOptions {
    std::optional<std::int32_t> JpegQuality;
    /// Pixels per inch at the largest size at which the pages draw an image: more are averaged down to that.
    std::optional<double> MaxImageDPI;
};

/// A range of text positions. The setters throw InvalidArgument for a negative value.
class PDF_API ContentRange {
public:
    std::int32_t Offset() const { return mOffset; }
    std::int32_t Length() const { return mLength; }
    void SetOffset(std::int32_t offset);
    void SetLength(std::int32_t length);

private:
    std::int32_t mOffset = 0;
    std::int32_t mLength = 0;
};

/// Both pages belong to the range.
struct PageRange {
    std::int32_t PageFrom = 0;
    std::int32_t PageTo = 0;

    bool operator==(const PageRange&) const = default;
};

}  // namespace PDF
