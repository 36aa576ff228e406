/*
 * Checks how cross-reference data is read from intact files, rebuilt for damaged ones and shared
 * between the revisions of a file. Small cases build a file as a string and reduce its entries to
 * a short summary. Larger ones have qpdf rewrite a generated PDF in several forms, then compare
 * the result with qpdf's listing, a Python script's verdict or the objects of the undamaged file.
 * Many expected values are byte offsets into the literal strings, so adding even a space to such a
 * string moves them.
 */
#include "core/files/file_mem.h"
#include "core/streams/buffered_stream.h"
#include "core/version.h"
#include "core/xref/xrefs.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <random>
#include <regex>

using namespace std::literals;

namespace {

using enum TPdfError;

// Objects of many kinds, in a number that gives object streams something to hold. The content is
// the same on every call, so separate calls can be compared.
std::string Fixture()
{
    CPdfBuilder pdf;
    pdf.AddTextPage("One");
    pdf.AddTextPage("Two");
    std::string extras;
    for (int i = 0; i < 120; ++i)
        extras +=
            Ref(pdf.Add("<</Index " + std::to_string(i) + "/Mixed[-1.25 true null/A#20B(a\\(b)<4142>[[]]]>>")) + " ";
    for (const char* simple : {"42", "(text)", "/Name", "false"})
        extras += Ref(pdf.Add(simple)) + " ";
    // The generator keeps its default seed, which makes these 12000 bytes repeatable.
    std::string noise;
    for (std::minstd_rand random; noise.size() < 12000;)
        noise += char(random());
    // A reader that looks for keywords instead of using Length would end this stream too early or
    // find a second object 1 inside it.
    extras += Ref(pdf.AddStream("", noise + " endstream 1 0 obj\r"));
    // qpdf drops objects that nothing refers to, so the catalog refers to all of these.
    pdf.AddCatalogEntries("/Extras[" + extras + "]");
    return pdf.Build();
}

// A static ID keeps the output the same from run to run.
std::string Rewritten(const std::string& pdf, const std::string& option)
{
    const CTempDir dir;
    return CommandOutput({"qpdf", "--static-id", option, dir.Write("in.pdf", pdf), "-"});
}

/// Appends an update that replaces object 3.
std::string Updated(std::string pdf)
{
    // The number after the last "startxref", a word of nine letters, becomes Prev of the new
    // section. Looking from the end lets the function be applied to its own result.
    const std::string previous = std::to_string(std::stoi(pdf.substr(pdf.rfind("startxref") + 9)));
    const std::string size = Formatted(OpenDocument(pdf)->Trailer()->Find("Size"));
    // Pads to the ten digits of a table entry: for a size of 1234 the sum is 10000001234, and
    // dropping the leading 1 leaves 0000001234. It is taken before the object is appended, so it
    // is where that object begins.
    const std::string offset = std::to_string(10000000000 + pdf.size()).substr(1);
    pdf += "3 0 obj " + CPdfBuilder::Stream("", "% updated") + " endobj\n";
    // By now pdf ends with the new object, so its size is the offset of the "xref" that follows.
    return pdf + "xref\n3 1\n" + offset + " 00000 n \ntrailer<</Root 1 0 R/Size " + size + "/Prev " + previous +
           ">>\nstartxref\n" + std::to_string(pdf.size()) + "\n%%EOF\n";
}

std::vector<std::string> Variants()
{
    // The last variant has 200 bytes before its header, so the offsets written in it count from
    // the header and not from the start of the file.
    const std::string pdf = Fixture();
    return {Rewritten(pdf, "--object-streams=disable"),
            Rewritten(pdf, "--object-streams=generate"),
            Rewritten(pdf, "--linearize"),
            Rewritten(Rewritten(pdf, "--object-streams=generate"), "--linearize"),
            Rewritten(pdf, "--qdf"),
            Updated(pdf),
            std::string(200, '-') + Updated(pdf)};
}

/// In the words of `qpdf --show-xref`.
std::string Listing(const CPdfXRefs& xrefs)
{
    std::ostringstream text;
    // The two fields change meaning with the kind of entry: a compressed one holds its object
    // stream in number and its index there in position, any other its file offset in position.
    for (const auto& [id, xref] : xrefs.Entries()) {
        text << id.number << '/' << id.generation << ": ";
        if (xref.compressed)
            text << "compressed; stream = " << xref.number << ", index = " << xref.position << '\n';
        else
            text << "uncompressed; offset = " << xref.position << '\n';
    }
    return text.str();
}

void WriteHex(std::ostream& out, std::string_view bytes)
{
    // The loop variable is unsigned because a plain char can be negative, and shifting it would
    // then give a negative index. Byte 0xE9 comes out as "e9".
    for (const uint8_t byte : bytes)
        out << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
}

// Writes names with their slash, strings as "b:" and hex digits, and references in quotes.
// Numbers, booleans and null stay bare. A null pointer passes every test for a type and reaches
// the last branch.
void WriteJson(std::ostream& out, const CPdfObject* object)
{
    // std::exchange hands out the empty string once and a comma from then on, so no comma comes
    // before the first element.
    const char* separator = "";
    CPdfName name;
    CPdfByteString bytes;
    if (object && object->Array()) {
        out << '[';
        for (const CPdfObject* element : *object->Array())
            WriteJson(out << std::exchange(separator, ","), element);
        out << ']';
    } else if (object && object->Dictionary()) {
        out << '{';
        for (const auto& [key, value] : *object->Dictionary())
            WriteJson(out << std::exchange(separator, ",") << "\"/" << key.View() << "\":", value);
        out << '}';
    } else if (object && Succeeded(object->GetValueEx(name))) {
        out << "\"/" << name << '"';
    } else if (object && Succeeded(object->GetValueEx(bytes))) {
        WriteHex(out << "\"b:", bytes);
        out << '"';
    } else {
        const char* const quote = object && object->IsReference() ? "\"" : "";
        out << quote << Formatted(object) << quote;
    }
}

std::string Json(CPdfDocument& document)
{
    std::ostringstream out;
    // Each piece leaves its last brace open. The next entry begins with the brace that closes it,
    // and the two braces at the end close the last entry and the whole text.
    WriteJson(out << R"({"trailer":{"value":)", document.Trailer());
    for (const CPdfXRefs::TEntry& entry : document.XRefs().Entries()) {
        CPdfIndirectObject reader(&document);
        REQUIRE_OK(document.LoadObject(entry.id, reader));
        out << "},\"obj:" << Ref(entry.id.number) << (reader.IsStream() ? R"(":{"stream":{"dict":)" : R"(":{"value":)");
        WriteJson(out, reader.Object());
        if (reader.IsStream()) {
            // The object is loaded a second time to collect its data, asked for decrypted but
            // still encoded, so that filters play no part in the comparison.
            CPdfBufferedStream stream(&document, CPdfStream::TEncryption::Decrypted, CPdfOutputStream::TData::Encoded);
            REQUIRE_OK(document.LoadObject(entry.id, stream));
            WriteHex(out << R"(,"data":")", AsText(stream.Data()));
            out << "\"}";
        }
    }
    return out.str() + "}}";
}

CPdfFilePtr File(std::string_view bytes)
{
    CPdfFilePtr file;
    REQUIRE_OK(CPdfFileMem::Create(AsBytes(bytes), file));
    return file;
}

/// "number@position" for each entry, with the generation, the object stream or the measured length where there is one.
std::string Summary(const CPdfXRefs& xrefs, TPdfError error)
{
    // "1.3@258" is object 1 of generation 3 at offset 258, "2@5in7" is object 2 at index 5 of
    // object stream 7, and "1@8+3" is object 1 at offset 8 with a measured length of 3.
    std::ostringstream text;
    for (const auto& [id, xref] : xrefs.Entries()) {
        text << id.number << (id.generation ? "." + std::to_string(id.generation) : "") << '@' << xref.position;
        text << (xref.compressed ? "in"
                 : xref.number   ? "+"
                                 : "")
             << (xref.number ? std::to_string(xref.number) : "") << ' ';
    }
    // A failure gives only its code, such as "-999", and hides whatever entries were read before
    // it.
    return Failed(error) ? std::to_string(int(error)) : text.str();
}

/// The newest section begins at offset 9, and an older one at offset 200.
std::string Chain(std::string newest, std::string_view older = "")
{
    // The header line takes 9 bytes and the padding fills up to offset 200. A newest section
    // longer than 191 characters would be cut off here.
    newest.resize(191, ' ');
    CPdfXRefs xrefs;
    const TPdfError error = xrefs.LoadChain(*File("%PDF-1.5\n" + newest + std::string(older) + "\nstartxref\n9"));
    return Summary(xrefs, error);
}

std::string XRefStream(std::string_view entries, std::string_view hex)
{
    return "9 0 obj" + CPdfBuilder::Stream("/Filter/ASCIIHexDecode" + std::string(entries), hex) + " endobj";
}

std::string Scanned(const std::string& body)
{
    // The header has no line feed, so the body begins at offset 8. Size shows whether the rebuild
    // raised the trailer's value of 2.
    CPdfXRefs xrefs;
    const TPdfError error = xrefs.Rebuild(*File("%PDF-1.5" + body + "\ntrailer<</Size 2/Root 1 0 R>>"));
    return Summary(xrefs, error) + "Size " + Formatted(xrefs.Trailer()->Find("Size"));
}

}  // namespace

TEST(FileHeader, IsFoundNearTheStartOnly)
{
    // Offset 1015 is the last one accepted. The header reader takes one digit after the point, so
    // "1.10" counts as 101, although Version parsing below keeps "1.10".
    const struct {
        size_t offset;
        std::string header;
        TPdfError error;
        uint32_t version;
    } cases[] = {
        {0, "%PDF-2.0", None, 200},     {1015, "%PDF-1.10", None, 101}, {1016, "%PDF-1.4", Corrupted, 0},
        {0, "%PDF-0.5", Unexpected, 0}, {0, "%PDF-1,7", Unexpected, 0}, {0, "%PDF-1", Corrupted, 0},
    };
    for (const auto& [offset, header, error, value] : cases) {
        const CPdfFilePtr file = File(std::string(offset, 'x') + header);
        CPdfVersion version;
        EXPECT_EQ(file->ReadHeader(version), error) << header;
        EXPECT_EQ(version.Value(), value) << header;
        EXPECT_EQ(file->Landmarks().headerOffset, Succeeded(error) ? offset : 0);
    }
}

TEST(Version, ParsesMajorAndMinor)
{
    // The limit of 99 is on the value and not on the digits: "007" is accepted and "100" is not.
    // The point is required, but the digits after it may be absent.
    const std::pair<const char*, const char*> cases[] = {
        {"01.007", "1.7"}, {"1.", "1.0"},    {"1.10", "1.10"}, {"99.99", "99.99"}, {".7", "0.0"},
        {"100.0", "0.0"},  {"1.100", "0.0"}, {"1.7a", "0.0"},  {"2", "0.0"},
    };
    for (const auto& [source, expected] : cases) {
        CPdfVersion version;
        CPdfAsciiStringBuffer text;
        // The sv suffix makes this a comparison of characters, where two char pointers would
        // compare addresses. After a failed parse the version still formats, as "0.0".
        EXPECT_EQ(version.Parse(source), expected == "0.0"sv ? Unexpected : None) << source;
        ASSERT_OK(version.Format(text));
        EXPECT_EQ(text.View(), expected);
    }
}

TEST(StartXRef, IsTheLastBeforeTheEndHoweverFarFromIt)
{
    // Offset 9 is whitespace before "xref", which must be skipped for the section to count as a
    // table. Offset 1 lies inside the header.
    const std::string pdf = "%PDF-1.4\n \r\nxref startxref 1 startxref\r\n\r\n9";
    // The paddings move the last keyword byte by byte across a distance of 4096 from the end,
    // where a search in blocks of that size would find it split.
    for (size_t padding = 4070; padding < 4100; ++padding) {
        const CPdfFilePtr file = File(pdf + std::string(padding, ' '));
        ASSERT_OK(file->FindStartXRef());
        EXPECT_EQ(file->Landmarks().xrefPosition, 9u);
        EXPECT_TRUE(file->Landmarks().beginsWithXRef);

        // The argument ends the search before the last keyword, so the earlier one is found.
        ASSERT_OK(file->FindStartXRef(pdf.rfind("startxref")));
        EXPECT_EQ(file->Landmarks().xrefPosition, 1u);
        EXPECT_FALSE(file->Landmarks().beginsWithXRef);
    }
}

TEST(XRefs, AgreeWithQpdfOnEveryEntryAndObject)
{
    const CTempDir dir;
    for (const std::string& pdf : Variants()) {
        const std::string path = dir.Write("variant.pdf", pdf);
        const CPdfDocumentPtr document = OpenDocument(pdf);
        // A rebuild could arrive at the right entries even if reading the sections had failed.
        EXPECT_FALSE(document->XRefs().IsRebuilt());
        EXPECT_EQ(Listing(document->XRefs()), CommandOutput({"qpdf", "--show-xref", path}));
        EXPECT_EQ(
            CommandOutput({"/usr/bin/python3", SourcePath("tests/core/compare_objects.py"), path}, Json(*document)),
            "");
    }
}

TEST(XRefs, ReadTables)
{
    // Three entries from 1 reach object 3, which needs a Size of at least 4. With Size 3 and a
    // first entry that is free with generation 65535, the numbers move down by one, so offset 10
    // belongs to object 1. With Size 4 they stand as written.
    const std::string threeFromOne = "xref 1 3 0 65535 f 10 0 n 20 0 n trailer";
    EXPECT_EQ(Chain(threeFromOne + "<</Size 3>>"), "1@10 2@20 ");
    EXPECT_EQ(Chain(threeFromOne + "<</Size 4>>"), "2@10 3@20 ");
    // An empty subsection is skipped, an offset may need all ten digits, and the second entry for
    // object 5 is ignored.
    EXPECT_EQ(Chain("xref 5 1 50 2 n 0 0 2 1 9999999999 0 n 5 1 51 2 n trailer<<>>"), "2@9999999999 5.2@50 ");
    EXPECT_EQ(Chain("xref 1 2 10 0 n trailer<<>>"), "-999");
    EXPECT_EQ(Chain("xref 1 1 10 0 n trailer"), "-999");
}

TEST(XRefs, ReadStreams)
{
    // The fields are 1, 2 and 1 bytes wide: 01 0102 03 is an object in use at 0x0102 = 258 with
    // generation 3. The unknown type 3 gives no entry, and the fifth record lies past Size.
    EXPECT_EQ(Chain(XRefStream("/Size 4/W[1 2 1]", "00000000 01010203 02000705 03000000 01000900")), "1.3@258 2@5in7 ");
    // A type of width 0 means an object in use. Index gives one number from 2, none from 4 and two
    // from 6.
    EXPECT_EQ(Chain(XRefStream("/Size 9/W[0 1 0]/Index[2 1 4 0 6 2]", "0a0b0c")), "2@10 6@11 7@12 ");
    EXPECT_EQ(Chain("9 0 obj<</Size 1/W[0 1 0]/Filter/New>>stream\n"), "-997");
    // With an Index the data must match its count: two bytes for one record of one byte fail.
    for (const char* entries : {"/Size 9/W[0 0 0]", "/Size 9/W[1 1]", "/W[0 1 0]", "/Size 9/W[0 1 0]/Index[2 1]"})
        EXPECT_EQ(Chain(XRefStream(entries, "0a0b")), "-999") << entries;
}

// As in a table, an object that the subsections list twice is where its first entry says, free or not, in whichever
// order the subsections come.
TEST(XRefs, ReadStreamsThatListAnObjectTwice)
{
    EXPECT_EQ(Chain(XRefStream("/Size 9/W[0 1 0]/Index[2 1 2 1]", "0a0b")), "2@10 ");
    EXPECT_EQ(Chain(XRefStream("/Size 3/W[0 1 0]/Index[2 1 2 1]", "0a0b")), "2@10 ");
    // Byte 0a goes to object 4, 0b and 0c to objects 2 and 3, and 0d repeats object 4 and is
    // ignored.
    EXPECT_EQ(Chain(XRefStream("/Size 9/W[0 1 0]/Index[4 1 2 2 4 1]", "0a0b0c0d")), "2@11 3@12 4@10 ");
    EXPECT_EQ(Chain(XRefStream("/Size 9/W[1 1 0]/Index[2 1 2 1 3 1]", "0000 010b 0207")), "3@0in7 ");
    EXPECT_EQ(Chain(XRefStream("/Size 9/W[0 1 0]/Index[2 1 2 1]", "0a0b0c")), "-999");
}

TEST(XRefs, PreferTheNewestSectionAndSurviveLoops)
{
    // Object 2 is free in the newest section, yet an older section or a hybrid stream that has it
    // in use supplies its entry. Object 1 keeps offset 11 each time. The older trailer's Prev
    // leads back to offset 9, and the loop must end.
    const std::string newest = "xref 1 2 11 0 n 0 0 f trailer";
    EXPECT_EQ(Chain(newest + "<</Prev 200>>", "xref 1 2 10 0 n 20 0 n trailer<</Prev 9>>"), "1@11 2@20 ");
    EXPECT_EQ(Chain(newest + "<</XRefStm 200>>", XRefStream("/Size 3/W[1 1 0]", "0000 0207 0207")), "1@11 2@0in7 ");
    // A Prev beyond the end of the file and an unreadable XRefStm are passed over, while in the
    // next case a Prev that leads to junk inside the file is an error.
    EXPECT_EQ(Chain(newest + "<</Prev 9999/XRefStm 200>>", "junk"), "1@11 ");
    EXPECT_EQ(Chain(newest + "<</Prev 200>>", "junk"), "-999");

    // A trailer alone still loads: its Root, object 4, gets an entry at offset 8, where the
    // header's text ends.
    CPdfXRefs xrefs;
    const TPdfError error = xrefs.LoadChain(*File("%PDF-1.4\ntrailer<</Root 4 0 R>>"));
    EXPECT_EQ(Summary(xrefs, error), "4@8 ");
}

TEST(Repair, RecordsObjectsAsTheyFollowEachOther)
{
    // The later copy of object 7 replaces the one near offset 8, while generation 1 keeps its own
    // entry. A position may be the whitespace before the number, as 25 and 42 are, or the first
    // digit, as 21 is below. Size becomes the highest number plus one.
    EXPECT_EQ(Scanned(" 7 0 obj 1 endobj 7 1 obj 2 endobj 7 0 obj 3 endobj"), "7@42 7.1@25 Size 8");
    // Unknown text after an object keeps the next one from being recorded, whereas a missing
    // endobj, a table, a trailer or a startxref does not.
    EXPECT_EQ(Scanned(" 1 0 obj 1 endobj junk 2 0 obj 2 endobj"), "1@8 Size 2");
    EXPECT_EQ(Scanned(" 1 0 obj<<>> 12 0 obj 2 endobj"), "1@8 12@21 Size 13");
    EXPECT_EQ(
        Scanned(" xref 0 1 0 0 f trailer<<>> 12 0 obj 1 endobj xref trailer<<>>startxref 5\n%%EOF\n3 0 obj 1 endobj"),
        "3@81 12@36 Size 13");
}

TEST(Repair, MeasuresStreamsWhoseLengthIsWrong)
{
    const auto scanned = [](const std::string& length, const std::string& rest) {
        const std::string summary =
            Scanned(" 1 0 obj<</Length " + length + ">>stream" + rest + " endobj 2 0 obj 4 endobj");
        EXPECT_TRUE(summary.ends_with("Size 3")) << rest;
        // Skips "1@8", which leaves the measured length or nothing. Size 3 has already shown that
        // object 2, behind the stream, was found.
        return summary.substr(3, summary.find(' ') - 3);
    };
    EXPECT_EQ(scanned("3", "\nabc\nendstream"), "");
    EXPECT_EQ(scanned("1", "\r\nabc\r\nendstream"), "+3");
    // An "endstream" without endobj after it is data. The 15 bytes are "abc endstream " and one
    // line feed; the second belongs to the keyword.
    EXPECT_EQ(scanned("9999", " \nabc endstream \n\nendstream"), "+15");
    EXPECT_EQ(scanned("1", "\nabcendstream"), "+3");
    // Length refers to object 2, whose value 4 covers "abc" and the carriage return.
    EXPECT_EQ(scanned("2 0 R", "\nabc\r\nendstream"), "+4");
    // These lengths carry the closing keyword across 1024 bytes of data one byte at a time.
    for (size_t length = 960; length < 1030; ++length) {
        for (const std::string lineEnd : {"", "\r\n"})
            EXPECT_EQ(scanned("1", "\n" + std::string(length, 'x') + lineEnd + "endstream"),
                      "+" + std::to_string(length));
    }
}

TEST(Repair, FindsTheObjectsAndDataOfTheUndamagedFile)
{
    const std::regex kLength("/Length \\d+");
    for (const char* option : {"--object-streams=disable", "--qdf", "--linearize"}) {
        const std::string pdf = Rewritten(Fixture(), option);
        // The replacement has as many letters, so offsets stay valid. The "startxref 0" that a
        // linearized file has near its start is left alone.
        const std::string noStart = std::regex_replace(pdf, std::regex("startxref\n([1-9])"), "startxxxx\n$1");
        std::string shifted = pdf, wrongLength = noStart;
        shifted.insert(9, "% a line that moves everything after it\n");
        // Changing a digit in place makes Length wrong without moving anything. It works on the
        // copy without startxref, so a rebuild is certain to be needed.
        for (size_t at = 0; (at = wrongLength.find("/Length ", at + 1)) != std::string::npos;)
            wrongLength[at + 8] = wrongLength[at + 8] == '9' ? '1' : '9';

        const auto objects = [&](const std::string& bytes) {
            const CPdfDocumentPtr document = OpenDocument(bytes);
            EXPECT_EQ(document->XRefs().IsRebuilt(), bytes != pdf) << option;
            auto all = AllObjects(*document);
            for (auto& [number, text] : all)
                text = std::regex_replace(text, kLength, "");
            return all;
        };
        const auto expected = objects(pdf);
        EXPECT_TRUE(objects(noStart) == expected) << option;
        EXPECT_TRUE(objects(shifted) == expected) << option;
        // In QDF form only Length can tell whether the line end before "endstream" is data.
        EXPECT_TRUE(option == "--qdf"sv || objects(wrongLength) == expected) << option;
    }
}

// The sanitizers are the judges here.
TEST(Repair, SurvivesTruncationAndChangedBytes)
{
    // The fixed seed makes every damaged file reproducible.
    std::mt19937 random(1);
    int openedCount = 0;
    for (const std::string& pdf : Variants()) {
        for (int round = 0; round < 60; ++round) {
            // Every fourth round cuts the end off, by less than the whole file at most and less
            // than 1/256 of it at least.
            std::string damaged =
                round % 4 == 0 ? pdf.substr(0, pdf.size() - random() % (pdf.size() >> round % 9)) : pdf;
            // Up to seven bytes change, each within the last size >> count bytes, so most damage
            // falls near the end, where the trailer is. The new bytes are mainly ones with a
            // meaning in PDF syntax.
            for (int count = round % 8; count > 0; --count)
                damaged[damaged.size() - 1 - random() % (damaged.size() >> count)] = "0 9[</(\xff"[random() % 8];
            if (CPdfDocumentPtr document; Succeeded(TryOpenDocument(damaged, document)))
                openedCount += !AllObjects(*document).empty();
        }
    }
    // If every damaged file were refused on opening, the loop would never reach the loading of
    // objects.
    EXPECT_GT(openedCount, 0);
}

TEST(XRefs, RevisionsShareTheSectionsOfTheirFile)
{
    const std::string pdf = Fixture();
    for (const std::string& variant : {Updated(Updated(Rewritten(pdf, "--object-streams=disable"))),
                                       Updated(Updated(Rewritten(pdf, "--object-streams=generate")))}) {
        std::vector<uint64_t> ends;
        // Each %%EOF ends a revision, and its five characters are included. Inserting at the front
        // puts the newest first.
        for (size_t at = variant.find("%%EOF"); at != std::string::npos; at = variant.find("%%EOF", at + 1))
            ends.insert(ends.begin(), at + 5);
        ASSERT_EQ(ends.size(), 3u);
        const CPdfFilePtr file = File(variant);
        // Kept through both rounds, so the second meets sections that the first has already
        // stored.
        CPdfXRefSections sections;
        // Newest first, as the signatures of a file are validated, and once more in the other order.
        for (int round = 0; round < 2; ++round, std::ranges::reverse(ends)) {
            for (const uint64_t end : ends) {
                // The revision loaded without the store is the reference. A trailer held in common
                // would show the Size of 0, set below, in the second round.
                CPdfXRefs alone, shared;
                ASSERT_OK(alone.Load(*file, end));
                ASSERT_OK(shared.Load(*file, end, &sections));
                EXPECT_EQ(Summary(shared, None), Summary(alone, None)) << end;
                EXPECT_EQ(Formatted(shared.Trailer()), Formatted(alone.Trailer())) << end;
                // Each revision's trailer is its own.
                ASSERT_OK(shared.Trailer()->SetValueEx("Size", 0));
            }
        }
    }
}
