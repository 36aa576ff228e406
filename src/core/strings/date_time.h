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

    /// 28 to 31; February has 29 days in the leap years of the Gregorian calendar.
    static int DaysInMonth(int year, int month);

    bool IsUndefined() const { return *this == CPdfDateTime(); }

    int Year() const { return m_year; }
    int Month() const { return m_month; }
    int Day() const { return m_day; }
    int Hour() const { return m_hour; }
    int Minute() const { return m_minute; }
    int Second() const { return m_second; }

    /// Each leaves the field as it was and answers Unexpected outside the field's range: years 1 to 9999, months 1
    /// to 12, days 1 to 31 (whatever the month), hours 0 to 23, minutes and seconds 0 to 59.
    TPdfError SetYear(int year) { return SetField(m_year, year, 1, 9999); }
    TPdfError SetMonth(int month) { return SetField(m_month, month, 1, 12); }
    TPdfError SetDay(int day) { return SetField(m_day, day, 1, 31); }
    TPdfError SetHour(int hour) { return SetField(m_hour, hour, 0, 23); }
    TPdfError SetMinute(int minute) { return SetField(m_minute, minute, 0, 59); }
    TPdfError SetSecond(int second) { return SetField(m_second, second, 0, 59); }

    /// Seconds since 1970-01-01 UTC.
    int64_t Time() const;

    /// -1, 0 or 1, by the instant. (Equality, in contrast, is of the fields.)
    int Compare(const CPdfDateTime& other) const;
    bool operator==(const CPdfDateTime&) const = default;

private:
    static TPdfError SetField(int& field, int value, int least, int most)
    {
        if (value < least || value > most)
            return TPdfError::Unexpected;
        field = value;
        return TPdfError::None;
    }

    int m_second = 59;
    int m_minute = 59;
    int m_hour = 23;
    int m_day = 31;
    int m_month = 12;
    int m_year = 9999;
    int m_offset = 0;  ///< Minutes east of Greenwich.
};
