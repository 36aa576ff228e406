/*
 * Turns "major.minor" text into one number and back, and writes the member only after both halves
 * have passed.
 */
#include "core/version.h"

namespace {

/// A run of digits, which may be empty, whose value is below the limit.
bool ParseDigits(std::string_view digits, uint32_t limit, uint32_t& value)
{
    value = 0;
    for (const char digit : digits) {
        value = value * 10 + (digit - '0');
        // Checked after each digit: the value was below the limit before, so ten times it plus one
        // character cannot overflow, and a character that is no digit never reaches the next
        // round.
        if (digit < '0' || digit > '9' || value >= limit)
            return false;
    }
    return true;
}

}  // namespace

TPdfError CPdfVersion::Parse(std::string_view text)
{
    const size_t point = text.find('.');
    uint32_t major = 0, minor = 0;
    if (point == std::string_view::npos || !ParseDigits(text.substr(0, point), kMinorLimit, major) || major == 0 ||
        !ParseDigits(text.substr(point + 1), kMinorLimit, minor))
        return TPdfError::Unexpected;
    m_value = major * kMinorLimit + minor;
    return TPdfError::None;
}

TPdfError CPdfVersion::Format(CPdfAsciiStringBuffer& result) const
{
    result.Clear();
    return result.AppendFormatted("%u.%u", Major(), Minor());
}
