#include "text/page_skew.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

bool IsDark(uint32_t pixel)
{
    const uint32_t sum = (pixel & 0xFF) + (pixel >> 8 & 0xFF) + (pixel >> 16 & 0xFF);
    return sum < 3 * 128;
}

double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

}  // namespace

double CPdfPageTurn::FindSkew(const TPdfBitmap& bitmap)
{
    if (!bitmap.pixels || bitmap.width == 0 || bitmap.height == 0)
        return 0;
    // A picture of about a thousand samples across its longer side shows the lean of its lines as well as the whole.
    constexpr size_t kSamples = 1000;
    const size_t step = std::max<size_t>(1, std::max(bitmap.width, bitmap.height) / kSamples);
    const size_t columns = bitmap.width / step, rows = bitmap.height / step;
    CPdfVector<std::pair<float, float>> dark;
    for (size_t y = 0; y < rows; ++y) {
        const uint32_t* row = bitmap.Row(y * step);
        for (size_t x = 0; x < columns; ++x) {
            if (IsDark(row[x * step]) && Failed(dark.Add({float(x), float(y)})))
                return 0;
        }
    }
    if (dark.IsEmpty())
        return 0;

    // A line that leans by the angle keeps y + x tan(angle) along its length: at that angle its pixels share one row,
    // and the sum of the squares of the rows' counts is highest.
    const double reach = double(columns) * std::tan(Radians(kMaxSkew));
    CPdfVector<uint32_t> counts;
    if (Failed(counts.SetSize(size_t(double(rows) + 2 * reach) + 2)))
        return 0;
    const auto score = [&](double degrees) {
        std::ranges::fill(counts, 0u);
        const float slope = float(std::tan(Radians(degrees)));
        for (const auto& [x, y] : dark)
            ++counts[size_t(y + x * slope + float(reach))];
        double sum = 0;
        for (const uint32_t count : counts)
            sum += double(count) * double(count);
        return sum;
    };
    constexpr double kStep = 0.05;
    const double level = score(0);
    double best = 0, bestScore = level;
    for (double degrees = -kMaxSkew; degrees <= kMaxSkew + kStep / 2; degrees += kStep) {
        if (const double s = score(degrees); s > bestScore)
            best = degrees, bestScore = s;
    }
    // A lean smaller than this costs the recogniser nothing, and a page without lines of text has no clear best.
    constexpr double kLeastSkew = 0.2, kLeastGain = 1.05;
    return std::abs(best) >= kLeastSkew && bestScore > level * kLeastGain ? best : 0;
}

CPdfPageTurn::CPdfPageTurn(const TPdfBitmap& bitmap, double skew)
    : m_cos(std::cos(Radians(skew))), m_sin(std::sin(Radians(skew)))
{
    const double width = double(bitmap.width), height = double(bitmap.height);
    m_width = size_t(std::ceil(width * m_cos + height * std::abs(m_sin)));
    m_height = size_t(std::ceil(height * m_cos + width * std::abs(m_sin)));
    m_from = {width / 2, height / 2};
    m_to = {double(m_width) / 2, double(m_height) / 2};
}

CPdfPoint CPdfPageTurn::ToOriginal(CPdfPoint point) const
{
    // The original leans anticlockwise, as the picture shows it, from the level picture; y grows downwards.
    const CPdfPoint d = point - m_to;
    return m_from + CPdfPoint{d.x * m_cos + d.y * m_sin, d.y * m_cos - d.x * m_sin};
}

TPdfError CPdfPageTurn::Turn(const TPdfBitmap& bitmap, CPdfVector<uint32_t>& pixels) const
{
    PDF_TRY(pixels.SetSize(m_width * m_height));
    const auto at = [&](long x, long y) {
        return x < 0 || y < 0 || size_t(x) >= bitmap.width || size_t(y) >= bitmap.height ? kWhite
                                                                                         : bitmap.Row(size_t(y))[x];
    };
    for (size_t v = 0; v < m_height; ++v) {
        uint32_t* out = &pixels[v * m_width];
        for (size_t u = 0; u < m_width; ++u) {
            // Each channel is weighed from the four pixels around the point, whose centres lie at halves.
            const CPdfPoint source = ToOriginal({double(u) + 0.5, double(v) + 0.5}) - CPdfPoint{0.5, 0.5};
            const double fx = std::floor(source.x), fy = std::floor(source.y);
            const double ax = source.x - fx, ay = source.y - fy;
            const long x = long(fx), y = long(fy);
            const uint32_t p00 = at(x, y), p10 = at(x + 1, y), p01 = at(x, y + 1), p11 = at(x + 1, y + 1);
            uint32_t mixed = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const auto channel = [&](uint32_t p) { return double(p >> shift & 0xFF); };
                const double top = channel(p00) + (channel(p10) - channel(p00)) * ax;
                const double bottom = channel(p01) + (channel(p11) - channel(p01)) * ax;
                mixed |= uint32_t(std::lround(top + (bottom - top) * ay)) << shift;
            }
            out[u] = mixed;
        }
    }
    return TPdfError::None;
}
