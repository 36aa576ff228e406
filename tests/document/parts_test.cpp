/*
 * Checks that a part from outside the document's own list can be passed in on opening and is then
 * treated like the built-in ones. The part logs the calls it gets, and the test compares the log
 * after each action: opening, pushing states, undoing and saving. The order of the kinds matters,
 * as a part may need one that is made before it.
 */
#include "document/fixtures.h"
#include "document/page_map.h"
#include "navigation/outline/outline.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using TUndoStack = CPdfDocument::TUndoStack;

/// A part from outside the document's own: a note written into an object of its own, which logs what it hears.
class CNotePart final : public CPdfSerializable {
public:
    static TPdfError Create(CPdfDocument& document, CPdfAutoReleasePtr<CNotePart>& part)
    {
        PDF_TRY(PdfCreate(part, document.ObjectLock()));
        // Asked while the parts are still being made: the outline must be there already and the
        // page map not yet.
        const bool inPlace = document.Part<CPdfOutline>() && !document.Part<CPdfPageMap>();
        part->log.push_back(inPlace ? "made after the outline" : "made out of place");
        return TPdfError::None;
    }

    explicit CNotePart(IPdfSyncLock* lock) : CPdfSerializable(lock) {}

    std::string_view PrivateDataName() const override { return "__Note"; }

    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override
    {
        log.push_back("write " + note);
        CPdfDictionaryPtr dictionary;
        PDF_TRY(PdfCreate(dictionary));
        PDF_TRY(dictionary->SetValueEx("Note", CPdfName(note)));
        // The object is added once and then overwritten under the same id, so after an undo Reload
        // finds the earlier text where it looks for it.
        PDF_TRY(id.IsNull() ? document.AddObject(*dictionary, id) : document.SetObject(id, *dictionary));
        return entry->SetValueEx("Written", true);
    }

    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection) override
    {
        // With no entry there is nothing to read back, and id may still be null.
        if (!entry)
            return TPdfError::None;
        CPdfDictionaryPtr dictionary;
        PDF_TRY(document.LoadDictionary(id, dictionary));
        note = std::string(dictionary->GetValueOr("Note", CPdfName()));
        log.push_back("reload " + note);
        return TPdfError::None;
    }

    TPdfError PrepareSave(CPdfSet<CPdfObjectIdentifier>&) override
    {
        log.push_back("prepare save");
        return TPdfError::None;
    }

    void OnSaveCompleted(TPdfError result) override { log.push_back("saved " + std::to_string(int(result))); }
    void OnSwitchedToSavedFile() override { log.push_back("switched"); }
    void OnUIModificationsChanged(bool disabled) override { log.push_back(disabled ? "edits off" : "edits on"); }

    // Empties the log, so each check sees only the calls since the last one.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::string note;
    CPdfObjectIdentifier id;
    std::vector<std::string> log;
};

/// The document's own kinds, with the note after the outline.
std::span<const TPdfPartKind> KindsWithNote()
{
    // Static, because the span that is returned only points into the vector.
    static const std::vector<TPdfPartKind> kinds = [] {
        const auto own = PdfDocumentParts();
        std::vector<TPdfPartKind> all(own.begin(), own.end());
        // Kinds are told apart by the address of their key. The outline must be in the list, since
        // the place behind it is used without a check.
        const auto outline = std::ranges::find(all, &kPdfPartKey<CPdfOutline>, &TPdfPartKind::key);
        all.insert(outline + 1, PdfPartKind<CNotePart, CNotePart::Create>());
        return all;
    }();
    return kinds;
}

TEST(Parts, OneOfAnotherFolderIsMadeInItsPlaceWrittenUndoneAndToldOfSaves)
{
    CTempDir dir;
    const std::string path = dir.Write("a.pdf", NamedPages(2).Build());
    const auto environment = PdfMake<CControlledEnvironment>();
    CPdfDocumentPtr document;
    ASSERT_OK(CPdfDocument::Open(*environment, Utf16(path), {.parts = KindsWithNote()}, document));
    CNotePart* const note = document->Part<CNotePart>();
    ASSERT_TRUE(note);
    EXPECT_THAT(note->Take(), ElementsAre("made after the outline"));
    EXPECT_EQ(document->PageCount(), 2u);

    for (const char* text : {"first", "second"}) {
        note->note = text;
        // Marks the note for the next PushState, which is to write it exactly once.
        note->SetModified(true);
        ASSERT_OK(document->PushState());
    }
    EXPECT_THAT(note->Take(), ElementsAre("write first", "write second"));
    ASSERT_OK(document->Undo());
    EXPECT_THAT(note->Take(), ElementsAre("reload first"));
    EXPECT_EQ(note->note, "first");

    ASSERT_OK(document->SaveAsync(Utf16(path), nullptr, nullptr, TUndoStack::Reset, {}, nullptr));
    // Nothing has changed since the undo, so the save does not write the note again. Edits are off
    // only for part of the save, and the result comes last, 0 being success.
    EXPECT_THAT(note->Take(), ElementsAre("prepare save", "edits off", "edits on", "switched", "saved 0"));
    EXPECT_THAT(ReadFile(path), HasSubstr("/Note /first"));
    EXPECT_EQ(PageTexts(path), "p0 p1");
}

TEST(Parts, AKindPlacedBeforeThePartItNeedsFailsTheOpening)
{
    const auto own = PdfDocumentParts();
    std::vector<TPdfPartKind> kinds(own.begin(), own.end());
    // In reverse order, a part comes before the one it is built on.
    std::ranges::reverse(kinds);
    const auto environment = PdfMake<CControlledEnvironment>();
    CTempDir dir;
    CPdfDocumentPtr document;
    EXPECT_EQ(
        CPdfDocument::Open(*environment, Utf16(dir.Write("a.pdf", NamedPages(1).Build())), {.parts = kinds}, document),
        TPdfError::Unexpected);
}

}  // namespace
