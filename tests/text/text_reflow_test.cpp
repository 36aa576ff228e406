/*
 * Breaks the text of a page into lines of a new width, draws parts of the result into bitmaps and
 * checks the pixels and the text gathered while drawing. The order is fixed: load the page's text,
 * call Layout, then Draw with the same page and text, giving the top of the wanted slice. A loader
 * passed to Draw collects the characters drawn; null skips that. The last test leaves the layout
 * out and checks the filter on CPdfGraphics that limits which text shows are painted.
 */
#include "content/graphics_state.h"
#include "core/strings/text.h"
#include "raster/graphics.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/test_document.h"
#include "text/page_content_task.h"
#include "text/page_text.h"
#include "text/page_text_loader.h"
#include "text/text_reflow.h"

using TFlags = CPdfPage::TLoadContentFlags;

namespace {

// Helvetica is one of the standard PDF fonts, so the pages need no embedded font file.
constexpr std::string_view kFont = "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica >> >>";

// Adds the flag for loading text itself; callers pass what they need besides, such as reordering
// or the collecting of images.
CPdfAutoReleasePtr<CPdfText> LoadText(CPdfPage& page, TFlags flags)
{
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    REQUIRE_OK(CPdfLoadPageContentTask::Create(page, {}, nullptr, TPdfPixelFormat::Argb, flags | TFlags::LoadText,
                                               nullptr, nullptr, nullptr, task));
    REQUIRE_OK(task->Execute());
    return PdfRetain(static_cast<CPdfLoadPageContentTask&>(*task).Text());
}

std::u16string AllText(const CPdfText& text)
{
    CPdfStringBufferT<char16_t> units;
    REQUIRE_OK(text.GetText(0, text.CharCount(), units));
    return std::u16string(units.View());
}

/// Two paragraphs of full lines, some 470 points wide, the second in red.
std::string ParagraphsPage()
{
    // TL sets the line distance, and each ' operator moves down by it before showing its string,
    // so the first baseline is at 720 - 14 = 706. The extra Td before the seventh line makes the
    // step there 34 instead of 14, which parts the two paragraphs.
    std::string content = "BT /F 11 Tf 72 720 Td 14 TL ";
    for (int line = 0; line < 12; ++line) {
        if (line == 6)
            content += "1 0 0 rg 0 -20 Td ";
        content += "(";
        // The last letter differs between neighbouring words, so a lost or swapped word shows up
        // when texts are compared. The sum reaches 11 + 13 = 24 at most and does not wrap.
        for (int word = 0; word < 14; ++word)
            content += std::string(word ? " " : "") + "word" + char('a' + (line + word) % 26);
        content += ") ' ";
    }
    CPdfBuilder builder;
    builder.AddPage(content + "ET", kFont, "/MediaBox [0 0 612 792]");
    return builder.Build();
}

// Counts the pixels that are not pure white in columns x0 up to but not including x1, over the
// full height. Pale edge pixels count too, so a result of 0 means that nothing at all was painted
// there.
int CountInk(const CPicture& picture, int x0, int x1)
{
    int count = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = x0; x < x1; ++x)
            count += picture.At(x, y) != CPicture::kWhite;
    return count;
}

}  // namespace

TEST(TextReflow, SlicesOfAHalfWidthColumnHoldThePageTextAndNoLineIsWider)
{
    const CPdfDocumentPtr document = OpenDocument(ParagraphsPage());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    const CPdfAutoReleasePtr<CPdfText> text = LoadText(*page, TFlags::DrawContent | TFlags::ReorderText);
    ASSERT_GT(text->CharCount(), 500u);

    // Half the width of the 612 point page.
    constexpr double kWidth = 306;
    CPdfTextReflowPrint reflow;
    REQUIRE_OK(reflow.Layout(*text, 1.0, kWidth, page->Rotation()));
    EXPECT_GE(reflow.LineCount(), 18u);  // Three lines for two of the page's, at least.

    // Slices end at a line's top, as pages of a print would.
    std::u16string collected;
    // The step is at the end of the body, where line moves on to the first line of the next slice.
    for (size_t line = 0; line < reflow.LineCount();) {
        const double top = reflow.GetLineTop(line);
        size_t end = line + 1;
        // Adds lines while their bottom stays within 150 of the top. The first line is taken
        // whatever its height, so the loop always moves on. GetLineTop is asked for as much as
        // LineCount(), one past the last line, and has to give that line's bottom there.
        while (end < reflow.LineCount() && reflow.GetLineTop(end + 1) - top <= 150)
            ++end;
        const double height = end < reflow.LineCount() ? reflow.GetLineTop(end) - top : reflow.TotalHeight() - top;
        // The 40 extra columns on the right are there to show ink that runs over the line width.
        CPicture slice(int(kWidth) + 40, int(std::ceil(height)));
        TPdfBitmap bitmap = slice.Bitmap();
        // Rounded down while the picture's height is rounded up, so that the drawn area ends
        // before the next line: a height of 140.4 gives 141 rows, of which 140 are drawn on.
        bitmap.height = size_t(height);
        CPdfAutoReleasePtr<CPdfText> drawn;
        REQUIRE_OK(PdfCreate(drawn));
        CPdfTextLoader loader(*drawn);
        REQUIRE_OK(reflow.Draw(*page, *text, top, &bitmap, &loader));

        collected += AllText(*drawn);
        for (const CPdfText::CRunPtr& run : drawn->Runs()) {
            const CPdfRect box = run->Quad().BoundingRect();
            EXPECT_GE(box.left, -0.01);
            EXPECT_LE(box.right, kWidth + 0.01) << std::string(run->Text().begin(), run->Text().end());
        }
        EXPECT_GT(CountInk(slice, 0, int(kWidth)), 0) << "slice at line " << line;
        // Starts two columns past the width, leaving room for soft glyph edges.
        EXPECT_EQ(CountInk(slice, int(kWidth) + 2, slice.Width()), 0) << "slice at line " << line;
        line = end;
    }
    // Equality shows that no line was lost at the edge of a slice or drawn in two of them.
    EXPECT_EQ(collected, AllText(*text));
}

TEST(TextReflow, BreaksAfterTheLastSpaceOrInsideAWordTooLongForTheLine)
{
    CPdfBuilder builder;
    builder.AddPage("BT /F 10 Tf 72 700 Td (aaaa bbbb cccccccccccccccccccc) Tj ET", kFont, "/MediaBox [0 0 612 792]");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const CPdfAutoReleasePtr<CPdfText> text = LoadText(*LoadPage(*document), TFlags::DrawContent);
    ASSERT_EQ(AllText(*text), u"aaaa bbbb cccccccccccccccccccc");

    // "aaaa bbbb " is some 50 points wide at size 10, each "c" 5.
    CPdfTextReflowPrint reflow;
    // "aaaa bbbb " has 10 characters and fits into 52, but the first "c" would bring the line to
    // about 55. The twenty letters "c" need some 100 points, so that word has to be broken inside.
    REQUIRE_OK(reflow.Layout(*text, 1.0, 52, 0));
    const std::vector<int32_t> starts(reflow.LineStarts().begin(), reflow.LineStarts().end());
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(starts[1], 10);  // After the last space.
    EXPECT_GT(starts[2], 10);  // The long word goes on in the next line.
    EXPECT_EQ(reflow.GetLineOfPosition(starts[1]), 1u);
    EXPECT_EQ(reflow.GetLineOfPosition(starts[1] - 1), 0u);

    // A first line is half as high again, and the text ends with a line's height of margin.
    const auto heights = reflow.LineHeights();
    EXPECT_NEAR(heights[0], 1.5 * heights[1], 1e-9);
    EXPECT_NEAR(reflow.TotalHeight(), reflow.GetLineTop(heights.size() - 1) + 2 * heights.back(), 1e-9);
    // Heights are looked up at the middle of a line, away from the borders where rounding could
    // decide.
    EXPECT_EQ(reflow.GetLineAt(0.5 * heights[0]), 0u);
    EXPECT_EQ(reflow.GetLineAt(heights[0] + 0.5 * heights[1]), 1u);
}

TEST(TextReflow, TextAtSizeZeroCountsItsPositionsAndDrawsNothing)
{
    CPdfBuilder builder;
    builder.AddPage("BT /F 0 Tf 72 700 Td (unseen) Tj ET", kFont, "/MediaBox [0 0 612 792]");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    const CPdfAutoReleasePtr<CPdfText> text = LoadText(*page, TFlags::DrawContent);
    // Invisible letters keep their positions, so offsets into the page's text still fit.
    ASSERT_EQ(text->CharCount(), 6u);

    CPdfTextReflowPrint reflow;
    REQUIRE_OK(reflow.Layout(*text, 2.0, 100, 0));
    // There is one line to hold the six positions, but it has no height, so a caller cannot take a
    // height of zero to mean that there are no lines.
    EXPECT_EQ(reflow.LineCount(), 1u);
    EXPECT_EQ(reflow.TotalHeight(), 0);

    CPicture slice(100, 50);
    const TPdfBitmap bitmap = slice.Bitmap();
    CPdfAutoReleasePtr<CPdfText> drawn;
    REQUIRE_OK(PdfCreate(drawn));
    CPdfTextLoader loader(*drawn);
    REQUIRE_OK(reflow.Draw(*page, *text, 0, &bitmap, &loader));
    EXPECT_EQ(slice.Count(CPicture::kWhite), 100 * 50);
    EXPECT_EQ(drawn->CharCount(), 0u);
}

TEST(TextReflow, AFigureWiderThanTheLineIsDrawnAtTheLineWidth)
{
    // A blue figure of 400 by 200 points with a caption inside, over a line of text.
    CPdfBuilder builder;
    builder.AddPage("0 0 1 rg 100 400 400 200 re f 1 0 0 rg BT /F 40 Tf 120 420 Td (Caption) Tj ET "
                    "0 g BT /F 12 Tf 100 300 Td (Body text under the figure) Tj ET",
                    kFont, "/MediaBox [0 0 612 792]");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    // CollectImages makes the text carry the page's graphics as well, which the next check
    // requires before anything is laid out.
    const CPdfAutoReleasePtr<CPdfText> text =
        LoadText(*page, TFlags::DrawContent | TFlags::ReorderText | TFlags::CollectImages);
    ASSERT_NE(text->GraphicsCollector(), nullptr);

    // Half the figure's 400 points, so the figure must shrink to 200 by 100, or 20000 pixels. The
    // tolerance of a tenth leaves room for the caption that covers part of the blue.
    constexpr int kWidth = 200;
    CPdfTextReflowPrint reflow;
    REQUIRE_OK(reflow.Layout(*text, 1.0, kWidth, 0));
    CPicture slice(kWidth + 20, int(std::ceil(reflow.TotalHeight())) + 10);
    const TPdfBitmap bitmap = slice.Bitmap();
    REQUIRE_OK(reflow.Draw(*page, *text, 0, &bitmap, nullptr));

    // The figure is scaled to half its size, with the red caption inside it.
    const int blue = slice.Count(0xFF0000FF);
    EXPECT_NEAR(blue, 200 * 100, 200 * 100 * 0.1);
    // Counts strong red with little blue, which takes in softened glyph edges but neither white,
    // whose blue is full, nor the figure, which has no red.
    EXPECT_GT(std::ranges::count_if(
                  slice.Pixels(), [](uint32_t pixel) { return (pixel >> 16 & 0xFF) > 0xC0 && (pixel & 0xFF) < 0x40; }),
              20);
    EXPECT_EQ(CountInk(slice, kWidth + 1, slice.Width()), 0);
}

TEST(TextReflow, AStopRequestEndsTheDrawingBeforeItPaints)
{
    const CPdfDocumentPtr document = OpenDocument(ParagraphsPage());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    const CPdfAutoReleasePtr<CPdfText> text = LoadText(*page, TFlags::DrawContent | TFlags::ReorderText);
    CPdfTextReflowPrint reflow;
    REQUIRE_OK(reflow.Layout(*text, 1.0, 300, 0));
    CPicture slice(300, 100);
    const TPdfBitmap bitmap = slice.Bitmap();
    // The callback asks to stop from its first call on, so Draw must return Canceled with every
    // pixel still white.
    EXPECT_EQ(reflow.Draw(*page, *text, 0, &bitmap, nullptr, [] { return true; }), TPdfError::Canceled);
    EXPECT_EQ(slice.Count(CPicture::kWhite), 300 * 100);
}

TEST(TextReflow, AFilteredTextShowMovesThePenAndPaintsNothing)
{
    CPdfBuilder builder;
    // An M of Helvetica is 0.833 of the font size wide, so three at size 40 take about 100 points:
    // red fills x from 0 to 100 and blue follows from there.
    builder.AddPage("BT /F 40 Tf 0 10 Td 1 0 0 rg (MMM) Tj 0 0 1 rg (MMM) Tj ET", kFont, "/MediaBox [0 0 300 60]");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);

    const auto draw = [&](std::span<const uint32_t> shown) {
        CPicture picture(300, 60);
        const TPdfBitmap bitmap = picture.Bitmap();
        CPdfGraphics graphics;
        // Turns the upward y of the page into bitmap rows: the baseline at y = 10 falls on row 60
        // - 10 = 50.
        REQUIRE_OK(graphics.Init({1, 0, 0, -1, 0, 60}, &bitmap));
        // Has to be set before the contents are drawn. The numbers count the text shows from 1, so
        // {2} picks the blue one.
        graphics.SetTextShowFilter(shown);
        REQUIRE_OK(page->DrawContents(graphics, TFlags::DrawContent));
        return picture;
    };
    const uint32_t second[] = {2};
    const uint32_t all[] = {1, 2};
    const CPicture onlySecond = draw(second);
    const CPicture both = draw(all);
    EXPECT_EQ(onlySecond.Count(0xFFFF0000), 0);
    EXPECT_GT(onlySecond.Count(0xFF0000FF), 0);
    // The blue letters stand where they stand when the red ones are drawn too.
    EXPECT_EQ(onlySecond.Count(0xFF0000FF), both.Count(0xFF0000FF));
    // The place of the red letters stays blank, although the pen moved across it.
    EXPECT_EQ(CountInk(onlySecond, 0, 100), 0);
    // An empty filter hides all text; it does not mean that there is no filter.
    EXPECT_EQ(draw({}).Count(CPicture::kWhite), 300 * 60);
}
