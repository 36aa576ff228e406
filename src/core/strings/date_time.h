#pragma once

#include "core/strings/string_buffer.h"

/// A calendar date and time with its distance from UTC. A new one is undefined, which is later than any other.
class CPdfDateTime {
public:
    enum class TStrType {
        Pdf,           ///< D:YYYYMMDDHHmmSS+HH'mm'
        TwoDigitYear,  ///< YYMMDDHHmmSS+HH'mm, from 1950 to 2049
        Digits,        ///< YYYYMMDDHHmmSS+HH'mm
        Iso8601,       ///< YYYY-MM-DDTHH:mm:SS+HH:mm
    };

    /// The machine's local time at so many seconds since 1970.
    TPdfError Init(int64_t time);
    TPdfError InitNow();

    /// Trailing fields may be missing. NotFound for text that ends inside a field or lacks a separator, Unexpected
    /// for a wrong byte or value; the fields read until then stay.
    TPdfError Init(TStrType type, std::string_view text);

    /// Replaces the buffer's text. Unexpected for a year that the form cannot hold.
    TPdfError Format(TStrType type, CPdfAsciiStringBuffer& result) const;

    bool IsUndefined() const { return *this == CPdfDateTime(); }

    /// Seconds since 1970-01-01 UTC.
    int64_t Time() const;

    /// -1, 0 or 1, by the instant. (Equality, in contrast, is of the fields.)
    int Compare(const CPdfDateTime& other) const;
    bool operator==(const CPdfDateTime&) const = default;

private:
    int m_second = 59;
    int m_minute = 59;
    int m_hour = 23;
    int m_day = 31;
    int m_month = 12;
    int m_year = 9999;
    int m_offset = 0;  ///< Minutes east of Greenwich.
};
