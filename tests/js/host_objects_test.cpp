#include "js/console_object.h"
#include "js/global_object.h"
#include "js/thin_engine.h"
#include "support/temp_dir.h"
#include "test_context.h"

#include <gtest/gtest.h>

namespace {

// The engine of one handler with the console and global objects, and the start-up scripts that they need.
class CConsoleHost final : public CJSThinEngine::IJSPdfCallback, public CTestJSContext {
public:
    CConsoleHost()
    {
        EXPECT_EQ(m_objects.Register("console", *m_console), TPdfError::None);
        EXPECT_EQ(m_objects.Register("global", *global), TPdfError::None);
        EXPECT_EQ(engine.Init(), TPdfError::None);
        for (const char* name : {"config.js", "console.js", "global.js"}) {
            EXPECT_EQ(engine.EvaluateJS(ReadFile(SourcePath("resources/JS/") + name)), TPdfError::None) << name;
        }
    }

    TPdfError OnJSCallback(std::u16string_view objectName, std::u16string_view objectId, std::u16string_view methodName,
                           TPdfJSArguments params, CPdfJSValue::TPtr& returnValue) override
    {
        return m_objects.Dispatch(*this, objectName, objectId, methodName, params, returnValue);
    }

    std::string Evaluate(std::string_view script)
    {
        CPdfJSValue::TPtr result;
        EXPECT_EQ(engine.EvaluateJS(script, &result), TPdfError::None) << script << ": " << Utf8(engine.ErrorMessage());
        CPdfStringBuffer text;
        EXPECT_TRUE(result && result->GetStringValue(text) == TPdfError::None) << script;
        return Utf8(text);
    }

    // The message of what the script throws, or "none".
    std::string Thrown(std::string_view script)
    {
        return Evaluate("try { " + std::string(script) + "; 'none' } catch (e) { e.message }");
    }

    const CPdfAutoReleasePtr<PdfJSGlobalObject> global = PdfMake<PdfJSGlobalObject>();
    CJSThinEngine engine{*this};

private:
    const CPdfAutoReleasePtr<CPdfJSConsoleObject> m_console = PdfMake<CPdfJSConsoleObject>();
    CPdfJSHostObjects m_objects;
};

}  // namespace

TEST(HostObjects, ConsolePrintsInOrder)
{
    CConsoleHost host;
    EXPECT_EQ(host.Evaluate("console.println('first'); console.println(2.5); console.println([1, 'b'], 'ignored');"
                            " console.clear(); 'done'"),
              "done");
    EXPECT_EQ(host.Evaluate("console.println('next run'); console.println('caf\\u00e9 \\ud83d\\ude00'); ''"), "");
    EXPECT_EQ(host.console,
              (std::vector<std::string>{"first", "2.5", "1,b", "next run", "caf\xC3\xA9 \xF0\x9F\x98\x80"}));

    EXPECT_EQ(host.Thrown("console.println()"), "JavaScript (PDF) error code -999");
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('console', '', 'Println', ['x'])"), "JavaScript (PDF) error code -997");
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('Console', '', 'println', ['x'])"), "JavaScript (PDF) error code -997");
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('consol\\u00e9', '', 'println', ['x'])"),
              "JavaScript (PDF) error code -997");
    EXPECT_EQ(host.console.size(), 5u);
}

TEST(HostObjects, GlobalsLastFromRunToRun)
{
    CConsoleHost host;
    EXPECT_EQ(host.Evaluate("global.count = 1; global.list = [1, 'b', [2.5]]; global[7] = 'seven'; ''"), "");
    EXPECT_EQ(host.Evaluate("global.count + 1"), "2");
    EXPECT_EQ(host.Evaluate("String(global.list[2][0] + global.list.length)"), "5.5");
    EXPECT_EQ(host.Evaluate("ovApp.sendToApp('global', '', 'Get', [7]) + typeof global.never"), "sevenundefined");

    // The stored value crosses back whole, and the mark outlives a new value.
    CPdfJSValue::TPtr stored, again;
    ASSERT_EQ(host.global->GetValue("list", stored), TPdfError::None);
    ASSERT_EQ(host.global->GetValue("list", again), TPdfError::None);
    EXPECT_EQ(stored.Ptr(), again.Ptr());
    EXPECT_EQ(host.Thrown("global.setPersistent('never', true)"), "JavaScript (PDF) error code -998");
    EXPECT_EQ(host.Thrown("global.setPersistent('count', true); global.count = 3"), "none");
    EXPECT_TRUE(host.global->IsPersistent("count"));
    EXPECT_FALSE(host.global->IsPersistent("list"));
    EXPECT_EQ(host.Evaluate("global.count"), "3");

    EXPECT_EQ(host.Thrown("global.subscribe('count', function() {})"), "JavaScript (PDF) error code -997");
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('global', '', 'get', ['count'])"), "JavaScript (PDF) error code -989");
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('global', '', 'Set', ['count'])"), "JavaScript (PDF) error code -999");
    EXPECT_EQ(host.Evaluate("global.count"), "3");
}
