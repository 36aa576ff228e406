/*
 * Checks edits to a PDF's outline by holding the tree in memory, the dictionaries behind it and
 * the saved file against one another. The usual path opens a small built document, selects items
 * by index path, edits them and calls Commit, which answers the tree as one line of text. Tests
 * that gather these lines pass them to ExpectHistory, which undoes to the first and redoes to the
 * last. A recorder set as the document's observer turns notifications into short codes whose order
 * can be compared. Damaged and very deep trees are written object by object, and SeenByOthers has
 * qpdf and mutool read the result.
 */
#include "navigation/actions/actions.h"
#include "navigation/outline/outline.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <random>
#include <sstream>

namespace {

using TPath = std::vector<size_t>;

// The defaults let a nested brace list describe an open leaf by its title alone.
struct TItem {
    std::string title;
    std::vector<TItem> children = {};
    bool isOpen = true;
};

/// Writes the items, which all lead to the page, and answers the parent's entries for them.
std::string AddItems(CPdfBuilder& pdf, int parent, const TItem& item, int page)
{
    std::vector<int> numbers;
    // The siblings' numbers are reserved before any of them is written, because /Next names an
    // object that comes later.
    for (size_t i = 0; i < item.children.size(); ++i)
        numbers.push_back(pdf.Reserve());
    for (size_t i = 0; i < numbers.size(); ++i) {
        pdf.Set(numbers[i], "<</Title (" + item.children[i].title + ") /Dest [" + Ref(page) + " /Fit] /Parent " +
                                Ref(parent) + (i > 0 ? "/Prev " + Ref(numbers[i - 1]) : "") +
                                (i + 1 < numbers.size() ? "/Next " + Ref(numbers[i + 1]) : "") +
                                AddItems(pdf, numbers[i], item.children[i], page) + ">>");
    }
    if (numbers.empty())
        return "";
    // A minus sign marks a closed item, so c with its two children gets /Count -2.
    return "/First " + Ref(numbers.front()) + "/Last " + Ref(numbers.back()) + "/Count " + (item.isOpen ? "" : "-") +
           std::to_string(numbers.size());
}

// Opens a tree that Tree writes as "a b(b0(b00) b1) c[c0 c1]". Its items lead to the first page,
// so a link to the second page can only come from an edit.
CPdfDocumentPtr OpenThreeLevels()
{
    CPdfBuilder pdf;
    const int page = pdf.AddTextPage("one");
    pdf.AddTextPage("two");
    const TItem tree{"", {{"a"}, {"b", {{"b0", {{"b00"}}}, {"b1"}}}, {"c", {{"c0"}, {"c1"}}, false}}};
    // The top items name the root as /Parent, so its number is needed before its own dictionary
    // can be put together.
    const int root = pdf.Reserve();
    pdf.Set(root, "<<" + AddItems(pdf, root, tree, page) + ">>");
    pdf.AddCatalogEntries("/Outlines " + Ref(root));
    return OpenEditableDocument(pdf.Build());
}

/// Children stand in round brackets when they show, and in square ones when they do not.
std::string Tree(const CPdfOutlineContainer& container)
{
    // After a title, * stands for bold, / for italic and # for a colour in hex without leading
    // zeros, so 0x0280FE reads #280fe. Black is 0 and is left out.
    std::ostringstream text;
    for (const CPdfOutlineItemPtr& item : container.Children()) {
        text << (item == container.Children().front() ? "" : " ") << Utf8(item->Title());
        text << (item->IsBold() ? "*" : "") << (item->IsItalic() ? "/" : "");
        if (item->RGB() != 0)
            text << "#" << std::hex << item->RGB();
        if (item->ChildCount() > 0)
            text << (item->IsExpanded() ? "(" : "[") << Tree(*item) << (item->IsExpanded() ? ")" : "]");
    }
    return text.str();
}

std::string Tree(CPdfDocument& document)
{
    return Tree(document.Outline()->Root());
}

// Follows the indexes down from the top level, so {1, 0} is the first child of the second top
// item; an empty path gives null. A path fits the tree as it stands now, so look items up again
// after an edit that moves them.
CPdfOutlineItemPtr At(CPdfDocument& document, const TPath& path)
{
    CPdfOutlineItemPtr item;
    for (const size_t index : path)
        REQUIRE_OK(item ? item->GetChild(index, item) : document.Outline()->GetChild(index, item));
    return item;
}

void Select(CPdfDocument& document, const std::vector<TPath>& paths)
{
    for (const TPath& path : paths)
        REQUIRE_OK(document.Outline()->SelectItem(*At(document, path)));
}

/// Holds the written links and counts against the tree, and lists the items that show.
void ExpectSoundObjects(CPdfDocument& document, const CPdfOutlineContainer& node,
                        std::vector<CPdfOutlineItem*>& visible)
{
    // An absent link reads as a null identifier, which is also what idAt gives beyond either end.
    // The first child must therefore have no /Prev and the last no /Next.
    const auto link = [&](const CPdfOutlineContainer& from, std::string_view key) {
        CPdfDictionaryPtr dictionary;
        REQUIRE_OK(document.LoadDictionary(from.Id(), dictionary));
        return dictionary->GetValueOr(key, CPdfObjectIdentifier());
    };
    // For i = 0 the caller's i - 1 wraps to the largest size_t, which is not below ChildCount(),
    // so the answer is null. The same wrap covers /Last of a node without children.
    const auto idAt = [&](size_t i) {
        return i < node.ChildCount() ? node.Children()[i]->Id() : CPdfObjectIdentifier();
    };
    EXPECT_TRUE(link(node, "First") == idAt(0) && link(node, "Last") == idAt(node.ChildCount() - 1));
    // Gathers the children together with whatever shows under them, in the order in which they are
    // displayed.
    std::vector<CPdfOutlineItem*> below;
    for (size_t i = 0; i < node.ChildCount(); ++i) {
        CPdfOutlineItem& child = *node.Children()[i];
        EXPECT_TRUE(link(child, "Parent") == node.Id() && link(child, "Prev") == idAt(i - 1) &&
                    link(child, "Next") == idAt(i + 1));
        below.push_back(&child);
        ExpectSoundObjects(document, child, below);
    }
    CPdfDictionaryPtr dictionary;
    REQUIRE_OK(document.LoadDictionary(node.Id(), dictionary));
    // For b(b0(b00) n b1) the list is b0, b00, n, b1, so /Count must be 4. For the closed c[c0 c1]
    // it must be -2, and for a leaf 0.
    EXPECT_EQ(dictionary->GetValueOr("Count", 0), int(below.size()) * (node.IsExpanded() ? 1 : -1));
    // A closed node keeps its list to itself, so its descendants count neither for its ancestors
    // nor as visible.
    if (node.IsExpanded())
        visible.insert(visible.end(), below.begin(), below.end());
}

/// Pushes, and holds the tree against the saved file.
std::string Commit(CPdfDocument& document)
{
    EXPECT_EQ(Tree(*OpenDocument(SavedBytes(document))), Tree(document));
    std::vector<CPdfOutlineItem*> visible;
    ExpectSoundObjects(document, document.Outline()->Root(), visible);
    EXPECT_EQ(document.Outline()->VisibleCount(), visible.size());
    // GetVisibleItem must number the items in the same depth-first order and hand out the very
    // objects that the tree holds, since pointers are compared.
    for (size_t i = 0; i < visible.size(); ++i) {
        CPdfOutlineItemPtr item;
        EXPECT_OK(document.Outline()->GetVisibleItem(i, item));
        EXPECT_EQ(item, visible[i]);
    }
    const auto top = document.Outline()->Root().Children();
    CPdfOutlineItemPtr first;
    CPdfOutlineItemPtr last;
    // An outline without items must answer Unexpected to both calls below.
    const TPdfError expected = top.empty() ? TPdfError::Unexpected : TPdfError::None;
    EXPECT_EQ(document.Outline()->GetFirstItem(first), expected);
    EXPECT_EQ(document.Outline()->GetLastItem(last), expected);
    EXPECT_TRUE(top.empty() || (first == top.front() && last == top.back()));
    return Tree(document);
}

// The first entry is the tree before any edit and each later one the tree after one more push. The
// list must not be empty, and the document must stand at its last entry.
void ExpectHistory(CPdfDocument& document, const std::vector<std::string>& trees)
{
    // The condition lowers step before the body runs, so three trees are undone to trees[1] and
    // then to trees[0].
    for (size_t step = trees.size() - 1; step-- > 0;) {
        ASSERT_OK(document.Undo());
        ASSERT_EQ(Tree(document), trees[step]);
        ASSERT_EQ(Tree(*OpenDocument(SavedBytes(document))), trees[step]);
    }
    // Redoing goes through Commit, so links and counts are checked again here, while undoing
    // compares the text of the trees.
    for (size_t step = 1; step < trees.size(); ++step) {
        ASSERT_OK(document.Redo());
        ASSERT_EQ(Commit(document), trees[step]);
    }
}

// Notes a change as ~, an insertion as +, a deletion as -, and a move as < with the source and >
// with the destination. It keeps a reference to the document and detaches itself when destroyed,
// so it must go before the document does; the tests declare it after the document for that.
class COutlineRecorder final : public IPdfDocumentObserver {
public:
    explicit COutlineRecorder(CPdfDocument& document) : m_document(document) { document.SetObserver(this); }
    ~COutlineRecorder() { m_document.SetObserver(nullptr); }

    // Empties the record as well, so the next comparison covers just what was heard since.
    std::string Take() { return std::exchange(m_heard, {}); }

private:
    void Hear(char what, const CPdfArray& path)
    {
        m_heard += what;
        // The indexes are joined without a separator, so {2, 0} reads 20. This stays clear as long
        // as the indexes are below 10.
        for (size_t i = 0; i < path.Size(); ++i)
            m_heard += std::to_string(path.GetValueOr(i, -1));
    }

    void OnOutlineReloaded() override { m_heard += "reloaded"; }
    void OnOutlineItemChanged(const CPdfArray& path) override { Hear('~', path); }
    void OnOutlineItemInserted(const CPdfArray& path) override { Hear('+', path); }
    void OnOutlineItemDeleted(const CPdfArray& path) override { Hear('-', path); }

    void OnOutlineItemMoved(const CPdfArray& source, const CPdfArray& destination) override
    {
        Hear('<', source);
        Hear('>', destination);
    }

    CPdfDocument& m_document;
    std::string m_heard;
};

// Pages count from 0 here, so page 1 is the one that SeenByOthers reports as 2.
CPdfActionPtr GoToPage(CPdfDocument& document, size_t page)
{
    CPdfObjectIdentifier id;
    REQUIRE_OK(document.GetPageId(page, id));
    CPdfDestination destination;
    destination.Fit(id);
    CPdfActionPtr action;
    REQUIRE_OK(CPdfActionGoTo::Create(destination, action));
    return action;
}

/// Each item's indented title and page number, as qpdf and mutool both must see them.
std::string SeenByOthers(CPdfDocument& document)
{
    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", SavedBytes(document));
    EXPECT_EQ(QpdfComplaints(path), "");
    // The utf8 option makes Python read and print UTF-8 whatever the locale, which the non-ASCII
    // titles need.
    const std::string byQpdf = CommandOutput({"/usr/bin/python3", "-X", "utf8", "-c", R"(import json, sys
def show(items, depth):
    for item in items:
        print("." * depth + item["title"], item["destpageposfrom1"], end=";")
        show(item["kids"], depth + 1)
show(json.load(sys.stdin)["outlines"], 0))"},
                                             CommandOutput({"qpdf", "--json", "--json-key=outlines", path}));
    std::string byMutool;
    std::istringstream lines(CommandOutput({"mutool", "show", path, "outline"}));
    for (std::string line; std::getline(lines, line);) {
        // A top item's quote is expected at column 2 and one column further for each level, so
        // quote - 2 is the depth. The title runs to the last quote, and the page is the first
        // number after the last '#', so digits in a title do no harm.
        const size_t quote = line.find('"');
        byMutool += std::string(quote - 2, '.') + line.substr(quote + 1, line.rfind('"') - quote - 1) + " " +
                    std::to_string(std::stoi(line.substr(line.find_first_of("0123456789", line.rfind('#'))))) + ";";
    }
    EXPECT_EQ(byMutool, byQpdf);
    return byQpdf;
}

TEST(Outline, EditsAreSavedUndoneAndRedone)
{
    const auto document = OpenThreeLevels();
    CPdfOutline& outline = *document->Outline();
    COutlineRecorder recorder(*document);
    std::vector<std::string> trees{Tree(*document)};
    EXPECT_EQ(trees[0], "a b(b0(b00) b1) c[c0 c1]");
    const auto expectStep = [&](const std::string& tree, const std::string& heard) {
        trees.push_back(Commit(*document));
        EXPECT_EQ(trees.back(), tree);
        EXPECT_EQ(recorder.Take(), heard);
    };

    ASSERT_OK(outline.InsertItem(At(*document, {1}), 1, u"n", GoToPage(*document, 1), CPdfOutlineItem::kBold));
    expectStep("a b(b0(b00) n* b1) c[c0 c1]", "+11");
    // Two items may change within one push. The item at {0} is changed first, yet ~20 is heard
    // before ~0.
    ASSERT_OK(At(*document, {0})->SetTitle(u"\u0416\u4E2D"));
    ASSERT_OK(At(*document, {2, 0})->SetAction(GoToPage(*document, 1)));
    expectStep("\u0416\u4E2D b(b0(b00) n* b1) c[c0 c1]", "~20~0");
    // Two changes to one item in a single push are heard once.
    ASSERT_OK(At(*document, {1, 2})->SetRGB(0x0280FE));
    ASSERT_OK(At(*document, {1, 2})->SetItalic(true));
    expectStep("\u0416\u4E2D b(b0(b00) n* b1/#280fe) c[c0 c1]", "~12");
    // The last selected item moves first: c0 goes from {2, 0} to 0, which pushes b to 2, so b0
    // then also leaves from {2, 0}. Both land at 0, and the selected items keep their order as b0
    // c0.
    Select(*document, {{1, 0}, {2, 0}});
    ASSERT_OK(outline.MoveSelectedItems(nullptr, 0));
    expectStep("b0(b00) c0 \u0416\u4E2D b(n* b1/#280fe) c[c1]", "<20>0<20>0");
    // The item at {4, 0} lies under {4}, so it goes with its parent and gets no code of its own.
    // Deleting from the end leaves the path {3, 1} valid.
    Select(*document, {{4}, {4, 0}, {3, 1}});
    ASSERT_OK(outline.DeleteSelectedItems());
    expectStep("b0(b00) c0 \u0416\u4E2D b(n*)", "-4-31");

    EXPECT_EQ(SeenByOthers(*document), "b0 1;.b00 1;c0 2;\u0416\u4E2D 1;b 1;.n 2;");
    ExpectHistory(*document, trees);
    // The first string is the undoing, latest edit first, and the second the redoing. A
    // destination is counted with the moved item already taken out: <0>20 returns b0 to b, which
    // stands at 2 once b0 has left the top level.
    EXPECT_EQ(recorder.Take(), "+31+4<0>20<0>20~12~20~0-11"
                               "+11~20~0~12<20>0<20>0-4-31");
}

TEST(Outline, RandomEditsKeepTreeAndObjectsInStep)
{
    for (unsigned seed = 0; seed < 4; ++seed) {
        // The standard fixes this generator's output for a given seed, so a failing run can be
        // repeated.
        std::mt19937 random(seed);
        const auto document = OpenThreeLevels();
        CPdfOutline& outline = *document->Outline();
        // Goes down one more level with a chance of 3 in 4 while there are children. It may stop
        // at once and answer null, which as a parent means the top level.
        const auto anyItem = [&] {
            CPdfOutlineItemPtr item;
            const CPdfOutlineContainer* node = &outline.Root();
            for (; node->ChildCount() > 0 && random() % 4 != 0; node = item)
                item = node->Children()[random() % node->ChildCount()];
            return item;
        };
        std::vector<std::string> trees{Tree(*document)};
        while (trees.size() < 25) {
            const CPdfOutlineItemPtr parent = anyItem();
            // The added 1 lets the index equal the number of children, which appends.
            const size_t index = random() % ((parent ? parent->ChildCount() : outline.ChildCount()) + 1);
            // 0 deletes, 1 and 2 insert, and 3 to 6 move. A deletion draws one item to select, the
            // others three, and a draw that ends at the root selects nothing.
            const int operation = random() % 7;
            for (int count = operation == 0 ? 1 : 3; count > 0; --count) {
                if (const CPdfOutlineItemPtr item = anyItem())
                    REQUIRE_OK(outline.SelectItem(*item));
            }
            const TPdfError result =
                operation == 0  ? outline.DeleteSelectedItems()
                : operation < 3 ? outline.InsertItem(parent, index, Utf16(std::to_string(trees.size())), nullptr)
                                : outline.MoveSelectedItems(parent, index);
            // Some draws are impossible, such as a move into the item's own subtree. They must
            // leave the tree as it was, and the loop draws again without counting the round.
            if (result == TPdfError::InvalidArgument) {
                ASSERT_EQ(Tree(*document), trees.back());
                ASSERT_OK(outline.RevertChanges());
                continue;
            }
            ASSERT_OK(result);
            trees.push_back(Commit(*document));
        }
        ExpectHistory(*document, trees);
    }
}

TEST(Outline, MovesWithinOneParentKeepTheirOrder)
{
    // The index names a gap in the list as it stood before the move. With a and b going to 3, b
    // moves from 1 to 2 and a from 0 to 1, giving c a b. An item already in its place, as in the
    // last case, is not reported.
    const struct {
        std::vector<TPath> selection;
        size_t index;
        std::string tree, heard;
    } cases[] = {
        {{{0}, {1}}, 3, "c[c0 c1] a b(b0(b00) b1)", "<1>2<0>1"},
        {{{0}, {2}}, 1, "a c[c0 c1] b(b0(b00) b1)", "<2>1"},
        {{{1}}, 2, "a b(b0(b00) b1) c[c0 c1]", ""},
    };
    for (const auto& [selection, index, tree, heard] : cases) {
        const auto document = OpenThreeLevels();
        COutlineRecorder recorder(*document);
        Select(*document, selection);
        ASSERT_OK(document->Outline()->MoveSelectedItems(nullptr, index));
        EXPECT_EQ(Commit(*document), tree);
        EXPECT_EQ(recorder.Take(), heard);
    }
}

TEST(Outline, AnEmptiedItemComesBackExpanded)
{
    const auto document = OpenThreeLevels();
    std::vector<std::string> trees{Tree(*document)};
    // b00 goes first and the emptied b0 after it. Undoing must bring back b0(b00) in round
    // brackets, so the open state has to outlast both the loss of the child and the deletion of
    // b0.
    for (const TPath& path : {TPath{1, 0, 0}, TPath{1, 0}}) {
        Select(*document, {path});
        ASSERT_OK(document->Outline()->DeleteSelectedItems());
        trees.push_back(Commit(*document));
    }
    ExpectHistory(*document, trees);
}

TEST(Outline, StartsAfreshAfterItsCreationIsUndone)
{
    CPdfBuilder pdf;
    pdf.AddTextPage("page");
    const auto document = OpenEditableDocument(pdf.Build());
    // The file has no outline, so this insertion must create the root too. Undoing takes that root
    // away, and the later insertion has to make one again.
    ASSERT_OK(document->Outline()->InsertItem(nullptr, 0, u"first", nullptr));
    EXPECT_EQ(Commit(*document), "first");
    ASSERT_OK(document->Undo());
    ASSERT_OK(document->InsertPages(1, 1, {0, 0}, {10, 10}, 1, TPdfLabelsOfNewPages::FollowingRange));
    ASSERT_OK(document->PushState());
    ASSERT_OK(document->Outline()->InsertItem(nullptr, 0, u"second", GoToPage(*document, 1)));
    EXPECT_EQ(Commit(*document), "second");
    EXPECT_EQ(SeenByOthers(*document), "second 2;");
}

TEST(Outline, RefusedAndRevertedEditsLeaveNoTrace)
{
    const auto document = OpenThreeLevels();
    CPdfOutline& outline = *document->Outline();
    COutlineRecorder recorder(*document);
    const std::string original = Tree(*document);
    const CPdfOutlineItemPtr a = At(*document, {0});
    CPdfActionPtr unstorable;
    ASSERT_OK(CPdfActionNamed::Create("Print", unstorable));

    // With three top items, 3 is the last index that can be inserted at.
    EXPECT_EQ(outline.InsertItem(nullptr, 4, u"n", nullptr), TPdfError::InvalidArgument);
    EXPECT_EQ(outline.InsertItem(nullptr, 0, u"n", unstorable), TPdfError::NotImplemented);
    EXPECT_EQ(a->SetAction(unstorable), TPdfError::NotImplemented);
    EXPECT_EQ(outline.SelectItem(*At(*OpenThreeLevels(), {0})), TPdfError::NotFound);
    // b0 is a child of the selected b, so the move would put b beneath itself.
    Select(*document, {{1}, {2}});
    EXPECT_EQ(outline.MoveSelectedItems(At(*document, {1, 0}), 0), TPdfError::InvalidArgument);
    // Setting the title that the item already has succeeds but is no change. The check after it
    // also covers the refused calls above.
    EXPECT_OK(a->SetTitle(u"a"));
    EXPECT_FALSE(document->IsModified());

    // A changed item that has not been pushed bars a deletion until the change is reverted.
    ASSERT_OK(a->SetBold(true));
    EXPECT_EQ(outline.DeleteSelectedItems(), TPdfError::Unsupported);
    ASSERT_OK(outline.RevertChanges());
    EXPECT_EQ(recorder.Take(), "~0");
    EXPECT_EQ(Tree(*document), original);

    Select(*document, {{0}});
    ASSERT_OK(outline.DeleteSelectedItems());
    // a still points to the deleted item, which denies access. An item that remains in the tree
    // answers Unsupported instead, because the deletion has not been pushed.
    EXPECT_EQ(a->SetTitle(u"x"), TPdfError::AccessDenied);
    EXPECT_EQ(a->Click(), TPdfError::AccessDenied);
    EXPECT_EQ(At(*document, {0})->SetTitle(u"x"), TPdfError::Unsupported);
    EXPECT_EQ(outline.InsertItem(a, 0, u"n", nullptr), TPdfError::Unsupported);
    EXPECT_EQ(Tree(*document), original.substr(2));
    // The deletion never reached a push, so the reload is heard without a -0 before it.
    ASSERT_OK(document->RestoreLastStableState());
    EXPECT_EQ(recorder.Take(), "reloaded");
    EXPECT_EQ(Tree(*document), original);
}

TEST(Outline, EveryColourSurvivesWriting)
{
    const auto document = OpenThreeLevels();
    // The three channels are value, value + 1 and value + 2, so 3 gives 0x030405, and the steps of
    // 3 take the channels together through 0 to 255. At 255 nothing is added, as it would carry
    // into the next channel.
    for (uint32_t value = 0; value < 256; value += 3) {
        ASSERT_OK(document->Outline()->InsertItem(nullptr, 0, u"n", nullptr, 0,
                                                  value * 0x010101 + (value < 255 ? 0x0102 : 0)));
        ASSERT_OK(document->PushState());
    }
    Commit(*document);
}

CPdfObjectIdentifier Link(CPdfDocument& document, CPdfObjectIdentifier from, std::string_view key)
{
    CPdfDictionaryPtr dictionary;
    REQUIRE_OK(document.LoadDictionary(from, dictionary));
    return dictionary->GetValueOr(key, CPdfObjectIdentifier());
}

/// The items are objects 4, 5 and so on, below the root, which is object 3.
CPdfDocumentPtr OpenItems(const std::vector<std::string>& items)
{
    CPdfBuilder pdf;
    pdf.AddCatalogEntries("/Outlines " + Ref(pdf.Add("<</First 4 0 R>>")));
    for (const std::string& entries : items)
        pdf.Add("<<" + entries + ">>");
    return OpenEditableDocument(pdf.Build());
}

TEST(Outline, ReadsDamagedTreesAsFarAsTheyGo)
{
    // A colour part out of range reads as 0, and 0.5 as 0x7f. Links back to an item already read,
    // or to the root, end the chain there, and children under a /Count of 0 are closed. A title
    // that is not a string, or a /Next that is not a reference, leaves the whole outline empty.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/Title (a) /F 7 /C [0.5 0.5 2] /A 7 /Dest 99 0 R"}, "a*/#7f7f00"},
        {{"/Title (a) /Next 5 0 R", "/Title (b) /Next 4 0 R"}, "a b"},
        {{"/Title (a) /First 5 0 R /Count 0", "/Title (b) /First 4 0 R /Next 3 0 R"}, "a[b]"},
        {{"/Title (a) /A 5 0 R", "/S /X /Next 5 0 R"}, "a"},
        {{"/Title (a) /Next 5 0 R", "/Title 7"}, ""},
        {{"/Title (a) /Next 7"}, ""},
    };
    for (const auto& [items, tree] : cases) {
        const auto document = OpenItems(items);
        EXPECT_EQ(Tree(*document), tree) << items[0];
        if (tree.empty())
            continue;
        // Deleting the last top item and undoing it shows that a tree read from damaged links can
        // still be edited and restored.
        Select(*document, {{document->Outline()->ChildCount() - 1}});
        ASSERT_OK(document->Outline()->DeleteSelectedItems());
        ASSERT_OK(document->PushState());
        ASSERT_OK(document->Undo());
        EXPECT_EQ(Tree(*document), tree);
    }
}

TEST(Outline, ReadsAndWritesChainsAsDeepAsTheirFiles)
{
    // Each item is the only child of the one before, so the number of levels is also the number of
    // items.
    for (const int levels : {1000, 100000}) {
        std::vector<std::string> items;
        for (int i = 0; i < levels; ++i) {
            // Item i is object i + 4, so its parent is i + 3 and its child i + 5. The first item's
            // parent is thus the root, object 3.
            const std::string child = Ref(i + 5);
            items.push_back("/Title (" + std::to_string(i) + ") /Parent " + Ref(i + 3) +
                            (i + 1 < levels ? "/First " + child + "/Last " + child : "") + "/Count " +
                            std::to_string(levels - 1 - i));
        }
        const auto document = OpenItems(items);
        CPdfOutline& outline = *document->Outline();
        ASSERT_EQ(outline.VisibleCount(), size_t(levels));
        CPdfOutlineItemPtr deepest;
        ASSERT_OK(outline.GetVisibleItem(levels - 1, deepest));
        EXPECT_EQ(Utf8(deepest->Title()), std::to_string(levels - 1));
        CPdfIndexPath path;
        ASSERT_OK(deepest->GetIndexPath(path));
        EXPECT_EQ(path.Size(), size_t(levels));

        ASSERT_OK(At(*document, {0})->SetTitle(u"renamed"));
        ASSERT_OK(deepest->SetTitle(u"deepest"));
        ASSERT_OK(document->PushState());
        ASSERT_OK(outline.InsertItem(deepest, 0, u"below", nullptr));
        ASSERT_OK(document->PushState());
        EXPECT_EQ(outline.VisibleCount(), size_t(levels));
        const CTempDir dir;
        const std::string file = dir.Write("deep.pdf", SavedBytes(*document));
        EXPECT_EQ(QpdfComplaints(file), "");
        const auto saved = OpenDocument(ReadFile(file));
        CPdfAutoReleasePtr<const CPdfDictionary> catalog;
        ASSERT_OK(saved->GetCatalog(catalog));
        auto parent = catalog->GetValueOr("Outlines", CPdfObjectIdentifier());
        std::string titles;
        int depth = 0;
        // Follows /First by identifier in a loop, whereas Tree and ExpectSoundObjects would call
        // themselves once per level.
        for (CPdfObjectIdentifier id; !(id = Link(*saved, parent, "First")).IsNull(); parent = id, ++depth) {
            CPdfDictionaryPtr dictionary;
            ASSERT_OK(saved->LoadDictionary(id, dictionary));
            ASSERT_TRUE(dictionary->GetValueOr("Parent", CPdfObjectIdentifier()) == parent) << depth;
            // The deepest item was closed, so its new child does not show above it.
            const int count = depth < levels - 1 ? levels - 1 - depth : depth == levels - 1 ? -1 : 0;
            ASSERT_EQ(dictionary->GetValueOr("Count", 0), count) << depth;
            CPdfStringBuffer title;
            ASSERT_OK(dictionary->GetValueEx("Title", title));
            if (depth == 0 || depth == 1 || depth >= levels - 1)
                titles += Utf8(title) + ";";
        }
        // The chain now holds one item more than was read, the one inserted below the deepest.
        EXPECT_EQ(depth, levels + 1);
        EXPECT_EQ(titles, "renamed;1;deepest;below;");
        EXPECT_EQ(saved->Outline()->VisibleCount(), size_t(levels));
    }
}

}  // namespace
