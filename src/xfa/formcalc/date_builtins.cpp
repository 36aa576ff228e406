/*
 * Converts between FormCalc's date and time numbers and their texts, and supplies the date and
 * time patterns of a locale. On the way in, a picture clause parses the typed text into a
 * canonical ISO text, which CPdfDateTime turns into seconds and then into a day or millisecond
 * number. On the way out, the number becomes a canonical text that a picture clause formats. The
 * Iso functions skip the picture. CPdfDateTime counts from 1970 and the numbers from 1899-12-31,
 * so each conversion has to shift by the epoch constants exactly once.
 */
#include "core/numbers.h"
#include "core/strings/date_time.h"
#include "xfa/formcalc/builtins.h"
#include "xfa/picture/picture_clause.h"

#include <cmath>

namespace xfa::fc {

namespace {

// Day numbers count from 1899-12-31, so 1970-01-01 is day 25568; millisecond numbers count from the same midnight.
constexpr int64_t kEpochDay = 25568;
constexpr int64_t kSecondsPerDay = 86400;
// The distance from the zero of the FormCalc numbers to 1970-01-01: 25568 * 86400 = 2209075200
// seconds.
constexpr int64_t kEpochSeconds = kEpochDay * kSecondsPerDay;
constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z
constexpr std::string_view kDatePicture = "MMM D, YYYY";
constexpr std::string_view kTimePicture = "h:MM:SS A";

/// The picture of argument 1 (or the default), qualified by the locale of argument 2 when there are exactly three.
TPdfError ReadPicture(const ArgumentList& arguments, std::string_view fallback, CPdfAsciiStringBuffer& picture)
{
    // With one argument there is no picture to read, so the default of the calling function
    // applies.
    if (arguments.Length() < 2)
        return picture.Set(fallback);
    PDF_TRY(arguments.Get(1, picture));
    if (arguments.Length() != 3)
        return TPdfError::None;
    // The locale goes in front of the picture in parentheses: the picture "D.M.YYYY" with the
    // locale "de_DE" becomes "(de_DE){D.M.YYYY}".
    CPdfAsciiStringBuffer locale;
    PDF_TRY(arguments.Get(2, locale));
    CPdfAsciiStringBuffer qualified;
    PDF_TRY(qualified.AppendFormatted("(%s){%s}", locale.Data(), picture.Data()));
    return picture.Set(qualified);
}

TPdfError Picture(const locale::LocaleSet* localeSet, const ArgumentList& arguments, std::string_view fallback,
                  CPdfAutoReleasePtr<pc::PictureClause>& clause)
{
    CPdfAsciiStringBuffer picture;
    PDF_TRY(ReadPicture(arguments, fallback, picture));
    return pc::PictureClause::Create(picture, localeSet, clause);
}

/// The UTC seconds of an ISO text; Unsupported before 1970.
TPdfError IsoSeconds(std::string_view text, CPdfDateTime& date, int64_t& seconds)
{
    PDF_TRY(date.Init(CPdfDateTime::TStrType::Iso8601, text));
    seconds = date.Time();
    return seconds < 0 ? TPdfError::Unsupported : TPdfError::None;
}

TPdfError SetDayNumber(std::string_view iso, Value& result)
{
    CPdfDateTime date;
    int64_t seconds = 0;
    PDF_TRY(IsoSeconds(iso, date, seconds));
    // The division is done in doubles, so a time within the day would appear as a fraction.
    // 1970-01-02 is 86400 seconds, which gives 1 + 25568 = 25569.
    return result.Set(double(seconds) / kSecondsPerDay + kEpochDay);
}

/// Seconds of an ISO time or date-time: a date-time counts from the epoch, a time alone from midnight UTC.
TPdfError Seconds(std::string_view iso, bool isDateTime, int64_t& result)
{
    CPdfDateTime date;
    PDF_TRY(date.Init(CPdfDateTime::TStrType::Iso8601, iso));
    if (isDateTime && date.Year() < 1970)
        return TPdfError::Unsupported;
    // A time alone is pinned to the first day of 1970, so that Time() counts from midnight: 12:30
    // gives 45000. A date left in place would add its days to the result.
    if (!isDateTime) {
        PDF_TRY(date.SetYear(1970));
        PDF_TRY(date.SetMonth(1));
        PDF_TRY(date.SetDay(1));
    }
    const int64_t seconds = date.Time();
    if (seconds < 0)
        return TPdfError::Unsupported;
    result = isDateTime ? seconds + kEpochSeconds : seconds;
    return TPdfError::None;
}

TPdfError SetMilliseconds(std::string_view iso, bool isDateTime, Value& result)
{
    int64_t seconds = 0;
    PDF_TRY(Seconds(iso, isDateTime, seconds));
    return result.Set(double(seconds * 1000));
}

bool HasDatePart(std::string_view text)
{
    return text.find_first_of("Tt") != std::string_view::npos;
}

// Serves both Date and Time: days selects a day number, otherwise milliseconds. Both count from
// 1899-12-31, so the Unix second 86400 is day 25569, or (86400 + 2209075200) * 1000 milliseconds.
TPdfError Now(const locale::LocaleSet*, const ArgumentList& arguments, Value& result, bool days)
{
    result.Clear();
    if (arguments.Length() != 0)
        return TPdfError::Unexpected;
    CPdfDateTime now;
    PDF_TRY(now.InitNow());
    const double seconds = double(now.Time());
    return result.Set(days ? seconds / kSecondsPerDay + kEpochDay : (seconds + kEpochSeconds) * 1000);
}

TPdfError Date(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result)
{
    return Now(localeSet, arguments, result, true);
}

TPdfError Time(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result)
{
    return Now(localeSet, arguments, result, false);
}

/// Argument 0 read by the picture of the arguments into its canonical text.
TPdfError ParseArgument(const locale::LocaleSet* localeSet, const ArgumentList& arguments, std::string_view fallback,
                        CPdfAsciiStringBuffer& text, CPdfAsciiStringBuffer& canonical)
{
    // The text as typed goes back to the caller beside the canonical one, because Time2Num still
    // examines it after parsing.
    PDF_TRY(arguments.Get(0, text));
    CPdfAutoReleasePtr<pc::PictureClause> clause;
    PDF_TRY(Picture(localeSet, arguments, fallback, clause));
    return clause->Parse(text, canonical);
}

TPdfError Date2Num(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfAsciiStringBuffer text;
    CPdfAsciiStringBuffer canonical;
    PDF_TRY(ParseArgument(localeSet, arguments, kDatePicture, text, canonical));
    return SetDayNumber(canonical, result);
}

/// Seconds that the local clock is ahead of UTC at the instant.
TPdfError LocalOffset(int64_t seconds, int64_t& offset)
{
    CPdfDateTime local, clock;
    // The instant is split into local clock fields, and the same fields are then set on a fresh
    // date that has no zone of its own. The difference between the two is the offset: two hours
    // ahead of UTC, instant 0 reads 02:00:00 locally, which counts as 7200 seconds.
    PDF_TRY(local.Init(seconds));
    PDF_TRY(clock.SetYear(local.Year()));
    PDF_TRY(clock.SetMonth(local.Month()));
    PDF_TRY(clock.SetDay(local.Day()));
    PDF_TRY(clock.SetHour(local.Hour()));
    PDF_TRY(clock.SetMinute(local.Minute()));
    PDF_TRY(clock.SetSecond(local.Second()));
    offset = clock.Time() - seconds;
    return TPdfError::None;
}

/// A time typed into a form is read on the local clock, as `Num2Time` shows it, so that the one gives back what the
/// other was given in every time zone; a time alone stays within its day.
TPdfError Time2Num(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    CPdfAsciiStringBuffer text;
    CPdfAsciiStringBuffer canonical;
    PDF_TRY(ParseArgument(localeSet, arguments, kTimePicture, text, canonical));
    const bool isDateTime = HasDatePart(text);
    int64_t seconds = 0, offset = 0;
    PDF_TRY(Seconds(canonical, isDateTime, seconds));
    // LocalOffset expects seconds since 1970. A date-time already counts from 1899-12-31, so the
    // epoch is taken off for this call only; a time alone already lies on the first day of 1970.
    PDF_TRY(LocalOffset(isDateTime ? seconds - kEpochSeconds : seconds, offset));
    seconds -= offset;
    // Taking off the offset can push a time into the day before or after. Two hours ahead of UTC,
    // 01:00 gives 3600 - 7200 = -3600, and the wrap turns that into 82800, which is 23:00 UTC. The
    // day is added between the two remainders because % keeps the sign in C++. A date-time is not
    // wrapped, but refused if the shift takes it before 1970.
    if (!isDateTime)
        seconds = (seconds % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
    else if (seconds < kEpochSeconds)
        return TPdfError::Unsupported;
    return result.Set(double(seconds * 1000));
}

TPdfError IsoDate2Num(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    if (arguments.Length() != 1)
        return TPdfError::Unexpected;
    CPdfAsciiStringBuffer text;
    PDF_TRY(arguments.Get(0, text));
    return SetDayNumber(text, result);
}

TPdfError IsoTime2Num(const locale::LocaleSet*, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    if (arguments.Length() != 1)
        return TPdfError::Unexpected;
    CPdfAsciiStringBuffer text;
    PDF_TRY(arguments.Get(0, text));
    if (text.Length() <= 3)
        PDF_TRY(text.Append(":00"));  // "12" is 12:00.
    return SetMilliseconds(text, HasDatePart(text), result);
}

/// The UTC calendar date of a count of days since 1970-01-01.
CPdfDateTime CivilDate(int64_t days)
{
    // Moves the zero from 1970-01-01 to 0000-03-01. With years that begin in March the leap day
    // comes last, and the calendar repeats every 400 years, or 146097 days, which is one era.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The three corrections take out the leap days, so that dividing by 365 gives the year within
    // the era. For day 0, 719468 lies in era 4 at day 135080, which gives year 369 and day 306 of
    // that year.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, so 10 and 11 are January and February. Day 306 gives 10, which
    // is January.
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    CPdfDateTime date;
    // January and February belong to the next calendar year, hence the added one: 369 + 4 * 400 +
    // 1 = 1970. Num2Date passes only days from 1970 to 9999, so the clamp changes nothing for it.
    PdfIgnore(date.SetYear(int(std::clamp<int64_t>(yearOfEra + era * 400 + (month <= 2), 1, 9999))));
    PdfIgnore(date.SetMonth(int(month)));
    PdfIgnore(date.SetDay(int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1)));
    return date;
}

TPdfError FormatWith(const locale::LocaleSet* localeSet, const ArgumentList& arguments, std::string_view fallback,
                     std::string_view canonical, Value& result)
{
    CPdfAutoReleasePtr<pc::PictureClause> clause;
    PDF_TRY(Picture(localeSet, arguments, fallback, clause));
    CPdfAsciiStringBuffer text;
    PDF_TRY(clause->Format(canonical, text));
    return result.Set(text.View());
}

TPdfError Num2Date(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    double n = 0;
    PDF_TRY(arguments.GetNumber(0, n));
    // Written as a negation so that NaN is refused too; n < kEpochDay would let it through.
    if (!(n >= kEpochDay))
        return TPdfError::Unsupported;
    // The day number counts in UTC, so the date is read in UTC too and Date2Num gives the number back.
    const int64_t days = PdfSaturate<int64_t>(n) - kEpochDay;
    // The last accepted day is 2932896 after 1970-01-01, which is 9999-12-31. A number too large
    // for 64 bits is saturated first and then refused here.
    if (days > kLastSecond / kSecondsPerDay)
        return TPdfError::Unexpected;
    const CPdfDateTime date = CivilDate(days);
    CPdfAsciiStringBuffer canonical;
    PDF_TRY(canonical.AppendFormatted("%d-%02d-%02d", date.Year(), date.Month(), date.Day()));
    return FormatWith(localeSet, arguments, kDatePicture, canonical, result);
}

template <bool kIsUtc>
TPdfError Num2Time(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    double n = 0;
    PDF_TRY(arguments.GetNumber(0, n));
    const int64_t seconds = PdfSaturate<int64_t>(n / 1000);
    if (seconds < 0 || seconds > kLastSecond)
        return TPdfError::Unexpected;
    int64_t secondOfDay = seconds % kSecondsPerDay;
    // Num2GMTime keeps the second of the UTC day, while Num2Time reads the instant on the local
    // clock. Two hours ahead of UTC, 82800000 is 23:00 UTC and shows as 01:00, the time from which
    // Time2Num makes that number.
    if (!kIsUtc) {
        CPdfDateTime local;
        PDF_TRY(local.Init(seconds));
        secondOfDay = local.Hour() * 3600 + local.Minute() * 60 + local.Second();
    }
    CPdfAsciiStringBuffer canonical;
    // Splits the second of the day into clock fields: 45000 gives 12 hours, 750 % 60 = 30 minutes
    // and 0 seconds.
    PDF_TRY(canonical.AppendFormatted("%02d:%02d:%02d", int(secondOfDay / 3600), int(secondOfDay / 60 % 60),
                                      int(secondOfDay % 60)));
    return FormatWith(localeSet, arguments, kTimePicture, canonical, result);
}

template <bool kIsDate>
TPdfError PatternOf(const locale::LocaleSet* localeSet, const ArgumentList& arguments, Value& result)
{
    result.Clear();
    if (arguments.Length() == 0)
        return result.Set(kIsDate ? kDatePicture : kTimePicture);
    double style = 0;
    PDF_TRY(arguments.GetNumber(0, style));
    CPdfAsciiStringBuffer name;
    if (arguments.Length() == 2)
        PDF_TRY(arguments.Get(1, name));
    // Without a locale name or a locale set the element is null, and the Locale is created from
    // that.
    locale::TElement* element = localeSet && !name.IsEmpty() ? localeSet->FindLocale(name) : nullptr;
    CPdfAutoReleasePtr<locale::Locale> locale;
    PDF_TRY(locale::Locale::Create(element, locale));
    using TEntry = locale::Locale::TEntry;
    constexpr TEntry kDates[] = {TEntry::ShortDatePattern, TEntry::MedDatePattern, TEntry::LongDatePattern,
                                 TEntry::FullDatePattern};
    constexpr TEntry kTimes[] = {TEntry::ShortTimePattern, TEntry::MedTimePattern, TEntry::LongTimePattern,
                                 TEntry::FullTimePattern};
    // Styles 1 to 4 select the short, medium, long and full pattern, so style 2 reads entry 1. The
    // range test must come before the array access; a style outside it, such as 0 or 5, answers an
    // empty string.
    const int32_t index = PdfSaturate(style) - 1;
    if (index < 0 || index > 3)
        return result.Set(std::string_view());
    CPdfAsciiStringBuffer pattern;
    PDF_TRY(locale->Get(kIsDate ? kDates[index] : kTimes[index], pattern));
    return result.Set(pattern.View());
}

// The plain and the Local names share one function, so DateFmt and LocalDateFmt give the same
// answers, as do TimeFmt and LocalTimeFmt.
constexpr TBuiltinEntry kBuiltins[] = {
    {"Date", Date, 0, 0},
    {"Date2Num", Date2Num, 1},
    {"DateFmt", PatternOf<true>},
    {"IsoDate2Num", IsoDate2Num, 1, 1},
    {"IsoTime2Num", IsoTime2Num, 1, 1},
    {"LocalDateFmt", PatternOf<true>},
    {"LocalTimeFmt", PatternOf<false>},
    {"Num2Date", Num2Date, 1},
    {"Num2GMTime", Num2Time<true>, 1},
    {"Num2Time", Num2Time<false>, 1},
    {"Time", Time, 0, 0},
    {"Time2Num", Time2Num, 1},
    {"TimeFmt", PatternOf<false>},
};

}  // namespace

std::span<const TBuiltinEntry> PdfDateBuiltins()
{
    return kBuiltins;
}

}  // namespace xfa::fc
