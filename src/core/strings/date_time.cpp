/*
 * Converts dates between seconds since 1970, text and separate calendar fields. Reading text first
 * gives every field a default, then one reader consumes the text from left to right, so fields
 * must be asked for in their written order. The fields hold local time, with the offset from UTC
 * in minutes beside them. Time takes that offset off, which lets Compare order dates from
 * different zones.
 */
#include "core/strings/date_time.h"

#include <ctime>

namespace {

constexpr int kFirstTwoDigitYear = 1950;

bool IsDigit(char character)
{
    return character >= '0' && character <= '9';
}

/// Reads the fields of a date's text from left to right.
class CFieldReader {
public:
    CFieldReader(std::string_view text, bool isIso) : m_text(text), m_isIso(isIso) {}

    bool Skip(std::string_view prefix)
    {
        const bool isThere = m_text.starts_with(prefix);
        m_text.remove_prefix(isThere ? prefix.size() : 0);
        return isThere;
    }

    // On failure both the text and `field` stay as they were. NotFound means too few characters,
    // Unexpected a non-digit or a value out of range.
    TPdfError Number(size_t digits, int least, int most, int& field)
    {
        if (m_text.size() < digits)
            return TPdfError::NotFound;
        int value = 0;
        for (const char digit : m_text.substr(0, digits)) {
            if (!IsDigit(digit))
                return TPdfError::Unexpected;
            value = value * 10 + (digit - '0');
        }
        if (value < least || value > most)
            return TPdfError::Unexpected;
        m_text.remove_prefix(digits);
        field = value;
        return TPdfError::None;
    }

    /// Two digits, after their separator in the ISO form. The text may end before either.
    TPdfError Field(std::string_view isoSeparator, int least, int most, int& field)
    {
        // An empty separator always matches, which the hour of a time without a date relies on.
        if (m_isIso && !m_text.empty() && !Skip(isoSeparator))
            return TPdfError::NotFound;
        return m_text.empty() ? TPdfError::None : Number(2, least, most, field);
    }

    TPdfError Second(int& second)
    {
        if (m_isIso ? !Skip(":") : m_text.size() < 2)
            return TPdfError::None;
        PDF_TRY(Number(2, 0, 59, second));
        // The fraction must have a digit, but its value is not kept: Zone passes over the digits.
        const bool hasEmptyFraction = m_isIso && Skip(".") && (m_text.empty() || !IsDigit(m_text[0]));
        return hasEmptyFraction ? TPdfError::Unexpected : TPdfError::None;
    }

    TPdfError Zone(int& offset)
    {
        // With "Z", or with no zone at all, no sign follows and the offset keeps its value.
        m_text.remove_prefix(std::min(m_text.find_first_of("Z+-"), m_text.size()));
        const int sign = Skip("+") ? 1 : Skip("-") ? -1 : 0;
        if (sign == 0 || m_text.empty())
            return TPdfError::None;
        int hours = 0, minutes = 0;
        PDF_TRY(Number(2, 0, 23, hours));
        if (!m_text.empty() && !Skip(m_isIso ? ":" : "'"))
            return TPdfError::Unexpected;
        // Minutes may be absent: "+05" gives 300, and "-01'30'" gives -(1 * 60 + 30) = -90.
        PDF_TRY(AllowMissing(Number(2, 0, 59, minutes)));
        offset = sign * (hours * 60 + minutes);
        return TPdfError::None;
    }

private:
    std::string_view m_text;
    bool m_isIso;
};

}  // namespace

// `month` must be 1 to 12, since it indexes the table unchecked.
int CPdfDateTime::DaysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool isLeap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return kDays[month - 1] + (month == 2 && isLeap);
}

TPdfError CPdfDateTime::Init(int64_t time)
{
    const time_t seconds = time;
    tm local{};
    if (!localtime_r(&seconds, &local))
        return TPdfError::Unexpected;
    m_second = local.tm_sec;
    m_minute = local.tm_min;
    m_hour = local.tm_hour;
    m_day = local.tm_mday;
    m_month = local.tm_mon + 1;
    m_year = local.tm_year + 1900;
    // Local fields read as if they were UTC differ from the true time by the offset: two hours
    // ahead gives 7200 seconds, so 120.
    m_offset = int((timegm(&local) - seconds) / 60);
    return TPdfError::None;
}

TPdfError CPdfDateTime::InitNow()
{
    return Init(std::time(nullptr));
}

TPdfError CPdfDateTime::Init(TStrType type, std::string_view text)
{
    // Text that stops early keeps these values: "D:2024" becomes midnight UTC on 1 January 2024.
    m_year = 2000;
    m_month = m_day = 1;
    m_hour = m_minute = m_second = m_offset = 0;

    CFieldReader reader(text, type == TStrType::Iso8601);
    // In "12:30" the third character is a colon, so the date is not read and stays 1 January 2000.
    const bool isTimeOnly = text.size() >= 5 && text[2] == ':';
    if (!isTimeOnly) {
        if (type == TStrType::Pdf && !reader.Skip("D:"))
            return text.size() < 2 ? TPdfError::NotFound : TPdfError::Unexpected;
        if (type == TStrType::TwoDigitYear) {
            PDF_TRY(reader.Number(2, 0, 99, m_year));
            // 50 becomes 1950, while 49 would give 1949, before the first year, and becomes 2049.
            m_year += m_year + 1900 >= kFirstTwoDigitYear ? 1900 : 2000;
        } else {
            PDF_TRY(reader.Number(4, 1, 9999, m_year));
        }
        PDF_TRY(reader.Field("-", 1, 12, m_month));
        // The limit needs the year and month just read: day 29 passes for February 2024 but not
        // for 2023.
        PDF_TRY(reader.Field("-", 1, CPdfDateTime::DaysInMonth(m_year, m_month), m_day));
    }
    PDF_TRY(reader.Field(isTimeOnly ? "" : "T", 0, 23, m_hour));
    PDF_TRY(reader.Field(":", 0, 59, m_minute));
    PDF_TRY(reader.Second(m_second));
    return reader.Zone(m_offset);
}

TPdfError CPdfDateTime::Format(TStrType type, CPdfAsciiStringBuffer& result) const
{
    PDF_TRY(result.Set(type == TStrType::Pdf ? "D:" : ""));
    if (type != TStrType::TwoDigitYear)
        PDF_TRY(result.AppendFormatted("%04d", m_year));
    else if (m_year >= kFirstTwoDigitYear && m_year < kFirstTwoDigitYear + 100)
        PDF_TRY(result.AppendFormatted("%02d", m_year % 100));
    else
        return TPdfError::Unexpected;

    const bool isIso = type == TStrType::Iso8601;
    PDF_TRY(result.AppendFormatted(isIso ? "-%02d-%02dT%02d:%02d:%02d" : "%02d%02d%02d%02d%02d", m_month, m_day, m_hour,
                                   m_minute, m_second));
    if (m_offset == 0)
        return result.AppendChar('Z');
    // The sign is written separately, so the division must see a positive number: -90 gives
    // "-01'30'" in the PDF form and "-01:30" in ISO.
    const int distance = std::abs(m_offset);
    return result.AppendFormatted("%c%02d%c%02d%s", m_offset < 0 ? '-' : '+', distance / 60, isIso ? ':' : '\'',
                                  distance % 60, type == TStrType::Pdf ? "'" : "");
}

int64_t CPdfDateTime::Time() const
{
    tm fields{};
    fields.tm_sec = m_second;
    // The minutes may go below 0 or above 59, which timegm carries over: 00:30 at offset 60
    // becomes 23:30 of the day before.
    fields.tm_min = m_minute - m_offset;
    fields.tm_hour = m_hour;
    fields.tm_mday = m_day;
    fields.tm_mon = m_month - 1;
    fields.tm_year = m_year - 1900;
    return timegm(&fields);
}

int CPdfDateTime::Compare(const CPdfDateTime& other) const
{
    // An undefined date sorts after a defined one, and two undefined dates are equal.
    if (IsUndefined() || other.IsUndefined())
        return IsUndefined() - other.IsUndefined();
    const int64_t difference = Time() - other.Time();
    return (difference > 0) - (difference < 0);
}
