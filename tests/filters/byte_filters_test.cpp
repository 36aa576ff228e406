/*
 * Checks the stream filters by feeding them encoded bytes and comparing the decoded bytes and the
 * error code with a known answer or with what the qpdf program prints. Encoded input is built in
 * memory, by zlib, by Python or by the small LZW encoder below. Many cases go through Decode,
 * which makes a fresh filter for each way of cutting the input. Tests that depend on a filter's
 * state between calls, on its log or on single reads drive one filter directly.
 */
#include "support/check.h"
#include "support/command.h"
#include "support/controlled_environment.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"

#include <map>

#include <zlib.h>

using namespace std::literals;

namespace {

constexpr TPdfError kUnexpected = TPdfError::Unexpected;

/// The result, which must not depend on how the input is cut.
TFilterResult Decode(std::string_view name, std::string_view input, const TDecodeParms& parameters = {})
{
    const TFilterResult whole = RunFilter(*MakeFilter(name, parameters), input);
    for (const size_t pieceSize : {1, 61}) {
        const TFilterResult pieces = RunFilter(*MakeFilter(name, parameters), input, pieceSize);
        EXPECT_EQ(pieces.error, whole.error) << pieceSize;
        // After a failure the errors must agree but the bytes may differ, since the cut can change
        // how much was delivered before the damage was met.
        EXPECT_TRUE(Failed(whole.error) || pieces == whole) << pieceSize;
    }
    return whole;
}

// Wraps the encoded input as a stream in a one-page PDF, lets qpdf decode it, and expects Decode
// to give the same bytes without an error. The name must be one qpdf knows, so callers pass full
// filter names.
void ExpectSameAsQpdf(const std::string& name, std::string_view input, const TDecodeParms& parameters = {})
{
    CPdfAsciiStringBuffer source;
    if (!parameters.empty()) {
        REQUIRE_OK(source.Set("/DecodeParms"));
        REQUIRE_OK(ToDictionary(parameters)->Format(source));
    }
    CPdfBuilder pdf;
    pdf.AddPage("");
    const int stream = pdf.AddStream("/Filter/" + name + source.Data(), input);
    const CTempDir dir;
    const std::string expected = CommandOutput({"qpdf", "--show-object=" + std::to_string(stream),
                                                "--filtered-stream-data", dir.Write("in.pdf", pdf.Build())});
    // Without this, a qpdf run that printed nothing would be compared as if it were a real answer.
    // The assertion leaves just this helper, so the calling test goes on.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Decode(name, input, parameters), TFilterResult{expected}) << name << source.Data();
}

// Packs codes of varying width into bytes, highest bit first, as LZW streams need.
class CCodeWriter {
public:
    void Add(unsigned code, int width)
    {
        for (int bit = width - 1; bit >= 0; --bit, ++m_bits) {
            // Grows the string by a zero byte when m_bits reaches a multiple of 8 and otherwise
            // leaves its size alone. Add(256, 9) on an empty writer gives 80 00, and the next code
            // starts at the second bit of the second byte.
            m_bytes.resize(m_bits / 8 + 1);
            m_bytes.back() |= char((code >> bit & 1) << (7 - m_bits % 8));
        }
    }

    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    size_t m_bits = 0;
};

// Reset sends a clear code shortly before the table is full. Keep sends none after the first and
// goes on coding with the entries it has.
enum class TFullTable { Reset, Keep };

// The text must not be empty, because its first byte is read before the loop.
std::string LzwCoded(std::string_view text, int earlyChange, TFullTable fullTable)
{
    CCodeWriter writer;
    std::map<std::pair<unsigned, char>, unsigned> table;
    unsigned next = 258;
    const auto put = [&](unsigned code) {
        // The width follows the number of entries. With earlyChange 1 it becomes 10 bits when next
        // is 512, with 0 when next is 513. The upper bound matters at the end of a full table,
        // where next can reach 4096 and would ask for 13 bits.
        writer.Add(code, std::clamp<int>(std::bit_width(next - 1 + earlyChange), 9, 12));
    };
    put(256);
    unsigned current = uint8_t(text[0]);
    for (const char character : text.substr(1)) {
        if (const auto known = table.find({current, character}); known != table.end()) {
            current = known->second;
            continue;
        }
        put(current);
        // The last code assigned is 4094, so next stops at 4095.
        if (next < 4095)
            table[{current, character}] = next++;
        if (next == 4094 && fullTable == TFullTable::Reset) {
            // The clear code must go out before next is set back, since it is still read at the
            // old width of 12 bits.
            put(256);
            table.clear();
            next = 258;
        }
        current = uint8_t(character);
    }
    put(current);
    // The decoder completes one more entry on reading the last data code, so the end code may
    // already need the next width.
    ++next;
    put(257);
    return writer.Bytes();
}

// Suits short sequences that end before the width would change. Codes must be below 512, as higher
// bits are dropped.
std::string NineBitCodes(std::initializer_list<unsigned> codes)
{
    CCodeWriter writer;
    for (const unsigned code : codes)
        writer.Add(code, 9);
    return writer.Bytes();
}

}  // namespace

TEST(FilterFactory, RefusesWhatItCannotDecode)
{
    const struct {
        std::string_view name;
        TDecodeParms parameters;
        TPdfError error;
    } cases[] = {
        {"flatedecode", {}, TPdfError::NotImplemented},
        {"AHx", {}, TPdfError::NotImplemented},
        {"Crypt", {}, TPdfError::None},
        {"Crypt", {{"Name", CPdfName("Identity")}}, TPdfError::NotImplemented},
        {"JPXDecode", {}, TPdfError::Unsupported},
        {"Fl", {{"Predictor", 12}, {"Colors", 0}}, kUnexpected},
        {"Fl", {{"Predictor", 12}, {"Columns", -1}}, kUnexpected},
        {"Fl", {{"Predictor", 12}, {"Columns", 1 << 29}}, kUnexpected},
        {"LZW", {{"Predictor", 2}, {"BitsPerComponent", 3}}, kUnexpected},
        {"CCF", {{"K", CPdfName("A")}}, TPdfError::InvalidArgument},
        {"CCF", {{"Columns", INT32_MAX}}, kUnexpected},
    };
    for (const auto& [name, parameters, error] : cases) {
        // Starts with a real filter so that the check for null below proves that Create clears its
        // output. This holds also for Crypt without a name, which succeeds but yields no filter.
        CPdfFilterPtr filter = MakeFilter("RL");
        const CPdfDictionaryPtr dictionary = parameters.empty() ? nullptr : ToDictionary(parameters);
        EXPECT_EQ(CPdfFilter::Create(name, nullptr, dictionary, CPdfFilter::TOutput::BytesOnly, filter), error) << name;
        EXPECT_FALSE(filter) << name;
    }
}

TEST(Filters, FindTheEndOfTheirDataAndIgnoreWhatFollows)
{
    // The suffix on the RL case keeps its leading zero byte, which would otherwise end the string.
    const std::pair<std::string_view, std::string> cases[] = {
        {"Fl", Deflated("A")}, {"LZW", NineBitCodes({256, 'A', 257})}, {"A85", "5l~>"}, {"ASCIIHexDecode", "41>"},
        {"RL", "\0A\x80\n"s},
    };
    for (const auto& [name, input] : cases) {
        const CPdfFilterPtr filter = MakeFilter(name);
        EXPECT_TRUE(filter->CanDetectEndOfData());
        // Holds back the last byte, so the end must not be reported yet. For LZW that byte carries
        // the last three bits of code 257, for RL it is the newline after the end marker.
        EXPECT_OK(filter->Write(AsBytes(input).first(input.size() - 1), false));
        EXPECT_FALSE(filter->IsEndOfData()) << name;
        EXPECT_EQ(RunFilter(*filter, input.back() + "endstream"s, 3), TFilterResult{"A"}) << name;
        EXPECT_TRUE(filter->IsEndOfData()) << name;
    }
}

TEST(Predictor, AgreesWithQpdfAtEveryDepth)
{
    constexpr int kColumns = 24;
    constexpr int kRows = 40;
    const std::pair<int, int> layouts[] = {{1, 1}, {3, 1}, {1, 2},  {3, 4},  {1, 8},  {2, 8},
                                           {3, 8}, {4, 8}, {1, 16}, {3, 16}, {4, 16}, {5, 16}};
    for (const auto& [colors, bits] : layouts) {
        // With 24 columns each layout fills whole bytes: three colors of one bit take 9 bytes.
        const size_t rowBytes = kColumns * colors * bits / 8;
        TDecodeParms parameters = {
            {"Predictor", 2}, {"Colors", colors}, {"BitsPerComponent", bits}, {"Columns", kColumns}};
        ExpectSameAsQpdf("FlateDecode", Deflated(RandomBytes(kRows * rowBytes)), parameters);

        std::string rows;
        // Each row starts with its PNG type, and the sum cycles through 0 to 4. Adding colors
        // varies the type of the first row, which has no row above it.
        for (int row = 0; row < kRows; ++row)
            rows += char((row + colors) % 5) + RandomBytes(rowBytes, row);
        // Relies on Predictor being the first entry of the list.
        parameters[0].second = 15;
        ExpectSameAsQpdf("FlateDecode", Deflated(rows), parameters);
    }
}

TEST(Predictor, PaethBreaksEveryTieAsPngDoes)
{
    for (int corner = 0; corner < 256; corner += 5) {
        std::string rows;
        std::string expected;
        for (int above = 0; above < 256; ++above) {
            for (int left = 0; left < 256; ++left) {
                const int guess = left + above - corner;
                // std::min returns the first of equal candidates, so the order left, above, corner
                // is PNG's tie rule. With left 3, above 6 and corner 5 the guess is 4; left and
                // corner are both 1 away, and left wins.
                const int nearest = std::min({left, above, corner},
                                             [&](int a, int b) { return std::abs(guess - a) < std::abs(guess - b); });
                // The first row has type 0, so it does not depend on the pair before. In the
                // second, Paeth predicts corner for the first byte, which restores left, and the
                // zero after it decodes to the prediction itself.
                rows += {0, char(corner), char(above), 4, char(left - corner), 0};
                expected += {char(corner), char(above), char(left), char(nearest)};
            }
        }
        const CPdfFilterPtr filter = MakeFilter("Fl", {{"Predictor", 15}, {"Columns", 2}});
        ASSERT_EQ(RunFilter(*filter, Deflated(rows)), TFilterResult{expected}) << corner;
    }
}

TEST(Predictor, HandlesShortAndUnknownRows)
{
    // With three columns, a short PNG row after a whole one is decoded as far as it goes, while a
    // lone short PNG row and a short TIFF row are dropped. An unknown row type keeps the rows
    // before it.
    const struct {
        int predictor;
        std::string_view rows;
        TFilterResult expected;
    } cases[] = {
        {12, "\2\1\1\1\2\1\1", {"\1\1\1\2\2"}}, {12, "\2\1\1", {""}},
        {2, "\1\1\1\1\1", {"\1\2\3"}},          {12, "\2\1\1\1\5\1\1\1", {"\1\1\1", kUnexpected}},
        {7, "\1\1\1", {"", kUnexpected}},
    };
    for (const auto& [predictor, rows, expected] : cases)
        EXPECT_EQ(Decode("Fl", Deflated(rows), {{"Predictor", predictor}, {"Columns", 3}}), expected) << ToHex(rows);
}

TEST(Flate, LosesNothingOfAStreamWithoutItsChecksum)
{
    // The sizes lie around those at which the output buffer and the batch are full.
    for (const size_t middle : {1200, 256 * 1024, 512 * 1024}) {
        // Tries all 280 sizes around 1200, but just 14 around each of the larger ones.
        for (size_t size = middle - 140; size<middle + 140; size += middle> 2000 ? 20 : 1) {
            const std::string coded = Deflated(std::string(size, 'x'));
            // Cutting the four bytes of the Adler-32 means zlib never reports the end of the
            // stream, so the filter must hand over what it still holds when the input ends.
            ASSERT_EQ(Decode("Fl", coded.substr(0, coded.size() - 4)), TFilterResult{std::string(size, 'x')});
        }
    }
}

TEST(Flate, GivesHugeOutputInBoundedPieces)
{
    constexpr int kColumns = 700'000;
    std::string rows;
    // Type 2 adds the row above, so rows of ones decode to rows filled with 1, 2 and so on up to
    // 20.
    for (int row = 0; row < 20; ++row)
        rows += '\2' + std::string(kColumns, '\1');
    const std::string coded = Deflated(rows);
    const CPdfFilterPtr filter = MakeFilter("Fl", {{"Predictor", 12}, {"Columns", kColumns}});
    ASSERT_OK(filter->Write(AsBytes(coded).first(coded.size() / 2), false));
    ASSERT_OK(filter->Write(AsBytes(coded).subspan(coded.size() / 2), true));
    for (char row = 1; row <= 20; ++row) {
        TPdfBytes piece;
        ASSERT_OK(filter->Read(piece));
        // Comparing inside ASSERT_TRUE keeps a failure from printing 700,000 bytes.
        ASSERT_TRUE(AsText(piece) == std::string(kColumns, row));
    }
}

TEST(Flate, GoesOnAtAFlushPointAfterDamage)
{
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    // The calls share one zlib stream, so they must run in the order of the text. A full flush
    // ends on a byte boundary and forgets earlier data, so decoding can start afresh after it.
    const auto deflatePart = [&](std::string text, int flush) {
        std::string coded(100, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(text.data());
        stream.avail_in = text.size();
        stream.next_out = reinterpret_cast<Bytef*>(coded.data());
        stream.avail_out = coded.size();
        deflate(&stream, flush);
        return coded.substr(0, coded.size() - stream.avail_out);
    };
    const std::string first = deflatePart("first ", Z_FULL_FLUSH);
    // The low three bits of FF announce a block type that deflate reserves, so inflating fails at
    // this byte.
    const std::string damaged = "\xFF" + deflatePart("second ", Z_FULL_FLUSH);
    const std::string last = deflatePart("third", Z_FINISH);
    deflateEnd(&stream);

    // The checksum at the end still covers the lost part, yet no error is expected.
    EXPECT_EQ(RunFilter(*MakeFilter("Fl"), first + damaged + last), TFilterResult{"first third"});
    EXPECT_EQ(Decode("Fl", first + "\xFF nonsense"), TFilterResult{"first "});
}

TEST(Lzw, AgreesWithQpdfAcrossTableResets)
{
    std::string text = RandomBytes(60'000);
    // Eight distinct values make matches long enough to build deep entries. From a cleared table,
    // the run of x then sends codes the decoder has not completed yet: x, then 258 for xx, then
    // 259 for xxx.
    for (char& character : text)
        character &= 7;
    text += std::string(600'000, 'x');
    for (const int earlyChange : {0, 1}) {
        const TDecodeParms parameters = {{"EarlyChange", earlyChange}};
        ExpectSameAsQpdf("LZWDecode", LzwCoded(text, earlyChange, TFullTable::Reset), parameters);
        EXPECT_EQ(Decode("LZW", LzwCoded(text, earlyChange, TFullTable::Keep), parameters), TFilterResult{text});
    }
}

TEST(Lzw, DecodesTheStandardsExampleAndSurvivesUndefinedCodes)
{
    EXPECT_EQ(Decode("LZW", FromHex("800B6050220C0C8501")), TFilterResult{"-----A---B"});
    // There is no end code here, and 258 is the entry AB made from the two codes before it.
    EXPECT_EQ(Decode("LZW", NineBitCodes({256, 65, 66, 258})), TFilterResult{"ABAB"});
    // Neither 321 nor 400 has an entry yet, and still bytes come out without an error.
    EXPECT_EQ(Decode("LZW", NineBitCodes({256, 321, 400, 257})), TFilterResult{"A\0\0A"s});
    // Entry 258 becomes its own prefix.
    EXPECT_EQ(Decode("LZW", NineBitCodes({256, 258, 65, 258, 257})).error, kUnexpected);
}

TEST(Lzw, ReportsATableTiedIntoALoopOnlyToTheLog)
{
    const CTempDir dir;
    CPdfBuilder pdf;
    pdf.AddPage("");
    const auto environment = PdfMake<CControlledEnvironment>();
    const CPdfDocumentPtr document = environment->Open(dir.Write("in.pdf", pdf.Build()));
    CPdfFilterPtr filter;
    // The document ties the filter to the environment whose log is checked below.
    ASSERT_OK(CPdfFilter::Create("LZW", document, nullptr, CPdfFilter::TOutput::BytesOnly, filter));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const TFilterResult result = RunFilter(*filter, NineBitCodes({256, 258, 65, 258, 257}));
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result.error, kUnexpected);
    EXPECT_EQ(environment->log, std::vector<std::string>{"Fatal error during code expansion."});
}

TEST(SimpleFilters, AgreeWithQpdf)
{
    // The zeros start at offset 501, so two whole groups of four are zero and Python writes each
    // as z. The 522 bytes also leave a last group of two.
    const std::string bytes = RandomBytes(501) + std::string(11, '\0') + RandomBytes(10);
    const std::string encoder =
        "import base64, sys; print(base64.a85encode(sys.stdin.buffer.read(), wrapcol=60).decode())";
    ExpectSameAsQpdf("ASCII85Decode", CommandOutput({"/usr/bin/python3", "-c", encoder}, bytes) + "~>");
    // The extra digits add white space between digits and an odd count, so the last one is
    // completed by a zero.
    ExpectSameAsQpdf("ASCIIHexDecode", ToHex(bytes) + " a\nb c>");

    std::string runs;
    for (int length = 0; length < 256; ++length)
        runs += length == 128 ? "" : char(length) + RandomBytes(length < 128 ? length + 1 : 1, length);
    ExpectSameAsQpdf("RunLengthDecode", runs + '\x80');
}

TEST(SimpleFilters, AcceptOnlyTheirFormats)
{
    // No output means that decoding must fail. Input that just stops is accepted after a whole
    // group or run, and the odd digit of 486 is dropped for want of a closing mark.
    const struct {
        std::string_view name, input;
        std::optional<std::string> output;
    } cases[] = {
        {"A85", "FC fN\n8~ >", "test"},
        {"A85", "FCfN8", "test"},
        {"A85", "FCf", {}},
        {"A85", "5~>", {}},
        {"A85", "F~z", {}},
        {"A85", "FzCfN8~>", {}},
        {"A85", "~~>", {}},
        {"A85", "FCfNv", {}},
        {"ASCIIHexDecode", "486", "H"},
        {"ASCIIHexDecode", "4G>", {}},
        {"ASCIIHexDecode", "4\v8", {}},
        {"RL", "\4AB", {}},
        {"RL", "\xFE", {}},
        {"RL", "\1AB", "AB"},
    };
    for (const auto& [name, input, output] : cases) {
        const TFilterResult result = Decode(name, input);
        // For a failing case the actual bytes stand in as the expected ones, so the error alone is
        // checked.
        EXPECT_EQ(result, (TFilterResult{output.value_or(result.bytes), output ? TPdfError::None : kUnexpected}))
            << input;
    }
}
