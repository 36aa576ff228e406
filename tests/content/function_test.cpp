/*
 * Loads functions of types 0, 2, 3 and 4 from their source text, evaluates them and compares the
 * numbers or the error that come out. One helper writes the source into a small file, loads it by
 * reference and evaluates it, so a table names a single error whether loading or evaluation fails.
 * The other helpers wrap samples, programs or pieces in the dictionary that their type needs.
 */
#include "content/function/function.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <gmock/gmock.h>

namespace {

using namespace std::literals;
using enum TPdfError;

/// Loads the last object of the file as a function and evaluates it; answers the error of whichever step fails.
TPdfError Evaluate(CPdfBuilder pdf, const std::string& source, std::vector<double> inputs, std::vector<double>& outputs)
{
    const auto reference = CPdfSimpleObject::CreateReference({uint32_t(pdf.Add(source)), 0});
    CPdfFunctionPtr function;
    // The pointer to the document is a temporary and gone before the evaluation, which thus works
    // from what loading has kept.
    PDF_TRY(CPdfFunction::Create(*OpenDocument(pdf.Build()), *reference, function));
    outputs.resize(function->OutputCount());
    return function->Evaluate(inputs, outputs);
}

auto AreNear(const std::vector<double>& values)
{
    return testing::Pointwise(testing::DoubleNear(1e-4), values);
}

std::string Program(const std::string& text, size_t outputCount = 1)
{
    // The number of pairs in the Range is the number of values that the program must leave on the
    // stack.
    return CPdfBuilder::Stream("/FunctionType 4 /Domain [0 9] /Range [" + Repeated("-1000 1000 ", outputCount) + "]",
                               text);
}

std::string Sampled(const std::string& entries, std::string_view samples)
{
    return CPdfBuilder::Stream("/FunctionType 0 " + entries, samples);
}

std::string Stitched(const std::string& first, const std::string& second)
{
    // The second piece runs backwards: 0.5 becomes 1 and 1 becomes 0. An input of 0.125 falls in
    // the first piece, which gets 0.125 / 0.5 = 0.25.
    return "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] /Functions [" + first + " " + second +
           "] >>";
}

// Without /C0 and /C1 these are 0 and 1, which makes the function answer its input.
const std::string kLinear = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";

TEST(Function, EvaluatesEachType)
{
    const std::string line = "/Domain [0 1] /Range [0 1] /Size [2] ";
    // With 12 bits the bytes FF F1 23 hold the samples FFF and 123, and the input 7 is clipped to
    // 1, the second. With 32 bits the input 1 is encoded to 0, where the sample is an eighth of
    // the range, decoded to 1 - 4 / 8 = 0.5. Samples missing at the end count as 0. Of two inputs
    // the first varies fastest, so (0, 1) finds the third pair, 4 and 5.
    const struct {
        std::string source;
        std::vector<double> inputs, outputs;
    } cases[] = {
        {Sampled(line + "/BitsPerSample 8", "\0\xFF"sv), {0.49}, {0.49}},
        {Sampled(line + "/BitsPerSample 8 /Decode [1 0]", "\0\xFF"sv), {0.25}, {0.75}},
        {Sampled(line + "/BitsPerSample 12", "\xFF\xF1\x23"), {7}, {0x123 / 4095.0}},
        {Sampled(line + "/BitsPerSample 32 /Encode [1 0] /Decode [1 -3]", "\x20\0\0\0"sv), {1}, {0.5}},
        {Sampled(line + "/BitsPerSample 8", "\xFF"), {1}, {0}},
        {Sampled("/Domain [0 1 0 1] /Range [0 15 0 15] /Size [2 2] /BitsPerSample 4", "\x01\x23\x45\x67"),
         {0, 1},
         {4, 5}},
        {Sampled("/Domain [0 1 0 1] /Range [0 15 0 15] /Size [2 2] /BitsPerSample 4", "\x01\x23\x45\x67"),
         {0.5, 0.5},
         {3, 4}},
        {Sampled("/Domain [0 1 0 1] /Range [0 15 0 15] /Size [2 2] /BitsPerSample 4", "\x01\x23\x45\x67"),
         {0.25, 1},
         {4.5, 5.5}},
        // Order 3 follows the natural cubic spline through the samples, where linear interpolation gives 0.5 each.
        {Sampled("/Domain [0 3] /Range [0 1] /Size [4] /BitsPerSample 8 /Order 3", "\0\xFF\0\xFF"sv), {0.5}, {0.75}},
        {Sampled("/Domain [0 3] /Range [0 1] /Size [4] /BitsPerSample 8 /Order 3", "\0\xFF\0\xFF"sv), {2.5}, {0.25}},
        {Sampled("/Domain [0 2] /Range [0 1 0 1] /Size [3] /BitsPerSample 8 /Order 3", "\0\xFF\xFF\0\0\xFF"sv),
         {0.5},
         {0.6875, 0.3125}},
        // With more inputs than one it is linear.
        {Sampled("/Domain [0 1 0 1] /Range [0 15 0 15] /Size [2 2] /BitsPerSample 4 /Order 3", "\x01\x23\x45\x67"),
         {0.5, 0.5},
         {3, 4}},
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 9 0 1] /N 2 /C0 [1 0] /C1 [5 8] >>", {0.5}, {2, 1}},
        {Stitched(kLinear, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 5] /C1 [2 5] >>"), {0.5}, {2}},
        {Stitched(kLinear, kLinear), {0.125}, {0.25}},
    };
    for (const auto& [source, inputs, expected] : cases) {
        std::vector<double> outputs;
        EXPECT_OK(Evaluate({}, source, inputs, outputs)) << source;
        EXPECT_THAT(outputs, AreNear(expected)) << source;
    }
}

TEST(Function, RunsCalculatorPrograms)
{
    // The input 4 lies on the stack first, so 3 sub leaves 1. Expected values go from the bottom
    // of the stack to the top. In the roll program the stack goes from 4 1 2 over 2 4 1 to 1 2 4
    // before the copy.
    const std::pair<std::string, std::vector<double>> cases[] = {
        {"3 sub -3 abs 9.9 1.1 add -5 3 mul 3 2 div 4.5 neg", {1, 3, 11, -15, 1.5, -4.5}},
        {"sqrt -5 2 idiv -5 3 mod -9 -1 exp 100 log 10 ln", {2, -2, -2, -1 / 9.0, 2, 2.30259}},
        {"cvi -4.8 ceiling -4.8 floor -6.5 round -4.8 truncate -47.8 cvi 7 idiv", {4, -4, -5, -6, -4, -6}},
        {"pop -100 0 atan 4 4 atan 90 sin 90 cos", {270, 45, 1, 0}},
        {"pop 52 7 and 17 5 or 12 3 xor 52 not 7 3 bitshift -142 -3 bitshift", {4, 21, 15, -53, 56, -18}},
        {"pop 2147483647 1 add -1 idiv 2147483647 add", {-1}},
        {"1 2 3 1 roll 3 -2 roll 2 copy 4 index exch dup", {1, 2, 4, 2, 1, 4, 4}},
        {"4 eq { 1 } { 2 } ifelse 1 true eq { 3 } { 4 } ifelse", {1, 4}},
        {"dup 3 gt { 5 le true and not { 1 } { 2 true { 5 mul } if } ifelse } { 3 } ifelse { 9 }", {10}},
        {"pop " + Repeated("1 ", 100) + Repeated("pop ", 99), {1}},
    };
    for (const auto& [text, expected] : cases) {
        std::vector<double> outputs;
        // What follows the closing brace must be ignored.
        EXPECT_OK(Evaluate({}, Program("{" + text + "} more ) words", expected.size()), {4}, outputs)) << text;
        EXPECT_THAT(outputs, AreNear(expected)) << text;
    }
}

TEST(Function, NamesWhatIsWrong)
{
    // The input 1 counts as a real number, so idiv refuses it. The program { 1 } leaves two values
    // where the Range has one pair, and { 1 eq } leaves a truth value instead of a number.
    const std::pair<std::string, TPdfError> cases[] = {
        {"<< /FunctionType 2 /N 1 >>", NotFound},
        {"<< /FunctionType 2 /Domain [] /N 1 >>", Unexpected},
        {"<< /FunctionType 2 /Domain [0 1] /N 1 /C1 [1 0 0] >>", Unexpected},
        {Sampled("/Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8", ""), Unexpected},
        {Sampled("/Domain [0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8", ""), Unexpected},
        {Sampled("/Domain [0 1 0 1] /Range [0 1] /Size [2147483647 2147483647] /BitsPerSample 8", ""), Unexpected},
        {Stitched(kLinear, Ref(3)), Unexpected},
        {Program("{ 0 div }"), InvalidArgument},
        {Program("{ 2 idiv }"), InvalidArgument},
        {Program("{ add }"), StackUndeflow},
        {Program("{ " + Repeated("1 ", 98) + "dup }"), StackOverflow},
        {Program("{ 1 }"), Unexpected},
        {Program("{ 1 eq }"), Unexpected},
        {Program("3 { }"), Unexpected},
        {Program("{ { 2 } 3 }"), Unexpected},
        {Program("{ true { } { } if }"), Unexpected},
        {Program("{ foo }"), Unexpected},
        {Program("{ 1 add"), Unexpected},
        {Program(Repeated("{", 101) + Repeated("}", 101)), Unexpected},
    };
    for (std::vector<double> outputs; const auto& [source, error] : cases)
        EXPECT_EQ(Evaluate({}, source, {1}, outputs), error) << source;
}

TEST(Function, LoadsAPieceThatIsNamedTwiceAtEveryLevelOnce)
{
    CPdfBuilder pdf;
    int piece = pdf.Add(kLinear);
    // Were a piece loaded for every mention of it, the 31 levels would load the innermost 2^31
    // times.
    for (int level = 0; level < 30; ++level)
        piece = pdf.Add(Stitched(Ref(piece), Ref(piece)));
    std::vector<double> outputs;
    EXPECT_OK(Evaluate(pdf, Stitched(Ref(piece), Ref(piece)), {0}, outputs));
}

}  // namespace
