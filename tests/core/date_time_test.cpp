/*
 * Checks that dates are parsed, written and converted to and from seconds. Text turns a date into
 * a string, by default in ISO form, so that tables and the system's date command can be compared
 * with it. The zone test changes TZ for the whole process and drops it at the end.
 */
#include "core/strings/date_time.h"
#include "support/check.h"
#include "support/command.h"

namespace {

using enum CPdfDateTime::TStrType;

std::string Text(const CPdfDateTime& date, CPdfDateTime::TStrType type = Iso8601)
{
    CPdfAsciiStringBuffer text;
    REQUIRE_OK(date.Format(type, text));
    return text.Data();
}

// Init fills the date field by field and keeps what it read before an error, so each case states
// both the result and the date. Fields not reached stand at 2000-01-01T00:00:00Z. In "D:2020023"
// the month 02 is taken, but the single digit left is no day, which stays 1; in "D:19000229" the
// day is refused, as 1900 was no leap year.
TEST(DateTime, ParsesEachFormAsFarAsItGoes)
{
    const struct {
        CPdfDateTime::TStrType type;
        const char* text;
        const char* date;
        TPdfError result = TPdfError::None;
    } cases[] = {
        {Pdf, "D:2020", "2020-01-01T00:00:00Z"},
        {Pdf, "D:20000229", "2000-02-29T00:00:00Z"},
        {Pdf, "D:20200105143007-05'30'", "2020-01-05T14:30:07-05:30"},
        {Pdf, "D:202001051430 +01", "2020-01-05T14:30:00Z", TPdfError::Unexpected},
        {Pdf, "D:20200105143007 +01'00'", "2020-01-05T14:30:07+01:00"},
        {Pdf, "D:2020023", "2020-02-01T00:00:00Z", TPdfError::NotFound},
        {Pdf, "D:19000229", "1900-02-01T00:00:00Z", TPdfError::Unexpected},
        {Pdf, "2020", "2000-01-01T00:00:00Z", TPdfError::Unexpected},
        {TwoDigitYear, "491231235959Z", "2049-12-31T23:59:59Z"},
        {TwoDigitYear, "500101000000Z", "1950-01-01T00:00:00Z"},
        {Iso8601, "2020-01-05T14:30:07.123-00:30", "2020-01-05T14:30:07-00:30"},
        {Iso8601, "2020-01-05T14:30:07.", "2020-01-05T14:30:07Z", TPdfError::Unexpected},
        {Iso8601, "14:30", "2000-01-01T14:30:00Z"},
    };
    for (const auto& [type, text, expected, result] : cases) {
        CPdfDateTime date;
        EXPECT_EQ(date.Init(type, text), result) << text;
        EXPECT_EQ(Text(date), expected) << text;
    }
}

TEST(DateTime, FormatsEachForm)
{
    CPdfDateTime date;
    ASSERT_OK(date.Init(Iso8601, "2020-01-05T14:30:07-01:30"));
    EXPECT_EQ(Text(date, Pdf), "D:20200105143007-01'30'");
    EXPECT_EQ(Text(date, TwoDigitYear), "200105143007-01'30");
    EXPECT_EQ(Text(date, Digits), "20200105143007-01'30");
    EXPECT_EQ(CPdfDateTime().Compare(date), 1);
}

TEST(DateTime, AgreesWithTheDateCommandInTwoZones)
{
    for (const char* zone : {"Asia/Kolkata", "America/St_Johns"}) {
        setenv("TZ", zone, true);
        // The C library takes up a changed TZ only here.
        tzset();
        // The times are 400 days before 1970, 1970 itself, July 2020 and the start of 2100, which
        // is past 32-bit seconds. Both zones have half-hour offsets, and St. John's has summer
        // time in July.
        for (const int64_t time : {-86400LL * 400, 0LL, 1593561600LL, 4102444800LL}) {
            CPdfDateTime date;
            ASSERT_OK(date.Init(time));
            EXPECT_EQ(Text(date) + "\n", CommandOutput({"date", "-Iseconds", "-d", "@" + std::to_string(time)}));
            // The way back: the command parses our text, offset included, and must reach the same
            // second.
            EXPECT_EQ(std::to_string(date.Time()) + "\n", CommandOutput({"date", "-u", "+%s", "-d", Text(date)}));
        }
    }
    unsetenv("TZ");
    tzset();
}

}  // namespace
