/*
 * Runs the tokenizer, the object loader and the indirect object reader over short sources and
 * compares text. ExpectTraces works on tokens and repeats every source cut into pieces, since a
 * token may be split wherever the input is. Loaded goes one step further, building an object and
 * formatting it again, so its expected text has sorted keys. The last test wraps a value in its
 * "obj" frame and watches where reading ends.
 */
#include "core/objects/indirect_object.h"
#include "support/check.h"
#include "support/syntax.h"

#include <random>

using namespace std::literals;

namespace {

struct TCase {
    std::string_view source, expected;
};

void ExpectTraces(std::initializer_list<TCase> cases)
{
    for (const auto& [source, trace] : cases) {
        EXPECT_EQ(TokenTrace(source), trace) << source;
        EXPECT_EQ(TokenTrace(source, {1}), trace) << source;
        // Tries each place where the input can be split in two, so that every state inside a token
        // has to survive a break.
        for (size_t cut = 1; cut < source.size(); ++cut)
            EXPECT_EQ(TokenTrace(source, {cut, SIZE_MAX}), trace) << source << " cut at " << cut;
    }
}

std::string Loaded(std::string_view source)
{
    CPdfObjectPtr object;
    const TPdfError error = TryParseObject(source, object);
    // Tells a syntax error from any other failure, so a test that expects the first does not pass
    // on the second.
    return Succeeded(error) ? Formatted(object) : error == TPdfError::Unexpected ? "UNEXPECTED" : "ERROR";
}

}  // namespace

// In a trace a bare number fits 32 bits, L marks a 64-bit integer, f a real and a leading quote a
// keyword. 2^63 no longer fits an integer and becomes a real. Leading zeros do not count towards
// the size, and a minus sign after the first digit is dropped but makes the number real, so 1-2
// reads as 12f.
TEST(Tokenizer, TellsNumbersFromKeywords)
{
    ExpectTraces({
        {"0 -7 +5 007 2147483647 -2147483648 ", "0 -7 5 7 2147483647 -2147483648 END"},
        {"2147483648 -2147483649 1234567890123456 ", "2147483648L -2147483649L 1234567890123456L END"},
        {"9223372036854775807 -9223372036854775808 9223372036854775808 -9223372036854775809 ",
         "9223372036854775807L -9223372036854775808L 9223372036854775808f -9223372036854775808f END"},
        {"1.6525 -1.0131 36.0695 ", "1.6525f -1.0131f 36.0695f END"},
        {"5. .5 -.25 . 3.14159 +1.5 ", "5f 0.5f -0.25f 0f 3.14159f 1.5f END"},
        {"0000000000000000000012 0.500000000000000000000 ", "12 0.5f END"},
        {"123456789012345683968 0.12345678901234567890123 ", "123456789012345683968f 0.12345678901234568f END"},
        {"1-2 --3 0.0-5 ", "12f -3f 0.05f END"},
        {"1.2.3 1e5 - + 1+2 12R ", "'1.2.3 '1e5 '- '+ '1+2 '12R END"},
        {"true false null nulls T* )x", "true false null 'nulls 'T* ')x END"},
    });
    // A number too large for a double stops at the largest finite one instead of becoming
    // infinite.
    EXPECT_EQ(TokenTrace(std::string(400, '9')), "1.7976931348623157e+308f END");
    EXPECT_EQ(TokenTrace("1." + std::string(400, '0')), "1f END");
}

// An odd last hex digit is filled up with 0, so <414> gives 41 40, "A@". Octal escapes end at the
// first other character, so \18 is byte 1 and then "8", and \501 keeps its low eight bits, 41 hex,
// "A". A backslash before a line end removes both, with CR LF or LF CR counting as one end, while
// an unescaped line end stays as it is.
TEST(Tokenizer, DecodesNamesAndStrings)
{
    ExpectTraces({
        {"/A#20B/ /#41#6a/C#00D", "/A B / /Aj /C END"},
        {"<48 65 6C6C\n6f><414><>", "(Hello) (A@) () END"},
        {R"((a\053b)(a\7b)(\18)(\501)(a\qb))", "(a+b) (a\7b) (\0018) (A) (aqb) END"},
        {R"((a(b)c)(a\)b)(\n\r\t\b\f\\)(%)())", "(a(b)c) (a)b) (\n\r\t\b\f\\) (%) () END"},
        {"(a\\\r\nb)(a\\\n\rb)(a\\\n\nb)(a\\\r)(a\r\nb)", "(ab) (ab) (a\nb) (a) (a\r\nb) END"},
        {"[1<</A[]>>{x}]\0\f2"sv, "[ 1 << /A [ ] >> { 'x } ] 2 END"},
    });
}

// A comment also ends a token, and may stand between the digits of a hex string: <4, a comment and
// 1> make 41, "A". It runs to CR, LF or the end of the input.
TEST(Tokenizer, SkipsCommentsAndKeepsTheTokenBeforeThem)
{
    ExpectTraces({
        {"12%(comment\n34%\r/N%>\n<4%x\n1>", "12 34 /N (A) END"},
        {"Q%end", "'Q END"},
        {"1.5%end", "1.5f END"},
        {"/N%end", "/N END"},
    });
}

TEST(Tokenizer, StopsAtBadSyntax)
{
    for (const std::string_view source :
         {"]", "}", ">>", "> ", ">", "/A#2 ", "/A#", "<4G>", "<41", "<", "(abc", "(a\\"})
        ExpectTraces({{source, "UNEXPECTED"}});
    // Tokens before the fault are still delivered. The closing bracket in "1 ] 2" has no opening
    // one.
    ExpectTraces({{"[1", "[ UNEXPECTED"}, {"<<%", "<< UNEXPECTED"}, {"1 ] 2", "1 UNEXPECTED"}});
}

TEST(Tokenizer, GivesTheSameTokensHoweverTheInputIsCut)
{
    const std::string_view pieces[] = {" ",      " ",  "\n",   "1",   "23",    "456789",       ".",
                                       "-",      "/",  "#4a",  "Tj",  "(\\1)", "(a\\\r\n(b))", "<<>>",
                                       "<4 1a>", "[]", "%c\r", "null"};
    // The fixed seed gives the same source on every run, as the standard defines the sequence of
    // mt19937.
    std::mt19937 random(1);
    std::string source;
    for (int i = 0; i < 20000; ++i)
        source += pieces[random() % std::size(pieces)];

    const std::string whole = TokenTrace(source);
    EXPECT_TRUE(whole.ends_with(" END"));
    // Compared inside EXPECT_TRUE, so a failure does not print two huge traces.
    EXPECT_TRUE(TokenTrace(source, {1}) == whole);
    for (int round = 0; round < 5; ++round)
        EXPECT_TRUE(TokenTrace(source, {1 + random() % 5, 1 + random() % 50, 1 + random() % 500}) == whole);
}

TEST(Tokenizer, PassesRawBytesThroughAndReportsWhereItStopped)
{
    struct CHandler final : CPdfParser::IDataHandler {
        void OnKeyword(CPdfParser& parser, std::string_view keyword) override
        {
            // The keyword is reported once the space after it is seen, but the space is not used
            // up: it is the first of the six raw bytes.
            keyword == "raw" ? parser.SetPassThrough(6) : parser.Stop();
        }
        void OnStreamChunk(CPdfParser&, TPdfBytes data, bool final) override
        {
            chunks.append(AsText(data)).append(final ? "!" : "|");
        }
        std::string chunks;
    } handler;
    CPdfParser parser(&handler);
    size_t consumed = 0;

    // Hands over four raw bytes, " (%]", of which none is read as syntax. The next call brings the
    // other two, ">>", as the final chunk.
    EXPECT_TRUE(parser.Tokenize(AsBytes("raw (%]"), false, consumed));
    EXPECT_FALSE(parser.Tokenize(AsBytes(">>stop ]"), false, consumed));
    EXPECT_EQ(handler.chunks, " (%]|>>!");
    // That is ">>stop", without the space after it.
    EXPECT_EQ(consumed, 6u);
    // Once stopped, the parser reads no more: this bracket would be a syntax error, yet no error
    // is set.
    EXPECT_FALSE(parser.Parse(AsBytes("]"), true));
    EXPECT_OK(parser.GetError());
}

// Integers must wait until it is clear whether R follows: in 1 2 3 4 R only the last two form a
// reference. Null entries are dropped from dictionaries but keep their place in arrays, and the
// last of equal keys wins.
TEST(ObjectLoader, BuildsContainersAndReferences)
{
    const TCase cases[] = {
        {"[1 0 R 2]", "[1 0 R 2]"},
        {"[1 2 3 4 R 5 -6 7 [8] 9 <<>> 10 (s) 11 /N 12 1.5]", "[1 2 3 4 R 5 -6 7 [8] 9 <<>> 10 (s) 11 /N 12 1.5]"},
        {"[null 1 null true]", "[null 1 null true]"},
        {"<</B 1/A 2 0 R/C null/D/E/F -1/G 3>>", "<</A 2 0 R/B 1/D /E/F -1/G 3>>"},
        {"<</A 1/B 5/A 2>>", "<</A 2/B 5>>"},
        {"<</K[<</X[1]>>]/ 4>>", "<</ 4/K [<</X [1]>>]>>"},
        {"null", "null"},
        // No object has a number past 31 bits: a reference to one is null, as one to a missing object is.
        {"[4294967297 0 R 2147483648 5 1 4294967296 R 2147483647 0 R]", "[null 2147483648 5 null 2147483647 0 R]"},
        {"<</A 4294967297 0 R/B 2147483648/C 2147483648 0 R/D 1 0 R>>", "<</B 2147483648/D 1 0 R>>"},
    };
    for (const auto& [source, text] : cases)
        EXPECT_EQ(Loaded(source), text) << source;

    for (const char* source :
         {"[1 -2 R]", "[1 R]", "[obj]", "[{}]", "<</A 1 2>>", "<</A 1 2/B 3>>", "<</A 1 2 3>>", "<</A>>", "<<1 2>>",
          "<</A 1 -2>>", "<</A 1(s)>>", "<<[]>>", "<<<<>>>>", "<</A[1>>", "5 0 R", "[1 2] stream", ""})
        EXPECT_EQ(Loaded(source), "UNEXPECTED") << source;
}

TEST(ObjectLoader, RefusesNestingThatWouldOverflowTheStack)
{
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // 512 levels are the most that load; one more is refused before any deeper call is made.
    EXPECT_EQ(Loaded(nested(512)), nested(512));
    EXPECT_EQ(Loaded(nested(513)), "UNEXPECTED");
    EXPECT_EQ(Loaded(nested(1000000)), "UNEXPECTED");
}

TEST(ObjectLoader, ReadsBackWhatFormatWrites)
{
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += char(byte);
    // Leaves out the zero byte, which a PDF name cannot hold. It views bytes, which must stay
    // unchanged from here on.
    const std::string_view name = std::string_view(bytes).substr(1);
    const CPdfDictionaryPtr original = CPdfDictionary::Create();
    ASSERT_OK(original->SetValueEx(name, CPdfName(name)));
    ASSERT_OK(original->SetValueEx("S", CPdfByteString(bytes)));

    for (const TPdfStringSyntax syntax : {TPdfStringSyntax::Literal, TPdfStringSyntax::Hexadecimal}) {
        CPdfAsciiStringBuffer text;
        ASSERT_OK(original->Format(text, syntax));
        const CPdfObjectPtr copy = ParseObject(text);
        EXPECT_EQ(copy->Dictionary()->GetValueOr(name, CPdfName()), name);
        EXPECT_EQ(copy->Dictionary()->GetValueOr("S", CPdfByteString()), bytes);
    }
}

// Reading ends at endobj, at the header of another object or at stream, and the stray brackets
// behind show that nothing further is parsed. Without any of these the result is an error, though
// the value read so far is kept.
TEST(IndirectObject, ChecksTheFrameAroundTheValue)
{
    const struct {
        std::string_view source;
        TPdfError error;
        bool hasStarted, isStream;
    } cases[] = {
        {"12 3 obj <</A 1>> endobj ]", TPdfError::None, true, false},
        {"12 3 obj <</A 1>> 13 0 obj", TPdfError::None, true, false},
        {"12 3 obj <</A 1>> stream\n]", TPdfError::None, true, true},
        {"12 3 obj <</A 1>>", TPdfError::Unexpected, true, false},
        {"0 0 obj 1 endobj", TPdfError::Unexpected, false, false},
        {"3 -1 obj 1 endobj", TPdfError::Unexpected, false, false},
        {"3 0 objx 1 endobj", TPdfError::Unexpected, false, false},
    };
    CPdfIndirectObject reader(nullptr);
    for (const auto& [source, error, hasStarted, isStream] : cases) {
        SCOPED_TRACE(source);
        // The reader serves all cases, so the identifier and value of the one before must go. The
        // parser is new each time.
        reader.Reset();
        CPdfParser parser(&reader);
        parser.Parse(AsBytes(source), true);
        EXPECT_EQ(parser.GetError(), error);
        EXPECT_EQ(reader.HasStarted(), hasStarted);
        EXPECT_EQ(reader.IsStream(), isStream);
        // A bad header, such as number 0, generation -1 or "objx", means that nothing has started,
        // so there is neither value nor identifier.
        EXPECT_EQ(Formatted(reader.Object()), hasStarted ? "<</A 1>>" : "null");
        EXPECT_EQ(reader.Id() == (CPdfObjectIdentifier{12, 3}), hasStarted);
    }
}
