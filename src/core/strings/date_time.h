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

    int Second() const { return m_second; }
    int Minute() const { return m_minute; }
    int Hour() const { return m_hour; }
    int Day() const { return m_day; }
    int Month() const { return m_month; }
    int Year() const { return m_year; }

    /// Minutes east of Greenwich.
    int Offset() const { return m_offset; }

    /// Unexpected, and no change, for a value out of range. A day is not held against the month's length.
    TPdfError SetSecond(int second) { return SetField(m_second, second, 0, 59); }
    TPdfError SetMinute(int minute) { return SetField(m_minute, minute, 0, 59); }
    TPdfError SetHour(int hour) { return SetField(m_hour, hour, 0, 23); }
    TPdfError SetDay(int day) { return SetField(m_day, day, 1, 31); }
    TPdfError SetMonth(int month) { return SetField(m_month, month, 1, 12); }
    TPdfError SetYear(int year) { return SetField(m_year, year, 1, 9999); }
    void SetOffset(int minutes) { m_offset = minutes; }

private:
    static TPdfError SetField(int& field, int value, int least, int most);

    int m_second = 59;
    int m_minute = 59;
    int m_hour = 23;
    int m_day = 31;
    int m_month = 12;
    int m_year = 9999;
    int m_offset = 0;
};
