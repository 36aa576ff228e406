/*
 * Drives the host object that scripts reach as xfa.host or $host, mostly through scripts run with
 * the bound field amount as their context. A callback in the loaded form records what the host is
 * asked to do as strings and supplies answers such as the current page. The tests compare those
 * requests, the values of properties and the codes of refused calls; the last one builds a form
 * without a callback to see what the document can answer alone.
 */
#include "xfa/form/form_model.h"
#include "xfa/script/host_model.h"
#include "xfa/xfa_form.h"

#include <gtest/gtest.h>

namespace xfa::testing {
namespace {

// The data repeats the names form1 and amount, which binds the field to the value 7; scripts that
// pass amount to the host rely on it.
const TPackets kPackets = {{"template", Template(R"(<field name="amount"/>)")},
                           {"datasets", Datasets("<form1><amount>7</amount></form1>")}};

/// What a script answers, as a caller reads it: numbers as integers, everything else as its text.
std::string Read(const Value& value)
{
    Value plain;
    CPdfAsciiStringBuffer text;
    if (Failed(value.Resolve(plain)) || Failed(plain.Get(text)))
        return "<unreadable>";
    // The cast cuts off a fraction, so only whole results can be told apart here.
    return plain.ValueType() == Value::TType::Number ? std::to_string(int64_t(plain.Number())) : std::string(text);
}

/// Runs the script with the bound field "amount" as "$".
TPdfError RunScript(const TLoadedForm& form, std::string_view script, std::string* answer = nullptr)
{
    // A form that did not build its field ends in NotFound, which the callers' checks report,
    // instead of a null context for the script.
    Tree* amount = form.Resolve("$form.form1.amount");
    if (!amount)
        return TPdfError::NotFound;
    Value result;
    const TPdfError error = form.root->EvaluateFormCalc(static_cast<Node*>(amount), script, result);
    if (answer)
        *answer = Read(result);
    return error;
}

TEST(HostModel, FormCalcFormatsMoneyInALocaleOfTheForm)
{
    // The comma and point in the picture are placeholders that take the locale's own symbols: with
    // a point for grouping and a comma for decimals, 1234.5 becomes €1.234,50.
    const std::string locales =
        R"(<localeSet><locale name="de_DE"><numberSymbols>)"
        R"(<numberSymbol name="decimal">,</numberSymbol><numberSymbol name="grouping">.</numberSymbol>)"
        R"(</numberSymbols><currencySymbols><currencySymbol name="symbol">€</currencySymbol>)"
        R"(</currencySymbols></locale></localeSet>)";
    // Copied, because kPackets is shared by the other tests and only this form gets a locale.
    TPackets packets = kPackets;
    packets.emplace_back("localeSet", locales);
    TLoadedForm form(packets);
    ASSERT_EQ(form.error, TPdfError::None);
    std::string answer;
    ASSERT_EQ(RunScript(form, R"(Format("num(de_DE){$z,zz9.99}", 1234.5))", &answer), TPdfError::None);
    EXPECT_EQ(answer, "€1.234,50");
}

TEST(HostModel, ScriptsReachTheHostWithSaturatedNumbers)
{
    // Fractions are cut, and numbers out of range stop at the nearest end: 1e20 becomes 2147483647
    // for an int, and 1e30 the largest unsigned 64-bit page. The texts given to print are read up
    // to the first character that does not fit, so " +5x" is 5 and "x" is 0. Its last five
    // arguments appear as digits, where 0.5 becomes 0 and omitted ones 1.
    const struct {
        std::string_view script, request;
    } cases[] = {
        {"xfa.host.beep()", "beep 4"},
        {"$host.beep(1.9)", "beep 1"},
        {"$host.beep(1e20)", "beep 2147483647"},
        {"$host.beep(-1e20)", "beep -2147483648"},
        {"$host.beep(amount)", "beep 7"},
        {R"(xfa.host.messageBox("Sure?"))", "messageBox Sure?|<none>|0|0"},
        {R"(xfa.host.messageBox("m", "t", 2.7, 1e12))", "messageBox m|t|2|2147483647"},
        {R"(xfa.host.gotoURL("https://example.org/?a=1"))", "gotoURL https://example.org/?a=1"},
        {"xfa.host.print()", "print 1 0 -1 11111"},
        {R"(xfa.host.print(0, "2", " +5x", 1, 0, 0, 0, 0.5))", "print 0 2 5 10000"},
        {R"(xfa.host.print(1, "x", "99999999999"))", "print 1 0 2147483647 11111"},
        {"xfa.host.resetData(1, 2)", "resetData"},
        {"xfa.host.currentPage = 7", "setCurrentPage 7"},
        {"xfa.host.currentPage = 2.9", "setCurrentPage 2"},
        {"xfa.host.currentPage = 1e30", "setCurrentPage 18446744073709551615"},
    };
    TLoadedForm form(kPackets);
    ASSERT_EQ(form.error, TPdfError::None);
    for (const auto& [script, request] : cases) {
        // Cleared per script, so that the comparison below demands exactly one request from each.
        form.callback.requests.clear();
        ASSERT_EQ(RunScript(form, script), TPdfError::None) << script;
        EXPECT_EQ(form.callback.requests, std::vector<std::string>{std::string(request)}) << script;
    }
}

TEST(HostModel, ScriptsReadAndWriteItsProperties)
{
    // The rows share one form and their order matters: the row that expects 10 reads both switches
    // before later rows change them, and the empty title is read before one is set. Of the current
    // time only D:2 is compared, as the rest depends on the clock.
    const struct {
        std::string_view script, answer;
    } cases[] = {
        {"xfa.host.currentPage", "3"},
        {"xfa.host.numPages", "1"},
        {R"(xfa.host.messageBox("Sure?"))", "4"},
        {"xfa.host.calculationsEnabled * 10 + xfa.host.validationsEnabled", "10"},
        {"xfa.host.calculationsEnabled = 0 xfa.host.calculationsEnabled", "0"},
        {R"(xfa.host.validationsEnabled = 1 xfa.host.validationsEnabled = "abc" xfa.host.validationsEnabled)", "0"},
        {"xfa.host.title", ""},
        {R"(xfa.host.title = "\U00C9t\U00E9" xfa.host.title)", "\xC3\x89t\xC3\xA9"},
        {"$host.className", "hostPseudoModel"},
        {R"($host.ovContainsMethod("print") * 10 + $host.ovContainsMethod("title"))", "10"},
        {"Left(xfa.host.currentDateTime(), 3)", "D:2"},
    };
    TLoadedForm form(kPackets, true);
    ASSERT_EQ(form.error, TPdfError::None);
    // Set after loading, so the script has to get the page from the callback at the time it runs.
    form.callback.currentPage = 3;
    for (const auto& [script, expected] : cases) {
        std::string answer;
        ASSERT_EQ(RunScript(form, script, &answer), TPdfError::None) << script;
        EXPECT_EQ(answer, expected) << script;
    }
}

TEST(HostModel, RefusesMissingAndMistypedArgumentsAndReadOnlyProperties)
{
    // Types are stricter here than in beep, which accepts the field amount: print wants a number
    // first and texts for the page range. A negative page is refused, though a page that is too
    // large is cut to the maximum.
    const struct {
        std::string_view script;
        TPdfError error;
    } cases[] = {
        {"xfa.host.gotoURL()", TPdfError::Unexpected},
        {"xfa.host.messageBox()", TPdfError::Unexpected},
        {R"(xfa.host.print(1, "0", "1", 1, 1, 1, 1, 1, 1))", TPdfError::Unexpected},
        {"xfa.host.print(1, 2)", TPdfError::Unexpected},
        {R"(xfa.host.print("1"))", TPdfError::Unexpected},
        {"xfa.host.print(amount)", TPdfError::Unexpected},
        {"xfa.host.currentPage = -1", TPdfError::InvalidArgument},
        {"xfa.host.numPages = 2", TPdfError::Unsupported},
        {"xfa.host.pageUp()", TPdfError::NotImplemented},
        {"xfa.host = 1", TPdfError::AccessDenied},
    };
    TLoadedForm form(kPackets);
    ASSERT_EQ(form.error, TPdfError::None);
    for (const auto& [script, error] : cases)
        EXPECT_EQ(RunScript(form, script), error) << script;
    // Arguments are checked before the host is called, so a refused call leaves no request behind.
    EXPECT_TRUE(form.callback.requests.empty());

    // A property that cannot be read is absent to FormCalc, so these codes show only on the object itself.
    host::HostPseudoModel& host = *form.root->Host();
    Value value, one;
    // A valid number, so that the refusals below come from the property and not from the value.
    ASSERT_EQ(one.Set(1.0), TPdfError::None);
    EXPECT_EQ(host.GetProperty("version", value), TPdfError::NotImplemented);
    EXPECT_EQ(host.SetProperty("version", one), TPdfError::Unsupported);
    EXPECT_EQ(host.GetProperty("nothing", value), TPdfError::Unsupported);
}

TEST(HostModel, WithoutACallbackOnlyTheDocumentAnswers)
{
    // Declared before root, so root is released first, while the document still exists.
    const CPdfDocumentPtr document = OpenDocument(XfaFile(kPackets));
    CPdfAutoReleasePtr<Xfa> root;
    ASSERT_EQ(Xfa::Create(*document, nullptr, root), TPdfError::None);
    ASSERT_TRUE(root->Host());
    EXPECT_EQ(root->Host()->Callback(), nullptr);
    Value value, one;
    ASSERT_EQ(one.Set(1.0), TPdfError::None);
    EXPECT_EQ(root->Host()->GetProperty("currentPage", value), TPdfError::Unsupported);
    EXPECT_EQ(root->Host()->SetProperty("currentPage", one), TPdfError::Unsupported);
    const struct {
        std::string_view script;
        TPdfError error;
    } cases[] = {
        {"xfa.host.beep()", TPdfError::Unsupported},
        {R"(xfa.host.messageBox("m"))", TPdfError::Unsupported},
        {"xfa.host.print()", TPdfError::Unsupported},
        {"xfa.host.numPages + Len(xfa.host.title)", TPdfError::None},
    };
    // There is no context object here, so the scripts name xfa.host in full. The page count and
    // the title need no callback, which is why the last row succeeds.
    for (const auto& [script, error] : cases) {
        Value result;
        EXPECT_EQ(root->EvaluateFormCalc(nullptr, script, result), error) << script;
    }
}

}  // namespace
}  // namespace xfa::testing
