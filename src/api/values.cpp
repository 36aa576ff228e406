/*
 * Implements the API's small value types. Geometry and id comparisons are converted to the
 * engine's types, computed there and converted back, so both sides follow the same rules.
 * Rectangles put their corners in order on construction, and content ranges refuse negative
 * numbers.
 */
#include "pdf/values.h"

#include "api/bridge.h"

namespace PDF {

namespace {

std::int32_t NotNegative(std::int32_t value)
{
    if (value < 0)
        throw Error(ErrorCode::InvalidArgument);
    return value;
}

/// The lesser or the greater, or a NaN that either is, so that a rectangle keeps what the engine must refuse.
double Lower(double a, double b)
{
    // When a comparison involves a NaN, min returns its first argument, so a NaN in `a` comes
    // through by itself and only `b` needs the test. The same goes for max.
    return std::isnan(b) ? b : std::min(a, b);
}

double Upper(double a, double b)
{
    return std::isnan(b) ? b : std::max(a, b);
}

}  // namespace

std::int32_t ObjectId::CompareTo(const ObjectId& other) const
{
    if (*this == other)
        return 0;
    return std::int32_t(mObject != other.mObject ? mObject - other.mObject : mGeneration - other.mGeneration);
}

bool ObjectId::operator==(const ObjectId& other) const
{
    return ToEngine(*this) == ToEngine(other);
}

std::strong_ordering ObjectId::operator<=>(const ObjectId& other) const
{
    return ToEngine(*this) <=> ToEngine(other);
}

Matrix Matrix::Rotation(double degrees)
{
    return FromEngine(CPdfMatrix::Rotation(degrees));
}

Point Matrix::ConvertPoint(Point point) const
{
    return FromEngine(ToEngine(*this).Transform(ToEngine(point)));
}

void Matrix::ConvertPoint(double& x, double& y) const
{
    const Point converted = ConvertPoint({x, y});
    x = converted.x;
    y = converted.y;
}

Point Matrix::ConvertVector(Point vector) const
{
    // A vector has no position, so the translation is left out: with {2, 0, 0, 2, 100, 50}, the
    // point (1, 1) becomes (102, 52) but the vector (1, 1) becomes (2, 2).
    return Matrix{a, b, c, d, 0, 0}.ConvertPoint(vector);
}

bool Matrix::Invert()
{
    CPdfMatrix matrix = ToEngine(*this);
    const bool isInverted = matrix.Invert();
    *this = FromEngine(matrix);
    return isInverted;
}

Matrix Matrix::operator*(const Matrix& right) const
{
    return FromEngine(ToEngine(*this) * ToEngine(right));
}

// Takes any two opposite corners: (10, 20, 5, 30) gives (5, 20) and (10, 30).
Rect::Rect(double x1, double y1, double x2, double y2)
    : mLowerLeft{Lower(x1, x2), Lower(y1, y2)}, mUpperRight{Upper(x1, x2), Upper(y1, y2)}
{}

bool Rect::Contains(Point point) const
{
    return ToEngine(*this).Contains(ToEngine(point));
}

Point Rect::VectorDistanceFromPoint(Point point) const
{
    return FromEngine(ToEngine(*this).VectorDistanceFromPoint(ToEngine(point)));
}

void ContentRange::SetOffset(std::int32_t offset)
{
    // The check throws before the assignment, so a refused value leaves the old one in place.
    mOffset = NotNegative(offset);
}

void ContentRange::SetLength(std::int32_t length)
{
    mLength = NotNegative(length);
}

}  // namespace PDF
