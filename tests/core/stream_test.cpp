/*
 * Checks how stream data is delimited, decoded and fetched, from raw pieces fed to a parser up to
 * whole documents built in memory. The first tests run source text through ExpectStream, which
 * parses it in several piece sizes and compares data and error. Later ones load objects by number
 * through a document, where references resolve and a missing length can be measured. The rest
 * cover the members of object streams, the cache that keeps them decoded, and two loaders for
 * signature dictionaries.
 */
#include "core/files/file_mem.h"
#include "core/parsing/signature_loader.h"
#include "core/streams/buffered_stream.h"
#include "core/xref/object_stream.h"
#include "support/check.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

namespace {

using enum TPdfError;

// Counts the pieces marked final. The check comes before the count, so anything delivered after
// the final piece fails.
struct CRecordingStream final : CPdfBufferedStream {
    using CPdfBufferedStream::CPdfBufferedStream;

    TPdfError OnStreamData(TPdfBytes data, bool final) override
    {
        EXPECT_EQ(finalCount, 0);
        finalCount += final;
        return CPdfBufferedStream::OnStreamData(data, final);
    }

    int finalCount = 0;
};

/// Reads what follows "obj", whole and in small pieces.
void ExpectStream(const std::string& source, std::string_view data, TPdfError error = None)
{
    SCOPED_TRACE(source);
    const std::string object = "1 0 obj" + source;
    // One byte at a time puts a break inside every keyword and number, and seven puts breaks
    // elsewhere; the outcome may not depend on them.
    for (const size_t pieceSize : {object.size(), size_t(1), size_t(7)}) {
        // There is no document, so a reference such as /Length 5 0 R cannot be followed here.
        CRecordingStream reader(nullptr);
        CPdfParser parser(&reader);
        for (size_t at = 0; at < object.size(); at += pieceSize)
            parser.Parse(AsBytes(std::string_view(object).substr(at, pieceSize)), false);
        // The end of input comes as an empty call of its own, so the parser cannot know beforehand
        // that the last piece was the last.
        parser.Parse({}, true);
        EXPECT_EQ(parser.GetError(), error) << pieceSize;
        // Compared on failure too: what was delivered before the error must still match.
        EXPECT_EQ(AsText(reader.Data()), data) << pieceSize;
        EXPECT_TRUE(Failed(error) || reader.finalCount == 1) << pieceSize;
    }
}

std::string Member(CPdfObjectStreamCache& cache, CPdfDocument& document, int stream, int index)
{
    CPdfIndirectObject reader(&document);
    // A failure comes back as its number, such as -999, so that one table of strings can hold both
    // outcomes.
    const TPdfError error = cache.LoadObject(document, stream, index, reader, nullptr);
    return Failed(error) ? std::to_string(int(error))
                         : std::to_string(reader.Id().number) + "=" + Formatted(reader.Object());
}

}  // namespace

TEST(Stream, ReadsAsManyBytesAsLengthSays)
{
    // The data starts with a space and ends in a newline, so skipping too much after the keyword,
    // or trimming the end, would show.
    for (const std::string lineEnd : {"\n", "\r\n", "\r", "  \r\n"})
        ExpectStream("<</Length 4>>stream" + lineEnd + " a(\n\nendstream endobj", " a(\n");
    ExpectStream("<</Length 1.0>>stream\n\nendstream endobj", "\n");
    ExpectStream("<</Length 0>>stream\nendstream endobj", "");
    // A Length short of "endstream" is passed over, as readers do; one that "endobj" follows is taken. Of what lies
    // before "endstream", only its one end-of-line marker is not data.
    ExpectStream("<</Length 2>>stream\nabc\nendstream endobj", "abc");
    // The near miss is data, and so are the two spaces, since they are no end-of-line marker; the
    // newline before them then stays as well.
    ExpectStream("<</Length 2>>stream\nab endstreak\n  endstream endobj", "ab endstreak\n  ");
    const std::string lines = "first line\r\nsecond\r\n";
    // The text has a line end of its own; the added marker goes and that one stays.
    for (const std::string lineEnd : {"\n", "\r\n", "\r"})
        ExpectStream("<</Length 5>>stream\n" + lines + lineEnd + "endstream endobj", lines);
    // With no marker added, the CR LF of the text itself is taken for it, as a pair.
    ExpectStream("<</Length 5>>stream\n" + lines + "endstream endobj", "first line\r\nsecond");
    ExpectStream("<</Length 5>>stream\n" + lines + "\n\r\nendstream endobj", lines + "\n");
    ExpectStream("<</Length 3>>stream\nabc\n endobj", "abc");
    // The input ends before nine bytes are there: the three that came are delivered, then the
    // error.
    ExpectStream("<</Length 9>>stream\nabc", "abc", Unexpected);
    // With neither a usable Length nor a filter that knows its end, plain parsing refuses the
    // stream. Loading through a document measures the data instead, as a later test shows.
    ExpectStream("<</Length -1>>stream\nabc\nendstream endobj", "", Unsupported);
    ExpectStream("<<>>stream\nabc\nendstream endobj", "", Unsupported);
    ExpectStream("[]endobj", "", Unexpected);
}

TEST(Stream, EndsWhereItsFilterEndsWhateverLengthSays)
{
    const std::string data = Deflated("some text, some text");
    // Deflated data marks its own end, so a length that is absent, too short, an unresolved
    // reference or far too long must change nothing.
    for (const std::string length : {"", "/Length 5", "/Length 5 0 R", "/Length 35", "/Length 9999"})
        ExpectStream("<</Filter/FlateDecode" + length + ">>stream\n" + data + "\nendstream endobj",
                     "some text, some text");
}

TEST(Stream, IsNotBufferedBeyondItsLimit)
{
    struct CSmallStream final : CPdfBufferedStream {
        using CPdfBufferedStream::CPdfBufferedStream;
        // The limit counts decoded bytes: a run of equal letters compresses to far less, yet it
        // passes at exactly 1000 and fails with one more.
        size_t MaxSize() const override { return 1000; }
    };
    for (const size_t size : {1000, 1001}) {
        CSmallStream reader(nullptr);
        CPdfParser parser(&reader);
        const std::string data = Deflated(std::string(size, 'x'));
        parser.Parse(AsBytes("1 0 obj<</Filter/FlateDecode>>stream\n" + data + "\nendstream endobj"), true);
        EXPECT_EQ(parser.GetError(), size == 1000 ? None : Unsupported);
    }
}

TEST(Stream, SearchesForTheEndWithoutLength)
{
    // A literal run that is never completed lets every byte of the data show.
    const std::string head = "<</Filter/FlateDecode>>stream\n" + Deflated(std::string(99, 'x'), 0).substr(0, 7);
    // The seven bytes kept are the two of the zlib header and the five that head a stored block.
    // The block announces 99 bytes and gets fewer, so the filter never reports its end and the
    // keyword has to be searched for.
    ExpectStream(head + "a b\r\nendstream endobj", "a b");
    ExpectStream(head + "a b\r\n\r\nendstream endobj", "a b\r\n");
    // On the doubled e the search has to start again at the second one, not after it. No line end
    // precedes the keyword, so the first e is data.
    ExpectStream(head + "a \nendstreax eendstream\nendobj", "a \nendstreax e");
    // Running out of input is no error here, unlike with a Length that promises more; junk after
    // the keyword is.
    ExpectStream(head + "cut off", "cut off");
    ExpectStream(head + "a\nendstream junk", "a", Unexpected);
}

TEST(Stream, PairsFiltersWithTheirParameters)
{
    // Two rows, each a tag and two columns. Tag 2 adds the row above: "ab" stays, then 1 1 added
    // to it gives "bc". So the predictor yields "abbc", and without it the six bytes come out as
    // they are.
    const std::string hex = ToHex(Deflated("\2ab\2\1\1"));
    const auto expect = [&](const std::string& entries, std::string_view data, TPdfError error = None) {
        ExpectStream(CPdfBuilder::Stream(entries, hex) + " endobj", data, error);
    };
    const std::string both = "/Filter[/ASCIIHexDecode/FlateDecode]";
    // The null holds the place of the first filter, so the dictionary goes to the second.
    expect(both + "/DecodeParms[null<</Predictor 12/Columns 2>>]", "abbc");
    // An array shorter than the list of filters leaves the rest without parameters, while a bare
    // dictionary beside two filters is an error.
    expect(both + "/DecodeParms[<<>>]", "\2ab\2\1\1");
    expect(both + "/DecodeParms<<>>", "", InvalidArgument);
    // A lone filter takes the parameters of an array of one, but not of a longer one.
    const std::string deflated = Deflated("\2ab\2\1\1");
    // Left without its closing bracket, so that the array can be ended after one entry or after
    // two.
    const std::string predicted = "/Filter/FlateDecode/DecodeParms[<</Predictor 12/Columns 2>>";
    ExpectStream(CPdfBuilder::Stream(predicted + "]", deflated) + " endobj", "abbc");
    ExpectStream(CPdfBuilder::Stream(predicted + "<<>>]", deflated) + " endobj", "", Unexpected);
    expect("/Filter[null]", "", Unexpected);
    expect("/Filter 5", "", InvalidArgument);
    expect("/Filter/Unknown", "", NotImplemented);
}

TEST(Stream, FollowsReferencesInItsDictionary)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    const std::string data = Deflated("\2ab\2\1\1");
    // References stand at both levels, for the array and for its element, and both have to be
    // followed.
    const int filters = pdf.Add("[" + Ref(pdf.Add("/FlateDecode")) + "]");
    const int parameters = pdf.Add("[" + Ref(pdf.Add("<</Predictor 12/Columns 2>>")) + "]");
    const uint32_t coded = pdf.AddStream("/Filter " + Ref(filters) + "/DecodeParms " + Ref(parameters), data);
    const uint32_t plain = pdf.Add("<</Length " + Ref(pdf.Add("3")) + ">>stream\nxyzendstream");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());

    CPdfBufferedStream reader(document);
    ASSERT_OK(document->LoadObject({coded}, reader));
    EXPECT_EQ(AsText(reader.Data()), "abbc");
    // The reader is used again, and the data of the first stream must not remain in front of the
    // second.
    ASSERT_OK(document->LoadObject({plain}, reader));
    EXPECT_EQ(AsText(reader.Data()), "xyz");
}

TEST(Stream, MeasuresTheDataOfALengthThatIsNoUse)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    // Two objects that refer to each other, so following this Length never reaches a number and
    // has to be broken off.
    const int cycle = pdf.Reserve();
    pdf.Set(cycle, Ref(pdf.Add(Ref(cycle))));
    std::vector<uint32_t> streams;
    const std::vector<std::string> lengths = {"", "/Length -1", "/Length (3)", "/Length 99 0 R",
                                              "/Length " + Ref(cycle)};
    for (const std::string& length : lengths)
        streams.push_back(pdf.Add("<<" + length + ">>stream\nxyz\nendstream"));
    // Nothing lies between the keywords. A measured length of zero is refused, although a written
    // /Length 0 is accepted.
    const uint32_t empty = pdf.Add("<<>>stream\nendstream");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());

    CPdfBufferedStream reader(document);
    for (const uint32_t stream : streams) {
        ASSERT_OK(document->LoadObject({stream}, reader));
        EXPECT_EQ(AsText(reader.Data()), "xyz");
    }
    EXPECT_EQ(document->LoadObject({empty}, reader), Unsupported);
}

TEST(ObjectStream, GivesTheMembersThatItsDamageSpares)
{
    const std::string kUnexpected = "-999";
    // Offsets count from First. In the first row the header takes 14 bytes, so offset 2 is byte
    // 16. In the second the header ends at byte 3, between the 0 and the 42 that touch.
    const struct {
        std::string entries, data;
        std::vector<std::string> members;
    } cases[] = {
        {"/N 2.0/First 14", "12  0\r\n13 2   5 <</A 1>>", {"12=5", "13=<</A 1>>", kUnexpected}},
        {"/N 1/First 3", "7 042", {"7=42"}},
        {"/N 3/First 13", "7 0 8 2 9 -4 1 2 3", {"7=1", kUnexpected, kUnexpected}},
        {"/N 3/First 12", "7 2 8 0 9 4 1 2 3", {kUnexpected, kUnexpected, "9=3"}},
        {"/N 2/First 9", "7 0 8 99 (a)", {"7=(a)", kUnexpected}},
        {"/N 2.5/First 4", "7 0 1", {"-996"}},
        {"/N 1/First 2", "7 0 1", {kUnexpected}},
        {"/First 4", "7 0 1", {"-998"}},
    };
    // A step back in the offsets costs the members on both sides of it and spares the other: 0, 2,
    // -4 loses the second and third, and 2, 0, 4 the first and second. An offset past the data,
    // such as 99, costs its own member. The first row also asks for a third member of two.
    for (const auto& [entries, data, members] : cases) {
        CPdfBuilder pdf;
        pdf.AddPage("");
        const int stream = pdf.AddStream(entries, data);
        const CPdfDocumentPtr document = OpenDocument(pdf.Build());
        CPdfObjectStreamCache cache;
        for (size_t i = 0; i < members.size(); ++i)
            EXPECT_EQ(Member(cache, *document, stream, i), members[i]) << data << " at " << i;
    }
}

TEST(ObjectStream, StaysDecodedWithinTheBudgetUntilCleared)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    int streams[3];
    for (int& stream : streams)
        stream = pdf.AddStream("/N 1/First 4", "9 0 /Old" + std::string(10000, ' '));
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());

    // Each stream decodes to 10008 bytes, so two take 20016 and three would take 30024.
    CPdfObjectStreamCache cache(25000);  // Room for two of the three.
    // Reading 0 again makes 1 the least recently used, so loading 2 pushes out 1 and not 0.
    for (const int index : {0, 1, 0, 2})
        EXPECT_EQ(Member(cache, *document, streams[index], 0), "9=/Old");
    for (const uint32_t stream : streams)
        ASSERT_OK(document->SetObject({stream}, *ParseObject("<</N 1/First 4>>")->Dictionary(), AsBytes("9 0 /New")));

    // The document holds new data by now. Old shows that a member came from the cache and New that
    // it was decoded again, so a cached stream stays stale until Clear.
    EXPECT_EQ(Member(cache, *document, streams[0], 0), "9=/Old");
    EXPECT_EQ(Member(cache, *document, streams[2], 0), "9=/Old");
    EXPECT_EQ(Member(cache, *document, streams[1], 0), "9=/New");
    cache.Clear();
    EXPECT_EQ(Member(cache, *document, streams[0], 0), "9=/New");
}

TEST(SignatureLoader, KeepsOnlyTheSignatureStringsAsStored)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    // The place of a key matters as well as its name: Contents counts directly in V, and
    // DigestValue inside Reference. The other strings, a, c, d and e, must come out decrypted.
    pdf.AddCatalogEntries("/Field " + Ref(pdf.Add("<</Contents(a)/V<</Contents(b)/DigestValue(c)/Reason(d)"
                                                  "/Reference[<</Contents(e)/DigestValue(f)>>]>>>>")));
    const CTempDir dir;
    const CPdfDocumentPtr document =
        OpenDocument(CommandOutput({"qpdf", "--static-id", "--encrypt", "", "o", "128", "--use-aes=y", "--",
                                    dir.Write("a.pdf", pdf.Build()), "-"}));
    CPdfResolver resolver(*document);
    const CPdfDictionary* catalog = nullptr;
    CPdfObjectIdentifier id;
    // qpdf may number the objects anew, so the field is looked up from the catalog and not by the
    // number that Add gave.
    ASSERT_OK(document->Trailer()->GetValueEx("Root", catalog, resolver));
    ASSERT_OK(catalog->GetValueEx("Field", id));

    CPdfIndirectObject stored(document, CPdfIndirectObject::TEncryption::AsStored);
    CPdfSignatureIndirectObject reader(document);
    ASSERT_OK(document->LoadObject(id, stored));
    ASSERT_OK(document->LoadObject(id, reader));
    const CPdfDictionary& value = *stored.Dictionary()->Find("V")->Dictionary();
    const CPdfDictionary& reference = *value.Find("Reference")->Array()->Find(0)->Dictionary();
    // Makes sure that the string really is encrypted; otherwise the comparison below would prove
    // nothing.
    EXPECT_NE(Formatted(value.Find("Contents")), "(b)");
    EXPECT_EQ(Formatted(reader.Object()), "<</Contents (a)/V <</Contents " + Formatted(value.Find("Contents")) +
                                              "/DigestValue (c)/Reason (d)/Reference [<</Contents (e)/DigestValue " +
                                              Formatted(reference.Find("DigestValue")) + ">>]>>>>");
}

TEST(SignatureLoader, FindsWhereThePlaceholdersLie)
{
    // Contents also appears as an array element, where it is no key, and another array follows the
    // real one; neither may move the offsets.
    const std::string_view text = "<</A [/Contents] /B 1 /ByteRange [0 1 2 3  ] /Contents <00ff> /M (x) /Z [1]>>";
    CPdfFilePtr file;
    ASSERT_OK(CPdfFileMem::Create(AsBytes(text), file));
    CPdfSignatureDictionaryLoaderOffsets loader(*file);
    ASSERT_OK(file->ParseBytewise(loader));

    // The start is inclusive and the end exclusive. The brackets belong to the span, as do the
    // blanks inside them.
    const auto span = [&](auto offsets) { return text.substr(offsets.start, offsets.end - offsets.start); };
    EXPECT_EQ(span(loader.ByteRangeOffsets()), "[0 1 2 3  ]");
    EXPECT_EQ(span(loader.ContentsOffsets()), "<00ff>");
}
