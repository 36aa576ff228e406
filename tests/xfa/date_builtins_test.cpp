/*
 * Runs scripts that call the FormCalc date and time built-ins and compares their numbers, texts
 * and error codes with values worked out outside the interpreter. The tests hold a scoped time
 * zone object while they evaluate, and create it before the interpreter, so that scripts run with
 * the zone already in force. Evaluate turns one script into an error, a text and a number. The
 * zone lives in the process environment, so two tests must not run at once in threads of one
 * process.
 */
#include "xfa/formcalc/interpreter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using xfa::fc::Interpreter;
using xfa::fc::Value;

/// Runs the script in the time zone and answers its result as text, or the error.
struct TRun {
    TPdfError error;
    std::string text;
    // Read whatever the error was, so a test that compares only the number learns of a failed run
    // by a wrong number, not by an error code.
    double number;
};

TRun Evaluate(Interpreter& interpreter, const std::string& script)
{
    Value result;
    // Braced initializers are evaluated from left to right, so result.Number() reads the value
    // after the script has filled it.
    TRun run{interpreter.Evaluate(nullptr, script, result), {}, result.Number()};
    CPdfAsciiStringBuffer text;
    if (Succeeded(run.error) && Succeeded(result.Get(text)))
        run.text = text.View();
    return run;
}

// Puts the whole process into the zone for the life of the object and restores the earlier setting
// at the end of the scope, also when an ASSERT leaves the test early.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        // Copied at once, because setenv may invalidate the pointer that getenv returned. m_had
        // keeps an unset TZ apart from one set to an empty text, which the C library treats
        // differently.
        m_old = old ? old : "";
        m_had = old != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        m_had ? setenv("TZ", m_old.c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had;
};

TEST(DateBuiltins, DayNumbersCountInUtcInEveryZone)
{
    using namespace std::chrono;
    // Day 1 is 1900-01-01, which makes 1970-01-01 day 25568.
    constexpr sys_days kOrigin = year(1899) / December / 31;
    for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo"}) {
        const TimeZone timeZone(zone);
        Interpreter interpreter;
        // Steps of 17 days reach different days of the month, weekdays and both sides of clock
        // changes, with about 2,800 dates per zone instead of some 47,800.
        for (sys_days day = year(1970) / January / 1; day <= sys_days(year(2100) / December / 31); day += days(17)) {
            const year_month_day date(day);
            char iso[16];
            std::snprintf(iso, sizeof iso, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                          unsigned(date.day()));
            const double expected = double((day - kOrigin).count());
            EXPECT_EQ(Evaluate(interpreter, std::string("IsoDate2Num(\"") + iso + "\")").number, expected)
                << iso << zone;
            const std::string picture = "\"YYYY-MM-DD\"";
            EXPECT_EQ(Evaluate(interpreter, "Date2Num(\"" + std::string(iso) + "\", " + picture + ")").number,
                      expected);
            EXPECT_EQ(Evaluate(interpreter,
                               "Num2Date(Date2Num(\"" + std::string(iso) + "\", " + picture + "), " + picture + ")")
                          .text,
                      iso)
                << zone;
        }
    }
}

TEST(DateBuiltins, GiveTheValuesOfTheirExamples)
{
    const TimeZone timeZone("UTC");
    // Dates count days, with the time of day as a fraction: noon on 2000-01-01 is 36525.5. Times
    // count milliseconds from the same origin, so midnight UTC on 1970-01-02 is 25569 * 86400000 =
    // 2209161600000.
    const struct {
        std::string script;
        std::string text;
    } cases[] = {
        {"IsoDate2Num(\"1996-03-15\")", "35138.000000"},
        {"IsoDate2Num(\"2000-01-01T12:00:00Z\")", "36525.500000"},
        {"IsoTime2Num(\"12:00:00\") + IsoTime2Num(\"12\")", "86400000.000000"},
        {"IsoTime2Num(\"1970-01-02T00:00:00Z\")", "2209161600000.000000"},
        {"Time2Num(\"1:00:00 PM\")", "46800000.000000"},
        {"Num2Date(36525.9, \"YYYY-MM-DD\")", "2000-01-01"},
        {"Num2Date(35138)", "Mar 15, 1996"},
        {"Concat(Num2Time(0, \"HH:MM:SS\"), Num2GMTime(-1, \"HH:MM:SS\"))", "00:00:0000:00:00"},
        {"Concat(DateFmt(), \"|\", TimeFmt(), \"|\", DateFmt(5), \"|\", DateFmt(0))", "MMM D, YYYY|h:MM:SS A||"},
        {"Time() - Date() * 86400000 < 1000", "1.000000"},
    };
    Interpreter interpreter;
    for (const auto& [script, text] : cases) {
        const TRun run = Evaluate(interpreter, script);
        EXPECT_EQ(run.error, TPdfError::None) << script;
        EXPECT_EQ(run.text, text) << script;
    }
    // Day 25567 is 1969-12-31, one before the first day that the zone test above walks through.
    const struct {
        std::string script;
        TPdfError error;
    } failures[] = {
        {"IsoDate2Num(\"1969-12-31\")", TPdfError::Unsupported},
        {"Num2Date(25567)", TPdfError::Unsupported},
        {"Num2Time(-1000)", TPdfError::Unexpected},
        {"IsoTime2Num(\"1960-01-01T00:00:00\")", TPdfError::Unsupported},
        {"Date(1)", TPdfError::Unexpected},
        {"Num2Date(1e300)", TPdfError::Unexpected},
    };
    for (const auto& [script, error] : failures)
        EXPECT_EQ(Evaluate(interpreter, script).error, error) << script;
}

// A time typed in and shown again stays itself wherever the viewer is, and the difference of two times holds.
TEST(DateBuiltins, TimesRoundTripInEveryZone)
{
    for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo"}) {
        const TimeZone timeZone(zone);
        Interpreter interpreter;
        // The UTC counterpart may fall on another day: 00:00:00 in Tokyo is 15:00:00 of the day
        // before. The text must come back unchanged even so.
        for (const std::string time : {"00:00:00", "01:30:00", "14:05:00", "23:59:59"}) {
            EXPECT_EQ(Evaluate(interpreter, "Num2Time(Time2Num(\"" + time + "\", \"HH:MM:SS\"), \"HH:MM:SS\")").text,
                      time)
                << zone;
        }
        EXPECT_EQ(Evaluate(interpreter, "Num2Time(Time2Num(\"PM 2:05\", \"A h:MM\"), \"HH:MM\")").text, "14:05")
            << zone;
        EXPECT_EQ(Evaluate(interpreter,
                           "Num2Time(Time2Num(\"2024-07-01T14:05:00\", \"datetime{YYYY-MM-DD'T'HH:MM:SS}\"), "
                           "\"HH:MM:SS\")")
                      .text,
                  "14:05:00")
            << zone;
        // The zone's offset is in both operands and cancels out: 17 - 9 = 8 hours in milliseconds.
        EXPECT_EQ(Evaluate(interpreter, "Time2Num(\"5:00:00 PM\") - Time2Num(\"9:00:00 AM\")").number, 8 * 3600000.0)
            << zone;
    }
}

TEST(DateBuiltins, TimesOfDayAreLocalOnlyInNum2Time)
{
    // Tokyo is nine hours ahead of UTC and has no summer time, so the expected 09:00:00 holds on
    // whatever date the test runs.
    const TimeZone timeZone("Asia/Tokyo");
    Interpreter interpreter;
    EXPECT_EQ(Evaluate(interpreter, "Num2Time(0, \"HH:MM:SS\")").text, "09:00:00");
    EXPECT_EQ(Evaluate(interpreter, "Num2GMTime(0, \"HH:MM:SS\")").text, "00:00:00");
}

}  // namespace
