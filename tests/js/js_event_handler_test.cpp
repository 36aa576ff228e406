#include "document/event.h"
#include "forms/form.h"
#include "js/js_event_handler.h"
#include "support/controlled_environment.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"
#include "test_application.h"

#include <gtest/gtest.h>

namespace {

class CResult final : public IPdfEventResultHandler {
public:
    void OnResult(TPdfError error) override { results.push_back(error); }
    std::vector<TPdfError> results;
};

/// A handler of the document's scripts, with its open scripts run: they end without a failure of the event.
CPdfAutoReleasePtr<CPdfEventHandler> OpenWithScripts(CPdfDocument& document, CTestApplication& application)
{
    CPdfAutoReleasePtr<CPdfEventHandler> handler;
    EXPECT_EQ(CJSEventHandler::Create(application, &document, TPdfJSStartup::AtOpen, CJSEventHandler::TXfaSupport::No,
                                      handler),
              TPdfError::None);
    CResult result;
    EXPECT_EQ(handler ? handler->OnOpen(document, result) : TPdfError::Unexpected, TPdfError::None);
    EXPECT_EQ(result.results, std::vector{TPdfError::None});
    return handler;
}

}  // namespace

TEST(JSEventHandler, ConsoleTextRunsAfterTheStartupScripts)
{
    CTestApplication application;
    CPdfAutoReleasePtr<CPdfEventHandler> handler;
    ASSERT_EQ(CJSEventHandler::Create(application, nullptr, TPdfJSStartup::Postponed, CJSEventHandler::TXfaSupport::No,
                                      handler),
              TPdfError::None);
    CResult result;
    ASSERT_EQ(handler->OnExec(u"console.println('a'); app.alert('b'); throw new Error('c')", u"", result),
              TPdfError::None);
    ASSERT_EQ(result.results, std::vector{TPdfError::Unexpected});
    // The start-up scripts write nothing; console text writes what it prints, and its value unless undefined.
    EXPECT_EQ(application.console, (std::vector<std::string>{"a", "JS Error: line 1: Error: c"}));
    EXPECT_EQ(application.alerts, std::vector<std::string>{"b"});
    // Text that did not run to its end says so in its result.
    const struct {
        std::u16string_view script;
        std::vector<std::string> console;
        TPdfError error = TPdfError::None;
    } cases[] = {
        {u"6 * 7", {"42"}},
        {u"var v = 'x'; v + 'y'", {"xy"}},
        {u"console.println('p')", {"p"}},
        {u"function f() { return [1, 2]; } f()", {"1,2"}},
        {u"var = ;", {"JS Error: line 1: SyntaxError: invalid variable declaration"}, TPdfError::Unexpected},
        {u"ovApp.sendToApp('app', '', 'nothing', [])",
         {"JS Error: line 1: Error: JavaScript (PDF) error code -997: app.nothing: the script asks for something that "
          "is not "
          "supported"},
         TPdfError::Unexpected},
    };
    for (const auto& [script, console, error] : cases) {
        application.console.clear();
        ASSERT_EQ(handler->OnExec(script, u"", result), TPdfError::None);
        EXPECT_EQ(result.results.back(), error);
        EXPECT_EQ(application.console, console) << Utf8(script);
    }

    // A handler that was stopped refuses events.
    handler->Stop();
    EXPECT_EQ(handler->OnExec(u"1", u"", result), TPdfError::AccessDenied);
}

TEST(JSEventHandler, ErrorsNameTheLineOfTheScriptWhereTheyArose)
{
    const struct {
        std::string script, line;
    } cases[] = {
        {"null.x", "line 1: TypeError: cannot read property 'x' of null"},
        {"x = 1;\n\nvar y = null;\ny.z", "line 4: TypeError: cannot read property 'z' of null"},
        {"f();\nfunction f() {}\n\nnull.w", "line 4: TypeError: cannot read property 'w' of null"},
        {"g();\nfunction g() {\n  return null.v;\n}", "line 3: TypeError: cannot read property 'v' of null"},
        {"x = 1;\n\nvar = ;", "line 3: SyntaxError: invalid variable declaration"},
        // The text ends on its own last line, whatever the functions in front of it.
        {"f();\nfunction f() {}\nif (x) {", "line 3: SyntaxError: parse error (line 3, end of input)"},
        {"var a = 1,\n  b = 2;\nthis.pageNum = -1",
         "line 3: Error: JavaScript (PDF) error code -996: doc.setPageNum: a page number is never negative"},
        // A function of the document's own scripts names its line there.
        {"x = 1;\nhelper();", "line 3: TypeError: cannot read property 'h' of null"},
    };
    const auto escaped = [](std::string text) {
        for (size_t at = text.find('\n'); at != text.npos; at = text.find('\n', at))
            text.replace(at, 1, "\\n");
        return text;
    };
    for (const auto& [script, line] : cases) {
        // The same text as console text, which keeps its value, and as the document's open action, which does not.
        CPdfBuilder pdf;
        pdf.AddPage("", "", "/MediaBox [0 0 100 100]");
        pdf.AddCatalogEntries("/OpenAction << /S /JavaScript /JS (" + escaped(script) +
                              ") >> /Names << /JavaScript << /Names [(lib) << /S /JavaScript /JS (" +
                              escaped("function helper() {\n  var a = 1;\n  return null.h;\n}") + ") >>] >> >>");
        const auto document = OpenDocument(pdf.Build());
        CTestApplication application;
        const auto handler = OpenWithScripts(*document, application);
        ASSERT_TRUE(handler);
        EXPECT_EQ(application.console, std::vector<std::string>{"JS Error: " + line}) << script;
        CPdfStringBuffer text;
        CResult result;
        ASSERT_EQ(text.SetUtf8String(script), TPdfError::None);
        ASSERT_EQ(handler->OnExec(text, u"", result), TPdfError::None);
        EXPECT_EQ(result.results.back(), TPdfError::Unexpected);
        EXPECT_EQ(application.console.back(), "JS Error: " + line) << script;
    }
}

TEST(JSEventHandler, SaysThatAScriptTooLargeForMemoryDoesNotRun)
{
    // A few hundred kilobytes that inflate past the 256 MB of a stream in memory, in the open action's chain and
    // among the document's scripts; the rest of each runs.
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 100 100]");
    const std::string inflated = Deflated(std::string(size_t(257) << 20, ' '), 9);
    const int large = pdf.AddStream("/Filter /FlateDecode", inflated);
    const int next = pdf.Add("<< /S /JavaScript /JS (console.println\\('next'\\)) >>");
    pdf.AddCatalogEntries("/OpenAction << /S /JavaScript /JS " + Ref(large) + " /Next " + Ref(next) +
                          " >> /Names << /JavaScript << /Names [(big) << /S /JavaScript /JS " + Ref(large) +
                          " >>] >> >>");
    const auto document = OpenDocument(pdf.Build());
    CTestApplication application;
    OpenWithScripts(*document, application);
    const std::string notRun = "Not run: a script's text passes the 256 MB that a stream may hold in memory.";
    EXPECT_EQ(application.console, (std::vector<std::string>{notRun, notRun, "next"}));
}

TEST(JSEventHandler, DeclaresXfaSupportAfterTheStartupScripts)
{
    CTestApplication application;
    CPdfAutoReleasePtr<CPdfEventHandler> handler;
    ASSERT_EQ(CJSEventHandler::Create(application, nullptr, TPdfJSStartup::Postponed, CJSEventHandler::TXfaSupport::Yes,
                                      handler),
              TPdfError::None);
    CResult result;
    ASSERT_EQ(handler->OnExec(u"console.println(xfa_installed + ' ' + xfa_version)", u"", result), TPdfError::None);
    ASSERT_EQ(result.results, std::vector{TPdfError::None});
    // The XFA folder's scripts belong to XFA forms and do not run here.
    EXPECT_EQ(application.console, std::vector<std::string>{"true 2.8"});
}

TEST(JSEventHandler, GivesOneEventOneBudgetForAllItsScripts)
{
    // An open action of four scripts that each take 400 ms, against a budget of 1 s for the event.
    const std::string busy = "var t = Date.now(); while (Date.now() - t < 400) {} console.println('done');";
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 100 100]");
    std::string next;
    for (int i = 0; i < 3; ++i)
        next += Ref(pdf.Add("<< /S /JavaScript /JS (" + busy + ") >>")) + " ";
    pdf.AddCatalogEntries("/OpenAction << /S /JavaScript /JS (" + busy + ") /Next [" + next + "] >>");
    const auto document = OpenDocument(pdf.Build());

    CTestApplication application;
    CPdfAutoReleasePtr<CPdfEventHandler> handler;
    CPdfJSEngine::TOptions options;
    options.runTime = std::chrono::seconds(1);
    ASSERT_EQ(CJSEventHandler::Create(application, document.Ptr(), TPdfJSStartup::Postponed,
                                      CJSEventHandler::TXfaSupport::No, handler, options),
              TPdfError::None);
    CResult result;
    ASSERT_EQ(handler->OnOpen(*document, result), TPdfError::None);
    ASSERT_EQ(result.results, std::vector{TPdfError::Canceled});
    EXPECT_LT(std::count(application.console.begin(), application.console.end(), "done"), 4);
    EXPECT_EQ(application.console.back(), "Stopped: the scripts of this event ran past their time limit of 1 s.");

    // The time that the user takes to answer an alert is not the script's.
    application.alertWait = std::chrono::milliseconds(300);
    ASSERT_EQ(handler->OnExec(u"for (var i = 0; i < 5; ++i) app.alert('a' + i);", u"", result), TPdfError::None);
    EXPECT_EQ(result.results.back(), TPdfError::None);
    EXPECT_EQ(application.alerts.size(), 5u);

    // The next event has the whole budget again.
    ASSERT_EQ(handler->OnExec(u"console.println('next')", u"", result), TPdfError::None);
    EXPECT_EQ(result.results.back(), TPdfError::None);
    EXPECT_EQ(application.console.back(), "next");
}

TEST(JSEventHandler, SaysWhichLimitStoppedTheScripts)
{
    // Each limit is tested with the other far away, so that the machine's speed does not decide which one stops.
    using namespace std::chrono_literals;
    const std::string timeUp = "Stopped: the scripts of this event ran past their time limit of 300 ms.";
    const struct {
        std::u16string script;
        std::chrono::milliseconds time;
        size_t heapMegabytes;
        TPdfError error;
        std::string message;
    } cases[] = {
        {u"var a = []; while (true) a.push([a.length]);", 60s, 32, TPdfError::NoMemory,
         "Stopped: a script ran past its memory limit of 32 MB."},
        {u"while (true) {}", 300ms, 256, TPdfError::Canceled, timeUp},
        // Host calls count: the console's time is the script's.
        {u"var s = 'x'.repeat(1000); while (true) console.println(s);", 300ms, 256, TPdfError::Canceled, timeUp},
        // So does preparing the text. To be ready within the millisecond, a machine would have to read sixteen
        // units of it in each nanosecond.
        {u"var a = 1" + std::u16string(size_t(16) << 20, u'\n') + u"+1", 1ms, 256, TPdfError::Canceled,
         "Stopped: the scripts of this event ran past their time limit of 1 ms."},
    };
    for (const auto& [script, time, heapMegabytes, error, message] : cases) {
        CTestApplication application;
        CPdfAutoReleasePtr<CPdfEventHandler> handler;
        CPdfJSEngine::TOptions options;
        options.heapBytes = heapMegabytes << 20;
        options.runTime = time;
        ASSERT_EQ(CJSEventHandler::Create(application, nullptr, TPdfJSStartup::AtOpen, CJSEventHandler::TXfaSupport::No,
                                          handler, options),
                  TPdfError::None);
        CResult result;
        ASSERT_EQ(handler->OnExec(script, u"", result), TPdfError::None);
        EXPECT_EQ(result.results, std::vector{error});
        ASSERT_FALSE(application.console.empty());
        EXPECT_EQ(application.console.back(), message);
    }
}

TEST(JSEventHandler, ACalculationThatACalculationAsksForIsMetByItsPass)
{
    // A form of fields "a", "b" and "total", whose calculate script asks for a calculation itself; the document prints
    // a line after printing.
    const struct {
        std::string asks;
        std::string calculate;
    } cases[] = {
        {"calculateNow", "console.println('calc'); this.calculateNow();"},
        {"a value set", "console.println('calc'); this.getField('b').value = 7;"},
    };
    for (const auto& [asks, calculate] : cases) {
        SCOPED_TRACE(asks);
        CPdfBuilder pdf;
        const int a = pdf.Reserve(), b = pdf.Reserve(), total = pdf.Reserve();
        const int page =
            pdf.AddPage("", "", "/MediaBox [0 0 300 300] /Annots [" + Ref(a) + " " + Ref(b) + " " + Ref(total) + "]");
        const std::string widget = "/Type /Annot /Subtype /Widget /FT /Tx /P " + Ref(page);
        pdf.Set(a, "<< " + widget + " /T (a) /V (1) /Rect [10 10 90 30] >>");
        pdf.Set(b, "<< " + widget + " /T (b) /V (0) /Rect [10 50 90 70] >>");
        pdf.Set(total, "<< " + widget + " /T (total) /V (2) /Rect [10 90 90 110] /AA << /C << /S /JavaScript /JS (" +
                           calculate + ") >> >> >>");
        pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(a) + " " + Ref(b) + " " + Ref(total) + "] /CO [" +
                              Ref(total) + "] >> /AA << /DP << /S /JavaScript /JS (console.println('printed');) >> >>");
        CControlledEnvironment environment;
        const CPdfDocumentPtr document = environment.Open(environment.cache.Write("form.pdf", pdf.Build()));
        CTestApplication application;
        const auto handler = OpenWithScripts(*document, application);
        CPdfAutoReleasePtr<CPdfFormField> typed;
        ASSERT_EQ(document->Form()->GetField(u"a", typed), TPdfError::None);

        // Each event sees the calculations that it asks for, and only those.
        CResult result;
        const struct {
            std::string event;
            std::function<TPdfError()> post;
            std::vector<std::string> console;
        } events[] = {
            {"typed", [&] { return handler->OnValueChanged(std::span(&typed, 1), result); }, {"calc"}},
            {"did print", [&] { return handler->OnDidPrint(*document, result); }, {"printed"}},
            {"console", [&] { return handler->OnExec(u"console.println('text')", u"", result); }, {"text"}},
            // One asked for outside a calculation runs once the script that asked has run.
            {"asked",
             [&] { return handler->OnExec(u"this.calculateNow(); console.println('text')", u"", result); },
             {"text", "calc"}},
            {"did print again", [&] { return handler->OnDidPrint(*document, result); }, {"printed"}},
        };
        for (const auto& [event, post, console] : events) {
            application.console.clear();
            ASSERT_EQ(post(), TPdfError::None) << event;
            EXPECT_EQ(result.results.back(), TPdfError::None) << event;
            EXPECT_EQ(application.console, console) << event;
        }
        document->Close(false);
    }
}
