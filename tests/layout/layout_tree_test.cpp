/*
 * Checks a tree of layout blocks laid over parsed PDF content: the matrices, graphics states,
 * boxes, hit tests and styles that are derived from it, and the content that is written back. Many
 * tests parse a short stream into a linked list of elements, lay blocks over runs of that list
 * through `TTree::Add`, and compare the answers with values worked out by hand. Blocks refer to
 * the elements in place, so a change to the list has to go through the root or be reported to it
 * before cached answers are asked for again. The tests at the end turn to font descriptors and to
 * the environment that finds system fonts.
 */
#include "fonts/font_descriptor.h"
#include "fonts/system_font_locator.h"
#include "layout/layout_root.h"
#include "layout/path_layout.h"
#include "layout/q_block.h"
#include "layout/shading_layout.h"
#include "layout/test_root.h"
#include "richtext/style.h"
#include "support/check.h"
#include "support/controlled_environment.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

using enum TPdfError;
using namespace std::string_literals;

namespace {

// Positions count from zero, one for each operator together with its operands: in "2 w 0 0 m" the
// `w` is 0 and the `m` is 1. `index` must be smaller than the number of elements, as the walk has
// no other end.
CPdfContentStreamElement* ElementAt(CPdfContentStreamElement* head, size_t index)
{
    while (index-- > 0)
        head = head->Next();
    return head;
}

/// A tree over parsed content: the root covers it all, and each child the elements from `first` to `last`.
struct TTree {
    // Declared first so that it is destroyed last, after the root and the elements that were made
    // with it.
    CPdfDocumentPtr document = CreateDocument();
    CPdfAutoReleasePtr<CTestRoot> root;
    CPdfContentElementPtr head;

    // `content` has to hold at least one element, because the search for the last one starts by
    // reading the head.
    explicit TTree(std::string_view content, CPdfDictionaryPtr resources = CPdfDictionary::Create())
    {
        root = PdfMake<CTestRoot>(*document, std::move(resources));
        REQUIRE_OK(CPdfContentStreamElement::Parse(*document, content, head));
        CPdfContentStreamElement* last = head;
        while (last->Next())
            last = last->Next();
        root->SetRange(head, last);
    }

    // Lays a new block over the elements `first` to `last`, both included, and appends it to
    // `parent`. Children therefore have to be added in content order, and a group before the
    // blocks inside it. Positions are counted in the list as it is at the time of the call.
    template <typename TBlock>
    TBlock& Add(CPdfLayoutElement& parent, size_t first, size_t last)
    {
        CPdfAutoReleasePtr<TBlock> block;
        REQUIRE_OK(TBlock::Create(block));
        block->SetRange(ElementAt(head, first), ElementAt(head, last));
        // The parent's reference keeps the block alive once the local pointer lets go, so the
        // returned reference is good only while the block stays in the tree.
        REQUIRE_OK(parent.AppendChild(*block));
        return *block;
    }

    std::string Written()
    {
        REQUIRE_OK(root->UpdateContents());
        return root->contents;
    }
};

}  // namespace

// Elements 0 to 2, 4 and 10 belong to no path: they are gaps, and a block's matrix and state come
// from replaying what stands before it. The second `cm` moves by (10, 20) inside a space already
// doubled, which gives the offset (20, 40).
TEST(LayoutTree, ComputesMatricesAndStatesFromTheGapsInFront)
{
    //              0             1                2           3  4        5           6       7 8              9
    TTree tree("2 0 0 2 0 0 cm 1 0 0 1 10 20 cm 0 0 1 rg q 1 0 0 rg 0 0 5 5 re f Q 0 0 5 5 re f 3 w 0 0 m 9 9 l S");
    auto& group = tree.Add<CPdfQBlock>(*tree.root, 3, 7);
    auto& inner = tree.Add<CPdfPathLayout>(group, 5, 6);
    auto& after = tree.Add<CPdfPathLayout>(*tree.root, 8, 9);
    auto& last = tree.Add<CPdfPathLayout>(*tree.root, 11, 13);

    EXPECT_EQ(after.ContentMatrix(), (CPdfMatrix{2, 0, 0, 2, 20, 40}));
    EXPECT_EQ(inner.ContentMatrix(), (CPdfMatrix{2, 0, 0, 2, 20, 40}));
    // Asks for the state in front of the block and resolves its fill colour to ARGB, with full
    // alpha when the content sets none.
    const auto fill = [&](CPdfLayoutBlock& block) {
        CPdfLayoutGraphicsState state;
        uint32_t argb = 0;
        REQUIRE_OK(block.GetGraphicsState(state));
        REQUIRE_OK(state.FillColor(*tree.root, argb));
        return argb;
    };
    // The red set at element 4 lies inside the group, so `inner` sees it, while the `Q` at element
    // 7 brings back the blue of element 2 for `after`.
    EXPECT_EQ(fill(inner), 0xFFFF0000u);
    EXPECT_EQ(fill(after), 0xFF0000FFu) << "the group ends its colour";
    CPdfLayoutGraphicsState state;
    ASSERT_OK(last.GetGraphicsState(state));
    EXPECT_EQ(state.LineWidth(), 3);
    EXPECT_TRUE(last.InheritsState());

    // A changed "cm" in front reaches the cached matrices of what follows.
    CPdfContentStreamElement& cm = *ElementAt(tree.head, 1);
    // An identity matrix takes the place of the move, so only the doubling of element 0 is left
    // and the offset falls from (20, 40) to (0, 0).
    const CPdfContentElementPtr identity = CPdfContentStreamElement::CreateConcatMatrix({});
    // The new element goes in while the old one is still linked, since the old one marks the
    // place.
    CPdfContentStreamElement::InsertBefore(*identity, cm);
    const CPdfContentElementPtr old =
        PdfRetain(&cm);  // Whoever replaces an element keeps it until the runs are mended.
    CPdfContentStreamElement::Unlink(cm);
    // The list was edited directly, so the root has to be told which run went and which came in
    // its place. This is what makes `after` and `inner` drop their cached matrices.
    tree.root->ReplaceContentRange(&cm, &cm, identity, identity);
    EXPECT_EQ(after.ContentMatrix(), (CPdfMatrix{2, 0, 0, 2, 0, 0}));
    EXPECT_EQ(inner.ContentMatrix(), (CPdfMatrix{2, 0, 0, 2, 0, 0}));
}

// The scales multiply along the content: 1, then 2, then 2 * 1.5 = 3. The last `cm` is an identity
// with a negative zero in it, so the fourth block has to compare equal to the third.
TEST(LayoutTree, BlocksUnderTheSameMatrixAnswerItWhateverTheOrderOfQuestions)
{
    // The elements: re f, cm, re f, cm, re f, cm, re f.
    TTree tree("0 0 5 5 re f 2 0 0 2 0 0 cm 0 0 5 5 re f 1.5 0 0 1.5 0 0 cm 0 0 5 5 re f 1 0 0 1 -0 0 cm 0 0 5 5 re f");
    CPdfLayoutBlock* blocks[] = {
        &tree.Add<CPdfPathLayout>(*tree.root, 0, 1), &tree.Add<CPdfPathLayout>(*tree.root, 3, 4),
        &tree.Add<CPdfPathLayout>(*tree.root, 6, 7), &tree.Add<CPdfPathLayout>(*tree.root, 9, 10)};
    const CPdfMatrix expected[] = {{}, {2, 0, 0, 2, 0, 0}, {3, 0, 0, 3, 0, 0}, {3, 0, 0, 3, 0, 0}};
    // Starts at the last block, goes back to earlier ones and repeats two, so an answer cached for
    // one block must not leak into another.
    for (const size_t k : {3, 1, 0, 2, 3, 1})
        EXPECT_EQ(blocks[k]->ContentMatrix(), expected[k]) << k;
}

// A foreground element leaves `contents` and is written to `foreground`, wrapped in `q` and `Q`
// and preceded by the state it inherited, so that it draws the same on its own.
TEST(LayoutTree, WritesTheForegroundElementApart)
{
    TTree tree("0 0 5 5 re f 2 w 1 0 0 rg q 3 0 0 3 0 0 cm 0 0 1 1 re f Q 9 9 m 12 12 l S");
    tree.Add<CPdfPathLayout>(*tree.root, 0, 1);
    auto& group = tree.Add<CPdfQBlock>(*tree.root, 4, 8);
    tree.Add<CPdfPathLayout>(group, 6, 7);
    auto& stroke = tree.Add<CPdfPathLayout>(*tree.root, 9, 11);
    const std::string whole = tree.Written();

    ASSERT_OK(tree.root->SetForegroundElement(&group));
    EXPECT_EQ(tree.root->contents, "0 0 5 5 re\nf\n2 w\n1 0 0 rg\n9 9 m\n12 12 l\nS\n");
    // The outer `q` and `Q` are the wrapper and the inner pair is the group's own. The `3 0 0 3 0
    // 0 cm` appears once, as part of the group, not as inherited state.
    EXPECT_EQ(tree.root->foreground, "q\n1 0 0 rg\n2 w\nq\n3 0 0 3 0 0 cm\n0 0 1 1 re\nf\nQ\nQ\n");
    ASSERT_OK(tree.root->SetForegroundElement(&stroke));
    // The stroke comes after the group's `Q`, so it inherits the colour and the width but not the
    // group's matrix.
    EXPECT_EQ(tree.root->foreground, "q\n1 0 0 rg\n2 w\n9 9 m\n12 12 l\nS\nQ\n");
    ASSERT_OK(tree.root->SetForegroundElement(nullptr));
    // Clearing the foreground has to restore the content exactly, which shows that moving an
    // element out does not change the tree itself.
    EXPECT_EQ(tree.root->contents, whole);
    EXPECT_EQ(tree.root->foreground, "(none)");

    TTree other("0 0 m 1 1 l S");
    // A block of another root is refused, although it is a valid block in its own tree.
    EXPECT_EQ(tree.root->SetForegroundElement(&other.Add<CPdfPathLayout>(*other.root, 0, 2)), InvalidArgument);
}

TEST(LayoutTree, DetachesAndGroupsBlocksKeepingTheRunsWhole)
{
    TTree tree("0 0 5 5 re f 1 0 0 rg 0 0 9 9 re f");
    auto& first = tree.Add<CPdfPathLayout>(*tree.root, 0, 1);
    tree.Add<CPdfPathLayout>(*tree.root, 3, 4);
    // `Include` draws the gap in front of the wrapped child into the group, so `1 0 0 rg` ends up
    // after the `q`.
    ASSERT_OK(tree.root->WrapChildrenInQBlock(1, 1, CPdfLayoutBlock::TGaps::Include));
    EXPECT_EQ(tree.Written(), "0 0 5 5 re\nf\nq\n1 0 0 rg\n0 0 9 9 re\nf\nQ\n");
    EXPECT_EQ(tree.root->ChildrenCount(), 2u);
    EXPECT_EQ(tree.root->Child(1)->ChildrenCount(), 1u);
    // The range reaches beyond the two children of the root.
    EXPECT_EQ(tree.root->WrapChildrenInQBlock(0, 3, CPdfLayoutBlock::TGaps::Exclude), InvalidArgument);

    // Detaching makes the tree give up its reference, and `first` is used again at the end of the
    // test, so one is held here.
    const CPdfLayoutBlockPtr detached = PdfRetain<CPdfLayoutBlock>(&first);
    ASSERT_OK(first.DetachFromParent());
    // With the first block gone, the group made above has moved from index 1 to index 0.
    ASSERT_OK(tree.root->Child(0)->AsLayoutBlock()->DetachFromParent());
    EXPECT_EQ(tree.root->ChildrenCount(), 0u);
    EXPECT_TRUE(tree.root->First()) << "a root without content keeps a placeholder";
    EXPECT_EQ(tree.Written(), "");
    EXPECT_EQ(first.DetachFromParent(), InvalidArgument);
}

// New names take a prefix for the kind of resource and a number that is still free: `Gs0` and
// `Gs1` are taken, so the next state becomes `Gs2`.
TEST(LayoutTree, NamesNewResourcesAfterThoseItHas)
{
    CPdfBuilder builder;
    const int image =
        builder.AddStream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x");
    builder.AddPage("0 0 m 1 1 l S");
    const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());
    CPdfDictionaryPtr resources = CPdfDictionary::Create();
    CPdfDictionaryPtr states = CPdfDictionary::Create();
    ASSERT_OK(states->SetValueEx("Gs0", CPdfDictionary::Create().Ptr()));
    ASSERT_OK(states->SetValueEx("Gs1", CPdfDictionary::Create().Ptr()));
    ASSERT_OK(resources->SetValueEx("ExtGState", states.Ptr()));
    auto root = PdfMake<CTestRoot>(*document, resources);

    CPdfAsciiStringBuffer name;
    ASSERT_OK(root->AddExtGState(*CPdfDictionary::Create(), name));
    EXPECT_EQ(name.View(), "Gs2");
    // The same image added twice gets two names; an existing entry is not looked up and reused.
    for (const std::string_view expected : {"Im0", "Im1"}) {
        ASSERT_OK(root->AddXObject({uint32_t(image), 0}, name));
        EXPECT_EQ(name.View(), expected);
    }
    // The catalog exists as an object but is no XObject, so it is answered as not found.
    EXPECT_EQ(root->AddXObject({uint32_t(CPdfBuilder::kCatalog), 0}, name), NotFound);

    struct CObserver final : CPdfLayoutRoot::IObserver {
        void OnElementInserted(CPdfLayoutRoot&, CPdfLayoutElement&) override { ++inserted; }
        void OnElementRemoved(CPdfLayoutRoot&, CPdfLayoutElement&) override { ++removed; }
        int inserted = 0;
        int removed = 0;
    } observer;
    ASSERT_OK(root->AddObserver(observer));
    // Registrations are counted: after two additions and one removal the observer is still told,
    // and told once. The second removal ends it, so the later notice leaves `removed` at 0.
    ASSERT_OK(root->AddObserver(observer));
    root->RemoveObserver(observer);
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    ASSERT_OK(root->AddPath(path));
    EXPECT_EQ(observer.inserted, 1);
    root->RemoveObserver(observer);
    ASSERT_OK(root->NotifyElementRemoved(*path));
    EXPECT_EQ(observer.removed, 0);
}

TEST(PathLayout, BoxesHoldCapsJoinsAndFlatCurves)
{
    // A width of 2 reaches 1 to each side of the line. Butt caps add nothing at the ends, while
    // the other two kinds add 1. In the zero-width rectangle the path turns back on itself, so the
    // default miter is cut and the box stays within 0 to 10 in height, but round joins widen it to
    // -1 and 11. The arch with controls at height 10 peaks at 0.75 * 10 = 7.5, below its control
    // points.
    const struct {
        std::string_view state, path;
        CPdfRect box;
    } cases[] = {
        {"2 w", "0 0 m 10 0 l S", {0, -1, 10, 1}},
        {"2 w 2 J", "0 0 m 10 0 l S", {-1, -1, 11, 1}},
        {"2 w 1 J", "0 0 m 10 0 l S", {-1, -1, 11, 1}},
        {"2 w", "0 0 m 10 0 l 10 10 l S", {0, -1, 11, 10}},
        {"2 w", "5 0 0 10 re S", {4, 0, 6, 10}},
        {"2 w 1 j", "5 0 0 10 re S", {4, -1, 6, 11}},
        {"2 w", "0 0 m 5 0 10 0 10 0 c S", {0, -1, 10, 1}},
        {"", "0 0 m 5 0 10 0 10 0 c f", {0, 0, 10, 0}},
        {"", "0 0 m 0 10 10 10 10 0 c f", {0, 0, 10, 7.5}},
        {"", "2 3 4 5 re f", {2, 3, 6, 8}},
    };
    for (const auto& [state, path, box] : cases) {
        TTree tree(std::string(state) + " " + std::string(path));
        // The path's run starts after the state operators, whose number differs from case to case,
        // and goes on to the end of the content.
        size_t first = 0;
        for (const CPdfContentStreamElement* e = tree.head;
             e->Category() != CPdfContentStreamElement::kPathConstruction; e = e->Next())
            ++first;
        size_t last = first;
        for (const CPdfContentStreamElement* e = ElementAt(tree.head, first); e->Next(); e = e->Next())
            ++last;
        const CPdfRect found = tree.Add<CPdfPathLayout>(*tree.root, first, last).BoundingBox();
        EXPECT_NEAR(found.left, box.left, 1e-9) << path;
        EXPECT_NEAR(found.bottom, box.bottom, 1e-9) << path;
        EXPECT_NEAR(found.right, box.right, 1e-9) << path;
        EXPECT_NEAR(found.top, box.top, 1e-9) << path;
    }

    // A miter cut to a bevel by the limit, and then not.
    for (const auto& [limit, reachesFar] : {std::pair{"", false}, {"100 M", true}}) {
        // The lines meet at an angle of about 0.1 radians, so the miter is about 20 times the line
        // width. That exceeds the default limit of 10, but not 100, where the tip reaches to about
        // x = 30.
        TTree tree(std::string(limit) + " 2 w 0 0 m 10 0 l 0 1 l S");
        // The `M` operator, when present, shifts the path by one element.
        const size_t first = *limit ? 2 : 1;
        EXPECT_EQ(tree.Add<CPdfPathLayout>(*tree.root, first, first + 3).BoundingBox().right > 20, reachesFar);
    }
}

// A path that neither paints nor clips is left out when the content is written. The zero-length
// line is kept although it counts as transparent, and so is the rectangle that only clips.
TEST(PathLayout, KeepsInContentWhatDrawsAndFollowsAChangeInFront)
{
    TTree tree("1 w 5 5 m 5 5 l S 0 0 m n 0 0 10 10 re W n 0 0 m 10 0 l S");
    auto& dot = tree.Add<CPdfPathLayout>(*tree.root, 1, 3);
    tree.Add<CPdfPathLayout>(*tree.root, 4, 5);
    tree.Add<CPdfPathLayout>(*tree.root, 6, 8);
    auto& line = tree.Add<CPdfPathLayout>(*tree.root, 9, 11);
    EXPECT_EQ(tree.Written(), "1 w\n5 5 m\n5 5 l\nS\n0 0 10 10 re\nW\nn\n0 0 m\n10 0 l\nS\n");
    EXPECT_TRUE(dot.IsTransparent());
    EXPECT_EQ(line.BoundingBox().top, 0.5);

    const CPdfContentElementPtr wider = CPdfContentStreamElement::CreateWithReal("w", 4);
    // Inserting through the root links the element and drops stale caches in one call. Half of the
    // new width 4 gives the top of 2, where half of 1 gave 0.5.
    tree.root->InsertBefore(*wider, *ElementAt(tree.head, 9));
    EXPECT_EQ(line.BoundingBox().top, 2) << "the new width in front reaches the cached box";

    CPdfLayoutBlockPtr clip;
    // Child 2 is still the clipping rectangle, so the path skipped in writing has kept its place
    // among the children.
    ASSERT_OK(tree.root->Child(2)->CopyClip(clip));
    ASSERT_TRUE(clip && clip->IsClipping());
    // The line does not clip, and the call has to clear what the pointer held from the call
    // before.
    ASSERT_OK(line.CopyClip(clip));
    EXPECT_EQ(clip, nullptr);
}

TEST(PathLayout, BuildsAndRepaintsNewPaths)
{
    TTree tree("0 0 1 1 re f");
    tree.Add<CPdfPathLayout>(*tree.root, 0, 1);
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    ASSERT_OK(tree.root->AddPath(path));
    ASSERT_OK(path->MoveTo({10, 10}));
    ASSERT_OK(path->LineTo({20, 10}));
    ASSERT_OK(path->MoveTo({10, 20}));
    ASSERT_OK(path->CurveTo({12, 24}, {18, 24}, {20, 20}));
    ASSERT_OK(path->ClosePath());
    // The curve starts and ends at 20 with both controls at 24, so it peaks at 20 + 0.75 * 4 = 23.
    EXPECT_EQ(path->BoundingBox().top, 23);
    // Without `kNonZero` the even-odd operators are chosen, for the clip as well as for the fill.
    // `kClose` selects the closing operators `s` and `b`, and has no visible effect on `n` or on a
    // plain fill.
    const struct {
        uint32_t paint;
        std::string_view end;
    } cases[] = {
        {0, "n\n"},
        {CPdfPathLayout::kClose, "n\n"},
        {CPdfPathLayout::kFill | CPdfPathLayout::kClose, "f*\n"},
        {CPdfPathLayout::kFill | CPdfPathLayout::kNonZero, "f\n"},
        {CPdfPathLayout::kStroke | CPdfPathLayout::kClose, "s\n"},
        {CPdfPathLayout::kStroke | CPdfPathLayout::kFill | CPdfPathLayout::kNonZero | CPdfPathLayout::kClose, "b\n"},
        {CPdfPathLayout::kStroke | CPdfPathLayout::kFill | CPdfPathLayout::kClip, "W*\nB*\n"},
    };
    for (const auto& [paint, end] : cases) {
        // Each call replaces the ending left by the one before, so the same path runs through the
        // whole table and keeps the last row's ending.
        ASSERT_OK(path->EndPath(paint));
        // A clip operator stands directly before the painting one. Without a clip that place is
        // held by the `h` from `ClosePath`, which is not part of the ending compared here.
        const CPdfContentStreamElement* before = path->Last()->Previous();
        const std::string clip =
            before->Type() == CPdfContentStreamElement::TType::h ? "" : std::string(before->Name()) + "\n";
        EXPECT_EQ(clip + std::string(path->Last()->Name()) + "\n", end) << paint;
    }
    EXPECT_EQ(tree.Written(), "0 0 1 1 re\nf\n10 10 m\n20 10 l\n10 20 m\n12 24 18 24 20 20 c\nh\nW*\nB*\n");
    ASSERT_OK(path->Reset());
    EXPECT_EQ(tree.Written(), "0 0 1 1 re\nf\n");
}

// The inner rectangle covers 3 to 7 both ways and the even-odd rule leaves it unpainted. The line
// at height 20 is 2 wide, so it paints up to 21: 20.8 is on it, and 23 is out of reach even with
// the 0.25 of tolerance.
TEST(PathLayout, HitsWhatIsPaintedNotTheHoles)
{
    TTree tree("0 0 10 10 re 3 3 4 4 re f* 2 w 0 20 m 10 20 l S");
    auto& square = tree.Add<CPdfPathLayout>(*tree.root, 0, 2);
    auto& line = tree.Add<CPdfPathLayout>(*tree.root, 4, 6);
    const CPdfMatrix identity;
    EXPECT_TRUE(square.HitTest(identity, {1, 1}, 0.5));
    EXPECT_FALSE(square.HitTest(identity, {5, 5}, 0.5)) << "inside the even-odd hole";
    // With a tolerance of 0 nothing is hit, even at a point that is painted.
    EXPECT_FALSE(square.HitTest(identity, {1, 1}, 0));
    EXPECT_TRUE(line.HitTest(identity, {5, 20.8}, 0.25));
    EXPECT_FALSE(line.HitTest(identity, {5, 23}, 0.25));
    // The matrix doubles the square, so (19, 19) corresponds to (9.5, 9.5), which is inside the
    // square and outside its hole.
    EXPECT_TRUE(square.HitTest({2, 0, 0, 2, 0, 0}, {19, 19}, 0.5)) << "through the matrix to the point";
}

// `sh` has no outline of its own, so its box is the root's area, here 200 by 100, cut by the clips
// in force and expressed in the space of the element. The clip from (10, 10) to (60, 30) ends with
// the group; under the doubling `cm` the root's area measures 100 by 50.
TEST(ShadingLayout, CoversTheRootNarrowedByClipsBeforeIt)
{
    TTree tree("q 10 10 50 20 re W n /S sh Q 2 0 0 2 0 0 cm /S sh");
    auto& group = tree.Add<CPdfQBlock>(*tree.root, 0, 5);
    tree.Add<CPdfPathLayout>(group, 1, 3);
    auto& clipped = tree.Add<CPdfShadingLayout>(group, 4, 4);
    auto& scaled = tree.Add<CPdfShadingLayout>(*tree.root, 7, 7);
    EXPECT_EQ(clipped.BoundingBox(), (CPdfRect{10, 10, 60, 30}));
    EXPECT_EQ(scaled.BoundingBox(), (CPdfRect{0, 0, 100, 50}));

    const CPdfContentElementPtr identity = CPdfContentStreamElement::CreateConcatMatrix({});
    CPdfContentStreamElement& cm = *ElementAt(tree.head, 6);
    CPdfContentStreamElement::InsertBefore(*identity, cm);
    const CPdfContentElementPtr old =
        PdfRetain(&cm);  // Whoever replaces an element keeps it until the runs are mended.
    CPdfContentStreamElement::Unlink(cm);
    tree.root->ReplaceContentRange(&cm, &cm, identity, identity);
    EXPECT_EQ(scaled.BoundingBox(), (CPdfRect{0, 0, 200, 100}));
}

namespace {

/// The state at the end of the tree's content.
CPdfLayoutGraphicsState StateAtEnd(TTree& tree)
{
    CPdfLayoutGraphicsState state;
    // Replays every element in order. Whether the state made use of an element does not matter
    // here, so `handled` is not read.
    for (CPdfContentStreamElement* element = tree.head; element; element = element->Next()) {
        bool handled = false;
        REQUIRE_OK(state.Process(*tree.root, *element, CPdfLayoutGraphicsState::kAll, handled));
    }
    return state;
}

constexpr std::string_view kFontResources = "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /Minion "
                                            "/FirstChar 32 /LastChar 32 /Widths [250] /Encoding /WinAnsiEncoding "
                                            "/FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+Minion-BoldIt "
                                            "/Flags 96 /FontBBox [0 0 1000 1000] /FontWeight 700 /FontStretch "
                                            "/Condensed >> >> >> >>";

CPdfDictionaryPtr FontResources()
{
    // The parsed object is a temporary that goes away at the end of this statement, so the
    // dictionary needs a reference of its own.
    return PdfRetain(ParseObject(kFontResources)->Dictionary());
}

}  // namespace

TEST(GraphicsState, DescribesTheTextStateAsAStyleOfWhatDiffersFromTheBase)
{
    TTree tree("0 0 1 rg 2 Tc 3 Tw 80 Tz 4 Ts /F1 12 Tf", FontResources());
    const CPdfLayoutGraphicsState state = StateAtEnd(tree);

    CPdfRichTextStyle style;
    // The scale of 2 applies to the font size alone, 12 * 2 = 24; the spacings and the rise keep
    // the numbers of the content.
    ASSERT_OK(state.ToRichTextStyle(*tree.root, 2, nullptr, style));
    using Unit = CPdfRichTextStyle::Unit;
    using length_t = CPdfRichTextStyle::length_t;
    ASSERT_EQ(style.FontFamily().Size(), 1u);
    EXPECT_EQ(style.FontFamily()[0], std::string_view("Minion"));
    EXPECT_EQ(style.GetFontSize(), (length_t{24, Unit::Pt}));
    EXPECT_EQ(style.GetFontWeight(), 700);
    EXPECT_EQ(style.GetFontStyle(), true);
    EXPECT_EQ(style.GetFontStretch(), (length_t{75, Unit::Percent}));
    EXPECT_EQ(style.GetColor(), 0x0000FFu);
    EXPECT_EQ(style.GetLetterSpacing(), (length_t{2, Unit::Pt}));
    EXPECT_EQ(style.GetWordSpacing(), (length_t{3, Unit::Pt}));
    EXPECT_EQ(style.GetXfaFontHorizontalScale(), (length_t{80, Unit::Percent}));
    EXPECT_EQ(style.GetVerticalAlign(), (length_t{4, Unit::Pt}));

    // Against itself only the rise is left, which is no inherited property. At another scale, the size too.
    CPdfRichTextStyle difference;
    ASSERT_OK(state.ToRichTextStyle(*tree.root, 2, &style, difference));
    EXPECT_EQ(difference.Flags(), CPdfRichTextStyle::TFlags::VerticalAlign);
    EXPECT_EQ(difference.FontFamily().Size(), 0u);
    ASSERT_OK(state.ToRichTextStyle(*tree.root, 1, &style, difference));
    EXPECT_EQ(difference.GetFontSize(), (length_t{12, Unit::Pt}));
}

TEST(GraphicsState, RefusesAStyleWithoutAFontOrSize)
{
    // The failures differ by cause: no font set or a font operand that is no name gives
    // `Unexpected`, a size that is no number or a negative scale gives `InvalidArgument`, and a
    // name absent from the resources gives `NotFound`.
    const struct {
        std::string_view content;
        double scale;
        TPdfError error;
    } cases[] = {
        {"/F1 12 Tf", 1, None},
        {"/Pattern cs /P0 scn /F1 12 Tf", 1, None},  // The colour is left out.
        {"0 g", 1, Unexpected},
        {"12 12 Tf", 1, Unexpected},
        {"/F1 /Big Tf", 1, InvalidArgument},
        {"/F1 12 Tf", -1, InvalidArgument},
        {"/F9 12 Tf", 1, NotFound},
    };
    for (const auto& [content, scale, error] : cases) {
        TTree tree(content, FontResources());
        CPdfRichTextStyle style;
        EXPECT_EQ(StateAtEnd(tree).ToRichTextStyle(*tree.root, scale, nullptr, style), error) << content;
        if (error == None) {
            // Content that sets no colour has the default black, which is reported as 0 and not as
            // missing. A pattern has no single colour to report.
            EXPECT_EQ(style.GetColor(), content.starts_with("/Pattern") ? std::nullopt : std::optional(0u)) << content;
        }
    }
}

TEST(GraphicsState, TakesFamilyWeightItalicAndStretchFromADescriptor)
{
    CPdfRichTextStyle normal;
    ASSERT_OK(normal.SetFontFamily("Minion"));
    normal.SetFontStyle(false);
    // A prefix is dropped only with six letters before the plus, so `ABCDE+` stays. Weights of
    // 99.5 and 950 are left out while 900.5 becomes 900, and the stretch name has to match in
    // case. The explicit length 6 keeps the zero bytes of the UTF-16 family.
    const struct {
        std::string_view fontName, family, stretch;
        double weight;
        const CPdfRichTextStyle* base;
        std::string_view expectedFamily;
        std::optional<int32_t> expectedWeight;
        std::optional<double> expectedStretch;
        // Without a base, upright is stated as false. Against `normal`, which is upright too, it
        // is no difference, so those rows expect no value.
        std::optional<bool> expectedItalic = false;
    } cases[] = {
        {"ABCDEF+Minion-Bold", "", "Condensed", 700, nullptr, "Minion", 700, 75},
        {"ABCDE+Minion-Bold", "", "condensed", 99.5, nullptr, "ABCDE+Minion", std::nullopt, std::nullopt},
        {"ABCDE+", "", "Normal", 900.5, nullptr, "ABCDE+", 900, 100},
        {"F-Bold", std::string_view("\xFE\xFF\0M\0y", 6), "Normal", -1, &normal, "My", 700, std::nullopt, std::nullopt},
        {"F", "Caf\xE9", "", 950, nullptr, "Caf\xC3\xA9", std::nullopt, std::nullopt},
        {"Minion-It", "", "Expanded", 400, &normal, "", 400, 125, std::nullopt},
        // Without a weight or the italic flag, the style that the name ends in tells them.
        {"Times-Italic", "", "", -1, nullptr, "Times", std::nullopt, std::nullopt, true},
        {"Arial,BoldItalic", "", "", -1, &normal, "Arial", 700, std::nullopt, true},
        {"BoldFace", "", "", -1, nullptr, "BoldFace", std::nullopt, std::nullopt},
        // Writers' suffixes leave the family, and well-known families regain their spaces.
        {"TimesNewRomanPS-BoldItalicMT", "", "", -1, nullptr, "Times New Roman", 700, std::nullopt, true},
        {"ABCDEF+ArialMT", "", "", -1, nullptr, "Arial", std::nullopt, std::nullopt},
        {"CourierNewPSMT", "", "", -1, nullptr, "Courier New", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        CPdfFontDescriptor descriptor;
        ASSERT_OK(descriptor.SetFontName(c.fontName));
        ASSERT_OK(descriptor.SetFontFamily(c.family));
        ASSERT_OK(descriptor.SetFontStretch(c.stretch));
        descriptor.Metrics().fontWeight = c.weight;
        CPdfAsciiStringBuffer family;
        // The family is worked out first and passed on, because `ApplyFontDescriptor` takes it as
        // an argument beside the descriptor.
        ASSERT_OK(PdfFontFamily(descriptor, {}, {}, family));
        CPdfRichTextStyle style;
        ASSERT_OK(CPdfLayoutGraphicsState::ApplyFontDescriptor(descriptor, family, c.base, style));
        // No family in the style means it equals that of the base, as for `Minion-It` against
        // `normal`.
        EXPECT_EQ(style.FontFamily().Size() ? std::string(style.FontFamily()[0]) : "", c.expectedFamily) << c.fontName;
        EXPECT_EQ(style.GetFontWeight(), c.expectedWeight) << c.fontName;
        const auto stretch = style.GetFontStretch();
        EXPECT_EQ(stretch ? std::optional(stretch->value) : std::nullopt, c.expectedStretch) << c.fontName;
        EXPECT_EQ(style.GetFontStyle(), c.expectedItalic) << c.fontName;
    }
}

TEST(LayoutTree, TellsTheEnvironmentOfTheFileThatANewFontCameFrom)
{
    // Leaves the search to the base class and records which locators were found and which were
    // later reported, so that the two can be compared.
    struct CFontEnvironment final : CControlledEnvironment {
        TPdfError FindSystemFont(const CPdfFontDescriptor& descriptor, std::optional<std::string_view> collection,
                                 size_t level, const CPdfRichTextStyle* style,
                                 CPdfAutoReleasePtr<CPdfSystemFontLocator>& result) override
        {
            // Returns early on failure, so `found` holds successful searches only.
            PDF_TRY(CControlledEnvironment::FindSystemFont(descriptor, collection, level, style, result));
            found.push_back(result);
            return TPdfError::None;
        }
        void OnFontDescriptorCreated(CPdfSystemFontLocator& locator, const CPdfFontDescriptor& descriptor) override
        {
            told.emplace_back(&locator, descriptor.FontName());
        }

        // Plain pointers that own nothing; they are compared for identity and not followed.
        std::vector<const CPdfSystemFontLocator*> found;
        std::vector<std::pair<const CPdfSystemFontLocator*, std::string>> told;
    };
    CPdfBuilder builder;
    builder.AddPage("");
    // Declared before the document, so the directory outlives the document opened from it.
    const CTempDir dir;
    const auto environment = PdfMake<CFontEnvironment>();
    const CPdfDocumentPtr document = environment->Open(dir.Write("a.pdf", builder.Build()));
    const auto root = PdfMake<CTestRoot>(*document, CPdfDictionary::Create());

    std::string_view name;
    // The descriptor is empty, so the font's name has to come from the file that was found. The
    // environment must hear once about the locator it returned, with the name the new font
    // resource carries.
    ASSERT_OK(root->AddFontResource(CPdfFontDescriptor(), 0, nullptr, name));
    ASSERT_EQ(environment->found.size(), 1u);
    ASSERT_EQ(environment->told.size(), 1u);
    EXPECT_EQ(environment->told[0].first, environment->found[0]);
    EXPECT_EQ(environment->told[0].second, root->FindFont(name)->GetFontDescriptor().FontName());
    EXPECT_FALSE(environment->told[0].second.empty());
}
