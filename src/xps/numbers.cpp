#include "xps/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

template <typename... Format>
std::string Formatted(double value, Format... format)
{
    if (!std::isfinite(value))
        value = 0;
    // Fixed notation of the largest double takes its 309 integer digits, a sign, a point and six decimals.
    char text[std::numeric_limits<double>::max_exponent10 + 16];
    const auto [end, error] = std::to_chars(text, std::end(text), value, format...);
    if (error != std::errc())
        return "0";
    std::string written(text, end);
    // A value that rounds to zero is written without its sign.
    if (written.starts_with('-') && written.find_first_not_of("-0.") == std::string::npos)
        written.erase(0, 1);
    return written;
}

}  // namespace

std::string XpsGeneral(double value)
{
    std::string text = Formatted(value, std::chars_format::general, 15);
    std::ranges::replace(text, 'e', 'E');
    return text;
}

std::string XpsFixed2(double value)
{
    return Formatted(value, std::chars_format::fixed, 2);
}

std::string XpsFixed6(double value)
{
    return Formatted(value, std::chars_format::fixed, 6);
}

std::string XpsColor(uint32_t argb)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += kDigits[argb >> shift & 0xF];
    return text;
}
