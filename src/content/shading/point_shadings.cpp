/*
 * Computes the colour at a point of function-based, axial and radial shadings. Load must succeed
 * before ColorAt is used. The function-based kind evaluates its functions for each point inside
 * its domain; the two gradients share LoadGradient, which samples theirs into m_colors beforehand,
 * so that ColorAt only has to find a position along the axis.
 */
#include "content/shading/point_shadings.h"

#include <cmath>

TPdfError CPdfFunctionBasedShading::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    if (const auto* domain = dictionary.GetValueOr<const CPdfArray*>("Domain", nullptr, resolver))
        PDF_TRY(domain->GetNumbers(m_domain, resolver));
    CPdfMatrix matrix;
    if (const auto* numbers = dictionary.GetValueOr<const CPdfArray*>("Matrix", nullptr, resolver))
        PDF_TRY(numbers->GetMatrix(matrix, resolver));
    // Invert works in place, so matrix by now maps back to the domain; a singular one gives way to
    // the identity.
    m_toDomain = matrix.Invert() ? matrix : CPdfMatrix::Identity();
    return LoadFunctions(dictionary, resolver);
}

uint32_t CPdfFunctionBasedShading::ColorAt(double x, double y)
{
    const auto [u, v] = m_toDomain.Transform({x, y});
    // A point outside the domain keeps this colour.
    uint32_t color = m_background;
    if (u >= m_domain[0] && u <= m_domain[1] && v >= m_domain[2] && v <= m_domain[3])
        PdfIgnore(EvaluateColor(std::array{u, v}, color));
    return color;
}

TPdfError CPdfGradientShading::LoadGradient(const CPdfDictionary& dictionary, std::span<double> coords,
                                            CPdfResolver& resolver)
{
    const CPdfArray* array = nullptr;
    PDF_TRY(dictionary.GetValueEx("Coords", array, resolver));
    PDF_TRY(ReadExactly(*array, coords, resolver));
    double domain[] = {0, 1};
    if (Succeeded(dictionary.GetValueEx("Domain", array, resolver)))
        PDF_TRY(ReadExactly(*array, domain, resolver));
    if (Succeeded(dictionary.GetValueEx("Extend", array, resolver))) {
        PDF_TRY(array->Size() == 2 ? array->GetValueEx(0, m_extendsStart) : TPdfError::Unexpected);
        PDF_TRY(array->GetValueEx(1, m_extendsEnd));
    }

    PDF_TRY(LoadFunctions(dictionary, resolver));
    // Divided by one less than the size, so that the last entry falls on the domain's end: five
    // entries over 0 to 1 are 0.25 apart.
    const double step = (domain[1] - domain[0]) / double(m_colors.size() - 1);
    for (size_t i = 0; i < m_colors.size(); ++i)
        PDF_TRY(EvaluateColor(std::array{domain[0] + step * double(i)}, m_colors[i]));
    return TPdfError::None;
}

TPdfError CPdfAxialShading::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    double coords[4];
    PDF_TRY(LoadGradient(dictionary, coords, resolver));
    m_start = {coords[0], coords[1]};
    m_axis = CPdfPoint{coords[2], coords[3]} - m_start;
    return TPdfError::None;
}

uint32_t CPdfAxialShading::ColorAt(double x, double y)
{
    // Without an axis the position is no number, and passes none of the tests.
    const double position = ((x - m_start.x) * m_axis.x + (y - m_start.y) * m_axis.y) / m_axis.LenSq();
    // With a start of (0, 0) and an axis of (10, 0), the point (5, 3) gives 50 / 100 = 0.5.
    if (position >= 0 && position <= 1)
        return ColorAlong(position);
    if (position < 0 && m_extendsStart)
        return ColorAlong(0);
    return position > 1 && m_extendsEnd ? ColorAlong(1) : 0;
}

TPdfError CPdfRadialShading::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    double coords[6];
    PDF_TRY(LoadGradient(dictionary, coords, resolver));
    m_start = {coords[0], coords[1]};
    m_axis = CPdfPoint{coords[3], coords[4]} - m_start;
    m_startRadius = coords[2];
    m_growth = coords[5] - m_startRadius;
    return TPdfError::None;
}

bool CPdfRadialShading::Paints(double position) const
{
    if (position >= 0 && position <= 1)
        return true;
    // An extension stops where the radius would turn negative: from 5 and growing by 10, position
    // -0.4 has radius 1, but -0.6 would have -1.
    return (position < 0 ? m_extendsStart : m_extendsEnd) && m_startRadius + position * m_growth >= 0;
}

uint32_t CPdfRadialShading::ColorAt(double x, double y)
{
    // The positions of the circles through the point are the roots of a s^2 + b s + c.
    const CPdfPoint point = CPdfPoint{x, y} - m_start;
    const double a = m_axis.LenSq() - m_growth * m_growth;
    const double b = -2 * (point.x * m_axis.x + point.y * m_axis.y + m_startRadius * m_growth);
    const double c = point.LenSq() - m_startRadius * m_startRadius;
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0 || (a == 0 && b == 0))
        return 0;

    // With the sign of a, adding the spread gives the larger position, and the smaller is tried
    // only if that one does not paint. For radii 0 to 10 around one centre, a point 5 away has a =
    // -100, b = 0 and c = 25, so the spread is -100 and the position -100 / -200 = 0.5.
    const double spread = std::copysign(std::sqrt(discriminant), a);
    double position = a == 0 ? -c / b : (-b + spread) / (2 * a);
    if (!Paints(position) && a != 0)
        position = (-b - spread) / (2 * a);
    return Paints(position) ? ColorAlong(std::clamp(position, 0.0, 1.0)) : m_background;
}
