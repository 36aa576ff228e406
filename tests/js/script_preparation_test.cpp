#include "core/environment/cancellation.h"
#include "js/js_engine.h"
#include "js/script_preparation.h"

#include <gtest/gtest.h>

namespace {

std::string Prepare(std::u16string_view script)
{
    CPdfAsciiStringBuffer text;
    EXPECT_EQ(PdfPrepareScript(script, kPdfJSDocumentPrefix, text), TPdfError::None);
    return std::string(text.View());
}

// The wrapped text between the wrapper's two literals.
std::string Body(std::u16string_view script)
{
    const std::string text = Prepare(script);
    const std::string_view head = "with(this) { ", tail = "} };execScript.call(obj);";
    const size_t start = text.find(head) + head.size();
    EXPECT_TRUE(text.ends_with(tail)) << text;
    return text.substr(start, text.size() - tail.size() - start);
}

std::string ToUtf8(std::u16string_view text)
{
    std::string result;
    for (const char16_t unit : text)
        result += char(unit);
    return result;
}

// The values of the named variables, as JSON, after the script runs as it stands in the global scope, and after it
// runs prepared on a document's proxy.
std::pair<std::u16string, std::u16string> Values(std::string_view script, std::string_view names)
{
    std::unique_ptr<CPdfJSEngine> plain, prepared;
    EXPECT_EQ(CPdfJSEngine::Create({}, plain), TPdfError::None);
    EXPECT_EQ(CPdfJSEngine::Create({}, prepared), TPdfError::None);
    CPdfStringBuffer units;
    EXPECT_EQ(units.SetUtf8String(script), TPdfError::None);
    const std::string read = "JSON.stringify([" + std::string(names) + "])";
    EXPECT_EQ(plain->Run(script), TPdfJSOutcome::Completed) << script;
    EXPECT_EQ(plain->Run(read), TPdfJSOutcome::Completed);
    EXPECT_EQ(prepared->Run("var _currentDoc = {docProxy: {}};"), TPdfJSOutcome::Completed);
    EXPECT_EQ(prepared->Run(Prepare(units)), TPdfJSOutcome::Completed) << Prepare(units);
    // A later script finds them on the proxy.
    EXPECT_EQ(prepared->Run("with (_currentDoc.docProxy) " + read), TPdfJSOutcome::Completed) << Prepare(units);
    CPdfStringBuffer plainText, preparedText;
    EXPECT_EQ(plain->ToString(plain->Completion(), plainText), TPdfError::None);
    EXPECT_EQ(prepared->ToString(prepared->Completion(), preparedText), TPdfError::None);
    return {std::u16string(plainText.View()), std::u16string(preparedText.View())};
}

}  // namespace

TEST(ScriptPreparation, WrapsAndRewritesTopLevelDeclarations)
{
    const struct {
        std::u16string_view script;
        std::string_view body;
    } cases[] = {
        {u"", ""},
        {u"var x = 5; x++;", "this.x = 5;x++;"},
        {u"var a = 1, b;", "this.a = 1, this.b = undefined;"},
        {u"if (a) { var x = 1; }", "if (a) { var x = 1; }"},
        {u"variable = 5;", "variable = 5;"},
        {u"var i = 0,j = 1;", "this.i = 0, this.j = 1;"},
        // A function is set by a function of its own lines, which a call in front of the first statement runs.
        {u"f(); function f() {}",
         "_ovHoisted1.call(this); f();function _ovHoisted1() { with (this) { this.f=function() {} } }"},
        {u"var o = { a: 1, b: 2 };", "this.o = { a: 1, b: 2 };"},
        {u"x = 1 // set", "x = 1 "},
        {u"a = 1 // one\nb = 2;", "a = 1 \nb = 2;"},
        {u"var caf\u00e9 = 1;", "this.caf\xC3\xA9 = 1;"},
        {u"function f() {} (g)();",
         "_ovHoisted1.call(this); function _ovHoisted1() { with (this) { this.f=function() {} } }(g)();"},
        {u"var s = \"a;b\", t = 'a, b = c';", "this.s = \"a;b\", this.t = 'a, b = c';"},
        // Its "//" might be a comment for all the wrapper knows, which then keeps the tail off that line.
        {u"var re = /^\\d{5}$/; r = /a\\//;", "this.re = /^\\d{5}$/;r = /a\\//;\n"},
        // A function's body may stand on the line after its parameters.
        {u"function f(a)\n{\n}\nf(1);",
         "_ovHoisted1.call(this); function _ovHoisted1() { with (this) { this.f=function(a)\n{\n} } }\nf(1);"},
        {u"var g = function (a)\n{ return a; }\ng(2);", "this.g = function (a)\n{ return a; };\ng(2);"},
        // Every line break stays where it stood: between statements, in comments and in declarations.
        {u"x = 1;\n\n\r\ny = 2", "x = 1;\n\n\r\ny = 2"},
        {u"/* a\n b */ x = 1", "\n x = 1"},
        {u"var a =\n 1,\n b\n;", "this.a = \n1, \nthis.b = undefined;\n"},
        {u"var a\nx = 5;", "this.a = undefined;\nx = 5;"},
        // The splitter gives up, and the script runs as it stands, with a line feed where its last line may end in a
        // comment; the tail then never stands on a line that the script lacks.
        {u"var 1x = 2;", "var 1x = 2;"},
        {u"function f() {", "function f() {"},
        {u"var a b = 5; // c", "var a b = 5; // c\n"},
        {u"x = 1; // set", "x = 1;"},
        // After the wrapper's text, which stands on the first line too, an HTML close comment stays one.
        {u" --> c\n(", " //> c\n("},
    };
    for (const auto& [script, body] : cases)
        EXPECT_EQ(Body(script), body) << ToUtf8(script);
    EXPECT_TRUE(Prepare(u"x = 1;").starts_with(kPdfJSDocumentPrefix));
}

TEST(ScriptPreparation, LeavesTheValuesThatTheScriptLeavesUnprepared)
{
    const struct {
        std::string_view script, names;
    } cases[] = {
        {R"(var s = "a, b = c", t = 'it\'s; "x"'; var u = "a;b";)", "s, t, u"},
        {R"("first"; var q = "\\"; var w = '"', e = "'"; var k = 1;)", "q, w, e, k"},
        {R"(var re = /^\d{5}$/; var ok = re.test("12345"), sl = /a\//.test("a/"); var c = /[/]/.source;)", "ok, sl, c"},
        {"function f(o) { return o.a + o.b; } var r = f({a: 1, b: 2}); var o = {a: 1}, p = 2;", "r, o, p"},
        {"var x = 1 // set", "x"},
        {"var a = 1\nvar b = a +\n 1\nc = b * 2\nvar d = [a, b]\n.length", "a, b, c, d"},
        {"x = 5; function g() { return x * 2 } var y = g()", "x, y"},
        {"(function () { z = 3; })(); function h() {} var hh = typeof h;", "z, hh"},
        {"var caf\xC3\xA9 = 1, a$b = 2;", "caf\xC3\xA9, a$b"},
        {"a = 1 // one\nb = 2;", "a, b"},
        {"if (true) { var inner = 1; } var outer = inner + 1; /* trailing */", "outer"},
        {"var i = 0,j = 1; if (i < j) /;/.test(';') ; var m = i / 2 / 1;", "i, j, m"},
        {"var n = 2\n/* a\n comment */ var v = n * 3; var t = typeof\nn", "n, v, t"},
        // A shift takes its two units before a comment can begin in them.
        {"var b = 3, s = 1 <<!--b\nvar t = 4 <<<!-- a comment\n1", "b, s, t"},
        // Line feeds keep a statement open only before what goes on with it.
        {"var a = 1\n\n\n+1\nvar k = 'a'\n\n in {a: 1}\nvar j = [] \n instanceof Array", "a, k, j"},
        {"var z = 1\n\n ins = 2\nvar name_ = 3\n\ninstance = name_", "z, ins, name_, instance"},
        // Nor is a regular expression after a semicolon on a line of its own.
        {"x = 8\n;\n/2/g.lastIndex", "x"},
        // A comment that starts the next line is no division: what follows it decides.
        {"var a = 1\n/* c */ var b = 2\n// c\nvar c = 3\n /* c */ + 1", "a, b, c"},
        // Blanks beyond ASCII part names as the engine's own do.
        {"var i = 5,j = 0;\xE2\x80\x80if (i < j) /;/.test(';') ; var\xC2\xA0m = i / 2 / 1;\xE2\x80\xA8var n = m",
         "i, j, m, n"},
    };
    for (const auto& [script, names] : cases) {
        const auto [plain, prepared] = Values(script, names);
        EXPECT_EQ(prepared, plain) << script;
    }
}

TEST(ScriptPreparation, KeepsEachLineOfTheScriptForTheEngineToName)
{
    const struct {
        std::string_view script;
        uint32_t line;  // Where it fails.
    } cases[] = {
        {"null.x", 1},
        {"x = 1;\n\n\nnull.x", 4},
        {"x = 1\r\ny = 2\r\nnull.x", 3},
        {"f();\nfunction f() {}\nnull.x", 3},
        {"g();\nfunction g() {\n  return null.x;\n}", 3},
        {"var a = 1,\n  b = 2;\n\nvar c =\n  null.x;", 5},
        {"a = 1 /* one\ntwo */ ; null.x", 2},
        {"var n = 2\n/* a\n comment */ var v = n * 3; var t = typeof\nn\nnull.x", 5},
        {"x = 1;\n\ny = 1 +;", 3},  // A syntax error that the splitter passes on,
        {"x = 1;\n\nvar = ;", 3},   // and one that it gives up on.
        {"x = (1;\n\n", 1},
    };
    for (const TPdfScriptValue value : {TPdfScriptValue::Dropped, TPdfScriptValue::Kept}) {
        std::unique_ptr<CPdfJSEngine> engine;
        ASSERT_EQ(CPdfJSEngine::Create({}, engine), TPdfError::None);
        ASSERT_EQ(engine->Run("var _currentDoc = {docProxy: {}};"), TPdfJSOutcome::Completed);
        for (const auto& [script, line] : cases) {
            CPdfStringBuffer units;
            CPdfAsciiStringBuffer prepared;
            ASSERT_EQ(units.SetUtf8String(script), TPdfError::None);
            ASSERT_EQ(PdfPrepareScript(units, kPdfJSDocumentPrefix, prepared, nullptr, value), TPdfError::None);
            EXPECT_NE(engine->Run(prepared), TPdfJSOutcome::Completed) << script;
            EXPECT_EQ(engine->ErrorLineNumber(), line) << prepared.View();
        }
    }
}

TEST(ScriptPreparation, StopsWhenAskedWhateverTheText)
{
    struct TSetSignal final : IPdfCancellationSignal {
        bool IsCancelled() const override { return true; }
    } stop;
    const std::u16string script = u"var a = 1" + std::u16string(1000000, u'\n') + u"+1";
    CPdfAsciiStringBuffer text;
    EXPECT_EQ(PdfPrepareScript(script, kPdfJSDocumentPrefix, text, &stop), TPdfError::Canceled);
    EXPECT_EQ(PdfPrepareScript(u"x = 1;", kPdfJSDocumentPrefix, text, &stop), TPdfError::None);
}
