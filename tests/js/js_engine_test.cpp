#include "js/js_engine.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

std::unique_ptr<CPdfJSEngine> MakeEngine(CPdfJSEngine::TOptions options = {})
{
    std::unique_ptr<CPdfJSEngine> engine;
    EXPECT_EQ(CPdfJSEngine::Create(options, engine), TPdfError::None);
    return engine;
}

std::u16string CompletionText(CPdfJSEngine& engine, std::string_view script)
{
    EXPECT_EQ(engine.Run(script), TPdfJSOutcome::Completed) << script;
    CPdfStringBuffer text;
    EXPECT_EQ(engine.ToString(engine.Completion(), text), TPdfError::None);
    return std::u16string(text.View());
}

}  // namespace

TEST(JSEngine, RunsScriptsAndKeepsTheirGlobals)
{
    const auto engine = MakeEngine();
    EXPECT_EQ(CompletionText(*engine, "var x = 40; function f() { return x + 2; } f();"), u"42");
    EXPECT_EQ(CompletionText(*engine, "x + 1"), u"41");
    EXPECT_EQ(CompletionText(*engine, "[typeof Duktape, typeof CBOR, typeof Buffer].join()"),
              u"undefined,undefined,undefined");
}

TEST(JSEngine, TellsOutcomesApart)
{
    const auto engine = MakeEngine();
    EXPECT_EQ(engine->Run("var = ;"), TPdfJSOutcome::CompileError);
    EXPECT_EQ(engine->ErrorMessage(), u"SyntaxError: invalid variable declaration");
    EXPECT_EQ(engine->ErrorLineNumber(), 1u);
    EXPECT_EQ(engine->Run("throw new TypeError('bad')"), TPdfJSOutcome::Thrown);
    EXPECT_EQ(engine->ErrorMessage(), u"TypeError: bad");
    EXPECT_EQ(engine->Run("throw {toString: function() { throw 1; }}"), TPdfJSOutcome::Thrown);
    EXPECT_TRUE(engine->ErrorMessage().empty());
    EXPECT_EQ(engine->Run("\xC3("), TPdfJSOutcome::CompileError);
    EXPECT_EQ(engine->ErrorMessage(), u"SyntaxError: the text is not UTF-8");
    EXPECT_EQ(CompletionText(*engine, "1 + 1"), u"2");
    EXPECT_TRUE(engine->ErrorMessage().empty());

    EXPECT_EQ(PdfJSOutcomeError(TPdfJSOutcome::CompileError), TPdfError::Unexpected);
    EXPECT_EQ(PdfJSOutcomeError(TPdfJSOutcome::Stopped), TPdfError::Canceled);
    EXPECT_EQ(PdfJSOutcomeError(TPdfJSOutcome::OutOfMemory), TPdfError::NoMemory);
}

TEST(JSEngine, NamesTheLineOfTheDocumentTextWhereAnErrorArose)
{
    const auto engine = MakeEngine();
    // A start-up script's functions, and a native one, have no lines of their own: the caller's line is named.
    ASSERT_EQ(engine->Run("function _fail() { return null.x; }\nfunction _call(f) { return f(); }", nullptr, nullptr,
                          TPdfJSText::Startup),
              TPdfJSOutcome::Completed);
    ASSERT_EQ(engine->DefineFunction(nullptr, "absent", nullptr, nullptr), TPdfError::None);
    const struct {
        std::string_view script;
        uint32_t line;
    } cases[] = {
        {"null.x", 1},
        {"var a = 1;\n\nvar b = null;\nb.foo", 4},
        {"function f() {\n  return null.x;\n}\nvar q = 1;\nf()", 2},
        {"var a = 1;\r\nvar = ;", 2},
        {"a = 1;\n_fail()", 2},
        {"a = 1;\n_call(function() {\n  throw new Error('inner');\n})", 3},
        {"a = 1;\n\nabsent()", 3},
        {"a = 1;\neval('1;\\n2;\\nnull.y')", 3},  // The lines of eval's text, as it holds the script's.
        {"throw 'no Error'", 0},
    };
    for (const auto& [script, line] : cases) {
        EXPECT_NE(engine->Run(script), TPdfJSOutcome::Completed) << script;
        EXPECT_EQ(engine->ErrorLineNumber(), line) << script;
    }
    EXPECT_EQ(engine->Run("null.x", nullptr, nullptr, TPdfJSText::Startup), TPdfJSOutcome::Thrown);
    EXPECT_EQ(engine->ErrorLineNumber(), 0u);
    EXPECT_EQ(CompletionText(*engine, "1"), u"1");
    EXPECT_EQ(engine->ErrorLineNumber(), 0u);
}

TEST(JSEngine, CarriesStringsAsUtf16Units)
{
    const auto engine = MakeEngine();
    // A character above U+FFFF is two units on every way: in the source, from the host and back.
    EXPECT_EQ(CompletionText(*engine, "var s = '\xF0\x9F\x98\x80'; s.length + ':' + s.charCodeAt(1).toString(16)"),
              u"2:de00");
    EXPECT_EQ(CompletionText(*engine, "s"), u"\U0001F600");
    EXPECT_EQ(CompletionText(*engine, "'a\\u0000b'"), std::u16string(u"a\0b", 3));
    EXPECT_EQ(CompletionText(*engine, "'\\ud800' + 'x'"), u"\xD800x");

    CPdfJSValueRef text;
    ASSERT_EQ(engine->MakeString(std::u16string_view(u"\U0001F600\0z", 4), text), TPdfError::None);
    CPdfStringBuffer back;
    ASSERT_EQ(engine->ToString(text, back), TPdfError::None);
    EXPECT_EQ(back.View(), std::u16string_view(u"\U0001F600\0z", 4));
}

namespace {

struct TRecorder {
    CPdfJSEngine* engine = nullptr;
    std::vector<std::u16string> texts;
    TPdfError answer = TPdfError::None;
};

// Records the text of each argument; answers an array of the argument count and the first argument's length.
TPdfError Record(void* state, CPdfJSCall& call)
{
    auto& recorder = *static_cast<TRecorder*>(state);
    CPdfJSEngine& engine = call.Engine();
    for (size_t i = 0; i < call.ArgumentCount(); ++i) {
        CPdfStringBuffer text;
        PDF_TRY(engine.ToString(call.Argument(i), text));
        recorder.texts.emplace_back(text.View());
    }
    if (Failed(recorder.answer)) {
        PDF_TRY(call.SetErrorMessage(u"refused"));
        return recorder.answer;
    }
    uint32_t length = 0;
    PDF_TRY(engine.GetLength(call.Argument(0), length));
    CPdfJSValueRef result, count, first;
    PDF_TRY(engine.MakeArray(result));
    PDF_TRY(engine.MakeNumber(double(call.ArgumentCount()), count));
    PDF_TRY(engine.MakeNumber(length, first));
    PDF_TRY(engine.SetElement(result, 0, count));
    PDF_TRY(engine.SetElement(result, 1, first));
    call.Return(result);
    return TPdfError::None;
}

}  // namespace

TEST(JSEngine, CallsNativeFunctionsWithTheirState)
{
    const auto engine = MakeEngine();
    TRecorder recorder;
    ASSERT_EQ(engine->Run("var host = {}; host"), TPdfJSOutcome::Completed);
    const CPdfJSValueRef host = engine->Completion();
    ASSERT_EQ(engine->DefineFunction(&host, "record", Record, &recorder), TPdfError::None);
    ASSERT_EQ(engine->DefineFunction(nullptr, "absent", nullptr, nullptr), TPdfError::None);

    EXPECT_EQ(CompletionText(*engine, "host.record([1, [2, 3]], null, {a: 1}, 2.5).join('/')"), u"4/2");
    EXPECT_EQ(recorder.texts, (std::vector<std::u16string>{u"1,2,3", u"null", u"[object Object]", u"2.5"}));

    // A failure is an Error in the script, which it may catch.
    recorder.answer = TPdfError::InvalidArgument;
    EXPECT_EQ(CompletionText(*engine, "try { host.record('x'); } catch (e) { e instanceof Error && e.message }"),
              u"refused");
    EXPECT_EQ(engine->Run("host.record('x')"), TPdfJSOutcome::Thrown);
    EXPECT_EQ(engine->ErrorMessage(), u"Error: refused");
    EXPECT_EQ(engine->Run("absent()"), TPdfJSOutcome::Thrown);

    // A getter that throws, or a "length" that is no number, is a failure of the host call, not a crash.
    recorder.answer = TPdfError::None;
    EXPECT_EQ(engine->Run("host.record({get length() { throw 1; }})"), TPdfJSOutcome::Thrown);
    EXPECT_EQ(engine->Run("host.record({length: 'x'})"), TPdfJSOutcome::Thrown);
    EXPECT_EQ(engine->Run("host.record({toString: function() { return x.y; }})"), TPdfJSOutcome::Thrown);
}

TEST(JSEngine, EndsHostileScriptsWithinItsLimits)
{
    CPdfJSEngine::TOptions options;
    options.heapBytes = size_t(8) << 20;
    options.runTime = std::chrono::seconds(1);
    const auto engine = MakeEngine(options);
    // A loop that swallows its failed allocations ends at the clock, which must leave a slow machine the time to
    // run out of memory first.
    options.runTime = std::chrono::seconds(5);
    const auto unhurried = MakeEngine(options);
    const struct {
        std::string_view script;
        TPdfJSOutcome outcome;
    } cases[] = {
        {"while (true) { try { while (true) {} } catch (e) {} finally { continue; } }", TPdfJSOutcome::Stopped},
        {"function f() { return f() + 1; } f();", TPdfJSOutcome::Thrown},
        {"var a = []; while (true) { try { a.push([a.length]); } catch (e) {} }", TPdfJSOutcome::OutOfMemory},
        {"var a = []; while (true) { try { a.push(new Array(100000).join('x')); } catch (e) {} }",
         TPdfJSOutcome::Stopped},
        {"var s = ''; while (true) s += s + 'abc';", TPdfJSOutcome::OutOfMemory},
        // A thrown value whose text is read past the limits stops the run, rather than failing as a script error.
        {"throw {toString: function () { while (true) {} }};", TPdfJSOutcome::Stopped},
        {"throw {toString: function () { var s = 'x'; while (true) s += s; }};", TPdfJSOutcome::OutOfMemory},
        // Chains deeper than the collector's recursion, kept to the heap's cap and freed with the function's scope.
        {"(function () { var o = {}; while (true) o = Object.create(o); })();", TPdfJSOutcome::OutOfMemory},
        {"(function () { var f = function () {}; while (true) f = (function (g) { return function () { return g; }; "
         "})(f); })();",
         TPdfJSOutcome::OutOfMemory},
    };
    for (const auto& [script, outcome] : cases) {
        auto& running = outcome == TPdfJSOutcome::OutOfMemory ? *unhurried : *engine;
        EXPECT_EQ(running.Run(script), outcome) << script;
        EXPECT_EQ(CompletionText(running, "a = null; s = null; 6 * 7"), u"42") << script;
    }

    // Compiling a regular expression of many alternatives takes time by their square, and stops with the run.
    options.heapBytes = CPdfJSEngine::TOptions().heapBytes;
    options.runTime = std::chrono::seconds(1);
    EXPECT_EQ(MakeEngine(options)->Run("new RegExp(Array(400000).join('ab|') + 'ab')"), TPdfJSOutcome::Stopped);

    // One regular-expression match is not interrupted, but has a step limit of its own. The clock only backs it: under
    // the thread sanitizer on a busy machine the steps have taken more than a minute.
    options.runTime = std::chrono::minutes(5);
    const auto patient = MakeEngine(options);
    EXPECT_EQ(patient->Run("/(a+)+b/.test(new Array(41).join('a'))"), TPdfJSOutcome::Thrown);
    EXPECT_EQ(patient->ErrorMessage().substr(0, 10), u"RangeError");
}

TEST(JSEngine, StopsWhenItsSignalIsSet)
{
    struct TSignal final : IPdfCancellationSignal {
        bool set = false;
        bool IsCancelled() const override { return set; }
    } stop;
    CPdfJSEngine::TOptions options;
    options.stop = &stop;
    const auto engine = MakeEngine(options);
    EXPECT_EQ(CompletionText(*engine, "1"), u"1");
    stop.set = true;
    EXPECT_EQ(engine->Run("while (true) {}"), TPdfJSOutcome::Stopped);
}

TEST(JSEngine, ChargesTheTimeOfHostCallsAndSharesABudget)
{
    // Each call takes the host 50 ms and the script next to nothing.
    struct TSlowHost {
        int calls = 0;
        static TPdfError Wait(void* state, CPdfJSCall&)
        {
            ++static_cast<TSlowHost*>(state)->calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return TPdfError::None;
        }
    } host;
    CPdfJSEngine::TOptions options;
    options.runTime = std::chrono::milliseconds(200);
    const auto engine = MakeEngine(options);
    ASSERT_EQ(engine->DefineFunction(nullptr, "wait", TSlowHost::Wait, &host), TPdfError::None);
    EXPECT_EQ(engine->Run("while (true) wait();"), TPdfJSOutcome::Stopped);
    EXPECT_GE(host.calls, 1);
    EXPECT_LT(host.calls, 20);

    // With a budget, the runs share it: once it is spent, every run stops, until it starts again.
    CPdfTimeBudget budget(std::chrono::milliseconds(200));
    options.budget = &budget;
    const auto shared = MakeEngine(options);
    ASSERT_EQ(shared->DefineFunction(nullptr, "wait", TSlowHost::Wait, &host), TPdfError::None);
    host.calls = 0;
    for (int run = 0; run < 10; ++run)
        shared->Run("wait(); wait();");
    EXPECT_LT(host.calls, 20);
    EXPECT_EQ(shared->Run("1"), TPdfJSOutcome::Stopped);
    budget.Start();
    EXPECT_EQ(CompletionText(*shared, "6 * 7"), u"42");
}
