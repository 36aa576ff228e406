/*
 * Checks that a document's descriptive properties agree between the two places that hold them, the
 * trailer's Info dictionary and the XMP packet of the catalog. Open builds a small PDF from raw
 * Info entries and a raw packet; the tests then edit it through info objects fetched anew, save it
 * and reopen the bytes, so that what was stored is compared and not only what is in memory.
 * InfoKeys and InfoText look at the dictionary itself, Title and Phrases at the merged view. Where
 * the packet must be readable by others, pdfinfo extracts it and xmllint queries it, while qpdf
 * judges or decrypts the file.
 */
#include "navigation/metadata/document_info.h"

#include "core/streams/buffered_stream.h"
#include "core/trace.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using TInfoPtr = CPdfAutoReleasePtr<CPdfDocumentInfo>;

const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string kDublinCore = "http://purl.org/dc/elements/1.1/";
const std::string kBasic = "http://ns.adobe.com/xap/1.0/";
const std::string kPdf = "http://ns.adobe.com/pdf/1.3/";

/// With other prefixes than the ones that the engine would choose.
std::string Packet(const std::string& attributes, const std::string& properties)
{
    // The attributes land in the start tag of the one r:Description and the properties between its
    // tags, so a case can give a property in either form. Only the prefixes x, r, d and b are
    // bound here; a case that uses another one has to declare it, as the tests do with xmlns:f and
    // xmlns:p.
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><r:RDF xmlns:r='" +
           kRdf + "'>\n<r:Description r:about='' xmlns:d='" + kDublinCore + "' xmlns:b='" + kBasic + "' " + attributes +
           ">\n" + properties + "\n</r:Description></r:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// An empty string leaves its part out altogether: Open("") has neither an Info nor a packet, which
// is not the same as having empty ones.
CPdfDocumentPtr Open(const std::string& infoEntries, const std::string& packet = {})
{
    CPdfBuilder pdf;
    pdf.AddTextPage("page");
    if (!infoEntries.empty())
        pdf.AddTrailerEntries("/Info " + Ref(pdf.Add("<<" + infoEntries + ">>")));
    if (!packet.empty())
        pdf.AddCatalogEntries("/Metadata " + Ref(pdf.AddStream("/Type /Metadata /Subtype /XML", packet)));
    return OpenEditableDocument(pdf.Build());
}

// The object is asked of the document at each call, so an edit made in one statement is seen in
// the next only because it went through the document. The temporary pointer lives to the end of
// the full expression, long enough for a call chained to it.
TInfoPtr Info(CPdfDocument& document)
{
    TInfoPtr info;
    REQUIRE_OK(document.GetDocumentInfo(info));
    return info;
}

// Keeps two outcomes apart: "(none)" means that the title is missing, while "" means that it was
// found and its text is empty. Errors that AllowMissing does not let pass stop the test.
std::string Title(CPdfDocument& document, std::optional<std::string_view> language = {})
{
    CPdfStringBuffer title;
    const TPdfError result = Info(document)->GetTitle(language, title);
    REQUIRE_OK(AllowMissing(result));
    return Failed(result) ? "(none)" : Utf8(title);
}

// The brackets show where a phrase begins and ends, so blanks inside a phrase and separators
// between phrases cannot be confused, as in "[ ][a]".
std::string Joined(const CPdfDocumentInfo::TPhrases& phrases)
{
    std::string joined;
    for (const auto& phrase : phrases)
        joined += "[" + Utf8(phrase) + "]";
    return joined;
}

// One helper serves both the authors and the keywords, the getter being passed as a member
// pointer. Unary * binds tighter than .*, so the pointer is dereferenced first and the getter is
// then called on the info object.
std::string Phrases(CPdfDocument& document, TPdfError (CPdfDocumentInfo::*get)(CPdfDocumentInfo::TPhrases&))
{
    CPdfDocumentInfo::TPhrases phrases;
    REQUIRE_OK((*Info(document).*get)(phrases));
    return Joined(phrases);
}

// Bypasses the info object, so a test sees which entries the dictionary really has, whatever their
// values are. The document must have an Info, and the expected strings follow the order in which
// the dictionary iterates.
std::string InfoKeys(CPdfDocument& document)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* info = nullptr;
    REQUIRE_OK(document.Trailer()->GetValueEx("Info", info, resolver));
    std::string keys;
    for (const auto& [key, value] : *info)
        keys += "/" + std::string(key.View());
    return keys;
}

/// The text of an Info entry as stored, or "(none)".
std::string InfoText(CPdfDocument& document, std::string_view key)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* info = nullptr;
    REQUIRE_OK(document.Trailer()->GetValueEx("Info", info, resolver));
    CPdfStringBuffer text;
    return Succeeded(info->GetValueEx(key, text, resolver)) ? Utf8(text) : "(none)";
}

// Matches by namespace and local name, so the query holds whatever prefixes the packet uses and
// xmllint needs no prefix registered. Neither argument may contain an apostrophe, which would end
// the XPath literal.
std::string Step(const std::string& uri, const std::string& name)
{
    return "/*[namespace-uri()='" + uri + "' and local-name()='" + name + "']";
}

TEST(DocumentInfo, WritesAPacketThatOthersRead)
{
    // Each Info entry has its own part: Custom has no counterpart in the packet, Producer is
    // missing from the packet and has to be carried into it, Author is overwritten and Subject is
    // removed.
    const auto document =
        Open("/Custom (kept) /Producer (old) /Author (Someone) /Subject (gone)",
             Packet("xmlns:f='urn:foreign' f:attribute='a&amp;&lt;&#10;'", "<f:element>b</f:element>"));
    // Holds characters that XML must escape and one beyond the Basic Multilingual Plane, which
    // takes a surrogate pair in UTF-16.
    const std::u16string title = u"<A & \U0001F600>";
    ASSERT_OK(Info(*document)->SetTitle(title));
    ASSERT_OK(Info(*document)->SetAuthors(u"Smith; \"Doe, Jane\""));
    ASSERT_OK(Info(*document)->SetKeywords(u"one, two words"));
    ASSERT_OK(Info(*document)->ResetSubject());

    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", SavedBytes(*document));
    EXPECT_EQ(QpdfComplaints(path), "");
    const std::string packet = CommandOutput({"pdfinfo", "-meta", path});
    const std::string item = Step(kRdf, "li");
    // XPath counts from 1, so [2] is the second item. The keywords are expected twice, as items of
    // a Bag and as one string in which "two words" is quoted. The foreign attribute must come back
    // with its line feed, which XML turns into a space unless it is written as a character
    // reference.
    const std::pair<std::string, std::string> queries[] = {
        {Step(kDublinCore, "title") + Step(kRdf, "Alt") + item + "[@xml:lang='x-default']", Utf8(title)},
        {Step(kDublinCore, "creator") + Step(kRdf, "Seq") + item + "[2]", "Doe, Jane"},
        {Step(kDublinCore, "subject") + Step(kRdf, "Bag") + item + "[2]", "two words"},
        {Step(kPdf, "Keywords"), "one; \"two words\""},
        {Step(kPdf, "Producer"), "old"},
        {Step("urn:foreign", "element"), "b"},
        {"/@*[namespace-uri()='urn:foreign']", "a&<\n"},
    };
    for (const auto& [query, value] : queries) {
        // Step begins with a slash, so the one added here makes "//" and finds the Description at
        // any depth.
        const std::string expression = "string(/" + Step(kRdf, "Description") + query + ")";
        // xmllint ends its output with a line feed of its own, hence the one added to the expected
        // value.
        EXPECT_EQ(CommandOutput({"xmllint", "--xpath", expression, "-"}, packet), value + "\n") << query;
    }

    const auto reopened = OpenDocument(ReadFile(path));
    EXPECT_EQ(Title(*reopened), Utf8(title));
    EXPECT_EQ(Phrases(*reopened, &CPdfDocumentInfo::GetAuthor), "[Smith][Doe, Jane]");
    EXPECT_EQ(Phrases(*reopened, &CPdfDocumentInfo::GetKeywords), "[one][two words]");
    // Entries that the Info had stay, in step with the packet; those it lacked stay in the packet alone.
    EXPECT_EQ(InfoKeys(*reopened), "/Author/Custom/ModDate/Producer");
    EXPECT_EQ(InfoText(*reopened, "Author"), "Smith; \"Doe, Jane\"");
    EXPECT_EQ(InfoText(*reopened, "Producer"), "old");
}

TEST(DocumentInfo, TheLaterDateDecidesBetweenInfoAndPacket)
{
    // Dates are compared as instants and a tie goes to the packet: 14:00 at +02:00 is 12:00Z, the
    // packet's own time, so "packet" wins. In the fourth case the packet's 12:00 at +01:00 is
    // 11:00Z, so the Info is later. A date that cannot be read loses to one that can.
    const struct {
        std::string infoDate, packetDate, title;
    } cases[] = {
        {"D:20200101120001Z", "2020-01-01T12:00:00Z", "info"},
        {"D:20200101115959Z", "2020-01-01T12:00:00Z", "packet"},
        {"D:20200101140000+02'00'", "2020-01-01T12:00:00Z", "packet"},
        {"D:20200101120000Z", "2020-01-01T12:00:00+01:00", "info"},
        {"D:20200101120000Z", "soon", "info"},
        {"yesterday", "2020-01-01T12:00:00Z", "packet"},
    };
    for (const auto& [infoDate, packetDate, title] : cases) {
        const auto document =
            Open("/Title (info) /Author (a, b) /Keywords 7 /CreationDate (never) /ModDate (" + infoDate + ")",
                 Packet("b:ModifyDate='" + packetDate + "'", "<d:title><r:Alt><r:li>packet</r:li></r:Alt></d:title>"));
        EXPECT_EQ(Title(*document), title) << infoDate << " " << packetDate;
        // The packet has no authors, so they come from the Info even where the packet is the later
        // one: the date decides only about properties that both sides have.
        EXPECT_EQ(Phrases(*document, &CPdfDocumentInfo::GetAuthor), "[a][b]");
        // Bringing the two sides together for reading must not count as an edit.
        EXPECT_FALSE(document->IsModified());
        ASSERT_OK(Info(*document)->SetProducer(u"new"));
        // The new Producer is not added to an Info that lacked it, and entries with unusable
        // values, such as the number under Keywords and the date "never", are kept.
        EXPECT_EQ(InfoKeys(*OpenDocument(SavedBytes(*document))), "/Author/CreationDate/Keywords/ModDate/Title");
    }
}

TEST(DocumentInfo, ReadsDatesStoredAsText)
{
    // Spells ASCII text as a hexadecimal UTF-16 string with its byte order mark: "D" is 0x44 and
    // becomes 0044. A character above 0x7F would not fit, since the high byte is fixed at 00.
    const auto utf16 = [](std::string_view text) {
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        std::string hex = "<FEFF";
        for (const char c : text)
            hex += {'0', '0', kDigits[c >> 4], kDigits[c & 15]};
        return hex + ">";
    };
    const auto document =
        Open("/CreationDate " + utf16("D:20200101120000+01'00'") + " /ModDate " + utf16("D:20210101120000Z"));
    CPdfStringBuffer date;
    ASSERT_OK(Info(*document)->GetCreationDate(date));
    EXPECT_EQ(Utf8(date), "2020-01-01T12:00:00+01:00");
    ASSERT_OK(Info(*document)->GetModificationDate(date));
    EXPECT_EQ(Utf8(date), "2021-01-01T12:00:00Z");

    ASSERT_OK(Info(*document)->SetProducer(u"new"));
    const CTempDir dir;
    const std::string packet = CommandOutput({"pdfinfo", "-meta", dir.Write("a.pdf", SavedBytes(*document))});
    // The property may be written as an element or as an attribute, so the query takes the union
    // of both. The expected value keeps the offset +01:00; the time is not converted to UTC.
    const std::string expression = "string(//" + Step(kBasic, "CreateDate") + "|//@*[local-name()='CreateDate'])";
    EXPECT_EQ(CommandOutput({"xmllint", "--xpath", expression, "-"}, packet), "2020-01-01T12:00:00+01:00\n");
}

TEST(DocumentInfo, ReadsReplacesAndRemovesEveryFormOfAProperty)
{
    // Neither item is marked x-default, so a request without a language takes the first one,
    // trimmed from " Titel " to "Titel". A language that is not there, "fr" below, gives an empty
    // text and not a missing title.
    const std::string languages =
        "<d:title><r:Alt><r:li xml:lang='de'> Titel </r:li><r:li xml:lang='en' r:value='title'/></r:Alt></d:title>";
    const struct {
        std::string packet;
        std::optional<std::string_view> language;
        std::string title;
    } cases[] = {
        {Packet("d:title=' attribute '", ""), {}, "attribute"},
        {Packet("", "<d:title><r:Description><r:value>inner</r:value></r:Description></d:title>"), {}, "inner"},
        {Packet("", "<own:title xmlns:own='" + kDublinCore + "'>own</own:title>"), {}, "own"},
        {Packet("", languages), {}, "Titel"},
        {Packet("", languages), "en", "title"},
        {Packet("", languages), "fr", ""},
        {Packet("", "<d:title>two<r:Alt/></d:title>"), {}, ""},
        {"<r:RDF xmlns:r='" + kRdf + "' xmlns:d='" + kDublinCore + "'><r:Description d:title='bare'/></r:RDF>",
         {},
         "bare"},
        {Packet("d:title='broken'", "<open>"), {}, "(none)"},
    };
    // Setting must replace whatever form was there with an x-default item, and resetting must then
    // leave no older form behind to be read again. Both are checked on reopened bytes.
    for (const auto& [packet, language, title] : cases) {
        SCOPED_TRACE(packet);
        const auto document = Open("", packet);
        EXPECT_EQ(Title(*document, language), title);
        ASSERT_OK(Info(*document)->SetTitle(u"new"));
        EXPECT_EQ(Title(*OpenDocument(SavedBytes(*document)), "x-default"), "new");
        ASSERT_OK(Info(*document)->ResetTitle());
        EXPECT_EQ(Title(*OpenDocument(SavedBytes(*document))), "(none)");
        // Resetting a property that is already gone succeeds and must not mark the info as
        // modified.
        ASSERT_OK(Info(*document)->ResetTitle());
        EXPECT_FALSE(Info(*document)->IsModified());
    }
}

TEST(DocumentInfo, KeepsTextsThatXmlCannotHold)
{
    // The title holds a, a lone high surrogate, b, a lone low surrogate and a NUL. Each lone
    // surrogate reads back as U+FFFD and the NUL is dropped. The creator starts with the UTF-8
    // mark, but the byte FF after it is not valid UTF-8; its entry still has to survive the save.
    const auto document = Open("/Title <FEFF0061D8000062DC000000> /Creator <EFBBBFFF>");
    ASSERT_OK(Info(*document)->SetSubject(u"s"));
    const auto reopened = OpenDocument(SavedBytes(*document));
    EXPECT_EQ(Title(*reopened), "a\uFFFDb\uFFFD");
    EXPECT_EQ(InfoKeys(*reopened), "/Creator/ModDate/Title");
}

/// The decoded bytes of the catalog's metadata stream, as stored.
std::string StoredPacket(CPdfDocument& document)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* catalog = nullptr;
    REQUIRE_OK(document.Trailer()->GetValueEx("Root", catalog, resolver));
    CPdfBufferedStream stream(&document, CPdfIndirectObject::TEncryption::Decrypted);
    REQUIRE_OK(document.LoadObject(catalog->GetValueOr("Metadata", CPdfObjectIdentifier()), stream));
    return std::string(AsText(stream.Data()));
}

TEST(DocumentInfo, SetsAsideAPacketThatItCannotReadAndKeepsItStored)
{
    // The sink lambda captures nothing, so the list that it fills needs static storage. It is
    // cleared for each case.
    static std::vector<std::string> traced;
    // A thousand elements of a thousand attributes: each bound of the reader holds, their product does not.
    std::string attributes;
    // Each element counts as itself and its 999 attributes, 1000 in all; 1001 of them make
    // 1,001,000, just over the limit of 1,000,000.
    for (int i = 0; i < 999; ++i)
        attributes += " a" + std::to_string(i) + "=''";
    const struct {
        std::string packet;
        std::string_view why;
    } cases[] = {
        {Packet("xmlns:p='" + kPdf + "'", "<p:Producer><a/><a/></p:Producer>"),
         "has a property that cannot be read as XMP"},
        {"<x:xmpmeta xmlns:x='adobe:ns:meta/'>", "cannot be read"},
        {"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", "is no XMP packet"},
        {Packet("xmlns:p='" + kPdf + "'", "<p:Wide>" + Repeated("<e" + attributes + "/>", 1001) + "</p:Wide>"),
         "holds more than 1000000 elements and attributes"},
    };
    for (const auto& [packet, why] : cases) {
        traced.clear();
        const TPdfTraceSink previous = PdfSetTraceSink([](std::string_view text) { traced.emplace_back(text); });
        const auto document = Open("/Producer (info)", packet);
        CPdfStringBuffer producer;
        // A check that left the test at this point would skip the next line and leave the sink
        // installed for later tests, so this one only records a failure.
        EXPECT_OK(Info(*document)->GetProducer(producer)) << why;
        PdfSetTraceSink(previous);
        EXPECT_EQ(Utf8(producer), "info") << why;
        EXPECT_THAT(traced, testing::ElementsAre("[XMP] The metadata packet " + std::string(why) +
                                                 ": it is set aside, and kept as it is stored\n"));

        // The save stamps its date into the Info alone.
        CPdfObjectIdentifier id;
        // An unrelated object gives the document something to save without touching the info.
        ASSERT_OK(document->AddObject(*ParseObject("<</Edit true>>"), id));
        const auto reopened = OpenDocument(SavedBytes(*document));
        // Compared inside EXPECT_TRUE because the widest packet is several megabytes long and
        // would otherwise be printed on failure.
        EXPECT_TRUE(StoredPacket(*reopened) == packet) << why;
        EXPECT_EQ(InfoKeys(*reopened), "/ModDate/Producer") << why;
    }
}

TEST(DocumentInfo, StampsANewDocument)
{
    const auto document = CreateDocument();
    CPdfStringBuffer date;
    ASSERT_OK(Info(*document)->GetCreationDate(date));
    ASSERT_OK(Info(*document)->SetCreator(u"tool"));
    ASSERT_OK(Info(*document)->SetTitle(u"\u00E9"));
    CPdfAsciiStringBuffer packet;
    ASSERT_OK(Info(*document)->GetMetadataPacket(packet));
    // The date depends on the clock, so it is spliced in from the getter. Properties are grouped
    // in one Description per namespace, and the title's accented letter is written as a character
    // reference, which keeps the packet ASCII.
    EXPECT_EQ(packet.View(), R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf=")" + kRdf + R"(">
  <rdf:Description rdf:about="" xmlns:xmp=")" +
                                 kBasic + R"(">
   <xmp:CreateDate>)" + Utf8(date) +
                                 R"(</xmp:CreateDate>
   <xmp:CreatorTool>tool</xmp:CreatorTool>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:dc=")" +
                                 kDublinCore + R"(">
   <dc:title>
    <rdf:Alt>
     <rdf:li xml:lang="x-default">&#x00e9;</rdf:li>
    </rdf:Alt>
   </dc:title>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>)");
    // A new document has a creation date at once, but a modification date only after it has been
    // saved.
    EXPECT_EQ(Info(*document)->GetModificationDate(date), TPdfError::NotFound);
    EXPECT_OK(Info(*OpenDocument(SavedBytes(*document)))->GetModificationDate(date));
}

TEST(DocumentInfo, UndoingItsCreationLeavesTheNumbersToOthers)
{
    // Declared before the document, so it is destroyed after it and outlives the registration.
    struct : IPdfDocumentObserver {
        void OnDocumentInfoChanged() override { ++changes; }
        int changes = 0;
    } observer;
    const auto document = Open("");
    document->SetObserver(&observer);
    ASSERT_OK(Info(*document)->SetTitle(u"title"));
    ASSERT_OK(document->PushState());
    ASSERT_OK(document->Undo());
    ASSERT_OK(document->Redo());
    EXPECT_EQ(Title(*document), "title");
    ASSERT_OK(document->Undo());
    // One notice each for the title's arrival, the undo, the redo and the second undo.
    EXPECT_EQ(observer.changes, 4);
    const CTempDir dir;
    EXPECT_EQ(QpdfComplaints(dir.Write("a.pdf", SavedBytes(*document))), "");

    // The numbers that the undone title had taken may be handed out again. If the save still wrote
    // the info or the packet under one of them, a bookmark object would be lost.
    CPdfObjectIdentifier ids[3];
    for (CPdfObjectIdentifier& id : ids)
        ASSERT_OK(document->AddObject(*ParseObject("<</Title (bookmark)>>"), id));
    const auto reopened = OpenDocument(SavedBytes(*document));
    EXPECT_EQ(Title(*reopened), "(none)");
    for (const CPdfObjectIdentifier id : ids)
        EXPECT_THAT(AllObjects(*reopened)[id.number], HasSubstr("bookmark"));
}

TEST(DocumentInfo, EncryptsThePacketOnlyWhenTheFileDoes)
{
    for (const bool isClear : {false, true}) {
        const CTempDir dir;
        std::vector<std::string> command{"qpdf", dir.Write("a.pdf", SavedBytes(*Open("", Packet("d:title='old'", "")))),
                                         "-",    "--encrypt",
                                         "",     "owner",
                                         "256"};
        // Has to come before the "--" that ends qpdf's encryption options.
        if (isClear)
            command.push_back("--cleartext-metadata");
        command.push_back("--");
        const auto document = OpenEditableDocument(CommandOutput(command));
        EXPECT_EQ(Title(*document), "old");
        ASSERT_OK(Info(*document)->SetTitle(u"visible"));
        const std::string saved = SavedBytes(*document);
        // With clear metadata the title must be found in the raw bytes, so the packet may be
        // neither encrypted nor compressed; otherwise it must not be found.
        EXPECT_EQ(saved.find("visible") != std::string::npos, isClear);
        // Shows that the title was really written, without which its absence from the raw bytes
        // would prove nothing.
        EXPECT_THAT(CommandOutput({"qpdf", "--decrypt", "--qdf", dir.Write("b.pdf", saved), "-"}),
                    HasSubstr("visible"));
        EXPECT_EQ(Title(*OpenDocument(saved)), "visible");
    }
}

TEST(Phrases, SplitAndJoin)
{
    const struct {
        std::string text, phrases, joined;
    } cases[] = {
        {" \t", "", ""},
        {"a;;b ,", "[a][b]", "a; b"},
        {R"(Smith, J.; "Doe, Jane")", "[Smith][J.][Doe, Jane]", R"(Smith; J.; "Doe, Jane")"},
        {R"(a b"c\"\\")", R"([a b][c"\])", R"("a b"; "c\"\\")"},
        {R"(a; "open\)", R"([a][ "open\])", R"(a; "\"open\\")"},
        {R"(" "; a; " "; b)", "[ ][a][ ][b]", "a; ; b"},
    };
    for (const auto& [text, expected, joined] : cases) {
        CPdfDocumentInfo::TPhrases phrases;
        ASSERT_OK(CPdfDocumentInfo::ParsePhrases(Utf16(text), phrases));
        EXPECT_EQ(Joined(phrases), expected);
        CPdfStringBuffer written;
        ASSERT_OK(CPdfDocumentInfo::SerializePhrases(phrases, written));
        EXPECT_EQ(Utf8(written), joined);
    }
}

}  // namespace
