/*
 * Tests what happens between the bytes of a file and a document that answers queries: versions,
 * repair, passwords, recovery from the cache directory, cancellation, object streams and loading
 * from several threads. Most tests build a PDF with NamedPages or CPdfBuilder, often let qpdf
 * encrypt or pack it, sometimes damage the bytes, and then open it and compare page counts, errors
 * or texts. The last two tests query the catalog and the resources of a page.
 */
#include "core/files/file_mem.h"
#include "core/streams/stream.h"
#include "core/version.h"
#include "core/xref/xrefs.h"
#include "document/fixtures.h"
#include "filters/security/permissions.h"

#include <filesystem>
#include <functional>
#include <thread>

namespace {

std::string WithCatalogEntries(std::string_view entries)
{
    CPdfBuilder pdf = NamedPages(1);
    pdf.AddCatalogEntries(entries);
    return pdf.Build();
}

/// The value in PDF syntax and, of a stream, its decoded data.
std::string Describe(CPdfDocument& document, CPdfObjectIdentifier id)
{
    const auto data = CPdfFileMem::Create();
    CPdfIndirectObject holder(&document);
    CPdfFileOutputStream stream(&document, *data, CPdfOutputStream::TData::Decoded);
    CPdfAsciiStringBuffer text;
    // The value is loaded and formatted first, and only a stream is loaded a second time, into the
    // file that takes its decoded data. A failure at any of these steps gives the one word that
    // callers compare with.
    if (Failed(document.LoadObject(id, holder)) || Failed(holder.Object()->Format(text)) ||
        (holder.IsStream() && Failed(document.LoadObject(id, stream))))
        return "failed";
    return std::string(text.View()) + std::string(AsText(data->Contents()));
}

TEST(Open, TakesTheHigherOfHeaderAndCatalogVersion)
{
    // The header says 1.4 in every case, which counts as 104. A higher name in the catalog wins
    // (106), a lower one loses, and a string in place of a name is passed over. A name without a
    // minor number fails the open, and then there is no document to ask.
    const struct {
        std::string_view entry;
        TPdfError error;
        uint32_t version;
    } cases[] = {
        {"", TPdfError::None, 104},
        {"/Version /1.6", TPdfError::None, 106},
        {"/Version /1.2", TPdfError::None, 104},
        {"/Version (1.7)", TPdfError::None, 104},
        {"/Version /2", TPdfError::Unexpected, 0},
    };
    for (const auto& [entry, error, version] : cases) {
        CPdfDocumentPtr document;
        // The replacement overwrites the three characters after "%PDF-". The four bytes put in
        // front shift every offset in the file, and the open must cope with that too.
        EXPECT_EQ(TryOpenDocument("junk" + WithCatalogEntries(entry).replace(5, 3, "1.4"), document), error) << entry;
        EXPECT_EQ(document ? document->Version().Value() : 0, version) << entry;
    }
    CPdfDocumentPtr document;
    // With 2000 spaces before it the header is no longer accepted, so the distance at which it is
    // looked for has a limit.
    EXPECT_EQ(TryOpenDocument(std::string(2000, ' ') + WithCatalogEntries(""), document), TPdfError::NotPdf);
}

TEST(Open, RepairsMisplacedObjectsOnlyWhileOpening)
{
    CPdfBuilder pdf = NamedPages(2);
    const uint32_t extra = pdf.Add("(extra)");
    const std::string sound = pdf.Build();
    // An entry of a cross-reference table holds its offset in ten digits, so the true offset of
    // the object is formatted that way, found and replaced by 20. The newline in the search keeps
    // "2 0 obj" from matching inside "12 0 obj", and the 1 steps over it again.
    const auto misplace = [&](uint32_t number) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "%010zu", sound.find("\n" + std::to_string(number) + " 0 obj") + 1);
        return Replaced(sound, offset, "0000000020");
    };

    // Opening needs the page tree, so its wrong offset is noticed at once and the table is
    // rebuilt. The repair counts as a modification but is no step that could be undone.
    const auto repaired = OpenEditableDocument(misplace(CPdfBuilder::kPageTree));
    EXPECT_EQ(repaired->PageCount(), 2u);
    EXPECT_TRUE(repaired->IsModified());
    EXPECT_FALSE(repaired->CanUndo());

    // Opening does not need the extra string, so the damage shows only when the string is loaded.
    // By then nothing is rebuilt: a wrong offset answers Unexpected, and a number without an entry
    // answers NotFound.
    const auto damaged = OpenEditableDocument(misplace(extra));
    CPdfIndirectObject holder(damaged);
    EXPECT_EQ(damaged->LoadObject({extra}, holder), TPdfError::Unexpected);
    EXPECT_EQ(damaged->LoadObject({999}, holder), TPdfError::NotFound);
    EXPECT_FALSE(damaged->XRefs().IsRebuilt());
}

TEST(Open, AFileCutInItsLastStartXRefIsRebuiltWithEveryPageAndSavedWhole)
{
    // The first revision has one page, the update 22 more; the cut leaves the revision before it in reach.
    for (const std::string& original :
         {NamedPages(1).Build(), Qpdf(NamedPages(1).Build(), {"--object-streams=generate"})}) {
        const auto first = OpenEditableDocument(original);
        ASSERT_OK(InsertBlankPages(*first, 1, 22));
        const std::string updated = SavedBytes(*first);
        const size_t keyword = updated.rfind("startxref");
        ASSERT_GT(keyword, original.size());
        // The cuts fall right before the keyword, after "start", after the whole word but before
        // its number, and 20 bytes from the end. Falling back on the first revision would give 1
        // page where 1 + 22 are expected.
        for (const size_t cut : {keyword, keyword + 5, keyword + 9, updated.size() - 20}) {
            SCOPED_TRACE(testing::Message() << (original.find("/ObjStm") != std::string::npos ? "streams, " : "table, ")
                                            << "cut at " << cut - keyword << " into the keyword");
            const CTempDir dir;

            const auto document = OpenEditableDocument(updated.substr(0, cut));
            EXPECT_EQ(document->PageCount(), 23u);
            // An edit and a save follow, because a rebuilt table must also serve as the base of a
            // file that qpdf accepts: 23 pages less one are 22.
            ASSERT_OK(document->RemovePages(0, 1));
            const std::string saved = dir.Write("saved.pdf", SavedBytes(*document));
            EXPECT_EQ(QpdfComplaints(saved), "");
            EXPECT_EQ(CommandOutput({"qpdf", "--show-npages", saved}), "22\n");
        }
    }
}

TEST(Open, LoadsThePartsOnceThePasswordIsGiven)
{
    const auto document = OpenDocument(Qpdf(NamedPages(4).Build(), {"--object-streams=generate", "--encrypt", "user",
                                                                    "owner", "256", "--print=none", "--"}));
    CPdfAutoReleasePtr<CPdfPage> page;
    EXPECT_TRUE(document->RequiresPassword());
    // Until a password fits, a page cannot be loaded and the page count is 0 instead of an error.
    // A wrong password changes neither, so the right one can still be given afterwards.
    EXPECT_EQ(document->GetPage({3}, page), TPdfError::AccessDenied);
    EXPECT_EQ(document->Authenticate(u"wrong"), TPdfError::AccessDenied);
    EXPECT_EQ(document->PageCount(), 0u);

    ASSERT_OK(document->Authenticate(u"user"));
    EXPECT_EQ(document->PageCount(), 4u);
    EXPECT_FALSE(HasFlag(document->Permissions(), TPdfPermissionMask::PrintLowQuality));
    // Authenticating again with the owner password lifts the ban on printing that the user
    // password came with.
    ASSERT_OK(document->Authenticate(u"owner"));
    EXPECT_EQ(document->Permissions(), TPdfPermissionMask::All);
}

// A page that the catalog of an encrypted file holds in place is read with its strings as they were, in a document
// that can be changed as in one that cannot.
TEST(Open, APageHeldInTheCatalogOfAnEncryptedFileKeepsItsStrings)
{
    CPdfBuilder pdf;
    pdf.Set(CPdfBuilder::kCatalog,
            "<< /Type /Catalog /Pages << /Type /Page /MediaBox [0 0 100 100] /Note (in the page) >> >>");
    const std::string encrypted = Qpdf(pdf.Build(), {"--encrypt", "user", "owner", "256", "--"});
    for (const bool isEditable : {false, true}) {
        SCOPED_TRACE(isEditable ? "editable" : "read-only");
        const auto document = isEditable ? OpenEditableDocument(encrypted) : OpenDocument(encrypted);
        ASSERT_OK(document->Authenticate(u"user"));
        ASSERT_EQ(document->PageCount(), 1u);
        CPdfObjectIdentifier id;
        CPdfDictionaryPtr page;
        // The file has no separate object for this page, yet GetPageId must answer an identifier
        // that LoadDictionary accepts. The string is decrypted along with the catalog, and
        // decrypting it once more under that identifier would garble it.
        ASSERT_OK(document->GetPageId(0, id));
        ASSERT_OK(document->LoadDictionary(id, page));
        EXPECT_EQ(page->GetValueOr("Note", CPdfByteString()), "in the page");
    }
}

TEST(Open, RecoversPushedStepsFromTheCacheDirectoryOverTheFileTheyWereMadeFor)
{
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
        bool recovers;
    } cases[] = {
        {"unchanged", [](const std::string&) {}, true},
        {"gone, so that the working copy stands in for it", [](const std::string& p) { std::filesystem::remove(p); },
         true},
        {"rewritten by another program", [](const std::string& p) { WriteFile(p, NamedPages(5, "other").Build()); },
         false},
    };
    for (const auto& [name, change, recovers] : cases) {
        SCOPED_TRACE(name);
        const CTempDir dir;
        const std::string path = dir.Write("a.pdf", NamedPages(3).Build());
        const auto environment = PdfMake<CControlledEnvironment>();
        environment->platformOwned = true;
        CPdfDocumentPtr document;
        ASSERT_OK(CPdfDocument::Open(*environment, Utf16(path), {.makeWorkingCopy = true}, document));
        ASSERT_OK(document->RemovePages(0, 1));
        ASSERT_OK(document->PushState());
        // Letting the document go without Close leaves the working copy and the pushed step in the
        // cache directory, as a crash would. The file is changed after this, while no document has
        // it open.
        document = nullptr;

        change(path);
        document = environment->Open(path);
        EXPECT_EQ(document->IsCached(), recovers);
        if (!recovers) {
            // What the crash left is kept aside, and the file opens as it is.
            EXPECT_EQ(PageTexts(*document), "other0 other1 other2 other3 other4");
            EXPECT_FALSE(document->CanUndo());
            EXPECT_TRUE(FileExists(environment->cache / "cached.pdf.1"));
            EXPECT_TRUE(FileExists(environment->cache / ".update.1"));
            continue;
        }
        // The pushed removal of p0 has come back together with its history, so it can still be
        // undone.
        EXPECT_EQ(PageTexts(*document), "p1 p2");
        ASSERT_OK(document->Undo());
        EXPECT_EQ(PageTexts(*document), "p0 p1 p2");

        // With the flag cleared, Close takes the working copy out of the cache, and the closed
        // document then refuses to load objects.
        environment->platformOwned = false;
        document->Close(false);
        EXPECT_FALSE(FileExists(environment->cache / "cached.pdf"));
        CPdfIndirectObject holder(document);
        EXPECT_EQ(document->LoadObject({1}, holder), TPdfError::AccessDenied);
    }
}

TEST(Open, ACancelledBackgroundOpenReportsAndLeavesNothing)
{
    struct CObserver : CPdfLoadObjectObserver<CPdfDocument> {
        void OnLoad(CPdfDocument& document) override { pages = document.PageCount(); }
        void OnError(TPdfError reported) override { error = reported; }
        size_t pages = 0;
        TPdfError error = TPdfError::None;
    };
    const CTempDir dir;
    const std::u16string path = Utf16(dir.Write("a.pdf", NamedPages(3).Build()));
    for (const bool cancel : {false, true}) {
        const auto environment = PdfMake<CControlledEnvironment>();
        const auto observer = PdfMake<CObserver>();
        const auto signal = PdfMake<CTestSignal>();
        signal->isSet = cancel;
        // The checks follow without any wait, so the open must have reported by the time this call
        // returns. The observer takes the page count and keeps no reference, which is why the
        // cache must be empty after a successful open as well.
        PdfIgnore(CPdfDocument::OpenAsync(*environment, path, {.makeWorkingCopy = true}, signal, *observer, nullptr));
        EXPECT_EQ(observer->pages, cancel ? 0u : 3u);
        EXPECT_EQ(observer->error, cancel ? TPdfError::Canceled : TPdfError::None);
        EXPECT_EQ(environment->cache.Entries(), std::vector<std::string>());
    }
}

TEST(Open, ObjectStreamsThatNeedEachOtherFail)
{
    // Objects 5 and 6 lie in the streams 3 and 4, each of which is described by the other's member.
    const auto objectStream = [](int number, int other) {
        const std::string ref = Ref(other);
        // For stream 3 the data is "5 0 5": member 5 at offset 0, then its value after the four
        // bytes that First counts. Length, filter and parameters all refer to the member of the
        // other stream, so neither can be decoded first.
        return std::to_string(number) + " 0 obj << /Type /ObjStm /N 1 /First 4 /Length " + ref + " /Filter " + ref +
               " /DecodeParms " + ref + " >> stream\n" + std::to_string(number + 2) + " 0 5\nendstream endobj\n";
    };
    std::string pdf = "%PDF-1.5\n";
    std::string rows;
    for (const std::string& object :
         {std::string("1 0 obj << /Pages 2 0 R >> endobj\n"), std::string("2 0 obj << /Kids [] >> endobj\n"),
          objectStream(3, 6), objectStream(4, 5)}) {
        // Each row has one byte for the type, two for the offset with the high byte first, and one
        // for the generation, as /W [1 2 1] says. The row is written before the object is
        // appended, while the size is still the object's offset.
        rows += {1, char(pdf.size() >> 8), char(pdf.size()), 0};
        pdf += object;
    }
    // Rows of type 2 name a containing stream and an index: 5 is in 3, 6 is in 4, and 7 is said to
    // lie in itself.
    rows += {2, 0, 3, 0, 2, 0, 4, 0, 2, 0, 7, 0};
    pdf += "8 0 obj " + CPdfBuilder::Stream("/Size 8 /Index [1 7] /W [1 2 1] /Root 1 0 R", rows) +
           " endobj\nstartxref\n" + std::to_string(pdf.size()) + "\n%%EOF";

    const auto document = OpenDocument(pdf);
    CPdfIndirectObject holder(document);
    // The entry exists, so the failure below comes from loading and not from a missing number. The
    // load has to end with an error instead of going round between the two streams.
    ASSERT_TRUE(document->XRefs().Find({5}));
    EXPECT_TRUE(Failed(document->LoadObject({5}, holder)));
    EXPECT_EQ(document->LoadObject({7}, holder), TPdfError::Unexpected);
}

TEST(Open, AHolderServesForObjectsInAndOutsideObjectStreams)
{
    CPdfBuilder pdf = NamedPages(1);
    pdf.AddCatalogEntries("/Extra " + Ref(pdf.AddStream("/Note (in the clear)", "data")));
    const auto document =
        OpenDocument(Qpdf(pdf.Build(), {"--object-streams=generate", "--encrypt", "", "owner", "256", "--"}));
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    ASSERT_OK(document->GetCatalog(catalog));

    // One holder takes a page tree from an object stream, whose strings are not encrypted one by
    // one, and then a stream object, whose strings are. What it kept from the first must not stop
    // the note from being decrypted. The empty user password makes Authenticate unnecessary.
    CPdfIndirectObject holder(document);
    const CPdfObjectIdentifier pages = catalog->GetValueOr("Pages", CPdfObjectIdentifier());
    ASSERT_TRUE(document->XRefs().Find(pages)->compressed);
    ASSERT_OK(document->LoadObject(pages, holder));
    ASSERT_OK(document->LoadObject(catalog->GetValueOr("Extra", CPdfObjectIdentifier()), holder));
    EXPECT_EQ(holder.Dictionary()->GetValueOr("Note", CPdfByteString()), "in the clear");
}

TEST(Open, EightThreadsLoadWhatOneDoesWhileASaveRuns)
{
    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", Qpdf(NamedPages(300).Build(), {"--object-streams=generate", "--encrypt",
                                                                               "user", "owner", "256", "--"}));
    const auto document = PdfMake<CControlledEnvironment>()->Open(path);
    ASSERT_OK(document->Authenticate(u"user"));
    // A pushed page makes the threads read objects of the new step as well as those of the file.
    ASSERT_OK(InsertBlankPages(*document, 0, 1));
    ASSERT_OK(document->PushState());

    std::vector<std::pair<CPdfObjectIdentifier, std::string>> expected;
    for (const auto& entry : document->XRefs().Entries()) {
        // The cross-reference stream is not encrypted, so it cannot be read through the document.
        if (const std::string object = Describe(*document, entry.id); object != "failed")
            expected.emplace_back(entry.id, object);
    }
    // 300 pages, their 300 contents and 100 nodes make 700, and the font, the catalog and the root
    // come on top.
    ASSERT_GT(expected.size(), 700u);

    std::atomic<int> started = 0;
    std::vector<std::jthread> threads;
    for (size_t thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&, thread] {
            ++started;
            for (size_t i = 0; i < 3 * expected.size(); ++i) {
                // Each thread starts 97 entries further on than the one before and goes round the
                // list three times, so different objects are loaded at the same moment.
                const auto& [id, object] = expected[(i + thread * 97) % expected.size()];
                ASSERT_EQ(Describe(*document, id), object);
            }
        });
    }
    // The save starts only when all eight threads are running, or it might be over before they
    // load anything.
    while (started < 8)
        std::this_thread::yield();
    ASSERT_OK(document->Save(Utf16(path), nullptr));
    // Clearing the vector joins the threads. Only then is the saved file read, whose first seven
    // characters show the blank page and the two after it.
    threads.clear();
    EXPECT_EQ(PageTexts(path, "user").substr(0, 7), "_ p0 p1");
}

TEST(Queries, ReadTheCatalogsSettings)
{
    CPdfDocument::TPageLayout layout{};
    CPdfDocument::TPageMode mode{};
    auto document =
        OpenDocument(WithCatalogEntries("/PageLayout /TwoPageRight /PageMode /UseOC /MarkInfo << /Marked true >>"));
    ASSERT_OK(document->GetPageLayout(layout));
    ASSERT_OK(document->GetPageMode(mode));
    EXPECT_EQ(layout, CPdfDocument::TPageLayout::TwoPageRight);
    EXPECT_EQ(mode, CPdfDocument::TPageMode::UseOC);
    EXPECT_TRUE(document->IsTagged());

    // An unknown name answers Unexpected and a value that is not a name answers InvalidArgument,
    // while a mark that is a number and not a boolean just counts as not tagged.
    document = OpenDocument(WithCatalogEntries("/PageLayout /Other /PageMode (UseOC) /MarkInfo << /Marked 1 >>"));
    EXPECT_EQ(document->GetPageLayout(layout), TPdfError::Unexpected);
    EXPECT_EQ(document->GetPageMode(mode), TPdfError::InvalidArgument);
    EXPECT_FALSE(document->IsTagged());
}

TEST(Queries, LoadResourceResolvesFontsButNotXObjects)
{
    CPdfBuilder pdf;
    const int target = pdf.Add("<< /A 1 >>");
    const int category = pdf.Add("<< /R " + Ref(target) + " /Lost 99 0 R >>");
    // Fonts and XObjects share one dictionary, so a difference in the answers can come only from
    // the category asked for.
    pdf.AddPage("", "/Font " + Ref(category) + " /XObject " + Ref(category) + " /Pattern 7");
    const auto document = OpenDocument(pdf.Build());
    CPdfDictionaryPtr resources;
    ASSERT_OK(LoadPage(*document)->GetResources(resources));

    CPdfObjectPtr object;
    ASSERT_OK(document->LoadResource(*resources, "Font", "R", object));
    EXPECT_TRUE(object->Dictionary());
    // Loading a font also puts it into the resources in place of its reference, so the next lookup
    // finds the same object. An XObject stays a reference for the caller to load.
    EXPECT_EQ(resources->Find("Font")->Dictionary()->Find("R"), object.Ptr());
    ASSERT_OK(document->LoadResource(*resources, "XObject", "R", object));
    EXPECT_TRUE(object->IsReference());
    EXPECT_EQ(document->LoadResource(*resources, "Font", "Lost", object), TPdfError::NotFound);
    EXPECT_EQ(document->LoadResource(*resources, "Pattern", "R", object), TPdfError::InvalidArgument);
}

}  // namespace
