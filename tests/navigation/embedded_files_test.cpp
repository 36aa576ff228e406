/*
 * Embeds files in PDFs and edits the name tree that lists them, comparing the result with what
 * qpdf and pdfdetach find in the saved bytes. A file specification is made by EmbedFile or written
 * out as raw objects, Enter puts a reference to it into the name dictionary, and the change
 * becomes an undo step when it is committed. List reads names and descriptions back through the
 * engine. The larger tests cover trees written by others, damaged trees, and hundreds of single
 * edits that are undone and redone while the tree must stay in small nodes.
 */
#include "core/failure_note.h"
#include "navigation/file_specification.h"
#include "navigation/name_dictionary.h"
#include "navigation/name_tree_update.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

namespace {

using testing::HasSubstr;

constexpr std::string_view kFiles = "EmbeddedFiles";

CPdfAutoReleasePtr<CPdfNameDictionary> Names(CPdfDocument& document)
{
    CPdfAutoReleasePtr<CPdfNameDictionary> names;
    REQUIRE_OK(document.GetNameDictionary(names));
    return names;
}

CPdfBuilder OnePage()
{
    CPdfBuilder pdf;
    pdf.AddTextPage("page");
    return pdf;
}

/// "name=description" for each attachment.
std::string List(CPdfDocument& document)
{
    // A document without the tree gives an empty list and not an error. An attachment without a
    // description is listed with nothing after the equals sign, as in "b=;".
    CPdfNameDictionary::TItems items;
    REQUIRE_OK(AllowMissing(Names(document)->LoadItems(kFiles, items)));
    std::string list;
    for (const auto& [name, value] : items) {
        CPdfFileSpecificationPtr file;
        REQUIRE_OK(CPdfFileSpecification::Load(document, *value, file));
        list += Utf8(name) + "=" + Utf8(file->Description()) + ";";
    }
    return list;
}

// The item is only a reference to the specification, which must therefore already be an object of
// the document. Nothing is committed here: the entry stays pending until a commit, a PushState or
// a save.
void Enter(CPdfDocument& document, std::u16string_view name, const CPdfFileSpecification& file)
{
    REQUIRE_OK(Names(document)->SetItem(kFiles, name, *CPdfSimpleObject::Create(file.Id())));
}

void Describe(CPdfDocument& document, std::u16string_view name, std::u16string_view description)
{
    CPdfObjectPtr value;
    CPdfFileSpecificationPtr file;
    REQUIRE_OK(Names(document)->LoadItem(kFiles, name, value));
    REQUIRE_OK(CPdfFileSpecification::Load(document, *value, file));
    REQUIRE_OK(file->SetDescription(description));
    REQUIRE_OK(file->Serialize(document));
    // Set again under the same name, so that the change is also part of the name dictionary's
    // pending edits.
    Enter(document, name, *file);
}

class CNameRecorder final : public CPdfNameDictionary::IObserver {
public:
    // Empties the record while returning it, so each expectation covers only what was heard since
    // the last call.
    std::string Take() { return std::exchange(m_heard, {}); }

private:
    void OnItemInserted(std::string_view, std::u16string_view name) override { m_heard += "+" + Utf8(name); }
    void OnItemRemoved(std::string_view, std::u16string_view name) override { m_heard += "-" + Utf8(name); }
    void OnItemModified(std::string_view, std::u16string_view name) override { m_heard += "~" + Utf8(name); }

    std::string m_heard;
};

/// Cancels once a megabyte has been read.
struct TImpatientListener final : IPdfProgressListener, IPdfCancellationSignal {
    void SetProgressMax(uint64_t value) override { max = value; }
    void SetProgress(uint64_t value) override { progress = value; }
    // Takes effect only when the same object is given both roles, since it cancels by the progress
    // that it has been told.
    bool IsCancelled() const override { return progress > 1 << 20; }

    uint64_t max = 0;
    uint64_t progress = 0;
};

TEST(EmbeddedFiles, ComeBackByteForByte)
{
    // Three megabytes, well past the point where the listener cancels. The generator has its
    // default seed, so the bytes are the same on each run.
    std::string noise(3 << 20, '\0');
    std::ranges::generate(noise, std::minstd_rand());
    const std::pair<std::string, std::string> files[] = {{"noise.bin", noise},
                                                         {"\u043E\u0442\u0447\u0451\u0442.pdf", OnePage().Build()}};
    const CTempDir dir;
    const auto document = OpenEditableDocument(OnePage().Build());
    for (const auto& [name, bytes] : files) {
        CPdfFileSpecificationPtr file;
        ASSERT_OK(document->EmbedFile(Utf16(dir.Write(name, bytes)), {}, u"about", nullptr, nullptr, file));
        Enter(*document, file->UnicodeFile(), *file);

        CPdfDictionaryPtr stream;
        ASSERT_OK(document->LoadDictionary(file->EmbeddedFileStream(), stream));
        // The media type follows from the extension: .pdf gets one and .bin gets none. Size below
        // is the length of the original file, 3,145,728 for the noise, however the stream is
        // stored.
        EXPECT_EQ(stream->GetValueOr("Subtype", CPdfName()), name.ends_with(".pdf") ? "application/pdf" : "");
        EXPECT_EQ(stream->Find("Params")->Dictionary()->GetValueOr("Size", 0), int(bytes.size()));
    }
    TImpatientListener listener;
    CPdfFileSpecificationPtr cancelled;
    EXPECT_EQ(document->EmbedFile(Utf16(dir / "noise.bin"), {}, {}, &listener, &listener, cancelled),
              TPdfError::Canceled);
    // The whole size is announced although the reading stopped early.
    EXPECT_EQ(listener.max, noise.size());

    const std::string path = dir.Write("saved.pdf", SavedBytes(*document));
    EXPECT_EQ(QpdfComplaints(path), "");
    // A directory of its own, so that an extracted file cannot be mistaken for the original of the
    // same name.
    const CTempDir detached;
    CommandOutput({"pdfdetach", "-enc", "UTF-8", "-saveall", "-o", detached.Path(), path});
    for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(ReadFile(detached / name) == bytes) << name;
        EXPECT_TRUE(CommandOutput({"qpdf", "--show-attachment=" + name, path}) == bytes) << name;
    }
}

TEST(EmbeddedFiles, RefusesWhatADocumentCannotHoldBeforeReadingItAll)
{
    const CTempDir dir;
    const std::string sparse = dir / "sparse.bin";
    WriteFile(sparse, "");
    // Gives the file a length of 300 MiB without writing its contents.
    std::filesystem::resize_file(sparse, 300 << 20);
    const auto document = OpenEditableDocument(OnePage().Build());
    // The two paths meet the limit differently: /dev/zero never ends and has no useful length, so
    // the bytes must be counted while reading, whereas the sparse file already shows its length.
    for (const std::string& path : {std::string("/dev/zero"), sparse}) {
        TImpatientListener listener;
        CPdfFileSpecificationPtr file;
        EXPECT_EQ(document->EmbedFile(Utf16(path), {}, {}, nullptr, &listener, file), TPdfError::Unsupported);
        EXPECT_THAT(PdfTakeFailureNote(TPdfError::Unsupported), HasSubstr("256 MiB")) << path;
        EXPECT_LE(listener.progress, uint64_t(256 << 20)) << path;
    }
    CPdfFileSpecificationPtr file;
    // The refusals must leave the document usable: a small file still goes in and is the only one
    // listed.
    ASSERT_OK(document->EmbedFile(Utf16(dir.Write("small.txt", "small")), {}, {}, nullptr, nullptr, file));
    Enter(*document, u"small.txt", *file);
    ASSERT_OK(document->PushState());
    const std::string path = dir.Write("saved.pdf", SavedBytes(*document));
    EXPECT_EQ(QpdfComplaints(path), "");
    EXPECT_EQ(CommandOutput({"pdfdetach", "-list", path}), "1 embedded files\n1: small.txt\n");
    EXPECT_EQ(CommandOutput({"qpdf", "--show-attachment=small.txt", path}), "small");
}

TEST(EmbeddedFiles, OfOtherProgramsAreEditedAndUndone)
{
    const CTempDir dir;
    const std::string data = dir.Write("data", "bytes");
    // Both keys attach the same file, so pdfdetach shows "data" for either; only the key and the
    // description tell them apart.
    const auto document = OpenEditableDocument(
        CommandOutput({"qpdf", dir.Write("a.pdf", OnePage().Build()), "-", "--add-attachment", data, "--key=a",
                       "--description=first", "--", "--add-attachment", data, "--key=b", "--"}));
    const auto names = Names(*document);
    CNameRecorder recorder;
    ASSERT_OK(names->AddObserver(recorder));

    Describe(*document, u"b", u"\u0416");
    ASSERT_OK(names->RemoveItem(kFiles, u"a"));
    // Set and removed before any commit, so the two cancel out and the observer must hear nothing
    // of them.
    ASSERT_OK(names->SetItem(kFiles, u"gone", *ParseObject("(x)")));
    ASSERT_OK(names->RemoveItem(kFiles, u"gone"));
    EXPECT_EQ(names->RemoveItem(kFiles, u"gone"), TPdfError::NotFound);
    ASSERT_OK(names->CommitModifications());
    // Heard at the commit in the order of the names, not of the edits: b was described before a
    // was removed.
    EXPECT_EQ(recorder.Take(), "-a~b");
    const std::string path = dir.Write("b.pdf", SavedBytes(*document));
    EXPECT_EQ(CommandOutput({"pdfdetach", "-list", path}), "1 embedded files\n1: data\n");
    EXPECT_THAT(CommandOutput({"qpdf", "--list-attachments", "--verbose", path}), HasSubstr("description: \u0416"));
    EXPECT_EQ(CommandOutput({"qpdf", "--show-attachment=b", path}), "bytes");

    ASSERT_OK(document->Undo());
    // The undo is reported as the reverse changes, so a comes back as an insertion.
    EXPECT_EQ(recorder.Take(), "+a~b");
    EXPECT_EQ(List(*document), "a=first;b=;");

    ASSERT_OK(names->RemoveItem(kFiles, u"b"));
    // Drops the pending removal of b, so the next commit reports c alone and b is still listed.
    ASSERT_OK(document->RestoreLastStableState());
    ASSERT_OK(names->SetItem(kFiles, u"c", *ParseObject("(x)")));
    ASSERT_OK(names->CommitModifications());
    EXPECT_EQ(recorder.Take(), "+c");
    EXPECT_EQ(List(*document), "a=first;b=;c=;");
}

TEST(NameDictionary, FindsKeysInAnyEncodingAndOrdersThemByBytes)
{
    CPdfBuilder pdf = OnePage();
    const auto file = [&] { return Ref(pdf.Add("<</F (f) /EF <</F " + Ref(pdf.AddStream("", "bytes")) + ">> >>")); };
    // One leaf has single-byte keys and the other UTF-16 ones. By bytes m (6D) comes before 80,
    // and both before FE, so the key for "a" lies after them although the letter itself sorts
    // before m. A search must compare keys as they are stored.
    const int first = pdf.Add("<</Limits [(m) (\\200)] /Names [(m) " + file() + " (\\200) " + file() + "]>>");
    const int second = pdf.Add("<</Limits [<FEFF0061> <FEFF0416>] /Names [<FEFF0061> " + file() + " <FEFF0062> " +
                               file() + " <FEFF0416> " + file() + "]>>");
    // Includes a reference that leads nowhere and a node without kids, neither of which may stop
    // the search or the edit.
    const int root = pdf.Add("<</Kids [" + Ref(first) + " 99 0 R <</Kids []>> " + Ref(second) + "]>>");
    pdf.AddCatalogEntries("/Names <</EmbeddedFiles " + Ref(root) + ">>");
    const auto document = OpenEditableDocument(pdf.Build());

    Describe(*document, u"a", u"new");
    ASSERT_OK(Names(*document)->RemoveItem(kFiles, u"b"));
    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", SavedBytes(*document));
    // Listed in the order of the text, where U+0416 comes before U+2022, the character that the
    // single byte 80 stands for.
    EXPECT_EQ(List(*OpenDocument(ReadFile(path))), "a=new;m=;\u0416=;\u2022=;");
    EXPECT_EQ(CommandOutput({"qpdf", "--show-attachment=a", path}), "bytes");

    CPdfDictionaryPtr leaf;
    ASSERT_OK(document->LoadDictionary({uint32_t(root)}, leaf));
    // Four names fit into the root itself. Keys have even indexes and values odd ones, so 4 and 6
    // are the third and fourth keys, and here byte order puts 80 before FE.
    const CPdfArray& pairs = *leaf->Find("Names")->Array();
    EXPECT_EQ(pairs.GetValueOr(4, CPdfByteString()), "\x80");
    EXPECT_EQ(pairs.GetValueOr(6, CPdfByteString()), "\xFE\xFF\x04\x16");
}

TEST(NameDictionary, DamageRefusesTheEditAndNotTheDocument)
{
    // A /Names that is no dictionary does not hinder the edit, a tree that is a plain number is
    // refused, and a leaf with three elements cannot be split into pairs and counts as corrupted.
    const std::pair<std::string, TPdfError> cases[] = {
        {"7", TPdfError::None},
        {"<</EmbeddedFiles 5 0 R>>", TPdfError::None},
        {"<</EmbeddedFiles 7>>", TPdfError::InvalidArgument},
        {"<</EmbeddedFiles <</Names [(a) (a) (b)]>> >>", TPdfError::Corrupted},
    };
    for (const auto& [value, error] : cases) {
        CPdfBuilder pdf = OnePage();
        pdf.AddCatalogEntries("/Names " + value);
        const auto document = OpenEditableDocument(pdf.Build());
        EXPECT_EQ(Names(*document)->SetItem(kFiles, u"n", *ParseObject("(x)")), error) << value;
        // Saving and reopening must work even after a refused edit.
        const auto reopened = OpenDocument(SavedBytes(*document));
        if (Succeeded(error)) {
            EXPECT_EQ(List(*reopened), "n=;");
        }
    }
}

/// Holds the tree's structure: no node beyond 32 entries, and sound for an edit in place.
void ExpectSmallSoundTree(CPdfDocument& document)
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    REQUIRE_OK(document.GetCatalog(catalog));
    CPdfResolver resolver(document);
    const CPdfDictionary* names = nullptr;
    const CPdfDictionary* root = nullptr;
    REQUIRE_OK(catalog->GetValueEx("Names", names, resolver));
    REQUIRE_OK(names->GetValueEx(kFiles, root, resolver));
    bool isSound = false;
    REQUIRE_OK(CPdfNameTreeUpdate::IsSound(document, *root, isSound));
    EXPECT_TRUE(isSound);
    // Nodes still to be visited; the order does not matter, since each is checked by itself.
    std::vector<const CPdfDictionary*> nodes{root};
    while (!nodes.empty()) {
        const CPdfDictionary* node = nodes.back();
        nodes.pop_back();
        const auto* pairs = node->GetValueOr<const CPdfArray*>("Names", nullptr, resolver);
        const auto* kids = node->GetValueOr<const CPdfArray*>("Kids", nullptr, resolver);
        // A leaf holds keys and values in turn, so 64 elements are 32 entries, while an inner node
        // counts its kids. A node must have one of the two arrays, as the kids are used without a
        // check when there are no names.
        EXPECT_LE(pairs ? pairs->Size() / 2 : kids->Size(), 32u);
        for (size_t i = 0; kids && i < kids->Size(); ++i)
            nodes.push_back(kids->GetValueOr<const CPdfDictionary*>(i, nullptr, resolver));
    }
}

// Names added, changed and removed one step at a time go into their places in small nodes, each step undoes and
// redoes, and another reader lists what we list.
TEST(NameDictionary, ManyNamesEditedOneStepAtATimeStayInSmallNodes)
{
    CPdfBuilder pdf = OnePage();
    const int file = pdf.Add("<</Type /Filespec /F (f) /UF (f) /EF <</F " + Ref(pdf.AddStream("", "bytes")) + ">> >>");
    const auto document = OpenEditableDocument(pdf.Build());
    const auto names = Names(*document);
    std::vector<std::u16string> pool;
    for (int i = 0; i < 400; ++i)
        pool.push_back(Utf16((i % 7 == 0 ? "\u0416" : "n") + std::to_string(i * 7919 % 1000)));
    std::mt19937 random(3);
    std::ranges::shuffle(pool, random);

    std::set<std::u16string> present;
    std::vector<std::set<std::u16string>> history{present};
    const auto listed = [&] {
        CPdfNameDictionary::TItems items;
        REQUIRE_OK(AllowMissing(names->LoadItems(kFiles, items)));
        std::set<std::u16string> result;
        for (const auto& [name, value] : items)
            result.insert(std::u16string(name.View()));
        return result;
    };
    for (size_t step = 0; step < pool.size(); ++step) {
        // Steps 4, 9, 14 and so on remove a name and the others add one, so 80 removals and 320
        // additions leave 240 names, too many for one node of 32. At the first removal there are
        // already four names to choose from.
        if (step % 5 == 4) {
            auto gone = std::next(present.begin(), random() % present.size());
            ASSERT_OK(names->RemoveItem(kFiles, *gone));
            // The iterator points into the set, so the name must have been used before it is
            // erased.
            present.erase(gone);
        } else {
            ASSERT_OK(names->SetItem(kFiles, pool[step], *CPdfSimpleObject::Create(CPdfObjectIdentifier(file))));
            present.insert(pool[step]);
        }
        ASSERT_OK(names->CommitModifications());
        ASSERT_EQ(listed(), present) << step;
        // One state per commit, with the empty start at index 0, so 400 steps make 401 states.
        history.push_back(present);
    }
    ExpectSmallSoundTree(*document);

    const CTempDir dir;
    const std::string path = dir.Write("saved.pdf", SavedBytes(*document));
    EXPECT_EQ(QpdfComplaints(path), "");
    std::istringstream lines(CommandOutput({"qpdf", "--list-attachments", path}));
    std::set<std::u16string> theirs;
    // Each line of qpdf has the name, an arrow and the object, and only the part before the arrow
    // is kept.
    for (std::string line; std::getline(lines, line);)
        theirs.insert(Utf16(line.substr(0, line.find(" -> "))));
    EXPECT_EQ(theirs, present);

    // The test decrements after comparing, so the body sees 399 down to 0 and the unsigned counter
    // never wraps inside it.
    for (size_t state = history.size() - 1; state-- > 0;) {
        ASSERT_OK(document->Undo());
        ASSERT_EQ(listed(), history[state]) << state;
    }
    for (size_t state = 1; state < history.size(); ++state) {
        ASSERT_OK(document->Redo());
        ASSERT_EQ(listed(), history[state]) << state;
    }
    ExpectSmallSoundTree(*document);

    // Emptied leaves leave their parents, down to a root without names.
    while (!present.empty()) {
        // The same generator goes on, so the names leave in a mixed order and leaves all over the
        // tree run empty.
        auto gone = std::next(present.begin(), random() % present.size());
        ASSERT_OK(names->RemoveItem(kFiles, *gone));
        ASSERT_OK(names->CommitModifications());
        present.erase(gone);
        ASSERT_EQ(listed(), present);
    }
    ExpectSmallSoundTree(*document);
    EXPECT_EQ(QpdfComplaints(dir.Write("emptied.pdf", SavedBytes(*document))), "");
}

TEST(FileSpecification, FindsTheStreamForItsName)
{
    const auto document = OpenDocument(OnePage().Build());
    // The name comes from UF if there is one, else from F. Its stream is sought under the same
    // key, and a name from UF may fall back to the stream of F, but not the reverse, which is
    // NotFound. An EF that leads nowhere counts as no embedded file. The stream numbers need not
    // exist, since only the reference is compared.
    const struct {
        std::string source;
        TPdfError error;
        uint32_t stream;
        std::u16string_view name = {};
    } cases[] = {
        {"(name)", TPdfError::None, 0, u"name"},
        {"<</UF (u) /F (f) /EF <</F 7 0 R /UF 8 0 R>> /Desc 7>>", TPdfError::None, 8, u"u"},
        {"<</UF (u) /EF <</F 7 0 R>> >>", TPdfError::None, 7, u"u"},
        {"<</F (f) /EF 99 0 R>>", TPdfError::None, 0, u"f"},
        {"<</F <FEFF0444> /EF <</F 7 0 R>> >>", TPdfError::None, 7, u"\u0444"},
        {"<</F (f) /EF <</UF 8 0 R>> >>", TPdfError::NotFound, 0},
        {"<</F (f) /EF 7>>", TPdfError::InvalidArgument, 0},
        {"/name", TPdfError::InvalidArgument, 0},
    };
    for (const auto& [source, error, stream, name] : cases) {
        CPdfFileSpecificationPtr file;
        EXPECT_EQ(CPdfFileSpecification::Load(*document, *ParseObject(source), file), error) << source;
        // A failed load leaves no object, which the table states as stream 0 and an empty name.
        EXPECT_EQ(file ? file->EmbeddedFileStream().number : 0, stream) << source;
        EXPECT_EQ(file ? file->Name() : u"", name) << source;
    }
}

}  // namespace
