/*
 * Saves small built documents, by appending to the source or by writing them whole, and checks the
 * result with qpdf, pdftoppm, pdfinfo and pdfsig as well as by reopening it with the library. A
 * typical test builds a source with CPdfBuilder, opens it, changes an object so that there is
 * something to save, and compares the saved bytes or the tools' reports with the source. Two
 * write-only targets, one measuring the heap and one keeping just the tail, stand in for a file
 * where the output is too large to hold.
 */
#include "core/files/file_mem.h"
#include "save/fixtures.h"
#include "support/picture.h"

#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <regex>
#include <sstream>

using testing::HasSubstr;
using testing::Not;

namespace {

/// A detached signature over the whole file, made by openssl.
std::string SignedDocument()
{
    // 4096 hex digits leave room for a DER signature of 2048 bytes. A shorter one leaves the
    // remaining zeros behind it as padding.
    constexpr size_t kSignatureDigits = 4096;
    // Both placeholders have their final length from the start, so filling them in later moves no
    // byte and the offsets in the cross-reference stay right.
    const std::string rangeSpace(40, '*'), contentsSpace = '<' + std::string(kSignatureDigits, '0') + '>';
    CPdfBuilder builder = TitledPage();
    const int value = builder.Add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [" +
                                  rangeSpace + "] /Contents " + contentsSpace + " >>");
    const int field = builder.Add("<< /FT /Sig /T (S) /Subtype /Widget /Rect [0 0 0 0] /V " + Ref(value) + " >>");
    builder.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] >>");

    std::string pdf = builder.Build();
    // The gap in the signed range is the whole string with its angle brackets: start is the place
    // of '<', end the one just past '>'.
    const size_t start = pdf.find(contentsSpace), end = start + contentsSpace.size();
    std::string range =
        "0 " + std::to_string(start) + ' ' + std::to_string(end) + ' ' + std::to_string(pdf.size() - end);
    // Padding keeps the length at 40. With start 900, end 900 + 4098 = 4998 and 1200 bytes after
    // it, the text "0 900 4998 1200" has 15 characters and gets 25 spaces.
    range.resize(rangeSpace.size(), ' ');
    pdf = Replaced(pdf, rangeSpace, range);

    const CTempDir dir;
    CommandOutput({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Signer", "-keyout",
                   dir / "key", "-out", dir / "cert"});
    // The signature covers the two parts around the gap, so the byte range must already be in
    // place here: writing it afterwards would change signed bytes.
    const std::string signature = ToHex(CommandOutput(
        {"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-signer", dir / "cert", "-inkey", dir / "key"},
        pdf.substr(0, start) + pdf.substr(end)));
    // start + 1 steps over '<', and as many digits are overwritten as are put in, so the file
    // keeps its size and the signed parts stay untouched.
    return pdf.replace(start + 1, signature.size(), signature);
}

// The appended section is a table for a source with a table and a stream for a source with a
// stream, unless the options forbid object streams, which gives a table in both cases. Junk before
// the header shifts the offsets by 200 bytes.
TEST(IncrementalSave, AppendsTheChangesInTheFormOfTheSource)
{
    CPdfBuilder builder = TitledPage();
    builder.AddCatalogEntries("/Extra " + Ref(builder.Add("<< /Old true >>")));
    const std::string table = builder.Build(), stream = Rewritten(table, {"--object-streams=generate"});
    const std::string junk(200, 'x');
    const struct {
        std::string source;
        TPdfSaveOptions options;
        bool endsWithTable;
    } cases[] = {
        {table, {}, true},        {stream, {}, false},        {stream, {.useObjectStreams = false}, true},
        {junk + table, {}, true}, {junk + stream, {}, false},
    };
    for (const auto& [source, options, endsWithTable] : cases) {
        auto document = OpenEditableDocument(source);
        // Without a change, the save gives back the source byte for byte, with no empty section
        // after it.
        EXPECT_EQ(SavedBytes(*document, options), source);

        CPdfDictionaryPtr catalog;
        CPdfObjectIdentifier extra, added;
        ASSERT_OK(document->GetCatalog(catalog));
        ASSERT_OK(catalog->GetValueEx("Extra", extra));
        // Random bytes hardly compress, so the new stream stays large even with compression asked
        // for.
        ASSERT_OK(
            document->AddObject(*ParsedDictionary("<< >>"), AsBytes(RandomBytes(32768)), added, {.compress = true}));
        // An existing object now refers to the new one, so the update holds both a replaced number
        // and an added one.
        ASSERT_OK(document->SetObject(extra, *Parsed("[(new) " + Ref(added.number) + "]")));

        const std::string saved = SavedBytes(*document, options);
        ASSERT_TRUE(saved.starts_with(source));
        // The search starts behind the source, whose own trailer would otherwise count as a match.
        EXPECT_EQ(saved.find("\r\ntrailer\r\n", source.size()) != saved.npos, endsWithTable);
        EXPECT_EQ(Complaints(saved), "");
        EXPECT_EQ(ShownObject(saved, extra.number), "[ (new) " + Ref(added.number) + " ]\n");
        const std::string show = "--show-object=" + std::to_string(added.number);
        // EXPECT_TRUE around the comparison keeps a failure from printing 32768 bytes of binary
        // data, as EXPECT_EQ would.
        EXPECT_TRUE(Inspect(saved, {"qpdf", show, "--filtered-stream-data", "FILE"}) == RandomBytes(32768));
        EXPECT_EQ(ObjectText(*OpenDocument(saved), extra.number), ObjectText(*document, extra.number));
    }
}

TEST(IncrementalSave, KeepsAnEarlierSignatureValid)
{
    auto document = OpenEditableDocument(SignedDocument());
    // The new page forces a real update after the signed bytes. If the save altered one byte
    // within the signed range, the digest would no longer match.
    ASSERT_OK(document->InsertPages(1, 1, {0, 0}, {10, 10}, 1, TPdfLabelsOfNewPages::EndingRange));
    const CTempDir dir;
    // The certificate is self-signed, so -nocert leaves its chain out of the check and the report
    // is about the signature alone.
    const std::string report = RunCommand({"pdfsig", "-nocert", dir.Write("saved.pdf", SavedBytes(*document))}).output;
    EXPECT_THAT(report, HasSubstr("Not total document signed"));
    EXPECT_THAT(report, HasSubstr("Signature is Valid"));
}

TEST(IncrementalSave, WritesOnlyTheListedObjectsAndKeepsThePermanentId)
{
    CPdfBuilder builder = TitledPage();
    const int listed = builder.Add("1"), other = builder.Add("1");
    builder.AddTrailerEntries("/ID [<AABB> <CCDD>]");
    auto document = OpenEditableDocument(builder.Build());
    // Both objects change in the document but only one is in the set, so the saved file must show
    // 2 for the listed object and still 1 for the other.
    CPdfSet<CPdfObjectIdentifier> ids;
    ASSERT_OK(ids.Insert(Id(listed)));
    ASSERT_OK(document->SetObject(Id(listed), *Parsed("2")));
    ASSERT_OK(document->SetObject(Id(other), *Parsed("2")));

    const std::string saved = SavedBytes(*document, {.ids = &ids});
    EXPECT_EQ(ObjectText(*OpenDocument(saved), listed), "2");
    EXPECT_EQ(ObjectText(*OpenDocument(saved), other), "1");
    // rfind takes the /ID of the appended trailer, not that of the source. The first half must
    // stay AABB; the second needs at least 16 digits, so the old CCDD cannot pass.
    EXPECT_THAT(saved.substr(saved.rfind("/ID")), testing::ContainsRegex("^/ID \\[<AABB> <[0-9A-F]{16,}>\\]"));
}

TEST(IncrementalSave, FailsWhenTheSourceHasShrunk)
{
    // The cut of 10 bytes falls within these 50 line ends. All objects stay readable, so the error
    // can come only from the missing length.
    const std::string source = TitledPage().Build() + std::string(50, '\n');
    const auto environment = RecoveringEnvironment(source);
    auto document = environment->Open();
    ASSERT_EQ(truncate(environment->SourcePath().c_str(), source.size() - 10), 0);
    EXPECT_EQ(document->SaveCopy(*CPdfFileMem::Create()), TPdfError::Corrupted);
}

TEST(FullSave, CarriesEverythingThatIsReachable)
{
    // The items form one chain through /Next, so following references by recursion would go 50000
    // calls deep.
    constexpr int kOutlineItems = 50000;
    CPdfBuilder builder = TitledPage();
    const int unreachable = builder.Add("(unreachable)");
    // Tries the syntax that is easily lost in rewriting: a name with escaped characters, a string
    // with an escaped parenthesis, carriage return, zero byte and backslash, an empty name as a
    // key, and a /Contents that is a number.
    const int odd = builder.Add("<< /A#20#23#e9 (\\(\\r\\000\\\\) / <ff00> /Contents 1 >>");
    const int outline = builder.Reserve();
    // Counts on the builder numbering objects in sequence after the reserved one: item 1 is
    // outline + 1 and points to outline + 2. The last item has no /Next.
    for (int i = 1; i <= kOutlineItems; ++i)
        builder.Add("<< /Title (t) /Parent " + Ref(outline) +
                    (i < kOutlineItems ? " /Next " + Ref(outline + i + 1) : "") + " >>");
    builder.Set(outline, "<< /First " + Ref(outline + 1) + " /Last " + Ref(outline + kOutlineItems) + " >>");
    const int null = builder.Add("null");
    // The array names one object twice and one that does not exist, 900000, so the walk meets a
    // repeated and a dangling reference.
    builder.AddCatalogEntries("/Outlines " + Ref(outline) + " /Dests << /Contents [4 0 R /Fit] >> /Others [" +
                              Ref(odd) + ' ' + Ref(null) + ' ' + Ref(odd) + " 900000 0 R]");
    const std::string source = builder.Build();

    auto document = OpenDocument(source);
    const std::string saved = SavedWhole(*document);
    EXPECT_EQ(Complaints(saved), "");
    EXPECT_EQ(DrawWithPdftoppm(saved), DrawWithPdftoppm(source));
    EXPECT_THAT(Inspect(saved, {"pdfinfo", "FILE"}), HasSubstr("The title"));
    EXPECT_EQ(ShownObject(saved, odd), ShownObject(source, odd));

    auto reopened = OpenDocument(saved);
    // A null object that something refers to is still written, while the object that nothing
    // refers to is left out.
    EXPECT_EQ(ObjectText(*reopened, null), "null");
    EXPECT_EQ(ObjectText(*reopened, unreachable), "missing");
    EXPECT_EQ(ObjectText(*reopened, outline + kOutlineItems), ObjectText(*document, outline + kOutlineItems));

    const std::string xref = Inspect(saved, {"qpdf", "--show-xref", "FILE"});
    // Indexes count from 0, so a full object stream holds 201 objects and the 50000 items need at
    // least 249 streams.
    EXPECT_THAT(xref, HasSubstr("index = 200\n"));
    EXPECT_THAT(xref, Not(HasSubstr("index = 201\n")));
    // The list begins with the lowest number, so this says that object 1 stands in the file itself
    // and not in an object stream.
    EXPECT_TRUE(xref.starts_with("1/0: uncompressed"));
}

TEST(FullSave, DecodesContentButNoImagesOrOtherTypedStreams)
{
    const struct {
        std::string entries;
        bool isDecoded;
    } cases[] = {
        {"", true},
        {"/Type /XObject /Subtype /Form", true},
        {"/Type /XObject /Subtype /Image", false},
        {"/Subtype /Image", false},
        {"/Type /EmbeddedFile", false},
    };
    // Run-length data: the byte 2 means that the next 3 bytes are copied, and 0x80 ends the data,
    // so this decodes to "xyz".
    const std::string encoded = "\x02xyz\x80";
    for (const auto& [entries, isDecoded] : cases) {
        CPdfBuilder builder = TitledPage();
        const int stream = builder.AddStream(entries + " /Filter /RunLengthDecode", encoded);
        builder.AddCatalogEntries("/Extra " + Ref(stream));
        const std::string saved =
            SavedWhole(*OpenDocument(builder.Build()), {.useObjectStreams = false, .decodeContentStreams = true});
        EXPECT_EQ(Complaints(saved), "") << entries;
        // Looking the stream up by its old number works because the whole save keeps the numbers
        // of the objects.
        EXPECT_EQ(StoredData(saved, stream), isDecoded ? "xyz" : encoded) << entries;
    }
}

TEST(FullSave, RefusesToLeaveADamagedFile)
{
    // Each case breaks something the save cannot do without: the filter of a stream, a page in the
    // page tree, or the page tree itself. Object 99 does not exist.
    const std::pair<int, std::string> cases[] = {
        {3, CPdfBuilder::Stream("/Filter 99 0 R", "contents of which only the dictionary could be written")},
        {CPdfBuilder::kPageTree, "<< /Type /Pages /Count 2 /Kids [4 0 R 99 0 R] >>"},
        {CPdfBuilder::kCatalog, "<< /Type /Catalog /Pages 0 0 R >>"},
    };
    for (const auto& [number, source] : cases) {
        CPdfBuilder builder = TitledPage();
        builder.Set(number, source);
        auto document = OpenDocument(builder.Build());
        CPdfSecurityHandlerPtr handler;
        ASSERT_OK(CPdfSecurityHandler::Create(*document, handler));
        const TPdfSaveOptions options{.securityHandler = handler, .decodeContentStreams = true};
        // Any error will do, as the cases need not fail in the same way. What matters is that the
        // save does not report success.
        EXPECT_NE(document->SaveCopy(*CPdfFileMem::Create(), options), TPdfError::None) << source;
    }
}

/// Gives the catalog an entry that makes a change of every save.
void ChangeCatalog(CPdfDocument& document, CPdfObject& entry)
{
    CPdfDictionaryPtr catalog;
    REQUIRE_OK(document.GetCatalog(catalog));
    REQUIRE_OK(catalog->SetValueEx("Extra", &entry));
    REQUIRE_OK(document.SetObject(document.Trailer()->GetValueOr("Root", CPdfObjectIdentifier()), *catalog));
}

/// Where each object that the cross-reference places in the file does not begin, and whether the last startxref
/// misses its section: empty for a file that a strict reader takes as it is.
std::string MisplacedOffsets(const std::string& pdf)
{
    std::string misses;
    std::istringstream xref(Inspect(pdf, {"qpdf", "--show-xref", "FILE"}));
    for (std::string line; std::getline(xref, line);) {
        unsigned number = 0, generation = 0;
        uint64_t offset = 0;
        // Entries of objects inside object streams do not match the format and are skipped, since
        // they have no offset of their own.
        if (std::sscanf(line.c_str(), "%u/%u: uncompressed; offset = %" SCNu64, &number, &generation, &offset) != 3)
            continue;
        const std::string frame = std::to_string(number) + ' ' + std::to_string(generation) + " obj";
        // The frame, such as "12 0 obj", must begin exactly at the offset; even a line end before
        // it counts as a miss.
        if (pdf.compare(offset, frame.size(), frame) != 0)
            misses += line + '\n';
    }
    // An updated file has a startxref for each section, and readers begin with the last. Adding 9
    // steps over the keyword, and stoull skips the line end before the number.
    const size_t keyword = pdf.rfind("startxref");
    const uint64_t section = std::stoull(pdf.substr(keyword + 9));
    const bool isTable = pdf.compare(section, 4, "xref") == 0;
    // A section that is no table must be a stream object, so the text up to its "stream" keyword
    // is the object's header and dictionary. The dot in the pattern matches no line end, so the
    // dictionary has to be on one line.
    const std::string stream = pdf.substr(section, pdf.find("stream", section) - section);
    if (!isTable && !std::regex_search(stream, std::regex("^[0-9]+ 0 obj <<.*/Type /XRef")))
        misses += "startxref " + std::to_string(section) + '\n';
    return misses;
}

TEST(Saving, EveryOffsetPointsAtItsObjectAndStartXRefAtItsSection)
{
    const std::string table = TitledPage().Build(), stream = Rewritten(table, {"--object-streams=generate"});
    const TPdfSaveOptions saves[] = {{}, {.useObjectStreams = false}};
    for (const std::string& source : {table, stream}) {
        auto document = OpenEditableDocument(source);
        CPdfObjectIdentifier added;
        ASSERT_OK(document->AddObject(*ParsedDictionary("<< >>"), AsBytes("data"), added, {}));
        ChangeCatalog(*document, *Parsed("[" + Ref(added.number) + "]"));
        // One document goes through four saves, two of each kind, so a save that disturbed the
        // document's state would show in the next one.
        for (const TPdfSaveOptions& options : saves) {
            EXPECT_EQ(MisplacedOffsets(SavedBytes(*document, options)), "") << options.useObjectStreams;
            EXPECT_EQ(MisplacedOffsets(SavedWhole(*document, options)), "") << options.useObjectStreams;
        }
    }
}

TEST(Saving, KeepsTheTrailerEntriesThatItDoesNotWriteAnew)
{
    CPdfBuilder builder = TitledPage();
    // Only the trailer refers to this stream, so a whole save that started from the catalog alone
    // would lose it.
    const int additional = builder.AddStream("", "more");
    builder.AddTrailerEntries("/DocChecksum /0A1B2C /AdditionalStreams [(a) " + Ref(additional) + "] /Xy (z)");
    const std::string table = builder.Build(), stream = Rewritten(table, {"--object-streams=generate"});
    for (const std::string& source : {table, stream}) {
        auto document = OpenEditableDocument(source);
        ChangeCatalog(*document, *Parsed("1"));
        for (const std::string& saved : {SavedBytes(*document), SavedWhole(*document)}) {
            const std::string trailer = Inspect(saved, {"qpdf", "--show-object=trailer", "FILE"});
            // The number is left open, because only the reference has to lead to the stream, whose
            // data is checked below through the uncompressed form that qpdf writes.
            EXPECT_THAT(trailer, testing::ContainsRegex("/AdditionalStreams \\[ \\(a\\) [0-9]+ 0 R \\]"));
            EXPECT_THAT(trailer, HasSubstr("/DocChecksum /0A1B2C"));
            EXPECT_THAT(trailer, HasSubstr("/Xy (z)"));
            EXPECT_THAT(trailer, Not(HasSubstr("/XRefStm")));
            EXPECT_THAT(Rewritten(saved, {"--qdf"}), HasSubstr("\nmore\n"));
            EXPECT_EQ(Complaints(saved), "");
        }
    }
}

TEST(FullSave, WritesAStreamThatIsMeasuredForWantOfALengthOnce)
{
    CPdfBuilder builder = TitledPage();
    // /Length refers to an object that gives no length, so the end of the data has to be found by
    // its endstream keyword.
    const int stream = builder.Add("<< /Length 1 0 R >>\nstream\nmeasured data\nendstream");
    builder.AddCatalogEntries("/Extra " + Ref(stream));
    const std::string saved = SavedWhole(*OpenDocument(builder.Build()), {.useObjectStreams = false});
    EXPECT_EQ(Complaints(saved), "");
    // First and last occurrence are the same when the object is written once. They would also
    // agree if it were absent, which the check of its data rules out.
    EXPECT_EQ(saved.find(std::to_string(stream) + " 0 obj"), saved.rfind(std::to_string(stream) + " 0 obj"));
    EXPECT_EQ(Inspect(saved, {"qpdf", "--show-object=" + std::to_string(stream), "--filtered-stream-data", "FILE"}),
              "measured data");
}

/// Drops what it is given, and notes how large the heap grows meanwhile.
class CHeapProbe final : public CPdfFile {
public:
    size_t Growth() const { return m_peak - m_start; }

private:
    // Adds the blocks that malloc maps directly to those in its arenas. Large buffers usually come
    // from such mappings, so uordblks alone could miss a whole stream held in memory.
    static size_t HeapSize() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

    TPdfError OnWrite(TPdfBytes data) override
    {
        // The heap is sampled at writes only, so a buffer counts if it is alive while data goes
        // out.
        m_peak = std::max(m_peak, HeapSize());
        return OnSeek(m_position + data.size());
    }

    TPdfError OnSeek(uint64_t position) override { return m_position = position, TPdfError::None; }
    TPdfError OnTell(uint64_t& position) override { return position = m_position, TPdfError::None; }
    TPdfError OnFlush() override { return TPdfError::None; }
    // Seeking to the end, reading and duplicating are refused, so a save that depends on them
    // fails with this target.
    TPdfError OnSeekEnd() override { return TPdfError::Unsupported; }
    TPdfError OnRead(std::span<uint8_t>, size_t&) override { return TPdfError::Unsupported; }
    TPdfError OnDuplicate(TFlags, CPdfFilePtr&) const override { return TPdfError::Unsupported; }

    // Must stay declared before m_peak, which is initialised from it. Starting both at the same
    // value also keeps Growth from going below zero.
    const size_t m_start = HeapSize();
    size_t m_peak = m_start;
    uint64_t m_position = 0;
};

TEST(Saving, HoldsNoStreamInMemory)
{
    // Each stream has 16 MiB and the heap may grow by 1 MiB, so even a small part of a stream held
    // at once, such as an eighth, fails the test.
    constexpr size_t kStreamSize = 16 << 20, kAllowedGrowth = 1 << 20;
    CPdfBuilder builder = TitledPage();
    // One stream comes from the source file and the other is set on the open document, so both
    // ways of copying data are measured.
    const int stored = builder.AddStream("", std::string(kStreamSize, 's')), pending = builder.Reserve();
    builder.AddCatalogEntries("/Extra [" + Ref(stored) + ' ' + Ref(pending) + "]");
    const auto environment = RecoveringEnvironment(builder.Build());
    auto document = environment->Open();
    const std::string data(kStreamSize, 'p');
    ASSERT_OK(document->SetObject(Id(pending), *ParsedDictionary("<< >>"), AsBytes(data), {.compress = true}));
    CPdfStandardSecurityHandler::TPtr handler;
    ASSERT_OK(CPdfStandardSecurityHandler::Create(*document, {.userPassword = u"pw"}, handler));

    const TPdfSaveOptions saves[] = {
        {}, {.securityHandler = handler}, {.securityHandler = handler, .decodeContentStreams = true}};
    for (const TPdfSaveOptions& options : saves) {
        // A new probe for each save takes the heap as it is now for its start, so what the
        // document and the test already hold does not count.
        CHeapProbe target;
        ASSERT_OK(document->SaveCopy(target, options));
        EXPECT_LT(target.Growth(), kAllowedGrowth);
    }
}

/// Keeps what is written from a position on, and drops what comes before it.
class CTailProbe final : public CPdfFile {
public:
    explicit CTailProbe(uint64_t from) : m_from(from) {}

    const std::string& Tail() const { return m_tail; }

private:
    TPdfError OnWrite(TPdfBytes data) override
    {
        // Example: with m_from 100, a write of 30 bytes at 90 ends at 120. The first 10 bytes are
        // dropped and the other 20 go to the start of the tail.
        const uint64_t end = m_position + data.size();
        if (end > m_from) {
            const uint64_t start = std::max(m_position, m_from);
            // The tail only grows, so going back to overwrite earlier bytes does not cut off what
            // follows them.
            m_tail.resize(std::max<size_t>(m_tail.size(), end - m_from));
            std::copy(data.begin() + (start - m_position), data.end(), m_tail.begin() + (start - m_from));
        }
        m_position = end;
        return TPdfError::None;
    }

    TPdfError OnSeek(uint64_t position) override { return m_position = position, TPdfError::None; }
    TPdfError OnTell(uint64_t& position) override { return position = m_position, TPdfError::None; }
    TPdfError OnFlush() override { return TPdfError::None; }
    // The end is reckoned in positions of the whole file, including the dropped part. It is m_from
    // as long as nothing has been written beyond that.
    TPdfError OnSeekEnd() override { return OnSeek(m_from + m_tail.size()); }
    TPdfError OnRead(std::span<uint8_t>, size_t&) override { return TPdfError::Unsupported; }
    TPdfError OnDuplicate(TFlags, CPdfFilePtr&) const override { return TPdfError::Unsupported; }

    const uint64_t m_from;
    std::string m_tail;
    uint64_t m_position = 0;
};

TEST(Saving, UpdatesAFileWhoseCrossReferenceLiesPast2GiB)
{
    // The objects at the start, and the cross-reference after a gap that the file system stores as a hole.
    constexpr uint64_t kSectionStart = (uint64_t(1) << 31) + 100;
    const std::string pdf = TitledPage().Build();
    // The line end in the search text tells the section's keyword from the end of "startxref".
    const size_t section = pdf.rfind("\nxref") + 1;
    const std::string ending = "startxref\n" + std::to_string(kSectionStart) + "\n%%EOF\n";
    const CTempDir dir;
    const std::string path = dir / "large.pdf";
    {
        // The inner scope closes the file, so that its contents are flushed before the document is
        // opened from the path.
        std::ofstream file(path, std::ios::binary);
        file << pdf.substr(0, section);
        file.seekp(std::streamoff(kSectionStart));
        // The table is moved unchanged: the objects stay at the start of the file, so their
        // offsets still hold. Only the startxref needs the new place.
        file << pdf.substr(section, pdf.rfind("startxref") - section) << ending;
    }
    const auto environment = PdfMake<CControlledEnvironment>();
    const auto document = environment->Open(path);
    CPdfObjectIdentifier id;
    ASSERT_OK(document->AddObject(*Parsed("(added)"), id));

    // Keeping only what lies past the source's size spares the test from holding a copy of more
    // than 2 GiB.
    CTailProbe target(std::filesystem::file_size(path));
    ASSERT_OK(document->SaveCopy(target, {}));
    EXPECT_THAT(target.Tail(), HasSubstr("(added)"));
    // The space after the number makes sure that it ends there. An offset cut to a signed 32-bit
    // value could not give 2147483748.
    EXPECT_THAT(target.Tail(), HasSubstr("/Prev " + std::to_string(kSectionStart) + " "));
}

TEST(Saving, ReportsProgressAndStopsWhenCancelled)
{
    struct TWatcher final : IPdfProgressListener, IPdfCancellationSignal {
        void SetProgressMax(uint64_t value) override { maximum = value; }
        void SetProgress(uint64_t value) override { steps.push_back(value); }
        // Cancels only after a first step has been reported, so the save is stopped while under
        // way and not before it starts.
        bool IsCancelled() const override { return cancels && !steps.empty(); }

        bool cancels = false;
        uint64_t maximum = 0;
        std::vector<uint64_t> steps;
    };
    auto document = OpenEditableDocument(TitledPage().Build());
    CPdfObjectIdentifier id;
    CPdfSecurityHandlerPtr handler;
    ASSERT_OK(document->AddObject(*Parsed("1"), id));
    ASSERT_OK(CPdfSecurityHandler::Create(*document, handler));
    // The cast gives both elements of the list one type, without which the loop would not compile.
    for (CPdfSecurityHandler* newHandler : {handler.Ptr(), static_cast<CPdfSecurityHandler*>(nullptr)}) {
        TWatcher watcher;
        const TPdfSaveOptions options{.signal = &watcher, .progress = &watcher, .securityHandler = newHandler};
        ASSERT_OK(document->SaveCopy(*CPdfFileMem::Create(), options));
        EXPECT_TRUE(std::ranges::is_sorted(watcher.steps));
        // The last step must reach the announced maximum exactly, so the save has to count its
        // work beforehand the way it later reports it.
        EXPECT_EQ(watcher.steps.back(), watcher.maximum);

        // Old steps would make IsCancelled true from the outset, so they are cleared before the
        // second save.
        watcher.steps.clear();
        watcher.cancels = true;
        EXPECT_EQ(document->SaveCopy(*CPdfFileMem::Create(), options), TPdfError::Canceled);
    }
}

}  // namespace
