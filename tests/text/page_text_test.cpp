#include "core/strings/text.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <algorithm>
#include <random>

using TFlags = CPdfPage::TLoadContentFlags;

namespace {

constexpr std::string_view kFont = "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica >> >>";

/// The page's text, collected with the given options on top of LoadText.
CPdfAutoReleasePtr<CPdfText> LoadText(const std::string& pdf, TFlags flags = TFlags::DrawContent | TFlags::ReorderText,
                                      const CPdfMatrix& matrix = {})
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    REQUIRE_OK(CPdfLoadPageContentTask::Create(*LoadPage(*OpenDocument(pdf)), matrix, nullptr, TPdfPixelFormat::Argb,
                                               flags | TFlags::LoadText, nullptr, nullptr, nullptr, task));
    REQUIRE_OK(task->Execute());
    return PdfRetain(static_cast<CPdfLoadPageContentTask&>(*task).Text());
}

std::string Utf8(const CPdfText& text)
{
    CPdfStringBufferT<char16_t> units;
    REQUIRE_OK(text.GetText(0, text.CharCount(), units));
    CPdfAsciiStringBuffer utf8;
    REQUIRE_OK(ConvertToUTF8(units, utf8));
    return std::string(utf8.View());
}

std::string PageText(std::string_view content, TFlags flags = TFlags::DrawContent | TFlags::ReorderText)
{
    CPdfBuilder builder;
    builder.AddPage(content, kFont, "/MediaBox [0 0 612 792]");
    return Utf8(*LoadText(builder.Build(), flags));
}

/// One string shown at a place.
struct TShow {
    double x, y;
    std::string text;
    int size = 10;
};

std::string Content(std::vector<TShow> shows, std::string_view matrix = "1 0 0 1 0 0", unsigned seed = 0)
{
    if (seed)
        std::shuffle(shows.begin(), shows.end(), std::mt19937(seed));
    std::string content = "q " + std::string(matrix) + " cm BT ";
    for (const TShow& show : shows)
        content += "/F " + std::to_string(show.size) + " Tf 1 0 0 1 " + std::to_string(show.x) + " " +
                   std::to_string(show.y) + " Tm (" + show.text + ") Tj ";
    return content + "ET Q";
}

/// A paragraph of full lines in a column that starts at `x`, as one text.
std::vector<TShow> Column(double x, double top, int count, std::string_view word, std::string& joined)
{
    std::vector<TShow> lines;
    for (int i = 0; i < count; ++i) {
        std::string line;
        for (int w = 0; w < 6; ++w)
            line += std::string(w ? " " : "") + std::string(word) + char('a' + (i + w) % 26);
        lines.push_back({x, top - 12.0 * i, line});
        joined += (i ? " " : "") + line;
    }
    return lines;
}

}  // namespace

TEST(PageText, JoinsTheStringsOfALine)
{
    EXPECT_EQ(PageText("BT /F 12 Tf 72 700 Td (Hello) Tj ( world) Tj ET"), "Hello world");
    EXPECT_EQ(PageText("BT /F 12 Tf 72 700 Td (Hello) Tj 40 0 Td (world) Tj ET"), "Hello world");
}

TEST(PageText, ReadsAHeadingOverTwoColumnsInOrderWhateverTheOrderOfTheContent)
{
    std::string left;
    std::string right;
    std::vector<TShow> shows = Column(72, 700, 8, "left", left);
    std::vector<TShow> others = Column(330, 700, 8, "right", right);
    shows.insert(shows.end(), others.begin(), others.end());
    shows.push_back({72, 730, "A heading over both columns of the page", 14});
    // A word broken over two lines of the left column.
    const std::string broken = shows[2].text.substr(shows[2].text.rfind(' ') + 1);
    left.replace(left.find(broken), broken.size() + 1 + 5, "example");
    shows[2].text.replace(shows[2].text.size() - 5, 5, "exam-");
    shows[3].text.replace(0, 5, "ple");
    const std::string expected = "A heading over both columns of the page\n" + left + "\n" + right;

    const struct {
        std::string_view matrix;
        std::string_view box;
    } turns[] = {{"1 0 0 1 0 0", "[0 0 612 792]"}, {"0 1 -1 0 792 0", "[0 0 792 612]"}};
    for (const auto& [matrix, box] : turns) {
        CPdfBuilder builder;
        builder.AddPage(Content(shows, matrix, 7), kFont, "/MediaBox " + std::string(box));
        EXPECT_EQ(Utf8(*LoadText(builder.Build())), expected) << matrix;
    }
}
