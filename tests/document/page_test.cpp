/*
 * Builds small documents as text and checks what CPdfPage makes of them: boxes and rotation, the
 * mapping onto a device, the running of content streams, and edits. Content goes through an
 * executor that turns operators into a string, so an expectation is one short literal. Inheritance
 * is compared with what pdfinfo and qpdf report for the same bytes. The edit tests use a second
 * object for the same page, which has to follow what Serialize writes and what Undo takes back.
 */
#include "content/operator_executor.h"
#include "document/fixtures.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using TFlags = CPdfPage::TLoadContentFlags;

/// Writes down each operator with the number of its operands, and fails at "bad".
class CListingExecutor final : public CPdfOperatorExecutor {
public:
    explicit CListingExecutor(CPdfDocument& document) : CPdfOperatorExecutor(document, nullptr, nullptr) {}
    std::string listing;

private:
    TPdfError ExecOperator(std::string_view name, TPdfOperands operands) override
    {
        // Appended before the failure is returned, so the failing operator is listed too: "a bad
        // b" gives "a0bad0".
        listing += std::string(name) + std::to_string(operands.size());
        return name == "bad" ? TPdfError::Unexpected : TPdfError::None;
    }

    TPdfError OnEndImage(const CPdfInlineImageLoader&) override { return TPdfError::None; }
};

std::string Listing(const CPdfPage& page, TFlags flags = TFlags::DrawContent | TFlags::DrawForegroundContent)
{
    CListingExecutor executor(page.Document());
    REQUIRE_OK(page.ProcessContents(executor, flags));
    return executor.listing;
}

CPdfAutoReleasePtr<CPdfPage> PageWith(std::string_view entries)
{
    CPdfBuilder pdf;
    pdf.Add("270");  // 3 0 R
    pdf.AddPage("q Q", "", entries);
    return LoadPage(*OpenEditableDocument(pdf.Build()));
}

std::string BoxText(const CPdfRect& box)
{
    char text[64];
    // The layout of a pdfinfo box line: 333.5 becomes "  333.50", and the edges run left, bottom,
    // right, top.
    std::snprintf(text, sizeof text, "%8.2f %8.2f %8.2f %8.2f", box.left, box.bottom, box.right, box.top);
    return text;
}

TEST(Page, InheritsLikeOtherReaders)
{
    CPdfBuilder pdf;
    const int outer = pdf.Reserve();
    const int inner = pdf.Reserve();
    // The space at the end lets calls be strung together inside /Kids. Two calls in one expression
    // may run in either order, which changes the object numbers but not the order of the kids.
    const auto page = [&](int parent, const std::string& entries) {
        return Ref(pdf.Add("<< /Type /Page /Resources << >> /Parent " + Ref(parent) + " " + entries + " >>")) + " ";
    };
    const std::string width = Ref(pdf.Add("333.5"));
    pdf.Set(inner, "<< /Type /Pages /Parent " + Ref(outer) + " /Count 2 /CropBox [10 20 390 150] /Kids [" +
                       page(inner, "") + page(inner, "/Rotate " + Ref(pdf.Add("-90"))) + "] >>");
    pdf.Set(outer, "<< /Type /Pages /Parent 2 0 R /Count 3 /Rotate 90 /Kids [" + Ref(inner) + " " +
                       page(outer, "/MediaBox [0 0 " + width + " 200]") + "] >>");
    // The rotations come to 0, 90, 270, 90 and 180 in page order: the second and fourth pages
    // inherit 90, -90 is 270, and 540 is one whole turn and 180. The root's box has its corners
    // swapped and reads as 0 0 400 300.
    pdf.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 5 /MediaBox [400 300 0 0] /Kids [" + page(2, "") +
                                        Ref(outer) + " " + page(2, "/Rotate 540 /CropBox [5 5 50 60]") + "] >>");
    const CTempDir dir;
    const std::string path = dir.Write("a.pdf", pdf.Build());
    // Given a last page, pdfinfo prints numbered lines for each page instead of describing the
    // first alone; 99 is cut to the page count.
    const std::string info = CommandOutput({"pdfinfo", "-box", "-l", "99", path});
    const std::string pages = CommandOutput({"qpdf", "--show-pages", path});

    const auto document = OpenDocument(pdf.Build());
    EXPECT_THAT(info, testing::ContainsRegex("Pages: +" + std::to_string(document->PageCount()) + "\n"));
    for (size_t i = 0; i < document->PageCount(); ++i) {
        const auto loaded = LoadPage(*document, i);
        const std::string number = std::to_string(i + 1);
        EXPECT_THAT(info, HasSubstr(number + " MediaBox:  " + BoxText(loaded->MediaBox())));
        EXPECT_THAT(info, HasSubstr(number + " CropBox:   " + BoxText(loaded->CropBox())));
        EXPECT_THAT(info, testing::ContainsRegex(number + " rot: +" + std::to_string(loaded->Rotation()) + "\n"));
        EXPECT_THAT(pages, HasSubstr("page " + number + ": " + Ref(loaded->Id().number)));
        size_t found = 0;
        ASSERT_OK(document->GetPageNumber(loaded->Id(), found));
        EXPECT_EQ(found, i);
    }
}

TEST(Page, FallsBackOnDefaultsForOddEntries)
{
    // The default box is divided by the user unit, so 2 turns 612 by 792 into 306 by 396. The
    // string in [1 2 (x) 4] leaves the right and top edges at their defaults, although 4 is a
    // number. A crop box is put in order and cut to the media box, [90 40 10 -5] to 10 0 50 40,
    // but one wholly outside it is kept. Less its whole turns, -2147483610 is -90, so 270.
    const struct {
        std::string_view entries;
        CPdfRect media, crop;
        int32_t rotation;
    } cases[] = {
        {"/UserUnit 2 /Rotate 45", {0, 0, 306, 396}, {0, 0, 306, 396}, 0},
        {"/UserUnit 0 /Rotate 90.0 /MediaBox [1 2 3]", {0, 0, 612, 792}, {0, 0, 612, 792}, 90},
        {"/MediaBox [1 2 (x) 4] /Rotate 99 0 R", {1, 2, 612, 792}, {1, 2, 612, 792}, 0},
        {"/MediaBox [0 0 3 0 R 10] /CropBox [300 0 400 10]", {0, 0, 270, 10}, {300, 0, 400, 10}, 0},
        {"/MediaBox [0 0 50 50] /CropBox [90 40 10 -5]", {0, 0, 50, 50}, {10, 0, 50, 40}, 0},
        {"/MediaBox [0 0 9 9] /CropBox /None /Rotate -2147483610", {0, 0, 9, 9}, {0, 0, 9, 9}, 270},
    };
    for (const auto& [entries, media, crop, rotation] : cases) {
        const auto page = PageWith(entries);
        EXPECT_EQ(page->MediaBox(), media) << entries;
        EXPECT_EQ(page->CropBox(), crop) << entries;
        EXPECT_EQ(page->Rotation(), rotation) << entries;
    }
}

TEST(Page, MapsItsShownCornersOntoTheDevice)
{
    const auto page = PageWith("/MediaBox [10 20 110 220] /UserUnit 2 /Rotate 90");
    // Indexed by the quarter turns added to the page's own 90 degrees; with none added, the lower
    // left corner is shown at the top left. The corner two places on lies opposite and must land
    // at the bottom right.
    const CPdfPoint atTopLeft[] = {{10, 20}, {110, 20}, {110, 220}, {10, 220}};
    for (int turns = 0; turns < 4; ++turns) {
        // Runs from -360 to -90: a negative rotation is accepted as long as it is a multiple of
        // 90.
        ASSERT_OK(page->Document().SetRotation(90 * turns - 360));
        double width = 0;
        double height = 0;
        page->GetContentSize(width, height);
        EXPECT_EQ(width, turns % 2 ? 200 : 400);

        CPdfMatrix matrix;
        ASSERT_OK(page->MakeTransformMappingContentToRect(matrix, 5, 7, width, height));
        EXPECT_EQ(matrix.Transform(atTopLeft[turns]), (CPdfPoint{5, 7})) << turns;
        EXPECT_EQ(matrix.Transform(atTopLeft[(turns + 2) % 4]), (CPdfPoint{5 + width, 7 + height})) << turns;
    }
    CPdfMatrix matrix;
    EXPECT_EQ(page->MakeTransformMappingContentToRect({0, 0, 0, 5}, matrix, 0, 0, 9, 9), TPdfError::InvalidArgument);
    EXPECT_EQ(page->Document().SetRotation(45), TPdfError::Unexpected);
}

TEST(Page, RunsItsStreamsAsOneContent)
{
    CPdfBuilder pdf;
    const std::string first = Ref(pdf.AddStream("", "q 1 2"));
    const std::string second = Ref(pdf.AddStream("", "3 op"));
    const std::string broken = Ref(pdf.AddStream("", "a bad b"));
    // The operands 1 and 2 that end the first stream must still be there for op in the second,
    // hence op3. Of the two entries that are no streams, 99 0 R and 7, one is counted as skipped.
    const struct {
        std::string contents, listing;
        TPdfError error;
        size_t skipped;
    } cases[] = {
        {"[" + first + " 99 0 R 7 " + second + "]", "q0op3", TPdfError::None, 1},
        {Ref(pdf.Add("[" + second + " " + second + "]")), "op1op1", TPdfError::None, 0},
        {broken, "a0bad0", TPdfError::Unexpected, 0},
        {"null", "", TPdfError::None, 0},
        {"<< >>", "", TPdfError::InvalidArgument, 0},
    };
    std::string kids;
    for (const auto& row : cases)
        kids += Ref(pdf.Add("<< /Contents " + row.contents + " >>")) + " ";
    // The kids have neither /Type nor /Parent and the node has no /Count; the pages must load all
    // the same.
    pdf.Set(CPdfBuilder::kPageTree, "<< /Kids [" + kids + "] >>");
    const auto document = OpenDocument(pdf.Build());

    size_t index = 0;
    for (const auto& row : cases) {
        CListingExecutor executor(*document);
        // Not 0 to begin with, so a 0 afterwards shows that the call has set it, also where it
        // failed.
        size_t skipped = 9;
        EXPECT_EQ(LoadPage(*document, index++)->ProcessContents(executor, TFlags::DrawContent, &skipped), row.error);
        EXPECT_EQ(executor.listing, row.listing);
        EXPECT_EQ(skipped, row.skipped);
        EXPECT_FALSE(executor.Resources());
    }
}

TEST(Page, WritesItsEditsAndOtherObjectsFollow)
{
    struct CObserver : IPdfPageObserver {
        void OnPageContentChanged(bool foreign, bool) override { heard += foreign ? "content " : "own "; }
        void OnPageMetricsChanged() override { heard += "metrics "; }
        std::string heard;
    } observer;
    const auto page = PageWith("/MediaBox [0 0 100 100] /CropBox [0 0 500 500]");
    CPdfDocument& document = page->Document();
    const auto follower = LoadPage(document);
    ASSERT_OK(follower->SetObserver(&observer));
    ASSERT_OK(LoadPage(document)->SetObserver(&observer));  // Goes away while it is registered.

    EXPECT_EQ(page->Rotate(45), TPdfError::InvalidArgument);
    // One unit wider than the media box, so refused, whereas the 500 in the file is merely cut on
    // reading.
    EXPECT_EQ(page->SetCropBox({0, 0, 101, 100}), TPdfError::InvalidArgument);
    EXPECT_FALSE(page->HasPendingChanges());
    ASSERT_OK(page->Rotate(-90));
    ASSERT_OK(page->SetMediaBox({0, 0, 300, 300}));
    ASSERT_OK(page->SetCropBox({0, 0, 100, 100}));
    ASSERT_OK(page->SetResource("XObject", "X", CPdfSimpleObject::CreateReference({3})));
    ASSERT_OK(page->SetContents(AsBytes("new")));
    ASSERT_OK(page->SetForegroundContents(AsBytes("front")));
    EXPECT_EQ(Listing(*page), "new0front0");
    EXPECT_EQ(Listing(*page, TFlags::DrawForegroundContent), "front0");
    // With foreground contents set, Serialize fails and leaves the document unmodified; they have
    // to be reset first.
    EXPECT_EQ(page->Serialize(), TPdfError::Unexpected);
    EXPECT_FALSE(document.IsModified());

    page->ResetForegroundContents();
    ASSERT_OK(page->Serialize());
    // Each event once, from the follower alone: the other page that registered the observer is
    // gone.
    EXPECT_EQ(observer.heard, "content metrics ");
    for (const auto& written : {follower, LoadPage(*OpenDocument(SavedBytes(document)))}) {
        CPdfDictionaryPtr resources;
        ASSERT_OK(written->GetResources(resources));
        EXPECT_TRUE(resources->Find("XObject"));
        EXPECT_EQ(written->Rotation(), 270);
        EXPECT_EQ(written->MediaBox(), (CPdfRect{0, 0, 300, 300}));
        EXPECT_EQ(written->CropBox(), (CPdfRect{0, 0, 100, 100}));
        EXPECT_EQ(Listing(*written), "new0");
    }

    ASSERT_OK(document.Undo());
    EXPECT_EQ(follower->Rotation(), 0);
    EXPECT_EQ(follower->MediaBox(), (CPdfRect{0, 0, 100, 100}));
    EXPECT_EQ(Listing(*follower), "q0Q0");
}

TEST(Page, InheritsFromTheNodeAsItStandsNow)
{
    const auto page = PageWith("");
    CPdfDocument& document = page->Document();
    CPdfDictionaryPtr root;
    ASSERT_OK(document.LoadDictionary({CPdfBuilder::kPageTree}, root));
    ASSERT_OK(root->SetValueEx("Rotate", 180));
    // The node becomes its own parent, so a walk up the tree for inherited entries has to notice
    // the circle to come to an end.
    ASSERT_OK(root->SetValueEx("Parent", CPdfObjectIdentifier{CPdfBuilder::kPageTree}));
    ASSERT_OK(document.SetObject({CPdfBuilder::kPageTree}, *root));
    EXPECT_EQ(LoadPage(document)->Rotation(), 180);
    ASSERT_OK(document.Undo());
    EXPECT_EQ(LoadPage(document)->Rotation(), 0);
}

}  // namespace
