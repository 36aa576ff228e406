#pragma once

#include "core/strings/string_buffer.h"

#include <compare>

/// A PDF version as one number, major × 100 + minor: 107 is 1.7. It is 0 until it is known.
class CPdfVersion {
public:
    constexpr CPdfVersion() = default;
    constexpr explicit CPdfVersion(uint32_t value) : m_value(value) {}

    constexpr uint32_t Value() const { return m_value; }
    constexpr uint32_t Major() const { return m_value / kMinorLimit; }
    constexpr uint32_t Minor() const { return m_value % kMinorLimit; }

    /// "major.minor", from 1.0 to 99.99. Anything else is Unexpected and changes nothing.
    TPdfError Parse(std::string_view text);

    /// Replaces the buffer's text.
    TPdfError Format(CPdfAsciiStringBuffer& result) const;

    constexpr auto operator<=>(const CPdfVersion&) const = default;

private:
    static constexpr uint32_t kMinorLimit = 100;

    uint32_t m_value = 0;
};
