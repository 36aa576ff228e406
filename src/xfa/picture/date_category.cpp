/*
 * Writes dates, times and date-times by a picture and reads them back into canonical text. One
 * class serves the three kinds; each kind brings a table that maps picture symbols to steps, and a
 * symbol array made from the same rows for the base class. Formatting and parsing both run through
 * ForEachStep, which cuts the clause and hands over literals and steps in reading order.
 * Formatting appends from a parsed date, while parsing moves an offset through the input and fills
 * a TFields. The caller's position and value change only after the whole clause has fit, the
 * meridiem has been applied and the day has been checked against its month.
 */
#include "core/strings/date_time.h"
#include "core/strings/text.h"
#include "xfa/picture/category.h"

namespace xfa::pc {

namespace {

// What one symbol asks for, independent of its spelling. The hour steps must stay together, from
// Hour2 to Hour0To12, because IsHourStep tests them as a range. The two MonthOrMinute steps are
// placeholders that Resolve replaces before FormatStep or ParseStep sees them.
enum class TStep {
    MonthName,
    AbbrMonthName,
    Month2,
    Month1,
    Day2,
    Day1,
    Year4,
    Year2,
    DayName,
    AbbrDayName,
    DayOfYear3,
    DayOfYear,
    Week2,
    Era,
    WeekDigit,
    Hour2,
    Hour1,
    Hour24From1Two,
    Hour24From1,
    Hour12Two,
    Hour12,
    Hour0To12Two,
    Hour0To12,
    Minute2,
    Minute1,
    Second2,
    Second1,
    Meridiem,
    Fraction3,
    Zone,
    MonthOrMinute2,
    MonthOrMinute1,  // Minutes right after an hour symbol, months elsewhere.
};

struct TRow {
    std::string_view symbol;
    TStep step;
};

// FindSymbol takes the first row that begins the text, so a longer symbol must stand before its
// own beginnings. "MMMYY" is cut into MMM and YY; with M in front it would give three month
// numbers.
constexpr TRow kDateRows[] = {
    {"MMMM", TStep::MonthName}, {"YYYY", TStep::Year4},      {"EEEE", TStep::DayName}, {"MMM", TStep::AbbrMonthName},
    {"JJJ", TStep::DayOfYear3}, {"EEE", TStep::AbbrDayName}, {"MM", TStep::Month2},    {"DD", TStep::Day2},
    {"WW", TStep::Week2},       {"YY", TStep::Year2},        {"J", TStep::DayOfYear},  {"M", TStep::Month1},
    {"D", TStep::Day1},         {"G", TStep::Era},           {"E", TStep::WeekDigit},  {"w", TStep::WeekDigit},
    {"e", TStep::WeekDigit},
};

// Here M and MM are plain minutes, since a time picture has no months to confuse them with.
constexpr TRow kTimeRows[] = {
    {"FFF", TStep::Fraction3}, {"MM", TStep::Minute2},    {"KK", TStep::Hour24From1Two},
    {"HH", TStep::Hour2},      {"SS", TStep::Second2},    {"kk", TStep::Hour0To12Two},
    {"hh", TStep::Hour12Two},  {"zz", TStep::Zone},       {"k", TStep::Hour0To12},
    {"h", TStep::Hour12},      {"M", TStep::Minute1},     {"S", TStep::Second1},
    {"A", TStep::Meridiem},    {"Z", TStep::Zone},        {"z", TStep::Zone},
    {"H", TStep::Hour1},       {"K", TStep::Hour24From1},
};

// M and MM are ambiguous here and get placeholder steps, while MMM and MMMM can only be months. In
// "M/D/YY h:MM A" the first M is the month and the MM after the hour is minutes.
constexpr TRow kDateTimeRows[] = {
    {"MMMM", TStep::MonthName},
    {"YYYY", TStep::Year4},
    {"EEEE", TStep::DayName},
    {"MMM", TStep::AbbrMonthName},
    {"JJJ", TStep::DayOfYear3},
    {"EEE", TStep::AbbrDayName},
    {"MM", TStep::MonthOrMinute2},
    {"DD", TStep::Day2},
    {"WW", TStep::Week2},
    {"YY", TStep::Year2},
    {"KK", TStep::Hour24From1Two},
    {"HH", TStep::Hour2},
    {"SS", TStep::Second2},
    {"zz", TStep::Zone},
    {"kk", TStep::Hour0To12Two},
    {"hh", TStep::Hour12Two},
    {"k", TStep::Hour0To12},
    {"h", TStep::Hour12},
    {"M", TStep::MonthOrMinute1},
    {"S", TStep::Second1},
    {"A", TStep::Meridiem},
    {"z", TStep::Zone},
    {"H", TStep::Hour1},
    {"K", TStep::Hour24From1},
    {"Z", TStep::Zone},
    {"E", TStep::WeekDigit},
    {"D", TStep::Day1},
    {"G", TStep::Era},
    {"J", TStep::DayOfYear},
    {"e", TStep::WeekDigit},
    {"w", TStep::WeekDigit},
};

// Copies the symbols in row order. That order is a contract: the row number that FindSymbol finds
// in the symbols is used as an index into the rows.
template <size_t N>
constexpr auto SymbolsOf(const TRow (&rows)[N])
{
    std::array<std::string_view, N> symbols{};
    for (size_t i = 0; i < N; ++i)
        symbols[i] = rows[i].symbol;
    return symbols;
}

// Category keeps a span and no copy, so these arrays need static storage to outlive the shared
// categories.
constexpr auto kDateSymbols = SymbolsOf(kDateRows);
constexpr auto kTimeSymbols = SymbolsOf(kTimeRows);
constexpr auto kDateTimeSymbols = SymbolsOf(kDateTimeRows);

bool IsHourStep(TStep step)
{
    return step >= TStep::Hour2 && step <= TStep::Hour0To12;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// A step that turned a minute or month symbol into the one that its place asks for.
TStep Resolve(TStep step, bool afterHour)
{
    // Only the placeholders depend on the place; other steps pass through unchanged.
    if (step == TStep::MonthOrMinute2)
        return afterHour ? TStep::Minute2 : TStep::Month2;
    if (step == TStep::MonthOrMinute1)
        return afterHour ? TStep::Minute1 : TStep::Month1;
    return step;
}

/// The date of a canonical value: ISO 8601 first, then the PDF forms. Answers the last form's error.
TPdfError ParseDateValue(std::string_view value, CPdfDateTime& date)
{
    using TType = CPdfDateTime::TStrType;
    TPdfError error = TPdfError::None;
    for (const TType type : {TType::Iso8601, TType::Digits, TType::Pdf, TType::TwoDigitYear}) {
        error = date.Init(type, value);
        if (Succeeded(error))
            return error;
    }
    return error;
}

// The hour on a 12-hour dial: 0 gives 12, 12 stays 12 and 13 gives 1.
int Hour12(int hour)
{
    return hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
}

/// Dates, times and date-times: one table of symbols each, and the canonical text that a parse writes.
class CDateCategory final : public Category {
public:
    // Decides which parts WriteCanonical writes; what may be read follows from the tables instead.
    enum class TKind { Date, Time, DateTime };

    // `rows` and `symbols` must describe the same table in the same order, and both must outlive
    // the category.
    constexpr CDateCategory(TKind kind, std::span<const TRow> rows, std::span<const std::string_view> symbols)
        : Category(symbols), m_kind(kind), m_rows(rows)
    {}

    TPdfError Format(const TSimpleClause& clause, const locale::Locale& locale, std::string_view value, bool& matched,
                     CPdfAsciiStringBuffer& result) const override
    {
        // An empty value fits any clause and displays as nothing.
        matched = value.empty();
        if (matched)
            return TPdfError::None;
        CPdfDateTime date;
        PDF_TRY(ParseDateValue(value, date));  // A value that is no date ends the whole format.
        bool fits = true;
        PDF_TRY(ForEachStep(
            clause, fits, [&](const TPair& pair) { return result.Append(pair.text); },
            [&](TStep step, bool& stepFits) { return FormatStep(step, date, locale, stepFits, result); }));
        // The steps append as they go, so after a mismatch `result` may still hold the text of the
        // steps before it.
        matched = fits;
        return TPdfError::None;
    }

    TPdfError Parse(const TSimpleClause* clause, const locale::Locale& locale, std::string_view input, bool& matched,
                    size_t& position, CPdfAsciiStringBuffer& value) const override
    {
        // Empty input fits any clause and leaves `position` and `value` alone. Without a clause
        // nothing matches, since dates have no rule for text without a picture.
        matched = clause && input.empty();
        if (!clause || input.empty())
            return TPdfError::None;
        TFields fields;
        // A working copy, so that a mismatch halfway leaves the caller's position where it was.
        // The position may equal the input's size but not exceed it, because substr throws beyond
        // the end.
        size_t at = position;
        bool fits = true;
        PDF_TRY(ForEachStep(
            *clause, fits,
            [&](const TPair& pair) {
                // ForEachStep turns this failure into a mismatch; it does not reach the caller as
                // an error.
                if (!input.substr(at).starts_with(pair.text))
                    return TPdfError::Unexpected;
                at += pair.text.Length();
                return TPdfError::None;
            },
            [&](TStep step, bool& stepFits) { return ParseStep(step, input, at, locale, fields, stepFits); }));
        // This has to wait for the end of the walk, because a meridiem read before the hour would
        // otherwise have no hour to change.
        if (fits)
            PDF_TRY(ApplyMeridiem(fields));
        const int year = fields.date.Year() == 9999 ? 2000 : fields.date.Year();  // An unread year allows 29 February.
        // The day can be judged only now, since a picture may give day, month and year in any
        // order. 29 February passes for 2024 and for an unread year, but not for 2023.
        if (!fits || fields.date.Day() > CPdfDateTime::DaysInMonth(year, fields.date.Month()))
            return TPdfError::None;
        position = at;
        matched = true;
        return WriteCanonical(fields.date, value);
    }

private:
    // The state of one Parse call. The hour in `date` stays as it was read until ApplyMeridiem
    // corrects it.
    struct TFields {
        CPdfDateTime date;
        // 0 means that none was read; 1 and 2 are the numbers that MeridiemName takes, AM and PM
        // in the built-in locale.
        int meridiem = 0;  ///< The meridiem read, applied to the hour once the whole text is read.
        TFields()
        {
            // What the picture does not read: the first moment of the first day of the month, in the unknown year.
            PdfIgnore(date.SetMonth(1));
            PdfIgnore(date.SetDay(1));
            PdfIgnore(date.SetHour(0));
            PdfIgnore(date.SetMinute(0));
            PdfIgnore(date.SetSecond(0));
        }
    };

    /// Goes through the pieces: literals to one callback, the steps of symbol runs to the other. A literal or
    /// step that does not fit, and a run that no symbol cuts, clear `fits` and stop.
    template <typename Literal, typename Step>
    TPdfError ForEachStep(const TSimpleClause& clause, bool& fits, Literal&& literal, Step&& step) const
    {
        // Starts false, so an M or MM that opens a date-time picture is a month.
        bool afterHour = false;
        for (const TPair& pair : clause) {
            if (pair.isLiteral) {
                const TPdfError error = literal(pair);
                // Splits the outcomes: what OnlyFatal lets through ends the walk as an error, and
                // any other failure just clears `fits`.
                PDF_TRY(OnlyFatal(error));
                fits = Succeeded(error);
                if (!fits)
                    return TPdfError::None;
                continue;
            }
            for (std::string_view rest = pair.text; !rest.empty();) {
                const int row = FindSymbol(rest);
                // A clause that Accepts has passed does not get here, as both cut with the same
                // table.
                if (row < 0)
                    return fits = false, TPdfError::None;
                const TStep resolved = Resolve(m_rows[row].step, afterHour);
                // Literals do not touch the flag, so the colon in "HH:MM" keeps MM as minutes. The
                // next symbol of any kind resets it: in "HH:MM MM" the second MM is a month again.
                afterHour = IsHourStep(resolved);
                // Unlike a literal, a step reports a mismatch through `fits` and keeps its return
                // value for errors, so no OnlyFatal is needed.
                PDF_TRY(step(resolved, fits));
                if (!fits)
                    return TPdfError::None;
                rest.remove_prefix(m_rows[row].symbol.size());
            }
        }
        return TPdfError::None;
    }

    static TPdfError AppendNumber(int number, bool twoDigits, CPdfAsciiStringBuffer& result)
    {
        return result.AppendFormatted(twoDigits ? "%02d" : "%d", number);
    }

    // Appends one step's text, or clears `fits` when the step cannot be written.
    static TPdfError FormatStep(TStep step, const CPdfDateTime& date, const locale::Locale& locale, bool& fits,
                                CPdfAsciiStringBuffer& result)
    {
        CPdfAsciiStringBuffer name;
        const int hour = date.Hour();
        switch (step) {
        case TStep::MonthName:
        case TStep::AbbrMonthName:
        case TStep::Meridiem: {
            // Hours 0 to 11 take the first meridiem and 12 to 23 the second, so noon is PM in the
            // built-in locale.
            const TPdfError error = step == TStep::MonthName       ? locale.MonthName(date.Month(), name)
                                    : step == TStep::AbbrMonthName ? locale.AbbrMonthName(date.Month(), name)
                                                                   : locale.MeridiemName(hour < 12 ? 1 : 2, name);
            PDF_TRY(OnlyFatal(error));
            // A locale that lacks the name makes the clause unfit instead of failing the format.
            fits = Succeeded(error);
            return fits ? result.Append(name) : TPdfError::None;
        }
        case TStep::Month2:
        case TStep::Month1: return AppendNumber(date.Month(), step == TStep::Month2, result);
        case TStep::Day2:
        case TStep::Day1: return AppendNumber(date.Day(), step == TStep::Day2, result);
        case TStep::Year4: return AppendNumber(date.Year(), false, result);
        // Keeps the last two digits with a leading zero: 2005 gives "05".
        case TStep::Year2: return AppendNumber(date.Year() % 100, true, result);
        case TStep::Hour2:
        case TStep::Hour1: return AppendNumber(hour, step == TStep::Hour2, result);
        case TStep::Hour24From1Two:
        // The day runs from 1 to 24 here, so midnight is written as 24. ParseStep turns it back
        // into 0.
        case TStep::Hour24From1: return AppendNumber(hour == 0 ? 24 : hour, step == TStep::Hour24From1Two, result);
        case TStep::Hour12Two:
        case TStep::Hour12: return AppendNumber(Hour12(hour), step == TStep::Hour12Two, result);
        case TStep::Hour0To12Two:
        // Differs from the 12-hour step above at midnight alone: 0 stays 0, while 12 stays 12 and
        // 13 gives 1.
        case TStep::Hour0To12: return AppendNumber(hour > 12 ? hour - 12 : hour, step == TStep::Hour0To12Two, result);
        case TStep::Minute2:
        case TStep::Minute1: return AppendNumber(date.Minute(), step == TStep::Minute2, result);
        case TStep::Second2:
        case TStep::Second1: return AppendNumber(date.Second(), step == TStep::Second2, result);
        default:
            fits = false;  // Weekdays, days of the year, weeks, eras, fractions and zones are not written.
            return TPdfError::None;
        }
    }

    /// Reads `count` digits, or one or two when `count` is 0: two when the first is one of `twoAfter`.
    static bool ReadNumber(std::string_view input, size_t& at, size_t count, std::string_view twoAfter, int& number)
    {
        const std::string_view rest = input.substr(at);
        if (count == 0) {
            if (rest.empty())
                return false;
            // `twoAfter` lists the digits that can begin a two-digit value. With "1" for months,
            // "12" is read whole, but "31" yields 3 and leaves the 1 for the next piece. A single
            // digit is also taken when no digit follows, as in "1/5".
            count = rest.size() >= 2 && twoAfter.find(rest[0]) != std::string_view::npos && IsDigit(rest[1]) ? 2 : 1;
        }
        // A fixed count needs that many digits, so "3/" fails for two. A failure leaves `at` and
        // `number` untouched.
        if (rest.size() < count || !std::ranges::all_of(rest.substr(0, count), IsDigit))
            return false;
        number = 0;
        // The callers ask for at most four digits, so this cannot overflow.
        for (const char c : rest.substr(0, count))
            number = number * 10 + (c - '0');
        at += count;
        return true;
    }

    // Counts bytes, not characters. Bytes from 0x80 up are taken as letters, which keeps UTF-8
    // words in one piece, and the cast is needed because isalpha is undefined for negative values.
    static size_t LetterRun(std::string_view rest)
    {
        size_t length = 0;
        while (length < rest.size() && (std::isalpha(uint8_t(rest[length])) || uint8_t(rest[length]) >= 0x80))
            ++length;
        return length;
    }

    /// The length of the longest start of the text that the index takes for a name, or 0. Names are not only
    /// letters: they may end in a period or hold digits and ideographs ("févr.", "3月"), so every end that falls on
    /// a character boundary is tried.
    template <typename Index>
    static TPdfError LongestName(std::string_view rest, Index&& index, size_t& length)
    {
        // In bytes; it bounds how often the index is asked for one name.
        constexpr size_t kLongestName = 64;
        length = 0;
        // Going from long to short lets the longest name win: for "June 5" the tries are "June 5",
        // "June " and then "June", so a list that also holds "Jun" does not cut the month short.
        for (size_t end = std::min(rest.size(), kLongestName); end > 0; --end) {
            // A continuation byte at `end` means that the cut would split a character. The size
            // test must come first, since there is no byte to look at when `end` is the whole
            // text.
            if (end < rest.size() && (uint8_t(rest[end]) & 0xC0) == 0x80)
                continue;
            const TPdfError error = index(rest.substr(0, end));
            PDF_TRY(OnlyFatal(error));
            if (Succeeded(error)) {
                length = end;
                return TPdfError::None;
            }
        }
        return TPdfError::None;
    }

    // Reads one step at `at` and moves past it. A mismatch clears `fits`; `at` may have moved by
    // then, which does no harm because Parse drops it.
    static TPdfError ParseStep(TStep step, std::string_view input, size_t& at, const locale::Locale& locale,
                               TFields& fields, bool& fits)
    {
        CPdfDateTime& date = fields.date;
        const std::string_view rest = input.substr(at);
        int number = 0;
        // `number` is read when `read` has been worked out, after the step's reading.
        const auto set = [&](bool read, TPdfError (CPdfDateTime::*setter)(int)) {
            // The setter runs only after a successful reading, and a value that it refuses counts
            // as a mismatch, not as an error.
            fits = read && Succeeded((date.*setter)(number));
            return TPdfError::None;
        };
        switch (step) {
        case TStep::MonthName:
        case TStep::AbbrMonthName:
        case TStep::DayName:
        case TStep::AbbrDayName: {
            const bool isMonth = step == TStep::MonthName || step == TStep::AbbrMonthName;
            const auto index = [&](std::string_view word) {
                return step == TStep::MonthName       ? locale.MonthIndex(word, number)
                       : step == TStep::AbbrMonthName ? locale.AbbrMonthIndex(word, number)
                       : step == TStep::DayName       ? locale.DayIndex(word, number)
                                                      : locale.AbbrDayIndex(word, number);
            };
            size_t length = 0;
            // LongestName would not do here: the built-in DayIndex accepts whatever it is given,
            // so the first try would swallow "Monday 5" whole. LetterRun stops after "Monday".
            if (!isMonth && locale.IsBuiltIn()) {
                length = LetterRun(rest);  // The built-in locale takes any word for a day name.
                PDF_TRY(OnlyFatal(index(rest.substr(0, length))));
            } else {
                PDF_TRY(LongestName(rest, index, length));
            }
            // With no name found `number` may hold a leftover of the search, so it must not be
            // used unless the length is above 0.
            fits = length > 0;
            at += length;
            // A day name is just stepped over; it is not compared with the date.
            return fits && isMonth ? set(true, &CPdfDateTime::SetMonth) : TPdfError::None;
        }
        case TStep::Month2:
        case TStep::Month1:
            return set(ReadNumber(input, at, step == TStep::Month2 ? 2 : 0, "1", number), &CPdfDateTime::SetMonth);
        case TStep::Day2:
        case TStep::Day1:
            // Days may begin with 1, 2 or 3 when they have two digits, so "45" is read as 4.
            return set(ReadNumber(input, at, step == TStep::Day2 ? 2 : 0, "123", number), &CPdfDateTime::SetDay);
        case TStep::Year4: return set(ReadNumber(input, at, 4, "", number), &CPdfDateTime::SetYear);
        case TStep::Year2: {
            const bool read = ReadNumber(input, at, 2, "", number);
            // Two-digit years fall between 1930 and 2029: 29 gives 2029 and 30 gives 1930. After a
            // failed reading the sum is meaningless, but `set` then ignores it.
            number += number < 30 ? 2000 : 1900;
            return set(read, &CPdfDateTime::SetYear);
        }
        // The digit must be there, but its value is dropped and has no effect on the date.
        case TStep::WeekDigit: fits = ReadNumber(input, at, 1, "", number); return TPdfError::None;
        case TStep::DayOfYear:
            fits = !rest.empty();
            at += std::ranges::count_if(rest.substr(0, 3), IsDigit);
            return TPdfError::None;
        case TStep::DayOfYear3:
        // Read for their width alone, two digits for the week and three for the day of the year.
        case TStep::Week2:
            fits = ReadNumber(input, at, step == TStep::Week2 ? 2 : 3, "", number);
            return TPdfError::None;
        case TStep::Era:
            // Takes two letters of any kind, without comparing them with the locale's names.
            fits = rest.size() >= 2 && std::isalpha(uint8_t(rest[0])) && std::isalpha(uint8_t(rest[1]));
            at += fits ? 2 : 0;
            return TPdfError::None;
        case TStep::Hour2:
        case TStep::Hour12Two:
        case TStep::Hour0To12Two:
        case TStep::Hour24From1Two:
        case TStep::Hour1:
        case TStep::Hour24From1:
        case TStep::Hour12:
        case TStep::Hour0To12: {
            const bool isTwo = step == TStep::Hour2 || step == TStep::Hour12Two || step == TStep::Hour0To12Two ||
                               step == TStep::Hour24From1Two;
            // A leading 2 begins a two-digit hour only on the 24-hour symbols: "23" is 23 for H,
            // but for h it is 2 with the 3 left over.
            const bool upTo24 = step == TStep::Hour1 || step == TStep::Hour24From1;
            const bool read = ReadNumber(input, at, isTwo ? 2 : 0, upTo24 ? "12" : "1", number);
            const bool from1 = step == TStep::Hour24From1Two || step == TStep::Hour24From1;
            // The reverse of what FormatStep does for these symbols: 24 is midnight. It must
            // happen before the hour is set.
            number = from1 && number == 24 ? 0 : number;
            return set(read, &CPdfDateTime::SetHour);
        }
        case TStep::Minute2:
        case TStep::Minute1:
            // A first digit of 6 or more cannot begin two-digit minutes, so "75" is read as 7.
            // Seconds follow the same rule.
            return set(ReadNumber(input, at, step == TStep::Minute2 ? 2 : 0, "12345", number),
                       &CPdfDateTime::SetMinute);
        case TStep::Second2:
        case TStep::Second1:
            return set(ReadNumber(input, at, step == TStep::Second2 ? 2 : 0, "12345", number),
                       &CPdfDateTime::SetSecond);
        // Only remembers which one was read; the hour may still be ahead.
        case TStep::Meridiem: return ParseMeridiem(rest, at, locale, fields.meridiem, fits);
        case TStep::Fraction3:
            fits = rest.size() >= 3;  // Fractions of a second are read over; dates hold none.
            at += fits ? 3 : 0;
            return TPdfError::None;
        default: fits = false; return TPdfError::None;
        }
    }

    /// Reads a meridiem name; it may stand before the hour as well as after it.
    static TPdfError ParseMeridiem(std::string_view rest, size_t& at, const locale::Locale& locale, int& meridiem,
                                   bool& fits)
    {
        fits = false;
        for (const int candidate : {1, 2}) {
            CPdfAsciiStringBuffer name;
            const TPdfError error = locale.MeridiemName(candidate, name);
            PDF_TRY(OnlyFatal(error));
            // An empty name has to be skipped, as it would match any text without reading a byte.
            // Case is ignored, so "pm" is taken for "PM". A name that the locale lacks does not
            // stop the other from being tried.
            if (Failed(error) || name.IsEmpty() || rest.size() < name.Length() ||
                CompareCaseInsensitive(rest.substr(0, name.Length()), name) != 0)
                continue;
            at += name.Length();
            fits = true;
            meridiem = candidate;
            return TPdfError::None;
        }
        return TPdfError::None;
    }

    /// The first meridiem is for hours 0 to 11, so 12 AM is midnight; the second adds 12 to hours 1 to 11.
    static TPdfError ApplyMeridiem(TFields& fields)
    {
        CPdfDateTime& date = fields.date;
        // "12:05 AM" becomes 00:05; other hours of the first meridiem stay as read.
        if (fields.meridiem == 1 && date.Hour() == 12)
            return OnlyFatal(date.SetHour(0));
        // 3 PM becomes 15 and hour 0 becomes 12, also when the picture reads no hour at all. 12 PM
        // stays noon, and an hour already above 12 is kept.
        if (fields.meridiem == 2 && date.Hour() < 12)
            return OnlyFatal(date.SetHour(date.Hour() + 12));
        return TPdfError::None;
    }

    TPdfError WriteCanonical(const CPdfDateTime& date, CPdfAsciiStringBuffer& value) const
    {
        // The writes below append, so whatever the caller left in `value` has to go first.
        PDF_TRY(value.Set(""));
        if (m_kind != TKind::Time)
            PDF_TRY(value.AppendFormatted("%d-%02d-%02d", date.Year(), date.Month(), date.Day()));
        // The T joins the two halves, as in "2024-03-05T14:07:00"; a date or a time alone is
        // written without it.
        if (m_kind == TKind::DateTime)
            PDF_TRY(value.AppendChar('T'));
        if (m_kind != TKind::Date)
            PDF_TRY(value.AppendFormatted("%02d:%02d:%02d", date.Hour(), date.Minute(), date.Second()));
        return TPdfError::None;
    }

    TKind m_kind;
    // Indexed by the row numbers of FindSymbol, hence in the same order as the symbols of the base
    // class.
    std::span<const TRow> m_rows;
};

}  // namespace

// The object is built on the first call and shared from then on, so the reference may be kept. The
// same holds for Time and DateTime.
const Category& Category::Date()
{
    static const CDateCategory kCategory(CDateCategory::TKind::Date, kDateRows, kDateSymbols);
    return kCategory;
}

const Category& Category::Time()
{
    static const CDateCategory kCategory(CDateCategory::TKind::Time, kTimeRows, kTimeSymbols);
    return kCategory;
}

const Category& Category::DateTime()
{
    static const CDateCategory kCategory(CDateCategory::TKind::DateTime, kDateTimeRows, kDateTimeSymbols);
    return kCategory;
}

}  // namespace xfa::pc
