/*
 * Copies objects from one document to another and checks the renumbered result. A test describes
 * source objects in pdf, and Copy opens the built file and remaps the references of a parsed
 * value, which pulls in all they reach. The map then leads from source identifiers to those in
 * destination, and Copied and NewRef look objects up through it. Both therefore need a copy to
 * have run first.
 */
#include "core/files/file_mem.h"
#include "core/objects/object_filter.h"
#include "core/streams/buffered_stream.h"
#include "support/check.h"
#include "support/document_file.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

namespace {

class ObjectCopy : public testing::Test {
protected:
    /// The first object that a test adds is number 5.
    ObjectCopy() { pdf.AddPage(""); }

    CPdfObjectPtr Copy(const std::string& file, std::string_view value, const TPdfRemapOptions& options = {})
    {
        CPdfObjectPtr object = ParseObject(value);
        // Changes object in place, so what is returned already refers to destination.
        REQUIRE_OK(RemapReferences(*object, *OpenDocument(file), *destination, map, options));
        return object;
    }

    /// The copy of a source object, and its stream data.
    std::string Copied(uint32_t number)
    {
        CPdfBufferedStream reader(destination);
        // The number must be in the map, as the result of Find is used unchecked, and the object
        // must be a dictionary or a stream.
        REQUIRE_OK(destination->LoadObject(*map.Find(CPdfObjectIdentifier{number}), reader));
        // Length depends on how the data was stored, and plain dictionaries have none, so the
        // result is ignored.
        PdfIgnore(reader.Dictionary()->Remove("Length"));
        return Formatted(reader.Object()) + std::string(AsText(reader.Data()));
    }

    std::string NewRef(uint32_t number) { return Ref(map.Find(CPdfObjectIdentifier{number})->number); }

    CPdfBuilder pdf;
    CPdfDocumentPtr destination = CreateDocument();
    CPdfIdentifierMap map;
};

}  // namespace

TEST_F(ObjectCopy, CopiesEachObjectOnceDepthFirst)
{
    pdf.AddStream("/A 8 0 R/B 6 0 R", "outer data");
    pdf.Add("<</Back 5 0 R/Missing 99 0 R/Null 7 0 R>>");
    pdf.Add("null");
    pdf.AddStream("/Filter/ASCIIHexDecode", "696e6e6572>");
    const CPdfObjectPtr root = Copy(pdf.Build(), "[5 0 R null [6 0 R]]");

    // New numbers follow the order of discovery: 5, then 8 through /A, then 6 through /B. The
    // root's own reference to 6 comes later and reuses its number.
    const uint32_t first = map.Find(CPdfObjectIdentifier{5})->number;
    EXPECT_EQ(Formatted(root), "[" + Ref(first) + " null [" + Ref(first + 2) + "]]");
    EXPECT_EQ(Copied(5), "<</A " + Ref(first + 1) + "/B " + Ref(first + 2) + ">>outer data");
    EXPECT_EQ(Copied(6), "<</Back " + Ref(first) + ">>");  // What the source lacks is null in the copy.
    // The filter entry is copied along, and the data still decodes through it.
    EXPECT_EQ(Copied(8), "<</Filter /ASCIIHexDecode>>inner");
}

TEST_F(ObjectCopy, LetsAFilterSkipReplaceAndRewrite)
{
    struct CFilter final : IPdfObjectFilter {
        TPdfError FilterObject(const CPdfObject&, CPdfObjectIdentifier id,
                               std::optional<CPdfObjectIdentifier>& other) override
        {
            // Leaving other empty lets the object be copied as usual. Here 6 becomes 77 1 wherever
            // it is referred to, and its own content is never followed.
            if (id.number == 6)
                other = {77, 1};
            return TPdfError::None;
        }
        TPdfError ShouldSkipEntry(const CPdfDictionary&, std::string_view key, const CPdfObject&, bool& skip) override
        {
            // Skipping keeps the entry but does not follow it, so /Parent 2 0 R comes through with
            // its source number.
            skip = key == "Parent";
            return TPdfError::None;
        }
        TPdfError FilterStream(const CPdfDictionary&, CPdfObjectIdentifier, const IPdfCancellationSignal*,
                               CPdfDictionaryPtr& dictionary, CPdfFilePtr& data) override
        {
            // The parsed object ends with this statement, so its dictionary needs a reference of
            // its own. The 6 0 R in it is remapped after this call, just like a source reference.
            dictionary = PdfRetain(ParseObject("<</New 6 0 R>>")->Dictionary());
            return CPdfFileMem::Create(AsBytes("new"), data);
        }
    } filter;
    pdf.Add("<</Parent 2 0 R/Replaced 6 0 R/Stream 7 0 R>>");
    pdf.Add("<</Unreached 1 0 R>>");
    pdf.AddStream("/Unreached 1 0 R", "old");
    Copy(pdf.Build(), "[5 0 R]", {.filter = &filter, .keepIdentifiers = true});

    EXPECT_EQ(Copied(5), "<</Parent 2 0 R/Replaced 77 1 R/Stream 7 0 R>>");
    EXPECT_EQ(Copied(7), "<</New 77 1 R>>new");
    // Only 5, 6 and 7 were met: neither the skipped entry nor the two /Unreached ones added
    // anything.
    EXPECT_EQ(map.Size(), 3u);
}

TEST_F(ObjectCopy, KeepsWhatThereIsOfAStreamThatIsCutShort)
{
    // The length that the stream claims is read where the source's numbers still hold.
    pdf.Add("<</Length 6 0 R>>stream\nthe rest");
    pdf.Add("99999");
    const std::string file = pdf.Build();
    Copy(file, "[5 0 R]");
    // The claimed 99999 bytes run past the end, so the data is all that follows in the file, later
    // objects included.
    EXPECT_EQ(Copied(5), "<<>>" + file.substr(file.find("the rest")));
}

TEST_F(ObjectCopy, FollowsAChainOfAnyLength)
{
    // One call per link would risk the stack at this depth. Every tenth object is a stream, so
    // both kinds have to continue the chain.
    constexpr int kLast = 50000;
    for (int number = 5; number < kLast; ++number) {
        const std::string next = "/Next " + Ref(number + 1);
        number % 10 == 0 ? pdf.AddStream(next, std::to_string(number)) : pdf.Add("<<" + next + ">>");
    }
    pdf.Add("<</Last true>>");
    Copy(pdf.Build(), "[5 0 R]");

    EXPECT_EQ(Copied(kLast), "<</Last true>>");
    EXPECT_EQ(Copied(1230), "<</Next " + NewRef(1231) + ">>1230");
}

// The middle stream has at least 5 MiB of counted numbers, so a lost or misplaced part would show.
// Its neighbours must keep their own data while it is copied.
TEST_F(ObjectCopy, KeepsTheDataOfStreamsBelowAndAboveOneTooLargeForMemory)
{
    std::string large;
    for (int i = 0; large.size() < (5 << 20); ++i)
        large += std::to_string(i) + ' ';
    pdf.AddStream("/Inner 6 0 R", "outer data");
    pdf.AddStream("/Inner 7 0 R", large);
    pdf.AddStream("", "inner data");
    const std::string file = pdf.Build();

    // Into another document the data goes as it is read; within one, it waits while the copy writes.
    for (const bool withinOne : {false, true}) {
        SCOPED_TRACE(withinOne ? "within one document" : "into another");
        // The entries of the round before name objects in another destination.
        map.Clear();
        const CDocumentFile stored(file);
        const CPdfDocumentPtr source = stored.Open();
        if (withinOne)
            destination = source;
        const CPdfObjectPtr root = ParseObject("[5 0 R]");
        REQUIRE_OK(RemapReferences(*root, *source, *destination, map, {}));

        EXPECT_EQ(Copied(5), "<</Inner " + NewRef(6) + ">>outer data");
        EXPECT_EQ(Copied(6), "<</Inner " + NewRef(7) + ">>" + large);
        EXPECT_EQ(Copied(7), "<<>>inner data");
    }
}
