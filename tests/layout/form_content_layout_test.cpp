/*
 * Exercises a form layout through its life: created empty or loaded from a form XObject, changed,
 * committed to the document, and exported as a page. Three helpers turn layouts and objects into
 * strings or add a filled path, so the tests compare written text rather than internal state.
 * Edits stay in the layout until `Commit` writes them under an object identifier, which
 * `LoadDictionary` and `Load` then read back. The last test also saves the document and checks it
 * with qpdf and pdftoppm.
 */
#include "layout/form_content_layout.h"

#include "core/objects/resolver.h"
#include "layout/path_layout.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

using enum TPdfError;

namespace {

// Serializes the layout's current content straight from memory, so it works before a commit as
// well as after one.
std::string Content(CPdfFormContentLayout& layout)
{
    CPdfAsciiStringBuffer content;
    REQUIRE_OK(layout.WriteContent(content));
    return std::string(content.View());
}

// A missing entry comes back as "null", so a failed lookup shows up as a readable mismatch instead
// of a null dereference.
std::string Formatted(const CPdfObject* object)
{
    if (!object)
        return "null";
    CPdfAsciiStringBuffer text;
    REQUIRE_OK(object->Format(text));
    return std::string(text.View());
}

// The colour is set on the layout with the path as its target, so it applies to this path once the
// path is complete. `rgb` is 0xRRGGBB: 0x0000FF is drawn as opaque blue.
void AddFilledSquare(CPdfFormContentLayout& layout, double side, uint32_t rgb)
{
    CPdfAutoReleasePtr<CPdfPathLayout> path;
    REQUIRE_OK(layout.AddPath(path));
    REQUIRE_OK(path->MoveTo({0, 0}));
    REQUIRE_OK(path->LineTo({side, 0}));
    REQUIRE_OK(path->LineTo({side, side}));
    REQUIRE_OK(path->LineTo({0, side}));
    // Three lines are enough for the square, because filling closes an open subpath implicitly.
    REQUIRE_OK(path->EndPath(CPdfPathLayout::kFill | CPdfPathLayout::kNonZero));
    REQUIRE_OK(layout.SetFillColor(rgb, path));
}

}  // namespace

TEST(FormContentLayout, FirstCommitAddsTheFormAndLaterOnesReplaceIt)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    ASSERT_OK(CPdfFormContentLayout::Create(*document, layout));

    CPdfObjectIdentifier first;
    ASSERT_OK(layout->Commit(std::nullopt, first));
    ASSERT_FALSE(first.IsNull());
    CPdfDictionaryPtr form;
    ASSERT_OK(document->LoadDictionary(first, form));
    EXPECT_EQ(Formatted(form->Find("BBox")), "[0 0 0 0]");
    EXPECT_EQ(Formatted(form->Find("Matrix")), "[1 0 0 1 0 0]");
    EXPECT_EQ(form->Find("Resources"), nullptr);
    EXPECT_EQ(form->GetKey(0), "BBox");  // No "PieceInfo" without piece information.

    ASSERT_OK(layout->SetBoundingBox({0, 0, 30, 20}));
    AddFilledSquare(*layout, 10, 0xFF0000);
    const CPdfDictionaryPtr pieceInfo = CPdfDictionary::Create();
    ASSERT_OK(pieceInfo->SetValueEx("Private", 7));
    CPdfObjectIdentifier second;
    ASSERT_OK(layout->Commit(pieceInfo.Ptr(), second));
    // The second commit must reuse the first identifier, or references to the form made in between
    // would still show the old one.
    EXPECT_EQ(second.Key(), first.Key());
    // Loaded anew, since `form` was read before this commit.
    ASSERT_OK(document->LoadDictionary(second, form));
    EXPECT_EQ(Formatted(form->Find("BBox")), "[0 0 30 20]");
    EXPECT_EQ(Formatted(form->Find("PieceInfo")), "<</Private 7>>");

    CPdfAutoReleasePtr<CPdfFormContentLayout> reloaded;
    ASSERT_OK(CPdfFormContentLayout::Load(*document, second, nullptr, reloaded));
    EXPECT_EQ(Content(*reloaded), Content(*layout));
    EXPECT_NE(Content(*layout).find("0 0 m\n10 0 l\n"), std::string::npos) << Content(*layout);
}

TEST(FormContentLayout, LoadedFormKeepsItsEntriesBoxMatrixAndResources)
{
    CPdfBuilder builder;
    const int font = builder.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int fonts = builder.Add("<< /F1 " + Ref(font) + " >>");
    const int form = builder.AddStream("/Type /XObject /Subtype /Form /BBox [1 2 50 40] /Matrix [2 0 0 2 5 5] "
                                       "/Group << /S /Transparency >> /Filter /ASCIIHexDecode /Resources << /Font " +
                                           Ref(fonts) + " >>",
                                       "3020302032203220726520660A>");  // "0 0 2 2 re f\n"
    builder.AddPage("/X0 Do", "/XObject << /X0 " + Ref(form) + " >>");
    const CPdfDocumentPtr document = OpenEditableDocument(builder.Build());

    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    ASSERT_OK(CPdfFormContentLayout::Load(*document, {uint32_t(form), 0}, nullptr, layout));
    EXPECT_EQ(layout->BoundingBox(), (CPdfRect{1, 2, 50, 40}));
    EXPECT_EQ(layout->Matrix(), (CPdfMatrix{2, 0, 0, 2, 5, 5}));
    // Loading splits the stream into operators, and each is written on its own line: "re f" comes
    // back as "re", a line break, then "f".
    EXPECT_EQ(Content(*layout), "0 0 2 2 re\nf\n");

    // A referenced category becomes a direct dictionary with the old entries and the new one.
    const CPdfObjectPtr value = CPdfSimpleObject::Create(CPdfName("Other"));
    ASSERT_OK(layout->SetResource("Font", "F2", *value));
    CPdfDictionaryPtr resources;
    ASSERT_OK(layout->GetResources(resources));
    const CPdfDictionary* direct = resources->Find("Font")->Dictionary();
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(Formatted(direct), "<</F1 " + std::to_string(font) + " 0 R/F2 /Other>>");

    CPdfObjectIdentifier id;
    ASSERT_OK(layout->Commit(std::nullopt, id));
    // Committing a loaded form writes to the object it came from, so the page's /X0 reference
    // still reaches it.
    EXPECT_EQ(id.number, uint32_t(form));
    CPdfDictionaryPtr written;
    ASSERT_OK(document->LoadDictionary(id, written));
    EXPECT_EQ(Formatted(written->Find("Group")), "<</S /Transparency>>");
    // A Filter entry left from the old stream would make readers decode the new data as hex.
    EXPECT_EQ(written->Find("Filter"), nullptr);
    EXPECT_EQ(Formatted(written->Find("Matrix")), "[2 0 0 2 5 5]");
    ASSERT_OK(CPdfFormContentLayout::Load(*document, id, nullptr, layout));
    EXPECT_EQ(Content(*layout), "0 0 2 2 re\nf\n");
}

TEST(FormContentLayout, ContentGoesOnlyToASink)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    ASSERT_OK(CPdfFormContentLayout::Create(*document, layout));
    EXPECT_EQ(layout->SetContents(AsBytes("q")), AccessDenied);
    EXPECT_OK(layout->UpdateContents());
    EXPECT_EQ(layout->SetForegroundContents(AsBytes("q")), NotImplemented);
}

TEST(FormContentLayout, ExportsAPageThatOthersDraw)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfAutoReleasePtr<CPdfFormContentLayout> layout;
    ASSERT_OK(CPdfFormContentLayout::Create(*document, layout));
    ASSERT_OK(layout->SetBoundingBox({0, 0, 40, 40}));
    AddFilledSquare(*layout, 20, 0x0000FF);

    CPdfDictionaryPtr page;
    layout->SetMatrix({2, 0, 0, 2, 0, 0});
    EXPECT_EQ(layout->ExportToPage(page), Unsupported);
    layout->SetMatrix({});
    ASSERT_OK(layout->ExportToPage(page));
    // Exporting does not commit the layout: it still has no form object in the document.
    EXPECT_TRUE(layout->FormId().IsNull());
    ASSERT_OK(document->InsertPages(0, *page, 1, {}, TPdfLabelsOfNewPages::FollowingRange));

    const std::string saved = SavedBytes(*document);
    const CTempDir directory;
    EXPECT_EQ(QpdfComplaints(directory.Write("page.pdf", saved)), "");
    const CPicture picture = DrawWithPdftoppm(saved);
    // The 40-point page is drawn at one pixel a point. Picture rows count from the top while PDF y
    // counts from the bottom, so pixel (5, 35) lies near y = 5, inside the 20-point square, and
    // (35, 5) near y = 35, outside it.
    ASSERT_EQ(picture.Width(), 40);
    EXPECT_EQ(picture.At(5, 35), 0xFF0000FFu);  // Bottom left, in the square.
    EXPECT_EQ(picture.At(35, 5), CPicture::kWhite);
}
