/*
 * Runs the start-up scripts under resources/JS on a bare engine and compares what they print,
 * format and reject with expected text. Each test makes an engine, puts an ovApp object on it,
 * loads the scripts in order and then evaluates short expressions. In the tests with CStubHost,
 * its event map is the state that C++ and the scripts share: a test writes a value there, the
 * scripts read and change it through sendToApp, and the outcome is read back as event.value or
 * event.rc. The stub has to be there before an expression touches the event or the application.
 */
#include "js/js_engine.h"
#include "support/command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

namespace {

// The order is the load order: the scripts run one after another in one global scope, so a later
// one can use what an earlier one defined.
constexpr std::string_view kDocumentScripts[] = {"config.js",  "glob.js",  "event.js", "app.js",
                                                 "console.js", "color.js", "doc.js",   "field.js",
                                                 "util.js",    "form.js",  "global.js"};
constexpr std::string_view kXfaScripts[] = {"xfa/config.js", "xfa/xfa.js", "xfa/app.js"};

std::string ReadScript(std::string_view name)
{
    // Binary mode hands the engine the bytes as stored. A file that cannot be opened gives an
    // empty text, which RunStartScripts reports by name.
    std::ifstream file(SourcePath("resources/JS/") + std::string(name), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The host side of sendToApp for these tests: the event object keeps what scripts write to it, and every call is
// recorded as "type:method".
class CStubHost {
public:
    using TStored = std::variant<std::monostate, bool, double, std::u16string>;

    explicit CStubHost(CPdfJSEngine& engine)
    {
        // The engine keeps a plain pointer to this object, so the stub has to stay where it is for
        // as long as scripts run.
        EXPECT_EQ(engine.DefineFunction(nullptr, "stubSendToApp", &CStubHost::Send, this), TPdfError::None);
        // The function moves into ovApp and its global name goes away, so the scripts see just the
        // one entry point.
        EXPECT_EQ(engine.Run("var ovApp = { sendToApp: stubSendToApp }; delete this.stubSendToApp;"),
                  TPdfJSOutcome::Completed);
    }

    // Keys are method names without their first three letters, so setValue and getValue share the
    // entry "Value".
    std::map<std::u16string, TStored> event{{u"WillCommit", false}, {u"TargetName", std::u16string(u"total")}};
    std::vector<std::string> calls;

private:
    static TPdfError Send(void* state, CPdfJSCall& call)
    {
        auto& host = *static_cast<CStubHost*>(state);
        CPdfJSEngine& engine = call.Engine();
        CPdfStringBuffer type, method;
        // A call has four arguments: the object's type, one that is not looked at here, the
        // method, and an array of the method's own arguments.
        if (call.ArgumentCount() != 4 || engine.ToString(call.Argument(0), type) != TPdfError::None ||
            engine.ToString(call.Argument(2), method) != TPdfError::None)
            return TPdfError::InvalidArgument;
        const std::u16string name(method.View());
        // Recorded before the type is looked at, so calls that are then refused show up in the
        // list too.
        host.calls.push_back(ToUtf8(type.View()) + ":" + ToUtf8(name));
        if (type.View() != u"event")
            return type.View() == u"app" ? TPdfError::None : TPdfError::NotImplemented;

        // Looking up a name that was never stored adds an empty entry, which reads back as null
        // below.
        TStored& stored = host.event[name.substr(3)];
        CPdfJSValueRef value;
        if (name.starts_with(u"set")) {
            PDF_TRY(engine.GetElement(call.Argument(3), 0, value));
            CPdfStringBuffer text;
            switch (engine.Kind(value)) {
            case TPdfJSKind::Boolean: stored = engine.ToBoolean(value); break;
            case TPdfJSKind::Number: stored = engine.GetNumber(value); break;
            case TPdfJSKind::String:
                PDF_TRY(engine.ToString(value, text));
                stored = std::u16string(text.View());
                break;
            // Null, undefined and objects are not told apart: each is kept as empty and read back
            // as null.
            default: stored = std::monostate{};
            }
            return TPdfError::None;
        }
        if (std::holds_alternative<bool>(stored))
            PDF_TRY(engine.MakeBoolean(std::get<bool>(stored), value));
        else if (std::holds_alternative<double>(stored))
            PDF_TRY(engine.MakeNumber(std::get<double>(stored), value));
        else if (std::holds_alternative<std::u16string>(stored))
            PDF_TRY(engine.MakeString(std::get<std::u16string>(stored), value));
        else
            PDF_TRY(engine.MakeNull(value));
        call.Return(value);
        return TPdfError::None;
    }

    // Turns each unit into one byte, which is right for ASCII only; it is used for type and method
    // names.
    static std::string ToUtf8(std::u16string_view text) { return std::string(text.begin(), text.end()); }
};

std::unique_ptr<CPdfJSEngine> MakeEngine()
{
    std::unique_ptr<CPdfJSEngine> engine;
    EXPECT_EQ(CPdfJSEngine::Create({}, engine), TPdfError::None);
    return engine;
}

// A failed ASSERT leaves this function but not the test that called it, which goes on with the
// scripts loaded so far.
void RunStartScripts(CPdfJSEngine& engine, std::span<const std::string_view> names)
{
    for (const std::string_view name : names) {
        const std::string text = ReadScript(name);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ(text.find('\0'), std::string::npos) << name;
        ASSERT_EQ(engine.Run(text), TPdfJSOutcome::Completed)
            << name << ": " << ::testing::PrintToString(std::u16string(engine.ErrorMessage()));
        EXPECT_EQ(engine.Kind(engine.Completion()), TPdfJSKind::Undefined) << name;
    }
}

// Answers the completion value as text. A script that fails is reported with the engine's message,
// and the test goes on.
std::u16string Evaluate(CPdfJSEngine& engine, std::string_view script)
{
    EXPECT_EQ(engine.Run(script), TPdfJSOutcome::Completed)
        << script << ": " << ::testing::PrintToString(std::u16string(engine.ErrorMessage()));
    CPdfStringBuffer text;
    EXPECT_EQ(engine.ToString(engine.Completion(), text), TPdfError::None);
    return std::u16string(text.View());
}

}  // namespace

TEST(StartScripts, LoadInOrderWithoutTheNamesOfPreparedScripts)
{
    const auto engine = MakeEngine();
    const CStubHost host(*engine);
    RunStartScripts(*engine, kDocumentScripts);
    // join writes null and undefined as nothing, so the gap between the commas shows that
    // _currentDoc is declared but empty; an undeclared name would throw instead. obj and
    // execScript are names that the wrapper of prepared scripts uses.
    EXPECT_EQ(Evaluate(*engine, "[typeof obj, typeof execScript, typeof xfa_installed, typeof xfa_version, _currentDoc,"
                                " typeof addOpenedDocument].join()"),
              u"undefined,undefined,undefined,undefined,,function");
    EXPECT_TRUE(host.calls.empty());  // Loading asks the host nothing.

    const auto xfaEngine = MakeEngine();
    // With an empty ovApp there is no sendToApp to call, so an XFA script that tried it while
    // loading would throw and fail the run.
    EXPECT_EQ(xfaEngine->Run("var ovApp = {};"), TPdfJSOutcome::Completed);
    RunStartScripts(*xfaEngine, kXfaScripts);
    EXPECT_EQ(Evaluate(*xfaEngine, "[typeof xfa, typeof xfa.evaluate, typeof app.alert, console.println('x')].join()"),
              u"object,function,function,");
}

TEST(StartScripts, FormatLikeFieldActions)
{
    // Input that is no real date comes back unchanged, as 2/30/2020 does. A negative that rounds
    // to zero loses its sign, so -0.001 gives 0.00, and the two-digit year 49 is read as 2049.
    const struct {
        std::string_view script;
        std::u16string_view text;
    } cases[] = {
        {
            "AFNumber_Format(2, 0, 0, 0, '$', true)",
            u"$1,234,567.00",
        },
        {"AFNumber_Format(1, 2, 0, 0, ' €', false)", u"1.234.567,0 €"},
        {"event.value = '-1234.5'; AFNumber_Format(2, 0, 2, 0, '', false)", u"(1,234.50)"},
        {"event.value = '-0.001'; AFNumber_Format(2, 0, 0, 0, '', false)", u"0.00"},
        {"event.value = '1,5'; AFNumber_Format(2, 3, 0, 0, '', false)", u"1,50"},
        {"event.value = ''; AFNumber_Format(2, 0, 0, 0, '', false)", u""},
        {"event.value = '0.125'; AFPercent_Format(1, 0)", u"12.5%"},
        {"event.value = '12.5'; AFPercent_Format(0, 2, true)", u"%1.250"},
        {"event.value = 'Jan 5, 2020'; AFDate_FormatEx('mm/dd/yyyy')", u"01/05/2020"},
        {"event.value = '01/05/2020'; AFDate_FormatEx('mmmm d, yyyy')", u"January 5, 2020"},
        {"event.value = '2020-01-05'; AFDate_FormatEx('dd.mm.yyyy')", u"05.01.2020"},
        {"event.value = '5.1.49 1:30 pm'; AFDate_FormatEx('dd.mm.yyyy HH:MM')", u"05.01.2049 13:30"},
        {"event.value = '2/30/2020'; AFDate_FormatEx('mm/dd/yyyy')", u"2/30/2020"},
        {"event.value = '123456789'; AFSpecial_Format(1)", u"12345-6789"},
        {"event.value = '555 123 4567'; AFSpecial_Format(2)", u"(555) 123-4567"},
        {"event.value = '5551234'; AFSpecial_Format(2)", u"555-1234"},
        {"event.value = '123456789'; AFSpecial_Format(3)", u"123-45-6789"},
    };
    // The digit after the comma in a format picks the separators: 0 gives 1,234,567.00, 2 gives
    // 1.234,50 and 3 gives 1234,6. %d cuts the fraction off, so -3.9 prints as -3.
    const struct {
        std::string_view script;
        std::u16string_view text;
    } utilCases[] = {
        {"util.printf('%,0.2f|%d|%5s|%-4d|%05.1f|%+d|%x|%,2.2f|%%|%.3s', 1234567.005, -3.9, 'ab', 7, 2.25, 5, 255,"
         " 1234.5, 'abcdef')",
         u"1,234,567.00|-3|   ab|7   |002.3|+5|ff|1.234,50|%|abc"},
        {"util.printf('%.2f %.0f %,3.1f', 1.005, 2.5, 1234.56)", u"1.00 3 1234,6"},
        {"util.printd('mmmm d, yyyy h:MM tt', new Date(2020, 0, 5, 13, 7, 9))", u"January 5, 2020 1:07 pm"},
        {"util.printd(0, new Date(2020, 0, 5, 13, 7, 9))", u"D:20200105130709"},
        {"util.printd('ddd dd.mm.yy HH:MM:ss \\\\m', new Date(2020, 0, 5, 13, 7, 9))", u"Sun 05.01.20 13:07:09 m"},
        {"util.printx('(999) 999-9999', 'a555 12 3-4567') + util.printx('>AAA<*', 'abCDEF')", u"(555) 123-4567ABCdef"},
        {"util.printd('yyyy-mm-dd', util.scand('mmm d, yyyy', 'Jan 5, 2020'))", u"2020-01-05"},
        {"String(util.scand('mm/dd/yyyy', '02/30/2020'))", u"null"},
    };

    // Makes its own engine and host on each run, so the second run also loads the scripts under
    // the changed locale.
    const auto check = [&] {
        const auto engine = MakeEngine();
        CStubHost host(*engine);
        RunStartScripts(*engine, kDocumentScripts);
        for (const auto& [script, text] : cases) {
            // Put back for each case, since the one before has overwritten it. The double nearest
            // to 1234567.005 lies just below it, which is why two decimals give .00 and not .01.
            host.event[u"Value"] = std::u16string(u"1234567.005");
            EXPECT_EQ(Evaluate(*engine, std::string(script) + "; event.value"), text) << script;
        }
        for (const auto& [script, text] : utilCases)
            EXPECT_EQ(Evaluate(*engine, script), text) << script;
    };
    check();

    // Nothing in the scripts depends on the process's locale.
    const CTempDir locales;
    // Builds a locale with a decimal comma in the temporary directory, so the test does not depend
    // on which ones the system has installed; LOCPATH lets setlocale find it there.
    CommandOutput({"localedef", "-i", "de_DE", "-f", "ISO-8859-1", locales / "comma"});
    setenv("LOCPATH", locales.Path().c_str(), true);
    ASSERT_TRUE(std::setlocale(LC_ALL, "comma"));
    check();
    // The locale belongs to the whole process, so it is set back for the tests that run later.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

TEST(StartScripts, PrintAmountsAsTheirCorrectlyRoundedDecimal)
{
    const auto engine = MakeEngine();
    CStubHost host(*engine);
    RunStartScripts(*engine, kDocumentScripts);

    // An empty expectation is the value's exact binary value rounded by the C library; exact halves, which it rounds
    // to even, are written out and round away from zero as toFixed does.
    const struct {
        std::string_view value;
        int precision;
        std::u16string_view expected;
    } cases[] = {
        {"1e15", 2, u""},
        {"1e19", 2, u""},
        {"1e20", 2, u""},
        {"1e21", 2, u""},
        {"1e308", 0, u""},
        {"1.7976931348623157e308", 3, u""},
        {"98765432109876.54", 2, u""},
        {"4503599627370497", 0, u""},
        {"18014398509481988", 0, u""},
        {"1.005", 2, u""},
        {"0.1", 30, u""},
        {"5e-324", 3, u""},
        {"-999.9999", 2, u""},
        {"0.125", 2, u"0.13"},
        {"2.5", 0, u"3"},
        {"-2.5", 0, u"-3"},
        {"2251799813685248.5", 0, u"2251799813685249"},
    };
    for (const auto& [value, precision, expected] : cases) {
        std::string printed = std::to_string(precision);
        // The longest text is the largest double with three decimals: 309 digits, the point and 3
        // more, 313 in all.
        char digits[400];
        const auto result = std::to_chars(digits, std::end(digits), std::strtod(std::string(value).c_str(), nullptr),
                                          std::chars_format::fixed, precision);
        ASSERT_EQ(result.ec, std::errc());
        const std::u16string want =
            expected.empty() ? Utf16(std::string_view(digits, result.ptr)) : std::u16string(expected);
        const std::string script = "util.printf('%." + printed + "f', " + std::string(value) + ")";
        EXPECT_EQ(Evaluate(*engine, script), want) << script;
        // From 1e21 up toFixed switches to exponent form, and older editions of the language
        // promise it no more than 20 decimals, so 1e21, 1e308 and 0.1 with 30 decimals are not
        // compared.
        if (std::abs(std::strtod(std::string(value).c_str(), nullptr)) < 1e21 && precision <= 20) {
            EXPECT_EQ(Evaluate(*engine, script + " === (" + std::string(value) + ").toFixed(" + printed + ")"), u"true")
                << script;
        }
    }

    // The amounts are those of the nearest double. Near 98765432109876.54 doubles are 1/64 apart
    // and the nearest ends in .546875, hence .55; twenty nines become 1e20.
    const struct {
        std::string_view script;
        std::u16string_view text;
    } grouped[] = {
        {"util.printf('%,0.2f', 1e20)", u"100,000,000,000,000,000,000.00"},
        {"util.printf('%,2.0f|%,0d', 1e21, -1e19)", u"1.000.000.000.000.000.000.000|-10,000,000,000,000,000,000"},
        {"event.value = '99999999999999999999'; AFNumber_Format(2, 0, 0, 0, '', true); event.value",
         u"100,000,000,000,000,000,000.00"},
        {"event.value = '-98765432109876.54'; AFNumber_Format(2, 0, 2, 0, '$', true); event.value",
         u"($98,765,432,109,876.55)"},
    };
    for (const auto& [script, text] : grouped)
        EXPECT_EQ(Evaluate(*engine, script), text) << script;
    const std::u16string huge = Evaluate(*engine, "util.printf('%,0.2f', 1e308)");
    EXPECT_EQ(huge.substr(0, 12), u"100,000,000,");
    EXPECT_EQ(huge.size(), 309 + 102 + 3);  // 309 digits in groups of three, and the cents.
}

TEST(StartScripts, CheckKeystrokesAndRejectWithAnAlert)
{
    const auto engine = MakeEngine();
    CStubHost host(*engine);
    RunStartScripts(*engine, kDocumentScripts);
    // The second argument of AFNumber_Keystroke decides on the decimal sign: "1,5" is refused with
    // 0 and accepted with 2. The bounds of AFRange_Validate are inclusive, so 5 passes and 7 does
    // not.
    const struct {
        std::string_view value, action;
        bool willCommit, accepted;
    } cases[] = {
        {"12.5", "AFNumber_Keystroke(2, 0)", true, true},
        {"1,5", "AFNumber_Keystroke(2, 0)", true, false},
        {"1,5", "AFNumber_Keystroke(2, 2)", true, true},
        {"", "AFNumber_Keystroke(2, 0)", true, true},
        {"2/30/2020", "AFDate_KeystrokeEx('mm/dd/yyyy')", true, false},
        {"1234", "AFSpecial_Keystroke(0)", true, false},
        {"12345", "AFSpecial_Keystroke(0)", true, true},
        {"AB1-2", "AFSpecial_KeystrokeEx('AA9-99')", true, false},
        {"7", "AFRange_Validate(true, 0, true, 5)", true, false},
        {"5", "AFRange_Validate(true, 0, true, 5)", true, true},
    };
    for (const auto& [value, action, willCommit, accepted] : cases) {
        host.event[u"Value"] = std::u16string(value.begin(), value.end());
        host.event[u"WillCommit"] = willCommit;
        // Starts as accepted, so a false afterwards can only come from the script.
        host.event[u"Rc"] = true;
        host.calls.clear();
        EXPECT_EQ(Evaluate(*engine, std::string(action) + "; event.rc"), accepted ? u"true" : u"false") << action;
        // The calls were cleared for this case, so a rejection has to show exactly one alert and
        // an accepted value none.
        EXPECT_EQ(std::ranges::count(host.calls, "app:alert"), accepted ? 0 : 1) << value << " " << action;
    }
}
