/*
 * Builds small PDF documents in code, opens them through the library's API and checks the text
 * that comes back from their pages. The path runs from CPdfBuilder over a written file to a
 * document and a page, where GetText hands out an object that works by offsets and ExtractText
 * returns one plain string. A hit of FindAll carries its offset on to Extract, Quadrilaterals,
 * GetWordBoundaries or the Replace of a layout block. Tests that edit call SaveChanges before they
 * save or read again. Several tests hold the result against pdftotext, pdftoppm or qpdf.
 */
#include "api/application.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <sstream>

namespace {

struct PageText : CApplication {};

// The numbers below all come from one string: "Hello world" fills the offsets 0 to 10, the line
// break takes 11, and "Goodbye world" runs from 12 to 24, which makes 25. The line break counts as
// content, so every offset on the second line includes it.
TEST_F(PageText, ReadsAPagesTextWithItsShapesAndFinds)
{
    CPdfBuilder pdf;
    pdf.AddPage("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET BT /F1 12 Tf 72 600 Td (Goodbye world) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 612 792]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PDF::Page::Open(document, document->GetPageId(0));
    // Opening a page does not load its text; GetText(true) does. The two TextLoaded checks have to
    // stay on either side of that call.
    EXPECT_FALSE(page->TextLoaded());

    const auto text = page->GetText(true);
    ASSERT_TRUE(text);
    EXPECT_TRUE(page->TextLoaded());
    ASSERT_EQ(text->ContentLength(), 25);
    EXPECT_EQ(text->Extract(0, text->ContentLength()), u"Hello world\nGoodbye world");
    EXPECT_EQ(text->LinesCount(), 2);
    EXPECT_EQ(text->LineStart(1), 12);
    EXPECT_EQ(text->LineNumber(12, false), 1);

    // The search ignores case here, so the capitals find both words. The second hit starts at 12 +
    // 8 = 20, behind the line break and "Goodbye ".
    const auto found = text->FindAll(u"WORLD", false, true);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].Offset(), 20);
    EXPECT_EQ(found[1].Length(), 5);
    EXPECT_TRUE(text->FindAll(u"planet", false, false).empty());

    const auto shapes = text->Quadrilaterals(found[1].Offset(), found[1].Length());
    ASSERT_FALSE(shapes.empty());
    // Point1 and Point3 are opposite corners, so the middle between them is the middle of the
    // word's shape. The offset found there may be any of 20 to 24, as the letter that lies in the
    // middle depends on the widths of the font.
    const PDF::Point centre{(shapes[0].Point1.x + shapes[0].Point3.x) / 2,
                            (shapes[0].Point1.y + shapes[0].Point3.y) / 2};
    const auto hit = text->GetContentOffset(false, centre);
    ASSERT_TRUE(hit);
    EXPECT_GE(*hit, 20);
    EXPECT_LT(*hit, 25);
    // No text is drawn near this point, and the answer is an empty optional, not the nearest
    // offset.
    EXPECT_FALSE(text->GetContentOffset(false, {300, 100}));

    std::int64_t start = 0;
    std::int64_t length = 0;
    // Offset 14 lies inside "Goodbye": the start goes back to 12, and the 7 letters are counted
    // without the space behind them.
    ASSERT_TRUE(text->GetWordBoundaries(14, start, length));
    EXPECT_EQ(start, 12);
    EXPECT_EQ(length, 7);
    // A range that begins before 0 or ends behind the content throws and is not cut to fit: 20 +
    // 10 = 30 lies beyond 25.
    EXPECT_THROW(text->Extract(-1, 3), PDF::Error);
    EXPECT_THROW(text->Extract(20, 10), PDF::Error);
    EXPECT_THROW(text->LineLength(0), PDF::Error);
}

TEST_F(PageText, OutlivesThePageObjectThatHandedItOut)
{
    // A search over a book, one released page object after another.
    CPdfBuilder pdf;
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    // Odd chapters name the whale once and even ones twice, so a hit count that belongs to another
    // page shows up in the expected 1, 2, 1, 2.
    for (int chapter = 1; chapter <= 4; ++chapter)
        pdf.AddPage("BT /F1 12 Tf 72 700 Td (Chapter " + std::to_string(chapter) + ") Tj 0 -20 Td (" +
                        std::string(chapter % 2 ? "the whale" : "a whale and another whale") + ") Tj ET",
                    font, "/MediaBox [0 0 612 792]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));

    std::vector<std::size_t> hits;
    // The page object is a temporary that lives until the end of this statement, so each round
    // lets go of its page before the next one is opened.
    for (int index = 0; index < document->PageCount(); ++index)
        hits.push_back(PDF::Page::Open(document, document->GetPageId(index))
                           ->GetText(true)
                           ->FindAll(u"whale", false, true)
                           .size());
    EXPECT_THAT(hits, testing::ElementsAre(1, 2, 1, 2));

    // Here the page object is gone once the statement ends, and the text is extracted, counted and
    // measured after that. The text must therefore keep alive whatever it needs.
    const auto text = PDF::Page::Open(document, document->GetPageId(1))->GetText(true);
    EXPECT_EQ(text->Extract(0, text->ContentLength()), u"Chapter 2\na whale and another whale");
    EXPECT_EQ(text->LinesCount(), 2);
    // The first 7 characters are "Chapter"; shapes for them show that the geometry outlives the
    // page object too, not just the characters.
    EXPECT_FALSE(text->Quadrilaterals(0, 7).empty());
}

TEST_F(PageText, ExtractsTheShownTextInReadingOrderWithItsAnnotations)
{
    CPdfBuilder pdf;
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    const int look = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << " + font + " >>",
                                   "BT /F1 10 Tf 2 5 Td (Stamped) Tj ET");
    // The rectangle is 100 by 20 units, as large as the form's /BBox, so the look is placed
    // without scaling.
    const int note =
        pdf.Add("<< /Type /Annot /Subtype /Stamp /Rect [72 500 172 520] /AP << /N " + Ref(look) + " >> >>");
    // The last line is painted first, and the words of the first are parted by a kerning and a move only.
    pdf.AddPage("BT /F1 12 Tf 72 600 Td (Goodbye world) Tj ET BT /F1 14 Tf 72 700 Td [(Hello) -400 (there)] TJ "
                "90 0 Td (world) Tj ET",
                font, "/MediaBox [0 0 612 792] /Annots [" + Ref(note) + "]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PDF::Page::Open(document, document->GetPageId(0));

    // The kerning of -400 opens a gap of 0.4 * 14 = 5.6 units, wider than a Helvetica space in
    // that size (about 3.9), and reads as a space. Without arguments the call takes in the
    // annotations, whose text follows the page's own.
    EXPECT_EQ(page->ExtractText(), u"Hello there world\nGoodbye world\nStamped");
    EXPECT_EQ(page->ExtractText(PDF::LoadContentFlags::DrawContent | PDF::LoadContentFlags::ReorderText),
              u"Hello there world\nGoodbye world");
    // Without ReorderText the text keeps the order of the content stream, in which the lower line
    // is painted first.
    EXPECT_EQ(page->ExtractText(PDF::LoadContentFlags::DrawContent), u"Goodbye world\nHello there world")
        << "in the order shown";
    // The page object is still held when its document closes; it has to answer with an error from
    // then on.
    document->Close(false);
    EXPECT_THROW(page->ExtractText(), PDF::Error);
}

/// The words of the text, in order, whatever the spaces and lines between them.
std::vector<std::string> Words(const std::string& text)
{
    // Reading with >> skips any run of white space, so line breaks, double spaces and the form
    // feed that pdftotext puts after a page yield no empty words. The default-made iterator marks
    // the end of the stream.
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), {}};
}

TEST_F(PageText, ReadsTheTextOfWidgetsAsTheirAppearancesShowIt)
{
    // The form asks for new appearances, which the engine makes with fonts that no object of the file holds yet: a
    // field with a look of the file's, a password whose look shows stars, a field without a look, and before them an
    // empty one.
    CPdfBuilder pdf;
    const std::string font = "/Font << /F1 " +
                             Ref(pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                         "/Encoding /WinAnsiEncoding >>")) +
                             " >>";
    // Adds a form that shows the given string to the file and returns the /AP entry that points to
    // it. The string goes into a PDF literal as it is, so it must not hold unbalanced parentheses
    // or backslashes.
    const auto look = [&](std::string_view shown) {
        return " /AP << /N " +
               Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 300 20] /Resources << " + font + " >>",
                                 "/Tx BMC BT /F1 12 Tf 2 4 Td (" + std::string(shown) + ") Tj ET EMC")) +
               " >>";
    };
    const std::string shown = "/DA (/F1 12 Tf 0 g) ";
    // What a field shows and what it holds differ on purpose. The password's value is "hidden"
    // while its look paints six stars, and the stars are what must be read. "Ann rich" stands in a
    // value alone, so its words can come only from an appearance that the engine makes.
    const std::string entries[] = {
        "/DA (/ 12 Tf 0 g) /T (Empty) /V () /Rect [100 480 400 500] /MK << /BC [0 0 1] >>",
        shown + "/T (Text) /V (This should be visible) /Rect [100 600 400 620]" + look("This should be visible"),
        shown + "/T (Password) /Ff 8192 /V (hidden) /Rect [100 560 400 580]" + look("******"),
        shown + "/T (Name) /V (Ann rich) /Rect [100 520 400 540]",
    };
    std::string fields;
    // The same list of references serves as the form's /Fields and the page's /Annots, so the
    // order of the entries is also the order in which the widgets are drawn and read.
    for (const std::string& field : entries)
        fields += Ref(pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 " + field + " >>")) + " ";
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + fields + "] /NeedAppearances true /DR << " + font + " >> >>");
    pdf.AddPage("BT /F1 12 Tf 36 700 Td (Fields:) Tj ET", font, "/MediaBox [0 0 612 792] /Annots [" + fields + "]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PageAt(document, 0);

    // The empty field comes first: its font, which shows nothing yet, has no text, and the field is drawn all the
    // same, with its blue border.
    CPicture picture(612, 792);
    // The bitmap is laid over the picture's own pixels, so what the page draws can be counted in
    // the picture afterwards. The transform maps the page to a rectangle of 612 by 792, one pixel
    // to a unit.
    page->LoadBitmap(page->MakeTransformMappingContentToRect(0, 0, 612, 792),
                     std::make_shared<PDF::Bitmap>(612, 792, picture.Bitmap().pixels),
                     PDF::LoadContentFlags::DrawContent | PDF::LoadContentFlags::DrawAnnotations);
    // The empty field is 300 by 20 units, so its outline is about 640 pixels long. More than 500
    // opaque blue ones mean that the border is drawn nearly whole.
    EXPECT_GT(picture.Count(0xFF0000FF), 500);

    const std::vector<std::string> ours = Words(PDF::ToUtf8(page->ExtractText()));
    EXPECT_THAT(ours, testing::ElementsAre("Fields:", "This", "should", "be", "visible", "******", "Ann", "rich"));
    // The saved copy holds the appearances as the engine drew them.
    document->SaveCopyAsync(files / "out.pdf").Get();
    // pdftotext must find the same words in the same order in the saved copy, which includes the
    // words of the field that came without a look.
    EXPECT_EQ(ours, Words(CommandOutput({"pdftotext", files / "out.pdf", "-"})));
}

TEST_F(PageText, OffsetsAfterALigatureAgreeAcrossSearchExtractionShapesAndEdits)
{
    // The code "a" shows the two characters "fi" in one glyph.
    CPdfBuilder pdf;
    // The map gives the code 61, the letter "a", the two characters 0066 and 0069. The string
    // drawn below has a single "a", in "(actitious)", so the page holds exactly one such ligature.
    const int map = pdf.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                      "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                      "1 beginbfchar <61> <00660069> endbfchar\n"
                                      "endcmap CMapName currentdict /CMap defineresource pop end end");
    pdf.AddPage("BT /F1 12 Tf 72 700 Td (The \\(actitious\\) trip from Melbourne to Sydney) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                "/ToUnicode " +
                    Ref(map) + " >> >>",
                "/MediaBox [0 0 612 792]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PageAt(document, 0);
    const auto text = page->GetText(true);
    ASSERT_TRUE(text);
    const std::u16string sentence = u"The (fictitious) trip from Melbourne to Sydney";
    ASSERT_EQ(text->Extract(0, text->ContentLength()), sentence);
    // The extracted sentence has 46 characters but the content has 45 positions, since one
    // position yields both "f" and "i". Behind the ligature an offset is thus one less than the
    // index in the string: "Melbourne" has the index 27 and the offset 26.
    ASSERT_EQ(text->ContentLength(), std::int64_t(sentence.size()) - 1) << "the ligature counts once";

    const struct {
        std::u16string_view word;
        bool wholeWord;
        std::u16string_view found;
    } cases[] = {
        {u"Melbourne", true, u"Melbourne"}, {u"fictitious", false, u"fictitious"}, {u"fi", false, u"fi"},
        {u"itious", false, u"itious"},      {u"ictitious", false, u"fictitious"},  {u"(fic", false, u"(fi"},
    };
    // A hit covers whole positions, so "ictitious", which begins in the middle of the ligature, is
    // widened to "fictitious". The extracted hit is compared over the length of the expected
    // string, so it may go on behind it.
    for (const auto& [word, wholeWord, found] : cases) {
        const auto hits = text->FindAll(word, true, wholeWord);
        ASSERT_EQ(hits.size(), 1u) << Utf8(word);
        EXPECT_EQ(text->Extract(hits[0].Offset(), hits[0].Length()).substr(0, found.size()), found) << Utf8(word);
    }
    const auto hits = text->FindAll(u"Melbourne", true, true);
    ASSERT_EQ(hits.size(), 1u);
    std::int64_t start = 0;
    std::int64_t length = 0;
    // Two positions into the word, the boundaries must lead back to its first letter and span all
    // 9, in the same offsets that the search returned.
    ASSERT_TRUE(text->GetWordBoundaries(hits[0].Offset() + 2, start, length));
    EXPECT_EQ(start, hits[0].Offset());
    EXPECT_EQ(length, 9);

    // The word's shapes begin where the caret in front of it stands.
    const auto shapes = text->Quadrilaterals(hits[0].Offset(), hits[0].Length());
    ASSERT_FALSE(shapes.empty());
    PDF::Point top;
    PDF::Point bottom;
    // The search, the shapes and the caret must agree on where an offset lies. A count that took
    // the ligature as two would put them one letter apart, far more than the half unit allowed.
    text->GetCaretPosition(hits[0].Offset(), false, top, bottom);
    EXPECT_NEAR(shapes[0].Point1.x, top.x, 0.5);

    const auto layout = page->GetLayout(true);
    ASSERT_EQ(layout->ChildrenCount(), 1);
    const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
    ASSERT_TRUE(block);
    // The page has one block, so offsets in the page's text are also offsets in the block. If the
    // ligature counted twice here, the replacement would take "elbourne " and leave "from
    // MBrisbaneto Sydney".
    block->Replace(std::int32_t(hits[0].Offset()), std::int32_t(hits[0].Length()), u"Brisbane");
    layout->SaveChanges();
    document->SaveCopyAsync(files / "out.pdf").Get();
    EXPECT_EQ(QpdfComplaints(files / "out.pdf"), "");
    EXPECT_THAT(CommandOutput({"pdftotext", files / "out.pdf", "-"}),
                testing::HasSubstr("The (fictitious) trip from Brisbane to Sydney"));
}

TEST_F(PageText, ReadsInReadingOrderEveryWordThatTheDrawingOrderHolds)
{
    // The embedded font gives its one width to a code that the page does not show, so that every letter has no
    // advance and is placed by a move; and a crop box that the line reaches across from outside it.
    const std::string program = ReadFile("/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1");
    // A Type 1 program parts behind "eexec" and the line end after it, 5 + 1 characters on. The
    // readable part up to there becomes /Length1 and the rest /Length2, so the two add up to the
    // size of the program.
    const size_t clear = program.find("eexec") + 6;
    // The differences start at 65, so "A", "B" and "C" are the glyphs n, e and t, and the string
    // of the first case reads "n e t n e". /Widths covers code 0 alone and no /MissingWidth is
    // given, which leaves the letters a width of 0. The text ends at /FontFile, for the reference
    // and the closing brackets to follow.
    const std::string mono = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 0 /LastChar 0 "
                             "/Widths [600] /Encoding << /Type /Encoding /Differences [65 /n /e /t] >> "
                             "/FontDescriptor << /Type /FontDescriptor /FontName /Courier /Flags 5 /FontBBox [-48 -288 "
                             "684 841] /ItalicAngle 0 /Ascent 841 /Descent -288 /CapHeight 563 /StemV 138 /FontFile ";
    // In the second case the line starts at x = 20 and "Hello" ends near 47, left of the crop box,
    // which spans 60 to 90; "World" begins to the right of it. Both words are expected all the
    // same, so the crop box must not drop text.
    const struct {
        std::string_view what, content, cropBox;
        std::vector<std::string> words;
    } cases[] = {
        {"letters without advances",
         "BT /F1 19.79 Tf 10 20 TD (A) Tj 10.8688 0 TD (B) Tj 10.8688 0 TD (C) Tj 30 0 TD (A) Tj 10.8688 0 TD (B) Tj "
         "ET",
         "0 0 300 200",
         {"n", "e", "t", "n", "e"}},
        {"a line across the crop box",
         "BT /F2 12 Tf 20 100 Td (Hello wonderful World) Tj ET",
         "60 95 90 110",
         {"Hello", "wonderful", "World"}},
    };
    for (const auto& [what, content, cropBox, words] : cases) {
        CPdfBuilder pdf;
        const int file = pdf.AddStream("/Length1 " + std::to_string(clear) + " /Length2 " +
                                           std::to_string(program.size() - clear) + " /Length3 0",
                                       program);
        pdf.AddPage(content, mono + Ref(file) + " >> >> /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 300 200] /CropBox [" + std::string(cropBox) + "]");
        const auto document = Open(files.Write("in.pdf", pdf.Build()));
        const auto page = PageAt(document, 0);
        const std::string drawn = PDF::ToUtf8(page->ExtractText(PDF::LoadContentFlags::DrawContent));
        // The drawing order is checked against the known words first; only then does its agreement
        // with the reading order say that no word was lost or moved.
        EXPECT_EQ(Words(drawn), words) << what;
        EXPECT_EQ(Words(PDF::ToUtf8(page->ExtractText())), Words(drawn)) << what;
    }
}

TEST_F(PageText, PlacesTheCharactersOfVerticalTextOverTheirGlyphsDownTheColumn)
{
    // A font without its program that writes "ABCD" down a column and "EF" down the next one, to its left. Its glyphs
    // are an em wide and follow each other 1.2 em apart.
    CPdfBuilder pdf;
    // The codes 0021 to 0026 map to the letters from 0041 on, which makes the first string "ABCD"
    // and the second "EF".
    const int map = pdf.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                      "1 beginbfrange <0021> <0026> <0041> endbfrange\n"
                                      "endcmap CMapName currentdict /CMap defineresource pop end end");
    // /DW2 sets the origin 880 above the baseline and the step to -1200, so at size 20 each
    // character goes 24 units down. The glyphs are 20 units wide and centred on the column, which
    // puts the first column between 290 and 310, and the move of -40 puts the second between 250
    // and 270.
    pdf.AddPage("BT /F1 20 Tf 300 700 Td <0021002200230024> Tj -40 0 Td <00250026> Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding /Identity-V "
                "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSMincho /CIDSystemInfo << "
                "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor "
                "/FontName /MSMincho /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 "
                "/CapHeight 700 /StemV 80 >> /DW 1000 /DW2 [880 -1200] >>] /ToUnicode " +
                    Ref(map) + " >> >>",
                "/MediaBox [0 0 612 792]");
    const std::string path = files.Write("vertical.pdf", pdf.Build());
    const auto page = PageAt(Open(path), 0);
    EXPECT_EQ(Words(PDF::ToUtf8(page->ExtractText())), (std::vector<std::string>{"ABCD", "EF"}));

    // Each character's box holds ink of its glyph as pdftoppm draws it, one below the other down the column, and
    // the boxes of the page's characters hold all its ink.
    const CPicture drawn = CPicture::FromPnm(CommandOutput({"pdftoppm", "-r", "72", "-gray", path}));
    const auto isInk = [&](int x, int y) { return (drawn.At(x, y) & 0xFF) < 128; };
    const auto text = page->GetText(true);
    ASSERT_TRUE(text);
    std::vector<PDF::Quadrilateral> boxes;
    for (const auto& [word, column] : {std::pair(u"ABCD", 300.0), {u"EF", 260.0}}) {
        const auto found = text->FindAll(word, true, true);
        ASSERT_EQ(found.size(), 1u);
        const auto shapes = text->Quadrilaterals(found[0].Offset(), found[0].Length());
        ASSERT_EQ(shapes.size(), 1u);
        // Three corners of an upright rectangle already include both sides and both ends. The list
        // form of std::minmax returns values; the form with two arguments would return references,
        // which must not outlive temporaries.
        const auto [left, right] = std::minmax({shapes[0].Point1.x, shapes[0].Point2.x, shapes[0].Point3.x});
        const auto [bottom, top] = std::minmax({shapes[0].Point1.y, shapes[0].Point2.y, shapes[0].Point3.y});
        EXPECT_NEAR(left, column - 10, 0.01);
        EXPECT_NEAR(right, column + 10, 0.01);
        EXPECT_NEAR(top, 700, 0.01);
        // Four characters reach down to 700 - 4 * 24 = 604 and two to 652, so the word's shape
        // covers full steps and not just the glyphs' ink.
        EXPECT_NEAR(bottom, 700 - 24.0 * found[0].Length(), 0.01);
        for (std::int64_t k = 0; k < found[0].Length(); ++k)
            boxes.push_back(text->Quadrilaterals(found[0].Offset() + k, 1).at(0));
    }
    // The margin of one unit on each side takes in the soft edge that the drawing gives a glyph.
    const auto inside = [](const PDF::Quadrilateral& box, double x, double y) {
        const auto [left, right] = std::minmax({box.Point1.x, box.Point2.x, box.Point3.x});
        const auto [bottom, top] = std::minmax({box.Point1.y, box.Point2.y, box.Point3.y});
        return x > left - 1 && x < right + 1 && y > bottom - 1 && y < top + 1;
    };
    std::vector<int> inkOfBox(boxes.size());
    for (int y = 0; y < drawn.Height(); ++y) {
        for (int x = 0; x < drawn.Width(); ++x) {
            if (!isInk(x, y))
                continue;
            // Pixel rows count from the top and the page's y from the bottom, so the middle of the
            // pixel (x, y) lies at (x + 0.5, 792 - y - 0.5). Neighbouring boxes overlap by their
            // margins; ink there goes to the first match, the upper box.
            const auto box =
                std::ranges::find_if(boxes, [&](const auto& b) { return inside(b, x + 0.5, 792 - y - 0.5); });
            ASSERT_NE(box, boxes.end()) << "ink at " << x << ", " << 792 - y;
            ++inkOfBox[size_t(box - boxes.begin())];
        }
    }
    // That all ink lies in some box would also hold if one box took the ink of two glyphs. This
    // count asks for ink in each of the six.
    for (size_t k = 0; k < boxes.size(); ++k)
        EXPECT_GT(inkOfBox[k], 10) << k;

    // A point in the upper half of "C" finds the offset before it, one in its lower half the one after it.
    EXPECT_EQ(text->GetContentOffset(false, {300, 700 - 2.25 * 24}), 2);
    EXPECT_EQ(text->GetContentOffset(false, {300, 700 - 2.75 * 24}), 3);
}

TEST_F(PageText, ReadsALineSetAsAStaircaseOfLevelWordsWhole)
{
    // As the recognised text of a scan turned 2 degrees: each word level, a little higher than the one before, so
    // that the end of a line stands higher than the start of the line above it.
    const std::vector<std::string> lines = {
        "The file contains the canonical document and the content of each page in order",
        "Every reader draws these words in the order that the writer gave them here",
        "A scan turned two degrees sets each line as a staircase of level words now",
    };
    std::string content;
    std::vector<std::string> words;
    for (size_t i = 0; i < lines.size(); ++i) {
        double x = 40;
        for (const std::string& word : Words(lines[i])) {
            // The tangent of 2 degrees is about 0.035, so the last word of the second line, 546
            // units on, stands about 19 units up, nearly the 20 that part two lines. Sorting by
            // height alone would therefore mix the lines.
            const double y = 700 - 20.0 * double(i) + (x - 40) * std::tan(2 * std::numbers::pi / 180);
            content += "BT /F1 13 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + word + ") Tj ET ";
            // Courier advances 0.6 em, which is 7.8 units at size 13; the added 1 leaves room for
            // the space that no string draws.
            x += 7.8 * double(word.size() + 1);
            words.push_back(word);
        }
    }
    CPdfBuilder pdf;
    pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>",
                "/MediaBox [0 0 612 792]");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    EXPECT_EQ(Words(PDF::ToUtf8(PageAt(document, 0)->ExtractText())), words);
}

/// The first text block under the element, in drawing order.
std::shared_ptr<PDF::VariableTextBlock> FirstTextBlock(const std::shared_ptr<PDF::LayoutElement>& element)
{
    // A text block is returned before its children are looked at. The element must not be null:
    // the cast would pass a null on, and the loop below would dereference it.
    if (auto text = std::dynamic_pointer_cast<PDF::VariableTextBlock>(element))
        return text;
    // The walk goes down into each child before it turns to the next, so a block deep in an early
    // group wins over a later one at the top.
    for (std::int32_t i = 0; i < element->ChildrenCount(); ++i) {
        if (auto found = FirstTextBlock(element->Child(i)))
            return found;
    }
    return nullptr;
}

TEST_F(PageText, HoldsTheTextOfGroupsAndObjectsThatTheContentLeavesOpen)
{
    // Writers that stop early, and files cut short, end the content inside a group or a text object.
    for (const std::string_view content : {
             "q BT /F1 12 Tf 20 100 Td (Hello World) Tj ET",
             "BT /F1 12 Tf 20 100 Td (Hello World) Tj",
             "q 1 0 0 1 0 0 cm q BT /F1 12 Tf 20 100 Td (Hello World) Tj ET Q",
         }) {
        CPdfBuilder pdf;
        pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 300 200]");
        auto document = Open(files.Write("in.pdf", pdf.Build()));
        auto page = PageAt(document, 0);
        const auto text = page->GetText(true);
        ASSERT_TRUE(text) << content;
        EXPECT_EQ(text->Extract(0, text->ContentLength()), u"Hello World") << content;
        EXPECT_EQ(text->FindAll(u"world", false, true).size(), 1u) << content;
        EXPECT_EQ(page->ExtractText(), u"Hello World") << content;

        const auto layout = page->GetLayout(true);
        // The unclosed groups may put the block below the top level of the layout, so it is
        // searched for at any depth.
        const auto block = FirstTextBlock(layout);
        ASSERT_TRUE(block) << content;
        // A range of length 0 replaces nothing and inserts in front of the text.
        block->Replace(0, 0, u"Typed ");
        layout->SaveChanges();
        document->SaveCopyAsync(files / "out.pdf").Get();
        EXPECT_EQ(QpdfComplaints(files / "out.pdf"), "") << content;
        EXPECT_EQ(Words(CommandOutput({"pdftotext", files / "out.pdf", "-"})),
                  (std::vector<std::string>{"Typed", "Hello", "World"}))
            << content;
        // What the edit wrote loads as it was written.
        document = Open(files / "out.pdf");
        // Both handles now stand for the saved copy, so the checks below read what the edit wrote
        // and not the layout still in memory.
        page = PageAt(document, 0);
        const auto again = page->GetText(true);
        EXPECT_EQ(again->Extract(0, again->ContentLength()), u"Typed Hello World") << content;
        EXPECT_TRUE(FirstTextBlock(page->GetLayout(true))) << content;
    }
}

TEST_F(PageText, HoldsTheTextThatTheLayoutCannotEditAndRefusesItsEditsWithTheReason)
{
    // The word picks the block to edit, the text is what the whole page must read, and the reason
    // is a part of the expected message. Some numbers are chosen to fit: "Hello" is 27.336 units
    // long at size 12, so a matrix at 127.336 goes on right where it ends, and 60000 under a scale
    // of 0.0002 draws at size 12 again.
    const struct {
        std::string_view content, word, text, reason;
    } cases[] = {
        {"BT /F1 -12 Tf 1 0 0 1 140 120 Tm (Hello) Tj 0 20 Td (World) Tj ET", "World", "Hello\nWorld",
         "text in a negative size after the first block of its text object cannot be edited"},
        {"BT /F1 12 Tf -100 Tz 1 0 0 1 200 120 Tm (Hello) Tj 0 20 Td (World) Tj ET", "World", "Hello\nWorld",
         "text in a negative horizontal scaling after the first block of its text object cannot be edited"},
        {"BT /F1 12 Tf 20 100 Td (Hello World) Tj ETBT /F1 12 Tf 20 150 Td (Other) Tj ET", "Hello", "Hello World",
         "the text object of this text goes on with content that the layout cannot read"},
        // Both sides of a change of sign inside one text object.
        {"BT /F1 12 Tf 1 0 0 1 100 120 Tm (Hello) Tj -100 Tz (World) Tj ET", "World", "Hello\nWorld",
         "the size or horizontal scaling of the text of this text object changes its sign, its size grows beyond "
         "what the layout holds, or a matrix turns or slants it inside a block"},
        {"BT /F1 12 Tf 1 0 0 1 100 120 Tm (Hello) Tj /F1 -12 Tf (World) Tj ET", "Hello", "Hello\nWorld",
         "the size or horizontal scaling of the text of this text object changes its sign, its size grows beyond "
         "what the layout holds, or a matrix turns or slants it inside a block"},
        // A matrix that slants the text inside a section that keeps it in one block.
        {"BT /P <</MCID 0>> BDC /F1 12 Tf 1 0 0 1 100 120 Tm (Hello) Tj 1 0 0.5 1 127.336 120 Tm (World) Tj EMC ET",
         "World", "Hello\nWorld",
         "the size or horizontal scaling of the text of this text object changes its sign, its size grows beyond "
         "what the layout holds, or a matrix turns or slants it inside a block"},
        // Text in a size beyond what the layout holds in the units of the text before it.
        {"BT /F1 12 Tf 1 0 0 1 100 120 Tm (Hello) Tj /F1 60000 Tf 0.0002 0 0 0.0002 100 150 Tm (World) Tj ET", "World",
         "Hello\nWorld",
         "text in a size beyond the editable ones after the first block of its text object cannot be "
         "edited"},
        // A text operator, or an item of an array, that shows nothing, which readers pass over.
        {"BT /F1 12 Tf 100 120 Td (Hello) Tj 0 -20 Td 5 Tj (World) Tj ET", "World", "Hello\nWorld",
         "the text object of this text goes on with content that the layout cannot read"},
        {"BT /F1 12 Tf 100 120 Td (Hello) Tj [(a) /X (b)] TJ 0 -20 Td (World) Tj ET", "Helloab", "Helloab\nWorld",
         "the text object of this text goes on with content that the layout cannot read"},
        {"BT /F1 12 Tf 1 0 0 1 100 120 Tm (Hello ) Tj /F1 60000 Tf (World) Tj ET", "Hello", "Hello World",
         "the size or horizontal scaling of the text of this text object changes its sign, its size grows beyond "
         "what the layout holds, or a matrix turns or slants it inside a block"},
    };
    for (const auto& [content, word, text, reason] : cases) {
        CPdfBuilder pdf;
        pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 300 200]");
        const auto document = Open(files.Write("in.pdf", pdf.Build()));
        const auto page = PageAt(document, 0);
        const auto shown = page->GetText(true);
        EXPECT_EQ(PDF::ToUtf8(shown->Extract(0, shown->ContentLength())), text) << content;
        const auto found = shown->FindAll(PDF::FromUtf8(std::string(word)), true, true);
        ASSERT_EQ(found.size(), 1u) << content;

        // The block that holds the word refuses to change, and the page stays as it was.
        const auto layout = page->GetLayout(true);
        std::shared_ptr<PDF::VariableTextBlock> holder;
        // Children that are not text give a null cast and are skipped. If more than one block
        // holds the word, the last one is kept.
        for (std::int32_t i = 0; i < layout->ChildrenCount(); ++i) {
            const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(i));
            if (block && PDF::ToUtf8(block->Extract(0, block->ContentLength())).find(word) != std::string::npos)
                holder = block;
        }
        ASSERT_TRUE(holder) << content;
        // The kind of error and its message must both fit, so a refusal on other grounds does not
        // pass.
        const auto refused = testing::AllOf(
            FailsWith(PDF::ErrorCode::Unsupported),
            testing::Throws<PDF::Error>(testing::Property(&PDF::Error::what, testing::HasSubstr(reason))));
        // Inserting and deleting are two ways to change the block, and each has to refuse by
        // itself. The calls sit in lambdas because the matcher has to make the call to catch what
        // it throws.
        EXPECT_THAT([&] { holder->Replace(0, 0, u"Typed "); }, refused) << content;
        EXPECT_THAT([&] { layout->Delete(holder); }, refused) << content;
        // The text is asked for anew, so an edit that threw after it had changed something would
        // be noticed.
        EXPECT_EQ(PDF::ToUtf8(page->GetText(true)->Extract(0, shown->ContentLength())), text) << content;
    }
}

TEST_F(PageText, TextAfterAnElementThatShowsNothingStandsWhereTheMoveBeforeThatElementPutsIt)
{
    // A text operator whose operands show nothing, which readers pass over, follows a move, in an object that paints
    // between its strings or one that does not: the text after it is read and shaped where the move puts it, as on
    // the page without that operator, and the page is written as it was.
    const char* const shown[] = {"5 Tj", "/X Tj", "Tj", "5 '", "1 2 /X \"", "(X) TJ", "[(X)] Tj", "[/X true] TJ"};
    const char* const moves[] = {"0 -20 Td", "30 0 Td", "14 TL T*", "1 0 0 1 60 90 Tm", "0.5 0 0.5 1 60 90 Tm"};
    for (const char* const nothing : shown) {
        for (const char* const move : moves) {
            for (const char* const painted : {"0 0 10 10 re f ", ""}) {
                // Writes the page with the given operator between the move and "World", or without
                // one if the string is empty. The two get different file names, so both stay in
                // place while they are compared and drawn.
                const auto write = [&](std::string_view between) {
                    CPdfBuilder pdf;
                    pdf.AddPage("BT /F1 12 Tf 100 150 Td (Hello) Tj " + std::string(painted) + std::string(move) + " " +
                                    std::string(between) + " (World) Tj 0 -20 Td (Again) Tj ET",
                                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                                "/MediaBox [0 0 300 200]");
                    return files.Write(between.empty() ? "without.pdf" : "with.pdf", pdf.Build());
                };
                // The failures below name the word at most, so the trace adds which operator, move
                // and painting belong to them.
                SCOPED_TRACE(std::string(nothing) + " after " + move + " " + painted);
                const std::string path = write(nothing);
                const auto document = Open(path);
                const auto text = PDF::Page::Open(document, document->GetPageId(0))->GetText(true);
                // The twin is the same page without the operator and gives the expected text,
                // places and offsets, so none has to be worked out for each move.
                const auto twin = PageAt(Open(write("")), 0)->GetText(true);
                ASSERT_TRUE(text && twin);
                EXPECT_EQ(text->Extract(0, text->ContentLength()), twin->Extract(0, twin->ContentLength()));
                for (const std::u16string_view word : {u"Hello", u"World", u"Again"}) {
                    const auto found = text->FindAll(word, true, true);
                    const auto expected = twin->FindAll(word, true, true);
                    ASSERT_EQ(found.size(), 1u) << PDF::ToUtf8(word);
                    ASSERT_EQ(expected.size(), 1u) << PDF::ToUtf8(word);
                    const auto shapes = text->Quadrilaterals(found[0].Offset(), found[0].Length());
                    const auto twinShapes = twin->Quadrilaterals(expected[0].Offset(), expected[0].Length());
                    // The counts must agree before the loop, which uses one index for both lists.
                    ASSERT_EQ(shapes.size(), twinShapes.size()) << PDF::ToUtf8(word);
                    for (size_t k = 0; k < shapes.size(); ++k) {
                        EXPECT_NEAR(shapes[k].Point1.x, twinShapes[k].Point1.x, 0.01) << PDF::ToUtf8(word);
                        EXPECT_NEAR(shapes[k].Point1.y, twinShapes[k].Point1.y, 0.01) << PDF::ToUtf8(word);
                        EXPECT_NEAR(shapes[k].Point3.x, twinShapes[k].Point3.x, 0.01) << PDF::ToUtf8(word);
                        EXPECT_NEAR(shapes[k].Point3.y, twinShapes[k].Point3.y, 0.01) << PDF::ToUtf8(word);
                        const PDF::Point centre{(twinShapes[k].Point1.x + twinShapes[k].Point3.x) / 2,
                                                (twinShapes[k].Point1.y + twinShapes[k].Point3.y) / 2};
                        const auto hit = text->GetContentOffset(false, centre);
                        ASSERT_TRUE(hit) << PDF::ToUtf8(word);
                        EXPECT_EQ(*hit, *twin->GetContentOffset(false, centre)) << PDF::ToUtf8(word);
                    }
                }
                // Written anew, the page draws as it did.
                const auto page = PageAt(document, 0);
                // Nothing was edited: the layout writes the page's contents again as it holds
                // them, then the page is serialized and the copy saved. The calls have to keep
                // this order for the copy to hold the rewritten contents.
                page->GetLayout(true)->UpdatePageContents();
                page->Serialize();
                document->SaveCopyAsync(files / "rewritten.pdf").Get();
                // The drawing function is handed the bytes of a file, hence the cat. A difference
                // of up to 64 is allowed, as a rewritten page need not match to the last shade.
                EXPECT_LE(MaxDifferenceOffEdges(DrawWithPdftoppm(CommandOutput({"cat", files / "rewritten.pdf"})),
                                                DrawWithPdftoppm(CommandOutput({"cat", path}))),
                          64);
            }
        }
    }
}

TEST_F(PageText, ReadsTextThatIsTurnedOrMirroredInTheOrderShown)
{
    // A negative size turns the glyphs half round, a negative horizontal scaling or a matrix mirrors them: either way
    // the text runs along its line, and is read in the order that the strings show it, the word gap kept.
    // Each state with the way that its text runs in text space, where a move 30 units on leaves a word gap after
    // "Hello", 27.336 units long.
    const struct {
        const char* state;
        int direction;
    } states[] = {{"/F1 12 Tf", 1}, {"/F1 -12 Tf", -1}, {"/F1 12 Tf -100 Tz", -1}, {"/F1 -12 Tf -100 Tz", 1}};
    // The first four matrices turn the text by quarter turns; the last four have a determinant of
    // -1 and mirror it.
    const char* const matrices[] = {"1 0 0 1",  "0 1 -1 0", "-1 0 0 -1", "0 -1 1 0",
                                    "-1 0 0 1", "1 0 0 -1", "0 1 1 0",   "0 -1 -1 0"};
    for (const auto& [state, direction] : states) {
        // Adjustments inside TJ are scaled by the size and the horizontal scaling, so they follow
        // the text's direction by themselves: 30 closes up 0.36 units and -250 opens 3. A Td is
        // not scaled by them, so its 30 units need the sign of the direction, and 30 - 27.336
        // leaves a gap of 2.664.
        const std::string strings[] = {"[(Hel) 30 (lo) -250 (World)] TJ", "(Hello) Tj ( World) Tj",
                                       "(Hello) Tj " + std::to_string(30 * direction) + " 0 Td (World) Tj"};
        for (const char* const matrix : matrices) {
            for (const std::string& shown : strings) {
                // The text starts in the middle of the page, which is 300 by 200, and is about 62
                // units long, so it stays on the page whichever way it runs.
                const std::string content = "BT " + std::string(state) + " " + matrix + " 150 100 Tm " + shown + " ET";
                CPdfBuilder pdf;
                pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                            "/MediaBox [0 0 300 200]");
                const auto page = PageAt(Open(files.Write("in.pdf", pdf.Build())), 0);
                EXPECT_EQ(page->ExtractText(), u"Hello World") << content;
                const auto text = page->GetText(true);
                EXPECT_EQ(text->Extract(0, text->ContentLength()), u"Hello World") << content;
                EXPECT_EQ(text->FindAll(u"World", true, true).size(), 1u) << content;
            }
        }
    }
}

}  // namespace

TEST_F(PageText, IsRefusedOnceAnUndoChangesThePage)
{
    CPdfBuilder pdf;
    pdf.AddPage("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    const auto page = PDF::Page::Open(document, document->GetPageId(0));
    const auto layout = page->GetLayout(true);
    const auto block = std::dynamic_pointer_cast<PDF::VariableTextBlock>(layout->Child(0));
    block->Replace(0, 0, u"Oh ");
    layout->SaveChanges();
    // Taken after SaveChanges, this text shows the edit. It is kept over the undo below to see
    // what becomes of a text handed out before.
    const auto kept = page->GetText(true);
    EXPECT_EQ(kept->Extract(0, kept->ContentLength()), u"Oh Hello world");

    document->Undo();
    // The message is checked along with the code, so that a denial for some other cause does not
    // count.
    const auto detached =
        testing::AllOf(FailsWith(PDF::ErrorCode::AccessDenied),
                       testing::Throws<PDF::Error>(testing::Property(
                           &PDF::Error::what, testing::HasSubstr("the layout no longer belongs to the page"))));
    EXPECT_THAT([&] { kept->Extract(0, 5); }, detached);
    // Even a call without a range has to refuse, rather than report the length of text that the
    // page no longer has.
    EXPECT_THAT([&] { kept->ContentLength(); }, detached);
    EXPECT_THAT(
        [&] {
            // The block and layout from before the undo are cut off as well. Either call may be
            // the one that throws; what matters is that the old edit cannot reach the restored
            // page.
            block->Replace(0, 0, u"Ah ");
            layout->SaveChanges();
        },
        detached);
    // The page object itself stays usable: asked again, it gives a new text with the content from
    // before the edit.
    const auto text = page->GetText(true);
    EXPECT_EQ(text->Extract(0, text->ContentLength()), u"Hello world");
}
