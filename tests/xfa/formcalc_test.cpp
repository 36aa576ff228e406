/*
 * Runs FormCalc scripts against a small object tree and checks values, error codes, messages and
 * stop reasons. Most tests put many scripts through one interpreter, so that a variable, message
 * or block of memory left by one run would disturb a later one; the table of messages uses a fresh
 * interpreter per case instead. Limits and deadlines are set before Evaluate. ErrorMessage tells
 * of a fault in the script and StopReason of a limit that ended the run, so both are read right
 * after the run they describe.
 */
#include "xfa/formcalc/interpreter.h"
#include "xfa_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using xfa::fc::Interpreter;
using xfa::fc::Value;
using xfa::testing::TTree;

/// The result as a caller reads it: numbers in their own form, everything else as its text.
std::string Read(const Value& value)
{
    // The type is asked of the resolved value, since a script may answer with a reference to an
    // object or property instead of a plain number or text.
    Value plain;
    if (Failed(value.Resolve(plain)))
        return "<unreadable>";
    if (plain.ValueType() == Value::TType::Number)
        return std::to_string(plain.Number());
    CPdfAsciiStringBuffer text;
    return Succeeded(value.Get(text)) ? std::string(text.View()) : "<unreadable>";
}

// Writes an expected number just as Read writes an actual one, with six decimals. Differences
// beyond the sixth decimal therefore stay unseen in tests that compare through these two
// functions.
std::string Number(double number)
{
    return std::to_string(number);
}

TEST(FormCalc, ScriptsGiveTheirValuesOnEveryRun)
{
    // Some rows fix rules that are easy to break. Equality compares texts, but "abc" < "xyz" gives
    // 0. A loop variable ends one step past the limit: j is 4 after 1 upto 3. A var inside a loop
    // body is declared afresh on each pass without counting as a duplicate. A parameter stands for
    // the caller's variable, so inc(q) turns q from 1 into 2, while var b = a makes a copy that
    // can change without touching a.
    const struct {
        // The sums pack several checks into one number. Halves round away from zero: 3 * 100 - 3 *
        // 10 + 3.14 = 273.14. Mod keeps the sign of the dividend: -1 * 10 + 1.5 = -8.5. A null
        // counts as a zero in Avg, so Avg(2, 4) + Avg(Choose(0, 1), 4) is 3 + 2 = 5, and Count
        // includes it too.
        std::string_view script;
        // Numbers turn into text with six decimals, so Len(12) is 9, the length of 12.000000.
        // Positions in texts count from 1, and At gives 0 for a text that is not found. Decoding
        // makes a single pass: the ampersand out of &amp;lt; does not join the rest to become a
        // further entity.
        std::string expected;
    } cases[] = {
        {"1 + 2 * 3", Number(7)},
        {"(1 + 2) * 3", Number(9)},
        {"2 - 3 - 4", Number(-5)},
        {"- 2 * 3", Number(-6)},
        {"7 / 2 // a comment", Number(3.5)},
        {"1.5E2 + 15e-1", Number(151.5)},
        {R"("12" + "0.5")", Number(12.5)},
        {R"("Yes" == "No")", Number(0)},
        {R"("Yes" <> "No")", Number(1)},
        {R"("abc" eq "abc")", Number(1)},
        {R"("abc" < "xyz")", Number(0)},
        {"1 = = 1 & 1 < > 2 & 1 LT 2 and 2 >= 2", Number(1)},
        {R"(not 0 + not 2 + not "abc")", Number(2)},
        {R"("a""b\U0041")", "a\"bA"},
        {"", ""},
        {"var a = 1 var b = a + 1 b", Number(2)},
        {R"(var n = 5 if (n < 3) then "small" elseif (n < 10) then "medium" else "large" endif)", "medium"},
        {"if (0) then 1 endif", ""},
        {"var i = 0 var s = 0 while (i < 5) do i = i + 1 var k = i s = s + k endwhile s", Number(15)},
        {"var s = 0 for var i = 1 upto 3 do var k = i s = s + k endfor s", Number(6)},
        {"var c = 0 for var i = 3 downto 1 step 2 do c = c + i endfor c", Number(4)},
        {"for var i = 5 upto 1 do 1 endfor", Number(0)},
        {"var j = 0 for j = 1 upto 3 do j endfor j", Number(4)},
        {"foreach v in (1, 2, 3) do var w = v w endfor", Number(3)},
        {"func fact(n) do if (n <= 1) then 1 else n * fact(n - 1) endif endfunc fact(10)", Number(3628800)},
        {"func inc(p) do p = p + 1 endfunc var q = 1 inc(q) q", Number(2)},
        {"var a = 4 a = a a", Number(4)},
        {"var s = s Concat(s, \"!\")", "!"},
        {"var a = 1 var b = 2 a = b b = a b", Number(2)},
        {"var a = 1 var b = a b = 2 a", Number(2)},
        {"var a = 1 var c = a + 0 c = 5 a", Number(1)},
        {"1e99999999999 > 1e300 & 1e-99999999999 == 0", Number(1)},
        {"$.parent.total = 42 $.parent.total + 1", Number(43)},
        {"$form.order.total.rawValue = 5 $form.order.total * 2", Number(10)},
        {"xfa.host.beep()", Number(1)},
        {"$.name", "x"},
        // Arithmetic.
        {"Abs(-5) + Abs(\"-5\")", Number(10)},
        {"Avg(2, 4) + Avg(Choose(0, 1), 4)", Number(5)},
        {"Ceil(-1.5) * 10 + Floor(-1.5)", Number(-12)},
        {"Count(1, Choose(0, 1), \"a\")", Number(3)},
        {"Max()", Number(-2147483648.0)},
        {"Max(1, 5, 3) + Min(3000000000)", Number(3000000005.0)},
        {"Mod(-7, 3) * 10 + Mod(5.5, 2)", Number(-8.5)},
        {"Round(2.5) * 100 + Round(-2.5) * 10 + Round(3.14159, 2)", Number(273.14)},
        {"Round(1234, -2)", Number(1200)},
        {"Sum(1, \"2\", Choose(0, 1)) + Sum()", Number(3)},
        // Logical.
        {"Choose(1.7, \"x\", \"y\")", "x"},
        {"Choose(0.5, \"x\")", ""},
        {"Oneof(3, 1, 2, 3) * 10 + Oneof(\"A\", \"a\")", Number(10)},
        {"Within(5, 1, 10) + Within(\"ab\", \"a\", \"b\")", Number(2)},
        // Strings.
        {"Concat(\"a\", 1)", "a1.000000"},
        {"Concat(Left(\"abc\", 2), Right(\"abc\", 2), Left(\"abc\", 5))", "abbcabc"},
        {"Len(12) + Len(\"\")", Number(9)},
        {"Concat(Upper(\"abc\"), Lower(\"AbC\"), Ltrim(\"\t\n  x\"), Rtrim(\"y  \"))", "ABCabcxy"},
        {"Concat(Replace(\"a-b-c\", \"-\"), Replace(\"aaa\", \"a\", \"aa\"), Replace(\"abc\", \"b\", \"\"))",
         "a b caaaaaaac"},
        {"Concat(Str(3.14159), \"|\", Str(3.14159, 10, 2), \"|\", Str(123456, 3), \"|\", Str(123, 0))", "3|3.14|***|"},
        {"Concat(Stuff(\"abcdef\", 2, 3), Stuff(\"abcdef\", 2, 3, \"XYZ\"), Stuff(\"abc\", 10, 1, \"d\"))",
         "aefaXYZefabcd"},
        {"Concat(Substr(\"abcdef\", 2, 3), Substr(\"abcdef\", 5, 10), Substr(\"abcdef\", 2, 0))", "bcdefabcdef"},
        {"At(\"abcabc\", \"c\") * 10 + At(\"abc\", \"d\")", Number(30)},
        {"Concat(\"[\", Space(3), Space(-2), \"]\")", "[   ]"},
        // Encodings.
        {"Encode(\"a b&c\")", "a%20b%26c"},
        {"Concat(Encode(\"\\U00E9\", \"URL\"), Decode(\"%C3%A9\"), Decode(\"100%25\"), Decode(\"%4\"))",
         "%C3%A9\xC3\xA9"
         "100%\x04"},
        {"Encode(\"a<b&c\"\"'\", \"xml\")", "a&lt;b&amp;c&quot;&apos;"},
        {"Concat(Decode(\"&GT;&#65;&#66;&foo;\", \"xml\"), Decode(\"100% a%41\", \"xml\"))", ">AB&foo;100% a%41"},
        {"Encode(\"1<2`\\U00E9\", \"html\")", "1&#x3C;2&#x60;\xC3\xA9"},
        {"Decode(\"&amp;lt;&eacute;&EACUTE;&quot;AT&T&#x3C;&#x1F600;&copy\", \"html\")",
         "&lt;\xC3\xA9&EACUTE;&quot;AT&T<\xF0\x9F\x98\x80\xC2\xA9"},
    };
    TTree tree;
    Interpreter interpreter;
    for (const auto& [script, expected] : cases) {
        // The second run meets whatever the first left in the interpreter. A script that begins
        // with var a = 1 must not see its own earlier a as a duplicate or start from its old
        // value.
        for (int run = 0; run < 2; ++run) {
            Value result;
            ASSERT_EQ(interpreter.Evaluate(tree.x, script, result), TPdfError::None) << script << " run " << run;
            EXPECT_EQ(Read(result), expected) << script << " run " << run;
        }
    }
    // The beep script stands once in the table and runs twice, so both runs have to reach the
    // host; a remembered answer would leave the count at 1.
    EXPECT_EQ(tree.host->m_beeps, 2);
}

TEST(FormCalc, ForeachLeavesItsValuesAlone)
{
    TTree tree;
    Interpreter interpreter;
    Value result;
    // The loop variable stands for a and then for b. If taking the second value wrote through to
    // the variable it stood for before, a would end as 2 and the text would begin with 2.000000.
    ASSERT_EQ(interpreter.Evaluate(tree.x, "var a = 1 var b = 2 foreach v in (a, b) do v endfor Concat(a, b)", result),
              TPdfError::None);
    EXPECT_EQ(Read(result), "1.0000002.000000");
}

TEST(FormCalc, ReadsNumbersToTheNearestDouble)
{
    // The long rows go beyond what a double can hold on the way to an ordinary result. In the
    // third, the digits alone are 15 * 10^-332, which would underflow to zero, yet with the
    // exponent they make 15 * 10^8 = 1.5e9. In the last, the text 1.2.3 has the digits 123 with
    // three characters after the first point, so it reads as 123 / 1000 = 0.123.
    const struct {
        std::string script;
        double number;
    } cases[] = {
        {"1." + std::string(400, '0'), 1},
        {"0." + std::string(320, '1'), 0.1111111111111111111},
        {"0." + std::string(330, '0') + "15e340", 1.5e9},
        {"123456789012345.6789e-2", 1234567890123.456789},
        {"0.1 + 0.2", 0.1 + 0.2},
        {"1e309 - 1e308", HUGE_VAL},
        {"1E", 1},
        // Texts read as numbers round alike, and a second point still counts as a decimal place.
        {"\"1." + std::string(400, '0') + "\" + 0", 1},
        {"\"0." + std::string(320, '1') + "\" + 0", 0.1111111111111111111},
        {"\"-" + std::string(1000, '9') + "\" + 0", -HUGE_VAL},
        {"\"1.2.3\" + 0", 0.123},
    };
    TTree tree;
    Interpreter interpreter;
    for (const auto& [script, number] : cases) {
        Value result;
        ASSERT_EQ(interpreter.Evaluate(tree.x, script, result), TPdfError::None) << script.substr(0, 40);
        // Compares the doubles themselves; going through Read would round both sides to six
        // decimals and hide an error in the last bits.
        EXPECT_EQ(result.Number(), number) << script.substr(0, 40);
    }
}

TEST(FormCalc, RefusesHostileAndMalformedScripts)
{
    // Deep enough that a parser which recursed without a bound would exhaust the process stack.
    // The nesting must end in StackOverflow as an ordinary error code.
    const std::string parentheses(100'000, '(');
    // The memory rows reach the limit in different ways: s doubles from one byte and would fill 64
    // MB after 26 doublings; the Replace would need 10,000,000 * 1000 bytes in one result; and the
    // recursive f holds a further text of over 8,000,000 bytes per level, so about eight levels
    // use the limit up. The last must end as NoMemory, not as nesting too deep.
    const struct {
        std::string script;
        TPdfError error;
    } cases[] = {
        {"1 / 0", TPdfError::Unexpected},
        {"\"abc", TPdfError::Unexpected},
        {"12345678901234567", TPdfError::Unexpected},
        {"1 = 2 = 3 if (1 = 1) then 1 endif", TPdfError::Unexpected},
        {"endif", TPdfError::Unexpected},
        {"if (1) then 1", TPdfError::Unexpected},
        {"var a = 1 var a = 2", TPdfError::Unexpected},
        {"func sum(a) do a endfunc", TPdfError::Unexpected},
        {"func f(a) do a endfunc f(1, 2)", TPdfError::Unexpected},
        {"undeclared", TPdfError::NotImplemented},
        {"undeclared = 1", TPdfError::NotImplemented},
        {"Unknown()", TPdfError::NotFound},
        {"$.parent.nothing.beep()", TPdfError::Unexpected},
        {"xfa.host.nothing()", TPdfError::Unsupported},
        {"var a = xfa.host.nothing a", TPdfError::Unexpected},
        {"var b = $host.beep b", TPdfError::Unexpected},
        {"Exists(1)", TPdfError::NotImplemented},
        {"Oneof(1)", TPdfError::Unexpected},
        {"Decode(\"%G1\")", TPdfError::Unexpected},
        {"Encode(\"a\", \"pdf\")", TPdfError::Unexpected},
        {"Mod(7, 0)", TPdfError::Unexpected},
        {"Space(100000000)", TPdfError::NoMemory},
        {"var s = \"x\" while (1) do s = Concat(s, s) endwhile Len(s)", TPdfError::NoMemory},
        {R"(Len(Replace(Space(10000000), " ", Space(1000))))", TPdfError::NoMemory},
        {"func f(a) do var b = Concat(a, \"y\") f(b) endfunc f(Space(8000000))", TPdfError::NoMemory},
        {"func f() do f() endfunc f()", TPdfError::StackOverflow},
        {parentheses + "1", TPdfError::StackOverflow},
        {std::string(100'000, '-') + "1", TPdfError::StackOverflow},
    };
    TTree tree;
    Interpreter interpreter;
    // Time enough that only the memory stops a run, however slow the machine.
    ASSERT_EQ(interpreter.SetLimits({.memoryBytes = size_t(64) << 20, .runTime = std::chrono::minutes(5)}),
              TPdfError::None);
    for (const auto& [script, error] : cases) {
        Value result;
        EXPECT_EQ(interpreter.Evaluate(tree.x, script, result), error) << script.substr(0, 60);
        // A failed run leaves the caller a null result, even where an earlier statement of the
        // script already had a value.
        EXPECT_TRUE(result.IsNull()) << script.substr(0, 60);
    }
    // Nothing that failed is left behind for the next run.
    Value result;
    ASSERT_EQ(interpreter.Evaluate(tree.x, "1 + 1", result), TPdfError::None);
    EXPECT_EQ(Read(result), Number(2));
}

TEST(FormCalc, FailedRunsSayWhatWentWrongAndOnWhichLine)
{
    // The message quotes only the first 40 characters of a name, so a script cannot blow up the
    // length of the message.
    const std::string longName(100, 'n');
    const struct {
        std::string script;
        // Checked beside the message, because one wording can come with different codes: a missing
        // host property gives Unexpected as the initial value of a variable but StackUndeflow as
        // an operand of +.
        TPdfError error;
        std::string message;
    } cases[] = {
        // The reader: what it found and what it wanted there.
        {"var x = 1\nx = (1 +\n)", TPdfError::Unexpected, "line 3: expected an expression, found ')'"},
        {"if (1) then\n  1", TPdfError::Unexpected, "line 2: expected endif, found the end of the script"},
        {"for var i = 1 to 3 do 1 endfor", TPdfError::Unexpected, "line 1: expected upto or downto, found 'to'"},
        {"Concat(\"a\"\r\n\"b\")", TPdfError::Unexpected, "line 2: expected ')', found the text \"b\""},
        {"1\r\rendif", TPdfError::Unexpected, "line 3: expected a statement, found 'endif'"},
        {"if (1 = 1) then 1 endif", TPdfError::Unexpected, "line 1: a single '=' inside an expression: '==' compares"},
        {"1\n\"abc", TPdfError::Unexpected, "line 2: a text without its closing quote"},
        {"1 + 12345678901234567", TPdfError::Unexpected, "line 1: a number of more than 16 integer digits"},
        {"var a = 1\nvar a = 2", TPdfError::Unexpected, "line 2: a is declared twice in one scope"},
        {"func sum(a) do a endfunc", TPdfError::Unexpected, "line 1: there is already a function named sum"},
        // Names and paths.
        {"1 +\nundeclared", TPdfError::NotImplemented, "line 2: there is no variable or object named undeclared"},
        {longName, TPdfError::NotImplemented, "line 1: there is no variable or object named " + longName.substr(0, 40)},
        {"Unknown(1)", TPdfError::NotFound, "line 1: there is no function named Unknown"},
        {"var x = 1\nx.y.z", TPdfError::Unexpected, "line 2: x is not an object, so x.y names nothing"},
        {"$.parent.nothing.beep()", TPdfError::Unexpected,
         "line 1: nothing is not an object, so nothing.beep names nothing"},
        {"xfa.host.nothing()", TPdfError::Unsupported, "line 1: the hostPseudoModel has no method nothing"},
        {"var a = xfa.host.nothing a", TPdfError::Unexpected, "line 1: xfa.host.nothing names nothing"},
        {"1 + xfa.host.nothing", TPdfError::StackUndeflow, "line 1: xfa.host.nothing names nothing"},
        {"\n$host.nothing = 1", TPdfError::Unexpected, "line 2: $host.nothing names nothing to assign to"},
        {"Sum(1) = 2", TPdfError::Unexpected, "line 1: only a variable or a property can be assigned to"},
        {"$.*", TPdfError::NotImplemented, "line 1: '*' cannot stand as a name in a script"},
        // Calls and operators.
        {"Left(\"abc\")", TPdfError::Unexpected, "line 1: Left takes 2 arguments or more, not 1"},
        {"abs(1, 2)", TPdfError::Unexpected, "line 1: abs takes 1 argument, not 2"},
        {"Date(1)", TPdfError::Unexpected, "line 1: Date takes no arguments, not 1"},
        {"func f(a) do a endfunc\nf(1, 2)", TPdfError::Unexpected, "line 2: f takes 1 argument, not 2"},
        {"Mod(7, 0)", TPdfError::Unexpected, "line 1: Mod cannot take these arguments"},
        {"Exists(1)", TPdfError::NotImplemented, "line 1: Exists is not supported"},
        {"1 +\n2 / 0", TPdfError::Unexpected, "line 2: division by zero"},
        // An error inside a function is told at its line in the function's text, not at the call.
        {"func g(a) do\n  a / 0\nendfunc\n\ng(1)", TPdfError::Unexpected, "line 2: division by zero"},
        {"func h() do h() endfunc h()", TPdfError::StackOverflow,
         "line 1: parentheses, statements or calls nest too deep"},
    };
    for (const auto& [script, error, message] : cases) {
        // Each on an interpreter of its own, so that a declaration of one case does not meet the next.
        TTree tree;
        Interpreter interpreter;
        Value result;
        EXPECT_EQ(interpreter.Evaluate(tree.x, script, result), error) << script;
        EXPECT_EQ(interpreter.ErrorMessage(), message) << script;
    }
}

TEST(FormCalc, MessagesBelongToTheRunThatFailed)
{
    TTree tree;
    Interpreter interpreter;
    Value result;
    ASSERT_EQ(interpreter.Evaluate(tree.x, "1 / 0", result), TPdfError::Unexpected);
    ASSERT_FALSE(interpreter.ErrorMessage().empty());
    // A run that succeeds clears the message of the failed run before it.
    EXPECT_EQ(interpreter.Evaluate(tree.x, "1 + 1", result), TPdfError::None);
    EXPECT_EQ(interpreter.ErrorMessage(), "");

    // A stopped run says so through its stop reason alone.
    ASSERT_EQ(interpreter.SetLimits({.memoryBytes = size_t(1) << 20}), TPdfError::None);
    // Fails on purpose, so that there is a message which the stopped run below has to clear.
    // Without this line an empty message there would prove little.
    ASSERT_EQ(interpreter.Evaluate(tree.x, "1 / 0", result), TPdfError::Unexpected);
    EXPECT_EQ(interpreter.Evaluate(tree.x, "Space(10000000)", result), TPdfError::NoMemory);
    EXPECT_EQ(interpreter.ErrorMessage(), "");
}

TEST(FormCalc, StoppedRunsNameTheLimitAndGiveTheirMemoryBack)
{
    // Each limit alone is tight, so that which one stops a run does not depend on the machine's speed.
    const Interpreter::TLimits memory{.memoryBytes = size_t(32) << 20, .runTime = std::chrono::minutes(5)};
    // The texts in the rows that use this limit take about 4 MB at a time, far below 256 MB, so it
    // is the time that ends them. The duration appears in the stop reason as seconds with three
    // decimals: 0.250 s.
    const Interpreter::TLimits time{.memoryBytes = size_t(256) << 20, .runTime = std::chrono::milliseconds(250)};
    const struct {
        std::string_view script;
        // Refers to the two locals above instead of copying them, so they have to be declared
        // before the table and outlive it.
        const Interpreter::TLimits& limits;
        TPdfError error;
        std::string_view reason;
    } cases[] = {
        {"var s = \"x\" while (1) do s = Concat(s, s) endwhile", memory, TPdfError::NoMemory,
         "FormCalc ran out of memory: the limit is 32 MB"},
        {"var big = Space(4000000) Len(big)", memory, TPdfError::None, ""},
        {"while (1) do endwhile", time, TPdfError::Canceled, "FormCalc ran out of time: the limit is 0.250 s"},
        {"for var i = 1 upto 10 step 0 do 1 endfor", time, TPdfError::Canceled,
         "FormCalc ran out of time: the limit is 0.250 s"},
        // The built-ins' work counts: a few passes, each a long one.
        {"var n = 0 for var i = 1 upto 100000 do n = n + Len(Space(4000000)) endfor n", time, TPdfError::Canceled,
         "FormCalc ran out of time: the limit is 0.250 s"},
    };
    // Each case runs twice: a value that the first run left in a global variable is replaced, and one that a
    // refused run made is given back, so nothing accumulates.
    TTree tree;
    Interpreter interpreter;
    for (int run = 0; run < 2; ++run) {
        for (const auto& [script, limits, error, reason] : cases) {
            // Set again before every case, since the rows switch between the two limits. The row
            // with the 4 MB text comes right after one that ran into the 32 MB limit and must
            // still find room.
            ASSERT_EQ(interpreter.SetLimits(limits), TPdfError::None);
            Value result;
            EXPECT_EQ(interpreter.Evaluate(tree.x, script, result), error) << script;
            EXPECT_EQ(interpreter.StopReason(), reason) << script;
        }
    }

    // The deadline has already come when the run begins, so even a loop of two passes is canceled.
    // Its stop reason differs from that of the run time limit, which lets a caller tell the
    // event's limit from the script's own.
    interpreter.SetDeadline(std::chrono::steady_clock::now());
    Value result;
    EXPECT_EQ(interpreter.Evaluate(tree.x, "for var i = 1 upto 2 do 1 endfor", result), TPdfError::Canceled);
    EXPECT_EQ(interpreter.StopReason(), "FormCalc ran out of time (the event's time limit)");
    // A deadline stays in force from run to run until it is taken away; the same loop then
    // finishes under the last limits set.
    interpreter.SetDeadline(std::nullopt);
    EXPECT_EQ(interpreter.Evaluate(tree.x, "for var i = 1 upto 2 do 1 endfor", result), TPdfError::None);
}

TEST(FormCalc, UnknownFunctionsInBranchesThatDoNotRunAreNoError)
{
    TTree tree;
    Interpreter interpreter;
    Value result;
    // Names of functions and paths are looked up when the statement runs, not when the script is
    // read. The skipped branch holds an unknown function and an assignment to a missing object,
    // and the else branch still answers 2.
    EXPECT_EQ(interpreter.Evaluate(tree.x, "if (0) then Unknown() $form.nothing.x = 1 else 2 endif", result),
              TPdfError::None);
    EXPECT_EQ(Read(result), Number(2));
}

}  // namespace
