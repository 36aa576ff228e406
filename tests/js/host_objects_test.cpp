/*
 * Runs scripts in a host that loads just the console and global start-up scripts, then compares
 * what they return or throw with what reached the C++ side. Console lines gather in the host's
 * list, and globals live in its global object, so both carry over from one Evaluate call to the
 * next within a test. The last test drives the global object directly, without scripts, to reach
 * its size limit.
 */
#include "script_host.h"

#include <gtest/gtest.h>

namespace {

// The console and global objects need only their own start-up scripts.
class CConsoleHost final : public CScriptHost {
public:
    CConsoleHost() : CScriptHost({"config.js", "console.js", "global.js"}) {}
};

}  // namespace

TEST(HostObjects, ConsolePrintsInOrder)
{
    CConsoleHost host;
    // An array prints as its joined elements, so [1, 'b'] gives "1,b", and the second argument is
    // dropped. Clearing the console leaves the lines the host already holds.
    EXPECT_EQ(host.Evaluate("console.println('first'); console.println(2.5); console.println([1, 'b'], 'ignored');"
                            " console.clear(); 'done'"),
              "done");
    // The doubled backslashes leave the escapes for JavaScript to decode. The surrogate pair must
    // arrive as one four-byte UTF-8 character, not as two halves.
    EXPECT_EQ(host.Evaluate("console.println('next run'); console.println('caf\\u00e9 \\ud83d\\ude00'); ''"), "");
    EXPECT_EQ(host.console,
              (std::vector<std::string>{"first", "2.5", "1,b", "next run", "caf\xC3\xA9 \xF0\x9F\x98\x80"}));

    EXPECT_EQ(host.Thrown("console.println()"), "JavaScript (PDF) error code -999");
    // Object and method names are matched by case, and a failed call must add no line, hence the
    // count of five below.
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
    // 2.5 from the nested array plus the length 3 gives 5.5, so nesting survives the store.
    EXPECT_EQ(host.Evaluate("String(global.list[2][0] + global.list.length)"), "5.5");
    // The number 7 finds what global[7] stored, and a name never set reads as undefined instead of
    // throwing.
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
    // A Set without a value must fail before it touches the entry, so count stays 3.
    EXPECT_EQ(host.Thrown("ovApp.sendToApp('global', '', 'Set', ['count'])"), "JavaScript (PDF) error code -999");
    EXPECT_EQ(host.Evaluate("global.count"), "3");
}

TEST(HostObjects, GlobalHoldsItsValuesWithinItsLimit)
{
    PdfJSGlobalObject global;
    // The characters of two such texts take up the whole limit, leaving no room for a second entry
    // beside the first.
    const std::u16string text(PdfJSGlobalObject::kMaxBytes / 2 / sizeof(char16_t), u'x');
    CPdfJSValue::TPtr half, other;
    ASSERT_EQ(CPdfJSValue::Create(text, half), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::Create(std::u16string_view(u"small"), other), TPdfError::None);
    EXPECT_EQ(global.SetValue("a", *half), TPdfError::None);
    EXPECT_EQ(global.SetValue("b", *half), TPdfError::InvalidArgument);
    EXPECT_EQ(global.SetValue("a", *other), TPdfError::None);  // A replaced value gives its room back.
    EXPECT_EQ(global.SetValue("b", *half), TPdfError::None);
    CPdfJSValue::TPtr stored;
    ASSERT_EQ(global.GetValue("a", stored), TPdfError::None);
    EXPECT_EQ(stored.Ptr(), other.Ptr());
}
