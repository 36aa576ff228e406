#include "layout/layout_loader.h"
#include "layout/path_layout.h"
#include "layout/q_block.h"
#include "layout/test_root.h"
#include "layout/xobject_layout.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

using enum TPdfError;

namespace {

/// Content loaded into a tree through the loader, over a document with an image (Im0), a form (Fm0) and a
/// PostScript XObject (Ps0).
struct TLoaded {
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CTestRoot> root;
    CPdfContentElementPtr head;
    TPdfError loaded = None;

    explicit TLoaded(std::string_view content)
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
        CPdfDictionaryPtr resources = CPdfDictionary::Create();
        REQUIRE_OK(resources->SetValueEx("XObject", xobjects.Ptr()));
        root = PdfMake<CTestRoot>(*document, resources);
        REQUIRE_OK(CPdfContentStreamElement::Parse(*document, content, head));
        loaded = CPdfLayoutLoader::Load(*root, true, head, nullptr);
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
    } cases[] = {
        {"q 2 0 0 2 0 0 cm 0 0 m 5 5 l S Q", "(Q(P))"},
        {"/Im0 Do /Fm0 Do /Ps0 Do BI /W 1 /H 1 /CS /G /BPC 8 ID x EI", "(I,F,I)"},
        {"0 0 m 1 1 l S /Sh sh 0 0 5 5 re f", "(P,S,P)"},
        {"q 0 0 9 9 re W n q 1 0 0 rg 0 0 5 5 re f Q Q 1 w", "(Q(P,Q(P)))"},
        {"BT /F1 12 Tf (a) Tj 0 -14 Td (b) Tj ET /P <</MCID 0>> BDC 0 0 m 4 4 l S EMC", "(T,P)"},
        {"0 0 m 1 0 0 1 5 5 cm 3 3 l S", "(P)"},
        {"q 0 0 m 1 1 l S", ""},
        {"0 0 m 1 1 l BT ET 1 2 3 4 re f", "(T,P)"},
        {"2 0 0 2 0 0 cm 0 0 0.5 c 5 0 m 5 0 5 0 5 0 c S 1 J 3 w 1 1 m 1 1 l S foo 1 2 3", "(P,P)"},
    };
    for (const auto& c : cases) {
        TLoaded loaded(c.content);
        ASSERT_OK(loaded.loaded) << c.content;
        EXPECT_EQ(Shape(*loaded.root), c.shape) << c.content;
        const std::string written = loaded.Written();
        if (std::string_view(c.content).find(" cm 3 3 l") == std::string_view::npos) {
            EXPECT_EQ(written, Canonical(c.content)) << c.content;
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
    EXPECT_EQ(TLoaded("0 0 m 1 1 l S Q").loaded, Unexpected) << "a Q without its q";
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
