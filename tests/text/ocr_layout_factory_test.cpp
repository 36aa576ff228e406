#include "text/ocr_layout_factory.h"

#include "layout/page_layout.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <map>
#include <regex>

using enum TPdfError;

namespace {

/// Asks for a picture of two pixels a point, and reports one line without boxes and one with them.
class CStubRecognizer final : public CPdfRefObjectBase, public IPdfTextRecognizer {
public:
    void GetBitmapInfo(double pageWidth, double pageHeight, size_t& bitmapWidth, size_t& bitmapHeight,
                       TPdfPixelFormat& /*format*/) override
    {
        bitmapWidth = size_t(2 * pageWidth);
        bitmapHeight = size_t(2 * pageHeight);
    }

    TPdfError Recognize(const TPdfBitmap& bitmap, IPdfTextRecognizerCallback& callback) override
    {
        seen = bitmap;
        PDF_TRY(callback.OnLine(u"Hello", {40, 60}, {140, 60}, {140, 40}));
        const double advances[] = {20, 20, 20, 20, 20};
        return callback.OnLineWithBoxes(u"World", {40, 150}, {140, 150}, 20, advances, {});
    }

    TPdfBitmap seen{};
};

/// A page of 200 by 100 points with a grey scan under a clip.
std::string ScannedPage()
{
    CPdfBuilder pdf;
    const int scan = pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80\xC0");
    pdf.AddPage("q 10 10 180 80 re W n q 200 0 0 100 0 0 cm /Scan Do Q Q", "/XObject << /Scan " + Ref(scan) + " >>",
                "/MediaBox [0 0 200 100]");
    return pdf.Build();
}

/// The left, right and bottom of each word that pdftotext finds, top down as it measures.
std::map<std::string, std::array<double, 3>> WordBoxes(const CTempDir& dir, std::string_view pdf)
{
    const std::string html = CommandOutput({"pdftotext", "-bbox", dir.Write("words.pdf", pdf), "-"});
    std::map<std::string, std::array<double, 3>> words;
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words[(*it)[4]] = {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])};
    return words;
}

void ExpectRecognisedWords(const CTempDir& dir, std::string_view pdf)
{
    const auto words = WordBoxes(dir, pdf);
    ASSERT_EQ(words.size(), 2u) << pdf;
    // Each baseline ran from 20 to 70 points across, 30 and 75 points down the page.
    for (const auto& [text, down] : {std::pair{"Hello", 30.0}, {"World", 75.0}}) {
        ASSERT_TRUE(words.contains(text)) << text;
        const auto& [left, right, bottom] = words.at(text);
        EXPECT_NEAR(left, 20, 1) << text;
        EXPECT_NEAR(right, 70, 1.5) << text;
        EXPECT_GE(bottom, down - 0.5) << text;
        // Below the baseline by the descent of the face drawn for Courier, which with its line gap is half an em.
        EXPECT_LE(bottom, down + 5.5) << text;
    }
}

}  // namespace

TEST(OcrLayoutFactory, PutsRecognisedLinesWhereTheyWereFoundWithoutChangingTheLook)
{
    const std::string original = ScannedPage();
    const CPdfDocumentPtr document = OpenEditableDocument(original);
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    ASSERT_OK(page->GetLayout(true, layout));
    const auto recognizer = PdfMake<CStubRecognizer>();
    ASSERT_OK(CPdfOcrLayoutFactory::Recognize(*layout, *page, *recognizer));
    EXPECT_EQ(recognizer->seen.width, 400u);
    EXPECT_EQ(recognizer->seen.height, 200u);
    ASSERT_OK(layout->SaveChanges());

    const std::string recognised = SavedBytes(*document);
    const CTempDir dir;
    ExpectRecognisedWords(dir, recognised);
    EXPECT_EQ(DrawWithPdftoppm(recognised), DrawWithPdftoppm(original));

    // Freeing the scan from its clip keeps the text over it.
    CPdfLayoutElement* scan = layout->ElementAtPoint({100, 50}, 0.25, CPdfLayoutRoot::kImageElement);
    ASSERT_TRUE(scan);
    ASSERT_OK(layout->RemoveClip(*scan));
    ASSERT_OK(layout->SaveChanges());
    const std::string unclipped = SavedBytes(*document);
    ExpectRecognisedWords(dir, unclipped);
    EXPECT_EQ(DrawWithPdftoppm(unclipped).At(5, 50), DrawWithPdftoppm(original).At(50, 50));

    // A page that holds text is not recognised again.
    const auto again = PdfMake<CStubRecognizer>();
    ASSERT_OK(CPdfOcrLayoutFactory::Recognize(*layout, *page, *again));
    EXPECT_EQ(again->seen.pixels, nullptr);
}

TEST(OcrLayoutFactory, FreeingAScanFromItsClipKeepsTheInvisibleTextBesideIt)
{
    // As many scanned files hold it: the text inside the group of the clipped scan.
    CPdfBuilder pdf;
    const int scan = pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80\xC0");
    pdf.AddPage("q 10 10 180 80 re W n q 200 0 0 100 0 0 cm /Scan Do Q BT 3 Tr /F1 10 Tf 20 70 Td (Hello) Tj ET Q",
                "/XObject << /Scan " + Ref(scan) +
                    " >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>",
                "/MediaBox [0 0 200 100]");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    ASSERT_OK(page->GetLayout(true, layout));
    CPdfLayoutElement* image = layout->ElementAtPoint({100, 50}, 0.25, CPdfLayoutRoot::kImageElement);
    ASSERT_TRUE(image);
    ASSERT_OK(layout->RemoveClip(*image));
    ASSERT_OK(layout->SaveChanges());
    const CTempDir dir;
    EXPECT_TRUE(WordBoxes(dir, SavedBytes(*document)).contains("Hello"));
}
