#include "layout/layout_loader.h"
#include "layout/path_layout.h"
#include "layout/q_block.h"
#include "layout/test_root.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"
#include "richtext/rich_text.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/syntax.h"
#include "support/test_document.h"

#include <sstream>

using enum TPdfError;

namespace {

/// F1 has the widths of Helvetica for " ", "a" to "e" and "x".
constexpr std::string_view kFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 120 /Widths ["
    "278 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 556 556 500 556 556 0 0 0 0 "
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 500"
    "] /Encoding /WinAnsiEncoding >> >> >>";

/// Content loaded into a tree through the loader, over a document with an image (Im0), a form (Fm0) and a
/// PostScript XObject (Ps0).
struct TLoaded {
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CTestRoot> root;
    CPdfContentElementPtr head;
    TPdfError loaded = None;

    explicit TLoaded(std::string_view content, bool dropTrees = false)
    {
        CPdfBuilder builder;
        const int image = builder.AddStream(
            "/Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", "xxxxxxxx");
        const int form = builder.AddStream("/Subtype /Form /BBox [100 200 0 0] /Matrix 3 /StructParents 3.0", "");
        const int script = builder.AddStream("/Subtype /PS", "");
        builder.AddPage("");
        document = OpenEditableDocument(builder.Build());
        CPdfDictionaryPtr xobjects = CPdfDictionary::Create();
        REQUIRE_OK(xobjects->SetValueEx("Im0", CPdfObjectIdentifier{uint32_t(image), 0}));
        REQUIRE_OK(xobjects->SetValueEx("Fm0", CPdfObjectIdentifier{uint32_t(form), 0}));
        REQUIRE_OK(xobjects->SetValueEx("Ps0", CPdfObjectIdentifier{uint32_t(script), 0}));
        CPdfDictionaryPtr resources = PdfRetain(ParseObject(kFonts)->Dictionary());
        REQUIRE_OK(resources->SetValueEx("XObject", xobjects.Ptr()));
        REQUIRE_OK(resources->SetValueEx("Properties", ParseObject("<< /Named << /MCID 1 >> >>")));
        Load(content, resources, dropTrees);
    }

    /// Content written by another tree, loaded over that tree's document and resources.
    TLoaded(const TLoaded& writer, std::string_view content) : document(writer.document)
    {
        CPdfDictionaryPtr resources;
        REQUIRE_OK(writer.root->GetResources(resources));
        Load(content, resources);
    }

    void Load(std::string_view content, CPdfDictionaryPtr resources, bool dropTrees = false)
    {
        root = PdfMake<CTestRoot>(*document, std::move(resources));
        REQUIRE_OK(CPdfContentStreamElement::Parse(*document, content, head));
        loaded = CPdfLayoutLoader::Load(*root, true, head, nullptr, dropTrees);
    }

    std::string Written()
    {
        REQUIRE_OK(root->UpdateContents());
        return root->contents;
    }

    CPdfLayoutBlock& Block(std::initializer_list<size_t> path)
    {
        CPdfLayoutElement* element = root;
        for (const size_t index : path)
            element = element->Child(index);
        return *element->AsLayoutBlock();
    }
};

/// A page of 100 by 100 points with the content over F1, drawn by pdftoppm.
CPicture DrawnByPdftoppm(std::string_view content)
{
    CPdfBuilder pdf;
    pdf.AddPage(content, kFonts.substr(2, kFonts.size() - 4));
    return DrawWithPdftoppm(pdf.Build());
}

/// What content reads back as, one operator a line.
std::string Canonical(std::string_view content)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfContentElementPtr head;
    REQUIRE_OK(CPdfContentStreamElement::Parse(*document, content, head));
    CPdfAsciiStringBuffer out;
    for (const CPdfContentStreamElement* element = head; element; element = element->Next())
        REQUIRE_OK(element->Serialize(out));
    return std::string(out.View());
}

/// The kinds of the tree, as "Q(P,P)" for a group of two paths.
std::string Shape(const CPdfLayoutElement& element)
{
    std::string kind = "?";
    auto& mutableElement = const_cast<CPdfLayoutElement&>(element);
    if (mutableElement.AsQBlock())
        kind = "Q";
    else if (mutableElement.AsPathLayout())
        kind = "P";
    else if (mutableElement.AsImageLayout())
        kind = "I";
    else if (mutableElement.AsFormLayout())
        kind = "F";
    else if (mutableElement.AsShadingLayout())
        kind = "S";
    else if (mutableElement.AsLayoutRoot())
        kind = "";
    else
        kind = "T";
    if (element.ChildrenCount() == 0)
        return kind;
    kind += "(";
    for (size_t i = 0; i < element.ChildrenCount(); ++i)
        kind += (i ? "," : "") + Shape(*element.Child(i));
    return kind + ")";
}

}  // namespace

TEST(LayoutLoader, GroupsContentIntoBlocksAndWritesItBackUnchanged)
{
    const struct {
        const char* content;
        const char* shape;
        const char* written = nullptr;  ///< Where it is not the content as it stands.
    } cases[] = {
        {"q 2 0 0 2 0 0 cm 0 0 m 5 5 l S Q", "(Q(P))"},
        {"/Im0 Do /Fm0 Do /Ps0 Do BI /W 1 /H 1 /CS /G /BPC 8 ID x EI", "(I,F,I)"},
        {"0 0 m 1 1 l S /Sh sh 0 0 5 5 re f", "(P,S,P)"},
        {"q 0 0 9 9 re W n q 1 0 0 rg 0 0 5 5 re f Q Q 1 w", "(Q(P,Q(P)))"},
        // Each line that a move places apart is a block of its own, whatever it ends in.
        {"BT /F1 12 Tf (a ) Tj 0 -14 Td (b) Tj ET /P <</MCID 0>> BDC 0 0 m 4 4 l S EMC", "(T,T,P)",
         "BT\n/F1 12 Tf\n(a ) Tj\n0 -14 Td\nET\nBT\n1 0 0 1 0 -14 Tm\n(b) Tj\nET\n/P <</MCID 0>> BDC\n0 0 m\n4 4 "
         "l\nS\nEMC\n"},
        {"0 0 m 1 0 0 1 5 5 cm 3 3 l S", "(P)"},
        // A group or text object that the content does not end ends there; a text block that an edit may write anew
        // is written with its "ET".
        {"q 0 0 m 1 1 l S", "(Q(P))", "q\n0 0 m\n1 1 l\nS\n"},
        {"0 0 m 1 1 l BT ET 1 2 3 4 re f", "(P)"},  // No "Tf": the text object stays as it is.
        {"0 0 m 1 1 l BT /F1 9 Tf ET 1 2 3 4 re f", "(T,P)"},
        // Readers paint a path across an operator that has no place in it: no block forms inside it.
        {"0 0 m /Sh sh /Im0 Do 1 1 l S 1 2 3 4 re f", "(P)"},
        {"W 0 0 m 5 0 l 5 5 l h n 0 0 9 9 re f", "(P,P)"},
        {"Q q 0 0 m 1 1 l S Q Q 1 w Q", "(Q(P))"},
        {"2 0 0 2 0 0 cm 0 0 0.5 c 5 0 m 5 0 5 0 5 0 c S 1 J 3 w 1 1 m 1 1 l S foo 1 2 3", "(P,P)"},
        // An "m" or "re" without its coordinates begins no path, and stays as it stands.
        {"m 0 0 m 1 1 l S 1 2 re BT /F1 1 Tf (a) Tj ET", "(P,T)"},
        {"BT /F1 1 Tf (a) Tj 0 8 Td (b) Tj", "(T,T)",
         "BT\n/F1 1 Tf\n(a) Tj\n0 8 Td\nET\nBT\n1 0 0 1 0 8 Tm\n(b) Tj\nET\n"},
        {"0 0 m 1 1 l S BT /F1 1 Tf (a) Tj", "(P,T)", "0 0 m\n1 1 l\nS\nBT\n/F1 1 Tf\n(a) Tj\nET\n"},
        {"q 1 0 0 1 5 5 cm BT /F1 1 Tf (a) Tj 0 8 Td (b) Tj", "(Q(T,T))",
         "q\n1 0 0 1 5 5 cm\nBT\n/F1 1 Tf\n(a) Tj\n0 8 Td\nET\nBT\n1 0 0 1 0 8 Tm\n(b) Tj\nET\n"},
        // An open object whose text goes on along the line of the object before joins its block.
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F1 12 Tf 24.344 50 Td (c) Tj 0 14 Td (d) Tj", "(T,T)",
         "BT\n/F1 12 Tf\n10 50 Td\n(ab) Tj\nET\nBT\n/F1 12 Tf\n24.344 50 Td\n(c) Tj\n0 14 Td\nET\nBT\n"
         "1 0 0 1 24.344 64 Tm\n(d) Tj\nET\n"},
        // A section begun between a move and the text that parts a block off begins the later block, written in an
        // object of its own around the section, which then parts no more inside it.
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 0 -40 Td /P BMC (cd) Tj 1 0 0 1 10 -30 Tm (ef) Tj EMC ET", "(T,T)",
         "BT\n/F1 12 Tf\n10 50 Td\n(ab) Tj\n0 -40 Td\nET\n"
         "BT\n1 0 0 1 10 10 Tm\n/P BMC\n(cd) Tj\n1 0 0 1 10 -30 Tm\n(ef) Tj\nEMC\nET\n"},
    };
    for (const auto& c : cases) {
        TLoaded loaded(c.content);
        ASSERT_OK(loaded.loaded) << c.content;
        EXPECT_EQ(Shape(*loaded.root), c.shape) << c.content;
        const std::string written = loaded.Written();
        if (std::string_view(c.content).find(" cm 3 3 l") == std::string_view::npos) {
            EXPECT_EQ(written, c.written ? c.written : Canonical(c.content)) << c.content;
        }
        EXPECT_EQ(TLoaded(written).Written(), written) << "writing again gives the same bytes: " << c.content;
    }
}

TEST(LayoutLoader, MovesMatricesOutOfPathsAndReadsFormsAndImages)
{
    TLoaded path("0 0 m 1 0 0 1 5 5 cm 3 3 l S");
    EXPECT_EQ(path.Written(), "1 0 0 1 5 5 cm\n0 0 m\n3 3 l\nS\n");

    TLoaded drawn("/Fm0 Do /Im0 Do");
    const CPdfFormLayout& form = *drawn.Block({0}).AsFormLayout();
    EXPECT_EQ(form.BoundingBox(), (CPdfRect{0, 0, 100, 200}));
    EXPECT_EQ(form.Matrix(), CPdfMatrix()) << "a Matrix that is a number";
    EXPECT_EQ(form.StructParents(), 3);
    CPdfImageLayout& image = *drawn.Block({1}).AsImageLayout();
    CPdfObjectIdentifier id;
    ASSERT_OK(image.GetImage(id));
    uint64_t width = 0;
    uint64_t height = 0;
    ASSERT_OK(image.ImageSize(id, width, height));
    EXPECT_EQ(width * 10 + height, 42u);

    TLoaded inlined("BI /W 1 /H 1 /CS /G /BPC 8 ID x EI");
    EXPECT_NE(inlined.Block({0}).AsImageLayout()->GetImage(id), None);
}

TEST(LayoutLoader, FitsAReplacedImageIntoTheOldBox)
{
    // The unit square maps onto 200 x 100; the new image is 4 x 2 pixels, so it fills the box.
    TLoaded loaded("q 200 0 0 100 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID x EI Q");
    CPdfImageLayout& image = *loaded.Block({0, 0}).AsImageLayout();
    CPdfObjectIdentifier id;
    TLoaded other("/Im0 Do");
    ASSERT_OK(other.Block({0}).AsImageLayout()->GetImage(id));
    ASSERT_OK(image.SetImage(id, true));
    EXPECT_EQ(loaded.Written(), "q\n200 0 0 100 0 0 cm\n/Im1 Do\nQ\n");

    // Into a 100 x 100 box a 4 x 2 image takes the full width and half the height, centred.
    TLoaded square("q 100 0 0 100 0 0 cm /Im0 Do Q");
    ASSERT_OK(square.Block({0, 0}).AsImageLayout()->SetImage(id, true));
    EXPECT_EQ(square.Written(), "q\n100 0 0 50 0 25 cm\n/Im1 Do\nQ\n");

    // A box of no size keeps the placement as it is.
    TLoaded flat("q 0 0 0 0 0 0 cm /Im0 Do Q");
    ASSERT_OK(flat.Block({0, 0}).AsImageLayout()->SetImage(id, true));
    EXPECT_EQ(flat.Written(), "q\n0 0 0 0 0 0 cm\n/Im1 Do\nQ\n");
}

TEST(LayoutLoader, FailsOnContentThatCannotBeGrouped)
{
    EXPECT_EQ(TLoaded("q /Missing Do Q").loaded, Unexpected) << "each enclosing context fails in turn";
    EXPECT_EQ(TLoaded(Repeated("q ", 100000)).loaded, StackOverflow);
    EXPECT_EQ(TLoaded(Repeated("q ", 999) + Repeated("Q ", 999)).loaded, None);

    TLoaded empty("");
    ASSERT_OK(empty.loaded);
    EXPECT_EQ(empty.root->ChildrenCount(), 0u);
}

TEST(LayoutLoader, LoadsAndReleasesAMillionOperators)
{
    TLoaded loaded(Repeated("q 1 0 0 RG 0 0 m 1 1 l S Q ", 200000));
    ASSERT_OK(loaded.loaded);
    EXPECT_EQ(loaded.root->ChildrenCount(), 200000u);
}

TEST(LayoutLoader, StopsWhenCancelled)
{
    struct TSignal final : IPdfCancellationSignal {
        bool IsCancelled() const override { return true; }
    } signal;
    const CPdfDocumentPtr document = CreateDocument();
    auto root = PdfMake<CTestRoot>(*document, CPdfDictionary::Create());
    CPdfContentElementPtr head;
    ASSERT_OK(CPdfContentStreamElement::Parse(*document, "0 0 m 1 1 l S", head));
    EXPECT_EQ(CPdfLayoutLoader::Load(*root, false, head, &signal), Canceled);
}

TEST(LayoutRestructuring, TransformsABlockWithItsContextAndNothingElse)
{
    TLoaded alone("0 0 m 5 5 l S");
    ASSERT_OK(alone.root->Transform(alone.Block({0}), {2, 0, 0, 2, 0, 0}));
    EXPECT_EQ(alone.Written(), "q\n2 0 0 2 0 0 cm\n0 0 m\n5 5 l\nS\nQ\n");

    TLoaded nested("q 1 0 0 1 100 100 cm 0 0 m 5 5 l S 0 0 m 9 0 l S Q");
    CPdfLayoutBlock& moved = nested.Block({0, 1});
    ASSERT_OK(nested.root->Transform(moved, {1, 0, 0, 1, 7, 0}));
    CPdfMatrix ctm;
    ASSERT_OK(CPdfLayoutRoot::CalcCTM(moved, ctm));
    EXPECT_EQ(ctm, (CPdfMatrix{1, 0, 0, 1, 107, 100}));
    EXPECT_EQ(CPdfLayoutRoot::CalcCTM(nested.Block({0, 0}), ctm), None);
    EXPECT_EQ(ctm, (CPdfMatrix{1, 0, 0, 1, 100, 100})) << "the other path stays";
    EXPECT_EQ(Shape(*nested.root), "(Q(P),Q(Q(P)))") << "the moved path in its group, under its context";
    EXPECT_EQ(TLoaded(nested.Written()).Written(), nested.Written());
}

TEST(LayoutRestructuring, AnEditWhoseGroupWouldTakeInARestoreOfNothingInsideATextObjectIsRefusedAndChangesNothing)
{
    // Loading reads no more of the text object than up to its "Q", which restores nothing, and readers draw no more of
    // it; in a group, nothing could end the object there. Every edit that sets a block apart in groups is refused
    // before it changes anything; one outside a text object is silenced, and the edit goes on.
    using TEdit = TPdfError (*)(CPdfLayoutRoot&);
    const TEdit edits[] = {
        [](CPdfLayoutRoot& root) {
            return root.Transform(*root.ChildBlock(0), {1, 0, 0, 1, 7, 0});
        },
        [](CPdfLayoutRoot& root) {
            return root.Transform(*root.ChildBlock(root.ChildrenCount() - 1), {1, 0, 0, 1, 7, 0});
        },
        [](CPdfLayoutRoot& root) {
            return root.TransformContent({1, 0, 0, 1, 7, 0});
        },
        [](CPdfLayoutRoot& root) { return root.MoveChildInZOrder(0, 1); },
    };
    for (const std::string_view content : {
             "0 0 m 5 5 l S BT /F1 12 Tf 10 50 Td (ab) Tj Q 0 -20 Td (cd) Tj T* (ef) Tj ET 0 0 m 9 0 l S",
             "q Q 14 TL /F1 -12 Tf BT 10 80 Td (ab) Tj Q /F1 12 Tf (cd) Tj T* (ef) Tj BT 0 0 m 9 0 l S",
         }) {
        for (size_t e = 0; e < std::size(edits); ++e) {
            SCOPED_TRACE(std::string(content) + ", edit " + std::to_string(e));
            TLoaded loaded(content);
            ASSERT_OK(loaded.loaded);
            const std::string before = loaded.Written();
            EXPECT_EQ(edits[e](*loaded.root), Unsupported);
            EXPECT_EQ(loaded.Written(), before);
        }
    }
    TLoaded outside("0 0 m 5 5 l S Q BT /F1 12 Tf 10 50 Td (ab) Tj 0 -20 Td (cd) Tj ET 0 0 m 9 0 l S");
    ASSERT_OK(outside.loaded);
    for (size_t e = 0; e < std::size(edits); ++e)
        ASSERT_OK(edits[e](*outside.root)) << e;
    const std::string written = outside.Written();
    EXPECT_EQ(written.find("Q\nBT"), std::string::npos) << written;
    EXPECT_EQ(TLoaded(written).Written(), written);
}

TEST(LayoutRestructuring, APathThatAGroupOrATextObjectCutsInTwoDrawsAndWritesAlikeOnceThatIsDeleted)
{
    // Readers go on with the path after the group or the text object that cuts it, which the first block is. Deleted,
    // the content draws as the same content written without it, and what the layout writes it writes again once
    // loaded: parts that draw nothing together, ended by "n", are left out as a loaded path that draws nothing is.
    const struct {
        std::string_view content, byHand;
    } cases[] = {
        {"0 0 m 90 90 l q Q n 0 0 1 rg 10 10 20 20 re f", "0 0 1 rg 10 10 20 20 re f"},
        {"5 w 0 0 m 90 90 l q 1 0 0 RG Q S", "5 w 0 0 m 90 90 l S"},
        {"10 10 m 90 10 l q Q 90 90 l f", "10 10 m 90 10 l 90 90 l f"},
        {"10 10 m 50 10 l q Q 50 50 l W n 0 0 1 rg 0 0 100 100 re f",
         "10 10 m 50 10 l 50 50 l W n 0 0 1 rg 0 0 100 100 re f"},
        {"0 0 m 90 90 l BT /F1 12 Tf 10 50 Td (ab) Tj ET n 0 0 1 rg 10 10 20 20 re f", "0 0 1 rg 10 10 20 20 re f"},
        {"5 w 0 0 m 90 90 l BT /F1 12 Tf 10 50 Td (ab) Tj ET S", "5 w 0 0 m 90 90 l S"},
    };
    for (const auto& [content, byHand] : cases) {
        SCOPED_TRACE(content);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        ASSERT_OK(loaded.root->Delete(loaded.Block({0})));
        const std::string written = loaded.Written();
        EXPECT_EQ(TLoaded(written).Written(), written);
        EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(written), DrawnByPdftoppm(byHand)), 8) << written;
    }
}

TEST(LayoutRestructuring, RemovesAClipAndKeepsTheState)
{
    TLoaded loaded("q 10 10 50 50 re W n 1 0 0 rg 2 0 0 2 0 0 cm 0 0 5 5 re f 0 0 m 1 1 l S Q");
    TLoaded free("1 0 0 rg 0 0 5 5 re f");
    ASSERT_OK(free.root->RemoveClip(free.Block({0})));
    EXPECT_EQ(free.Written(), Canonical("1 0 0 rg 0 0 5 5 re f")) << "nothing clips it";
    ASSERT_OK(loaded.root->RemoveClip(loaded.Block({0, 1})));
    const std::string written = loaded.Written();
    EXPECT_NE(written.find("q\n2 0 0 2 0 0 cm\n1 0 0 rg\n0 0 5 5 re\nf\nQ\n"), std::string::npos) << written;
    EXPECT_EQ(TLoaded(written).Written(), written);
}

TEST(LayoutRestructuring, DeletesKeepingWhatFollowsAndItsSections)
{
    TLoaded loaded("/P <<>> BDC 1 0 0 rg 0 0 5 5 re f EMC 0 0 9 9 re f");
    CPdfLayoutBlock& first = loaded.Block({0});
    ASSERT_OK(loaded.root->SetForegroundElement(&first));
    ASSERT_OK(loaded.root->Delete(first));
    EXPECT_EQ(loaded.root->ForegroundElement(), nullptr);
    EXPECT_EQ(loaded.Written(), "/P <<>> BDC\n1 0 0 rg\nEMC\n0 0 9 9 re\nf\n");

    TLoaded sections("q /P <<>> BDC 0 0 5 5 re f EMC /Q <<>> BDC Q EMC");
    ASSERT_OK(sections.root->Delete(sections.Block({0})));
    EXPECT_EQ(sections.Written(), "/Q <<>> BDC\nEMC\n") << "a section met whole goes with the block, no other";

    TLoaded other("0 0 m 1 1 l S");
    EXPECT_EQ(loaded.root->Delete(other.Block({0})), InvalidArgument);
}

TEST(LayoutRestructuring, NumbersAndMovesLeavesInZOrder)
{
    TLoaded loaded("q 0 0 5 5 re f 0 0 m 9 9 l S 0 0 9 9 re W n Q 0 0 4 4 re f 9 9 2 2 re f");
    EXPECT_EQ(loaded.root->ZOrderCount(), 4u) << "the clip draws nothing";
    size_t index = 0;
    ASSERT_OK(loaded.root->FindChildIndexInZOrder(loaded.Block({1}), index));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(loaded.root->FindChildIndexInZOrder(loaded.Block({0}), index), NotFound) << "a group is no leaf";
    size_t found = 0;
    ASSERT_OK(loaded.root->FindNextChildIndexInZOrder(0, found));
    EXPECT_EQ(found, 1u);
    ASSERT_OK(loaded.root->FindPrevChildIndexInZOrder(2, found));
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(loaded.root->FindNextChildIndexInZOrder(3, found), NotFound);
    EXPECT_EQ(loaded.root->FindNextChildIndexInZOrder(2, found), NotFound) << "boxes that only touch";

    TLoaded three("1 0 0 rg 0 0 5 5 re f 0 1 0 rg 1 1 5 5 re f 0 0 1 rg 2 2 5 5 re f");
    ASSERT_OK(three.root->MoveChildInZOrder(0, 2));
    const std::string written = three.Written();
    EXPECT_LT(written.find("2 2 5 5 re"), written.find("0 0 5 5 re")) << written;
    EXPECT_LT(written.find("0 0 1 rg"), written.find("0 0 5 5 re")) << "the colour of the moved path stays";
    EXPECT_NE(written.find("q\n1 0 0 rg\n0 0 5 5 re\nf\nQ\n"), std::string::npos) << written;
    EXPECT_EQ(three.root->MoveChildInZOrder(0, 7), NotFound);
}

TEST(LayoutRestructuring, HitsTheTopmostElementAndAddsStyleOperators)
{
    TLoaded loaded("q 100 0 0 100 0 0 cm /Im0 Do Q q 0 0 100 100 re f Q 0 0 50 50 re f");
    const auto at = [&](CPdfPoint point, uint32_t mask) { return loaded.root->ElementAtPoint(point, 0.01, mask); };
    EXPECT_EQ(at({25, 25}, CPdfLayoutRoot::kAnyElement), &loaded.Block({2}));
    EXPECT_EQ(at({75, 75}, CPdfLayoutRoot::kAnyElement), &loaded.Block({1, 0})) << "inside a group, over the image";
    EXPECT_EQ(at({75, 75}, CPdfLayoutRoot::kImageElement), &loaded.Block({0, 0}));
    EXPECT_EQ(at({150, 50}, CPdfLayoutRoot::kAnyElement), nullptr);
    EXPECT_EQ(at({0, 50}, CPdfLayoutRoot::kAnyElement), nullptr) << "on the root's edge";

    ASSERT_OK(loaded.Block({1}).SetFillColor(0xFF0000, &loaded.Block({1, 0})));
    ASSERT_OK(loaded.root->SetFillOpacity(0.5));
    ASSERT_OK(loaded.root->SetFillOpacity(0.25));
    EXPECT_EQ(loaded.Written(), Canonical("q 100 0 0 100 0 0 cm /Im0 Do Q q 1 0 0 rg 0 0 100 100 re f Q "
                                          "0 0 50 50 re f /Gs0 gs /Gs1 gs"));
    TLoaded other("0 0 m 1 1 l S");
    EXPECT_EQ(loaded.root->SetStrokeColor(0, &other.Block({0})), InvalidArgument);
}

namespace {

/// The text of each text block of the root, paragraphs apart by "|", blocks by " / ".
std::string TextBlocks(const CPdfLayoutRoot& root)
{
    std::string shown;
    for (size_t i = 0; i < root.ChildrenCount(); ++i) {
        auto* block = const_cast<CPdfLayoutElement*>(root.Child(i))->AsVariableTextBlock();
        if (!block)
            continue;
        CPdfStringBuffer text;
        if (Failed(block->GetText(0, block->ContentLength(), text)))
            return "(unreadable)";
        shown += (shown.empty() ? "" : " / ") + std::string(text.View().begin(), text.View().end());
    }
    std::replace(shown.begin(), shown.end(), '\n', '|');
    return shown;
}

size_t Count(std::string_view text, std::string_view word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

}  // namespace

CPdfRichTextElement& RootOf(const CPdfVariableTextBlock& block)
{
    CPdfRichTextElement* root = nullptr;
    REQUIRE_OK(block.GetRichTextRoot(root));
    return *root;
}

/// Everything a rich-text tree holds, its elements' kept formats included.
std::string DumpTree(CPdfRichTextNode& node)
{
    if (CPdfRichTextText* text = node.AsText()) {
        std::string ascii;
        for (const char16_t unit : text->Text().View())
            ascii += char(unit);
        return "'" + ascii + "'";
    }
    CPdfRichTextElement& element = *node.AsElement();
    const CPdfRichTextElementExtension& extension = element.Extension();
    CPdfAsciiStringBuffer css;
    if (extension.Style())
        REQUIRE_OK(extension.Style()->Serialize(css));
    std::string dump = std::string(element.Name()) + "[" + std::to_string(element.GetAttributeCount()) + " " +
                       (extension.Style() ? "known " : "") + (extension.IsStyleShared() ? "shared " : "") +
                       std::string(css.View()) + " " + std::string(extension.FontResourceName()) + " " +
                       std::to_string(extension.RenderingMode()) + "](";
    for (size_t i = 0; i < element.ChildCount(); ++i)
        dump += DumpTree(*element.Child(i)) + " ";
    return dump + ")";
}

/// A block of one run of text drops its tree at loading and makes it again as loading made it: the same tree, and
/// the same answers and content before and after an edit, as a block that kept its tree. Other blocks keep theirs.
TEST(TextLoading, ARunLoadedWithoutItsTreeMakesItAgainAsLoadingMadeIt)
{
    const struct {
        std::string_view content;
        bool drops;
    } cases[] = {
        {"BT /F1 10 Tf 1 0 0 1 20 30 Tm (ab) Tj 1 0 0 1 200 300 Tm (cd) Tj ET", true},
        {"BT /F1 10 Tf 20 30 Td 2 Tr 3 Tc 4 Tw 5 Ts 80 Tz 1 0 0 rg [(a) -200 (b) 900 ( c)] TJ ET", true},
        {"BT /F1 -12 Tf 20 30 Td 14 TL (x) ' ET", true},
        {"/Span << /MCID 0 >> BDC BT /F1 10 Tf 20 30 Td (ab) Tj ET EMC BT /F1 10 Tf 300 30 Td <> Tj (e) Tj ET", true},
        {"BT /F1 10 Tf 20 30 Td (ab) Tj 0 -12 Td (cd) Tj ET", true},
        {"BT /F1 10 Tf 20 30 Td (ab ) Tj 0 -12 Td (cd) Tj ET", true},
        {"BT /P BMC /F1 10 Tf 20 30 Td (ab ) Tj 0 -12 Td (cd) Tj EMC ET", false},
        {"BT /F1 10 Tf 20 30 Td (a) Tj 1 0 0 rg (b) Tj ET", false},
        {"BT /F1 10 Tf 20 30 Td (a) Tj /Span << /MCID 1 >> BDC (b) Tj EMC ET", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.content);
        TLoaded kept(test.content);
        TLoaded dropped(test.content, true);
        ASSERT_OK(dropped.loaded);
        ASSERT_EQ(dropped.root->ChildrenCount(), kept.root->ChildrenCount());
        EXPECT_EQ(dropped.Written(), kept.Written());
        for (size_t i = 0; i < kept.root->ChildrenCount(); ++i) {
            CPdfVariableTextBlock* before = kept.root->Child(i)->AsVariableTextBlock();
            CPdfVariableTextBlock* after = dropped.root->Child(i)->AsVariableTextBlock();
            if (!before)
                continue;
            ASSERT_TRUE(after);
            EXPECT_EQ(after->ContentLength(), before->ContentLength());
            EXPECT_EQ(after->BoundingBox(), before->BoundingBox());
            EXPECT_EQ(after->Matrix(), before->Matrix());
            const size_t tail = before->ContentLength() - 1;
            CPdfStringBuffer text[2];
            CPdfVector<size_t> starts[2];
            REQUIRE_OK(before->GetText(1, tail, text[0], &starts[0]));
            REQUIRE_OK(after->GetText(1, tail, text[1], &starts[1]));
            EXPECT_EQ(text[1].View(), text[0].View());
            EXPECT_EQ(std::vector(starts[1].begin(), starts[1].end()), std::vector(starts[0].begin(), starts[0].end()));
            EXPECT_EQ(!after->HasTree(), test.drops) << "reading the text makes no tree";
            REQUIRE_OK(after->EnsureTree());
            EXPECT_EQ(DumpTree(RootOf(*after)), DumpTree(RootOf(*before)));
            REQUIRE_OK(before->Replace(1, 0, u"zz"));
            REQUIRE_OK(after->Replace(1, 0, u"zz"));
            EXPECT_EQ(DumpTree(RootOf(*after)), DumpTree(RootOf(*before)));
        }
        EXPECT_EQ(dropped.Written(), kept.Written());
    }
}

namespace {

std::string Said(TPdfError error)
{
    return std::to_string(int(error)) + ";";
}

template <typename... Values>
std::string Said(TPdfError error, const Values&... values)
{
    std::ostringstream out;
    out << int(error);
    ((out << " " << values), ...);
    return out.str() + ";";
}

std::string Said(const CPdfStringBuffer& text)
{
    std::string ascii;
    for (const char16_t unit : text.View())
        ascii += char(unit);
    return ascii;
}

std::string Said(const CPdfRect& box)
{
    std::ostringstream out;
    out << box.left << " " << box.bottom << " " << box.right << " " << box.top;
    return out.str();
}

}  // namespace

/// Every public operation of a block, asked of a run that keeps no tree, answers and changes what it does of a run
/// that kept its tree, and the content written after it is the same: an operation that reaches the tree without
/// making it first is found here.
TEST(TextLoading, EveryOperationOfARunWithoutItsTreeAnswersAsWithIt)
{
    using TBlock = CPdfVariableTextBlock;
    using TOperation = std::string (*)(TBlock & block, TBlock & next);
    const std::pair<std::string_view, TOperation> operations[] = {
        {"length", [](TBlock& b, TBlock&) { return std::to_string(b.ContentLength()) + Said(b.BoundingBox()); }},
        {"locate",
         [](TBlock& b, TBlock&) {
             size_t k = 9, p = 9, o = 9, n = 9;
             const std::string a = Said(b.LocateOffset(2, k, &p), k, p, b.ParagraphStart(0), b.UnitsBefore(3));
             return a + Said(b.OffsetOfUnit(1, o), o) + Said(b.RangeOfUnits(1, 2, o, n), o, n);
         }},
        {"text",
         [](TBlock& b, TBlock&) {
             CPdfStringBuffer text;
             CPdfVector<size_t> starts;
             size_t s = 0, n = 0, first = 0, count = 0;
             const bool word = b.GetWordBoundaries(1, s, n);
             const bool paragraph = b.GetParagraphBoundaries(1, first, count);
             return Said(b.GetText(0, 3, text, &starts), Said(text), starts.Size(), word, s, n, paragraph, first,
                         count) +
                    Said(b.Find(0, nullptr, u"b c", true, first, count), first, count);
         }},
        {"style",
         [](TBlock& b, TBlock&) {
             CPdfRichTextStyle style;
             CPdfAsciiStringBuffer css;
             const TPdfError error = b.GetStyle(1, style);
             REQUIRE_OK(style.Serialize(css));
             return Said(error, css.View());
         }},
        {"caret",
         [](TBlock& b, TBlock&) {
             CPdfPoint top, bottom;
             size_t line = 9, start = 9, length = 9, offset = 9;
             return Said(b.CaretPosition(2, true, top, bottom), top.x, top.y, bottom.y) +
                    Said(b.GetLineNumber(2, true, line), line) + Said(b.GetLineRange(0, start, length), start, length) +
                    Said(b.OffsetAtPoint({3, 0}, TBlock::TPointMatch::Nearest, offset), offset) +
                    Said(b.OffsetAtPoint({8, 0}, 0, offset), offset);
         }},
        {"boxes",
         [](TBlock& b, TBlock&) {
             CPdfVector<CPdfQuadrilateral> boxes;
             return Said(b.TextBoxes(0, 2, boxes), boxes.Size(), boxes.IsEmpty() ? 0.0 : boxes[0].corners[0].x);
         }},
        {"element",
         [](TBlock& b, TBlock&) {
             CPdfRichTextElement* element = nullptr;
             return Said(b.GetParagraphElement(b.Paragraph(0), element), b.OffsetOfElement(*b.Last()), bool(element));
         }},
        {"state",
         [](TBlock& b, TBlock&) {
             CPdfLayoutBlockPtr clip;
             return Said(b.CopyClip(clip), b.IsClipping(), b.IsTransparent(), bool(clip));
         }},
        {"replace",
         [](TBlock& b, TBlock&) { return Said(b.Replace(1, 1, u"xy")) + std::to_string(b.ContentLength()); }},
        {"set text", [](TBlock& b, TBlock&) { return Said(b.SetText(u"new\ntext")); }},
        {"format",
         [](TBlock& b, TBlock&) {
             CPdfRichTextStyle style;
             REQUIRE_OK(style.SetFontSize(20, CPdfRichTextStyle::Unit::Pt));
             return Said(b.Format(0, 2, style)) + Said(b.FormatParagraphs(0, 1, style));
         }},
        {"rich text",
         [](TBlock& b, TBlock&) {
             CPdfRichTextElementPtr root;
             REQUIRE_OK(CPdfRichTextElement::Create("div", root));
             CPdfRichTextElement* p = nullptr;
             REQUIRE_OK(root->InsertElement(0, "p", p));
             REQUIRE_OK(p->InsertText(0));
             REQUIRE_OK(p->Child(0)->AsText()->Text().Append(u"ab"));
             return Said(b.SetRichText(*root));
         }},
        {"undo",
         [](TBlock& b, TBlock&) {
             TBlock::TSavedText whole, part;
             const std::string saved = Said(b.SaveText(whole)) + Said(b.SaveText(0, 1, part));
             REQUIRE_OK(b.Replace(0, 1, u"q"));
             return saved + Said(b.RestoreText(part)) + Said(b.RestoreText(whole));
         }},
        {"widths",
         [](TBlock& b, TBlock&) {
             return Said(b.ReformatParagraphs(5)) + Said(b.SetParagraphWidth(40)) + Said(b.SetWordWrap(true)) +
                    Said(b.GrowParagraphWidth()) + Said(b.WrapAtPageEdge());
         }},
        {"default style",
         [](TBlock& b, TBlock&) {
             CPdfRichTextStyle style;
             REQUIRE_OK(style.SetFontSize(7, CPdfRichTextStyle::Unit::Pt));
             return Said(b.SetDefaultStyle(style)) + Said(b.UpdateDefaultStyle(style));
         }},
        {"text object",
         [](TBlock& b, TBlock&) {
             return Said(b.EnsureTextObject()) + Said(b.AbsorbInnerTextMatrices()) + Said(b.PositionParagraph(0));
         }},
        {"merge",
         [](TBlock& b, TBlock& next) {
             bool isSameLine = false;
             double horizontal = 0;
             const std::string asked = Said(b.CanMergeWith(next, isSameLine, horizontal), isSameLine);
             CPdfLayoutElementPtr merged;
             return asked + Said(b.MergeWith(next, merged), bool(merged));
         }},
        {"root",
         [](TBlock& b, TBlock&) {
             CPdfRichTextElement* root = nullptr;
             CPdfAsciiStringBuffer xhtml;
             const TPdfError error = b.GetRichTextRoot(root);
             REQUIRE_OK(root->Extension().Serialize(xhtml));
             return Said(error, xhtml.View());
         }},
    };
    // Two runs placed apart, and two on one line, that a merge could join.
    constexpr std::string_view kContents[] = {
        "BT /F1 10 Tf 1 0 0 1 20 30 Tm (ab cd) Tj 1 0 0 1 20 60 Tm (ef) Tj ET",
        "BT /F1 10 Tf 1 0 0 1 20 30 Tm (ab cd) Tj ET BT /F1 10 Tf 1 0 0 1 60 30 Tm (ef) Tj ET",
    };
    for (const std::string_view content : kContents) {
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(std::string(content) + ": " + std::string(name));
            TLoaded kept(content);
            TLoaded dropped(content, true);
            ASSERT_OK(dropped.loaded);
            ASSERT_EQ(dropped.root->ChildrenCount(), 2u);
            ASSERT_EQ(kept.root->ChildrenCount(), 2u);
            TBlock* blocks[2][2];
            for (size_t i = 0; i < 2; ++i) {
                ASSERT_TRUE(blocks[0][i] = kept.root->Child(i)->AsVariableTextBlock());
                ASSERT_TRUE(blocks[1][i] = dropped.root->Child(i)->AsVariableTextBlock());
            }
            ASSERT_FALSE(blocks[1][0]->HasTree());
            ASSERT_FALSE(blocks[1][1]->HasTree());
            EXPECT_EQ(operation(*blocks[1][0], *blocks[1][1]), operation(*blocks[0][0], *blocks[0][1]));
            EXPECT_EQ(dropped.Written(), kept.Written());
        }
    }
}

TEST(TextLoading, LinesParagraphsAndBlocksFollowWhereTheTextIsPlaced)
{
    // "ab" at size 12 ends 13.344 to the right of where it starts.
    const struct {
        const char* content;
        const char* text;
    } cases[] = {
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET", "ab"},
        // Each line that a move places apart is a block of its own, whatever it ends in.
        {"BT /F1 12 Tf 10 50 Td (ab ) Tj 0 -14 Td (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 0 -14 Td (cd) Tj ET", "ab / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab ) Tj 0 -14 Td /F1 9 Tf (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab ) Tj 0 14 Td (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab ) Tj 10 -14 Td (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 0 0 Td (cd) Tj ET", "ab / cd"},
        // A move along the line as wide as a word gap is a space; a narrower one is kerning.
        {"BT /F1 12 Tf 10 50 Td [(a) -500 (b)] TJ ET", "a b"},
        {"BT /F1 12 Tf 10 50 Td [(a) -50 (b)] TJ ET", "ab"},
        {"BT /F1 12 Tf 10 50 Td [(a ) -500 (b)] TJ ET", "a b"},
        {"BT /F1 12 Tf 10 50 Td [(a) -500 ( b)] TJ ET", "a b"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 16.344 0 Td (cd) Tj ET", "ab cd"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 13.5 0 Td (cd) Tj ET", "abcd"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 30 0 Td (cd) Tj ET", "ab / cd"},
        // Glyphs placed one by one under a flipped matrix go on along the line.
        {"BT /F1 12 Tf 1 0 0 -1 10 50 Tm (a) Tj 6.672 0 Td (b) Tj 6.672 0 Td (c) Tj ET", "abc"},
        // Slanted, sheared or turned, so is a line straight below in the text's own space.
        {"BT /F1 12 Tf 1 0.5 0 1 10 50 Tm (ab ) Tj 0 -14 Td (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 0 1 -1 0 50 10 Tm (ab ) Tj 0 -14 Td (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 0 1 -1 0 50 10 Tm (ab ) Tj 10 -14 Td (cd) Tj ET", "ab  / cd"},
        // Under a matrix that draws nothing no line can be told from another.
        {"BT /F1 12 Tf 1 0 5 0 10 50 Tm (ab) Tj 0 -14 Td (cd) Tj ET", "abcd"},
        {"BT /F1 12 Tf 1 0 0.5 1 10 50 Tm (ab ) Tj 0 -14 Td (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 1 0 0.5 1 10 50 Tm (ab ) Tj 1 0 0.5 1 3 36 Tm (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 1 0 0.5 1 10 50 Tm (ab) Tj 10 -14 Td (cd) Tj ET", "ab / cd"},
        {"BT /F1 12 Tf 1 0 0.5 1 10 50 Tm (ab) Tj 0 14 Td (cd) Tj ET", "ab / cd"},
        // Text objects that continue a line join; one below stays a line of its own.
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F1 12 Tf 24.344 50 Td (c) Tj ET", "abc"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F1 12 Tf 26.344 50 Td (c) Tj ET", "ab / c"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F1 12 Tf 24.344 50.2 Td (c) Tj ET", "ab / c"},
        {"BT /F1 12 Tf 1 0 0 -1 10 50 Tm (ab) Tj ET BT /F1 12 Tf 1 0 0 -1 24.344 50 Tm (c) Tj ET", "abc"},
        {"BT /F1 12 Tf 10 50 Td (ab ) Tj ET BT /F1 12 Tf 10 36 Td (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab ) Tj ET BT /F1 12 Tf 10 26 Td (cd) Tj ET", "ab  / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab ) Tj ET BT /F1 12 Tf 10 36 Td ( ) Tj ET BT /F1 12 Tf 10 22 Td (cd) Tj ET",
         "ab  /   / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F1 12 Tf 10 36 Td (cd) Tj ET", "ab / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F1 12 Tf 11.344 36 Td (xx) Tj ET", "ab / xx"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F1 12 Tf 10.672 36 Td (xx) Tj ET", "ab / xx"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F1 12 Tf 13 36 Td (xx) Tj ET", "ab / xx"},
        {"BT /F1 12 Tf 10 36 Td (ab) Tj ET BT /F1 12 Tf 10 50 Td (cd) Tj ET", "ab / cd"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET q BT /F1 12 Tf 24.344 50 Td (c) Tj ET Q", "ab"},
        // A section begun inside the object keeps it one block, in which each line is a paragraph of its own, centred,
        // set right or not.
        {"BT /P <</MCID 0>> BDC /F1 12 Tf 10 50 Td (ab ) Tj 3.672 -14 Td (c) Tj EMC ET", "ab |c"},
        {"BT /P <</MCID 0>> BDC /F1 12 Tf 10 50 Td (ab) Tj 4.008 -14 Td ( c) Tj EMC ET", "ab| c"},
        {"BT /P <</MCID 0>> BDC /F1 12 Tf 10 50 Td (ab ) Tj 0.672 -14 Td (c) Tj 6 0 Td (c) Tj EMC ET", "ab |cc"},
        {"BT /P <</MCID 0>> BDC /F1 12 Tf 10 50 Td (ab ) Tj 2 -14 Td (c) Tj EMC ET", "ab |c"},
        {"BT /P <</MCID 0>> BDC /F1 12 Tf 10 50 Td (ab) Tj 3.672 -14 Td (c) Tj EMC ET", "ab|c"},
        // Painting inside the object stays in its block, which keeps its text as it stands; what does not belong in a
        // text object ends the block before it; a string that fails leaves the block out.
        {"BT /F1 12 Tf (ab) Tj 0 0 m (cd) Tj ET", "abcd"},
        {"BT /F1 12 Tf (ab) Tj 1 0 0 RG (cd) Tj d0 (ef) Tj ET", "abcd"},
        // An operator that nobody knows draws nothing in a compatibility section, begun inside the object or before.
        {"BT /F1 12 Tf (ab) Tj BX foo EX (cd) Tj ET", "abcd"},
        {"BX BT /F1 12 Tf (ab) Tj foo (cd) Tj ET EX BT /F1 12 Tf (ef) Tj foo (gh) Tj ET", "abcd / ef"},
        // An item of an array that is neither a string nor a number is passed over, as readers pass over it.
        {"BT /F1 12 Tf [(ab) /x] TJ ET", "ab"},
        {"BT (ab) Tj ET", ""},
        {"BT /F1 12 Tf 1 2 Tm ET", ""},
    };
    for (const auto& c : cases) {
        TLoaded loaded(c.content);
        ASSERT_OK(loaded.loaded) << c.content;
        EXPECT_EQ(TextBlocks(*loaded.root), c.text) << c.content;
        const std::string written = loaded.Written();
        EXPECT_EQ(Count(written, "BT\n"), Count(written, "ET\n")) << written;
        EXPECT_EQ(TLoaded(written).Written(), written) << "writing again gives the same bytes: " << c.content;
    }
}

TEST(TextLoading, LoadedLinesKeepTheirPlacesAndExtents)
{
    TLoaded single("BT /F1 12 Tf 72 700 Td (ab) Tj ET");
    CPdfVariableTextBlock& one = *single.root->Child(0)->AsVariableTextBlock();
    EXPECT_EQ(one.TextMatrix(), (CPdfMatrix{1, 0, 0, 1, 72, 700}));
    ASSERT_EQ(one.ParagraphCount(), 1u);
    const CPdfVariableLine& line = *one.Paragraph(0).Lines()[0];
    EXPECT_NEAR(line.Width(), 13.344, 1e-9);
    ASSERT_EQ(line.ContentInfos().Size(), 1u);
    EXPECT_EQ(line.ContentInfos()[0].count, 2u);
    EXPECT_FALSE(one.IsWordWrap());

    // Lines 14 apart, whatever they end in, are blocks of their own, each where its text begins, and none wraps.
    for (const char* content :
         {"BT /F1 12 Tf 10 50 Td (ab) Tj 0 -14 Td (cd) Tj ET", "BT /F1 12 Tf 10 50 Td (ab ) Tj 0 -14 Td (cd) Tj ET"}) {
        TLoaded apart(content);
        ASSERT_EQ(apart.root->ChildrenCount(), 2u) << content;
        EXPECT_NEAR(apart.root->Child(0)->AsVariableTextBlock()->TextMatrix().f -
                        apart.root->Child(1)->AsVariableTextBlock()->TextMatrix().f,
                    14, 1e-9);
        EXPECT_FALSE(apart.root->Child(0)->AsVariableTextBlock()->IsWordWrap());
    }

    // In one block that a section holds together, the second paragraph keeps the gap and the indent at which it
    // was shown when both are laid out again.
    TLoaded held("BT /P BMC /F1 12 Tf 10 50 Td (ab ) Tj 30 -20 Td (cd) Tj EMC ET");
    CPdfVariableTextBlock& block = *held.root->Child(0)->AsVariableTextBlock();
    ASSERT_EQ(block.ParagraphCount(), 2u);
    ASSERT_OK(block.ReformatParagraphs(block.ParagraphWidth()));
    EXPECT_NEAR(block.Paragraph(1).Lines()[0]->xOffset - block.Paragraph(0).Lines()[0]->xOffset, 30, 1e-9);
    EXPECT_NEAR(block.ParagraphOffset(0) - block.ParagraphOffset(1), 20, 1e-9);

    // A "TJ" adjustment of -500 at size 12 widens the line by 6.
    TLoaded adjusted("BT /F1 12 Tf 10 50 Td [(a) -500 (b)] TJ ET");
    EXPECT_NEAR(adjusted.root->Child(0)->AsVariableTextBlock()->Paragraph(0).Lines()[0]->Width(), 13.344 + 6, 1e-9);

    // A "Tm" of zeros neither divides by zero nor places the text anywhere.
    TLoaded flat("BT /F1 12 Tf 0 0 0 0 0 0 Tm (ab) Tj 1 0 0 1 0 -14 Tm (cd) Tj ET");
    ASSERT_OK(flat.loaded);
    EXPECT_EQ(flat.Written(), TLoaded(flat.Written()).Written());

    // Nor does text of no size, spread by its character spacing: typed into and wrapped, its lines of no height are
    // written one on another, and load back into the same block.
    TLoaded sizeless("BT /F1 0 Tf 400 Tc 10 50 Td (ab) Tj ET");
    CPdfVariableTextBlock& spread = *sizeless.root->Child(0)->AsVariableTextBlock();
    ASSERT_OK(spread.Replace(0, 2, u"ab cd ef"));
    ASSERT_OK(spread.SetWordWrap(true));
    ASSERT_OK(spread.ReformatParagraphs(60));
    const std::string lines = sizeless.Written();
    ASSERT_OK(sizeless.root->CommitFonts());
    ASSERT_OK(sizeless.root->UpdateFontResources());
    EXPECT_EQ(TLoaded(sizeless, lines).Written(), lines) << lines;
}

TEST(TextLoading, ATextObjectSplitIntoBlocksWritesTextObjectsOfItsOwn)
{
    // The second line lies above the first: a block of its own, with its own "BT" and a "Tm" of its start.
    TLoaded split("BT /F1 12 Tf 10 50 Td (ab) Tj 0 14 Td (cd) Tj ET");
    ASSERT_EQ(split.root->ChildrenCount(), 2u);
    const std::string written = split.Written();
    EXPECT_EQ(Count(written, "BT\n"), 2u) << written;
    EXPECT_NE(written.find("ET\nBT\n1 0 0 1 10 64 Tm\n(cd) Tj\nET\n"), std::string::npos) << written;
    EXPECT_EQ(TLoaded(written).Written(), written);

    // Paragraphs typed into one block, under any matrix, are written as loading parts them: each in an object of its
    // own, which loads and writes the same again.
    for (const char* content :
         {"BT /F1 12 Tf 10 50 Td (ab) Tj ET", "BT /F1 1 Tf 0 1 -1 0 50 50 Tm (ab) Tj ET",
          "BT /F1 1 Tf 1 0 5 1 0 0 Tm (ab) Tj ET", "BT 14 TL /F1 12 Tf 10 50 Td T* (ab) Tj ET",
          "BT /F1 12 Tf 10 50 Td 0 -14 TD T* (ab) Tj ET", "BT /F1 12 Tf (x) TL 10 50 Td T* (ab) Tj ET"}) {
        TLoaded typed(content);
        ASSERT_OK(typed.root->Child(0)->AsVariableTextBlock()->Replace(0, 2, u"ab\r\ncd"));
        const std::string paragraphs = typed.Written();
        ASSERT_OK(typed.root->CommitFonts());
        ASSERT_OK(typed.root->UpdateFontResources());
        EXPECT_EQ(Count(paragraphs, "BT\n"), 2u) << paragraphs;
        TLoaded reloaded(typed, paragraphs);
        EXPECT_EQ(reloaded.root->ChildrenCount(), 2u) << paragraphs;
        EXPECT_EQ(reloaded.Written(), paragraphs);
    }

    // So are the lines of one typed paragraph that loading reads as paragraphs of their own: a line at another
    // distance or beginning in a size that the paragraph had not shown, one that starts elsewhere along the line.
    for (const char* xhtml : {
             "<body><p>aa aa aa aa <span style=\"font-size:30pt\">bb</span> aa aa aa aa aa aa aa aa</p></body>",
             "<body><p>aa aa aa aa aa aa aa aa aa <span style=\"font-size:30pt\">bb bb</span></p></body>",
             "<body><p style=\"text-align:center\">a aaaa aa aaa a aaaaaa aa a aaa</p></body>",
         }) {
        for (const char* content : {"BT /F1 12 Tf 10 50 Td (ab) Tj ET", "BT /F1 12 Tf 1 0 0.5 1 0 0 Tm (ab) Tj ET"}) {
            TLoaded typed(content);
            CPdfRichTextElementPtr rich;
            ASSERT_OK(PdfParseRichText(AsBytes(xhtml), rich));
            CPdfVariableTextBlock& block = *typed.root->Child(0)->AsVariableTextBlock();
            ASSERT_OK(block.SetRichText(*rich));
            ASSERT_OK(block.SetWordWrap(true));
            ASSERT_OK(block.ReformatParagraphs(60));
            ASSERT_GT(block.Paragraph(0).Lines().Size(), 2u) << xhtml;
            const std::string lines = typed.Written();
            ASSERT_OK(typed.root->CommitFonts());
            ASSERT_OK(typed.root->UpdateFontResources());
            EXPECT_GT(Count(lines, "BT\n"), 1u) << lines;
            EXPECT_EQ(TLoaded(typed, lines).Written(), lines) << xhtml << "\n" << content;
        }
    }

    // Text shown in a clipping mode clips at the object's end to all of it, so the object stays whole: typed into, or
    // kept as it stands where loading would part it.
    TLoaded clip("BT 4 Tr /F1 12 Tf 10 50 Td (ab) Tj ET");
    ASSERT_OK(clip.root->Child(0)->AsVariableTextBlock()->Replace(0, 1, u"x\r\ny"));
    const std::string typed = clip.Written();
    ASSERT_OK(clip.root->CommitFonts());
    ASSERT_OK(clip.root->UpdateFontResources());
    EXPECT_EQ(Count(typed, "BT\n"), 1u) << typed;
    EXPECT_EQ(TLoaded(clip, typed).Written(), typed);
    TLoaded parted("BT 7 Tr /F1 12 Tf 10 50 Td (ab) Tj 0 -40 Td (cd) Tj ET 0 0 9 9 re f");
    EXPECT_EQ(Count(parted.Written(), "BT\n"), 1u) << parted.Written();
    // Nor does a marked-content section that the object begins end in another object.
    TLoaded marked("BT /Span BMC /F1 12 Tf 10 50 Td (ab) Tj 0 -40 Td (cd) Tj EMC ET");
    EXPECT_EQ(Count(marked.Written(), "BT\n"), 1u) << marked.Written();
    // Nor one that a later block begins, after ending one that the block before began.
    TLoaded later("BT /F1 12 Tf 10 50 Td (ab) Tj 0 -40 Td /P BMC (cd) Tj EMC /Q BMC 0 -40 Td (ef) Tj EMC ET");
    EXPECT_EQ(Count(later.Written(), "BT\n"), 2u) << later.Written();

    // When the second block fails, its elements stay in the content as they stand, in a text object of their own.
    TLoaded failed("BT /F1 12 Tf 10 50 Td (ab) Tj 0 14 Td (cd) Tj 0 0 m (ef) Tj ET");
    ASSERT_EQ(failed.root->ChildrenCount(), 2u);
    const std::string kept = failed.Written();
    EXPECT_NE(kept.find("ET\nBT\n1 0 0 1 10 64 Tm\n(cd) Tj\n0 0 m\n(ef) Tj\nET\n"), std::string::npos) << kept;
}

TEST(TextLoading, TextLeftInTheContentNeverBeginsATextObjectInsideAnother)
{
    // Written as they stand, in a group that the content leaves open, or behind a block that a failure cut off.
    const struct {
        std::string_view what, content, expected;
    } cases[] = {
        {"a later block that failed", "q BT /F1 12 Tf 10 50 Td (ab) Tj 0 14 Td (cd) Tj 0 0 m (ef) Tj ET",
         "0 14 Td\nET\nBT\n1 0 0 1 10 64 Tm\n(cd) Tj\n0 0 m\n(ef) Tj\nET\n"},
        {"a second text object that failed", "BT /Sh sh BT /F1 2 Tf BT ET 0 0 m 1 1 l S BT /F1 2 Tf (a) Tj ET",
         "sh\nET\nBT\n/F1 2 Tf\nET\n"},
        {"one that failed between blocks of a line",
         "BT /F1 12 Tf 10 50 Td (ab) Tj ET BT BT /F1 12 Tf 24.344 50 Td (c) Tj ET", "(ab) Tj\nET\nBT\nET\nBT\n"},
        {"a block that another text object cut off",
         "BT /F1 12 Tf 10 50 Td (ab) Tj 0 14 Td (cd) Tj BT /F1 12 Tf 24.344 50 Td (e) Tj ET",
         "ET\nBT\n1 0 0 1 10 64 Tm\n(cd) Tj\nET\n"},
    };
    for (const auto& [what, content, expected] : cases) {
        SCOPED_TRACE(what);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        if (CPdfLayoutBlock* last = loaded.root->ChildBlock(loaded.root->ChildrenCount() - 1);
            last && last->AsVariableTextBlock()) {
            ASSERT_OK(last->AsVariableTextBlock()->Replace(0, 1, u"b"));
        }
        const std::string written = loaded.Written();
        EXPECT_NE(written.find(expected), std::string::npos) << written;
        int depth = 0;
        for (size_t at = 0; (at = written.find_first_of("BE", at)) != std::string::npos; ++at) {
            if (written.compare(at, 3, "BT\n") == 0)
                EXPECT_EQ(++depth, 1) << written;
            else if (written.compare(at, 3, "ET\n") == 0)
                --depth;
        }
        EXPECT_EQ(TLoaded(written).Written(), written);
    }
}

TEST(TextLoading, AnObjectLeftOpenAfterAChangeOfSignWritesTheSameHoweverTheBlockBeforeIsWritten)
{
    // Failed text after a size whose sign changed goes on in the object of the block before it, which the content
    // leaves open. Once a block before it is written anew in a positive size, that text no longer follows a change of
    // sign and loads as part of a block, which ends its object: what is written must write the same either way.
    const std::string_view content = "BT /F1 1 Tf ( ) Tj /F1 -1 Tf BT ET BT T* () Tj /F1 2 Tf () () Tj";
    for (const bool isEdited : {false, true}) {
        SCOPED_TRACE(isEdited ? "a block before written anew" : "the blocks before as they stand");
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        for (size_t i = 0; isEdited && i + 1 < loaded.root->ChildrenCount(); ++i) {
            if (CPdfLayoutBlock* block = loaded.root->ChildBlock(i); block && block->AsVariableTextBlock())
                PdfIgnore(block->AsVariableTextBlock()->Replace(0, 0, u"ab\r\ncd"));
        }
        const std::string written = loaded.Written();
        EXPECT_EQ(TLoaded(loaded, written).Written(), written) << written;
        if (!isEdited) {
            const std::string_view fonts = kFonts.substr(2, kFonts.size() - 4);
            EXPECT_EQ(RenderContent(written, fonts), RenderContent(content, fonts)) << written;
        }
    }
}

TEST(PathLoading, APathThatDrawsNothingIsLeftOutOnlyWhereItEndsNoPathLeftOpen)
{
    // Such a path is left out, and so are the loose parts of one that a group or a text object cut in two, or that a
    // path held by a block goes on with. Its "n" also ends a path that a failure or an operator out of place left
    // open before it, which readers keep up to there: it is then written, so that the path before it draws as
    // before, and what is written writes the same.
    enum class TEdit { None, DeleteFirst, MoveFirst, DeleteAndMoveFirst, EmptyFirst };
    const struct {
        const char* what;
        std::string_view content;
        TEdit edit = TEdit::None;
        std::string_view drawnAs = {};  // Where the edit changes the drawing.
    } cases[] = {
        {"loose parts around it", "m 0 0 m n n"},
        {"loose parts around two", "m 0 0 m n 0 0 m n 5 5 l n"},
        {"at the start", "0 0 m n 10 10 m 50 50 l S"},
        {"loose parts before one that a block holds", "10 10 m 50 50 l S 5 0 m m 1 0 m n"},
        {"at the end after loose parts", "10 10 m 50 50 l S m 0 0 m n"},
        {"after a path that a group left open", "10 10 m 50 50 l q Q 0 0 m n 90 10 l S"},
        {"after a path that a text object left open", "10 10 m 50 50 l BT ET 0 0 m n S"},
        {"after a path that an image left open",
         "10 10 m 50 50 l BI /W 1 /H 1 /CS /G /BPC 8 ID x EI 0 0 m n 90 10 l S"},
        {"after a clip that waits for a painting", "10 10 80 80 re W q Q 0 0 m n 0 0 100 100 re f"},
        {"moved, between loose parts", "m 0 0 m n n", TEdit::MoveFirst},
        {"a block's path after loose parts, which loads again loose with them", "d () sh sh BT Q m 1 0 m n",
         TEdit::DeleteAndMoveFirst},
        {"after a deleted block", "10 10 m 50 50 l BT /F1 12 Tf 20 20 Td (a) Tj ET 0 0 m n 90 10 l S",
         TEdit::DeleteFirst, "10 10 m 50 50 l /F1 12 Tf 0 0 m n 90 10 l S"},
        {"after an emptied text block", "10 10 m 50 50 l BT /F1 12 Tf 20 20 Td (a) Tj ET 0 0 m n 90 10 l S",
         TEdit::EmptyFirst, "10 10 m 50 50 l 0 0 m n 90 10 l S"},
    };
    for (const auto& [what, content, edit, drawnAs] : cases) {
        SCOPED_TRACE(what);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        CPdfLayoutBlock* first = loaded.root->ChildBlock(0);
        ASSERT_TRUE(edit == TEdit::None || first);
        switch (edit) {
        case TEdit::None: break;
        case TEdit::DeleteFirst: ASSERT_OK(loaded.root->Delete(*first)); break;
        case TEdit::MoveFirst: ASSERT_OK(loaded.root->Transform(*first, {0, 1, -1, 0, 50, 10})); break;
        case TEdit::DeleteAndMoveFirst:
            // The move's groups would take in the "Q" that ends what loading reads of the text object.
            ASSERT_OK(loaded.root->Delete(*first));
            ASSERT_EQ(loaded.root->Transform(*loaded.root->ChildBlock(0), {0, 1, -1, 0, 50, 10}), Unsupported);
            break;
        case TEdit::EmptyFirst:
            ASSERT_OK(first->AsVariableTextBlock()->Replace(0, first->AsVariableTextBlock()->ContentLength(), u""));
            break;
        }
        const std::string written = loaded.Written();
        EXPECT_EQ(TLoaded(loaded, written).Written(), written);
        EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(written), DrawnByPdftoppm(drawnAs.empty() ? content : drawnAs)),
                  8)
            << written;
    }
}

TEST(TextLoading, TextThatFailsAfterAKeptBlockWritesTheSameWhicheverStateEntersItsObject)
{
    // The state that enters an object decides whether a block of it is kept as it stands: text parted by a change of
    // sign, a later line turned by a negative size or mirrored by a negative scaling. An edit before the object may
    // change that state, and the block is then written anew, which ends its object. The text that fails after the
    // block must be written the same either way, at the content's end as before more content.
    struct TCase {
        const char* name;
        std::string_view kept;   // The state in which the block before the failure is kept as it stands
        std::string_view plain;  // and one in which it is written anew.
        std::string_view object;
    };
    const TCase cases[] = {
        {"a change of sign", "BT /F1 -10 Tf ET", "BT /F1 10 Tf ET", "BT 20 60 Td (a) Tj /F1 10 Tf (b) Tj 0 -20 Td"},
        {"a change of sign on the line", "BT /F1 -10 Tf ET", "BT /F1 10 Tf ET", "BT 20 60 Td (a) Tj /F1 10 Tf (b) Tj"},
        {"a turned line", "BT /F1 -10 Tf ET", "BT /F1 10 Tf ET", "BT 60 60 Td (a) Tj 0 20 Td (b) Tj 0 20 Td"},
        {"a mirrored line", "BT /F1 10 Tf -100 Tz ET", "BT /F1 10 Tf 100 Tz ET",
         "BT 60 60 Td (a) Tj 0 -20 Td (b) Tj 0 -20 Td"},
    };
    const std::string_view failures[] = {"/F9 10 Tf (c) Tj /F1 10 Tf (d) Tj", "(c) Tj T (d) Tj"};
    const std::string_view endings[] = {"", " ET", " ET 0 0 5 5 re f", " BT 70 10 Td (e) Tj ET"};
    for (const TCase& test : cases) {
        for (const std::string_view failure : failures) {
            for (const std::string_view ending : endings) {
                const std::string body = std::string(test.object) + " " + std::string(failure) + std::string(ending);
                SCOPED_TRACE(std::string(test.name) + ": " + body);
                const std::string content = std::string(test.kept) + " " + body;
                TLoaded loaded(content);
                ASSERT_OK(loaded.loaded);
                const std::string written = loaded.Written();
                EXPECT_EQ(TLoaded(loaded, written).Written(), written);
                EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(written), DrawnByPdftoppm(content)), 8) << written;
                // Loaded again in the state in which that block is written anew.
                const std::string kept = Canonical(test.kept);
                ASSERT_TRUE(written.starts_with(kept)) << written;
                const std::string plain = Canonical(test.plain) + written.substr(kept.size());
                EXPECT_EQ(TLoaded(plain).Written(), plain);
            }
        }
    }
}

TEST(TextLoading, TextUnderAFlatteningMatrixLeavesTheTextStateAsTheContentAfterItExpects)
{
    // A block whose matrix flattens its text to a line draws nothing, and a later "Tm" in its object cannot become a
    // move from it: the block stays as it stands, and no size, spacing or scaling for that matrix is left in force
    // for the text objects after it, whether the block is typed into or not.
    const struct {
        const char* what;
        std::string_view flat;
        std::string_view later;
    } cases[] = {
        {"stretched along", "1 0 5 0 20 20 Tm", "2 0 5 0 20 40 Tm"},
        {"stretched across", "1 0 5 0 20 20 Tm", "1 0 10 0 20 40 Tm"},
        {"turned and shrunk", "1 2 2 4 20 20 Tm", "0.5 1 1 2 20 40 Tm"},
        {"mirrored", "1 0 5 0 20 20 Tm", "-1 0 5 0 20 40 Tm"},
    };
    const std::string_view states[] = {"", "2 Tc 3 Tw 12 TL 1 Ts 120 Tz"};
    for (const auto& [what, flat, later] : cases) {
        for (const std::string_view state : states) {
            for (const bool isTyped : {false, true}) {
                const std::string content = "BT /F1 10 Tf " + std::string(state) + " " + std::string(flat) +
                                            " (a) Tj " + std::string(later) +
                                            " (b) Tj ET BT 20 60 Td (c) Tj T* (d) Tj ET BT 20 90 Td (e) Tj ET";
                SCOPED_TRACE(std::string(what) + (isTyped ? ", typed into: " : ": ") + content);
                TLoaded loaded(content);
                ASSERT_OK(loaded.loaded);
                if (CPdfLayoutBlock* first = loaded.root->ChildBlock(0);
                    isTyped && first && first->AsVariableTextBlock())
                    PdfIgnore(first->AsVariableTextBlock()->Replace(0, 0, u"x"));
                const std::string written = loaded.Written();
                EXPECT_EQ(TLoaded(loaded, written).Written(), written);
                // The flattened block draws nothing, typed into or not.
                EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(written), DrawnByPdftoppm(content)), 8) << written;
            }
        }
    }
}

TEST(TextLoading, ARestoreOfNothingInATextObjectKeepsEndingItOnceTheBlockThatBeganTheObjectIsDeleted)
{
    // The block after the deleted one writes a "BT" of its own, and holds the text up to a "Q" that restores nothing
    // and ends what loading reads of the object. The "Q" stays there; a move of a later block, whose group would take
    // it in, is refused and leaves the page as it was.
    const struct {
        std::string_view content;
        std::string_view drawnAs;  // With the first block deleted.
    } cases[] = {
        {"BT /F1 12 Tf 14 TL 10 80 Td (ab) Tj T* (cd) Tj Q T* (ef) Tj BT",
         "BT /F1 12 Tf 14 TL 10 80 Td () Tj T* (cd) Tj Q T* (ef) Tj BT"},
        {"BT /F1 12 Tf 14 TL 10 80 Td (ab) Tj T* (cd) Tj Q T* (ef) Tj ET BT 50 20 Td (gh) Tj ET",
         "BT /F1 12 Tf 14 TL 10 80 Td () Tj T* (cd) Tj Q T* (ef) Tj ET BT 50 20 Td (gh) Tj ET"},
        {"BT /F1 12 Tf 14 TL 10 80 Td (ab) Tj T* (cd) Tj Q T* (ef) Tj ET 10 10 50 5 re f",
         "BT /F1 12 Tf 14 TL 10 80 Td () Tj T* (cd) Tj Q T* (ef) Tj ET 10 10 50 5 re f"},
        // Where the line before the "Q" shows nothing, the text after the deleted block is no block's.
        {"BT /F1 12 Tf 14 TL 10 80 Td (ab) Tj T* () Tj Q T* (ef) Tj BT",
         "BT /F1 12 Tf 14 TL 10 80 Td () Tj T* () Tj Q T* (ef) Tj BT"},
        {"14 TL BT /F1 12 Tf (ab) Tj T* () Tj Q T* (ef) Tj BT", "14 TL BT /F1 12 Tf () Tj T* () Tj Q T* (ef) Tj BT"},
    };
    for (const auto& [content, drawnAs] : cases) {
        for (const bool isMoved : {false, true}) {
            SCOPED_TRACE(std::string(content) + (isMoved ? ", moved" : ""));
            TLoaded loaded(content);
            ASSERT_OK(loaded.loaded);
            ASSERT_OK(loaded.root->Delete(*loaded.root->ChildBlock(0)));
            if (isMoved) {
                const std::string deleted = loaded.Written();
                const size_t count = loaded.root->ChildrenCount();
                EXPECT_EQ(loaded.root->Transform(*loaded.root->ChildBlock(count - 1), {1, 0, 0, 1, 0, 0}), Unsupported);
                EXPECT_EQ(loaded.Written(), deleted);
            }
            const std::string written = loaded.Written();
            EXPECT_NE(written.find("Tj\nQ\nT*"), std::string::npos) << written;
            EXPECT_EQ(TLoaded(loaded, written).Written(), written);
            EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(written), DrawnByPdftoppm(drawnAs)), 8) << written;
        }
    }
}

TEST(TextLoading, ATextObjectThatFailsStaysAsItStandsAfterTheBlocksBeforeTheFailure)
{
    // Nothing inside the object after the failure becomes a block that an edit could take out of it: the text before
    // the failure stays in a block that cannot be edited, and the object stays as it stands. Where the content ends
    // inside the object, a block that ended before the failure is written with an "ET" of its own, and the rest
    // begins the object again where it was read: it draws as before.
    const std::string_view fonts = kFonts.substr(2, kFonts.size() - 4);
    const struct {
        std::string_view content;
        size_t blocks;
        bool isAsItStands;
    } cases[] = {
        {"BT /F1 12 Tf 10 50 Td (ab) Tj q 0 0 1 rg Q 0 14 Td (cd) Tj ET", 1, true},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 0 14 Td (cd) Tj 0 0 m", 2, false},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj q Q 0 8 Td (cd) Tj", 1, true},
        // An object that the content leaves open, where a line cannot be read: its font has no name, or none is
        // among the resources.
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT / 12 Tf 10 30 Td", 1, true},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj ET BT /F9 12 Tf 10 30 Td", 1, true},
        // Behind a later block in a negative size, which is written as it stands, the object is begun again where
        // the failed text was read, as it is behind a block written anew.
        {"BT /F1 -12 Tf 10 50 Td (ab) Tj 30 0 Td (cd) Tj 30 0 Td () Tj T ET", 2, false},
        // A "cm" without its numbers, after a move or inside a group, ends the drawing there.
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 0 -14 Td cm (cd) Tj ET", 1, true},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj q 1 cm Q 0 -14 Td (cd) Tj ET", 1, true},
    };
    for (const auto& [content, blocks, isAsItStands] : cases) {
        SCOPED_TRACE(content);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        EXPECT_EQ(loaded.root->ChildrenCount(), blocks);
        const std::string written = loaded.Written();
        if (isAsItStands) {
            EXPECT_EQ(written, Canonical(content));
        }
        EXPECT_EQ(TLoaded(written).Written(), written);
        EXPECT_EQ(RenderContent(written, fonts), RenderContent(content, fonts)) << written;
    }

    // The groups of a failed object still restore the state for the text after it, also where another object begins
    // inside one of them, and whether or not the content around lies in a group of its own.
    const struct {
        std::string_view content;
        std::vector<size_t> path;  ///< Of the block that "cd" loads into.
        uint32_t color;
    } grouped[] = {
        {"BT /F1 12 Tf 10 50 Td (ab) Tj q 0 0 1 rg Q ET BT 10 30 Td (cd) Tj ET", {1}, 0},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj 0 0 1 rg q ET BT 1 0 0 rg Q ET BT 10 30 Td (cd) Tj ET", {1}, 0x0000FF},
        {"q BT /F1 12 Tf 10 50 Td (ab) Tj 0 0 1 rg q BT 1 0 0 rg Q ET BT 10 30 Td (cd) Tj ET Q", {0, 1}, 0x0000FF},
    };
    for (const auto& [content, path, color] : grouped) {
        SCOPED_TRACE(content);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        CPdfLayoutElement* element = loaded.root;
        for (const size_t index : path) {
            ASSERT_LT(index, element->ChildrenCount()) << Shape(*loaded.root);
            element = element->Child(index);
        }
        ASSERT_TRUE(element->AsVariableTextBlock()) << Shape(*loaded.root);
        EXPECT_EQ(element->AsVariableTextBlock()->DefaultStyle().GetColor(), color);
        const std::string written = loaded.Written();
        EXPECT_EQ(TLoaded(written).Written(), written);
    }
    // Moved, the text after the object keeps the state that its groups restore: it stays visible.
    for (std::string_view group : {"q 3 Tr Q", "q 3 Tr q 7 Tr Q Q"}) {
        const std::string content =
            "BT /F1 12 Tf 10 50 Td (ab) Tj 0 0 m " + std::string(group) + " ET BT 10 30 Td (cd) Tj ET";
        SCOPED_TRACE(content);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        CPdfLayoutBlock& last = *loaded.root->Child(loaded.root->ChildrenCount() - 1)->AsLayoutBlock();
        ASSERT_OK(loaded.root->Transform(last, {1, 0, 0, 1, 7, 0}));
        const std::string written = loaded.Written();
        std::string moved = content;
        moved.replace(moved.find("10 30 Td"), 8, "17 30 Td");
        EXPECT_EQ(RenderContent(written, fonts), RenderContent(moved, fonts)) << written;
        EXPECT_EQ(TLoaded(written).Written(), written);
    }

    // A failure behind a block: the text is begun again where it was read, and draws there, also without the block.
    constexpr std::string_view kFailed = "BT /F1 12 Tf 10 50 Td (ab) Tj 0 14 Td (cd) Tj 0 0 m (ef) Tj ET";
    const std::string_view resources = kFonts.substr(2, kFonts.size() - 4);
    TLoaded failed(kFailed);
    ASSERT_EQ(failed.root->ChildrenCount(), 2u);
    EXPECT_EQ(failed.root->Delete(failed.Block({1})), TPdfError::Unsupported) << "text that cannot be edited";
    const std::string written = failed.Written();
    EXPECT_EQ(TLoaded(written).Written(), written);
    EXPECT_EQ(RenderContent(written, resources), RenderContent(kFailed, resources)) << written;
    ASSERT_OK(failed.root->Delete(failed.Block({0})));
    const std::string rest = failed.Written();
    EXPECT_EQ(TLoaded(rest).Written(), rest);
    EXPECT_EQ(RenderContent(rest, resources),
              RenderContent("BT /F1 12 Tf 10 50 Td () Tj 0 14 Td (cd) Tj 0 0 m (ef) Tj ET", resources))
        << rest;
}

TEST(TextLoading, AMatrixConcatenatedInsideATextObjectTransformsTheTextAfterItAndWhatFollows)
{
    // A "cm" in front of the text, and one after a move to a new line, which begins a block there; the square after
    // the object stays under both, with or without the first block. Text that goes on along the line under a new
    // matrix stays as it stands, in a block that cannot be edited.
    const struct {
        std::string_view content;
        std::vector<CPdfPoint> origins;  ///< Where each text block's first baseline begins on the page.
        std::string_view withoutFirst;
    } cases[] = {
        {"BT 0.5 0 0 0.5 0 0 cm /F1 24 Tf 20 150 Td (ab) Tj ET 0 0 1 rg 20 20 40 40 re f",
         {{10, 75}},
         "0.5 0 0 0.5 0 0 cm 0 0 1 rg 20 20 40 40 re f"},
        {"BT /F1 12 Tf 10 70 Td (ab) Tj 0 -20 Td 1.5 0 0 1.5 0 0 cm (cd) Tj ET 0 0 1 rg 20 20 20 20 re f",
         {{10, 70}, {15, 75}},
         "BT /F1 12 Tf 10 50 Td 1.5 0 0 1.5 0 0 cm (cd) Tj ET 0 0 1 rg 20 20 20 20 re f"},
        {"BT /F1 12 Tf 10 70 Td (ab) Tj 1.5 0 0 1.5 0 0 cm (cd) Tj ET 0 0 1 rg 20 20 20 20 re f", {{10, 70}}, ""},
    };
    const std::string_view resources = kFonts.substr(2, kFonts.size() - 4);
    for (const auto& [content, origins, withoutFirst] : cases) {
        SCOPED_TRACE(content);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        std::vector<CPdfVariableTextBlock*> blocks;
        for (size_t i = 0; i < loaded.root->ChildrenCount(); ++i) {
            if (CPdfVariableTextBlock* block = loaded.root->Child(i)->AsVariableTextBlock())
                blocks.push_back(block);
        }
        ASSERT_EQ(blocks.size(), origins.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            CPdfMatrix ctm;
            ASSERT_OK(CPdfLayoutRoot::CalcCTM(*blocks[i], ctm));
            EXPECT_NEAR(ctm.Transform({0, 0}).x, origins[i].x, 1e-9) << i;
            EXPECT_NEAR(ctm.Transform({0, 0}).y, origins[i].y, 1e-9) << i;
        }
        const std::string written = loaded.Written();
        EXPECT_EQ(TLoaded(written).Written(), written);
        EXPECT_EQ(RenderContent(written, resources), RenderContent(content, resources)) << written;
        if (blocks.empty() || blocks[0]->IsReadOnly()) {
            EXPECT_EQ(written, Canonical(content));
            continue;
        }
        ASSERT_OK(loaded.root->Delete(*blocks[0]));
        const std::string rest = loaded.Written();
        EXPECT_EQ(RenderContent(rest, resources), RenderContent(withoutFirst, resources)) << rest;
    }

    // Text set anew keeps the "cm" in front of it, for the square after it.
    TLoaded set(cases[0].content);
    CPdfRichTextElementPtr rich;
    ASSERT_OK(PdfParseRichText(AsBytes("<body><p>ab</p></body>"), rich));
    CPdfVariableTextBlock& block = *set.root->Child(0)->AsVariableTextBlock();
    ASSERT_OK(block.SetRichText(*rich));
    ASSERT_OK(block.ReformatParagraphs(100));
    const std::string written = set.Written();
    EXPECT_EQ(RenderContent(written, resources).At(20, 80), 0xFF0000FFu) << written;
    EXPECT_EQ(RenderContent(written, resources).At(35, 65), CPicture::kWhite) << written;
}

TEST(TextLoading, TextSetAnewLeavesTheStateOfTheOldTextInForceForWhatFollows)
{
    // Text set anew, as putting back the text of a refused edit sets it, replaces the block's opening too: what the
    // old text set there and after goes on in force for "cd", which sets nothing of its own. Drawn by pdftoppm, the
    // lower half of the page shows "cd" as the content written by hand without the edit shows it.
    const std::string_view openings[] = {
        "/F1 -12 Tf",
        "/F1 -10 Tf 2 Tc 4 Tw 3 Ts 1 Tr 150 Tz 1 0 0 rg 0 0 1 RG",
        "/F1 14 Tf 2 Tr -2 Ts 0 0.5 0 rg",
    };
    const auto drawn = [](std::string_view content) { return DrawnByPdftoppm(content).Cropped(0, 50, 100, 50); };
    for (const std::string_view opening : openings) {
        const std::string content = "BT " + std::string(opening) + " 50 90 Td (ab) Tj ET BT 10 20 Td (cd) Tj ET";
        const CPicture before = drawn(content);
        ASSERT_LT(before.Count(CPicture::kWhite), 100 * 50);
        for (const std::string_view xhtml : {"<body><p></p></body>", "<body><p>xy</p><p>z</p></body>"}) {
            SCOPED_TRACE(content + " set to " + std::string(xhtml));
            TLoaded loaded(content);
            ASSERT_OK(loaded.loaded);
            CPdfRichTextElementPtr rich;
            ASSERT_OK(PdfParseRichText(AsBytes(xhtml), rich));
            CPdfVariableTextBlock& block = *loaded.root->Child(0)->AsVariableTextBlock();
            ASSERT_OK(block.SetRichText(*rich));
            ASSERT_OK(block.ReformatParagraphs(block.ParagraphWidth()));
            const std::string written = loaded.Written();
            EXPECT_LE(MaxDifferenceOffEdges(drawn(written), before), 8) << written;
            EXPECT_EQ(TLoaded(loaded, written).Written(), written);
        }
    }
}

TEST(TextLoading, AnObjectThatAnotherBeganInsideStaysEndedThereOnceThatOneIsGone)
{
    // For readers the second "BT" ends the first object, cut short by it or by a "Q" before it, and what follows the
    // second lies outside both.
    const struct {
        std::string_view content, expected;
    } cases[] = {
        {"BT /F1 12 Tf 10 50 Td (ab) Tj BT /F1 12 Tf 10 20 Td (cd) Tj ET 1 0 0 rg 0 20 Td (e) Tj ET",
         "BT\n/F1 12 Tf\n10 50 Td\n(ab) Tj\nET\n/F1 12 Tf\n1 0 0 rg\n0 20 Td\n(e) Tj\n"},
        {"BT /F1 12 Tf 10 50 Td (ab) Tj Q BT /F1 12 Tf 10 20 Td (cd) Tj ET 1 0 0 rg 0 20 Td (e) Tj ET",
         "BT\n/F1 12 Tf\n10 50 Td\n(ab) Tj\nQ\nET\n/F1 12 Tf\n1 0 0 rg\n0 20 Td\n(e) Tj\n"},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        ASSERT_EQ(loaded.root->ChildrenCount(), 2u);
        ASSERT_OK(loaded.root->Delete(loaded.Block({1})));
        const std::string written = loaded.Written();
        EXPECT_EQ(written, expected);
        EXPECT_EQ(TLoaded(written).Written(), written);
    }
}

TEST(TextLoading, ABlockLoadsAlikeWhetherItsObjectEndsOrAnotherBlockFollows)
{
    // A style set after the last text draws nothing: the block takes it up neither before an "ET" nor before a block
    // that follows, so that it is the same block, and joins the same neighbours, once written as an object of its own.
    for (const std::string prefix :
         {"BT /F1 12 Tf 10 50 Td (ab) Tj /F1 40 Tf", "BT /F1 1 Tf (a ) Tj T* () Tj /F1 12 Tf () Tj /F1 2 Tf"}) {
        SCOPED_TRACE(prefix);
        TLoaded ended(prefix + " ET");
        TLoaded followed(prefix + " 40 -80 Td (c) Tj ET");
        ASSERT_OK(ended.loaded);
        ASSERT_OK(followed.loaded);
        ASSERT_EQ(followed.root->ChildrenCount(), ended.root->ChildrenCount() + 1);
        EXPECT_EQ(ended.Block({0}).BoundingBox(), followed.Block({0}).BoundingBox());
        EXPECT_EQ(TLoaded(followed.Written()).Written(), followed.Written());
    }
}

TEST(TextLoading, AnEditAbsorbsTheMatricesInsideABlockUpToTheLastOfItsElements)
{
    // Each block ends in the "Tm" that places the next one. An edit turns the matrices inside a block into moves,
    // the last included, and the text state goes back after what took its place (the address sanitizer sees the
    // element that went).
    TLoaded loaded("BT /F1 1 Tf 2 0 5 1 0 0 Tm [()] TJ () Tj 1 0 5 1 0 0 Tm [()] TJ 5 0 0 5 0 0 Tm [()] TJ ET");
    ASSERT_OK(loaded.loaded);
    ASSERT_EQ(loaded.root->ChildrenCount(), 3u);
    for (size_t i = 1; i < 3; ++i)
        ASSERT_OK(loaded.root->Child(i)->AsVariableTextBlock()->Replace(0, 0, u"ab\r\ncd"));
    const std::string written = loaded.Written();
    EXPECT_EQ(TLoaded(written).Written(), written);

    // Matrices that stretch the text across by different factors, as justified lines do, become horizontal
    // scalings.
    TLoaded stretched("BT /F1 10 Tf 1.02 0 0 1 10 80 Tm (abc dd ) Tj 1.02 0 0 1 10 68 Tm (ee ff ) Tj 1.006 0 0 1 10 "
                      "56 Tm (gg) Tj ET");
    ASSERT_OK(stretched.loaded);
    for (size_t i = 0; i < stretched.root->ChildrenCount(); ++i)
        EXPECT_OK(stretched.root->Child(i)->AsVariableTextBlock()->Replace(0, 0, u"x ")) << i;
}

TEST(TextLoading, ElementsAnswerTheOffsetOfTheirText)
{
    TLoaded loaded("BT /F1 12 Tf 10 50 Td (ab ) Tj [(c) 10 (de)] TJ ET");
    CPdfVariableTextBlock& block = *loaded.root->Child(0)->AsVariableTextBlock();
    std::vector<size_t> offsets;
    for (CPdfContentStreamElement* e = block.First(); e; e = e == block.Last() ? nullptr : e->Next())
        offsets.push_back(block.OffsetOfElement(*e));
    // BT, Tf, Td, Tj, TJ, ET: the text-showing ones answer the offset behind their text.
    EXPECT_EQ(offsets, (std::vector<size_t>{0, 0, 0, 3, 6, 6}));

    // An edit makes new elements, whose offsets are asked anew.
    ASSERT_OK(block.Replace(0, 2, u"abab"));
    size_t last = 0;
    for (CPdfContentStreamElement* e = block.First(); e; e = e == block.Last() ? nullptr : e->Next())
        last = std::max(last, block.OffsetOfElement(*e));
    EXPECT_EQ(last, block.ContentLength());
    EXPECT_EQ(block.ContentLength(), 8u);
}

namespace {

/// Whether a marked-content section and a text object of the content cross, each beginning inside the other.
bool CrossesMarkedContent(std::string_view content)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfContentElementPtr head;
    REQUIRE_OK(CPdfContentStreamElement::Parse(*document, content, head));
    std::vector<bool> opened;  // For each open section, whether it began inside the open text object.
    bool isInText = false;
    for (const CPdfContentStreamElement* element = head; element; element = element->Next()) {
        const std::string_view op = element->Name();
        if (op == "BDC" || op == "BMC") {
            opened.push_back(isInText);
        } else if (op == "EMC" && !opened.empty()) {
            if (opened.back() != isInText)
                return true;
            opened.pop_back();
        } else if (op == "ET") {
            if (!opened.empty() && opened.back())
                return true;  // A section begun inside the object is open at its end
            isInText = false;
        } else if (op == "BT") {
            isInText = true;
        }
    }
    return false;
}

}  // namespace

TEST(TextLoading, SectionsOfOneTextObjectNestWithTheObjectsItIsWrittenAs)
{
    // The move to the second line comes before the section of its text begins, which the block parted off there must
    // still hold.
    const std::string content = "BT /F1 12 Tf 10 300 Td /P <</MCID 0>> BDC (Alpha one) Tj EMC 0 -40 Td /P <</MCID 1>> "
                                "BDC (Beta two) Tj EMC ET";
    ASSERT_FALSE(CrossesMarkedContent(content));
    const std::function<void(TLoaded&)> edits[] = {
        [](TLoaded&) {},
        [](TLoaded& loaded) { ASSERT_OK(loaded.root->Delete(loaded.Block({0}))); },
        [](TLoaded& loaded) { ASSERT_OK(loaded.root->Delete(loaded.Block({loaded.root->ChildrenCount() - 1}))); },
        [](TLoaded& loaded) { ASSERT_OK(loaded.root->Child(0)->AsVariableTextBlock()->Replace(0, 0, u"x")); },
        [](TLoaded& loaded) {
            CPdfVariableTextBlock* last = loaded.root->Child(loaded.root->ChildrenCount() - 1)->AsVariableTextBlock();
            ASSERT_OK(last->Replace(last->ContentLength(), 0, u" zyx"));
        },
    };
    for (size_t i = 0; i < std::size(edits); ++i) {
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        edits[i](loaded);
        const std::string written = loaded.Written();
        EXPECT_FALSE(CrossesMarkedContent(written)) << i << ":\n" << written;
        EXPECT_FALSE(CrossesMarkedContent(TLoaded(written).Written())) << i << ": written again";
    }
}

TEST(TextLoading, TextTypedAtTheEndOfAParagraphStaysInItsSection)
{
    // The sections in one block, as paragraphs or as lines of one, with the move inside the second section or before;
    // the text typed on one line or with a paragraph break, whose second part stays in the section too.
    for (const char* move : {"/P <</MCID 1>> BDC 0 -14 Td", "0 -14 Td /P <</MCID 1>> BDC",
                             "/P <</MCID 1>> BDC 0 -30 Td", "/P <</MCID 1>> BDC 60 0 Td"}) {
        for (const std::u16string_view typed : {u" zyx", u" zyx\r\nxxz", u" zyx\r\n\r\nxxz"}) {
            SCOPED_TRACE(testing::Message() << move << " " << typed.size());
            TLoaded loaded("BT /F1 12 Tf 14 TL 10 300 Td /P <</MCID 0>> BDC (Alpha one.) Tj EMC " + std::string(move) +
                           " (Beta two.) Tj EMC ET");
            ASSERT_OK(loaded.loaded);
            CPdfVariableTextBlock& block = *loaded.root->Child(0)->AsVariableTextBlock();
            ASSERT_OK(block.Replace(10, 0, typed));
            CPdfStringBuffer text;
            ASSERT_OK(block.GetText(0, block.ContentLength(), text));
            ASSERT_EQ(std::u16string(text.View()).substr(0, 14), u"Alpha one. zyx");
            const std::string written = loaded.Written();
            for (const char* word : {"zyx", "xxz"}) {
                const size_t at = written.find(word);  // The typing may wrap the line.
                if (typed.find(u'\r') == std::u16string_view::npos && std::string_view(word) == "xxz")
                    continue;
                EXPECT_LT(at, written.find("EMC")) << word << ":\n" << written;
                EXPECT_LT(at, written.find("MCID 1")) << word << ":\n" << written;
            }
            EXPECT_FALSE(CrossesMarkedContent(written)) << written;
        }
    }
}

TEST(LayoutRestructuring, ADeletedBlockLeavesEachSectionWithAnMcidEmptyInItsPlace)
{
    // Sections inside the deleted block's text object, and one that encloses the object; one in a named property list,
    // and sections without an MCID, which go with the block.
    const std::string content =
        "BT /F1 12 Tf 10 300 Td /P <</MCID 0>> BDC (Alpha one) Tj EMC /Span BMC /P /Named BDC ( two) Tj EMC EMC ET "
        "/P <</MCID 2>> BDC BT /F1 12 Tf 10 200 Td /Span <</Lang (en)>> BDC (Beta) Tj EMC ET EMC";
    for (size_t deleted = 0; deleted < 2; ++deleted) {
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        ASSERT_EQ(loaded.root->ChildrenCount(), 2u);
        ASSERT_OK(loaded.root->Delete(loaded.Block({deleted})));
        const std::string written = loaded.Written();
        for (const char* mcid : {"/MCID 0", "/P /Named BDC", "/MCID 2"})
            EXPECT_EQ(Count(written, mcid), 1u) << mcid << " after deleting block " << deleted << ":\n" << written;
        EXPECT_EQ(written.find(deleted == 0 ? "Alpha" : "Beta"), std::string::npos) << written;
        EXPECT_EQ(Count(written, "BDC") + Count(written, "BMC"), Count(written, "EMC")) << written;
        EXPECT_FALSE(CrossesMarkedContent(written)) << written;
        EXPECT_EQ(TLoaded(loaded, written).Written(), written);
    }
}

TEST(TextLoading, TextInASizeBeyondRichTextIsHeldScaledAndTypedIntoAtTheSizeDrawn)
{
    // Sizes that rich text cannot hold, which a matrix brings back to 12 points, and their neighbours, each beside a
    // twin shown in 12 points: the text is the block's, the page draws as before once written, and an edit draws as
    // the same edit of the twin does. A later block of its object is held for search and selection only.
    const struct {
        std::string_view content, twin;
        bool isEditable;
    } cases[] = {
        {"0.0002 0 0 0.0002 10 50 cm BT /F1 60000 Tf 0 0 Td (ab cd) Tj ET", "BT /F1 12 Tf 10 50 Td (ab cd) Tj ET",
         true},
        {"BT /F1 60000 Tf 0.0002 0 0 0.0002 10 50 Tm (ab cd) Tj ET", "BT /F1 12 Tf 10 50 Td (ab cd) Tj ET", true},
        {"0.0002 0 0 0.0002 10 50 cm BT /F1 -60000 Tf 0 0 Td (ab cd) Tj ET", "BT /F1 -12 Tf 10 50 Td (ab cd) Tj ET",
         true},
        {"0.0002 0 0 0.0002 10 50 cm BT /F1 60000 Tf 5000 Tc 10000 Tw 10000 Ts 70000 TL 0 0 Td (ab cd) Tj ET",
         "BT /F1 12 Tf 1 Tc 2 Tw 2 Ts 14 TL 10 50 Td (ab cd) Tj ET", true},
        {"100000 0 0 100000 10 50 cm BT /F1 0.00012 Tf 0 0 Td (ab cd) Tj ET", "BT /F1 12 Tf 10 50 Td (ab cd) Tj ET",
         true},
        {"BT /F1 12 Tf 10 50 Td 20 Tz (ab cd) Tj ET", "BT /F1 12 Tf 10 50 Td 20 Tz (ab cd) Tj ET", true},
        {"BT /F1 12 Tf 10 80 Td (ef) Tj /F1 60000 Tf 0.0002 0 0 0.0002 10 50 Tm (ab cd) Tj ET", "", false},
    };
    const auto find = [](const TLoaded& loaded) {
        for (size_t i = 0; i < loaded.root->ChildrenCount(); ++i) {
            CPdfVariableTextBlock* found = loaded.root->Child(i)->AsVariableTextBlock();
            CPdfStringBuffer text;
            if (found && Succeeded(found->GetText(0, found->ContentLength(), text)) && text.View() == u"ab cd")
                return found;
        }
        return static_cast<CPdfVariableTextBlock*>(nullptr);
    };
    for (const auto& [content, twin, isEditable] : cases) {
        SCOPED_TRACE(content);
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        CPdfVariableTextBlock* block = find(loaded);
        ASSERT_TRUE(block);
        const std::string written = loaded.Written();
        EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(written), DrawnByPdftoppm(content)), 8) << written;
        if (!isEditable) {
            EXPECT_EQ(block->Replace(0, 0, u"x"), Unsupported);
            EXPECT_EQ(loaded.Written(), written);
            // The text in a normal size before it stays editable.
            ASSERT_OK(loaded.Block({0}).AsVariableTextBlock()->Replace(0, 0, u"x"));
            EXPECT_NE(loaded.Written().find("(x"), std::string::npos) << loaded.Written();
            continue;
        }
        for (const std::u16string_view typed : {u"x", u"x\r\ny "}) {
            TLoaded edited(content);
            TLoaded twinEdited(twin);
            for (CPdfVariableTextBlock* target : {find(edited), find(twinEdited)}) {
                ASSERT_TRUE(target);
                ASSERT_OK(target->Replace(0, 0, typed));
            }
            const std::string after = edited.Written();
            EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(after), DrawnByPdftoppm(twinEdited.Written())), 8) << after;
            EXPECT_EQ(TLoaded(edited, after).Written(), after);
        }
    }
}

TEST(TextLoading, TextThatShowsNothingAroundASmallMoveLoadsAgainAsTheBlockItIsWrittenAs)
{
    // A move of 5 points at 21 points, or a line 5 points down, stands as near as a mark over or under its line; one
    // 30 points back places "ab" just before where "cd" began on the line above. Text that shows nothing before the
    // move or after it, or both, at the object's start or on a line after another, and after a move there that may
    // raise a mark at the line's start, must judge it the same once its block is written in an object of its own:
    // untouched, after the block before it is deleted, or moved.
    struct TShown {
        std::string_view op;      // As an operator of its own
        std::string_view string;  // and as the string of a quote, where it can be one.
    };
    const TShown nothings[] = {
        {"() Tj", "()"}, {"[] TJ", ""}, {"[-200] TJ", ""}, {"[() -200 ()] TJ", ""}, {"(\x02) Tj", "(\x02)"}};
    const TShown text{"(ab) Tj", "(ab)"};
    const std::string_view moves[] = {"7 5 Td", "7 5 TD", "1 0 0 1 57 55 Tm", "T*", "'", "\"", "-30 0 Td"};
    const std::string_view befores[] = {"", "(cd) Tj 0 -30 Td ", "0 5 Td ", "(cd) Tj 0 -30 Td 0 -5 Td "};
    enum class TEdit { None, DeleteFirst, MoveNext, DeleteFirstAndMoveNext };
    for (const TShown& nothing : nothings) {
        for (const std::string_view move : moves) {
            const bool isQuote = move == "'" || move == "\"";
            if (isQuote && nothing.string.empty())
                continue;
            const std::pair<const TShown*, const TShown*> arounds[] = {
                {&nothing, &nothing}, {&nothing, &text}, {&text, &nothing}};
            for (const auto& [first, second] : arounds) {
                for (const std::string_view before : befores) {
                    const std::string after =
                        isQuote ? (move == "\"" ? "0 0 " : "") + std::string(second->string) + " " + std::string(move)
                                : std::string(move) + " " + std::string(second->op);
                    const std::string content = "/F1 21 Tf 5 TL BT 50 50 Td " + std::string(before) +
                                                std::string(first->op) + " " + after + " ET";
                    for (const TEdit edit :
                         {TEdit::None, TEdit::DeleteFirst, TEdit::MoveNext, TEdit::DeleteFirstAndMoveNext}) {
                        SCOPED_TRACE(content + ", edit " + std::to_string(int(edit)));
                        TLoaded loaded(content);
                        ASSERT_OK(loaded.loaded);
                        if (edit == TEdit::DeleteFirst || edit == TEdit::DeleteFirstAndMoveNext) {
                            ASSERT_OK(loaded.root->Delete(*loaded.root->ChildBlock(0)));
                        }
                        CPdfLayoutBlock* next = loaded.root->ChildBlock(edit == TEdit::MoveNext ? 1 : 0);
                        if (next && (edit == TEdit::MoveNext || edit == TEdit::DeleteFirstAndMoveNext)) {
                            ASSERT_OK(loaded.root->Transform(*next, {0, 1, -1, 0, 50, 10}));
                        }
                        const std::string written = loaded.Written();
                        EXPECT_EQ(TLoaded(loaded, written).Written(), written);
                        if (edit == TEdit::None) {
                            EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(written), DrawnByPdftoppm(content)), 8)
                                << written;
                        }
                    }
                }
            }
        }
    }
}

TEST(TextLoading, ACodeThatShowsAControlCharacterIsWrittenBackUnderItsCodeOnceItsBlockIsTypedInto)
{
    // Code 2 lacks a glyph and a width in F1, and reads as U+0002. Set anew as a space, it would move the text after
    // it on by a space.
    for (const std::string_view shown : {std::string_view("(a\x02"
                                                          "b) Tj"),
                                         std::string_view("(\x02) Tj")}) {
        SCOPED_TRACE(shown);
        const std::string content = "BT /F1 21 Tf 20 50 Td " + std::string(shown) + " ET";
        TLoaded loaded(content);
        ASSERT_OK(loaded.loaded);
        ASSERT_OK(loaded.root->ChildBlock(0)->AsVariableTextBlock()->Replace(0, 0, u"x"));
        const std::string written = loaded.Written();
        const std::string typed = "BT /F1 21 Tf 20 50 Td (x" + std::string(shown.substr(1));
        EXPECT_NE(written.find(typed.substr(typed.find('(')) + "\n"), std::string::npos) << written;
        EXPECT_LE(MaxDifferenceOffEdges(DrawnByPdftoppm(written), DrawnByPdftoppm(typed + " ET")), 8) << written;
        EXPECT_EQ(TLoaded(loaded, written).Written(), written);
    }
}