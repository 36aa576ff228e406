#include "application.h"

using namespace testing;
using enum PDF::ErrorCode;

namespace {

struct PageLayoutTest : CApplication {
    PageLayoutTest()
    {
        CPdfBuilder pdf;
        pdf.AddPage("BT /F1 20 Tf 20 150 Td (Before) Tj ET 20 20 40 40 re f",
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                    "/Helvetica >> >>",
                    "/MediaBox [0 0 200 200]");
        image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8",
                              std::string("\x00\xff\xff\x00", 4));
        document = Open(files.Write("page.pdf", pdf.Build()));
        page = PageAt(document, 0);
    }

    std::shared_ptr<PDF::RichTextStyle> Style() const
    {
        auto style = std::make_shared<PDF::RichTextStyle>();
        style->SetFontFamily(u"DejaVu Sans");
        style->SetFontSize(12);
        return style;
    }

    /// The words of the saved document, as pdftotext reads them.
    std::string SavedText()
    {
        document->SaveCopyAsync(files / "out.pdf").Get();
        EXPECT_EQ(QpdfComplaints(files / "out.pdf"), "");
        std::string words;
        for (const char character : CommandOutput({"pdftotext", files / "out.pdf", "-"})) {
            if (character > ' ')
                words += character;
            else if (!words.empty() && words.back() != ' ')
                words += ' ';
        }
        return words.substr(0, words.find_last_not_of(' ') + 1);
    }

    int image = 0;
    std::shared_ptr<PDF::Document> document;
    std::shared_ptr<PDF::Page> page;
};

TEST_F(PageLayoutTest, LoadsInTheBackgroundAndSavesInsertedTextAndImagesAsOneUndoStep)
{
    page->EnableNotifications();
    int invalidated = 0;
    page->ContentChanged.Connect([&](auto&, auto& args) { invalidated += args.IsLayoutInvalidated; });
    EXPECT_EQ(page->GetLayout(), nullptr);
    loop.RunUntil([&] { return invalidated > 0; });
    const auto layout = page->GetLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(PDF::LayoutElement::Equal(layout, page->GetLayout())) << "the page keeps one layout";

    const auto block = layout->InsertTextBlock({20, 100}, Style());
    EXPECT_EQ(block->Replace(0, 0, u"Inserted"), 8);
    EXPECT_EQ(block->Extract(0, block->ContentLength()), u"Inserted");
    const auto picture = layout->InsertImage({20, 20}, PDF::ObjectId(image, 0), 10);
    EXPECT_EQ(picture->BoundingBox(), PDF::Rect(0, 0, 1, 1));
    layout->SaveChanges();
    EXPECT_EQ(SavedText(), "Before Inserted");
    EXPECT_THAT(CommandOutput({"pdfimages", "-list", files / "out.pdf"}), HasSubstr("image       2     2  gray"));

    document->Undo();
    EXPECT_EQ(SavedText(), "Before");
    document->Redo();
    EXPECT_EQ(SavedText(), "Before Inserted");
}

TEST_F(PageLayoutTest, WaitingLoadsOnThisThreadAndReleasingDetaches)
{
    const auto layout = page->GetLayout(true);
    ASSERT_NE(layout, nullptr);
    page->ReleaseLayout();
    EXPECT_THAT([&] { layout->InsertTextBlock({20, 100}, Style()); }, FailsWith(AccessDenied));
    const auto fresh = page->GetLayout(true);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(PDF::LayoutElement::Equal(layout, fresh));
}

TEST_F(PageLayoutTest, WrapsTheTreeAndItsRoot)
{
    const auto layout = page->GetLayout(true);
    ASSERT_EQ(layout->ChildrenCount(), 2);
    const auto path = layout->Child(1);
    EXPECT_NE(std::dynamic_pointer_cast<PDF::PathLayout>(path), nullptr);
    EXPECT_TRUE(PDF::LayoutElement::Equal(path, layout->Child(1)));
    EXPECT_FALSE(PDF::LayoutElement::Equal(path, layout->Child(0)));
    EXPECT_TRUE(PDF::LayoutElement::Equal(path, layout->ElementAtPoint({30, 30}, 0.5)));
    EXPECT_EQ(layout->ElementAtPoint({150, 20}, 0.5), nullptr) << "empty space";
    EXPECT_EQ(layout->ElementAtPoint({500, 500}, 0.5), nullptr) << "outside the page";

    EXPECT_EQ(layout->LayoutElement::LayoutRoot(), nullptr);
    EXPECT_EQ(layout->Parent(), nullptr);
    EXPECT_TRUE(PDF::LayoutElement::Equal(path->LayoutRoot(), path->LayoutRoot()));
    EXPECT_FALSE(PDF::LayoutElement::Equal(path->LayoutRoot(), layout)) << "a root and a page layout are two classes";
    EXPECT_FALSE(PDF::LayoutElement::Equal(path->Parent(), path->LayoutRoot())) << "a block and a root are too";
    for (const int position : {-1, 2})
        EXPECT_THAT([&] { layout->Child(position); }, FailsWith(InvalidArgument)) << position;

    EXPECT_EQ(layout->ZOrderCount(), 2);
    EXPECT_EQ(layout->IndexOfChildInZOrder(path), 1);
    EXPECT_EQ(layout->NextChildIndexInZOrder(1), -1);
    EXPECT_EQ(layout->CalcCTM(path), PDF::Matrix::Identity());

    path->Dispose();
    EXPECT_EQ(path->ChildrenCount(), 0);
    EXPECT_THAT([&] { path->Child(0); }, FailsWith(Unexpected));
    EXPECT_THAT([&] { layout->CalcCTM(path); }, FailsWith(Unexpected));
}

}  // namespace
