#include "core/failure_note.h"
#include "js/thin_engine.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A value's kind and text: "i:1", "d:2.500000", "s:x", "[i:3]".
std::string Describe(const CPdfJSValue& value)
{
    if (value.GetType() == TPdfJSType::Array) {
        std::string text = "[";
        for (const auto& child : value.Children())
            text += (text.size() > 1 ? "," : "") + Describe(*child);
        return text + "]";
    }
    CPdfStringBuffer text;
    EXPECT_EQ(value.GetStringValue(text), TPdfError::None);
    return std::string(1, "unbidsa"[int(value.GetType())]) + ":" + Utf8(text);
}

// Records each call as "type/id/method" and its arguments; answers them as an array, or fails with `answer`.
class CRecorder final : public CJSThinEngine::IJSPdfCallback {
public:
    TPdfError OnJSCallback(std::u16string_view objectName, std::u16string_view objectId, std::u16string_view methodName,
                           TPdfJSArguments params, CPdfJSValue::TPtr& returnValue) override
    {
        calls.push_back(Utf8(objectName) + "/" + Utf8(objectId) + "/" + Utf8(methodName));
        arguments.clear();
        for (const auto& param : params)
            arguments.push_back(Describe(*param));
        if (!noted.empty())
            PdfIgnore(PdfNoteFailure(Failed(answer) ? answer : TPdfError::NotFound, noted));
        if (Failed(answer) || !echo)
            return answer;
        PDF_TRY(CPdfJSValue::CreateArray(returnValue));
        for (const auto& param : params)
            PDF_TRY(returnValue->Add(param));
        return TPdfError::None;
    }

    std::vector<std::string> calls, arguments;
    TPdfError answer = TPdfError::None;
    std::string noted;  ///< The reason that a call notes: for its failure, or for NotFound when it succeeds.
    bool echo = true;
};

struct TFixture {
    explicit TFixture(CPdfJSEngine::TOptions options = {}) { EXPECT_EQ(engine.Init(options), TPdfError::None); }

    // The completion value as "kind:text".
    std::string Evaluate(std::string_view script)
    {
        CPdfJSValue::TPtr result;
        EXPECT_EQ(engine.EvaluateJS(script, &result), TPdfError::None) << script << ": " << Utf8(engine.ErrorMessage());
        return result ? Describe(*result) : "none";
    }

    CRecorder recorder;
    CJSThinEngine engine{recorder};
};

}  // namespace

TEST(ThinEngine, ConvertsValuesBothWays)
{
    TFixture fixture;
    const std::string echoed = fixture.Evaluate(
        "JSON.stringify(ovApp.sendToApp('doc', 'D1', 'getField', [1, 2.5, 'x', true, null, undefined, [3, [-0]],"
        " 4294967296, NaN, {a: 1}, {toString: function() { return 'own'; }}, '\\ud83d\\ude00']))");
    EXPECT_EQ(fixture.recorder.calls, std::vector<std::string>{"doc/D1/getField"});
    EXPECT_EQ(
        fixture.recorder.arguments,
        (std::vector<std::string>{"i:1", "d:2.500000", "s:x", "b:true", "n:null", "u:undefined", "[i:3,[i:0]]",
                                  "d:4294967296.000000", "d:nan", "s:[object Object]", "s:own", "s:\xF0\x9F\x98\x80"}));
    EXPECT_EQ(echoed, "s:[1,2.5,\"x\",true,null,null,[3,[0]],4294967296,null,\"[object Object]\",\"own\","
                      "\"\xF0\x9F\x98\x80\"]");

    // Anything with a numeric length passes as the arguments; a callback without an answer gives undefined.
    fixture.recorder.echo = false;
    EXPECT_EQ(fixture.Evaluate("typeof ovApp.sendToApp('app', '', 'beep', {length: 2, 0: 'a'})"), "s:undefined");
    EXPECT_EQ(fixture.recorder.arguments, (std::vector<std::string>{"s:a", "u:undefined"}));

    // Completion values cross the same way.
    EXPECT_EQ(fixture.Evaluate("[1 + 1, 0.5, 'a', [null]]"), "[i:2,d:0.500000,s:a,[n:null]]");
    EXPECT_EQ(fixture.Evaluate("var unused;"), "u:undefined");
}

TEST(ThinEngine, HostFailuresAreExceptions)
{
    TFixture fixture;
    const auto message = [&](std::string_view call) {
        return fixture.Evaluate("try { " + std::string(call) + "; 'no exception' } catch (e) { e.message }");
    };
    // The message starts with the code, then says what was called, when it can be read, and why.
    EXPECT_EQ(message("ovApp.sendToApp('console', '', 'println')"),
              "s:JavaScript (PDF) error code -996: a function was given an argument that it cannot take");
    EXPECT_EQ(message("ovApp.sendToApp(1, '', 'println', [])"),
              "s:JavaScript (PDF) error code -999: the script has an error");
    EXPECT_EQ(message("ovApp.sendToApp('console', '', 'println', {length: 'x'})"),
              "s:JavaScript (PDF) error code -999: console.println: the script has an error");
    EXPECT_NE(message("ovApp.sendToAppXfa(0, 'x', 0, [])"), "s:no exception");
    EXPECT_EQ(fixture.recorder.calls.size(), 0u);

    fixture.recorder.answer = TPdfError(-980);
    EXPECT_EQ(message("ovApp.sendToApp('app', '', 'launchURL', ['x'])"), "s:Security Restriction");
    fixture.recorder.answer = TPdfError::NotImplemented;
    EXPECT_EQ(message("ovApp.sendToApp('app', '', 'nothing', [])"),
              "s:JavaScript (PDF) error code -997: app.nothing: the script asks for something that is not supported");
    // The reason that the host noted for the call comes in place of the phrase; one noted before it does not.
    PdfIgnore(PdfNoteFailure(TPdfError::NotImplemented, "stale"));
    EXPECT_EQ(message("ovApp.sendToApp('app', '', 'nothing', [])"),
              "s:JavaScript (PDF) error code -997: app.nothing: the script asks for something that is not supported");
    fixture.recorder.noted = "it has no such method";
    EXPECT_EQ(message("ovApp.sendToApp('app', '', 'nothing', [])"),
              "s:JavaScript (PDF) error code -997: app.nothing: it has no such method");
    // What a call that succeeded noted on the way does not outlive it.
    fixture.recorder.answer = TPdfError::None;
    EXPECT_EQ(message("ovApp.sendToApp('app', '', 'found', [])"), "s:no exception");
    EXPECT_EQ(PdfTakeFailureNote(TPdfError::NotFound), "");
}

TEST(ThinEngine, RefusesArgumentsBeyondItsBounds)
{
    // The host's time counts against the script's, and converting the large arrays takes long under the sanitizers:
    // the bounds, not the clock, are what this test is about.
    CPdfJSEngine::TOptions options;
    options.runTime = std::chrono::minutes(5);
    TFixture fixture(options);
    ASSERT_EQ(fixture.engine.EvaluateJS(R"(
        function nest(depth) { var a = []; for (var i = 1; i < depth; ++i) a = [a]; return a; }
        function send(value) {
            try { return ovApp.sendToApp('t', '', 'm', [value]).length; } catch (e) { return e.message; }
        }
        var self = [1]; self.push(self);
        var huge = []; huge.length = 4294967295;
        var half = []; half.length = 600000;)"),
              TPdfError::None);
    const std::string deep = "s:JavaScript (PDF) error code -996: t.m: its arrays nest more than 64 deep";
    const std::string many = "s:JavaScript (PDF) error code -996: t.m: its arrays hold more than 1000000 elements";
    EXPECT_EQ(fixture.Evaluate("send(self)"), deep);
    EXPECT_EQ(fixture.Evaluate("send(huge)"), many);
    EXPECT_EQ(fixture.Evaluate("send([half, half])"), many);  // The budget spans every array of one call.
    EXPECT_EQ(fixture.Evaluate("send(nest(65))"), deep);
    EXPECT_EQ(fixture.Evaluate("send(nest(64))"), "i:1");  // And it crosses back as deep.
    EXPECT_EQ(fixture.Evaluate("send(half)"), "i:1");

    // A completion value is held to the same bounds; the engine then runs as before.
    CPdfJSValue::TPtr result;
    EXPECT_EQ(fixture.engine.EvaluateJS("self", &result), TPdfError::InvalidArgument);
    EXPECT_EQ(result.Ptr(), nullptr);
    EXPECT_EQ(fixture.engine.EvaluateJS("huge", &result), TPdfError::InvalidArgument);
    EXPECT_EQ(fixture.Evaluate("send('after')"), "i:1");
}

TEST(ThinEngine, HostCopiesShareTheHeapLimit)
{
    CPdfJSEngine::TOptions options;
    options.heapBytes = size_t(8) << 20;
    TFixture fixture(options);
    ASSERT_EQ(
        fixture.engine.EvaluateJS("var s = 'x'.repeat(1 << 20); var a = []; for (var i = 0; i < 20; ++i) a.push(s);"),
        TPdfError::None);
    // One megabyte of text is two as UTF-16; twenty of them pass what the heap has left, and the run ends.
    EXPECT_EQ(fixture.engine.EvaluateJS("ovApp.sendToApp('t', '', 'm', [a])"), TPdfError::NoMemory);
    EXPECT_EQ(fixture.engine.EvaluateJS("ovApp.sendToApp('t', '', 'm', [[s, s]])"), TPdfError::None);
    CPdfJSValue::TPtr result;
    EXPECT_EQ(fixture.engine.EvaluateJS("a", &result), TPdfError::NoMemory);
    EXPECT_EQ(fixture.Evaluate("a = null; s.length"), "i:1048576");
}

TEST(ThinEngine, EveryOutcomeLeavesTheEngineReady)
{
    CPdfJSEngine::TOptions options;
    options.heapBytes = size_t(8) << 20;
    options.runTime = std::chrono::seconds(1);
    TFixture fixture(options);
    const auto later = [&](std::string_view after) {
        EXPECT_EQ(fixture.Evaluate("ovApp.sendToApp('app', '', 'beep', []).length + 6 * 7"), "i:42") << after;
        EXPECT_TRUE(fixture.engine.ErrorMessage().empty()) << after;
    };

    EXPECT_EQ(fixture.engine.EvaluateJS("throw new Error('bad')"), TPdfError::Unexpected);
    EXPECT_EQ(Utf8(fixture.engine.ErrorMessage()), "Error: bad");
    later("thrown");
    // A completion whose conversion throws fails the run with what it threw.
    CPdfJSValue::TPtr unread;
    EXPECT_EQ(fixture.engine.EvaluateJS("({toString: function () { throw new Error('no text'); }})", &unread),
              TPdfError::Unexpected);
    EXPECT_EQ(Utf8(fixture.engine.ErrorMessage()), "Error: no text");
    later("thrown by the completion");
    EXPECT_EQ(fixture.engine.EvaluateJS("var = ;"), TPdfError::Unexpected);
    EXPECT_TRUE(fixture.engine.ErrorMessage().starts_with(u"SyntaxError: ")) << Utf8(fixture.engine.ErrorMessage());
    EXPECT_EQ(fixture.engine.EvaluateJS("\xC3("), TPdfError::Unexpected);
    later("no script");

    const struct {
        std::string_view script;
        TPdfError error;
    } cases[] = {
        {"while (true) { try { while (true) {} } catch (e) {} }", TPdfError::Canceled},
        {"var a = []; while (true) { try { a.push([a.length]); } catch (e) {} }", TPdfError::NoMemory},
        // The completion value is read within the run's time.
        {"var g = [0]; Object.defineProperty(g, 0, {get: function() { while (true) {} }}); g", TPdfError::Canceled},
    };
    // A loop that swallows its failed allocations ends at the clock, which must leave a slow machine the time to
    // run out of memory first.
    options.runTime = std::chrono::seconds(5);
    TFixture unhurried(options);
    for (const auto& [script, error] : cases) {
        CJSThinEngine& engine = error == TPdfError::NoMemory ? unhurried.engine : fixture.engine;
        CPdfJSValue::TPtr result;
        EXPECT_EQ(engine.EvaluateJS(script, &result), error) << script;
        EXPECT_EQ(result.Ptr(), nullptr);
        EXPECT_EQ(engine.EvaluateJS("a = null; g = null;"), TPdfError::None);
        later(script);
    }

    // A host that answers Canceled ends the run, even inside try; the stop does not outlast it.
    fixture.recorder.answer = TPdfError::Canceled;
    EXPECT_EQ(fixture.engine.EvaluateJS("try { ovApp.sendToApp('app', '', 'beep', []); } catch (e) {} 1"),
              TPdfError::Canceled);
    fixture.recorder.answer = TPdfError::None;
    later("canceled by the host");
}
