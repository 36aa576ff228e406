/*
 * Tests edits of pages and of their annotations, and the import of pages from the same or another
 * document. Edits gather until a push makes them one step; the tests then compare the identifiers
 * or texts of the pages in the open document, in a saved and reopened copy, and after undo and
 * redo. Removals count pages as of the last push, and insertions count what the pending removals
 * leave, without the pending insertions. Failed writes, damaged trees and cancelled imports must
 * leave the document as it was. Outside tools read many of the results as a second opinion.
 */
#include "annotations/annotation.h"
#include "content/optional/optional_content.h"
#include "document/fixtures.h"
#include "document/page_importer.h"
#include "support/controlled_environment.h"
#include "support/tagged_pdf.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>

namespace {

using TOwnPages = CPdfPageImporter::TOwnPages;

std::vector<CPdfObjectIdentifier> PageIds(const CPdfDocument& document)
{
    std::vector<CPdfObjectIdentifier> ids(document.PageCount());
    for (size_t i = 0; i < ids.size(); ++i)
        REQUIRE_OK(document.GetPageId(i, ids[i]));
    return ids;
}

/// Whether each page, looked up by its identifier, has its place in the list as its number.
bool PagesKnowTheirNumbers(const CPdfDocument& document)
{
    const auto ids = PageIds(document);
    for (size_t page = 0; page < ids.size(); ++page) {
        // No page has this number, so a lookup that succeeds without setting it is noticed.
        size_t number = SIZE_MAX;
        if (Failed(document.GetPageNumber(ids[page], number)) || number != page)
            return false;
    }
    return true;
}

/// The reference at the end of a path of keys from a page; an array stands for its first element.
CPdfObjectIdentifier Follow(CPdfDocument& document, size_t page, std::initializer_list<std::string_view> keys)
{
    CPdfResolver resolver(document);
    const CPdfObject* value = nullptr;
    REQUIRE_OK(resolver.LoadValue(PageIds(document)[page], value));
    // A reference is resolved only when another key follows, so the last one is returned as it
    // stands. {"Annots", "Dest"} takes the first annotation of the page and then the first element
    // of its destination, which is the target page. Every key on the path must exist.
    for (const std::string_view key : keys) {
        REQUIRE_OK(resolver.Resolve(value));
        value = value->Dictionary()->Find(key);
        value = value->Array() ? value->Array()->Find(0) : value;
    }
    CPdfObjectIdentifier id;
    REQUIRE_OK(value->GetValueEx(id));
    return id;
}

/// Three pages, of which the first links to the second.
std::string LinkedPages()
{
    // The document is opened first just to learn its object numbers. NamedPages hands out the same
    // numbers on each call, so they hold for the second builder, where the first page is written
    // again with the link.
    const auto document = OpenDocument(NamedPages(3, "s").Build());
    const auto ids = PageIds(*document);
    CPdfBuilder pdf = NamedPages(3, "s");
    const int link = pdf.Add("<< /Subtype /Link /Rect [0 0 9 9] /Dest [" + Ref(ids[1].number) + " /Fit] >>");
    pdf.Set(ids[0].number, "<< /Type /Page /Parent " + Ref(Follow(*document, 0, {"Parent"}).number) + " /Contents " +
                               Ref(Follow(*document, 0, {"Contents"}).number) + " /Annots [" + Ref(link) + "] >>");
    return pdf.Build();
}

/// Counts its polls, and is set from the poll after the first `quiet` ones on.
class CTrippingSignal final : public IPdfCancellationSignal {
public:
    explicit CTrippingSignal(int quiet = INT_MAX) : m_quiet(quiet) {}
    // With `quiet` 2 the polls numbered 0 and 1 answer false and all later ones true. The default
    // limit is out of reach in practice, so such a signal only counts, and a test can learn how
    // many polls an operation makes.
    bool IsCancelled() const override { return polls++ >= m_quiet; }
    mutable int polls = 0;

private:
    const int m_quiet;
};

TEST(PageTree, ListsWhatADamagedTreeReaches)
{
    // The three objects added are 3, a page; 4, a node that lists the root, the page and itself;
    // and 5, of another type. A kid that is no reference appears as the null identifier, and a
    // missing object and a repeated page keep their places. A node is entered once, so loops end,
    // and an object of another type counts as a page whose kids are not followed.
    const struct {
        std::string_view root;
        std::vector<CPdfObjectIdentifier> pages;
    } cases[] = {
        {"7", {}},
        {"<< /Kids 7 >>", {}},
        {"<< /Count 1 /Kids [3 0 R 7 99 0 R 3 0 R] >>", {{3}, {0}, {99}, {3}}},
        {"<< /Type /Pages /Kids [4 0 R 2 0 R 4 0 R 5 0 R] >>", {{3}, {5}}},
    };
    for (const auto& [root, pages] : cases) {
        CPdfBuilder pdf;
        pdf.Add("<< /Type /Page >>");
        pdf.Add("<< /Type /Pages /Kids [2 0 R 3 0 R 4 0 R] >>");
        pdf.Add("<< /Type /Other /Kids [3 0 R] >>");
        pdf.Set(CPdfBuilder::kPageTree, root);
        EXPECT_EQ(PageIds(*OpenDocument(pdf.Build())), pages) << root;
    }
}

TEST(PageTree, MayBeVeryDeep)
{
    constexpr int kDepth = 50000;
    CPdfBuilder pdf;
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Rotate 90 /Kids [3 0 R] >>");
    // Each node lists the next one twice, so a walk that entered repeated nodes again would double
    // its work at every level. Since a node counts once, only the last one, which lists the page
    // twice, adds to the count: 2 pages.
    for (int node = 3; node < kDepth; ++node)
        pdf.Add("<< /Type /Pages /Count 1 /Parent " + Ref(node - 1) + " /Kids [" + Ref(node + 1) + " " + Ref(node + 1) +
                "] >>");
    // The last node becomes the page. Its rotation stands only at the root, so finding it means
    // going up through almost 50000 parents, which one nested call for each level would make a
    // deep stack.
    pdf.Set(kDepth - 1, "<< /Type /Page /Parent " + Ref(kDepth - 2) + " >>");
    const auto document = OpenDocument(pdf.Build());
    EXPECT_EQ(document->PageCount(), 2u);
    EXPECT_EQ(LoadPage(*document)->Rotation(), 90);
}

TEST(PageEdits, MovedPageKeepsWhatItWritesBeforeThePush)
{
    const auto document = OpenEditableDocument(NamedPages(3).Build());
    const CPdfDocument::PageRange ranges[] = {{0, 1}};
    // The end of a range is exclusive and the target counts the pages before the move, so this
    // puts p0 behind p2.
    ASSERT_OK(document->MovePages(ranges, 3, nullptr));
    // The move is still pending, so p0 is found at its old place. The push gives the moved page
    // its new place in the tree and must start from the dictionary that Serialize has just
    // written, or the rotation would be lost.
    const auto page = LoadPage(*document, 0);
    ASSERT_OK(page->Rotate(90));
    ASSERT_OK(page->Serialize());
    ASSERT_OK(document->PushState());

    EXPECT_EQ(PageTexts(*document), "p1 p2 p0");
    EXPECT_EQ(LoadPage(*document, 2)->Rotation(), 90);
    EXPECT_EQ(LoadPage(*OpenDocument(SavedBytes(*document)), 2)->Rotation(), 90);
}

// A page is written again only when an entry of its own changes, and its rotation is one; a list of annotations of
// its own is not.
TEST(PageEdits, ARotationAloneIsWritten)
{
    CPdfBuilder pdf;
    const int annots = pdf.Add("[]");
    pdf.AddPage("", "", "/Annots " + Ref(annots));
    const auto document = OpenEditableDocument(pdf.Build());
    const auto page = LoadPage(*document, 0);
    ASSERT_OK(page->Rotate(180));
    // The list of annotations is an object of its own and unchanged, so the rotation is the one
    // reason to write the page here.
    ASSERT_OK(page->Serialize());
    ASSERT_OK(document->PushState());
    EXPECT_EQ(LoadPage(*OpenDocument(SavedBytes(*document)), 0)->Rotation(), 180);

    // A page without annotations is given no list of them.
    const auto bare = OpenEditableDocument(NamedPages(1).Build());
    const auto barePage = LoadPage(*bare, 0);
    ASSERT_OK(barePage->Rotate(90));
    ASSERT_OK(barePage->Serialize());
    ASSERT_OK(bare->PushState());
    CPdfDictionaryPtr saved;
    const auto reopened = OpenDocument(SavedBytes(*bare));
    // The dictionary is read directly, because a page object could not tell an empty list from a
    // missing one.
    ASSERT_OK(reopened->LoadDictionary(barePage->Id(), saved));
    EXPECT_EQ(saved->GetValueOr("Rotate", 0), 90);
    EXPECT_EQ(saved->Find("Annots"), nullptr);
}

TEST(PageEdits, EachStepIsSavedUndoneRedoneAndReported)
{
    const auto document = OpenEditableDocument(NamedPages(8).Build());
    const auto original = PageIds(*document);
    CPageRecorder recorder(*document);

    // All three calls use the numbers of the last push: 6, then 5 and 6, then 0. Page 6 is named
    // twice and removed once, so five pages are left: p1 p2 p3 p4 p7.
    ASSERT_OK(document->RemovePages(6, 1));
    ASSERT_OK(document->RemovePages(5, 2));
    ASSERT_OK(document->RemovePages(0, 1));
    // Both positions refer to those five pages. 2 lies between p2 and p3, and 5 is the end, even
    // though two pages are already waiting to go in at 2.
    ASSERT_OK(InsertBlankPages(*document, 2, 2));
    ASSERT_OK(InsertBlankPages(*document, 5, 1));
    EXPECT_EQ(document->PageCount(), 8u);
    ASSERT_OK(document->PushState());
    // Removals are reported from the back, so their positions still hold when a listener applies
    // them in turn. Insertions follow from the front and count those before them: 5 and the two
    // new pages make 7. Each report replaces removedIds, so what is left is the last one, for page
    // 0.
    EXPECT_EQ(recorder.Take(), "-2@5 -1@0 +2@2 +1@7 ");
    EXPECT_EQ(recorder.removedIds, std::vector{original[0]});
    const std::string first = "p1 p2 _ _ p3 p4 p7 _";
    EXPECT_EQ(PageTexts(*document), first);
    const int32_t firstState = document->CurrentStateId();

    const CPdfDocument::PageRange ranges[] = {{0, 2}, {5, 6}};
    CPdfDocument::PageRange moved;
    // Three pages leave from before the target, so 7 becomes 4 and the moved pages fill places 4
    // to 6. Pages from separate ranges end up side by side in their old order.
    ASSERT_OK(document->MovePages(ranges, 7, &moved));
    EXPECT_EQ(std::pair(moved.startPage, moved.endPage), std::pair(4u, 7u));
    const std::string second = "_ _ p3 p7 p1 p2 p4 _";
    EXPECT_EQ(PageTexts(*document), second);
    EXPECT_EQ(recorder.Take(), "-1@5 -2@0 +3@4 ");
    // Only one push was asked for so far. The second came from saving the document for its texts,
    // which pushes what is pending.
    EXPECT_EQ(recorder.pushes, 2);

    ASSERT_OK(document->Undo());
    // An undo reports the step backwards with each sign turned round: what went in last is taken
    // out first.
    EXPECT_EQ(recorder.Take(), "-3@4 +2@0 +1@5 ");
    EXPECT_EQ(PageTexts(*document), first);
    ASSERT_OK(document->Undo());
    EXPECT_EQ(recorder.Take(), "-1@7 -2@2 +1@0 +2@5 ");
    EXPECT_EQ(PageTexts(*document), "p0 p1 p2 p3 p4 p5 p6 p7");
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->Undo(), TPdfError::StackUndeflow);

    ASSERT_OK(document->Redo());
    ASSERT_OK(document->Redo());
    EXPECT_EQ(recorder.Take(), "-2@5 -1@0 +2@2 +1@7 -1@5 -2@0 +3@4 ");
    EXPECT_EQ(PageTexts(*document), second);

    ASSERT_OK(document->RemovePages(0, 1));
    // The pending removal was never reported, so dropping it gives no insertion to report.
    // Listeners are told to read all pages again.
    ASSERT_OK(document->RestoreLastStableState());
    EXPECT_EQ(recorder.Take(), "reloaded ");
    EXPECT_EQ(PageTexts(*document), second);

    ASSERT_OK(document->RemovePages(0, 1));
    // Rolling back first makes the pending removal a step, which is why it is reported and at once
    // reversed, and then undoes the move. The steps rolled back are gone, so there is nothing to
    // redo.
    ASSERT_OK(document->RollBackState(firstState));
    EXPECT_EQ(recorder.Take(), "-1@0 +1@0 -3@4 +2@0 +1@5 ");
    EXPECT_EQ(PageTexts(*document), first);
    EXPECT_FALSE(document->CanRedo());
}

TEST(PageEdits, RandomBatchesMatchAList)
{
    const auto document = OpenEditableDocument(NamedPages(30).Build());
    const auto blank = CPdfDictionary::Create();
    ASSERT_OK(blank->SetValueEx("Type", CPdfName("Page")));
    ASSERT_OK(blank->SetValueEx("MediaBox", CPdfArray::Create(CPdfRect{0, 0, 9, 9})));
    // The seed is fixed, so a failing step fails again on the next run.
    std::mt19937 random(1);
    for (int step = 0; step < 60; ++step) {
        const auto before = PageIds(*document);
        auto expected = before;
        for (int i = 0; i < 3 && !before.empty(); ++i) {
            const size_t first = random() % before.size();
            const size_t count = std::min<size_t>(random() % 4, before.size() - first);
            // The three ranges may overlap or be empty, and all count in `before`. A page named
            // twice is erased from the expected list the first time and not found the second.
            ASSERT_OK(document->RemovePages(first, count));
            for (size_t page = first; page < first + count; ++page)
                std::erase(expected, before[page]);
        }
        // There is one list for each gap between the pages that stay, plus one for the gap after
        // the last.
        std::vector<std::vector<CPdfObjectIdentifier>> inserted(expected.size() + 1);
        // Runs of new pages, some longer than a node holds, one of them at the end.
        for (int i = 0; i < 3; ++i) {
            // Every third step makes runs of up to 40 pages, the others up to 3. The third run
            // goes to the end each time.
            std::vector<CPdfObjectIdentifier> ids(random() % (step % 3 == 0 ? 40 : 3) + 1);
            const size_t position = i == 2 ? expected.size() : random() % inserted.size();
            for (CPdfObjectIdentifier& id : ids) {
                ASSERT_OK(document->NewObjectId(id));
                // Each identifier goes to the front of its gap, because the pages of a run come
                // out in the reverse order of their identifiers, and a later run stands before an
                // earlier one at the same position.
                inserted[position].insert(inserted[position].begin(), id);
            }
            ASSERT_OK(document->InsertPages(position, *blank, uint32_t(ids.size()), ids, kFollowingRange));
        }
        // The gaps are filled from the last to the first, so that the positions not yet handled
        // stay right.
        for (size_t position = inserted.size(); position-- > 0;)
            expected.insert(expected.begin() + position, inserted[position].begin(), inserted[position].end());

        // Saving pushes the edits, so it must come before the check of the open document.
        // Comparing both shows that the tree in memory and the one in the file agree.
        ASSERT_EQ(PageIds(*OpenDocument(SavedBytes(*document))), expected) << step;
        ASSERT_EQ(PageIds(*document), expected) << step;
    }
    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", SavedBytes(*document));
    // pdfinfo gives the number of pages as another reader sees it.
    EXPECT_THAT(CommandOutput({"pdfinfo", path}),
                testing::ContainsRegex("Pages: +" + std::to_string(document->PageCount()) + "\n"));
}

/// The most kids of any node, and the depth of the deepest page, as the saved file has them.
std::pair<size_t, int> TreeShape(CPdfDocument& document)
{
    CPdfResolver resolver(document);
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    REQUIRE_OK(document.GetCatalog(catalog));
    std::pair<size_t, int> shape;
    std::vector<std::pair<const CPdfObject*, int>> nodes{{catalog->Find("Pages"), 0}};
    // The nodes wait on a list instead of in nested calls. A value without Kids is a page and adds
    // nothing to the width. The root has depth 0, so pages right below it have depth 1. Nothing
    // here stops at a loop, so the tree must be free of them.
    while (!nodes.empty()) {
        auto [value, depth] = nodes.back();
        nodes.pop_back();
        REQUIRE_OK(resolver.Resolve(value));
        const CPdfArray* kids = value->Dictionary()->GetValueOr<const CPdfArray*>("Kids", nullptr, resolver);
        shape = {std::max(shape.first, kids ? kids->Size() : 0), std::max(shape.second, depth)};
        for (size_t i = 0; kids && i < kids->Size(); ++i)
            nodes.emplace_back(kids->Find(i), depth + 1);
    }
    return shape;
}

// However many pages are added, one step at a time, the nodes that a step writes stay small and the tree shallow,
// and undo and redo give every list of pages back, with each page's number.
TEST(PageEdits, PagesAddedStepByStepGoIntoSmallNodes)
{
    // The three ways to choose a position put pressure on the last node, on the first, and on
    // nodes all over the tree.
    const struct {
        std::string_view where;
        uint32_t (*position)(size_t pageCount, std::mt19937& random);
    } cases[] = {
        {"end", [](size_t count, std::mt19937&) { return uint32_t(count); }},
        {"start", [](size_t, std::mt19937&) { return 0u; }},
        {"anywhere", [](size_t count, std::mt19937& random) { return uint32_t(random() % (count + 1)); }},
    };
    for (const auto& [where, position] : cases) {
        const auto document = OpenEditableDocument(NamedPages(12).Build());
        std::vector<std::vector<CPdfObjectIdentifier>> history{PageIds(*document)};
        std::mt19937 random(7);
        for (int step = 0; step < 400; ++step) {
            const uint32_t at = position(document->PageCount(), random);
            // Steps add one and two pages in turn, so 400 of them bring 600 pages to the 12 of the
            // file.
            const uint32_t count = 1 + step % 2;
            ASSERT_OK(InsertBlankPages(*document, at, count));
            ASSERT_OK(document->PushState());
            auto pages = PageIds(*document);
            ASSERT_EQ(pages.size(), history.back().size() + count);
            // The identifiers of the new pages are not known beforehand. Taking them out again
            // must leave exactly the list from before the step, which proves their place as well
            // as the order of the others.
            pages.erase(pages.begin() + at, pages.begin() + at + count);
            ASSERT_EQ(pages, history.back()) << where << " " << step;
            history.push_back(PageIds(*document));
        }

        const auto saved = OpenDocument(SavedBytes(*document));
        EXPECT_EQ(PageIds(*saved), history.back()) << where;
        // A full node of the file has 32 pages and so 33 gaps, and 32 + 33 gives the limit of 65.
        // Without a limit on depth, a tree of tiny nodes nested in each other would pass.
        const auto [widest, deepest] = TreeShape(*saved);
        // A node of the file keeps up to 32 pages, with a node of new pages in each gap between them.
        EXPECT_LE(widest, 65u) << where;
        EXPECT_LE(deepest, 5) << where;
        std::string texts;
        for (const CPdfObjectIdentifier& id : history.back()) {
            // A page of the original file shows its first place in the list, while every page
            // added later is blank, so the expected texts follow from the identifiers alone.
            const auto original = std::ranges::find(history.front(), id);
            texts += (texts.empty() ? "" : " ") + (original == history.front().end()
                                                       ? std::string("_")
                                                       : "p" + std::to_string(original - history.front().begin()));
        }
        EXPECT_EQ(PageTexts(*document), texts) << where;

        // The loop starts at the state before the last and ends with the original list at 0, one
        // undo for each. Looking up each page's number also checks whatever the document remembers
        // about places, which the plain list would not show.
        for (size_t state = history.size() - 1; state-- > 0;) {
            ASSERT_OK(document->Undo());
            ASSERT_EQ(PageIds(*document), history[state]) << where << " " << state;
            ASSERT_TRUE(PagesKnowTheirNumbers(*document)) << where << " " << state;
        }
        for (size_t state = 1; state < history.size(); ++state) {
            ASSERT_OK(document->Redo());
            ASSERT_EQ(PageIds(*document), history[state]) << where << " " << state;
            ASSERT_TRUE(PagesKnowTheirNumbers(*document)) << where << " " << state;
        }
        // After 400 undos and redos the tree is written once more, to show that what they left in
        // memory can be saved.
        EXPECT_EQ(PageIds(*OpenDocument(SavedBytes(*document))), history.back()) << where;
    }
}

std::vector<CPdfObjectIdentifier> AnnotationIds(const CPdfPage& page)
{
    CPdfPage::TAnnotations annotations;
    REQUIRE_OK(page.GetAnnotations(annotations));
    std::vector<CPdfObjectIdentifier> ids;
    for (const auto& annotation : annotations)
        ids.push_back(annotation->Id());
    return ids;
}

// A page's list of annotations that grows past the length from which its versions are kept as edits of each other
// reads back at every step, undone, redone and saved.
TEST(PageEdits, AnnotationsAddedStepByStepComeBackAtEachStep)
{
    const auto document = OpenEditableDocument(NamedPages(1).Build());
    const auto page = LoadPage(*document);
    std::vector<std::vector<CPdfObjectIdentifier>> history{AnnotationIds(*page)};
    for (int step = 0; step < 320; ++step) {
        // The squares start at 0 to 89 and are 9 wide, so they reach 98 at most and stay within a
        // page 100 wide.
        const double x = step % 90;
        ASSERT_OK(page->AddAnnotation(CPdfAnnotation::TType::Square, {x, 10}, {x + 9, 19}, false, nullptr));
        ASSERT_OK(page->Serialize());
        ASSERT_OK(document->PushState());
        // One page object is used throughout, so its own list has to follow every undo and redo
        // that the document makes.
        history.push_back(AnnotationIds(*page));
        ASSERT_EQ(history.back().size(), size_t(step + 1));
    }
    const auto saved = [&] {
        const std::string bytes = SavedBytes(*document);
        // The temporary directory lives until the end of the whole expression, which is long
        // enough for qpdf to read the file in it.
        EXPECT_EQ(QpdfComplaints(CTempDir().Write("saved.pdf", bytes)), "");
        return AnnotationIds(*LoadPage(*OpenDocument(bytes)));
    };
    EXPECT_EQ(saved(), history.back());
    for (size_t state = history.size() - 1; state-- > 0;) {
        ASSERT_OK(document->Undo());
        ASSERT_EQ(AnnotationIds(*page), history[state]) << state;
    }
    for (size_t state = 1; state < history.size(); ++state) {
        ASSERT_OK(document->Redo());
        ASSERT_EQ(AnnotationIds(*page), history[state]) << state;
    }
    EXPECT_EQ(saved(), history.back());
}

// Steps that add several annotations at once and take some from the middle and the front: undoing and redoing them
// puts each back in its place, again after a second round, and a page object of its own reads the same list.
TEST(PageEdits, AnnotationsUndoneAndRedoneComeBackInTheirPlaces)
{
    const auto document = OpenEditableDocument(NamedPages(1).Build());
    const auto page = LoadPage(*document);
    std::vector<std::vector<CPdfObjectIdentifier>> history{AnnotationIds(*page)};
    // The squares of one call are written and pushed together, so three annotations make one step.
    // Their position grows with the history and the index.
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const double x = 10.0 * double(history.size() + i);
            ASSERT_OK(page->AddAnnotation(CPdfAnnotation::TType::Square, {x, 10}, {x + 9, 19}, false, nullptr));
        }
        ASSERT_OK(page->Serialize());
        ASSERT_OK(document->PushState());
        history.push_back(AnnotationIds(*page));
    };
    const auto remove = [&](size_t index) {
        CPdfPage::TAnnotations annotations;
        ASSERT_OK(page->GetAnnotations(annotations));
        // No push follows here: the removal is a step by itself. That keeps one entry of the
        // history to one undo, on which the loops below rely.
        ASSERT_OK(page->RemoveAnnotation(*annotations[index], true));
        history.push_back(AnnotationIds(*page));
    };
    // The list goes through the lengths 3, 2, 4, 3, 4 and 3. Removals hit the middle and the
    // front, so an annotation that came back at the end of the list would be noticed.
    add(3);
    remove(1);
    add(2);
    remove(0);
    add(1);
    remove(2);
    ASSERT_EQ(history.back().size(), 3u);
    for (int round = 0; round < 2; ++round) {
        for (size_t state = history.size() - 1; state-- > 0;) {
            ASSERT_OK(document->Undo());
            ASSERT_EQ(AnnotationIds(*page), history[state]) << round << " " << state;
        }
        for (size_t state = 1; state < history.size(); ++state) {
            ASSERT_OK(document->Redo());
            ASSERT_EQ(AnnotationIds(*page), history[state]) << round << " " << state;
            // The save happens in the middle of the history, with steps still to redo, and must
            // not cost the document those steps. Reading the list through a new document rules out
            // that the page object merely remembers it.
            ASSERT_EQ(AnnotationIds(*LoadPage(*OpenDocument(SavedBytes(*document)))), history[state]) << state;
        }
    }
}

// An annotation whose appearance went out of date, though none of its entries changed, is drawn again when its page
// next writes the list.
TEST(PageEdits, AStaleAppearanceIsDrawnAgainWhenThePageWritesItsList)
{
    const auto document = OpenEditableDocument(NamedPages(1).Build());
    const auto page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfAnnotation> first;
    ASSERT_OK(page->AddAnnotation(CPdfAnnotation::TType::Square, {10, 10}, {40, 40}, false, &first));
    ASSERT_OK(page->Serialize());
    ASSERT_OK(document->PushState());
    // Gives the identifier of the normal appearance as the document holds it now. Drawing again
    // makes a new stream, so a changed identifier shows that it happened.
    const auto appearance = [&] {
        CPdfDictionaryPtr dictionary;
        REQUIRE_OK(document->LoadDictionary(first->Id(), dictionary));
        const CPdfDictionary* streams = nullptr;
        CPdfObjectIdentifier id;
        REQUIRE_OK(dictionary->GetValueEx("AP", streams));
        REQUIRE_OK(streams->GetValueEx("N", id));
        return id;
    };
    const CPdfObjectIdentifier drawn = appearance();
    // This changes no entry of the dictionary, so a check for changed entries alone would miss it.
    // The second square is there to make the page write its list.
    first->InvalidateAppearance();
    ASSERT_OK(page->AddAnnotation(CPdfAnnotation::TType::Square, {50, 50}, {80, 80}, false, nullptr));
    ASSERT_OK(page->Serialize());
    EXPECT_NE(appearance(), drawn);
}

// An annotation that cannot be written keeps no other from the page's list: the page answers its failure and lists it
// as the document holds it. A page let go so is kept by the document, and no save succeeds until it is written.
TEST(PageEdits, AnAnnotationThatCannotBeWrittenKeepsNoOtherFromTheListNorASaveFromFailing)
{
    CPdfBuilder pdf;
    const int stored = pdf.Add("<< /Type /Annot /Subtype /Movie /Rect [10 10 40 40] /Movie << /F (a.mov) >> >>");
    pdf.AddPage("", "", "/MediaBox [0 0 100 100] /Annots [" + Ref(stored) + "]");
    const CTempDir files;
    const auto environment = PdfMake<CControlledEnvironment>();
    const CPdfDocumentPtr document = environment->Open(files.Write("in.pdf", pdf.Build()));
    // This page is not const, because the test lets go of it further down while the document keeps
    // it.
    auto page = LoadPage(*document);
    const CPdfObjectIdentifier movieId{uint32_t(stored), 0};
    CPdfAutoReleasePtr<CPdfAnnotation> movie;
    ASSERT_OK(page->GetAnnotation(movieId, movie));
    // Without the kind that it keeps, the movie has nothing to write itself back as.
    const auto storeKind = [&](bool kept) {
        CPdfDictionaryPtr dictionary;
        REQUIRE_OK(document->LoadDictionary(movieId, dictionary));
        REQUIRE_OK(kept ? dictionary->SetValueEx("Subtype", CPdfName("Movie")) : dictionary->Remove("Subtype"));
        REQUIRE_OK(document->SetObject(movieId, *dictionary));
    };
    // The kind is taken away after the movie was loaded, so the annotation object exists but can
    // no longer be written. The flag then gives it a change that has to be written.
    storeKind(false);
    movie->SetFlags(uint32_t(CPdfAnnotation::TFlags::Hidden));
    CPdfAutoReleasePtr<CPdfAnnotation> square;
    ASSERT_OK(page->AddAnnotation(CPdfAnnotation::TType::Square, {50, 50}, {80, 80}, false, &square));
    // The answer is the movie's failure, but the page is written all the same. The checks below
    // find both annotations listed in order and the square complete with its appearance.
    EXPECT_EQ(page->Serialize(), TPdfError::Unsupported);

    CPdfDictionaryPtr written;
    ASSERT_OK(document->LoadDictionary(page->Id(), written));
    CPdfResolver resolver(*document);
    const CPdfArray* annots = nullptr;
    ASSERT_OK(written->GetValueEx("Annots", annots, resolver));
    ASSERT_EQ(annots->Size(), 2u);
    CPdfObjectIdentifier listed[2];
    for (size_t i = 0; i < 2; ++i)
        ASSERT_OK(annots->GetValueEx(i, listed[i]));
    EXPECT_EQ(listed[0], movieId);
    EXPECT_EQ(listed[1], square->Id());
    ASSERT_OK(document->LoadDictionary(square->Id(), written));
    EXPECT_TRUE(written->Find("AP"));

    // From here the document holds the page with its unwritten change. Otherwise the flag set on
    // the movie would be lost with the last reference to the page.
    ASSERT_OK(document->KeepUnwrittenPage(*page));
    page = nullptr;
    const std::string copy = files / "copy.pdf";
    // The save first tries to write the kept page and passes its failure on, and no file may be
    // left at the target.
    EXPECT_EQ(document->SaveCopyAsync(Utf16(copy), nullptr, nullptr, nullptr), TPdfError::Unsupported);
    EXPECT_FALSE(std::filesystem::exists(copy));
    // With the kind back in place the same save succeeds without any new call on the page, so the
    // document tries the kept page again by itself.
    storeKind(true);
    ASSERT_OK(document->SaveCopyAsync(Utf16(copy), nullptr, nullptr, nullptr));
    EXPECT_EQ(QpdfComplaints(copy), "");
    const std::string shown = CommandOutput({"qpdf", "--show-object=" + std::to_string(stored), copy});
    // The flag shows that the late change reached the file, and the movie entry that writing the
    // annotation kept what it had.
    EXPECT_NE(shown.find("/F 2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/Movie <<"), std::string::npos) << shown;
    document->Close(false);
}

// An annotation that the page wrote before, edited and not written itself, is written with the next change of the
// page's list, whichever of its entries the edit changed.
TEST(PageEdits, AnEditOfAWrittenAnnotationGoesWithTheNextChangeOfTheList)
{
    // The three edits touch a text, a number and the rectangle, since a change may be noticed in
    // one kind of entry and missed in another.
    const std::vector<std::pair<std::string, std::function<void(CPdfAnnotation&)>>> edits{
        {"Contents", [](CPdfAnnotation& a) { REQUIRE_OK(a.SetContents(u"edited")); }},
        {"F", [](CPdfAnnotation& a) { a.SetFlags(uint32_t(CPdfAnnotation::TFlags::Hidden)); }},
        {"Rect",
         [](CPdfAnnotation& a) {
             REQUIRE_OK(a.SetRect({100, 100, 150, 150}));
         }},
    };
    for (const auto& [key, edit] : edits) {
        const auto document = OpenEditableDocument(NamedPages(1).Build());
        const auto page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfAnnotation> first;
        // Both squares are written and pushed one after the other, so the first is no longer new
        // when the edit comes and would not be written merely for being new.
        for (int i = 0; i < 2; ++i) {
            ASSERT_OK(page->AddAnnotation(CPdfAnnotation::TType::Square, {10, 10}, {40, 40}, false,
                                          i == 0 ? &first : nullptr));
            ASSERT_OK(page->Serialize());
            ASSERT_OK(document->PushState());
        }
        // Gives the entry as text, or an empty string while it is missing, as the contents may be
        // before the edit.
        const auto entry = [&] {
            CPdfDictionaryPtr dictionary;
            REQUIRE_OK(document->LoadDictionary(first->Id(), dictionary));
            const CPdfObject* value = dictionary->Find(key);
            CPdfAsciiStringBuffer text;
            if (value)
                REQUIRE_OK(value->Format(text));
            return std::string(text.View());
        };
        const std::string before = entry();
        // The edit alone is not serialized. The square added next changes the list of the page,
        // and writing that list must take the edit along and leave the first annotation with
        // nothing more to write.
        edit(*first);
        ASSERT_OK(page->AddAnnotation(CPdfAnnotation::TType::Square, {50, 50}, {80, 80}, false, nullptr));
        ASSERT_OK(page->Serialize());
        EXPECT_NE(entry(), before) << key;
        EXPECT_FALSE(first->HasChangesToWrite()) << key;
    }
}

// The tree that a push leaves is kept for the next, unless a node of it has been written since by another hand.
TEST(PageEdits, ANodeWrittenBetweenPushesIsReadAgain)
{
    const auto document = OpenEditableDocument(NamedPages(3).Build());
    // This first push leaves a tree in memory that the later ones could use again.
    ASSERT_OK(InsertBlankPages(*document, 3, 1));
    ASSERT_OK(document->PushState());

    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    ASSERT_OK(document->GetCatalog(catalog));
    const CPdfObjectIdentifier rootId = catalog->GetValueOr("Pages", CPdfObjectIdentifier());
    CPdfDictionaryPtr root;
    ASSERT_OK(document->LoadDictionary(rootId, root));
    const CPdfArray* kids = nullptr;
    ASSERT_OK(root->GetValueEx("Kids", kids));
    CPdfArrayPtr reversed;
    ASSERT_OK(PdfCreate(reversed));
    // The kids of the root are put in reverse order, so the blank page, added last, comes first.
    // The root is then stored as a plain object, without the calls that edit pages.
    for (size_t i = kids->Size(); i-- > 0;) {
        CPdfObjectIdentifier kid;
        ASSERT_OK(kids->GetValueEx(i, kid));
        ASSERT_OK(reversed->AddValueEx(kid));
    }
    ASSERT_OK(root->SetValueEx("Kids", reversed));
    ASSERT_OK(document->SetObject(rootId, *root));
    ASSERT_OK(document->PushState());

    // An insertion based on the remembered tree would bring the old order back and give "p0 p1 p2
    // _ _". The expected text has one blank page at each end.
    ASSERT_OK(InsertBlankPages(*document, 4, 1));
    ASSERT_OK(document->PushState());
    EXPECT_EQ(PageTexts(*OpenDocument(SavedBytes(*document))), "_ p0 p1 p2 _");
}

/// Pushes while the disk refuses the write numbered `failing`. False when the push ends before that write; otherwise
/// the push has failed and left the update file byte for byte as it was.
bool RefusesPushAt(CControlledEnvironment& environment, CPdfDocument& document, int failing)
{
    int writes = 0;
    const std::string updateFile = environment.cache / ".update", before = ReadFile(updateFile);
    // Writes are numbered from 0 and exactly one is refused; the ones after it would succeed.
    environment.beforeWrite = [&] { return writes++ == failing ? TPdfError::StorageIsFull : TPdfError::None; };
    const TPdfError error = document.PushState();
    // The hook refers to a local variable, so it must be replaced before this function returns.
    environment.beforeWrite = [] { return TPdfError::None; };
    // With three writes in a push, `failing` 3 gives 3 <= 3: the refused write never came and the
    // push went through. Callers end their loops on this answer, having tried each write once.
    if (writes <= failing)
        return false;
    EXPECT_EQ(error, TPdfError::StorageIsFull);
    EXPECT_EQ(ReadFile(updateFile), before);
    return true;
}

TEST(PageEdits, APushThatFailsAtAnyWriteGivesItsBytesBackAndIsCompletedByTheNext)
{
    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", NamedPages(7).Build());
    const struct {
        const char* name;
        bool removes, inserts;
        // In the last case the insertion at 4 counts the five pages that the removal leaves, so it
        // is reported at 4. Without a removal the page goes in at 6, before the last of seven.
        const char* heard;
    } cases[] = {{"a removal", true, false, "-2@2 "},
                 {"an insertion", false, true, "+1@6 "},
                 {"both", true, true, "-2@2 +1@4 "}};
    for (const auto& [name, removes, inserts, heard] : cases) {
        // The loop has no bound of its own: it ends at the first number that the push no longer
        // reaches. Each round opens the file anew, so no failure builds on another.
        for (int failing = 0;; ++failing) {
            SCOPED_TRACE(testing::Message() << name << ", failing at write " << failing);
            const auto environment = PdfMake<CControlledEnvironment>();
            const auto document = environment->Open(path);
            const auto original = PageIds(*document);
            CPageRecorder recorder(*document);
            if (removes) {
                ASSERT_OK(document->RemovePages(2, 2));
            }
            if (inserts) {
                ASSERT_OK(InsertBlankPages(*document, removes ? 4 : 6, 1));
            }
            if (!RefusesPushAt(*environment, *document, failing))
                break;

            auto expected = original;
            if (removes)
                expected.erase(expected.begin() + 2, expected.begin() + 4);
            // Saving pushes again, with no new edit, so the edits of the refused push must still
            // be waiting.
            const auto pages = PageIds(*OpenDocument(SavedBytes(*document)));
            // The identifier of the new page is taken from the result, since the test cannot know
            // it, and `at` throws if the page is missing.
            if (inserts)
                expected.insert(expected.begin() + (removes ? 4 : 6), pages.at(removes ? 4 : 6));
            ASSERT_EQ(pages, expected);
            // The changes are heard once, so the refused push reported nothing.
            ASSERT_EQ(recorder.Take(), heard);
            // A single undo leads back to the original pages, which means that the refused push
            // left no step of its own either.
            ASSERT_OK(document->Undo());
            ASSERT_EQ(PageIds(*document), original);
        }
    }
}

// A page that gets a node over it at the first push is read when that push writes it: a push that the disk refuses at
// any write gives it back, and the next one writes what the page became meanwhile.
TEST(PageEdits, APageThatGetsItsNodeAtARefusedPushIsReadAgainAtTheNext)
{
    CPdfBuilder pdf;
    // The root of the tree is itself a page. A second page needs a node above both, so the push
    // must write the first page again with a parent.
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Page /MediaBox [0 0 100 100] >>");
    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", pdf.Build());
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        const auto environment = PdfMake<CControlledEnvironment>();
        const auto document = environment->Open(path);
        ASSERT_OK(InsertBlankPages(*document, 1, 1));
        if (!RefusesPushAt(*environment, *document, failing))
            break;

        // The page changes after the refused push had already read it. If the next push used that
        // earlier copy, the rotation would be missing from the saved file.
        const auto page = LoadPage(*document);
        ASSERT_OK(page->Rotate(90));
        ASSERT_OK(page->Serialize());
        ASSERT_OK(document->PushState());
        const std::string saved = dir.Write("saved.pdf", SavedBytes(*document));
        // pdfinfo with a last page lists each page, which shows the rotation, and its silence on
        // the error stream shows that the tree is sound.
        const TCommandResult info = RunCommand({"pdfinfo", "-l", "2", saved});
        EXPECT_THAT(info.output, testing::HasSubstr("Pages:           2\n"));
        EXPECT_THAT(info.output, testing::HasSubstr("Page    1 rot:   90"));
        EXPECT_EQ(info.errors, "");
    }
}

TEST(PageEdits, RefusalsRecordNothing)
{
    CPdfBuilder pdf;
    // The first page names no parent, and the count of the root is negative. Opening accepts both,
    // and the edits have to deal with them.
    const std::string orphan = Ref(pdf.Add("<< /Type /Page >>"));
    const std::string sound = Ref(pdf.Add("<< /Type /Page /Parent 2 0 R >>"));
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count -2 /Kids [" + orphan + " " + sound + "] >>");
    const auto document = OpenEditableDocument(pdf.Build());
    const auto move = [&](std::vector<CPdfDocument::PageRange> ranges, uint32_t target) {
        return document->MovePages(ranges, target, nullptr);
    };
    // Refused in turn are ranges out of order, a range past the end, a target past the end, and a
    // move of the page that names no parent. A target equal to the number of pages is allowed, so
    // the last of these fails for the parent alone.
    EXPECT_EQ(move({{1, 2}, {0, 1}}, 0), TPdfError::InvalidArgument);
    EXPECT_EQ(move({{1, 3}}, 0), TPdfError::InvalidArgument);
    EXPECT_EQ(move({{1, 2}}, 3), TPdfError::InvalidArgument);
    EXPECT_EQ(move({{0, 2}}, 2), TPdfError::NotFound);
    EXPECT_EQ(document->RemovePages(1, 2), TPdfError::InvalidArgument);
    EXPECT_EQ(InsertBlankPages(*document, 3, 1), TPdfError::InvalidArgument);
    EXPECT_FALSE(document->IsModified());

    // Removing the page is accepted, as it is only recorded. The push is where the damaged root
    // has to be edited, so the error appears there and the list keeps both pages.
    ASSERT_OK(document->RemovePages(0, 1));
    EXPECT_EQ(document->PushState(), TPdfError::Corrupted);
    EXPECT_EQ(document->PageCount(), 2u);
}

// A push refused halfway through its edits leaves the tree as it was, for the next push to edit again.
TEST(PageEdits, ARefusedPushLeavesTheTreeAsItWas)
{
    CPdfBuilder pdf;
    const int node = pdf.Reserve();
    const std::string parent = " /Parent " + Ref(node) + " >>";
    const std::string kids = Ref(pdf.Add("<< /Type /Page" + parent)) + " " + Ref(pdf.Add("<< /Type /Page" + parent));
    pdf.Set(node, "<< /Type /Pages /Count 2 /Parent 2 0 R /Kids [" + kids + "] >>");
    const std::string other = Ref(pdf.Add("<< /Type /Other >>"));
    const std::string last = Ref(pdf.Add("<< /Type /Page /Parent 2 0 R >>"));
    // The pages are listed as two from the node, then the object of another type, then the last
    // page, so that object is page 2 in what follows.
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 4 /Kids [" + Ref(node) + " " + other + " " + last + "] >>");
    const auto document = OpenEditableDocument(pdf.Build());
    const auto original = PageIds(*document);

    // No page goes before the kid that is no page; once that is gone, the same edits succeed.
    ASSERT_OK(document->RemovePages(0, 1));
    ASSERT_OK(InsertBlankPages(*document, 1, 1));
    // The removal could be done but the insertion cannot, so this push stops when part of its work
    // is behind it.
    EXPECT_EQ(document->PushState(), TPdfError::Unexpected);
    EXPECT_EQ(PageIds(*document), original);
    // The earlier edits are still pending, and the removal is added to them. 2 still means the odd
    // object, as the numbers are those of the last successful push. The result is the second page,
    // the new one and the last.
    ASSERT_OK(document->RemovePages(2, 1));
    ASSERT_OK(document->PushState());
    const auto pages = PageIds(*document);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], original[1]);
    EXPECT_EQ(pages[2], original[3]);
    EXPECT_EQ(PageIds(*OpenDocument(SavedBytes(*document))), pages);
}

TEST(PageEdits, ANewDocumentOutlivesUndoingItsFirstEdit)
{
    const auto document = CreateDocument();
    // A new document counts as modified although there is no step to undo, because no file holds
    // it yet.
    EXPECT_TRUE(document->IsModified());
    ASSERT_OK(InsertBlankPages(*document, 0, 2));
    EXPECT_EQ(PageTexts(*document), "_ _");
    EXPECT_EQ(LoadPage(*document)->MediaBox(), (CPdfRect{0, 0, 200, 300}));
    ASSERT_OK(document->Undo());
    EXPECT_FALSE(document->CanUndo());
    // After the undo the document has no pages again, and the tree must still be there to take
    // one.
    ASSERT_OK(InsertBlankPages(*document, 0, 1));
    EXPECT_EQ(PageTexts(*document), "_");
}

TEST(PageImport, CopiesSharedObjectsOnceAndKeepsLinks)
{
    const auto source = OpenDocument(LinkedPages());
    const auto document = OpenEditableDocument(NamedPages(2).Build());
    CPdfPageImporter importer(*document, *source, TOwnPages::Move);
    // Positions count the two pages of the destination and not the imports still pending, so 1 is
    // between p0 and p1 and 2 is the end.
    ASSERT_OK(importer.ImportPage(1, 0, kFollowingRange));
    ASSERT_OK(importer.ImportPage(2, 1, kFollowingRange));
    ASSERT_OK(importer.ImportPage(0, 1, kFollowingRange));
    // The source has pages 0 to 2, and asking for page 3 must add nothing to the pending edits.
    EXPECT_EQ(importer.ImportPage(0, 3, kFollowingRange), TPdfError::InvalidArgument);
    EXPECT_EQ(PageTexts(*document), "s1 p0 s0 p1 s1");

    const auto saved = OpenDocument(SavedBytes(*document));
    const auto ids = PageIds(*saved);
    EXPECT_NE(ids[0], ids[4]);
    // Page s1 was imported twice. The link that came with s0 leads to the copy made before it, at
    // the end, and not to the later one at the front.
    EXPECT_EQ(Follow(*saved, 2, {"Annots", "Dest"}), ids[4]);
    // The font is copied once for the importer, so pages brought by separate calls share it.
    EXPECT_EQ(Follow(*saved, 2, {"Resources", "Font", "F"}), Follow(*saved, 4, {"Resources", "Font", "F"}));
}

// An annotation belongs to one page: each copy of a page imported twice has its own, which names that copy.
TEST(PageImport, EachCopyOfAPageGetsItsOwnAnnotations)
{
    CPdfBuilder pdf;
    const int look = pdf.AddStream("/BBox [0 0 10 10]", "0 0 10 10 re f");
    const int note = pdf.Reserve();
    const int popup = pdf.Add("<< /Type /Annot /Subtype /Popup /Rect [20 20 60 60] /Parent " + Ref(note) + " >>");
    const int page = pdf.AddPage("", "", "/Annots [" + Ref(note) + " " + Ref(popup) + "]");
    // The note names its page, its pop-up and its appearance, and the pop-up names the note.
    // Copying has to follow this ring without going round it forever.
    pdf.Set(note, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /P " + Ref(page) + " /Popup " + Ref(popup) +
                      " /AP << /N " + Ref(look) + " >> >>");
    const auto source = OpenDocument(pdf.Build());
    const auto document = OpenEditableDocument(NamedPages(2).Build());
    CPdfPageImporter importer(*document, *source, TOwnPages::Move);
    ASSERT_OK(importer.ImportPage(1, 0, kFollowingRange));
    ASSERT_OK(importer.ImportPage(2, 0, kFollowingRange));

    const auto saved = OpenDocument(SavedBytes(*document));
    const auto ids = PageIds(*saved);
    ASSERT_EQ(ids.size(), 4u);
    // The copies stand at 1 and 3, each behind a page of the destination.
    EXPECT_NE(Follow(*saved, 1, {"Annots"}), Follow(*saved, 3, {"Annots"}));
    for (const size_t page : {1, 3}) {
        EXPECT_EQ(Follow(*saved, page, {"Annots", "P"}), ids[page]);
        // The note and its pop-up still find each other within the copy.
        EXPECT_EQ(Follow(*saved, page, {"Annots", "Popup", "Parent"}), Follow(*saved, page, {"Annots"}));
    }
    // The appearance belongs to no page, so both copies may use the same stream.
    EXPECT_EQ(Follow(*saved, 1, {"Annots", "AP", "N"}), Follow(*saved, 3, {"Annots", "AP", "N"}));
}

TEST(PageImport, DuplicatesShareResourcesAndLeaveTheOriginalsAlone)
{
    const auto document = OpenEditableDocument(LinkedPages());
    const auto original = PageIds(*document);
    const CPdfObjectIdentifier content = Follow(*document, 1, {"Contents"});
    // Source and destination are the same document here. The importer must make a new page and not
    // move or change the one it reads.
    CPdfPageImporter importer(*document, *document, TOwnPages::Duplicate);
    ASSERT_OK(importer.ImportPage(3, 0, kFollowingRange));
    ASSERT_OK(importer.ImportPage(3, 1, kFollowingRange));
    // Both imports go to the end, and the later one stands before the earlier, as with inserted
    // pages.
    EXPECT_EQ(PageTexts(*document), "s0 s1 s2 s1 s0");

    EXPECT_NE(PageIds(*document)[3], original[1]);
    // The original keeps its content stream and the duplicate gets one of its own, so that an edit
    // of one does not show in the other. The font, inherited from the parent of the original, is
    // shared.
    EXPECT_EQ(Follow(*document, 1, {"Contents"}), content);
    EXPECT_NE(Follow(*document, 3, {"Contents"}), content);
    EXPECT_EQ(Follow(*document, 3, {"Resources", "Font", "F"}),
              Follow(*document, 0, {"Parent", "Resources", "Font", "F"}));
}

/// The parent-tree keys of each page, as "S" and its StructParents, then "A" and the StructParent of each annotation.
std::vector<std::string> StructureKeys(CPdfDocument& document)
{
    std::vector<std::string> keys;
    CPdfResolver resolver(document);
    for (const CPdfObjectIdentifier id : PageIds(document)) {
        CPdfDictionaryPtr page;
        REQUIRE_OK(document.LoadDictionary(id, page));
        std::string own;
        // 0 is a valid key, so a missing one is read as -1. A page without any key gives an empty
        // string.
        if (const int32_t key = page->GetValueOr("StructParents", -1, resolver); key >= 0)
            own += "S" + std::to_string(key);
        const CPdfArray* annots = nullptr;
        // The list is looked up in the condition of the loop, so a page without annotations ends
        // it at once.
        for (size_t i = 0; Succeeded(page->GetValueEx("Annots", annots, resolver)) && i < annots->Size(); ++i) {
            const CPdfDictionary* annotation = nullptr;
            REQUIRE_OK(annots->GetValueEx(i, annotation, resolver));
            if (const int32_t key = annotation->GetValueOr("StructParent", -1, resolver); key >= 0)
                own += " A" + std::to_string(key);
        }
        keys.push_back(own);
    }
    return keys;
}

/// One tagged page: two paragraphs under keys of page 0, and a link under key 1.
std::string TaggedPage(const std::string& first, const std::string& second)
{
    CTaggedPdf tagged;
    tagged.Element("doc", "Document", "root", "/K [@a @b @l]");
    tagged.Element("a", "P", "doc", "/K 0");
    tagged.Element("b", "P", "doc", "/K 1");
    const int link = tagged.Builder().Add("<< /Type /Annot /Subtype /Link /Rect [20 250 100 270] /StructParent 1 >>");
    tagged.Element("l", "Link", "doc", "/K << /Type /OBJR /Obj " + Ref(link) + " >>");
    tagged.SetMarkedContent({"a", "b"});
    const std::string pdf =
        tagged.Build(Shown(0, first, 300) + Shown(1, second, 280), "/K " + tagged.Ref("doc"), std::string(kMarked));
    return Replaced(pdf, "/StructParents 0", "/StructParents 0 /Annots [" + Ref(link) + "]");
}

// The structure does not come along, so an imported page claims none of the destination's elements.
TEST(PageImport, BringsNoStructureKeys)
{
    const auto source = OpenDocument(TaggedPage("Alpha", "Beta"));
    // Without keys in the source, the checks below would pass even if the import copied them.
    ASSERT_EQ(StructureKeys(*source), std::vector<std::string>{"S0 A1"});
    const struct {
        const char* name;
        std::string destination;
        std::vector<std::string> keys;
    } cases[] = {
        {"into a tagged document", TaggedPage("Gamma", "Delta"), {"S0 A1", ""}},
        {"into an untagged document", NamedPages(1).Build(), {"", ""}},
    };
    for (const auto& [name, destination, keys] : cases) {
        SCOPED_TRACE(name);
        const auto document = OpenEditableDocument(destination);
        ASSERT_OK(CPdfPageImporter(*document, *source, TOwnPages::Move).ImportPage(1, 0, kFollowingRange));
        EXPECT_EQ(StructureKeys(*OpenDocument(SavedBytes(*document))), keys);
    }

    // A duplicate has the same rule within one document: two pages with the same key would both
    // claim its elements.
    const auto document = OpenEditableDocument(TaggedPage("Alpha", "Beta"));
    ASSERT_OK(CPdfPageImporter(*document, *document, TOwnPages::Duplicate).ImportPage(1, 0, kFollowingRange));
    const auto saved = OpenDocument(SavedBytes(*document));
    EXPECT_EQ(StructureKeys(*saved), (std::vector<std::string>{"S0 A1", ""}));
    // The marked text itself is copied whole. PageTexts drops line ends, so the two paragraphs run
    // together.
    EXPECT_EQ(PageTexts(*saved), "AlphaBeta AlphaBeta");
}

/// A page whose text "Hidden" lies in a layer that starts hidden (object 3), and "Shown" in one that starts shown (4);
/// `order`, when given, lists them for a user interface, in an object of its own (5) or in place.
std::string LayeredPage(const std::string& prefix, const std::string& order = "", bool isOrderAnObject = false)
{
    CPdfBuilder pdf;
    // The layers are the first objects added and so get the numbers 3 and 4, which the `order`
    // strings of the callers rely on.
    const int hidden = pdf.Add("<< /Type /OCG /Name (" + prefix + " notes) >>");
    const int shown = pdf.Add("<< /Type /OCG /Name (" + prefix + " base) >>");
    const std::string listed = order.empty() ? "" : "/Order " + (isOrderAnObject ? Ref(pdf.Add(order)) : order);
    const auto line = [&](std::string_view tag, int y, std::string_view text) {
        // The marked content ties the text to a layer by a name from the Properties of the page,
        // so an import has to bring the layers as well as the content.
        return "/OC /" + std::string(tag) + " BDC BT /F 10 Tf 10 " + std::to_string(y) + " Td (" + prefix +
               std::string(text) + ") Tj ET EMC ";
    };
    pdf.AddPage(line("H", 50, "Hidden") + line("S", 30, "Shown"),
                "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Properties << /H " +
                    Ref(hidden) + " /S " + Ref(shown) + " >>");
    pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(hidden) + " " + Ref(shown) + "] /D << /OFF [" + Ref(hidden) +
                          "] " + listed + " >> >>");
    return pdf.Build();
}

/// The names of the layers that the list for a user interface holds, in its order, and those of the hidden ones.
std::pair<std::vector<std::string>, std::vector<std::string>> ListedAndHiddenLayers(const CPdfDocument& document)
{
    CPdfAutoReleasePtr<CPdfOptionalContent> layers;
    REQUIRE_OK(document.GetOptionalContent(layers));
    const auto name = [&](CPdfObjectIdentifier id) {
        CPdfOptionalContentGroupPtr group;
        REQUIRE_OK(layers->GetGroup(id, group));
        return Utf8(group->Name());
    };
    std::pair<std::vector<std::string>, std::vector<std::string>> names;
    const std::function<void(const CPdfOCGTree&)> list = [&](const CPdfOCGTree& node) {
        // The node for the whole list and headings within it have a null identifier. They add no
        // name, but their children are still visited.
        if (!node.Id().IsNull())
            names.first.push_back(name(node.Id()));
        for (const CPdfOCGTreePtr& child : node.Children())
            list(*child);
    };
    // A document without such a list gives no tree, and the first part of the answer stays empty.
    if (const CPdfOCGTreePtr order = layers->GetOrder())
        list(*order);
    CPdfOptionalContent::TIds hidden;
    REQUIRE_OK(layers->GetHiddenGroups(hidden));
    for (const CPdfObjectIdentifier id : hidden)
        names.second.push_back(name(id));
    return names;
}

TEST(PageImport, BringsTheLayersThatThePageDrawsInWithTheirStates)
{
    const auto source = OpenDocument(LayeredPage("s"));
    ASSERT_EQ(PageTexts(*source), "sShown");
    // The second destination has layers of its own under the numbers 3 and 4, the same as in the
    // source, so a reference copied without a new number would point to the wrong layer.
    for (const std::string& destination : {NamedPages(1).Build(), LayeredPage("d")}) {
        const auto document = OpenEditableDocument(destination);
        const std::string own = PageTexts(*document);
        SCOPED_TRACE(own);
        ASSERT_OK(CPdfPageImporter(*document, *source, TOwnPages::Move).ImportPage(1, 0, kFollowingRange));
        ASSERT_OK(document->PushState());
        EXPECT_EQ(PageTexts(*document), own + " sShown");

        const CTempDir dir;
        const std::string saved = dir.Write("saved.pdf", SavedBytes(*document));
        EXPECT_EQ(QpdfComplaints(saved), "");
        EXPECT_EQ(PageTexts(*OpenDocument(ReadFile(saved))), own + " sShown");
        // pdftotext reads the saved file, so the hidden state has to be in the file and not just
        // in the open document.
        const std::string read = CommandOutput({"pdftotext", saved, "-"});
        EXPECT_THAT(read, testing::HasSubstr("sShown"));
        EXPECT_THAT(read, testing::Not(testing::HasSubstr("Hidden")));
        ASSERT_OK(document->Undo());
        EXPECT_EQ(PageTexts(*document), own);
    }
}

TEST(PageImport, ListsTheLayersThatItBringsAndUndoTakesThemOut)
{
    using testing::Pair;
    const auto source = OpenDocument(LayeredPage("s", "[3 0 R 4 0 R]"));
    // A destination without layers gets a list of its own.
    for (const std::string& destination : {LayeredPage("d", "[4 0 R [(Notes) 3 0 R]]"),
                                           LayeredPage("d", "[4 0 R 3 0 R]", true), NamedPages(1).Build()}) {
        const auto document = OpenEditableDocument(destination);
        const auto [ownListed, ownHidden] = ListedAndHiddenLayers(*document);
        ASSERT_OK(CPdfPageImporter(*document, *source, TOwnPages::Move).ImportPage(1, 0, kFollowingRange));
        ASSERT_OK(document->PushState());

        auto listed = ownListed;
        // The layers brought along go to the end in the order of the source, after everything that
        // the destination listed.
        listed.insert(listed.end(), {"s notes", "s base"});
        auto hidden = ownHidden;
        hidden.push_back("s notes");
        EXPECT_THAT(ListedAndHiddenLayers(*document), Pair(listed, hidden));
        EXPECT_EQ(ListedAndHiddenLayers(*OpenDocument(SavedBytes(*document))).first, listed);

        // The list is compared again in both directions, since undo has to take out the names and
        // the hidden state together.
        ASSERT_OK(document->Undo());
        EXPECT_THAT(ListedAndHiddenLayers(*document), Pair(ownListed, ownHidden));
        ASSERT_OK(document->Redo());
        EXPECT_THAT(ListedAndHiddenLayers(*document), Pair(listed, hidden));
    }
}

TEST(PageImport, ACancelledImportStopsBetweenInheritedKeysAndInsertsNothing)
{
    const auto sourceWithKeys = [](int count) {
        CPdfBuilder pdf;
        const int page = pdf.AddPage("");
        std::string keys;
        for (int key = 0; key < count; ++key)
            keys += " /Private" + std::to_string(key) + " " + std::to_string(key);
        // The keys stand at the root of the source's page tree, so the page has them only by
        // inheritance, and the import must go through them to find what the page needs.
        pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "]" + keys + " >>");
        return OpenDocument(pdf.Build());
    };
    const auto import = [](CPdfDocument& source, const CTrippingSignal& signal) {
        const auto document = OpenEditableDocument(NamedPages(1).Build());
        const TPdfError error =
            CPdfPageImporter(*document, source, TOwnPages::Move).ImportPage(0, 0, kFollowingRange, &signal);
        // The push must succeed after a cancelled import too. One page then remains, where a
        // finished import gives two.
        REQUIRE_OK(document->PushState());
        return std::pair(error, document->PageCount());
    };

    // Each key of an ancestor is a point at which the copy may stop.
    constexpr int kKeys = 40;
    const auto plain = sourceWithKeys(0);
    const auto rich = sourceWithKeys(kKeys);
    const CTrippingSignal plainPolls, richPolls;
    ASSERT_EQ(import(*plain, plainPolls), std::pair(TPdfError::None, size_t(2)));
    ASSERT_EQ(import(*rich, richPolls), std::pair(TPdfError::None, size_t(2)));
    // Both sources differ only in the 40 keys, so the additional polls are those made between the
    // keys, and there must be at least one for each.
    EXPECT_GE(richPolls.polls - plainPolls.polls, kKeys);

    // Every poll of a complete import gets its turn to be the first that answers true, from the
    // very first to the last. At none of them may the import still succeed or leave a page behind.
    for (int quiet = 0; quiet < richPolls.polls; ++quiet)
        EXPECT_EQ(import(*rich, CTrippingSignal(quiet)), std::pair(TPdfError::Canceled, size_t(1))) << quiet;
}

/// Pages "One" and "Two" share one resource dictionary, with a font and a form XObject that draws a square; "Three"
/// has the font alone. `broken` gives the XObject a Type that no copy accepts.
std::string SharingPages(bool broken = false)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int square = pdf.AddStream(
        std::string(broken ? "/Type 5" : "/Type /XObject") + " /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f");
    const std::string shared =
        Ref(pdf.Add("<< /Font << /F1 " + Ref(font) + " >> /XObject << /X " + Ref(square) + " >> >>"));
    const auto text = [](std::string_view word) { return "BT /F1 12 Tf 10 60 Td (" + std::string(word) + ") Tj ET "; };
    for (const std::string_view word : {"One", "Two"}) {
        const int page = pdf.AddPage(text(word) + "q 1 0 0 1 40 10 cm /X Do Q");
        // AddPage gives a page its own resources, so the page is set again with the shared ones.
        // Its content stream is the object right before it, hence the number less one.
        pdf.Set(page, "<< /Type /Page /Parent 2 0 R /Contents " + Ref(page - 1) + " /Resources " + shared +
                          " /MediaBox [0 0 100 100] >>");
    }
    // This page has its own dictionary and shares just the font, so it can be copied even when the
    // form cannot.
    pdf.AddPage(text("Three"), "/Font << /F1 " + Ref(font) + " >>");
    return pdf.Build();
}

/// The page texts of the saved document, which qpdf checks, and pdftoppm draws without a complaint.
std::string SavedAndReadWhole(CPdfDocument& document)
{
    const CTempDir dir;
    const std::string path = dir.Write("saved.pdf", SavedBytes(document));
    // Drawing makes pdftoppm load the fonts and forms of each page, so a reference to something
    // that was not copied shows as a complaint. Reading the text alone might not touch the form.
    // The low resolution keeps it quick.
    const TCommandResult drawn = RunCommand({"pdftoppm", "-r", "10", path});
    EXPECT_EQ(drawn.exitCode, 0);
    EXPECT_EQ(drawn.errors, "");
    return PageTexts(path);
}

// The importer's map names only copies that stand: what an import took along that an undo, a discarded change, a
// failure or a cancellation takes back is copied again by the next page that needs it.
TEST(PageImport, CopiesAgainWhatAnImportThatDidNotStandTookAlong)
{
    const auto source = OpenDocument(SharingPages());
    const struct {
        const char* name;
        std::function<void(CPdfDocument&)> between;
    } cases[] = {
        {"undone",
         [](CPdfDocument& document) {
             REQUIRE_OK(document.PushState());
             REQUIRE_OK(document.Undo());
         }},
        {"discarded", [](CPdfDocument& document) { REQUIRE_OK(document.RestoreLastStableState()); }},
        {"undone and redone",
         [](CPdfDocument& document) {
             REQUIRE_OK(document.PushState());
             REQUIRE_OK(document.Undo());
             REQUIRE_OK(document.Redo());
         }},
    };
    for (const auto& [name, between] : cases) {
        SCOPED_TRACE(name);
        const auto document = CreateDocument();
        // The same importer serves both imports and remembers what it copied, while the step
        // between them may remove those copies from the document.
        CPdfPageImporter importer(*document, *source, TOwnPages::Move);
        ASSERT_OK(importer.ImportPage(0, 0, kFollowingRange));
        between(*document);
        // The page count is 0 after the first import was undone or discarded and 1 after it was
        // redone, so page "Two" goes to the end in each case.
        ASSERT_OK(importer.ImportPage(document->PageCount(), 1, kFollowingRange));
        ASSERT_OK(document->PushState());
        const bool redone = document->PageCount() == 2;
        EXPECT_EQ(SavedAndReadWhole(*document), redone ? "One Two" : "Two");
        if (redone) {  // The first import stands again, and the second shares what it copied.
            // Here the earlier copies are back in the document, so making a second copy would be a
            // waste, just as using a lost one would be an error in the other cases.
            EXPECT_EQ(Follow(*document, 0, {"Resources"}), Follow(*document, 1, {"Resources"}));
        }
    }

    // A cancelled import, at any point of its copy, leaves nothing behind that the same page imported again would use.
    const CTrippingSignal polls;
    // A complete import is run first to count its polls, and each of them is then made the point
    // of cancellation.
    ASSERT_OK(CPdfPageImporter(*CreateDocument(), *source, TOwnPages::Move).ImportPage(0, 0, kFollowingRange, &polls));
    for (int quiet = 0; quiet < polls.polls; ++quiet) {
        SCOPED_TRACE(quiet);
        const auto document = CreateDocument();
        CPdfPageImporter importer(*document, *source, TOwnPages::Move);
        const CTrippingSignal signal(quiet);
        ASSERT_EQ(importer.ImportPage(0, 0, kFollowingRange, &signal), TPdfError::Canceled);
        // "Two" goes first because it needs the same resources as the cancelled page. "One" is
        // then imported to the same position and so stands before it.
        ASSERT_OK(importer.ImportPage(0, 1, kFollowingRange));
        ASSERT_OK(importer.ImportPage(0, 0, kFollowingRange));
        ASSERT_OK(document->PushState());
        EXPECT_EQ(SavedAndReadWhole(*document), "One Two");
    }
}

// A shared resource that fails to copy fails every page that needs it, and a page that shares only a part of it with
// them brings that part along.
TEST(PageImport, AResourceThatFailsToCopyFailsEveryPageThatNeedsIt)
{
    const auto source = OpenDocument(SharingPages(true));
    const auto document = CreateDocument();
    CPdfPageImporter importer(*document, *source, TOwnPages::Move);
    EXPECT_EQ(importer.ImportPage(0, 0, kFollowingRange), TPdfError::InvalidArgument);
    // The second page meets the same shared dictionary after it has failed once. It must fail as
    // well, and not refer to a copy that was never finished.
    EXPECT_EQ(importer.ImportPage(0, 1, kFollowingRange), TPdfError::InvalidArgument);
    // After two failures the importer still works, and the font that they also needed is copied
    // for this page.
    ASSERT_OK(importer.ImportPage(0, 2, kFollowingRange));
    ASSERT_OK(document->PushState());
    EXPECT_EQ(SavedAndReadWhole(*document), "Three");
}

/// Widgets and notes whose references lead past what the pages show: a field's Kids that list a widget that no page
/// shows, or that lack one of its widgets that a page shows, and a reply to a note that is not the one that the note's
/// page shows.
std::vector<std::string> StrayAnnotationReferences(CPdfDocument& document)
{
    CPdfResolver resolver(document);
    // First the annotations listed by the pages are collected, since "shown" means exactly this
    // list and not what an annotation says about its page.
    std::set<CPdfObjectIdentifier> shown;
    const auto pages = PageIds(document);
    for (const CPdfObjectIdentifier page : pages) {
        const CPdfDictionary* dictionary = nullptr;
        const CPdfArray* annots = nullptr;
        REQUIRE_OK(resolver.Load(page, dictionary));
        for (size_t i = 0; Succeeded(dictionary->GetValueEx("Annots", annots, resolver)) && i < annots->Size(); ++i)
            if (CPdfObjectIdentifier id; Succeeded(annots->GetValueEx(i, id)))
                shown.insert(id);
    }
    const auto kidsOf = [&](CPdfObjectIdentifier field) {
        std::vector<CPdfObjectIdentifier> kids;
        const CPdfDictionary* dictionary = nullptr;
        const CPdfArray* array = nullptr;
        if (Succeeded(resolver.Load(field, dictionary)) && Succeeded(dictionary->GetValueEx("Kids", array, resolver)))
            for (size_t i = 0; i < array->Size(); ++i)
                if (CPdfObjectIdentifier kid; Succeeded(array->GetValueEx(i, kid)))
                    kids.push_back(kid);
        return kids;
    };
    const auto number = [](CPdfObjectIdentifier id) { return std::to_string(id.number); };
    const auto target = [&](CPdfObjectIdentifier id, std::string_view key) {
        const CPdfDictionary* dictionary = nullptr;
        CPdfObjectIdentifier found;
        // A missing object or entry is no error here: the identifier stays null, and that is not
        // among the pages.
        PdfIgnore(resolver.Load(id, dictionary));
        PdfIgnore(dictionary ? dictionary->GetValueEx(key, found) : TPdfError::NotFound);
        return found;
    };

    std::vector<std::string> stray;
    std::set<CPdfObjectIdentifier> fields;
    for (const CPdfObjectIdentifier id : shown) {
        const CPdfDictionary* annotation = nullptr;
        REQUIRE_OK(resolver.Load(id, annotation));
        // A pop-up has a Parent too, so the subtype decides whether the parent is a field.
        if (CPdfObjectIdentifier field; Succeeded(annotation->GetValueEx("Parent", field)) &&
                                        annotation->GetValueOr("Subtype", CPdfName(), resolver) == "Widget") {
            fields.insert(field);
            // A widget that its field lists twice is as wrong as one that it does not list.
            if (std::ranges::count(kidsOf(field), id) != 1)
                stray.push_back("field " + number(field) + " does not list widget " + number(id) + " once");
        }
        // A reply is reported only if the page named by its note is in this document. A note whose
        // page was not imported is no fault, since no page could show it.
        if (CPdfObjectIdentifier note; Succeeded(annotation->GetValueEx("IRT", note)) && !shown.contains(note) &&
                                       std::ranges::count(pages, target(note, "P")) != 0)
            stray.push_back("reply " + number(id) + " is to note " + number(note) + ", which its page does not show");
    }
    for (const CPdfObjectIdentifier field : fields) {
        for (const CPdfObjectIdentifier kid : kidsOf(field)) {
            const CPdfDictionary* dictionary = nullptr;
            // A kid without a rectangle is a field below this one and not a widget, so it does not
            // have to be on a page.
            if (Failed(resolver.Load(kid, dictionary)) || (dictionary->Find("Rect") && !shown.contains(kid)))
                stray.push_back("field " + number(field) + " lists widget " + number(kid) + ", which no page shows");
        }
    }
    return stray;
}

/// Two pages with a field of text whose widgets lie one on each, a group of radio buttons the same, and on the second
/// page a reply to a note on the first.
std::string PagesThatReferToEachOther()
{
    CPdfBuilder pdf;
    const int text = pdf.Reserve(), radio = pdf.Reserve(), note = pdf.Reserve();
    const int on = pdf.AddStream("/BBox [0 0 10 10]", "0 0 10 10 re f"), off = pdf.AddStream("/BBox [0 0 10 10]", "");
    std::string widgets[2], radios[2];
    std::string pageAnnots[2];
    // The pages are added early to have numbers for the widgets to name, and are set again once
    // their annotations are known.
    const int pages[2] = {pdf.AddPage(""), pdf.AddPage("")};
    for (int page = 0; page < 2; ++page) {
        const std::string state = page == 0 ? "a" : "b";
        widgets[page] = Ref(pdf.Add("<< /Type /Annot /Subtype /Widget /Rect [10 10 90 30] /Parent " + Ref(text) +
                                    " /P " + Ref(pages[page]) + " >>"));
        // The button on the first page is on with state "a" and the one on the second is off, so
        // the two widgets of the group can be told apart after an import.
        radios[page] = Ref(pdf.Add("<< /Type /Annot /Subtype /Widget /Rect [10 40 20 50] /Parent " + Ref(radio) +
                                   " /P " + Ref(pages[page]) + " /AS /" + (page == 0 ? state : "Off") +
                                   " /AP << /N << /" + state + " " + Ref(on) + " /Off " + Ref(off) + " >> >> >>"));
        pageAnnots[page] = widgets[page] + " " + radios[page];
    }
    // The order of the kids matters: Opt of the radio field has one value for each of its kids, by
    // position.
    pdf.Set(text, "<< /FT /Tx /T (name) /V (value) /Kids [" + widgets[0] + " " + widgets[1] + "] >>");
    pdf.Set(radio, "<< /FT /Btn /Ff 49152 /T (choice) /V /a /Kids [" + radios[0] + " " + radios[1] +
                       "] /Opt [(first) (second)] >>");
    pdf.Set(note, "<< /Type /Annot /Subtype /Text /Rect [60 60 70 70] /Contents (note) /P " + Ref(pages[0]) + " >>");
    const int reply = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [60 60 70 70] /Contents (reply) /IRT " + Ref(note) +
                              " /P " + Ref(pages[1]) + " >>");
    pageAnnots[0] += " " + Ref(note);
    pageAnnots[1] += " " + Ref(reply);
    for (int page = 0; page < 2; ++page)
        pdf.Set(pages[page], "<< /Type /Page /Parent 2 0 R /Contents " + Ref(pages[page] - 1) +
                                 " /MediaBox [0 0 100 100] /Annots [" + pageAnnots[page] + "] >>");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(text) + " " + Ref(radio) + "] >>");
    return pdf.Build();
}

// A field lists the widgets that the imported pages show, in its own order, whichever page comes first, and a page
// imported again adds its own; a reply names the note that a page shows.
TEST(PageImport, KeepsReferencesBetweenTheAnnotationsOfPages)
{
    const auto source = OpenDocument(PagesThatReferToEachOther());
    ASSERT_THAT(StrayAnnotationReferences(*source), testing::IsEmpty());
    // The orders cover both directions, one page alone, and pages imported again, where a field
    // must gain widgets that its source never had.
    const std::vector<uint32_t> orders[] = {{0, 1}, {1, 0}, {0}, {1}, {0, 0}, {0, 1, 0}, {1, 0, 1, 1}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::PrintToString(order));
        const auto document = CreateDocument();
        CPdfPageImporter importer(*document, *source, TOwnPages::Move);
        // Each import goes to position 0, so the page imported last becomes the first of the
        // document.
        for (size_t i = 0; i < order.size(); ++i)
            ASSERT_OK(importer.ImportPage(0, order[i], kFollowingRange));
        const CTempDir dir;
        const std::string saved = dir.Write("saved.pdf", SavedBytes(*document));
        EXPECT_EQ(QpdfComplaints(saved), "");
        const auto reopened = OpenDocument(ReadFile(saved));
        EXPECT_THAT(StrayAnnotationReferences(*reopened), testing::IsEmpty());

        // The radio buttons keep their export values, widget by widget.
        CPdfResolver resolver(*reopened);
        const CPdfDictionary *annotation = nullptr, *group = nullptr;
        const CPdfArray *kids = nullptr, *options = nullptr;
        CPdfObjectIdentifier radio;
        ASSERT_OK(resolver.Load(PageIds(*reopened)[0], annotation));
        ASSERT_OK(annotation->GetValueEx("Annots", kids, resolver));
        // Each page lists its text widget first and its radio button second.
        ASSERT_OK(kids->GetValueEx(1, radio));
        ASSERT_OK(resolver.Load(radio, annotation));
        ASSERT_OK(annotation->GetValueEx("Parent", group, resolver));
        ASSERT_OK(group->GetValueEx("Kids", kids, resolver));
        ASSERT_OK(group->GetValueEx("Opt", options, resolver));
        ASSERT_EQ(kids->Size(), options->Size());
        for (size_t i = 0; i < kids->Size(); ++i) {
            CPdfObjectIdentifier kid;
            ASSERT_OK(kids->GetValueEx(i, kid));
            if (kid == radio) {
                // The value at the button's place among the kids must be the one its source had.
                // For the order {0, 1, 0} the first page comes from source page 0, so "first" is
                // expected.
                EXPECT_EQ(options->GetValueOr(i, CPdfByteString(), resolver), order.back() == 0 ? "first" : "second");
            }
        }
    }
}

TEST(PageImport, APageLooksTheSameUnderItsNewParent)
{
    CPdfBuilder pdf;
    // The destination's root hands down a rotation and a crop box, which any page under it
    // inherits unless it has its own.
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 0 /Kids [] /Rotate 90 /CropBox [0 0 5 5] >>");
    const auto document = OpenEditableDocument(pdf.Build());
    const auto source = OpenDocument(NamedPages(1).Build());
    ASSERT_OK(CPdfPageImporter(*document, *source, TOwnPages::Move).ImportPage(0, 0, kFollowingRange));
    ASSERT_OK(document->PushState());
    // The source page has no rotation and no crop box, so the import must write them into the page
    // itself to keep it from turning by 90 and shrinking to 5 by 5.
    EXPECT_EQ(LoadPage(*document)->Rotation(), 0);
    EXPECT_EQ(LoadPage(*document)->CropBox(), LoadPage(*source)->CropBox());
}

}  // namespace
