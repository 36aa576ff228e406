#include "document/event.h"
#include "js/js_event_handler.h"
#include "test_application.h"

#include <gtest/gtest.h>

namespace {

class CResult final : public IPdfEventResultHandler {
public:
    void OnResult(TPdfError error) override { results.push_back(error); }
    std::vector<TPdfError> results;
};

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
    ASSERT_EQ(result.results, std::vector{TPdfError::None});
    // The eleven start-up scripts each write their completion value, then the console text writes its own.
    ASSERT_EQ(application.console.size(), 11u + 2u);
    EXPECT_EQ(application.console[11], "a");
    EXPECT_EQ(application.console[12], "JS Error: Error: c");
    EXPECT_EQ(application.alerts, std::vector<std::string>{"b"});

    // A handler that was stopped refuses events.
    handler->Stop();
    EXPECT_EQ(handler->OnExec(u"1", u"", result), TPdfError::AccessDenied);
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
    // The eleven start-up scripts and the declaration each write their completion value; the XFA folder's scripts
    // belong to XFA forms and do not run here.
    std::vector<std::string> expected(12, "undefined");
    expected.insert(expected.end(), {"true 2.8", "undefined"});
    EXPECT_EQ(application.console, expected);
}
