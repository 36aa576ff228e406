#include "text/ocr_layout_factory.h"

#include "core/strings/text.h"
#include "layout/page_layout.h"
#include "layout/variable_text_block.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "support/test_document.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <cmath>
#include <iterator>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>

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

/// Reports a page of lines in reading order as a recogniser does on a scan turned by some degrees: each line whole,
/// along a leaning baseline, so that the end of a line stands higher or lower than the start of the next.
class CAskewRecognizer final : public CPdfRefObjectBase, public IPdfTextRecognizer {
public:
    explicit CAskewRecognizer(double degrees) : m_radians(degrees * std::numbers::pi / 180)
    {
        constexpr std::string_view kWords[] = {"court",  "appeal", "the",     "record",  "of",
                                               "motion", "filed",  "judge",   "within",  "time",
                                               "notice", "and",    "counsel", "hearing", "order"};
        for (size_t line = 0, word = 0; line < 24; ++line) {
            std::string text;
            while (text.size() < 60)
                text += (text.empty() ? "" : " ") + std::string(kWords[word++ * 7 % std::size(kWords)]);
            lines.push_back(text);
        }
    }

    void GetBitmapInfo(double pageWidth, double pageHeight, size_t& bitmapWidth, size_t& bitmapHeight,
                       TPdfPixelFormat& /*format*/) override
    {
        bitmapWidth = size_t(2 * pageWidth);
        bitmapHeight = size_t(2 * pageHeight);
    }

    TPdfError Recognize(const TPdfBitmap& /*bitmap*/, IPdfTextRecognizerCallback& callback) override
    {
        // 14 points from line to line, 7 points a letter, two pixels a point; y grows downwards.
        const CPdfPoint direction{std::cos(m_radians), -std::sin(m_radians)};
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::u16string text(lines[i].begin(), lines[i].end());
            const std::vector<double> advances(text.size(), 14);
            const CPdfPoint start{120, 200 + 28.0 * double(i)};
            PDF_TRY(callback.OnLineWithBoxes(text, start, start + direction * (14.0 * double(text.size())), 20,
                                             advances, {}));
        }
        return TPdfError::None;
    }

    std::vector<std::string> lines;

private:
    double m_radians;
};

/// The words of the text, in order.
std::vector<std::string> Words(const std::string& text)
{
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

/// The words of the page's text in reading order.
std::vector<std::string> ReadingOrderWords(const std::string& pdf)
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    using TFlags = CPdfPage::TLoadContentFlags;
    REQUIRE_OK(CPdfLoadPageContentTask::Create(*LoadPage(*OpenDocument(pdf)), {}, nullptr, TPdfPixelFormat::Argb,
                                               TFlags::DrawContent | TFlags::LoadText | TFlags::ReorderText, nullptr,
                                               nullptr, nullptr, task));
    REQUIRE_OK(task->Execute());
    const CPdfText& text = *static_cast<CPdfLoadPageContentTask&>(*task).Text();
    CPdfStringBufferT<char16_t> units;
    REQUIRE_OK(text.GetText(0, text.CharCount(), units));
    CPdfAsciiStringBuffer utf8;
    REQUIRE_OK(ConvertToUTF8(units, utf8));
    return Words(std::string(utf8.View()));
}

/// The text of each text block of the layout, in the layout's order.
void CollectBlockTexts(CPdfLayoutElement& element, std::vector<std::string>& texts)
{
    if (CPdfVariableTextBlock* block = element.AsVariableTextBlock()) {
        CPdfStringBuffer text;
        REQUIRE_OK(block->GetText(0, block->ContentLength(), text));
        texts.emplace_back(text.View().begin(), text.View().end());
        return;
    }
    for (size_t i = 0; i < element.ChildrenCount(); ++i)
        CollectBlockTexts(*element.Child(i), texts);
}

}  // namespace

TEST(OcrLayoutFactory, ReadsEachLineOfAPageScannedAskewWholeAndInOrder)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 612 792]");
    for (const double degrees : {2.0, -2.0, 1.0, -4.0}) {
        SCOPED_TRACE(degrees);
        const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        const auto recognizer = PdfMake<CAskewRecognizer>(degrees);
        ASSERT_OK(CPdfOcrLayoutFactory::Recognize(*layout, *page, *recognizer));
        ASSERT_OK(layout->SaveChanges());

        // One text block for each line, which search and selection read as one paragraph.
        std::vector<std::string> blocks;
        CollectBlockTexts(*layout, blocks);
        EXPECT_EQ(blocks, recognizer->lines);
        // Read line after line, and by another extractor too, which needs each word level to read it as a word.
        std::vector<std::string> words;
        for (const std::string& line : recognizer->lines)
            std::ranges::copy(Words(line), std::back_inserter(words));
        const std::string saved = SavedBytes(*document);
        EXPECT_EQ(ReadingOrderWords(saved), words);
        const CTempDir dir;
        std::vector<std::string> found = Words(CommandOutput({"pdftotext", dir.Write("a.pdf", saved), "-"}));
        std::ranges::sort(found);
        std::ranges::sort(words);
        EXPECT_EQ(found, words);
    }
}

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
