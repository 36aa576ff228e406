/*
 * Pins the exact bytes that values, stream objects and cross-reference tables take when saved.
 * Source text is parsed into objects, a CPdfWriter puts these into a memory file, and the result
 * is compared with a literal string, so a change of spacing or key order breaks a test even where
 * a reader would see the same PDF. The last test saves a whole document instead and has qpdf read
 * its cross-reference data.
 */
#include "save/writer.h"

#include "core/files/file_mem.h"
#include "save/fixtures.h"
#include "save/stream_writer.h"
#include "save/xref_section.h"

#include <charconv>

using namespace std::literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Gives the callback a writer on a fresh memory file and returns the bytes written. A failure
// comes back as text such as "error -999", so one string comparison covers both outcomes.
template <typename Write>
std::string Written(Write write)
{
    const auto file = CPdfFileMem::Create();
    const TPdfError error = write(CPdfWriter(*file));
    return Succeeded(error) ? std::string(AsText(file->Contents())) : "error " + std::to_string(int(error));
}

TEST(Writer, WritesValuesInPdfSyntax)
{
    // Dictionary keys come out sorted, whatever their order in the source. Reals lose an empty
    // fraction and the sign of zero: 1.0 becomes 1 and -0.0 becomes 0. The last expected string
    // needs its sv suffix because it holds a zero byte, where a plain literal would end.
    const struct {
        std::string_view source, written;
    } cases[] = {
        {"<< /Type /Page /Annots [] /Parent 3 0 R /B << >> >>", "<</Annots [] /B <<>> /Parent 3 0 R /Type /Page>>"},
        {"[null true -7 ()]", "[null true -7 ()]"},
        {"[1.0 0.5 -0.0 72.27 0.001 -0.0000001 3000000000]", "[1 0.5 0 72.27 0.001 -0.0000001 3000000000]"},
        {"/A#20B#23#e9#2f", "/A#20B#23#e9#2f"},
        {"<080a0d28295c00ff>", "(\\b\\n\\r\\(\\)\\\\\0\xff)"sv},
    };
    for (const auto& [source, written] : cases)
        EXPECT_EQ(Written([&](const CPdfWriter& writer) { return writer.WriteValue({}, Parsed(source)); }), written);
}

TEST(Writer, WritesEachNumberSoThatItReadsBackAsTheSameValue)
{
    // -0x1p63 still fits a signed 64-bit integer, but 0x1p63 is one past the largest, so it has to
    // be written with a point.
    const double values[] = {
        1e-7, 1.0 / 65536, 123456789.123456789, 0x1p31, 0x1p40, 299.0000001, 1.0 / 3, 0x1p62, -0x1p63, 0x1p63, -1e300};
    for (const double value : values) {
        const std::string written =
            Written([&](const CPdfWriter& writer) { return writer.WriteValue({}, CPdfSimpleObject::Create(value)); });
        EXPECT_EQ(written.find_first_of("eE"), written.npos) << written;
        // Readers take digits without a point for an integer, and fail on one past 64 bits.
        int64_t integer = 0;
        const bool isInteger = written.find('.') == written.npos;
        EXPECT_TRUE(!isInteger ||
                    std::from_chars(written.data(), written.data() + written.size(), integer).ec == std::errc())
            << written;
        double read = 0;
        EXPECT_OK(Parsed(written)->GetValueEx(read));
        EXPECT_EQ(read, value) << written;
    }
    EXPECT_EQ(
        Written([](const CPdfWriter& writer) { return writer.WriteValue({}, Parsed("[2147483648 1099511627776]")); }),
        "[2147483648 1099511627776]");
}

TEST(Writer, WritesSignatureContentsInHexadecimal)
{
    const auto written = [](std::string_view source) {
        return Written([&](const CPdfWriter& w) { return w.WriteSignatureDictionary({}, *ParsedDictionary(source)); });
    };
    // The nested /Contents turns hexadecimal as well, while /Name beside it stays a literal
    // string.
    EXPECT_EQ(written("<< /Contents (A) /Name (B) /V << /Contents (\xff) >> >>"),
              "<</Contents <41> /Name (B) /V <</Contents <FF>>>>>");
    EXPECT_EQ(written("<< /Contents 1 >>"), "error -999");
}

TEST(Writer, DecimalDigitsNeedRoomForTheTerminator)
{
    char buffer[6];
    EXPECT_OK(PdfUIntToDecimal(12345, buffer));
    EXPECT_STREQ(buffer, "12345");
    EXPECT_EQ(PdfUIntToDecimal(123456, buffer), TPdfError::Unexpected);
}

TEST(StreamWriter, MakesTheFiltersMatchTheData)
{
    // The entries are the text expected between << and /Length. /FlateDecode goes in front of an
    // existing filter because readers undo filters from left to right.
    const struct {
        std::string_view dictionary;
        TPdfStreamWriterOptions options;
        std::string_view entries;
    } cases[] = {
        {"<< /Length 9 /Type /X >>", {.compress = true}, "/Type /X /Filter /FlateDecode"},
        {"<< /Filter /ASCIIHexDecode /DecodeParms << >> >>",
         {.compress = true},
         " /Filter [/FlateDecode /ASCIIHexDecode]"},
        {"<< /Filter [] >>", {.compress = true}, " /Filter /FlateDecode"},
        {"<< /Filter /DCTDecode /DecodeParms 2 0 R >>", {.compress = true}, "/Filter /DCTDecode /DecodeParms 2 0 R"},
        {"<< /Filter [/ASCII85Decode /FlateDecode] >>", {.compress = true}, "/Filter [/ASCII85Decode /FlateDecode]"},
        {"<< /Filter [2 0 R] >>", {.compress = true}, "/Filter [2 0 R]"},
        {"<< /Filter /LZWDecode /DecodeParms << >> /N 1 >>", {.dropFilters = true}, "/N 1"},
        {"<< /ID [(A)] /X (B) >>", {.unencrypted = true, .clearDictionary = true}, "/ID [<41>] /X <42>"},
    };
    for (const auto& [dictionary, options, entries] : cases) {
        const std::string stream = Written([&, &source = dictionary, &how = options](const CPdfWriter& writer) {
            return writer.WriteStream(Id(5), *ParsedDictionary(source), AsBytes("data"), how);
        });
        // The leading space tells an added /Filter from a kept one, which stands first in these
        // cases.
        const bool isCompressed = entries.find(" /Filter") != entries.npos;
        // The length is right-aligned in a field of fixed width. Under zlib the four bytes of data
        // become 12: 2 of header, 6 of deflate and 4 of checksum.
        EXPECT_THAT(stream, StartsWith("\r\n5 0 obj <<" + std::string(entries) + " /Length" + std::string(19, ' ') +
                                       (isCompressed ? "12>>\r\nstream\r\n" : " 4>>\r\nstream\r\ndata")));
        EXPECT_THAT(stream, EndsWith("\r\nendstream\r\nendobj\r\n"));
    }
}

TEST(XRefSection, TableListsRunsOfNumbersFromTheBaseOffset)
{
    // A save that leaves out objects of the document's own counts only those of the file and those it lists. Each
    // entry points past the line end that opens its frame.
    for (const auto& [sizeFloor, size] : {std::pair(40u, "40"), {3u, "8"}}) {
        // The floor can raise /Size but not lower it: 40 stays, while 3 gives way to 8, one more
        // than the highest number.
        CPdfXRefSection section(40, {}, sizeFloor, 10);
        // Number 7 is added twice and the later entry wins. Its offset 1240 + 7 + 1 = 1248 is
        // listed as 1240: less the base of 10, plus 2 for the line end.
        for (const CPdfObjectIdentifier id : {Id(1), Id(2), Id(7), CPdfObjectIdentifier{7, 1}})
            ASSERT_OK(section.AddEntry(id, 1240 + id.number + id.generation));
        const std::string table = Written([&](const CPdfWriter& writer) {
            PDF_TRY(writer.File().Write("0123456789"));
            return section.WriteXRefTable(writer, *ParsedDictionary("<< /ID [(A)] >>"));
        });
        EXPECT_EQ(table, "0123456789\r\nxref\r\n0 1\r\n0000000000 65535 f\r\n1 2\r\n0000001233 00000 n\r\n"
                         "0000001234 00000 n\r\n7 1\r\n0000001240 00001 n\r\n\r\ntrailer\r\n<</ID [<41>] /Size " +
                             std::string(size) + ">>\r\nstartxref\r\n2\r\n%%EOF\r\n");
    }
}

TEST(XRefSection, StreamRowsWidenForLargeOffsetsAndGenerations)
{
    auto document = OpenEditableDocument(Rewritten(TitledPage().Build(), {"--object-streams=generate"}));
    // The 70000 bytes push what follows past offset 65535, so offsets take three bytes, and
    // generation 300 takes two.
    ASSERT_OK(document->SetObject({50, 300}, *ParsedDictionary("<< >>"), AsBytes(RandomBytes(70000)), {}));
    const std::string saved = SavedBytes(*document);
    EXPECT_THAT(saved, HasSubstr("/W [1 3 2]"));
    EXPECT_THAT(Inspect(saved, {"qpdf", "--show-xref", "FILE"}), HasSubstr("50/300: uncompressed"));
}

}  // namespace
