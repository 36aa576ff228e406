/*
 * Runs picture clauses in both directions: Format turns a plain value into display text, and Parse
 * turns such text back. Tables of pictures, values and texts go through helpers that build a
 * clause against one shared locale set and reduce the outcome to a string, so a failure can be
 * compared like a text. Tests that need other locales load a set of their own. The last tests ask
 * Locale and LocaleSet directly for the names and patterns that clauses rely on.
 */
#include "core/parsing/xml_parser.h"
#include "richtext/dom_factory.h"
#include "xfa/picture/picture_clause.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using xfa::locale::Locale;
using xfa::locale::LocaleSet;
using xfa::pc::PictureClause;

// The gaps in this set matter to the tests: de_DE has no percent pattern, and fr_FR has only full
// month names and one long date pattern, so num.percent(de_DE){} and date.full(fr){} are refused.
constexpr std::string_view kLocaleSet = R"(<localeSet>
  <locale name="de_DE">
    <calendarSymbols>
      <monthNames>
        <month>Januar</month><month>Februar</month><month>März</month><month>April</month><month>Mai</month>
        <month>Juni</month><month>Juli</month><month>August</month><month>September</month><month>Oktober</month>
        <month>November</month><month>Dezember</month>
      </monthNames>
      <monthNames abbr="1">
        <month>Jan</month><month>Feb</month><month>Mär</month><month>Apr</month><month>Mai</month><month>Jun</month>
        <month>Jul</month><month>Aug</month><month>Sep</month><month>Okt</month><month>Nov</month><month>Dez</month>
      </monthNames>
      <meridiemNames><meridiem>vorm.</meridiem><meridiem>nachm.</meridiem></meridiemNames>
    </calendarSymbols>
    <datePatterns>
      <datePattern name="long">D. MMMM YYYY</datePattern><datePattern name="short">DD.MM.YY</datePattern>
    </datePatterns>
    <numberPatterns>
      <numberPattern name="numeric">z,zz9.zzz</numberPattern><numberPattern name="currency">z,zz9.99 $</numberPattern>
    </numberPatterns>
    <numberSymbols>
      <numberSymbol name="decimal">,</numberSymbol><numberSymbol name="grouping">.</numberSymbol>
      <numberSymbol name="symbol">€</numberSymbol><numberSymbol name="percent">%</numberSymbol>
    </numberSymbols>
  </locale>
  <locale name="fr_FR">
    <calendarSymbols>
      <monthNames>
        <month>janvier</month><month>février</month><month>mars</month><month>avril</month><month>mai</month>
        <month>juin</month><month>juillet</month><month>août</month><month>septembre</month><month>octobre</month>
        <month>novembre</month><month>décembre</month>
      </monthNames>
    </calendarSymbols>
    <datePatterns><datePattern name="long">D MMMM YYYY</datePattern></datePatterns>
  </locale>
</localeSet>)";

// The DOM factory ends with this call while the set is used long after it, so the set has to keep
// the elements it answers from. A failed expectation is recorded but does not stop the function.
CPdfAutoReleasePtr<LocaleSet> LoadLocaleSet(std::string_view xml)
{
    CPdfDOMFactory<CPdfDummyDOMElementExtension> factory;
    EXPECT_EQ(CPdfXmlParser::ParseBuffer(TPdfBytes(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), factory),
              TPdfError::None);
    CPdfAutoReleasePtr<LocaleSet> set;
    EXPECT_EQ(LocaleSet::Create(factory.GetRoot(), set), TPdfError::None);
    return set;
}

// Loaded on the first call and shared from then on, so it outlives the clauses that the tests
// build on it.
const LocaleSet& Forms()
{
    static const CPdfAutoReleasePtr<LocaleSet> set = LoadLocaleSet(kLocaleSet);
    return *set;
}

// A picture that does not build fails the test here but still returns, and the caller has to check
// for a null clause.
CPdfAutoReleasePtr<PictureClause> Make(std::string_view picture)
{
    CPdfAutoReleasePtr<PictureClause> clause;
    EXPECT_EQ(PictureClause::Create(picture, &Forms(), clause), TPdfError::None) << picture;
    return clause;
}

/// What Format or Parse gives, or "!" and the error code.
std::string Run(TPdfError (PictureClause::*operation)(std::string_view, CPdfAsciiStringBuffer&) const,
                std::string_view picture, std::string_view input)
{
    const auto clause = Make(picture);
    if (!clause)
        return "!build";
    CPdfAsciiStringBuffer output;
    const TPdfError error = (clause.Ptr()->*operation)(input, output);
    // A failure becomes its code as a number, as in !-999, so it can stand in a table's result
    // column.
    return Succeeded(error) ? std::string(output.View()) : "!" + std::to_string(int(error));
}

std::string Format(std::string_view picture, std::string_view value)
{
    return Run(&PictureClause::Format, picture, value);
}

std::string Parse(std::string_view picture, std::string_view text)
{
    return Run(&PictureClause::Parse, picture, text);
}

constexpr std::string_view kNoFit = "!-999";

// The field names suit formatting. Tables for parsing alone fill the same three fields in the
// order picture, text, value and rename them in the loop's binding, so look at the loop before
// adding a row.
struct TCase {
    std::string_view picture, value, text;
};

/// Each value formats into the text, and the text parses back into the value.
void ExpectRoundTrips(std::span<const TCase> cases)
{
    for (const auto& [picture, value, text] : cases) {
        EXPECT_EQ(Format(picture, value), text) << picture << " formats " << value;
        EXPECT_EQ(Parse(picture, text), value) << picture << " parses " << text;
    }
}

TEST(PictureClause, NumbersRoundTripInBothLocales)
{
    // Unused z places vanish (zzz9 shows 12), while 9 places are filled with zeros (999 shows 5 as
    // 005). For a positive value S leaves a space, and so does each parenthesis of (z9). Without a
    // sign symbol, z9 still shows -5 with its minus.
    const TCase cases[] = {
        {"num{z,zz9.99}", "1234.50", "1,234.50"},
        {"num{z,zz9.99}", "5.00", "5.00"},
        {"num{zzz9}", "12", "12"},
        {"num{999}", "5", "005"},
        {"num{S999}", "-12", "-012"},
        {"num{S999}", "12", " 012"},
        {"num{z9DB}", "-5", "-5DB"},
        {"num{z9.99CR}", "-5.00", "-5.00CR"},
        {"num{(z9)}", "-5", "(5)"},
        {"num{(z9)}", "5", " 5 "},
        {"num{$z,zz9.99}", "1234.50", "$1,234.50"},
        {"num{z9%}", "50", "50%"},
        {"num{z9}", "-5", "-5"},
        {"num.currency{}", "1234.50", "$1,234.50"},
        {"num(de_DE){z,zz9.99}", "1234.50", "1.234,50"},
        {"num(de_DE){z,zz9.99}", "-0.50", "-0,50"},
        {"num.currency(de_DE){}", "4567.80", "4.567,80 €"},
        {"num.decimal(de_DE){}", "1234.125", "1.234,125"},
    };
    ExpectRoundTrips(cases);
    // The German currency pattern z,zz9.99 has four integer places, and this value has seven
    // digits before the decimal.
    EXPECT_EQ(Format("num.currency(de_DE){}", "1234567.80"), kNoFit);
}

// Locale sets as forms carry them keep the currency's symbol and decimal apart from the number symbols.
TEST(PictureClause, CurrencyTakesTheSymbolsOfTheLocaleSet)
{
    // The locales cover a currency decimal equal to the number's (nl_NL), none at all (ja_JP), one
    // that differs (fr_CH), and a locale with no currency symbol (xx_XX).
    const auto set = LoadLocaleSet(R"(<localeSet>
      <locale name="nl_NL"><numberSymbols><numberSymbol name="decimal">,</numberSymbol>
        <numberSymbol name="grouping">.</numberSymbol><numberSymbol name="percent">%</numberSymbol></numberSymbols>
        <currencySymbols><currencySymbol name="symbol">€</currencySymbol>
        <currencySymbol name="isoname">EUR</currencySymbol><currencySymbol name="decimal">,</currencySymbol>
        </currencySymbols></locale>
      <locale name="ja_JP"><numberSymbols><numberSymbol name="decimal">.</numberSymbol>
        <numberSymbol name="grouping">,</numberSymbol></numberSymbols>
        <currencySymbols><currencySymbol name="symbol">¥</currencySymbol></currencySymbols></locale>
      <locale name="fr_CH"><numberSymbols><numberSymbol name="decimal">,</numberSymbol>
        <numberSymbol name="grouping">'</numberSymbol></numberSymbols>
        <currencySymbols><currencySymbol name="symbol">CHF</currencySymbol>
        <currencySymbol name="decimal">.</currencySymbol></currencySymbols></locale>
      <locale name="xx_XX"><numberSymbols><numberSymbol name="decimal">.</numberSymbol></numberSymbols></locale>
    </localeSet>)");
    // Does the work of Make and Run for the local set. A picture that fails to build comes out as
    // the code of Unexpected, and the null clause is not touched.
    const auto run = [&](std::string_view picture, std::string_view input, bool format) {
        CPdfAutoReleasePtr<PictureClause> clause;
        CPdfAsciiStringBuffer output;
        const TPdfError error = Succeeded(PictureClause::Create(picture, set.Ptr(), clause))
                                    ? format ? clause->Format(input, output) : clause->Parse(input, output)
                                    : TPdfError::Unexpected;
        return Succeeded(error) ? std::string(output.View()) : "!" + std::to_string(int(error));
    };
    const TCase cases[] = {
        {"num(nl_NL){$ z,zz9.99}", "1234.50", "€ 1.234,50"},
        {"num(nl_NL){$z9.99}", "0.50", "€0,50"},
        {"num(ja_JP){$z,zz9}", "1234", "¥1,234"},
        {"num(fr_CH){z,zz9.99 $}", "1234.50", "1'234.50 CHF"},  // The currency's decimal, not the number's.
        {"num(fr_CH){z,zz9.99}", "1234.50", "1'234,50"},
    };
    for (const auto& [picture, value, text] : cases) {
        EXPECT_EQ(run(picture, value, true), text) << picture << " formats " << value;
        EXPECT_EQ(run(picture, text, false), value) << picture << " parses " << text;
    }
    EXPECT_EQ(run("num(xx_XX){$z9}", "5", true), kNoFit);  // A locale without a currency symbol shows no amount.
}

// Each locale's own patterns parse what they format: a currency symbol in front of fewer digits than the optional
// places, a meridiem before the hour, month names with a period or an ideograph.
TEST(PictureClause, ParsesWhatTheLocalesOwnPatternsFormat)
{
    // The pattern called med here is found by date.medium(fr_FR){}. Grouping follows the pattern's
    // own commas, so en_IN's z,zz,zz9.99 shows 123456.00 as 1,23,456.00.
    const auto set = LoadLocaleSet(R"(<localeSet>
      <locale name="en_IN"><numberPatterns><numberPattern name="currency">$ z,zz,zz9.99</numberPattern>
        </numberPatterns><numberSymbols><numberSymbol name="decimal">.</numberSymbol>
        <numberSymbol name="grouping">,</numberSymbol></numberSymbols>
        <currencySymbols><currencySymbol name="symbol">₹</currencySymbol></currencySymbols></locale>
      <locale name="ja_JP"><calendarSymbols>
        <monthNames><month>1月</month><month>2月</month><month>3月</month><month>4月</month><month>5月</month>
          <month>6月</month><month>7月</month><month>8月</month><month>9月</month><month>10月</month>
          <month>11月</month><month>12月</month></monthNames>
        <monthNames abbr="1"><month>1月</month><month>2月</month><month>3月</month><month>4月</month>
          <month>5月</month><month>6月</month><month>7月</month><month>8月</month><month>9月</month>
          <month>10月</month><month>11月</month><month>12月</month></monthNames>
        <meridiemNames><meridiem>午前</meridiem><meridiem>午後</meridiem></meridiemNames></calendarSymbols>
        <timePatterns><timePattern name="short">Ah:MM</timePattern></timePatterns>
        <numberPatterns><numberPattern name="currency">$z,zzz,zz9</numberPattern></numberPatterns>
        <numberSymbols><numberSymbol name="decimal">.</numberSymbol><numberSymbol name="grouping">,</numberSymbol>
        </numberSymbols><currencySymbols><currencySymbol name="symbol">¥</currencySymbol></currencySymbols></locale>
      <locale name="fr_FR"><calendarSymbols>
        <monthNames><month>janvier</month><month>février</month><month>mars</month><month>avril</month>
          <month>mai</month><month>juin</month><month>juillet</month><month>août</month><month>septembre</month>
          <month>octobre</month><month>novembre</month><month>décembre</month></monthNames>
        <monthNames abbr="1"><month>janv.</month><month>févr.</month><month>mars</month><month>avr.</month>
          <month>mai</month><month>juin</month><month>juil.</month><month>août</month><month>sept.</month>
          <month>oct.</month><month>nov.</month><month>déc.</month></monthNames></calendarSymbols>
        <datePatterns><datePattern name="med">D MMM YY</datePattern></datePatterns></locale>
    </localeSet>)");
    // Midnight and noon both show the hour 12, and only the meridiem tells them apart: 00:05
    // becomes AM 12:05 and 12:30 becomes PM 12:30. In the Japanese dates the year and day signs
    // are quoted literals, while the month sign is part of the month's name.
    const TCase cases[] = {
        {"num{$z,zz9.99}", "5.00", "$5.00"},
        {"num{$z,zz9.99}", "12.00", "$12.00"},
        {"num{$z,zz9.99}", "1234.00", "$1,234.00"},
        {"num{z,zz9.99}", "5.00", "5.00"},
        {"num.currency(en_IN){}", "1234.56", "₹ 1,234.56"},
        {"num.currency(en_IN){}", "7.00", "₹ 7.00"},
        {"num.currency(en_IN){}", "123456.00", "₹ 1,23,456.00"},
        {"num.currency(ja_JP){}", "1234", "¥1,234"},
        {"num.currency(ja_JP){}", "5", "¥5"},
        {"time{A h:MM}", "14:05:00", "PM 2:05"},
        {"time{A h:MM}", "00:05:00", "AM 12:05"},
        {"time{A h:MM}", "12:30:00", "PM 12:30"},
        {"time.short(ja_JP){}", "14:05:00", "午後2:05"},
        {"time.short(ja_JP){}", "09:15:00", "午前9:15"},
        {"date.medium(fr_FR){}", "2024-02-05", "5 févr. 24"},
        {"date.medium(fr_FR){}", "2024-03-05", "5 mars 24"},
        {"date.medium(fr_FR){}", "2024-12-25", "25 déc. 24"},
        {"date(ja_JP){YYYY'年'MMMD'日'}", "2024-03-05", "2024年3月5日"},
        {"date(ja_JP){YYYY'年'MMMMD'日'}", "2024-11-30", "2024年11月30日"},
    };
    for (const auto& [picture, value, text] : cases) {
        CPdfAutoReleasePtr<PictureClause> clause;
        ASSERT_EQ(PictureClause::Create(picture, set.Ptr(), clause), TPdfError::None) << picture;
        CPdfAsciiStringBuffer formatted, parsed;
        EXPECT_EQ(clause->Format(value, formatted), TPdfError::None) << picture;
        EXPECT_EQ(formatted.View(), text) << picture << " formats " << value;
        EXPECT_EQ(clause->Parse(text, parsed), TPdfError::None) << picture << " parses " << text;
        EXPECT_EQ(parsed.View(), value) << picture << " parses " << text;
    }
}

TEST(PictureClause, FormatsNumbersWithoutRoundTrip)
{
    // Extra decimals are rounded on the decimal digits: 1.005 gives 1.01, although the nearest
    // double lies just below it. A picture without decimals cuts instead, so 99 shows 1.9 as 01.
    // Rounding can add a digit: 99.999 becomes 100.00, too wide for z9.99, and is refused.
    // Capitals keep the width: ZZ9 puts two spaces before 5, and DB leaves a space where db leaves
    // nothing.
    const TCase cases[] = {
        {"num{ZZ9}", "5", "  5"},        {"num{z9.99}", "1.234", "1.23"},  {"num{z9.99}", "1.236", "1.24"},
        {"num{z9.99}", "1.999", "2.00"}, {"num{z9.99}", "1.005", "1.01"},  {"num{99}", "1.9", "01"},
        {"num{z9db}", "5", "5"},         {"num{z9DB}", "5", "5 "},         {"num{z9}", "", ""},
        {"num{z9}", "123", kNoFit},      {"num{z9.99}", "99.999", kNoFit}, {"num{z9}", "abc", kNoFit},
        {"num{z9E}", "5", kNoFit},       {"num{z9}", "-0.0", "0"},
    };
    for (const auto& [picture, value, text] : cases)
        EXPECT_EQ(Format(picture, value), text) << picture << " formats " << value;
}

TEST(PictureClause, ParsesNumbers)
{
    // Parsing is lenient about decimals and sign: zzz9.99 takes -12.5, with one decimal and a
    // minus the picture does not mention, and the value keeps the digits as typed. It is strict
    // about leftovers: after the picture 9 has read the 1 of 12, the 2 remains and the text is
    // refused.
    const TCase cases[] = {
        {"num{zzz9.99}", "12.50", "12.50"}, {"num{zzz9.99}", "-12.5", "-12.5"}, {"num{9}", "a", kNoFit},
        {"num{z,zz9}", "1,234", "1234"},    {"num{9}", "12", kNoFit},           {"num{99}", "12", "12"},
        {"num{z9.99CR}", "-5.00", "-5.00"}, {"num{zz9} 'kg'", "12 kg", "12"},   {"num{z9}", "", ""},
    };
    for (const auto& [picture, text, value] : cases)
        EXPECT_EQ(Parse(picture, text), value) << picture << " parses " << text;
}

TEST(PictureClause, DatesAndTimesRoundTrip)
{
    // K counts midnight as 24 and h as 12, so 00:10 shows as 24:10 and 00:30 as 12:30 AM. A bare
    // MM/DD/YYYY is taken as a date, and date.long(fr){} reaches fr_FR by its language alone.
    const TCase cases[] = {
        {"date{MMMM D, YYYY}", "2024-03-05", "March 5, 2024"},
        {"date{DD/MM/YY}", "2005-01-07", "07/01/05"},
        {"date{MMM D, YYYY}", "2024-09-30", "Sep 30, 2024"},
        {"MM/DD/YYYY", "2024-02-29", "02/29/2024"},
        {"date.short{}", "2024-12-01", "12/1/24"},
        {"date.long(de_DE){}", "2024-03-05", "5. März 2024"},
        {"date.short(de_DE){}", "2024-03-05", "05.03.24"},
        {"date(fr_FR){D MMMM YYYY}", "2024-02-29", "29 février 2024"},
        {"date.long(fr){}", "2024-08-15", "15 août 2024"},
        {"time{HH:MM:SS}", "14:05:09", "14:05:09"},
        {"time{h:MM A}", "14:05:00", "2:05 PM"},
        {"time{h:MM A}", "00:30:00", "12:30 AM"},
        {"time{h:MM A}", "12:30:00", "12:30 PM"},
        {"time{KK:MM}", "00:10:00", "24:10"},
        {"time(de_DE){h:MM A}", "15:45:00", "3:45 nachm."},
        {"datetime{YYYY-MM-DD'T'HH:MM:SS}", "2024-03-05T14:05:09", "2024-03-05T14:05:09"},
        {"datetime.short{}", "2024-03-05T14:05:00", "3/5/24 2:05 PM"},
    };
    ExpectRoundTrips(cases);
}

TEST(PictureClause, RoundTripsEveryHourAndLeapDays)
{
    // Covers both wraps of the twelve-hour clock and K's 24 for midnight. The hour is padded to
    // two digits because Parse returns it that way.
    for (int hour = 0; hour < 24; ++hour) {
        const std::string value = (hour < 10 ? "0" : "") + std::to_string(hour) + ":07:00";
        for (const std::string_view picture : {"time{h:MM A}", "time{K:MM}", "time{HH:MM}", "time.short{}"})
            EXPECT_EQ(Parse(picture, Format(picture, value)), value) << picture << " at " << value;
    }
    for (const std::string_view date : {"2000-02-29", "2024-02-29", "1996-02-29", "2023-02-28", "2024-03-01"}) {
        for (const std::string_view picture : {"date{YYYY-MM-DD}", "date{D MMMM YYYY}", "date.medium{}"})
            EXPECT_EQ(Parse(picture, Format(picture, date)), date) << picture << " at " << date;
    }
}

TEST(PictureClause, ParsesDatesAndTimesWithUnreadFieldsAtTheirStart)
{
    // Fields the picture does not read become year 9999, month 1 and day 1, so 02 2024 gives
    // 2024-02-01. Two-digit years turn at 30: 29 is 2029, 30 is 1930. The 29th of February is
    // refused for 2023 but accepted without a year, although 9999 is no leap year. Built-in month
    // names match in either case, those of de_DE only as written. Fractions of a second are read
    // and dropped.
    const TCase cases[] = {
        {"time{h:MM A}", "2:05 PM", "14:05:00"},
        {"time{h:MM A}", "12:05 AM", "00:05:00"},
        {"date{MM YYYY}", "02 2024", "2024-02-01"},
        {"date{YY}", "29", "2029-01-01"},
        {"date{YY}", "30", "1930-01-01"},
        {"date{MMM}", "sep", "9999-09-01"},
        {"date{MMM}", "SEP", "9999-09-01"},
        {"date{MM/DD/YYYY}", "13/01/2024", kNoFit},
        {"date{MM/DD/YYYY}", "02/30/2024", kNoFit},
        {"date{MM/DD/YYYY}", "02/29/2023", kNoFit},
        {"date{D MMMM}", "29 February", "9999-02-29"},
        {"date(de_DE){MMMM}", "märz", kNoFit},
        {"date{EEE D}", "Tue 5", "9999-01-05"},
        {"time{HH:MM:SS.FFF}", "14:05:09.250", "14:05:09"},
        {"time{HH:MM Z}", "14:05 Z", kNoFit},
        {"date{YYYY-MM-DD} time{HH:MM}", "2024-03-05 14:05", "14:05:00"},
        {"date{YYYY-MM-DD}", "", ""},
    };
    for (const auto& [picture, text, value] : cases)
        EXPECT_EQ(Parse(picture, text), value) << picture << " parses " << text;
}

TEST(PictureClause, FormatsOnlyTheSymbolsItSupports)
{
    // The full weekday name is refused, and so is the built-in full date pattern; both clauses
    // build and fail only when they format.
    EXPECT_EQ(Format("date{EEEE, MMMM D}", "2024-03-05"), kNoFit);
    EXPECT_EQ(Format("date.full{}", "2024-03-05"), kNoFit);
    // Both k and h show a twelve-hour dial: 13 becomes 1, and midnight under h becomes 12.
    // Doubling the letter pads with a zero.
    EXPECT_EQ(Format("time{kk:MM k}", "13:10:00"), "01:10 1");
    EXPECT_EQ(Format("time{hh:MM h}", "00:10:00"), "12:10 12");
    EXPECT_EQ(Format("date{YYYY-MM-DD} time{HH:MM}", "2024-03-05T14:05:00"), "2024-03-05 14:05");
    EXPECT_EQ(Format("date{D}|num{9}", "abc"), "!" + std::to_string(int(TPdfError::Unexpected)));
    EXPECT_EQ(Format("num{9}|date{D}", "7"), "7");
}

TEST(PictureClause, TextNullAndZero)
{
    // Text pictures count characters, not bytes, so the three-byte € fills one X. Text longer than
    // the picture is cut (ABCDE under AAA gives ABC), but a character of the wrong kind is
    // refused. With null{'none'}|zero{'nil'}|num{z9}, the value 0 is not empty, so it passes the
    // first alternative by and takes nil from the second.
    const TCase formats[] = {
        {"text{999-99-9999}", "123456789", "123-45-6789"},
        {"999-99-9999", "123456789", "123-45-6789"},
        {"text{AAA}", "ABCDE", "ABC"},
        {"text{AAA}", "1BC", kNoFit},
        {"text{X}", "€uro", "€"},
        {"text{A}", "é", "é"},
        {"text{OO}", "a1", "a1"},
        {"null{'-'}", "", "-"},
        {"null{'-'}", "x", kNoFit},
        {"'n/a'", "x", "n/a"},
        {"'n/a'", "", ""},
        {"'It''s'", "x", "It's"},
        {"zero{'zero'}", "0", "zero"},
        {"zero{'zero'}", "0.0", "zero"},
        {"zero{'zero'}", "1", kNoFit},
        {"zero{'zero'}", "abc", kNoFit},
        {"zero{'nil'}|num{z9}", "7", "7"},
        {"null{'none'}|zero{'nil'}|num{z9}", "0", "nil"},
    };
    for (const auto& [picture, value, text] : formats)
        EXPECT_EQ(Format(picture, value), text) << picture << " formats " << value;

    // Literals have to be present and are left out of the value, so 123-45-6789 gives 123456789,
    // and text that ends before the picture does is refused. The bytes E2 82 are € without its
    // last byte, which is no whole character. Empty text gives an empty value even under zero,
    // whose literal gives 0.
    const TCase parses[] = {
        {"text{999-99-9999}", "123-45-6789", "123456789"},
        {"text{999-99-9999}", "123-45-678", kNoFit},
        {"text{999-99-9999}", "12a-45-6789", kNoFit},
        {"text{X}", "€", "€"},
        {"text{X}", "\xE2\x82", kNoFit},
        {"null{'none'}", "none", ""},
        {"null{'none'}", "", ""},
        {"zero{'zero'}", "zero", "0"},
        {"zero{'zero'}", "", ""},
        {"null{'-'}|num{z9}", "-", ""},
        {"null{'-'}|num{z9}", "42", "42"},
    };
    for (const auto& [picture, text, value] : parses)
        EXPECT_EQ(Parse(picture, text), value) << picture << " parses " << text;
}

TEST(PictureClause, TriesAlternativesInOrder)
{
    // 12345 has five integer digits and z,zz9.99 four places, so the second picture formats it;
    // 1234.5 fits the first, and the second is not used.
    EXPECT_EQ(Format("num{z,zz9.99}|num{zzzz9}", "12345"), "12345");
    EXPECT_EQ(Format("num{z,zz9.99}|num{zzzz9}", "1234.5"), "1,234.50");
    EXPECT_EQ(Format("num{z9}|num{zzz9}", "1234"), "1234");
    EXPECT_EQ(Parse("num{z,zz9.99}|num{zzz9}", "1234"), "1234");
    EXPECT_EQ(Parse("date{MM/DD/YYYY}|date{YYYY-MM-DD}", "2024-03-05"), "2024-03-05");
    EXPECT_EQ(Format("date{MM/DD/YYYY}", "2024-03-05"), Format("MM/DD/YYYY", "2024-03-05"));
    EXPECT_EQ(Parse("999", "123"), "123");
    EXPECT_EQ(Parse("num{999}", "123"), "123");
    // A locale that the set does not have is no error: the clause still builds and formats.
    EXPECT_EQ(Format("date(xx_YY){D}", "2024-03-05"), "5");
}

TEST(PictureClause, RefusesMalformedPictures)
{
    // One bad alternative spoils the whole clause, as in date{D}|qqq, and an opened brace,
    // parenthesis or quote has to be closed. The last two ask for patterns that their locales do
    // not have.
    for (const std::string_view picture : {"num.other{9}", "num{9", "'abc", "date(fr_FR{D}", "abc}def", "num{9}}",
                                           "qqq", "date{D}|qqq", "num.percent(de_DE){}", "date.full(fr){}"}) {
        CPdfAutoReleasePtr<PictureClause> clause;
        EXPECT_EQ(PictureClause::Create(picture, &Forms(), clause), TPdfError::Unexpected) << picture;
        EXPECT_EQ(clause, nullptr);
    }
    // Both pictures build. The empty one fits neither value, and the empty alternative after the
    // bar adds nothing: 1 fits num{9}, and 12 is refused.
    for (const std::string_view picture : {"", "num{9}|"}) {
        EXPECT_EQ(Format(picture, "1"), picture.empty() ? kNoFit : "1") << picture;
        EXPECT_EQ(Format(picture, "12"), kNoFit) << picture;
    }
}

TEST(PictureClause, BoundsHugePicturesAndValues)
{
    // 200000 digits are far more than a double can hold, so the exact results below need the
    // digits to be carried as text. Both strings have the same length, so each 9 gets one digit.
    const std::string nines(200000, '9');
    const std::string digits = "1" + std::string(199999, '0');
    EXPECT_EQ(Format("num{" + nines + "}", digits), digits);
    EXPECT_EQ(Parse("num{" + nines + "}", digits), digits);
    EXPECT_EQ(Format("num{z9}", digits), kNoFit);
    EXPECT_EQ(Format("num{9." + nines + "}", "0.5"), "0.5" + std::string(199999, '0'));
    EXPECT_EQ(Format("num{" + std::string(100000, 'S') + "9}", "-1").size(), 100001u);
    // The long run of D is shown as repeated day numbers, 5 or 05, so only those two digits occur
    // and the text is as long as the run.
    const std::string days = Format("date{" + std::string(100000, 'D') + "}", "2024-03-05");
    EXPECT_EQ(days.size(), 100000u);
    EXPECT_EQ(days.find_first_not_of("05"), std::string::npos);
    EXPECT_EQ(Format("text{" + std::string(100000, 'X') + "}", digits), digits.substr(0, 100000));
    // 1e999 is above the largest double, about 1.8e308.
    EXPECT_EQ(Format("num{z9.99}", "1e999"), kNoFit);
}

TEST(Locale, AnswersFromItsElementOrTheBuiltInData)
{
    CPdfAutoReleasePtr<Locale> builtIn, german;
    ASSERT_EQ(Locale::Create(nullptr, builtIn), TPdfError::None);
    ASSERT_EQ(Locale::Create(Forms().FindLocale("de_DE"), german), TPdfError::None);
    CPdfAsciiStringBuffer text;
    ASSERT_EQ(builtIn->Get(Locale::TEntry::PercentPattern, text), TPdfError::None);
    EXPECT_EQ(text, std::string_view("z,zz9%"));
    // An element that lacks an entry gives an error and does not fall back to the built-in data,
    // which has a percent pattern.
    EXPECT_EQ(german->Get(Locale::TEntry::PercentPattern, text), TPdfError::Unexpected);
    ASSERT_EQ(german->MonthName(3, text), TPdfError::None);
    EXPECT_EQ(text, std::string_view("März"));
    ASSERT_EQ(german->AbbrMonthName(10, text), TPdfError::None);
    EXPECT_EQ(text, std::string_view("Okt"));
    EXPECT_EQ(german->MonthName(13, text), TPdfError::Unexpected);

    int month = 0;
    for (const std::string_view name : {"JANUARY", "january"}) {
        EXPECT_EQ(builtIn->MonthIndex(name, month), TPdfError::None);
        EXPECT_EQ(month, 1);
    }
    EXPECT_EQ(german->MonthIndex("Dezember", month), TPdfError::None);
    EXPECT_EQ(month, 12);
    // Names from an element have to match in case; the built-in ones above do not.
    EXPECT_EQ(german->MonthIndex("dezember", month), TPdfError::Unexpected);
    // An unknown day name is no error: the index becomes 0, replacing the 12 left by the month
    // lookup.
    EXPECT_EQ(builtIn->DayIndex("Montag", month), TPdfError::None);
    EXPECT_EQ(month, 0);
}

TEST(Locale, AbbreviatedListFirstServesBoth)
{
    // With the abbreviated list in front, both calls read it. In the shared set the full list
    // comes first, and there full and abbreviated names are told apart.
    const auto set = LoadLocaleSet(R"(<localeSet><locale name="xx"><calendarSymbols>
        <monthNames abbr="1"><m>a1</m><m>a2</m></monthNames><monthNames><m>f1</m><m>f2</m></monthNames>
        </calendarSymbols></locale></localeSet>)");
    CPdfAutoReleasePtr<Locale> locale;
    ASSERT_EQ(Locale::Create(set->FindLocale("xx"), locale), TPdfError::None);
    CPdfAsciiStringBuffer text;
    ASSERT_EQ(locale->MonthName(2, text), TPdfError::None);
    EXPECT_EQ(text, std::string_view("a2"));
    ASSERT_EQ(locale->AbbrMonthName(2, text), TPdfError::None);
    EXPECT_EQ(text, std::string_view("a2"));
}

TEST(LocaleSet, FindsTheExactNameBeforeTheLanguage)
{
    // de_CH stands second here, so taking the first entry of the same language would wrongly give
    // de_DE.
    const auto both = LoadLocaleSet(R"(<s><locale name="de_DE"/><locale name="de_CH"/><x/></s>)");
    const auto one = LoadLocaleSet(R"(<s><locale name="de_DE"/></s>)");
    const auto name = [](const xfa::locale::TElement* element) {
        return element ? std::string(element->GetAttribute("name").value_or("?")) : "null";
    };
    EXPECT_EQ(name(both->FindLocale("de_CH")), "de_CH");
    EXPECT_EQ(name(one->FindLocale("de_CH")), "de_DE");
    EXPECT_EQ(name(one->FindLocale("DE")), "de_DE");
    EXPECT_EQ(name(one->FindLocale("fr_FR")), "null");

    CPdfAutoReleasePtr<LocaleSet> empty;
    // A null root gives a usable empty set, whose lookup answers null.
    ASSERT_EQ(LocaleSet::Create(nullptr, empty), TPdfError::None);
    EXPECT_EQ(empty->FindLocale("en_US"), nullptr);
}

}  // namespace
