/*
 * Builds small PDF files in memory, loads a page's layout, edits it and checks the saved file or a
 * rendering. Usually CPdfBuilder makes the bytes, GetLayout gives the layout, an edit changes it,
 * SaveChanges writes it to the page and SavedBytes gives the new file. TPage holds these objects
 * for one fixed page, TEdited for a file passed in. Helpers between the tests read saved files
 * with command-line tools, so those checks do not rest on the library under test. Pictures and
 * word boxes count y from the top, page content from the bottom: on a page 100 high, pixel (10,
 * 90) is point (10, 10).
 */
#include "document/page.h"
#include "layout/page_layout.h"
#include "layout/variable_text_block.h"
#include "layout/xobject_layout.h"
#include "structure/page_rich_text.h"
#include "support/check.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/temp_dir.h"
#include "support/test_document.h"
#include "text/page_content_task.h"

#include <functional>
#include <regex>
#include <sstream>

using enum TPdfError;

namespace {

// Colours are written as 0xAARRGGBB with full alpha, the form in which CPicture::At answers a
// pixel, so the two compare directly.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

/// A red square in a group at the bottom left, a blue one at the top right, and a grey image XObject.
struct TPage {
    // Members are destroyed in reverse order, so the layout goes before the page and the page
    // before the document. Keep this order when adding one.
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    // Object number and generation of the two XObjects, for the calls that take an image by
    // identifier instead of by resource name.
    CPdfObjectIdentifier image;
    CPdfObjectIdentifier form;

    // Builds the file, opens it and loads the layout, so that a test starts with a layout that has
    // no edits yet.
    TPage()
    {
        CPdfBuilder pdf;
        // Two bytes of data, one for each of the 2 x 1 pixels at 8 bits. Their grey, 0x80, comes
        // out as 0xFF808080, the pixel that the image test looks for.
        const int picture = pdf.AddStream(
            "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
            "\x80\x80");
        // The form draws nothing. It is there as an XObject that is not an image, which the
        // insertion calls have to refuse.
        const int form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
        // The pair "q ... Q" makes the red square a group of its own and keeps its colour from the
        // rest; the blue square follows outside it. The layout therefore has two children, red at
        // index 0 and blue at index 1.
        pdf.AddPage("q 1 0 0 rg 0 0 20 20 re f Q 0 0 1 rg 70 70 20 20 re f",
                    "/XObject << /Pic " + Ref(picture) + " /Frm " + Ref(form) + " >>");
        document = OpenEditableDocument(pdf.Build());
        image = {uint32_t(picture), 0};
        // The local number `form` hides the member of the same name, hence `this->`.
        this->form = {uint32_t(form), 0};
        Reload();
    }

    // Replaces the page and the layout by ones loaded from the document as it now stands. A null
    // layout throws, which ends the test at once; an ASSERT_ macro would merely return from here
    // and let the constructor's caller go on to use the null pointer.
    void Reload()
    {
        page = LoadPage(*document);
        REQUIRE_OK(page->GetLayout(true, layout));
        if (!layout)
            throw std::runtime_error("no layout");
    }
};

}  // namespace

// Nothing here calls SetForegroundElement, so SaveChanges alone has to write both edits into the
// page and clear IsModified.
TEST(PageLayout, SavesEveryEditWithoutAForegroundElementAsOneUndoStep)
{
    TPage test;
    ASSERT_EQ(test.layout->ChildrenCount(), 2u);
    EXPECT_FALSE(test.layout->IsModified());
    ASSERT_OK(test.layout->Delete(*test.layout->ChildBlock(0)));
    // After the delete the blue square stands at index 0. The matrix moves it by (-60, -60), from
    // 70..90 to 10..30 on both axes, so pixel (15, 85), the page point (15, 15), turns blue and
    // pixel (80, 20) turns white.
    ASSERT_OK(test.layout->Transform(*test.layout->ChildBlock(0), {1, 0, 0, 1, -60, -60}));
    ASSERT_OK(test.layout->SaveChanges());
    EXPECT_FALSE(test.layout->IsModified());

    const CPicture saved = RenderPage(*LoadPage(*test.document));
    EXPECT_EQ(saved.At(15, 85), kBlue);  // Moved onto where the red square was.
    EXPECT_EQ(saved.At(80, 20), CPicture::kWhite);

    // A single Undo has to bring the red square back and the blue one home. If the delete and the
    // move were two steps, one of the pixels below would be wrong.
    ASSERT_OK(test.document->Undo());
    const CPicture undone = RenderPage(*LoadPage(*test.document));
    EXPECT_EQ(undone.At(10, 90), kRed);
    EXPECT_EQ(undone.At(80, 20), kBlue);
}

// The first part checks where an image lands, for an upright and a turned page; the second checks
// the errors for names and objects that are no image, and that a failed call leaves the layout as
// it was.
TEST(PageLayout, InsertsImagesUprightOnRotatedPagesAndAnswersFailures)
{
    for (const int32_t rotation : {0, 90}) {
        TPage test;
        // The fixture has loaded the layout already, so InsertImage must go by the rotation that
        // the page has at the call, not by the one it was loaded with.
        ASSERT_OK(test.page->Rotate(rotation));
        CPdfAutoReleasePtr<CPdfImageLayout> block;
        // The point is where the image's lower left corner goes as the reader sees the page, and
        // 25 is the number of points for each pixel.
        ASSERT_OK(test.layout->InsertImage({50, 50}, test.image, 25, block));
        CPdfMatrix matrix;
        // An image fills the unit square of its own space, so the matrix takes (1, 0) to the end
        // of its lower edge. That is (100, 50) on the upright page, 50 points to the right, and
        // (50, 100) on the turned one, 50 points up.
        ASSERT_OK(CPdfLayoutRoot::CalcCTM(*block, matrix));
        // 2 x 1 pixels become 50 x 25 points, turned with the page.
        const CPdfPoint across = matrix.Transform({1, 0});
        EXPECT_NEAR(across.x - 50, rotation == 0 ? 50 : 0, 1e-3) << rotation;
        EXPECT_NEAR(across.y - 50, rotation == 0 ? 0 : 50, 1e-3) << rotation;
        EXPECT_TRUE(test.layout->IsModified());
        // Upright, the image covers 50..100 by 50..75. Pixel (60, 40) is the page point (60, 60),
        // inside the image and clear of the blue square that starts at 70. SaveChanges has not run
        // yet, so the page must show the image without it.
        if (rotation == 0) {
            EXPECT_EQ(RenderPage(*test.page).At(60, 40), 0xFF808080u);
        }
    }

    // A new fixture, since the loop's layouts already hold an inserted image and the counts below
    // start from two children.
    TPage test;
    CPdfAutoReleasePtr<CPdfImageLayout> block;
    // The form exists but is no image, so both ways of naming it answer InvalidArgument. A
    // resource name that the page does not have answers NotFound instead.
    EXPECT_EQ(test.layout->InsertImage(CPdfMatrix(), test.form, block), InvalidArgument);
    EXPECT_EQ(test.layout->AddImage("Frm", block), InvalidArgument);
    EXPECT_EQ(test.layout->AddImage("None", block), NotFound);
    // What failed left nothing behind for the next append to adopt.
    ASSERT_OK(test.layout->AddImage("Pic", block));
    // The two squares and the one image that succeeded; the three refused calls add nothing to the
    // count.
    EXPECT_EQ(test.layout->ChildrenCount(), 3u);
    EXPECT_EQ(test.layout->Last(), block->First());
    // The element before the image must be the fill that ended the page's content. An operator
    // left by one of the refused calls, such as a "q" or a "cm", would stand between them.
    EXPECT_EQ(block->First()->Previous()->Name(), "f");
}

// ReleaseLayout cuts the layout off from its page while the fixture still holds it. From then on
// it names no page and cannot save, and the delete that it carried is lost: the next layout has
// both squares again.
TEST(PageLayout, DetachedLayoutsAnswerAccessDenied)
{
    TPage test;
    ASSERT_OK(test.layout->Delete(*test.layout->ChildBlock(0)));
    test.page->ReleaseLayout();
    EXPECT_EQ(test.layout->PageId(), CPdfObjectIdentifier());
    EXPECT_EQ(test.layout->SaveChanges(), AccessDenied);
    CPdfAutoReleasePtr<CPdfPageLayout> fresh;
    ASSERT_OK(test.page->GetLayout(true, fresh));
    // The fixture keeps the old layout alive, so the new one cannot have been given its address
    // and the comparison proves that they are two objects.
    EXPECT_NE(fresh, test.layout);
    EXPECT_EQ(fresh->ChildrenCount(), 2u);
}

TEST(PageLayout, ForegroundStartsFromTheInitialState)
{
    TPage test;
    // The page's content leaves a scaling and a clip behind; the foreground draws as if alone.
    ASSERT_OK(test.page->SetContents(AsBytes("0.5 0 0 0.5 0 0 cm 0 0 10 10 re W n")));
    // Under the scaling left behind, this square would shrink to 25..45, and the clip of 10 units,
    // halved to 5 points, would hide it. Drawn from the initial state it covers 50..90, which
    // takes in pixel (80, 20).
    ASSERT_OK(test.page->SetForegroundContents(AsBytes("q 0 0 1 rg 50 50 40 40 re f Q")));
    // The task draws through the bitmap into this picture, which is read after the run. It is
    // declared before the bitmap and the task, and so outlives both.
    CPicture picture(100, 100);
    const CPdfAutoReleasePtr<CPictureBitmap> bitmap = PdfMake<CPictureBitmap>(picture);
    CPdfMatrix matrix;
    ASSERT_OK(test.page->MakeTransformMappingContentToRect(matrix, 0, 0, 100, 100));
    using enum CPdfPage::TLoadContentFlags;
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    // The two flags ask for the page's content and the foreground in one run, since it is the
    // state passing from one to the other that matters here.
    ASSERT_OK(CPdfLoadPageContentTask::Create(*test.page, matrix, bitmap, TPdfPixelFormat::Argb,
                                              DrawContent | DrawForegroundContent, nullptr, nullptr, nullptr, task));
    ASSERT_OK(task->Execute());
    EXPECT_EQ(picture.At(80, 20), kBlue);
}

namespace {

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa". An empty word is found at each position and at the end, which gives the size plus one.
size_t Count(std::string_view text, std::string_view word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

/// Each word that pdftotext finds on the first page, with the left and bottom of its box.
std::vector<std::tuple<std::string, double, double>> WordBoxes(const CTempDir& dir, std::string_view bytes)
{
    const std::string path = dir.Write("words.pdf", bytes);
    // With -bbox, pdftotext writes a line of HTML for each word, with its box in points counted
    // from the top left corner of the page.
    const std::string html = CommandOutput({"pdftotext", "-bbox", path, "-"});
    std::vector<std::tuple<std::string, double, double>> words;
    // Group 1 is xMin, group 2 is yMax and group 3 the word, which the tuple puts first. As y
    // grows downwards, yMax is the lower edge. The numbers are matched without a sign, so a word
    // whose box starts left of or above the page is not listed. Characters that HTML escapes stay
    // escaped.
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.emplace_back((*it)[3], std::stod((*it)[1]), std::stod((*it)[2]));
    return words;
}

}  // namespace

// One word of three lines is replaced, and the other five must keep their text and place. The two
// contents draw the same words by different operators, so that the result does not hang on how the
// lines were positioned.
TEST(PageLayout, ReplacesAWordOfLoadedTextInThePagesOwnFont)
{
    // Three lines, placed by "Td", or by "Tm" operators of different scales.
    const char* contents[] = {
        "BT /F1 12 Tf 10 80 Td (abc dd) Tj 0 -14 Td (ee ab) Tj 0 -14 Td (cd ba) Tj ET",
        "BT /F1 1 Tf 12 0 0 12 10 80 Tm (abc dd) Tj 10 0 0 10 10 66 Tm (ee ab) Tj 14 0 0 14 10 50 Tm (cd ba) Tj ET",
    };
    const CTempDir dir;
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        CPdfBuilder pdf;
        const int font = pdf.Add(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 97 /LastChar 101 /Widths [556 556 500 "
            "556 556] /Encoding /WinAnsiEncoding >>");
        // The space is not among the widths: Helvetica's own width stands for it.
        pdf.AddPage(content, "/Font << /F1 " + Ref(font) + " >>");
        const std::string original = pdf.Build();
        const auto before = WordBoxes(dir, original);
        // Three lines of two words. The loop below indexes both lists by the same number, so the
        // counts are settled before it runs.
        ASSERT_EQ(before.size(), 6u);

        CPdfDocumentPtr document = OpenEditableDocument(original);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        ASSERT_TRUE(layout && layout->ChildrenCount() >= 1);
        CPdfVariableTextBlock* block = layout->Child(0)->AsVariableTextBlock();
        ASSERT_TRUE(block);
        // "cab" has the letters of "abc" in another order and so the same width, 556 + 556 + 500.
        // The rest of the line need not shift, and the boxes can be compared without working out a
        // new position.
        ASSERT_OK(block->Replace(0, 3, u"cab"));
        ASSERT_OK(layout->SaveChanges());
        const std::string saved = SavedBytes(*document);
        const auto after = WordBoxes(dir, saved);

        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(std::get<0>(after[0]), "cab");
        // Word 0 is the replaced one, so its text is checked above and its box here. The half
        // point of tolerance leaves room for rounding but not for a line that has moved.
        for (size_t i = 0; i < after.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(std::get<0>(after[i]), std::get<0>(before[i])) << i;
            }
            EXPECT_NEAR(std::get<1>(after[i]), std::get<1>(before[i]), 0.5) << i;
            EXPECT_NEAR(std::get<2>(after[i]), std::get<2>(before[i]), 0.5) << i;
        }
        // The page's font had the characters: no other font comes in.
        const std::string fonts = CommandOutput({"pdffonts", dir.Write("fonts.pdf", saved)});
        // The saved file must list Helvetica once. A second entry would mean that the typed word
        // brought in a font of its own.
        EXPECT_EQ(Count(fonts, "Helvetica"), 1u) << fonts;
        // pdffonts prints two heading lines and one line for each font, so three line ends mean
        // one font.
        EXPECT_EQ(Count(fonts, "\n"), 3u) << fonts;
    }
}

// Inserts an image and a text into a page that ends with a scaling still in force, upright and
// turned by 90 degrees, and measures both in the saved file. Then one Undo has to restore the
// page.
TEST(PageLayout, InsertsAnImageAndTextAtThePointUnderAScalingLeftByTheContent)
{
    const CTempDir dir;
    for (const int32_t rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        CPdfBuilder pdf;
        // 300 x 150 pixels.
        const int picture = pdf.AddStream(
            "/Type /XObject /Subtype /Image /Width 300 /Height 150 /ColorSpace /DeviceGray /BitsPerComponent 8",
            std::string(300 * 150, '\x40'));
        // The last "cm" stands outside any "q ... Q", so it would double the size and the
        // coordinates of anything simply appended to the content. What is inserted has to be freed
        // from it.
        pdf.AddPage("q 1 0 0 rg 0 0 20 20 re f Q 2 0 0 2 0 0 cm", "",
                    "/MediaBox [0 0 200 200] /Rotate " + std::to_string(rotation));
        CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        // Taken through the same save as the later files, so that the comparison at the end is
        // between two files written in the same way.
        const std::string before = SavedBytes(*document);
        CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));

        // A block left empty is dropped again and leaves no step to undo.
        CPdfAutoReleasePtr<CPdfVariableTextBlock> text;
        CPdfRichTextStyle style;
        ASSERT_OK(style.SetFontFamily("Helvetica"));
        ASSERT_OK(style.SetFontSize(10, CPdfRichTextStyle::Unit::Pt));
        // The block gets no text before the save. CanUndo below is still false, so the save has
        // recorded no change for it, and the words counted later are those of the second block
        // alone.
        ASSERT_OK(layout->InsertTextBlock({40, 150}, style, text));
        ASSERT_OK(layout->SaveChanges());
        EXPECT_FALSE(document->CanUndo());

        // 300 pixels over 72 points: 300 dots an inch.
        CPdfAutoReleasePtr<CPdfImageLayout> image;
        // The factor is points for each pixel, 72 / 300 = 0.24. The image becomes 72 x 36 points.
        ASSERT_OK(layout->InsertImage({100, 100}, {uint32_t(picture), 0}, 0.24, image));
        ASSERT_OK(layout->InsertTextBlock({40, 150}, style, text));
        // A replacement of length 0 at offset 0 inserts. The tests type text this way throughout.
        ASSERT_OK(text->Replace(0, 0, u"Inserted"));
        ASSERT_OK(layout->SaveChanges());
        const std::string saved = SavedBytes(*document);
        const std::string path = dir.Write("inserted.pdf", saved);

        const std::string images = CommandOutput({"pdfimages", "-list", path});
        // The two numbers are the horizontal and vertical resolution in the table of pdfimages.
        // Had the page's scaling stayed in force, the image would be 144 points wide and the
        // columns would say 150.
        EXPECT_NE(images.find(" 300   300 "), std::string::npos) << images;
        const auto words = WordBoxes(dir, saved);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(std::get<0>(words[0]), "Inserted");
        // The baseline stands at the point, in the page's upright view.
        const CPdfPoint expected = rotation == 0 ? CPdfPoint{40, 200 - 150.0} : CPdfPoint{150, 40};
        EXPECT_NEAR(std::get<1>(words[0]), expected.x, 1) << saved;
        // The box reaches below the baseline by the font's descent, which is why this tolerance is
        // wider than the one for x.
        EXPECT_NEAR(std::get<2>(words[0]), expected.y, 4) << saved;
        // One font, embedded ("emb") and with a Unicode map ("uni").
        const std::string fonts = CommandOutput({"pdffonts", path});
        std::smatch columns;
        // The three yes/no columns are "emb", "sub" and "uni", followed by the number and
        // generation of the font object. The pattern is tied to the end of the output, so it reads
        // the last font listed.
        ASSERT_TRUE(std::regex_search(fonts, columns, std::regex(R"((yes|no) +(yes|no) +(yes|no) +\d+ +\d+\n$)")))
            << fonts;
        EXPECT_EQ(columns[1], "yes") << fonts;
        EXPECT_EQ(columns[3], "yes") << fonts;
        EXPECT_EQ(Count(fonts, "\n"), 3u) << fonts;

        // The image and the text went in with one SaveChanges, so one Undo has to take both back.
        // The comparison of whole pictures would show a trace of either.
        ASSERT_OK(document->Undo());
        EXPECT_EQ(RenderPage(*LoadPage(*OpenEditableDocument(SavedBytes(*document)))).Pixels(),
                  RenderPage(*LoadPage(*OpenEditableDocument(before))).Pixels());
    }
}

// A deleted block must not stay recorded as the focused or the foreground one, since the layout
// may be the last to let go of it. Checked first for a loaded block, then for a new one that has
// no text yet.
TEST(PageLayout, DeletingTheFocusedBlockLetsTheFocusMoveOn)
{
    TPage test;
    // A reference of our own keeps the block alive past the delete, so that it can still be asked
    // whether it has the focus.
    CPdfLayoutBlockPtr deleted = PdfRetain(test.layout->ChildBlock(0));
    ASSERT_OK(deleted->Focus());
    ASSERT_TRUE(deleted->IsFocused());
    ASSERT_OK(test.layout->Delete(*deleted));
    EXPECT_FALSE(deleted->IsFocused());
    deleted = nullptr;  // The tree held the last other reference.
    // The focus moves on when the block that had it no longer exists. That works only if the
    // delete has already cleared the layout's note of it.
    ASSERT_OK(test.layout->ChildBlock(0)->Focus());
    EXPECT_TRUE(test.layout->ChildBlock(0)->IsFocused());

    // The same for the block that waits for its first text, and the foreground that shows it.
    CPdfRichTextStyle style;
    ASSERT_OK(style.SetFontFamily("Helvetica"));
    ASSERT_OK(style.SetFontSize(10, CPdfRichTextStyle::Unit::Pt));
    CPdfAutoReleasePtr<CPdfVariableTextBlock> pending;
    ASSERT_OK(test.layout->InsertTextBlock({40, 40}, style, pending));
    ASSERT_OK(pending->Focus());
    // This block has the focus and is the foreground element at once, so the delete has to clear
    // two notes. The second is checked by ForegroundElement being null.
    ASSERT_OK(test.layout->SetForegroundElement(pending));
    ASSERT_OK(test.layout->Delete(*pending));
    pending = nullptr;
    EXPECT_EQ(test.layout->ForegroundElement(), nullptr);
    ASSERT_OK(test.layout->ChildBlock(0)->Focus());
    ASSERT_OK(test.layout->SaveChanges());
    // The red square was deleted in the first half and the pending block never had text; the blue
    // square must come through the save untouched.
    EXPECT_EQ(RenderPage(*LoadPage(*test.document)).At(80, 20), kBlue);
}

// A page whose content cannot be read as a whole gives no layout, because saving from a partial
// one would drop the rest. Each case breaks the second of two content parts in another way.
TEST(PageLayout, ContentThatCannotBeReadFailsTheLoad)
{
    // Each /Length counts exactly the bytes that stand in its stream, 14, 17 and 8, so the file's
    // own structure is sound and the trouble lies in the content or its filter.
    const struct {
        std::string_view what, contents;
    } cases[] = {
        {"a string left open", "<< /Length 14 >> stream\n0 0 m (unended\nendstream"},
        {"a dictionary left open", "<< /Length 17 >> stream\n/P << /MCID 0 BDC\nendstream"},
        {"a stream of an unknown filter", "<< /Length 8 /Filter /NoSuchDecode >> stream\nunknown.\nendstream"},
        {"an array element that is no stream", "42"},
    };
    for (const auto& [what, contents] : cases) {
        CPdfBuilder pdf;
        const int good = pdf.AddStream("", "0 0 1 rg 10 10 20 20 re f");
        const int bad = pdf.Add(contents);
        // The readable part comes first, so the load has already taken in a square when it meets
        // the bad part. It still has to fail.
        pdf.AddPage("", "", "/MediaBox [0 0 100 100] /Contents [" + Ref(good) + " " + Ref(bad) + "]");
        const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        EXPECT_NE(page->GetLayout(true, layout), None) << what;
        // On failure the out parameter stays null; the caller is not handed what had been read up
        // to that point.
        EXPECT_EQ(layout, nullptr) << what;
    }
}

TEST(PageLayout, FormattingLoadedTextAnswersTheRangeInTheOffsetsAfterIt)
{
    // The code "a" shows the two characters "fi": it counts one, laid out again too, until a format takes it out of
    // the font that showed it.
    CPdfBuilder pdf;
    // The map gives code 61, "a", the two characters "f" and "i", and code 62, "b", itself. The
    // page's "bab" thus reads "bfib" while it consists of three codes.
    const int map = pdf.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                      "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                      "2 beginbfchar <61> <00660069> <62> <0062> endbfchar\n"
                                      "endcmap CMapName currentdict /CMap defineresource pop end end");
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 97 /LastChar 98 /Widths "
                             "[556 556] /Encoding /WinAnsiEncoding /ToUnicode " +
                             Ref(map) + " >>");
    pdf.AddPage("BT /F1 12 Tf 10 50 Td (bab) Tj ET", "/Font << /F1 " + Ref(font) + " >>");
    const std::string file = pdf.Build();

    CPdfRichTextStyle bold;
    ASSERT_OK(bold.SetFontWeight(700));
    CPdfRichTextStyle centred;
    ASSERT_OK(centred.SetTextAlign(CPdfRichTextStyle::TAlign::Center));
    using TRange = CPdfVariableTextBlock::TTextRange;
    // Each case formats offset 1, length 2, which is the "a" and the last "b" as loaded, and gives
    // the length that the whole block has afterwards.
    const struct {
        std::string_view what;
        std::function<TPdfError(CPdfVariableTextBlock&, TRange&)> format;
        size_t length;  // Of the block after the format: bold is another font
    } cases[] = {
        {"characters", [&](auto& block, TRange& range) { return block.Format(1, 2, bold, true, &range); }, 4},
        {"paragraphs", [&](auto& block, TRange& range) { return block.FormatParagraphs(1, 2, centred, &range); }, 3},
    };
    for (const auto& [what, format, length] : cases) {
        SCOPED_TRACE(what);
        const CPdfDocumentPtr document = OpenEditableDocument(file);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        ASSERT_TRUE(layout && layout->ChildrenCount() == 1);
        CPdfVariableTextBlock& block = *layout->Child(0)->AsVariableTextBlock();
        // Three, not the four letters that the text reads: the code with two characters counts as
        // one.
        ASSERT_EQ(block.ContentLength(), 3u);

        TRange formatted;
        ASSERT_OK(format(block, formatted));
        EXPECT_EQ(formatted.offset, 1u);
        // The range runs from offset 1 to the end, so it is one shorter than the block. Bold
        // splits "fi" into two characters: the block grows from 3 to 4 and the range from 2 to 3.
        // Centring keeps the font, so block and range stay at 3 and 2.
        EXPECT_EQ(formatted.length, length - 1);
        ASSERT_EQ(block.ContentLength(), length);
        CPdfStringBuffer text;
        ASSERT_OK(block.GetText(formatted.offset, formatted.length, text));
        EXPECT_EQ(text.View(), u"fib") << "the range names what was formatted";
    }
}

namespace {

/// The content of the saved file's first page, as qpdf decodes it.
std::string SavedContent(const CTempDir& dir, const std::string& saved)
{
    // In its QDF form qpdf writes the streams uncompressed and puts a comment before the content
    // of each page, which serves as the landmark below.
    const std::string pages =
        CommandOutput({"qpdf", "--qdf", "--object-streams=disable", dir.Write("p.pdf", saved), "-"});
    // The 7 is the length of "stream\n", so the result starts at the first byte of the content. It
    // runs up to "endstream" and includes the line end before it.
    const size_t begin = pages.find("stream\n", pages.find("%% Contents for page 1")) + 7;
    return pages.substr(begin, pages.find("endstream", begin) - begin);
}

/// The marked-content depth at each string that the saved page shows, in content order, with its operand.
std::vector<std::pair<std::string, int>> MarkedDepths(const CTempDir& dir, const std::string& saved)
{
    // Follows the content token by token, raising the depth at "BDC" and "BMC" and lowering it at
    // "EMC". A string shown at depth 0 belongs to no marked content.
    const std::string content = SavedContent(dir, saved);
    std::vector<std::pair<std::string, int>> shown;
    int depth = 0;
    std::string operand;
    std::istringstream tokens(content);
    // Tokens are split at white space, so a string with a space in it would be reported by its
    // last piece alone. The strings used here are single words. Text shown by "TJ" is not
    // recorded.
    for (std::string token; tokens >> token;) {
        if (token == "BDC" || token == "BMC")
            ++depth;
        else if (token == "EMC")
            --depth;
        else if (token == "Tj")
            shown.emplace_back(operand, depth);
        // Set after the token has been looked at, so that on reaching "Tj" it still holds the
        // token before it, the string.
        operand = token;
    }
    return shown;
}

}  // namespace

TEST(PageLayout, RewrittenContentKeepsTheValueOfEveryNumber)
{
    // Six operands for one "cm", picked to be lost by narrow number types: 2147483648 is one more
    // than a signed 32-bit integer holds, 1099511627776 is 2 to the 40th, 0.0000152587890625 is 2
    // to the -16th, and 123456789.123456789 needs more digits than a float has.
    const std::vector<std::string> numbers = {"0.0000001",  "0.0000152587890625", "123456789.123456789",
                                              "2147483648", "1099511627776",      "299.0000001"};
    std::string content = "q";
    for (const std::string& number : numbers)
        content += ' ' + number;
    content += " cm 0 0 1 1 re f Q";
    CPdfBuilder pdf;
    pdf.AddPage(content, "");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const auto page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    ASSERT_OK(page->GetLayout(true, layout));
    // Rewrites the content from the layout although nothing was edited, and Serialize then puts it
    // into the document.
    ASSERT_OK(layout->UpdateContents());
    ASSERT_OK(page->Serialize());

    const std::string written = SavedContent(CTempDir(), SavedBytes(*document));
    // If the saved content were still the original text, the numbers would agree without having
    // been written at all, and the checks below would prove nothing.
    ASSERT_NE(written.substr(0, written.find("cm")), content.substr(0, content.find("cm")));  // Written anew.
    std::istringstream tokens(written);
    std::vector<std::string> operands;
    // Collects what stands before "cm". The first token is the "q", so there is one more than the
    // numbers, and number i is found at i + 1.
    for (std::string token; tokens >> token && token != "cm";)
        operands.push_back(token);
    ASSERT_EQ(operands.size(), numbers.size() + 1) << written;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // PDF has no exponent notation for numbers, so a small value has to be spelled out with
        // its zeros.
        EXPECT_EQ(operands[i + 1].find_first_of("eE"), std::string::npos) << operands[i + 1];
        // The values are compared, not the spelling: the writer may choose other digits as long as
        // they read back as the same double.
        EXPECT_EQ(std::stod(operands[i + 1]), std::stod(numbers[i])) << operands[i + 1];
    }
}

// The page ends inside its last marked-content sequence but for the "EMC". New text placed before
// that operator would count as part of the /Span with MCID 20.
TEST(PageLayout, InsertsTextOutsideTheMarkedContentThatEndsThePage)
{
    const CTempDir dir;
    CPdfBuilder pdf;
    pdf.AddPage("/P << /MCID 0 >> BDC BT /F1 12 Tf 20 150 Td (Old) Tj ET EMC /Span << /MCID 20 >> BDC BT /F1 12 Tf 20 "
                "120 Td (Last) Tj ET EMC",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 200 200]");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    ASSERT_OK(page->GetLayout(true, layout));
    CPdfRichTextStyle style;
    ASSERT_OK(style.SetFontFamily("Helvetica"));
    ASSERT_OK(style.SetFontSize(10, CPdfRichTextStyle::Unit::Pt));
    CPdfAutoReleasePtr<CPdfVariableTextBlock> text;
    ASSERT_OK(layout->InsertTextBlock({20, 50}, style, text));
    ASSERT_OK(text->Replace(0, 0, u"New"));
    ASSERT_OK(layout->SaveChanges());
    const auto shown = MarkedDepths(dir, SavedBytes(*document));
    // One entry for each of the three words, in content order; the new block comes last because it
    // was appended.
    ASSERT_EQ(shown.size(), 3u);
    using TShown = std::pair<std::string, int>;
    EXPECT_EQ(shown[0], TShown("(Old)", 1));
    EXPECT_EQ(shown[1], TShown("(Last)", 1));
    EXPECT_EQ(shown[2].second, 0) << shown[2].first;
}

// The middle element is, in turn, a bare path, a group, an image, a form and a text. The red
// square before it and the blue one after it must keep their colours, although some of the middles
// set the fill colour outside a group.
TEST(PageLayout, DeletingAnElementBetweenOthersIsAnEditThatIsSavedAndUndone)
{
    // A green element between a red square and a blue one; deleting it takes only the green away.
    const char* middles[] = {
        "0 1 0 rg 40 40 20 20 re f",
        "q 0 1 0 rg 40 40 20 20 re f Q",
        "q 20 0 0 20 40 40 cm /Pic Do Q",
        "q 20 0 0 20 40 40 cm /Frm Do Q",
        "BT 0 1 0 rg /F1 30 Tf 40 40 Td (I) Tj ET",
    };
    for (const char* middle : middles) {
        SCOPED_TRACE(middle);
        CPdfBuilder pdf;
        // One green pixel. The length 3 has to be given, because the data starts with a zero byte,
        // at which a plain string literal would end.
        const int picture = pdf.AddStream(
            "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
            std::string("\x00\xFF\x00", 3));
        // The form's square is one unit wide; the matrix before "Do" enlarges it to 20, the same
        // place and size as the other middles but the text.
        const int form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 1 0 rg 0 0 1 1 re f");
        const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
        pdf.AddPage(std::string("1 0 0 rg 0 0 20 20 re f ") + middle + " 0 0 1 rg 70 70 20 20 re f",
                    "/XObject << /Pic " + Ref(picture) + " /Frm " + Ref(form) + " >> /Font << /F1 " + Ref(font) +
                        " >>");
        CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        // Whichever way the middle is written, it counts as one child, so it can be deleted as
        // index 1.
        ASSERT_EQ(layout->ChildrenCount(), 3u);
        const CPicture before = RenderPage(*page);
        ASSERT_EQ(before.At(52, 52) & 0xFF00FF00, 0xFF00FF00u);

        ASSERT_OK(layout->Delete(*layout->ChildBlock(1)));
        EXPECT_TRUE(layout->IsModified());
        ASSERT_OK(layout->SaveChanges());
        EXPECT_TRUE(document->CanUndo());
        // Read back from the saved bytes, so that the check covers the file and not just the
        // document in memory.
        const CPicture saved = RenderPage(*LoadPage(*OpenEditableDocument(SavedBytes(*document))));
        EXPECT_EQ(saved.At(52, 52), CPicture::kWhite);
        EXPECT_EQ(saved.At(10, 90), kRed);
        EXPECT_EQ(saved.At(80, 20), kBlue);

        ASSERT_OK(document->Undo());
        // Compared with the rendering from before the delete, which suits all the middles alike,
        // the image and the text included.
        EXPECT_EQ(RenderPage(*LoadPage(*document)).At(52, 52), before.At(52, 52));
    }
}

TEST(PageLayout, WordGapsOfMovesAlongTheLineStaySpacesThroughAnEdit)
{
    // Word gaps made by "TJ" numbers and by moves on the baseline, and glyphs placed one by one under a flipped
    // matrix: each line loads as one block whose spaces the edit keeps.
    const char* contents[] = {
        "BT /F1 12 Tf 10 80 Td [(abc)-250(dd)-300(ee)] TJ ET",
        "BT /F1 12 Tf 10 80 Td (abc) Tj 22 0 Td (dd) Tj 17 0 Td (ee) Tj ET",
        "BT /F1 12 Tf 1 0 0 -1 10 80 Tm (a) Tj 6.672 0 Td (b) Tj 6.672 0 Td (c) Tj 9 0 Td (dd) Tj 16 0 Td (ee) Tj ET",
    };
    const CTempDir dir;
    // A gap counts as a space by its width. Helvetica's space at 12 points is 3.34 wide, and the
    // gaps here run from 2.66 to 3.66: "abc" takes 1612 x 0.012 = 19.34, so a move of 22 leaves
    // 2.66, and a "TJ" number of -300 gives 0.3 x 12 = 3.6.
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        CPdfBuilder pdf;
        const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        pdf.AddPage(content, "/Font << /F1 " + Ref(font) + " >>");
        CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        // The moves between the words must not split the line: one child holds all of it.
        ASSERT_EQ(layout->ChildrenCount(), 1u);
        CPdfVariableTextBlock* block = layout->Child(0)->AsVariableTextBlock();
        ASSERT_TRUE(block);
        CPdfStringBuffer text;
        ASSERT_OK(block->GetText(0, block->ContentLength(), text));
        // The spaces are read from the gaps alone, as no string on the page contains one.
        EXPECT_EQ(text.View(), u"abc dd ee");
        ASSERT_OK(block->Replace(0, 0, u"xy "));
        ASSERT_OK(layout->SaveChanges());
        std::string words;
        // The words are joined with a bar, so a space lost by the edit shows up as two words run
        // together, "abcdd|" in place of "abc|dd|".
        for (const auto& word : WordBoxes(dir, SavedBytes(*document)))
            words += std::get<0>(word) + "|";
        EXPECT_EQ(words, "xy|abc|dd|ee|");
    }
}

TEST(PageLayout, TextEditedInTheForegroundIsSavedWithTheFontsOfTheFile)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.AddPage("BT /F1 12 Tf 10 80 Td (abc dd) Tj ET 0 0 1 rg 70 10 20 20 re f", "/Font << /F1 " + Ref(font) + " >>");
    CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    ASSERT_OK(page->GetLayout(true, layout));
    CPdfVariableTextBlock* block = layout->Child(0)->AsVariableTextBlock();
    ASSERT_TRUE(block);
    // While the block is the foreground element, its edits are shown by the foreground content,
    // which UpdateForegroundContents renews. SaveChanges then has to bring the text into the
    // page's own content, where the words below are looked for.
    ASSERT_OK(layout->SetForegroundElement(block));
    ASSERT_OK(block->Replace(0, 0, u"ee "));
    ASSERT_OK(layout->UpdateForegroundContents());
    ASSERT_OK(layout->SaveChanges());
    EXPECT_TRUE(document->CanUndo());
    const CTempDir dir;
    std::string words;
    for (const auto& word : WordBoxes(dir, SavedBytes(*document)))
        words += std::get<0>(word) + "|";
    EXPECT_EQ(words, "ee|abc|dd|");
    // The blue square lies at 70..90 by 10..30, so pixel (80, 80) is its middle. It checks that
    // the saving of the text left the rest of the page alone.
    EXPECT_EQ(RenderPage(*LoadPage(*OpenEditableDocument(SavedBytes(*document)))).At(80, 80), kBlue);
}

namespace {

/// A document of the file opened for editing, with its first page and that page's layout.
struct TEdited {
    // Opens the file and loads the page in the initialiser list, then the layout. A file without a
    // layout throws, so a test that gets past this line can use all three members.
    explicit TEdited(const std::string& file) : document(OpenEditableDocument(file)), page(LoadPage(*document))
    {
        REQUIRE_OK(page->GetLayout(true, layout));
        if (!layout)
            throw std::runtime_error("no layout");
    }

    /// The layout's first child as a text block, or null.
    CPdfVariableTextBlock* FirstBlock() const
    {
        // Looks at child 0 and no deeper, so it answers null for an empty page and also where the
        // first child is a group that has a text block inside it.
        return layout->ChildrenCount() > 0 ? layout->Child(0)->AsVariableTextBlock() : nullptr;
    }

    /// The first text block, depth first; throws when there is none.
    CPdfVariableTextBlock& FirstTextBlock() const
    {
        // Held in a std::function so that the lambda can call itself by name. An element is tried
        // before its children, and the loop ends as soon as one of them yields a block.
        const std::function<CPdfVariableTextBlock*(CPdfLayoutElement&)> find = [&](CPdfLayoutElement& element) {
            CPdfVariableTextBlock* block = element.AsVariableTextBlock();
            for (size_t i = 0; !block && i < element.ChildrenCount(); ++i)
                block = find(*element.Child(i));
            return block;
        };
        // The reference stays good while the layout keeps the block; the caller gets no share in
        // its ownership.
        if (CPdfVariableTextBlock* block = find(*layout))
            return *block;
        throw std::runtime_error("no text block");
    }

    // Must stand before page, which the constructor loads from it: members are initialised in the
    // order of their declaration, whatever the initialiser list says. Destruction runs the other
    // way round, the layout first.
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
};

}  // namespace

TEST(PageLayout, CodesWithoutTextKeepTheirCodesAndFontThroughAnEdit)
{
    // A composite font without ToUnicode shows three codes that have no text; the typed word takes another font.
    for (const char* toUnicode : {"", "/ToUnicode /Identity-H"}) {
        // In the second round /ToUnicode is the name of a predefined CMap instead of a stream with
        // a map. The outcome has to be the same as without the entry.
        SCOPED_TRACE(toUnicode);
        CPdfBuilder pdf;
        const int cid = pdf.Add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Face /CIDSystemInfo << /Registry "
                                "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /CIDToGIDMap /Identity "
                                "/FontDescriptor << /Type /FontDescriptor /FontName /Face /Flags 4 /FontBBox [0 -200 "
                                "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >> >>");
        const int font = pdf.Add("<< /Type /Font /Subtype /Type0 /BaseFont /Face /Encoding /Identity-H " +
                                 std::string(toUnicode) + " /DescendantFonts [" + Ref(cid) + "] >>");
        // Three times the two-byte code 1234. Nothing says which character it stands for, so the
        // edit cannot find it again by its text and has to carry the code along.
        pdf.AddPage("BT /F1 12 Tf 10 80 Td <123412351234> Tj ET", "/Font << /F1 " + Ref(font) + " >>");
        const TEdited edited(pdf.Build());
        ASSERT_EQ(edited.layout->ChildrenCount(), 1u);
        CPdfVariableTextBlock* block = edited.FirstBlock();
        ASSERT_TRUE(block);
        ASSERT_OK(block->Replace(0, 0, u"ab"));
        ASSERT_OK(edited.layout->SaveChanges());
        const std::string content = SavedContent(CTempDir(), SavedBytes(*edited.document));
        // The codes must still be one string, right after F1 is selected at 12 points. The typed
        // "ab" is not looked at here.
        EXPECT_NE(content.find("/F1 12 Tf\n<123412351234> Tj"), std::string::npos) << content;
    }
}

TEST(PageLayout, TextInAType3FontAndStylesWithoutAFamilyAreEdited)
{
    // Glyphs of 500 units under a matrix of 0.002: as wide as their size.
    CPdfBuilder pdf;
    // The procedure declares an advance of 1000 while /Widths says 500. The expected 40 points
    // follow from /Widths: 500 x 0.002 x 10 points for each of four glyphs; the procedure's figure
    // would give 80.
    const int procedure = pdf.AddStream("", "1000 0 0 0 500 500 d1 0 0 500 500 re f");
    const int font = pdf.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 500] /FontMatrix [0.002 0 0 0.002 0 "
                             "0] /CharProcs << /sq " +
                             Ref(procedure) +
                             " >> /Encoding << /Type /Encoding /Differences [97 /sq] >> /FirstChar 97 /LastChar 97 "
                             "/Widths [500] >>");
    pdf.AddPage("BT /T3 10 Tf 20 50 Td (aaaa) Tj ET", "/Font << /T3 " + Ref(font) + " >>");
    const TEdited edited(pdf.Build());
    CPdfPageLayout* layout = edited.layout.Ptr();
    ASSERT_EQ(layout->ChildrenCount(), 1u);
    CPdfVariableTextBlock* block = edited.FirstBlock();
    ASSERT_TRUE(block);
    EXPECT_NEAR(block->BoundingBox().Width(), 40, 0.01);
    // The glyphs stand at 20..60 by 50..60, so this point falls into the fourth. It would miss a
    // block whose width was taken too small.
    EXPECT_EQ(layout->ElementAtPoint({55, 53}, 0, CPdfLayoutRoot::kAnyElement), block);

    // The font has a glyph for code 97 alone, so the "b" has to come from another font, within the
    // same block as the glyphs of the Type 3 font.
    ASSERT_OK(block->Replace(0, 0, u"b"));
    CPdfRichTextStyle larger;
    ASSERT_OK(larger.SetFontSize(20, CPdfRichTextStyle::Unit::Pt));
    // Covers the typed letter and the loaded ones, so a change of size has to work for the Type 3
    // text as well.
    ASSERT_OK(block->Format(0, block->ContentLength(), larger, true));

    // New blocks of a style without a family, one after another.
    CPdfRichTextStyle sized;
    ASSERT_OK(sized.SetFontSize(12, CPdfRichTextStyle::Unit::Pt));
    // Two blocks, so that the second insertion meets whatever the first one has set up for a style
    // that names no family.
    for (const double y : {8, 25}) {
        CPdfAutoReleasePtr<CPdfVariableTextBlock> text;
        ASSERT_OK(layout->InsertTextBlock({20, y}, sized, text));
        ASSERT_OK(text->Replace(0, 0, u"new"));
    }
    ASSERT_OK(layout->SaveChanges());
    std::string words;
    const CTempDir dir;
    for (const auto& word : WordBoxes(dir, SavedBytes(*edited.document)))
        words += std::get<0>(word) + "|";
    EXPECT_NE(words.find("new|new|"), std::string::npos) << words;
}

TEST(PageLayout, BlocksLoadedInOneStyleShareItAndAreStyledApart)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Three "Tm" matrices far apart make three blocks. The first two share font, size and colour;
    // the "rg" before the third changes its colour to red. Nothing is drawn in this test, so the
    // positions need not lie on a visible page.
    pdf.AddPage(
        "BT /F1 10 Tf 1 0 0 1 20 700 Tm (ab) Tj 1 0 0 1 300 500 Tm (cd) Tj 1 0 0 rg 1 0 0 1 20 300 Tm (ef) Tj ET",
        "/Font << /F1 " + Ref(font) + " >>");
    const TEdited edited(pdf.Build());
    ASSERT_EQ(edited.layout->ChildrenCount(), 3u);
    CPdfVariableTextBlock* blocks[3];
    // The assignment inside the check is intended: it stores the block and fails the test if the
    // child is no text block.
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(blocks[i] = edited.layout->Child(i)->AsVariableTextBlock());
    // The style of the run that holds the block's first node. EnsureTree comes first because the
    // paragraph's nodes are reached through the tree.
    const auto runStyle = [](CPdfVariableTextBlock& block) {
        REQUIRE_OK(block.EnsureTree());
        return block.Paragraph(0).FirstNode()->Parent()->Extension().Style();
    };
    EXPECT_EQ(runStyle(*blocks[0]), runStyle(*blocks[1]));
    // Compares addresses: both blocks refer to one and the same default style, which is why the
    // edits below have to give a block its own before changing it.
    EXPECT_EQ(&blocks[0]->DefaultStyle(), &blocks[1]->DefaultStyle());
    EXPECT_NE(runStyle(*blocks[0]), runStyle(*blocks[2])) << "another colour is another style";

    // Formatting one block, or changing its defaults, leaves the others as they were loaded.
    CPdfRichTextStyle larger;
    ASSERT_OK(larger.SetFontSize(20, CPdfRichTextStyle::Unit::Pt));
    // Two characters are the whole of "ab", so the size at offset 0 afterwards is that of the
    // format.
    ASSERT_OK(blocks[0]->Format(0, 2, larger, true));
    CPdfRichTextStyle blue;
    blue.SetColor(0x0000FF);
    // Changes the defaults of the second block. With Clear the new colour also wins over the one
    // that its loaded text had, as the expected blue shows.
    ASSERT_OK(blocks[1]->UpdateDefaultStyle(blue, CPdfVariableTextBlock::TElementStyles::Clear));
    const struct {
        double size;
        uint32_t color;
    } expected[] = {{20, 0x000000}, {10, 0x0000FF}, {10, 0xFF0000}};
    // Each block shows its own change and nobody else's: the first is larger but still black, the
    // second blue but still 10 points, the third red and 10 points as loaded.
    for (size_t i = 0; i < 3; ++i) {
        CPdfRichTextStyle style;
        ASSERT_OK(blocks[i]->GetStyle(0, style));
        EXPECT_EQ(style.GetFontSize()->value, expected[i].size) << i;
        EXPECT_EQ(style.GetColor(), expected[i].color) << i;
    }
}

namespace {

// Serves both as the program that files embed and as the source from which the Python helpers
// derive other programs, so the tests that use it need this font installed.
const std::string kSansFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

/// The TrueType program with only the glyphs of the characters, as a subset that a writer embeds.
std::string SubsetProgram(const std::string& path, std::string_view characters)
{
    // After "-c" the arguments start at sys.argv[1]: the path, then the characters. The font goes
    // to a memory buffer first, because saving it moves back and forth in the output, and a pipe
    // cannot do that. It leaves as raw bytes, with no text encoding in between.
    return CommandOutput({"/usr/bin/python3", "-c", R"(
import io, sys
from fontTools import subset
options = subset.Options()
font = subset.load_font(sys.argv[1], options)
subsetter = subset.Subsetter(options)
subsetter.populate(text=sys.argv[2])
subsetter.subset(font)
output = io.BytesIO()
font.save(output)
sys.stdout.buffer.write(output.getvalue()))",
                          path, std::string(characters)});
}

/// The font with the glyphs of the characters left empty, as the subsets of some writers have them.
std::string WithoutOutlines(const std::string& path, std::string_view characters)
{
    // The character map still leads to these glyphs; only their outlines are gone. Looking a
    // character up in the map is therefore not enough to know that the font can draw it.
    return CommandOutput({"/usr/bin/python3", "-c", R"(
import io, sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph
font = TTFont(sys.argv[1])
for character in sys.argv[2]:
    font["glyf"][font.getBestCmap()[ord(character)]] = Glyph()
output = io.BytesIO()
font.save(output)
sys.stdout.buffer.write(output.getvalue()))",
                          path, std::string(characters)});
}

/// DejaVu Sans, whose program names the family given.
std::string DejaVuOfFamily(std::string_view family)
{
    // Name records 1 and 16 hold the family and the typographic family. The PostScript name stays
    // DejaVuSans, so the program's family and the font's name can be made to disagree.
    return CommandOutput({"/usr/bin/python3", "-c", R"(
import io, sys
from fontTools.ttLib import TTFont
font = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
for record in font["name"].names:
    if record.nameID in (1, 16):
        record.string = sys.argv[1]
output = io.BytesIO()
font.save(output)
sys.stdout.buffer.write(output.getvalue()))",
                          std::string(family)});
}

/// Widths of 556 for the printable ASCII codes.
std::string AsciiWidths()
{
    // /Widths needs one entry for each code from /FirstChar to /LastChar, 126 - 32 + 1 = 95 here.
    // Keep the loop's bounds and the two entries in step.
    std::string widths = "/FirstChar 32 /LastChar 126 /Widths [";
    for (int code = 32; code <= 126; ++code)
        widths += "556 ";
    return widths + "]";
}

/// A font dictionary whose descriptor names the font and embeds the program, if there is one.
std::string FontWithDescriptor(CPdfBuilder& pdf, std::string_view subtype, std::string_view name,
                               std::string_view entries, std::string_view program, std::string_view descriptor = "")
{
    // Without a program there is no /FontFile2, and the font counts as not embedded. With one, its
    // stream is added first, because the reference to it is needed in the text below.
    const std::string file = program.empty() ? "" : " /FontFile2 " + Ref(pdf.AddStream("", program));
    return "<< /Type /Font /Subtype /" + std::string(subtype) + " /BaseFont /" + std::string(name) + " " +
           std::string(entries) + " /FontDescriptor << /Type /FontDescriptor /FontName /" + std::string(name) +
           " /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 " +
           std::string(descriptor) + file + " >> >>";
}

}  // namespace

TEST(PageLayout, LoadedTextAnswersItsFamilyAndThatFamilyChoosesItsFace)
{
    const std::string widths = AsciiWidths() + " /Encoding /WinAnsiEncoding";
    // The first four fields make the font; `family` is what the loaded text must answer, and
    // `face` the installed face that new text of that style must take. An empty face skips the
    // second half.
    const struct {
        std::string_view subtype, name, programFamily, descriptor, family, face;
    } cases[] = {
        // The program's own family, then the descriptor's, then the name's.
        {"TrueType", "ABCDEF+DejaVuSans", "DejaVu Sans", "", "DejaVu Sans", "DejaVuSans"},
        {"TrueType", "GillSans-Bold", "", "/FontFamily (Gill Sans)", "Gill Sans", ""},
        {"TrueType", "TimesNewRomanPS-BoldMT", "", "/FontWeight 700", "Times New Roman", "LiberationSerif-Bold"},
        {"Type1", "ABCDEF+Times-Italic", "", "", "Times", "NimbusRoman-Italic"},
        {"TrueType", "Arial,Bold", "", "", "Arial", "LiberationSans-Bold"},
        // A family that no installed face has leaves the face to the font's name.
        {"TrueType", "ABCDEF+DejaVuSans", "Unheard Sans", "", "Unheard Sans", "DejaVuSans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        CPdfBuilder pdf;
        // Python runs only for the cases that name a family; the others leave the program empty
        // and so describe a font that is not embedded.
        const std::string program = c.programFamily.empty() ? "" : DejaVuOfFamily(c.programFamily);
        const int font = pdf.Add(FontWithDescriptor(pdf, c.subtype, c.name, widths, program, c.descriptor));
        pdf.AddPage("BT /F1 12 Tf 10 80 Td (abc) Tj ET", "/Font << /F1 " + Ref(font) + " >>");
        const TEdited edited(pdf.Build());
        CPdfVariableTextBlock* block = edited.FirstBlock();
        ASSERT_TRUE(block);
        CPdfRichTextStyle style;
        ASSERT_OK(block->GetStyle(1, style));
        ASSERT_EQ(style.FontFamily().Size(), 1u);
        EXPECT_EQ(std::string_view(style.FontFamily()[0]), c.family);
        // No face is expected for this family, so nothing is claimed about which one new text
        // would take.
        if (c.face.empty())
            continue;

        // New text of that family, weight and slant takes the face that stands for the font.
        CPdfAutoReleasePtr<CPdfVariableTextBlock> text;
        // The style read from the loaded text goes into a new block as it is, so its family,
        // weight and slant choose the face.
        ASSERT_OK(edited.layout->InsertTextBlock({10, 40}, style, text));
        ASSERT_OK(text->Replace(0, 0, u"new"));
        ASSERT_OK(edited.layout->SaveChanges());
        // A page's font of that face shows the letters that it has, and nothing else is written for them.
        const CTempDir dir;
        const std::string path = dir.Write("fonts.pdf", SavedBytes(*edited.document));
        std::istringstream fonts(CommandOutput({"pdffonts", path}));
        // True where the page's own font is a subset of the expected face: "ABCDEF+DejaVuSans"
        // ends with "+DejaVuSans". Then the page's font itself may serve as the face; for
        // "ABCDEF+Times-Italic" with NimbusRoman-Italic it may not.
        const bool isPagesFace = c.name.ends_with("+" + std::string(c.face));
        bool isFound = false;
        size_t others = 0;
        for (std::string line; std::getline(fonts, line);) {
            // The face is listed either by its bare name or behind a subset tag and a plus sign.
            // The space after the name keeps "LiberationSans" from matching "LiberationSans-Bold".
            const bool isFace = line.starts_with(std::string(c.face) + " ") ||
                                line.find("+" + std::string(c.face) + " ") != std::string::npos;
            const bool isPages = line.starts_with(std::string(c.name) + " ");
            // The line of the page's font is judged by isPagesFace alone, so that its name cannot
            // count as the expected face by accident.
            isFound |= isPages ? isPagesFace : isFace;
            // Counts embedded fonts that are neither the page's nor the expected face. The heading
            // lines have no "yes" column and so do not count.
            others += !isPages && !isFace && line.find(" yes ") != std::string::npos;
        }
        // str() gives the whole output again, although the loop has read the stream to its end.
        EXPECT_EQ(others, 0u) << fonts.str();
        EXPECT_TRUE(isFound) << fonts.str();
    }
}

TEST(PageLayout, TypedTextTakesThePagesFontForEachGlyphThatItShows)
{
    // The page shows "qv", and two characters are typed before them. Where all four are the font's, the line is as
    // wide as the font's widths say: Helvetica's own, or the file's 556 for each.
    const struct {
        // `typed` goes in front of the page's "qv". `content` is a piece that the saved page must
        // show in F1, so it holds the typed characters that the font can draw and lacks the
        // others: of "Zr" it keeps "r" where the widths begin at "q".
        std::string_view what;
        std::u16string_view typed;
        // A dictionary that begins with "<<" is the whole font; other text is a set of entries for
        // a font with a descriptor. Empty means the widths of 556. `program` names which form of
        // LiberationSans to embed.
        std::string_view dictionary, program, content;
        bool takesAnotherFont;
        // Zero means that the width is not checked. The standard case adds Helvetica's Z, x, q and
        // v: (611 + 500 + 556 + 500) x 0.012 = 26.004 points at size 12. The embedded one takes
        // the file's widths: 4 x 556 x 0.012 = 26.688.
        double width = 0;
    } cases[] = {
        // Drawn by a substitute, with the standard widths: every character of the encoding.
        {"standard", u"Zx", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "", "(Zxqv) Tj", false,
         (611 + 500 + 556 + 500) * 0.012},
        // Only the codes to which the file gives widths.
        {"some widths", u"Zr", "/FirstChar 113 /LastChar 118 /Widths [556 333 500 278 556 500]", "", "(rqv) Tj", true},
        {"embedded", u"Zx", "", "full", "(Zxqv) Tj", false, 4 * 556 * 0.012},
        {"subset", u"Zq", "", "subset", "(qqv) Tj", true},
        // A subset that keeps a glyph for each code, without an outline where its text had none.
        {"emptied", u"Zq", "", "emptied", "(qqv) Tj", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPdfBuilder pdf;
        const std::string program = c.program == "full"      ? ReadFile(kSansFile)
                                    : c.program == "subset"  ? SubsetProgram(kSansFile, "qv ")
                                    : c.program == "emptied" ? WithoutOutlines(kSansFile, "Z")
                                                             : "";
        // Cut-down programs carry a subset tag in their name, as writers give them; the full
        // program and the font without one do not.
        const std::string name = c.program == "full" || c.program.empty() ? "LiberationSans" : "ABCDEF+LiberationSans";
        const std::string entries = (c.dictionary.empty() ? AsciiWidths() : std::string(c.dictionary));
        const int font =
            pdf.Add(c.dictionary.starts_with("<<")
                        ? std::string(c.dictionary)
                        : FontWithDescriptor(pdf, "TrueType", name, entries + " /Encoding /WinAnsiEncoding", program));
        pdf.AddPage("BT /F1 12 Tf 10 80 Td (qv) Tj ET", "/Font << /F1 " + Ref(font) + " >>");
        const TEdited edited(pdf.Build());
        CPdfVariableTextBlock* block = edited.FirstBlock();
        ASSERT_TRUE(block);
        ASSERT_OK(block->Replace(0, 0, c.typed));
        // Measured before the save, on the block as it was laid out after typing.
        if (c.width > 0) {
            EXPECT_NEAR(block->BoundingBox().Width(), c.width, 0.01);
        }
        ASSERT_OK(edited.layout->SaveChanges());
        const std::string content = SavedContent(CTempDir(), SavedBytes(*edited.document));
        const size_t shown = content.find(c.content);
        ASSERT_NE(shown, std::string::npos) << content;
        // Looks backwards from the shown string to the nearest font selection, which has to be
        // that of the page's font.
        EXPECT_EQ(content.substr(content.rfind("/F", shown), 4), "/F1 ") << content;
        // A name that starts with /F0 is taken as the sign of a font added by the edit. It must
        // appear exactly where one of the typed characters needs it.
        EXPECT_EQ(content.find("/F0") != std::string::npos, c.takesAnotherFont) << content;
    }
}

TEST(PageLayout, LatinTypedIntoSymbolFontsIsDrawnAsLatin)
{
    // The substitutes of these fonts map Latin letters to their own glyphs, Eta for H and a star for it in the other.
    const auto drawn = [](std::string_view font) {
        CPdfBuilder pdf;
        const int id = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(font) + " >>");
        pdf.AddPage("BT /F1 12 Tf 10 80 Td (abg) Tj ET", "/Font << /F1 " + Ref(id) + " >>");
        const TEdited edited(pdf.Build());
        // The lambda returns a string, and ASSERT_ macros return nothing, so they cannot stand
        // here; REQUIRE_OK and EXPECT_ can.
        REQUIRE_OK(edited.FirstBlock()->Replace(0, 0, u"Hello "));
        REQUIRE_OK(edited.layout->SaveChanges());
        const CTempDir dir;
        const std::string path = dir.Write("typed.pdf", SavedBytes(*edited.document));
        EXPECT_EQ(CommandOutput({"pdftotext", path, "-"}).substr(0, 6), "Hello ");
        return CommandOutput({"pdffonts", path});
    };
    for (const std::string_view font : {"Symbol", "ZapfDingbats"}) {
        SCOPED_TRACE(font);
        const std::string fonts = drawn(font);
        // A "." does not match a line end, so both patterns look within a single line of the
        // table. The first forbids that the substitute of the symbol font is embedded for the
        // typed letters; the second wants a CID font that is embedded, a subset and mapped to
        // Unicode.
        EXPECT_FALSE(std::regex_search(fonts, std::regex("(StandardSymbolsPS|D050000L) .* yes "))) << fonts;
        EXPECT_TRUE(std::regex_search(fonts, std::regex("CID .* yes +yes +yes"))) << fonts;
    }
}

namespace {

/// A program of LiberationSans that a symbol character map reads, leading each code of `codes` to the glyph of the
/// character of `drawn` at the same place. `kind` says what else the program says of those glyphs: "names" keeps
/// their names, "private names" names them by their codes in the private use area, and "private map" adds a Unicode
/// map of those private characters; "nothing" says nothing.
std::string SymbolProgram(std::string_view codes, std::string_view drawn, std::string_view kind)
{
    // Pairs codes and characters by position: code "O" with "X" gives the entry F04F leading to
    // the glyph of X. Code F000 plus the byte is the custom of symbol maps (platform 3, encoding
    // 0); "private map" writes the same entries as encoding 1 too. A "post" table of format 3
    // stores no glyph names, which is how "nothing" and "private map" lose them.
    return CommandOutput({"/usr/bin/python3", "-c", R"(
import io, sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
path, codes, drawn, kind = sys.argv[1:]
font = TTFont(path)
best = font.getBestCmap()
glyphs = {0xF000 + ord(code): best[ord(glyph)] for code, glyph in zip(codes, drawn)}
if kind == "private names":
    # Named before any table is read, so that every table reads the new names.
    font = TTFont(path)
    order = font.getGlyphOrder()
    names = {name: "uni%04X" % code for code, name in glyphs.items() if name != "space"}
    font.setGlyphOrder([names.get(name, name) for name in order])
    font.ensureDecompiled()
    glyphs = {code: names.get(name, name) for code, name in glyphs.items()}
tables = []
for encoding in (0, 1) if kind == "private map" else (0,):
    table = CmapSubtable.newSubtable(4)
    table.platformID, table.platEncID, table.language = 3, encoding, 0
    table.cmap = dict(glyphs)
    tables.append(table)
font["cmap"].tables = tables
if kind in ("nothing", "private map"):
    font["post"].formatType = 3.0
output = io.BytesIO()
font.save(output)
sys.stdout.buffer.write(output.getvalue()))",
                          kSansFile, std::string(codes), std::string(drawn), std::string(kind)});
}

/// The glyph indexes of the characters in LiberationSans, as four hexadecimal digits each.
std::string SansGlyphIds(std::string_view characters)
{
    // No separator and no line end, so that the index of character i is the piece of four digits
    // at 4 x i.
    return CommandOutput({"/usr/bin/python3", "-c", R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
print("".join("%04X" % font.getGlyphID(font.getBestCmap()[ord(c)]) for c in sys.argv[2]), end="")
)",
                          kSansFile, std::string(characters)});
}

/// A ToUnicode CMap that gives each code, in hexadecimal digits, the character at the same place.
std::string ToUnicodeOf(const std::vector<std::string>& codes, std::string_view characters)
{
    // The codespace takes its width from the first code, so the list must not be empty and its
    // codes must be equally long. Code "4F" with "X" becomes "<4F> <0058>". The "00" in front of
    // the byte limits the characters to one byte each.
    std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <" +
                      std::string(codes[0].size(), '0') + "> <" + std::string(codes[0].size(), 'F') +
                      "> endcodespacerange\n" + std::to_string(codes.size()) + " beginbfchar\n";
    for (size_t i = 0; i < codes.size(); ++i)
        map += "<" + codes[i] + "> <00" + ToHex(characters.substr(i, 1)) + ">\n";
    return map + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

}  // namespace

TEST(PageLayout, TypedLettersTakeACodeOfThePagesFontOnlyWhereItsGlyphDrawsThem)
{
    // The page shows "Ostr" by codes whose glyphs are "XYZW": the fonts' programs say so, each in its way. A font
    // whose ToUnicode says "Ostr" has the word "Ostrelva" typed in the font that the page's fonts leave it to, and
    // draws as the same font whose ToUnicode says "XYZW"; into that one, "XY" is typed in its own codes.
    const std::string typed = "Ostrelva";
    // Letter by letter the glyphs behind the codes of "Ostrelva": O draws X, s draws Y, t draws Z,
    // r draws W, then Q, J, K and H for e, l, v and a.
    const std::string drawn = "XYZWQJKH";
    // The same pairing as an encoding. 79 is "O" and names X; 115 names Y for "s", and Z follows
    // without a number of its own for 116, "t". Change this together with the two strings above
    // and below.
    const std::string differences =
        "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [79 /X 115 /Y 116 /Z 114 /W 101 /Q 108 /J 118 /K "
        "97 /H] >> ";
    const std::string sansIds = SansGlyphIds(drawn);
    const auto descriptor = [](CPdfBuilder& pdf, int flags, std::string_view key, std::string_view entries,
                               const std::string& program) {
        // An empty key leaves the program out, which makes the font one that is not embedded.
        return "/FontDescriptor << /Type /FontDescriptor /FontName /Face /Flags " + std::to_string(flags) +
               " /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80" +
               (key.empty() ? "" : " /" + std::string(key) + " " + Ref(pdf.AddStream(entries, program))) + " >>";
    };
    const auto simple = [&](std::string_view subtype, int flags, std::string_view key, std::string_view entries,
                            std::string program, std::string encoding) {
        // Captures by copy, because the function is called long after `simple` has returned. The
        // views among the captures copy no text, so what they point to has to last until the cases
        // have run.
        return [=](CPdfBuilder& pdf, std::string_view text) {
            std::vector<std::string> codes;
            for (const char code : typed)
                codes.push_back(ToHex(std::string(1, code)));
            // Maps all eight codes, also the four that the page does not show, so that each letter
            // of the typed word has a code that claims it.
            const int map = pdf.AddStream("", ToUnicodeOf(codes, text));
            return pdf.Add("<< /Type /Font /Subtype /" + std::string(subtype) + " /BaseFont /Face " + AsciiWidths() +
                           " " + encoding + " /ToUnicode " + Ref(map) + " " +
                           descriptor(pdf, flags, key, entries, program) + " >>");
        };
    };
    // The codes of a composite font are CIDs; without a map of its own a CID is the glyph's index.
    const auto composite = [&](bool hasMap) {
        return [=, program = ReadFile(kSansFile)](CPdfBuilder& pdf, std::string_view text) {
            std::vector<std::string> codes;
            std::string gids;
            for (size_t i = 0; i < drawn.size(); ++i) {
                // Four digits make one glyph index. Without a map the index itself is the code;
                // with a map the codes are simply 0001, 0002 and so on, and the index goes into
                // the map instead.
                const std::string id = sansIds.substr(4 * i, 4);
                codes.push_back(hasMap ? ToHex(std::string{'\0', char(i + 1)}) : id);
                gids += FromHex(id);
            }
            // The map has two bytes for each CID, starting at CID 0. The two zero bytes fill that
            // place, so that CID 1 finds the first glyph.
            const std::string map = hasMap ? Ref(pdf.AddStream("", std::string(2, '\0') + gids)) : "/Identity";
            const int cid = pdf.Add(
                "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Face /CIDSystemInfo << /Registry (Adobe) /Ordering "
                "(Identity) /Supplement 0 >> /DW 600 /CIDToGIDMap " +
                map + " " + descriptor(pdf, 4, "FontFile2", "", program) + " >>");
            const int unicode = pdf.AddStream("", ToUnicodeOf(codes, text));
            return pdf.Add("<< /Type /Font /Subtype /Type0 /BaseFont /Face /Encoding /Identity-H /ToUnicode " +
                           Ref(unicode) + " /DescendantFonts [" + Ref(cid) + "] >>");
        };
    };
    // A /Type1C stream holds the bare CFF table, without the OpenType file around it.
    const std::string cffProgram = CommandOutput({"/usr/bin/python3", "-c",
                                                  "import sys\nfrom fontTools.ttLib import TTFont\n"
                                                  "sys.stdout.buffer.write(TTFont(sys.argv[1]).getTableData('CFF '))",
                                                  "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"});
    const std::string winAnsi = "/Encoding /WinAnsiEncoding";
    const std::string type1Program = ReadFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    // The clear part of a Type 1 program ends with "eexec" and one line end, 5 + 1 bytes. That is
    // /Length1; the rest of the file counts as /Length2, so that the two add up to the whole.
    const size_t clear = type1Program.find("eexec") + 6;
    const std::string type1Lengths = "/Length1 " + std::to_string(clear) + " /Length2 " +
                                     std::to_string(type1Program.size() - clear) + " /Length3 0";
    const auto symbol = [&](std::string_view kind) {
        // The added space leads to the space glyph, since the typed words end in one.
        return simple("TrueType", 4, "FontFile2", "", SymbolProgram(typed + " ", drawn + " ", kind), winAnsi);
    };
    const std::string ostr = ToHex("Ostr");
    const struct {
        std::string_view what;
        std::function<int(CPdfBuilder&, std::string_view)> font;
        std::string shown;  ///< "Ostr" in the font's codes, as hexadecimal digits.
    } cases[] = {
        {"TrueType with a Unicode map", simple("TrueType", 32, "FontFile2", "", ReadFile(kSansFile), differences),
         ostr},
        {"TrueType with a symbol map and nothing else", symbol("nothing"), ostr},
        {"TrueType with a symbol map and names", symbol("names"), ostr},
        {"TrueType with a symbol map and names of private characters", symbol("private names"), ostr},
        {"TrueType with a symbol map and a Unicode map of private characters", symbol("private map"), ostr},
        {"Type 1", simple("Type1", 32, "FontFile", type1Lengths, type1Program, differences), ostr},
        // Drawn by a substitute, which takes the glyph that the encoding names.
        {"Type 1 that is not embedded", simple("Type1", 32, "", "", "", differences), ostr},
        {"CFF", simple("Type1", 32, "FontFile3", "/Subtype /Type1C", cffProgram, differences), ostr},
        {"CID font of glyph indexes", composite(false), sansIds.substr(0, 16)},
        {"CID font with a map of its own", composite(true), "0001000200030004"},
    };
    // One page in the given font. `text` is what its ToUnicode says, `shown` the codes in the
    // content, so two files can differ in the first while they draw the same.
    const auto page = [](const std::function<int(CPdfBuilder&, std::string_view)>& font, std::string_view text,
                         const std::string& shown) {
        CPdfBuilder pdf;
        const int id = font(pdf, text);
        pdf.AddPage("BT /F1 12 Tf 10 60 Td <" + shown + "> Tj ET", "/Font << /F1 " + Ref(id) + " >>",
                    "/MediaBox [0 0 200 100]");
        return pdf.Build();
    };
    // Types the word at the start of the page's first block and answers the saved file. Throws
    // where an ASSERT_ macro would not compile, as the lambda returns a value.
    const auto type = [](const std::string& file, std::u16string_view word) {
        const TEdited edited(file);
        CPdfVariableTextBlock* block = edited.FirstBlock();
        if (!block)
            throw std::runtime_error("no block");
        REQUIRE_OK(block->Replace(0, 0, word));
        REQUIRE_OK(edited.layout->SaveChanges());
        return SavedBytes(*edited.document);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files draw XYZW. The first says that the text is "Ostr", the second says what is
        // drawn. The codes are the same in both.
        const std::string lying = page(c.font, typed, c.shown);
        const std::string truthful = page(c.font, drawn, c.shown);
        const CTempDir dir;

        const std::string typedIntoLying = type(lying, u"Ostrelva ");
        const std::string typedIntoTruthful = type(truthful, u"Ostrelva ");
        // Thirteen characters are the typed word with its space, 9, and the four that the page
        // had. Their text must still be what each file claims.
        EXPECT_EQ(CommandOutput({"pdftotext", dir.Write("lying.pdf", typedIntoLying), "-"}).substr(0, 13),
                  "Ostrelva Ostr");
        EXPECT_EQ(CommandOutput({"pdftotext", dir.Write("truthful.pdf", typedIntoTruthful), "-"}).substr(0, 13),
                  "Ostrelva XYZW");
        // The pictures must agree exactly. Had the first file's font been used for the typed word,
        // its codes would have drawn XYZWQJKH there, while the second file shows Ostrelva. Two
        // renderers judge it, so an error would have to be made by both to pass.
        EXPECT_EQ(MaxDifference(DrawWithPdftoppm(typedIntoLying), DrawWithPdftoppm(typedIntoTruthful)), 0);
        EXPECT_EQ(MaxDifference(Render(typedIntoLying), Render(typedIntoTruthful)), 0);

        // A font whose glyphs are what its text says keeps showing them.
        const std::string content = SavedContent(dir, type(truthful, u"XY"));
        EXPECT_EQ(content.find("/F0"), std::string::npos) << content;
    }
}

TEST(PageLayout, FontsTriedForCharactersTheyLackAreNotWritten)
{
    // Each character is tried in the fonts of the fallback chain until one has it; those tried in vain show nothing.
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.AddPage("BT /F1 12 Tf 10 80 Td (abg) Tj ET", "/Font << /F1 " + Ref(font) + " >>");
    const TEdited edited(pdf.Build());
    // One CJK character and U+1D538, a double-struck A, which need a font each, and an "x" after
    // them.
    REQUIRE_OK(edited.FirstBlock()->Replace(0, 0, u"中 \U0001D538 x"));
    REQUIRE_OK(edited.layout->SaveChanges());
    const CTempDir dir;
    const std::string path = dir.Write("typed.pdf", SavedBytes(*edited.document));
    // Every font object of the file, named or not, and each name of the resources that the content does not select.
    const std::string fonts = CommandOutput({"/usr/bin/python3", "-c", R"(
import pikepdf, re, sys
pdf = pikepdf.open(sys.argv[1])
for font in pdf.objects:
    if isinstance(font, pikepdf.Dictionary) and font.get("/Subtype") == "/Type0":
        descriptor = font.DescendantFonts[0].FontDescriptor
        print(font.BaseFont, "embedded" if "/FontFile2" in descriptor or "/FontFile3" in descriptor else "empty")
page = pdf.pages[0]
shown = set(re.findall(rb"/(\w+) [\d.]+ Tf", page.Contents.read_bytes()))
print(*("unshown " + name for name in page.Resources.Font.keys() if name[1:].encode() not in shown))
)",
                                             path});
    // "empty" is printed for a composite font that has no program, "unshown" for a resource name
    // that the content never selects. Either would be the trace of a font that was merely tried.
    EXPECT_EQ(fonts.find("empty"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("unshown"), std::string::npos) << fonts;
    // The CJK face and the one that has the double-struck letter.
    const std::regex embedded(" embedded\n");
    // The braces stand for the end iterator. Exactly two embedded fonts: the spaces and the "x"
    // must not bring in a third.
    EXPECT_EQ(std::distance(std::sregex_iterator(fonts.begin(), fonts.end(), embedded), {}), 2) << fonts;
    // The character takes three bytes in UTF-8, so with the space it makes four.
    EXPECT_EQ(CommandOutput({"pdftotext", path, "-"}).substr(0, 4), "中 ");
}

TEST(PageLayout, EditsOneAfterAnotherShowTheGlyphsThatEarlierOnesEmbedded)
{
    // The page's font lacks the typed letters, which take two fonts; the text that each edit types in front of the
    // last one's starts in the font of its Greek letters, and needs the other again for 中.
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.AddPage("BT /F1 12 Tf 10 80 Td (abg) Tj ET", "/Font << /F1 " + Ref(font) + " >>", "/MediaBox [0 0 400 100]");
    std::string file = pdf.Build();
    // Each round opens what the last one saved, as a user would who edits the file five times in a
    // row.
    for (int edit = 0; edit < 5; ++edit) {
        // Declared outside the inner block, which ends `edited` before `file` is replaced. The
        // opened document thus never sees the bytes it came from change.
        std::string saved;
        {
            const TEdited edited(file);
            // Searches below the first level too, so the test does not depend on how the text of
            // earlier rounds is nested in the saved page.
            REQUIRE_OK(edited.FirstTextBlock().Replace(0, 0, u"αβγ中 "));
            REQUIRE_OK(edited.layout->SaveChanges());
            saved = SavedBytes(*edited.document);
        }
        file = std::move(saved);
    }
    const CTempDir dir;
    const std::string path = dir.Write("edited.pdf", file);
    // pdftotext ends the page with two line ends and a form feed. The five typed words stand in
    // front of the old one, and each must still be readable.
    EXPECT_EQ(CommandOutput({"pdftotext", path, "-"}), "αβγ中 αβγ中 αβγ中 αβγ中 αβγ中 abg\n\n\f");
    const std::string fonts = CommandOutput({"pdffonts", path});
    const std::regex embedded(" yes +yes +yes ");
    const auto programs = std::distance(std::sregex_iterator(fonts.begin(), fonts.end(), embedded), {});
    // One program for each of the two typed fonts. If every edit embedded its fonts anew, there
    // would be ten. The page's Helvetica is not embedded and does not match.
    EXPECT_EQ(programs, 2) << fonts;
}

TEST(PageLayout, ASpaceThatThePagesFontLacksIsAMove)
{
    // The subset has no space, as many have, and its words stand apart by moves.
    CPdfBuilder pdf;
    const std::string entries = AsciiWidths() + " /Encoding /WinAnsiEncoding";
    const int font =
        pdf.Add(FontWithDescriptor(pdf, "TrueType", "ABCDEF+LiberationSans", entries, SubsetProgram(kSansFile, "qvZ")));
    // The words are kept apart by the number -300, which is 3.6 points at size 12, and by no space
    // character.
    pdf.AddPage("BT /F1 12 Tf 10 80 Td [(qv) -300 (Z)] TJ ET", "/Font << /F1 " + Ref(font) + " >>");
    const TEdited edited(pdf.Build());
    // Z has a glyph in the subset, the space after it has none. Taking another font for that space
    // would split the line for something that draws nothing.
    ASSERT_OK(edited.FirstBlock()->Replace(0, 0, u"Z "));
    ASSERT_OK(edited.layout->SaveChanges());
    const CTempDir dir;
    const std::string saved = SavedBytes(*edited.document);
    const std::string content = SavedContent(dir, saved);
    // The typed space becomes a number between the two strings. "TJ" subtracts its numbers, in
    // thousandths of the size, so about -278 moves right by 3.3 points. The file's /Widths gives
    // 556 for a space, so the move does not come from there.
    EXPECT_TRUE(std::regex_search(content, std::regex(R"(\[\(Z\) ?-27[78][.0-9]* ?\(qv\))"))) << content;
    EXPECT_EQ(content.find("/F0"), std::string::npos) << content;
    EXPECT_EQ(CommandOutput({"pdftotext", dir.Write("typed.pdf", saved), "-"}), "Z qv Z\n\n\f");
}

// Each round sets one parameter of the text state: rise, character spacing, word spacing,
// horizontal scaling or rendering mode. An edit before these words rewrites the line and must not
// lose it.
TEST(PageLayout, UntouchedTextKeepsItsTextStateThroughAnEdit)
{
    // Words shown in a state of their own between plain ones draw where and as they drew after a word typed before.
    const CTempDir dir;
    for (const char* state : {"5 Ts", "2 Tc", "4 Tw", "80 Tz", "3 Tr"}) {
        SCOPED_TRACE(state);
        CPdfBuilder pdf;
        const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        // The state holds for "bb b" alone; the operators after it put all five parameters back to
        // their defaults before " cc". The word with a space in it lets word spacing take effect.
        pdf.AddPage(std::string("BT /F1 12 Tf 10 50 Td (aa ) Tj ") + state +
                        " (bb b) Tj 0 Ts 0 Tc 0 Tw 100 Tz 0 Tr ( cc) Tj ET",
                    "/Font << /F1 " + Ref(font) + " >>", "/MediaBox [0 0 200 100]");
        const std::string original = pdf.Build();
        const TEdited edited(original);
        CPdfVariableTextBlock* block = edited.FirstBlock();
        ASSERT_TRUE(block);
        ASSERT_OK(block->Replace(0, 0, u"xy "));
        ASSERT_OK(edited.layout->SaveChanges());
        const std::string saved = SavedBytes(*edited.document);

        const auto before = WordBoxes(dir, original);
        const auto after = WordBoxes(dir, saved);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(std::get<0>(after[0]), "xy");
        // The shift is measured on the first old word rather than worked out, and the others must
        // then have moved by the same amount.
        const double shift = std::get<1>(after[1]) - std::get<1>(before[0]);
        const CPicture drawnBefore = DrawWithPdftoppm(original);
        const CPicture drawnAfter = DrawWithPdftoppm(saved);
        // Counts the pixels that are not white in a box of 10 x 12 above the word's lower edge,
        // taking one pixel for one point. It shows whether the word is drawn at all, which the
        // boxes do not tell: text in mode 3 is invisible and still has a box.
        const auto ink = [](const CPicture& picture, double x, double bottom) {
            const CPicture word = picture.Cropped(int(x), int(bottom) - 12, 10, 12);
            return word.Width() * word.Height() - word.Count(CPicture::kWhite);
        };
        for (size_t i = 0; i < before.size(); ++i) {
            const auto& [word, x, bottom] = before[i];
            EXPECT_EQ(std::get<0>(after[i + 1]), word) << i;
            EXPECT_NEAR(std::get<1>(after[i + 1]), x + shift, 0.2) << word;
            EXPECT_NEAR(std::get<2>(after[i + 1]), bottom, 0.2) << word;
            // A shift by a fraction of a pixel changes the count at the edges of the glyphs, hence
            // the tolerance of 12 out of 120.
            EXPECT_NEAR(ink(drawnAfter, x + shift, bottom), ink(drawnBefore, x, bottom), 12) << word;
        }
    }
}

TEST(PageLayout, TextUnderAMatrixConcatenatedInsideItsObjectIsEditedWhereItDraws)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 97 /LastChar 101 /Widths "
                             "[556 556 500 556 556] /Encoding /WinAnsiEncoding >>");
    // The "cm" stands inside the text object and stays in force after it. The text starts at (16,
    // 80) instead of (20, 100), and the blue square covers 64..80 by 8..24 instead of 80..100 by
    // 10..30.
    pdf.AddPage("BT 0.8 0 0 0.8 0 0 cm /F1 12 Tf 20 100 Td (abc dd) Tj 0 -30 Td (ee) Tj ET 0 0 1 rg 80 10 20 20 re f",
                "/Font << /F1 " + Ref(font) + " >>");
    const std::string original = pdf.Build();
    const TEdited edited(original);
    CPdfVariableTextBlock* block = edited.FirstBlock();
    ASSERT_TRUE(block);
    // The point lies just above the baseline at 80 and right of the start at 16. It finds the
    // block only if the block takes the matrix into account.
    EXPECT_EQ(edited.layout->ElementAtPoint({20, 83}, 0, CPdfLayoutRoot::kAnyElement), block);
    ASSERT_OK(block->Replace(0, 0, u"cab "));
    ASSERT_OK(edited.layout->SaveChanges());
    const std::string saved = SavedBytes(*edited.document);

    const CTempDir dir;
    const auto before = WordBoxes(dir, original);
    const auto after = WordBoxes(dir, saved);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 4u);
    const auto& [typed, x, bottom] = after[0];
    EXPECT_EQ(typed, "cab");
    EXPECT_NEAR(x, std::get<1>(before[0]), 0.2);
    EXPECT_NEAR(bottom, std::get<2>(before[0]), 0.2);
    // The second line was not touched, so its word and box are compared for equality, without a
    // tolerance.
    EXPECT_EQ(after[3], before[2]);
    const CPicture drawn = RenderPage(*LoadPage(*OpenEditableDocument(saved)));
    // Pixel (70, 85) lies in the square as scaled, and (85, 80) in the place it would have without
    // the scaling. Together they show that the matrix still applies after the rewritten text,
    // once.
    EXPECT_EQ(drawn.At(70, 85), kBlue);
    EXPECT_EQ(drawn.At(85, 80), CPicture::kWhite);
}

TEST(PageLayout, LigaturesNamedByTheirPartsHaveTextAndKeepTheirCodesThroughAnEdit)
{
    // A font without ToUnicode whose encoding names ligatures, also by their parts, as "f_i" for "fi": the page's text
    // reads their letters, as extraction does, so that words are found.
    const struct {
        const char* names;
        std::u16string_view text;
        std::string_view words;
    } cases[] = {
        {"/fi /fl", u"find flow", "ab|find|flow|"},
        {"/f_i /f_l", u"find flow", "ab|find|flow|"},
        {"/f_f_i /T_h", u"ffind Thow", "ab|ffind|Thow|"},
    };
    const CTempDir dir;
    for (const auto& [names, text, words] : cases) {
        SCOPED_TRACE(names);
        CPdfBuilder pdf;
        // The first name belongs to code 12 and the second to 13, which the content writes as the
        // octal escapes \\014 and \\015.
        const int font = pdf.Add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << "
                                             "/Type /Encoding /Differences [12 ") +
                                 names + "] >> >>");
        pdf.AddPage("BT /F1 12 Tf 10 80 Td (\\014nd \\015ow) Tj ET", "/Font << /F1 " + Ref(font) + " >>");
        const TEdited edited(pdf.Build());
        CPdfVariableTextBlock* block = edited.FirstBlock();
        ASSERT_TRUE(block);
        CPdfStringBuffer loaded;
        ASSERT_OK(block->GetText(0, block->ContentLength(), loaded));
        EXPECT_EQ(loaded.View(), text);
        CPdfAutoReleasePtr<CPdfPageRichText> page;
        ASSERT_OK(edited.page->GetText(true, page));
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        // Looks for the second word, the part after the space. It starts at 4, behind the
        // ligature, "n", "d" and the space, and its length is 3 although it reads as four letters.
        ASSERT_OK(page->FindAll(text.substr(text.find(u' ') + 1), true, true, found));
        ASSERT_EQ(found.Size(), 1u);
        EXPECT_EQ(found[0], (CPdfLogicalStructureFragment::Range{4, 3}));  // Each ligature is one character.

        ASSERT_OK(block->Replace(0, 0, u"ab "));
        ASSERT_OK(edited.layout->SaveChanges());
        const std::string saved = SavedBytes(*edited.document);
        std::string read;
        for (const auto& word : WordBoxes(dir, saved))
            read += std::get<0>(word) + "|";
        EXPECT_EQ(read, words);
        // The first ligature is shown again by its own code in its own font.
        const std::string content = SavedContent(dir, saved);
        // Code 12 is the form feed, which a PDF string writes as "\\f". Finding it before "nd "
        // shows that the ligature was not taken apart into its letters.
        const size_t shown = content.find("\\fnd ");
        ASSERT_NE(shown, std::string::npos) << content;
        EXPECT_EQ(content.substr(content.rfind("/F", shown), 4), "/F1 ") << content;
    }
}

TEST(PageLayout, TextTypedIntoALineOfASmallPageStaysInsideItsCropBox)
{
    // The crop box, 24 pt high inside a larger media box, holds one line of 16 pt text; two do not fit, but their
    // baselines do.
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Line by line the text needs 16 points and more, so a second line below or above the first
    // would be cut by the 24 points of the crop box, although the media box has room for it.
    pdf.AddPage("BT /F1 16 Tf 10 10 Td (milk and bread) Tj ET", "/Font << /F1 " + Ref(font) + " >>",
                "/MediaBox [0 0 300 100] /CropBox [0 0 160 24]");
    const TEdited edited(pdf.Build());
    CPdfVariableTextBlock* block = edited.FirstBlock();
    ASSERT_TRUE(block);
    ASSERT_OK(block->Replace(0, 0, u"drink lime "));
    ASSERT_OK(edited.layout->SaveChanges());

    const CTempDir dir;
    const std::string saved = SavedBytes(*edited.document);
    const std::string path = dir.Write("typed.pdf", saved);
    // With -cropbox pdftotext works on the crop box, so a word pushed outside would not be in the
    // list. The words are checked in reading order.
    std::istringstream shown(CommandOutput({"pdftotext", "-cropbox", path, "-"}));
    std::string words;
    for (std::string word; shown >> word;)
        words += word + "|";
    EXPECT_EQ(words, "drink|lime|milk|and|bread|");
    // The text still starts where it did.
    const auto boxes = WordBoxes(dir, saved);
    ASSERT_FALSE(boxes.empty());
    // Both boxes start at x = 0, so the 10 of the content's "Td" can be compared with the word's
    // left edge as it stands.
    EXPECT_NEAR(std::get<1>(boxes[0]), 10, 0.5);
}

TEST(PageLayout, TextUnderTheClipOfATextObjectThatFailedToLoadIsEditedWithoutCuttingThatObject)
{
    // A clipping text object with an operator that nobody knows between its strings: the layout reads its text up to
    // there and keeps the rest as it stands, and the text after the object lies under its clip. Typing into that
    // text keeps the object whole; a move, which would have to repeat the clip of text that the layout could not
    // read, is refused and changes nothing. So is one under an object that the layout keeps out of its blocks (its
    // font missing). Where the object only paints between its strings, it stays whole in its block, and the text
    // after it moves under a copy of it.
    const auto page = [](std::string_view cut, std::string_view text, int x) {
        CPdfBuilder built;
        const int font = built.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        // Mode 5 strokes the letters and adds them to the clip, which takes effect at "ET". The
        // second object goes back to mode 0, so its text is filled, but it shows only where the
        // outlines of the large letters let it through.
        built.AddPage("BT /F1 90 Tf 5 Tr 0 20 Td (ab) Tj " + std::string(cut) + " (cd) Tj ET BT 0 Tr /F1 12 Tf " +
                          std::to_string(x) + " 40 Td (" + std::string(text) + ") Tj ET",
                      "/Font << /F1 " + Ref(font) + " >>", "/MediaBox [0 0 200 100]");
        return built.Build();
    };
    const auto last = [](const TEdited& edited) {
        // The last child is the text after the clipping object, however many children the layout
        // made of that object.
        return edited.layout->Child(edited.layout->ChildrenCount() - 1)->AsVariableTextBlock();
    };
    // An unknown operator, a font that the resources do not have, and a path operator that does no
    // harm to the text around it. The first two rule the move out; the third allows it.
    for (const std::string_view cut : {"xx", "/F9 90 Tf", "0 0 m"}) {
        SCOPED_TRACE(cut);
        const bool isWhole = cut == "0 0 m";
        const std::string original = page(cut, "ef", 20);
        const CPicture drawn = DrawWithPdftoppm(original);
        {
            const TEdited edited(original);
            CPdfVariableTextBlock* block = last(edited);
            ASSERT_TRUE(block);
            ASSERT_OK(block->Replace(0, 2, u"xy"));
            ASSERT_OK(edited.layout->SaveChanges());
            // The typed page must draw exactly like one that was built with "xy" from the start,
            // so neither the clip nor the large letters may change.
            EXPECT_EQ(DrawWithPdftoppm(SavedBytes(*edited.document)), DrawWithPdftoppm(page(cut, "xy", 20)));
        }
        // Opens the original again, so that the move is tried on a page without the typed text.
        const TEdited edited(original);
        CPdfVariableTextBlock* block = last(edited);
        ASSERT_TRUE(block);
        // A move by 6 points to the right. The answer is kept and judged after the save, since a
        // refusal is what two of the three cases expect.
        const TPdfError moved = edited.layout->Transform(*block, {1, 0, 0, 1, 6, 0});
        ASSERT_OK(edited.layout->SaveChanges());
        const std::string saved = SavedBytes(*edited.document);
        EXPECT_EQ(moved, isWhole ? None : Unsupported);
        // The saved file, loaded anew, must fall into as many children as the layout had. A part
        // dropped or split in the writing would change the number.
        EXPECT_EQ(TEdited(saved).layout->ChildrenCount(), edited.layout->ChildrenCount());
        if (!isWhole) {
            // After a refused move the page has to draw as it did at first, also once SaveChanges
            // has run.
            EXPECT_EQ(DrawWithPdftoppm(saved), drawn);
        }
    }
}
