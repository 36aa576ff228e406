/*
 * Checks the JBIG2 decoder with segments put together byte by byte. Small helpers build the page,
 * the regions, a dictionary of two symbols and a text that draws them; the tests join these into
 * streams, intact or damaged. Most go through the PDF filter, others straight to the decoder where
 * its status matters, or through a document where globals and image size count. Inside JBIG2 black
 * is 1 but the output has 0 for black, so the two symbols side by side, E4 and A4, come out as
 * 1B5B.
 */
#include "core/streams/buffered_stream.h"
#include "filters/jbig2/decoder.h"
#include "filters/jbig2/huffman.h"
#include "support/check.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

using namespace jbig2;

namespace {

// Numbers in the segments are stored with the high byte first.
std::string Word(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

/// A segment of page 1. Each byte of `referred` is a segment number.
std::string Segment(int number, int type, const std::string& data, const std::string& referred = "",
                    std::optional<uint32_t> length = {})
{
    // The count of referred segments sits in the top three bits of its byte. Without any, the
    // header takes 11 bytes, and one more for each, which the random access case below relies on.
    // A given length replaces the true one.
    return Word(number) + char(type) + char(referred.size() << 5) + referred + '\1' +
           Word(length.value_or(data.size())) + data;
}

std::string Page(uint32_t width, uint32_t height)
{
    return Segment(0, 48, Word(width) + Word(height) + Word(0) + Word(0) + FromHex("400001"));
}

std::string Region(uint32_t width, uint32_t height, int x = 0, int y = 0, int combination = 0)
{
    return Word(width) + Word(height) + Word(x) + Word(y) + char(combination);
}

/// Any bytes without a marker are valid arithmetic-coded data.
std::string Noise(size_t size, unsigned seed)
{
    std::string bytes = RandomBytes(size, seed);
    // With every FF replaced, the only marker is the one appended as the end of the data.
    std::ranges::replace(bytes, '\xFF', '\x7F');
    return bytes + "\xFF\xAC";
}

/// Segment 1: two Huffman-coded symbols, 111/101 and 010/010.
std::string Dictionary(const std::string& exportRuns = "00000 00010")
{
    return Segment(1, 0,
                   FromHex("0001") + Word(2) + Word(2) + Bits("10 1110000 0 111111 00000|111010|101010|" + exportRuns));
}

/// Both symbols, one pixel apart.
std::string Text(uint32_t count = 2, int y = 0)
{
    // The table of symbol codes is itself coded by 35 lengths of 4 bits. Only the second is not
    // zero, so each following 0 gives a symbol a code of one bit: 0 for the first symbol, 1 for
    // the second.
    const std::string codes = "0000 0001" + std::string(33 * 4, '0') + "0 0|";
    return Segment(2, 6,
                   Region(8, 2, 0, y) + FromHex("00110000") + Word(count) + Bits(codes + "0 0 000000000 0 11010 1 01"),
                   "\1");
}

TFilterResult Decoded(std::string_view data)
{
    // Pieces of 7 bytes make segment headers arrive in parts.
    return RunFilter(*MakeFilter("JBIG2Decode"), data, 7);
}

}  // namespace

TEST(Jbig2, DecodesTheMqTestSequence)
{
    const std::string coded = FromHex("84C73BFCE1A1430402200000410DBB86F4317FFF88FF37471ADB6ADFFFAC");
    CArithmeticDecoder decoder;
    decoder.Start(AsBytes(coded));
    TContext context = 0;
    std::string decisions;
    // One context, starting at 0, serves all 160 decisions, so each depends on the ones before it.
    for (int i = 0; i < 160; ++i)
        decisions += char('0' + decoder.DecodeBit(context));
    EXPECT_EQ(Bits(decisions), FromHex("00020051000000C00352872AAAAAAAAA82C02000"));
}

TEST(Jbig2, StandardHuffmanTablesAreCompleteCodesWithoutGaps)
{
    for (int table = 1; table <= 15; ++table) {
        double codeSpace = 0;
        std::map<int64_t, int64_t> ranges;
        for (const THuffmanLine& line : StandardLines(TStandardTable(table))) {
            // The shares of all prefixes must add up to 1, so no bit string is left without a
            // meaning. Sums of such powers of two are exact in a double.
            codeSpace += 1.0 / (1 << line.prefixLength);
            const int64_t size = int64_t(1) << line.rangeLength;
            // A downward line ends at rangeLow, so it starts at rangeLow + 1 - size. The
            // out-of-band line takes code space but stands for no value.
            if (line.kind != THuffmanLine::TKind::OutOfBand)
                ranges[line.kind == THuffmanLine::TKind::Downwards ? line.rangeLow + 1 - size : line.rangeLow] += size;
        }
        EXPECT_EQ(codeSpace, 1.0) << table;
        int64_t next = ranges.begin()->first;
        // The map is sorted by lowest value, so each range must begin where the one before ended;
        // a gap or an overlap breaks that.
        for (const auto& [low, size] : ranges)
            EXPECT_EQ(low, std::exchange(next, low + size)) << table;
    }
}

TEST(Jbig2, DecodesRegionsAsMutoolDoes)
{
    std::vector<std::string> cases;
    // Template and typical prediction, then the adaptive pixels: nominal, and moved.
    for (const char* header : {"0003FFFDFF02FEFEFE", "0803FFFDFF02FEFEFE", "00FF00E00005FD80FF", "0203FF", "0A03FF",
                               "02FB00", "0402FF", "0C02FF", "0407F9", "0602FF", "0E02FF", "06F6FF"}) {
        // The index also varies the position, the combination operator and the noise. From index 4
        // on the region reaches past the right edge of the page: 4 + 149 is 153 of 152 pixels.
        const int index = int(cases.size());
        cases.push_back(Segment(1, 38, Region(149, 90, index, 3, index % 5) + FromHex(header) + Noise(300, index)));
    }
    // These regions refer to no other segment, so they refine what the first case has drawn on the
    // page.
    for (const char* header : {"00FFFFFFFF", "00FD000201", "01"})
        cases.push_back(cases[0] + Segment(2, 42, Region(152, 96, 0, 0, 4) + FromHex(header) + Noise(2000, 1)));
    cases.push_back(Segment(1, 38, Region(152, 96) + '\1' + FaxCoded("P4\n152 96\n" + RandomBytes(19 * 96), "g4")));
    cases.push_back(Segment(1, 16, FromHex("00040400000007") + Noise(40, 2)) +
                    Segment(2, 22,
                            Region(152, 96) + '\0' + Word(30) + Word(20) + Word(-300) + Word(2000) +
                                FromHex("04000100") + Noise(300, 3),
                            "\1"));

    const CTempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string data = Page(152, 96) + cases[i];
        CPdfBuilder builder;
        const int stream = builder.AddStream("/Filter /JBIG2Decode", data);
        const std::string path = dir.Write("a.pdf", builder.Build());
        // The mutool command prints the decoded stream, so both decoders are compared byte by
        // byte.
        EXPECT_EQ(Decoded(data), TFilterResult{CommandOutput({"mutool", "show", "-b", path, std::to_string(stream)})})
            << i;
    }
}

TEST(Jbig2, BuildsThePageFromTheSegmentStream)
{
    const std::string page = Page(8, 2);
    const std::string file = "\x97JB2\r\n\x1A\n";
    // A fax-coded row of 8 columns: horizontal mode, 0 white, 8 black. The end mark and the row
    // count after it let the decoder find the end of a region whose length and height are unknown.
    const std::string blackRow = '\1' + Bits("001 00110101 000101|") + FromHex("0000") + Word(1);
    // Random access puts all headers first and the data after them, hence the cuts at 11 and 12
    // bytes. An end of page does not stop later segments, an end of file does. A page of unknown
    // height grows to four rows for text at y = 2. In the last case the black row absorbs the
    // first row of the text, leaving 00.
    const std::tuple<const char*, std::string, const char*> cases[] = {
        {"text", page + Dictionary() + Text(), "1B5B"},
        {"no page", Dictionary() + Text(), ""},
        {"sequential file", file + '\1' + Word(1) + page + Dictionary() + Text(), "1B5B"},
        {"random access",
         file + '\2' + page.substr(0, 11) + Dictionary().substr(0, 11) + Text().substr(0, 12) + Segment(3, 51, "") +
             page.substr(11) + Dictionary().substr(11) + Text().substr(12),
         "1B5B"},
        {"end of page", page + Segment(7, 49, "") + Segment(8, 62, "note") + Dictionary() + Text(), "1B5B"},
        {"end of file", page + Segment(7, 51, "") + Dictionary() + Text(), "FFFF"},
        {"damage after a region", page + Dictionary() + Text() + "\1\2\3", "1B5B"},
        {"growing page", Page(8, kUnknown) + Dictionary() + Text(2, 2), "FFFF1B5B"},
        {"unknown length", page + Segment(7, 38, Region(8, kUnknown) + blackRow, "", kUnknown) + Dictionary() + Text(),
         "005B"},
    };
    for (const auto& [name, data, samples] : cases)
        EXPECT_EQ(Decoded(data), TFilterResult{FromHex(samples)}) << name;
}

TEST(Jbig2, StopsAtDamagedAndHostileSegments)
{
    using enum TStatus;
    const std::string marker = "\xFF\xAC";
    // Each case fails in its own way. Some sizes are valid numbers but far beyond the data: 65536
    // * 65536 pixels no longer fit in 32 bits, and the halftone puts 2^20 cells on one spot
    // because its grid vector is zero.
    const std::tuple<const char*, std::string, TStatus> cases[] = {
        {"code table", Segment(1, 53, ""), Unsupported},
        {"referred count", Segment(1, 0, "", "12345"), InvalidReferredCount},
        {"huge referred count", Word(1) + '\0' + Word(0xFFFFFFFF), EndOfData},
        {"no dictionary", Text(), Missing},
        {"truncated text", Dictionary() + Text(0xFFFFFFFF), BitmapFailed},
        {"empty export slot", Dictionary("00001 00001") + Text(), BitmapFailed},
        {"export run too long", Dictionary("00000 00011"), OutOfRange},
        {"idle export runs", Dictionary(std::string(5 * 1000, '0') + "00010 00000"), OutOfRange},
        {"no end marker", Segment(1, 38, Region(8, 2) + FromHex("0402FF1234"), "", kUnknown), BitmapFailed},
        {"invalid mode code", Segment(1, 38, Region(8, 2) + FromHex("010000")), BitmapFailed},
        {"huge region", Segment(1, 38, Region(65536, 65536) + FromHex("0402FF") + marker), BitmapFailed},
        {"slow region", Segment(1, 42, Region(20000, 20000) + '\1' + marker), NoMemory},
        {"huge dictionary", Segment(1, 16, FromHex("0001017FFFFFFF")), NoMemory},
        {"piled halftone cells",
         Segment(1, 16, FromHex("00080200000001") + Noise(8, 1)) +
             Segment(2, 23, Region(8, 2) + '\0' + Word(1 << 20) + Word(1) + Word(0) + Word(0) + Word(0) + Noise(8, 2),
                     "\1"),
         HalftoneFailed},
    };
    for (const auto& [name, segments, status] : cases) {
        const std::string data = Page(8, 2) + segments;
        // The budget follows from the size of the data, so a few bytes cannot ask for unlimited
        // work.
        CDecoder decoder(CBudget::ForStream(data.size()));
        EXPECT_EQ(decoder.Decode(AsBytes(data)), status) << name;
        // Whatever fails, the page that came before stays available and blank.
        EXPECT_EQ(AsText(decoder.FindPageInformation(1)->Page().DetachSamples()), "\xFF\xFF") << name;
    }
}

TEST(Jbig2, UsesGlobalsUnlessTheyAreNoStreamOrNameThemselves)
{
    CPdfBuilder builder;
    builder.AddPage("");
    // The number is needed before the object exists, since its own parameters refer to it.
    const int cyclic = builder.Reserve();
    const std::string self = "<< /JBIG2Globals " + Ref(cyclic) + " >>";
    builder.Set(cyclic,
                CPdfBuilder::Stream("/Filter [/JBIG2Decode /JBIG2Decode] /DecodeParms [" + self + self + "]", "x"));
    // Usable globals are decoded by their own filter first and supply the dictionary. A number, or
    // a stream that names itself, counts as no globals: the text finds no symbols and the page
    // stays blank, but loading succeeds.
    const std::pair<int, const char*> cases[] = {
        {builder.AddStream("/Filter /FlateDecode", Deflated(Dictionary())), "1B5B"},
        {builder.Add("7"), "FFFF"},
        {cyclic, "FFFF"}};
    for (const auto& [globals, samples] : cases) {
        const int image = builder.AddStream(
            "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " + Ref(globals) + " >>", Page(8, 2) + Text());
        const CPdfDocumentPtr document = OpenDocument(builder.Build());
        CPdfBufferedStream stream(document.Ptr());
        ASSERT_OK(document->LoadObject({uint32_t(image), 0}, stream));
        EXPECT_EQ(AsText(stream.Data()), FromHex(samples)) << globals;
    }
}

TEST(Jbig2, WorksNoHarderThanTheImageCanShow)
{
    // A region of two million pixels that nothing shows, then the two symbols.
    const std::string symbols = Dictionary() + Text();
    // The region is of the intermediate kind, so it costs work without being drawn.
    const std::string data =
        Page(64, 64) + Segment(3, 36, Region(2048, 1024) + FromHex("0402FF") + Noise(64, 1)) + symbols;
    const std::string blank(8 * 64, '\xFF');
    // A row has 8 bytes, so the second row of the symbols is byte 8.
    const std::string drawn = FromHex("1BFFFFFFFFFFFFFF5B") + blank.substr(9);
    const std::string small = "/Width 65 /Height 64";
    // An image of 65 * 64 pixels allows too little work for the hidden region, so decoding stops
    // before the symbols and the page stays blank. A larger image, or one without a stated size,
    // gets them. A page far larger than the image yields no bytes at all.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {small, data, blank},
        {"/Width 2048 /Height 1024", data, drawn},
        {"", data, drawn},
        {small, Page(16384, 16384) + symbols, ""},
    };
    for (const auto& [size, stream, samples] : cases) {
        CPdfBuilder builder;
        builder.AddPage("");
        const int image = builder.AddStream("/Filter /JBIG2Decode " + size, stream);
        const CPdfDocumentPtr document = OpenDocument(builder.Build());
        CPdfBufferedStream decoded(document.Ptr());
        ASSERT_OK(document->LoadObject({uint32_t(image), 0}, decoded));
        // Compares the sizes first, so a wrong length ends the test before the contents are
        // printed.
        ASSERT_EQ(decoded.Data().size(), samples.size()) << size;
        EXPECT_EQ(AsText(decoded.Data()), samples) << size;
    }
}
