#include "core/strings/text.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/tagged_pdf.h"
#include "support/temp_dir.h"
#include "support/test_document.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>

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

/// A page whose font /F reads its codes through a ToUnicode map of `count` pairs.
std::string MappedPage(std::string_view content, int count, std::string_view pairs)
{
    CPdfBuilder builder;
    const std::string toUnicode = Ref(builder.AddStream(
        "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /H def "
            "1 begincodespacerange <00> <FF> endcodespacerange " +
                std::to_string(count) + " beginbfchar " + std::string(pairs) + " endbfchar endcmap end end"));
    builder.AddPage(content, "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + toUnicode + " >> >>",
                    "/MediaBox [0 0 612 792]");
    return builder.Build();
}

/// A page whose font /F reads "a" to "e" as the Hebrew letters alef to he.
std::string HebrewPage(std::string_view content)
{
    return MappedPage(content, 5, "<61> <05D0> <62> <05D1> <63> <05D2> <64> <05D3> <65> <05D4>");
}

}  // namespace

TEST(PageText, JoinsTheStringsOfALine)
{
    EXPECT_EQ(PageText("BT /F 12 Tf 72 700 Td (Hello) Tj ( world) Tj ET"), "Hello world");
    EXPECT_EQ(PageText("BT /F 12 Tf 72 700 Td (Hello) Tj 40 0 Td (world) Tj ET"), "Hello world");
}

TEST(PageText, PartsLinesAndWordsOfTextLeftInTheOrderItWasShown)
{
    const struct {
        std::string_view content, text;
    } cases[] = {
        {"BT /F 12 Tf 72 700 Td (Hello) Tj 0 -20 Td (World) Tj ET", "Hello\nWorld"},
        {"BT /F 12 Tf 72 700 Td (Hello) Tj 0 -12 Td (World) Tj ET", "Hello\nWorld"},
        {"BT /F 12 Tf 72 600 Td (Goodbye) Tj ET BT /F 12 Tf 72 700 Td (Hello) Tj ET", "Goodbye\nHello"},
        {"BT /F 12 Tf 72 700 Td (Hello) Tj 100 0 Td (World) Tj ET", "Hello World"},
        {"BT /F 12 Tf 272 700 Td (World) Tj -200 0 Td (Hello) Tj ET", "World Hello"},
        {"BT /F 12 Tf 72 700 Td (Hello) Tj /F 12 Tf 1 0 0 rg (World) Tj ET", "HelloWorld"},
        {"BT /F 12 Tf 72 700 Td (x) Tj /F 8 Tf 4 Ts (2) Tj ET", "x2"},
        {"BT /F 12 Tf 72 700 Td (H) Tj /F 8 Tf -3 Ts (2) Tj /F 12 Tf 0 Ts (O) Tj ET", "H2O"},
        {"BT /F 12 Tf 72 700 Td (Hello) Tj ET BT /F 12 Tf 0 1 -1 0 120 700 Tm (World) Tj ET", "Hello\nWorld"},
        {"BT /F 12 Tf 72 700 Td (Hello ) Tj 0 -20 Td (World) Tj ET", "Hello \nWorld"},
    };
    for (const auto& [content, text] : cases)
        EXPECT_EQ(PageText(content, TFlags::DrawContent), text) << content;
}

TEST(PageText, ReadsEachCodeThroughTheFontThatShowsIt)
{
    // The fonts take turns, so that each code is read again after another font has read it; H's text is long.
    CPdfBuilder builder;
    const std::string toUnicode =
        Ref(builder.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /H def "
                                  "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar "
                                  "<61> <0041004200430044004500460047> endbfchar endcmap end end"));
    builder.AddPage("BT /F 12 Tf 72 700 Td (ab) Tj /G 12 Tf (ab) Tj /H 12 Tf (ab) Tj /F 12 Tf (ab) Tj /G 12 Tf (ab) Tj "
                    "/H 12 Tf (ab) Tj ET",
                    "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica >> /G << /Subtype /Type1 /BaseFont /Helvetica "
                    "/Encoding << /Differences [97 /eacute 98 /ffi] >> >> /H << /Subtype /Type1 /BaseFont /Helvetica "
                    "/ToUnicode " +
                        toUnicode + " >> >>",
                    "/MediaBox [0 0 612 792]");
    EXPECT_EQ(Utf8(*LoadText(builder.Build(), TFlags::DrawContent)), "ab\u00E9ffiABCDEFGbab\u00E9ffiABCDEFGb");
}

// A code that the map gives no text stands for no letter of its own, and every other letter stays on its glyph.
TEST(PageText, ReadsCodesThatTheMapGivesNoTextAsNone)
{
    const std::string content = "BT /F 10 Tf 72 700 Td (h-abibi-next) Tj 0 -14 Td (A-B) Tj ET";
    const auto selected = [](const CPdfAutoReleasePtr<CPdfText>& text, std::u16string_view word) {
        size_t position = 0;
        EXPECT_TRUE(text->Find(word, position));
        EXPECT_OK(text->SetCaret(position, CPdfText::TAnchor::Move, false));
        EXPECT_OK(text->SetCaret(position + word.size(), CPdfText::TAnchor::Keep, false));
        return text->SelectionQuads().empty() ? CPdfRect() : text->SelectionQuads()[0].BoundingRect();
    };
    CPdfBuilder plain;
    plain.AddPage(content, kFont, "/MediaBox [0 0 612 792]");
    const CPdfAutoReleasePtr<CPdfText> shown = LoadText(plain.Build());
    const CPdfAutoReleasePtr<CPdfText> mapped = LoadText(MappedPage(content, 1, "<2D> <>"));
    const std::string text = Utf8(*mapped);
    EXPECT_EQ(text.find('-'), std::string::npos) << text;
    for (const std::u16string_view word : {u"abibi", u"h", u"next", u"A", u"B"}) {
        const CPdfRect expected = selected(shown, word);
        const CPdfRect found = selected(mapped, word);
        EXPECT_NEAR(found.left, expected.left, 0.01);
        EXPECT_NEAR(found.right, expected.right, 0.01);
        EXPECT_NEAR(found.bottom, expected.bottom, 0.01);
    }
}

TEST(PageText, CollectsTheTextOfTheAnnotationsShownUpToTheirLastString)
{
    CPdfBuilder builder;
    const int look = builder.AddStream("/Subtype /Form /BBox [0 0 100 20] /Resources << " + std::string(kFont) + " >>",
                                       "BT /F 10 Tf 2 5 Td (Stamped) Tj ET");
    const int stamp =
        builder.Add("<< /Type /Annot /Subtype /Stamp /Rect [72 500 172 520] /AP << /N " + Ref(look) + " >> >>");
    builder.AddPage("BT /F 12 Tf 72 700 Td (Hello) Tj ET", kFont,
                    "/MediaBox [0 0 612 792] /Annots [" + Ref(stamp) + "]");
    EXPECT_EQ(Utf8(*LoadText(builder.Build(), TFlags::DrawContent | TFlags::DrawAnnotations | TFlags::ReorderText)),
              "Hello\nStamped");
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

TEST(PageText, ReadsALongPageColumnByColumn)
{
    std::vector<TShow> shows;
    for (int i = 0; i < 300; ++i) {
        const std::string name{char('a' + i / 26 / 26), char('a' + i / 26 % 26), char('a' + i % 26)};
        shows.push_back({72, 770 - 2.5 * i, "l" + name, 2});
        shows.push_back({300, 770 - 2.5 * i, "r" + name, 2});
    }
    std::istringstream words(PageText(Content(shows)));
    std::vector<std::string> read{std::istream_iterator<std::string>(words), {}};
    ASSERT_EQ(read.size(), 600u);
    EXPECT_EQ(read[0], "laaa");
    EXPECT_EQ(read[299], "laln");
    EXPECT_EQ(read[300], "raaa");
    EXPECT_TRUE(std::ranges::is_sorted(read));
}

TEST(PageText, ReadsRightToLeftTextDrawnInVisualOrderInLogicalOrder)
{
    const struct {
        std::string_view content, text, word;
    } cases[] = {
        {"BT /F 10 Tf 100 700 Td (ed) Tj 30 0 Td (cba) Tj ET", "\u05D0\u05D1\u05D2 \u05D3\u05D4", "\u05D0\u05D1\u05D2"},
        // On a page of Latin text each word drawn from the right reads from its right end, where the line would go.
        {"BT /F 10 Tf 100 700 Td (HELLO WORLD ) Tj (cba) Tj ( ed) Tj ( AGAIN) Tj ET",
         "HELLO WORLD \u05D3\u05D4 \u05D0\u05D1\u05D2 AGAIN", "\u05D3\u05D4 \u05D0\u05D1\u05D2"},
        {"BT /F 10 Tf 100 700 Td (LATIN TEXT) Tj 0 -12 Td (cba) Tj 20 0 Td (ed) Tj ET",
         "LATIN TEXT \u05D3\u05D4 \u05D0\u05D1\u05D2", "\u05D3\u05D4 \u05D0"},
        // A line that both ends in right-to-left letters reads from its right, its words and numbers from their
        // left, in one string or in several, with the spaces between the two directions in their places.
        {"BT /F 10 Tf 100 700 Td (ed ABC 12 cba) Tj ET", "\u05D0\u05D1\u05D2 ABC 12 \u05D3\u05D4",
         "\u05D2 ABC 12 \u05D3"},
        {"BT /F 10 Tf 100 700 Td (ed ) Tj (ABC 12) Tj ( cba) Tj ET", "\u05D0\u05D1\u05D2 ABC 12 \u05D3\u05D4",
         "\u05D2 ABC 12 \u05D3"},
        {"BT /F 10 Tf 100 700 Td (ed 12 ABC cba) Tj ET", "\u05D0\u05D1\u05D2 12 ABC \u05D3\u05D4",
         "\u05D2 12 ABC \u05D3"},
        {"BT /F 10 Tf 100 700 Td (ed ) Tj (12 ABC ) Tj (cba) Tj ET", "\u05D0\u05D1\u05D2 12 ABC \u05D3\u05D4",
         "\u05D2 12 ABC \u05D3"},
        // A word written at the left of such a line, as typing at its start does, reads first, apart from it.
        {"BT /F 10 Tf 100 700 Td (ed cba ) Tj (XYZ) Tj ET", "XYZ \u05D0\u05D1\u05D2 \u05D3\u05D4", "XYZ \u05D0"},
        // On a page of right-to-left text, words of the other direction keep their order.
        {"BT /F 10 Tf 100 700 Td (edcba AB CD edcba) Tj ET",
         "\u05D0\u05D1\u05D2\u05D3\u05D4 AB CD \u05D0\u05D1\u05D2\u05D3\u05D4", "AB CD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const CPdfAutoReleasePtr<CPdfText> text = LoadText(HebrewPage(c.content));
        EXPECT_EQ(Utf8(*text), c.text);
        size_t position = 0;
        EXPECT_TRUE(text->Find(Utf16(c.word), position));
    }
}

TEST(PageText, JoinsTheLinesOfAParagraphWithOneSpace)
{
    // Words drawn from the right by moves, each string with a space after its word, or before it; and a Latin
    // paragraph whose first line ends with a space, or whose second begins with one. The space that a line brings to
    // the join stands for the one between the lines.
    const std::string abcd = "\u05D0\u05D1\u05D2\u05D3", ecbd = "\u05D4\u05D2\u05D1\u05D3";
    const std::string words = abcd + " " + ecbd + " " + ecbd + " " + abcd;
    const struct {
        std::string pdf, text, across;
    } cases[] = {
        {HebrewPage("BT /F 20 Tf 300 700 Td (dcba ) Tj -48.92 0 Td (dbce ) Tj 0 -22 Td (dcba ) Tj 48.92 0 Td (dbce ) "
                    "Tj ET"),
         " " + words, ecbd + " " + ecbd},
        {HebrewPage("BT /F 20 Tf 300 700 Td ( dcba) Tj -48.92 0 Td ( dbce) Tj 0 -22 Td ( dcba) Tj 48.92 0 Td ( dbce) "
                    "Tj ET"),
         words + " ", ecbd + " " + ecbd},
        {HebrewPage(
             "BT /F 20 Tf 300 700 Td (dcba) Tj -48.92 0 Td (dbce) Tj 0 -22 Td (dcba) Tj 48.92 0 Td (dbce) Tj ET"),
         words, ecbd + " " + ecbd},
        {MappedPage("BT /F 20 Tf 100 700 Td (Hello worlds ) Tj 0 -22 Td (again and ) Tj ET", 0, ""),
         "Hello worlds again and ", "worlds again"},
        {MappedPage("BT /F 20 Tf 100 700 Td (Hello worlds) Tj 0 -22 Td ( again and) Tj ET", 0, ""),
         "Hello worlds again and", "worlds again"},
    };
    for (const auto& c : cases) {
        const CPdfAutoReleasePtr<CPdfText> text = LoadText(c.pdf);
        EXPECT_EQ(Utf8(*text), c.text);
        size_t position = 0;
        EXPECT_TRUE(text->Find(Utf16(c.across), position)) << c.text;
    }
}

TEST(PageText, KeepsEveryLetterOfAGlyphWhateverTheDirection)
{
    // "a" and "b" draw whole Arabic words, "c" the Latin ligature "fi"; the line is drawn from the left.
    const std::string pdf = MappedPage("BT /F 10 Tf 100 700 Td (c) Tj 30 0 Td (b) Tj 30 0 Td (a) Tj ET", 3,
                                       "<61> <062D064E0628064A0628064A> <62> <0628064A062A> <63> <00660069>");
    EXPECT_EQ(Utf8(*LoadText(pdf, TFlags::DrawContent)), "fi \u0628\u064A\u062A \u062D\u064E\u0628\u064A\u0628\u064A");
    EXPECT_EQ(Utf8(*LoadText(pdf)), "\u062D\u064E\u0628\u064A\u0628\u064A \u0628\u064A\u062A fi");
}

TEST(PageText, KeepsTextPrintedTwiceOnce)
{
    EXPECT_EQ(PageText("BT /F 10 Tf 72 700 Td (Shadowed) Tj ET BT /F 10 Tf 72.4 699.6 Td (Shadowed) Tj ET"),
              "Shadowed");
    EXPECT_EQ(PageText("BT /F 10 Tf 72 700 Td (Shadow) Tj ET BT /F 10 Tf 72.4 699.6 Td (Shadowed) Tj ET"), "Shadowed");
}

TEST(PageText, StartsARunWhereTheStyleChangesOrTheGapIsWide)
{
    // "ab" is 11.12 wide at 10 points, so a move of 13.02 leaves a gap of 0.19 em, which parts two words inside the
    // run; a gap of less than a tenth of the run's height does not. Between runs a word's gap, ahead or back, parts
    // them as well, and only such a gap between the glyphs as drawn.
    const struct {
        std::string_view between;
        size_t runs;
        std::string_view text;
    } cases[] = {
        {"13.02 0 Td", 1, "ab cd"},
        {"11.9 0 Td", 1, "abcd"},
        {"13.22 0 Td", 2, "ab cd"},
        {"13.02 0 Td 1 0 0 rg", 2, "ab cd"},
        {"13.02 0 Td /F 11 Tf", 2, "ab cd"},
        {"13.02 0 Td /G 10 Tf", 2, "ab cd"},
        {"11.9 0 Td /G 10 Tf", 2, "abcd"},
        {"-13.02 0 Td", 2, "ab cd"},
        {"-10.56 0 Td", 2, "abcd"},  // Just before "ab", touching it.
        {"0 1 Td", 2, "abcd"},       // Drawn over "ab", a point higher: the glyphs stand apart nowhere.
    };
    for (const auto& [between, runs, words] : cases) {
        CPdfBuilder builder;
        builder.AddPage("BT /F 10 Tf 72 700 Td (ab) Tj " + std::string(between) + " (cd) Tj ET",
                        "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica >> /G << /Subtype /Type1 /BaseFont "
                        "/Helvetica >> >>",
                        "/MediaBox [0 0 612 792]");
        const CPdfAutoReleasePtr<CPdfText> text = LoadText(builder.Build(), TFlags::DrawContent);
        EXPECT_EQ(text->Runs().size(), runs) << between;
        EXPECT_EQ(Utf8(*text), words) << between;
    }
}

TEST(PageText, PartsTheWordsThatAKerningSpacesOutOnce)
{
    const struct {
        std::string_view shown;
        std::string_view text;
    } cases[] = {
        {"[(Two) -160 (years) -160 (after)]", "Two years after"},
        {"[(T) -10 (wo)]", "Two"},
        {"[(Two ) -160 (years)]", "Two years"},
        {"[(Two) -160 ( years)]", "Two years"},
        {"[(Two) -160 () (years)]", "Two years"},
    };
    for (const auto& [shown, words] : cases) {
        const CPdfAutoReleasePtr<CPdfText> text = LoadText(
            [&] {
                CPdfBuilder builder;
                builder.AddPage("BT /F 18 Tf 72 700 Td " + std::string(shown) + " TJ ET", kFont,
                                "/MediaBox [0 0 612 792]");
                return builder.Build();
            }(),
            TFlags::DrawContent);
        EXPECT_EQ(Utf8(*text), words) << shown;
        ASSERT_EQ(text->Runs().size(), 1u) << shown;
        // The spaces take the gaps, so the characters keep their places.
        const CPdfTextCharSequence& run = *text->Runs()[0];
        EXPECT_NEAR(run.OffsetOf(run.Length() - 1) + run.Advances().back(), run.Width(), 1e-9) << shown;
    }
}

TEST(PageText, PartsLettersThatCharacterSpacingSetsFarApart)
{
    // At 18 points a spacing of 6 is a gap of a third of an em, wider than a word space; one of 2 is tracking.
    const struct {
        std::string_view shown;
        std::string_view text;
    } cases[] = {
        {"6 Tc (abc) Tj", "a b c"},       {"2 Tc (abc) Tj", "abc"},           {"6 Tc (a b) Tj", "a b"},
        {"6 Tc [(a) -10 (b)] TJ", "a b"}, {"6 Tc (a) Tj 0 Tc (b) Tj", "a b"}, {"6 Tc (\\256) Tj", "fi"},
    };
    for (const auto& [shown, words] : cases) {
        CPdfBuilder builder;
        builder.AddPage("BT /F 18 Tf 72 700 Td " + std::string(shown) + " ET", kFont, "/MediaBox [0 0 612 792]");
        const CPdfAutoReleasePtr<CPdfText> text = LoadText(builder.Build(), TFlags::DrawContent);
        EXPECT_EQ(Utf8(*text), words) << shown;
        ASSERT_EQ(text->Runs().size(), 1u) << shown;
        // Each character keeps its place: the spaces take the spacing from the letters before them.
        const CPdfTextCharSequence& run = *text->Runs()[0];
        EXPECT_NEAR(run.OffsetOf(run.Length() - 1) + run.Advances().back(), run.Width(), 1e-9) << shown;
        for (const double advance : run.Advances())
            EXPECT_GE(advance, 0) << shown;
    }
}

TEST(PageText, ReadsEveryGlyphWhateverTheSignOfItsSizeOrItsWritingDirection)
{
    // A font that writes "A" to "E" down a column, from CIDs 0x24 to 0x28.
    constexpr std::string_view kVertical =
        "/V << /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-V /ToUnicode %MAP "
        "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDToGIDMap /Identity "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type "
        "/FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 "
        "/Descent -200 /CapHeight 700 /StemV 80 >> >>] >>";
    // pdftotext boxes a glyph of vertical writing beside the place where it is drawn; there, a point that pdftoppm
    // inks stands in for its boxes.
    const struct {
        std::string_view what, content;
        std::optional<CPdfPoint> inkOfFirstGlyph;
    } cases[] = {
        {"a mirrored page", "BT /F -15 Tf 1 0 0 1 300 700 Tm (Name) Tj 1 0 0 1 400 650 Tm (Address) Tj ET", {}},
        {"mirrored under a turned page", "q 0 1 -1 0 600 0 cm BT /F -12 Tf 200 300 Td (Signed) Tj ET Q", {}},
        {"a column with negative spacing", "BT /V 20 Tf -2 Tc 1 0 0 1 300 700 Tm <00240025002600270028> Tj ET",
         CPdfPoint{296, 690}},
        {"one glyph a line",
         "BT /V 20 Tf -3 Tc 1 0 0 1 100 700 Tm <0024> Tj 1 0 0 1 100 600 Tm <0025> Tj 1 0 0 1 100 500 Tm <0026> Tj ET",
         CPdfPoint{96, 690}},
    };
    CTempDir dir;
    for (const auto& [what, content, inkOfFirstGlyph] : cases) {
        SCOPED_TRACE(what);
        CPdfBuilder builder;
        const std::string map = Ref(builder.AddStream(
            "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
                "endcodespacerange 1 beginbfrange <0024> <0028> <0041> endbfrange endcmap CMapName currentdict /CMap "
                "defineresource pop end end"));
        std::string vertical(kVertical);
        vertical.replace(vertical.find("%MAP"), 4, map);
        builder.AddPage(content, "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica >> " + vertical + " >>",
                        "/MediaBox [0 0 612 792]");
        const std::string pdf = builder.Build();
        const CPdfAutoReleasePtr<CPdfText> text = LoadText(pdf);
        const std::string ours = Utf8(*text);

        const auto charAt = [&](CPdfPoint point) {
            size_t position = 0;
            size_t lines = 0;
            return text->CharAtPoint(point, true, position, lines) ? std::optional(position) : std::nullopt;
        };

        // Each word that pdftotext finds is ours too, and where it stands: under the middle of its box.
        const std::string html = CommandOutput({"pdftotext", "-bbox", dir.Write("page.pdf", pdf), "-"});
        const std::regex word(
            R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
        size_t words = 0;
        for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
            const std::string found = (*it)[5];
            ++words;
            const size_t at = ours.find(found);
            ASSERT_NE(at, std::string::npos) << found << " in " << ours;
            if (inkOfFirstGlyph)
                continue;
            const auto hit = charAt({(std::stod((*it)[1]) + std::stod((*it)[3])) / 2,
                                     792 - (std::stod((*it)[2]) + std::stod((*it)[4])) / 2});
            ASSERT_TRUE(hit) << found;
            EXPECT_TRUE(*hit >= at && *hit < at + found.size()) << found << " hit at " << *hit;
        }
        EXPECT_GT(words, 0u);
        if (inkOfFirstGlyph) {
            EXPECT_EQ(charAt(*inkOfFirstGlyph), 0u);
        }
    }
}

// A negative horizontal scaling mirrors the glyphs and runs the text backwards from where it starts: read in the
// mirrored space, the text keeps its order, and each glyph is hit where it is drawn.
TEST(PageText, ReadsTextThatANegativeHorizontalScalingMirrors)
{
    const struct {
        std::string_view content, text;
        CPdfPoint firstGlyph;
    } cases[] = {
        {"BT /F 10 Tf -100 Tz 300 700 Td (Hello world) Tj ET", "Hello world", {296, 703}},
        {"BT /F -10 Tf -100 Tz 300 700 Td (Hello world) Tj ET", "Hello world", {304, 697}},
        {"BT /F 10 Tf -100 Tz 300 700 Td (Hello) Tj 0 -12 Td (world) Tj ET", "Hello world", {296, 703}},
        {"q 0 1 -1 0 600 0 cm BT /F 10 Tf -100 Tz 200 300 Td (Signed here) Tj ET Q", "Signed here", {297, 196}},
    };
    for (const auto& [content, words, firstGlyph] : cases) {
        SCOPED_TRACE(content);
        EXPECT_EQ(PageText(content), words);
        CPdfBuilder builder;
        builder.AddPage(std::string(content), kFont, "/MediaBox [0 0 612 792]");
        const CPdfAutoReleasePtr<CPdfText> text = LoadText(builder.Build(), TFlags::DrawContent);
        size_t position = 0;
        size_t lines = 0;
        ASSERT_TRUE(text->CharAtPoint(firstGlyph, true, position, lines));
        EXPECT_EQ(position, 0u);
    }
}

TEST(PageText, DropsTextOutsideThePage)
{
    // A string under a matrix that flattens it shows nothing; the strings around it stay in order.
    EXPECT_EQ(PageText("BT /F 10 Tf 72 700 Td (Hello) Tj 1 0 0 0 72 650 Tm (flat) Tj 1 0 0 1 72 600 Tm (world) Tj ET"),
              "Hello world");
    EXPECT_EQ(PageText("BT /F 10 Tf 700 700 Td (away) Tj -650 0 Td (kept) Tj 0 200 Td (above) Tj ET"), "kept");
}

TEST(PageText, FindsAndHitsWords)
{
    CPdfBuilder builder;
    builder.AddPage("BT /F 10 Tf 72 700 Td (Hello) Tj ( world) Tj ET", kFont, "/MediaBox [0 0 612 792]");
    const CPdfAutoReleasePtr<CPdfText> text = LoadText(builder.Build());
    size_t position = 0;
    ASSERT_TRUE(text->Find(u"WORLD", position));
    EXPECT_EQ(position, 6u);
    EXPECT_FALSE(text->Find(u"worlds", position));

    // The 'o' of "world" spans 32.78 to 38.34 from the start of the line.
    bool isTrailing = false;
    ASSERT_TRUE(text->HitTest({72 + 35, 703}, position, isTrailing, 0));
    EXPECT_EQ(position, 7u);
    ASSERT_TRUE(text->HitTest({72 + 36, 703}, position, isTrailing, 0));
    EXPECT_EQ(position, 8u);
    EXPECT_FALSE(text->HitTest({72, 600}, position, isTrailing, 0));
    ASSERT_TRUE(text->HitTest({200, 703}, position, isTrailing, 200));
    EXPECT_EQ(position, 11u);
    EXPECT_TRUE(isTrailing);
}

TEST(PageText, FindsTheUnitUnderAPointAndReadsARangeRunByRun)
{
    CPdfBuilder builder;
    builder.AddPage("BT /F 10 Tf 72 700 Td (Hello world) Tj /F 20 Tf 0 -80 Td (Second) Tj ET", kFont,
                    "/MediaBox [0 0 612 792]");
    const CPdfAutoReleasePtr<CPdfText> text = LoadText(builder.Build());
    ASSERT_EQ(Utf8(*text), "Hello world\nSecond");
    ASSERT_EQ(text->Runs().size(), 2u);

    struct TCase {
        CPdfPoint point;
        bool insideOnly;
        bool found;
        size_t position, lineCount;
    };
    const TCase cases[] = {
        {{72 + 35, 703}, true, true, 7, 0},  // the 'o' of "world"
        {{72 + 2, 626}, true, true, 12, 1},  // the 'S' of the second line
        {{300, 703}, true, false, 0, 0},     // beside the first line
        {{300, 703}, false, true, 11, 0},    // after it: before its line break
        {{20, 626}, false, true, 12, 1},     // before the second line
        {{300, 500}, false, false, 0, 0},    // below everything
    };
    for (const TCase& test : cases) {
        size_t position = 99;
        size_t lineCount = 99;
        ASSERT_EQ(text->CharAtPoint(test.point, test.insideOnly, position, lineCount), test.found) << test.point.y;
        if (test.found) {
            EXPECT_EQ(std::pair(position, lineCount), std::pair(test.position, test.lineCount)) << test.point.x;
        }
    }

    std::vector<std::u16string> pieces;
    CPdfTextRangeIterator range(*text, 6, 15);
    for (std::u16string_view piece; range.Next(piece);)
        pieces.emplace_back(piece);
    EXPECT_EQ(pieces, (std::vector<std::u16string>{u"world\n", u"Sec"}));
    CPdfTextRangeIterator empty(*text, 4, 4);
    std::u16string_view piece;
    EXPECT_FALSE(empty.Next(piece));
}

TEST(PageText, ReadsATaggedPageInTheOrderOfItsStructureTree)
{
    const auto build = [](std::string_view catalog) {
        CTaggedPdf pdf;
        pdf.Element("doc", "Document", "root", "/K [@c @a @b]");
        for (const std::string name : {"a", "b", "c"})
            pdf.Element(name, "P", "doc");
        pdf.SetMarkedContent({"a", "b", "c"});
        // A figure painted in the second paragraph's sequence becomes an item of the order too.
        const std::string content = Shown(0, "one", 300) + "/P << /MCID 1 >> BDC 20 150 50 30 re f EMC\n" +
                                    Shown(1, "two", 200) + Shown(2, "three", 100);
        return pdf.Build(content, "/K @doc", std::string(catalog));
    };
    const TFlags read = TFlags::DrawContent | TFlags::ReorderText;
    const struct {
        TFlags extra;
        std::string expected;
        size_t items;
    } cases[] = {
        {TFlags::None, "three\none\ntwo", 3},
        {TFlags::CollectImages, "three\none\ntwo ", 4},  // The figure follows the text of its paragraph.
    };
    for (const auto& [extra, expected, items] : cases) {
        const CPdfAutoReleasePtr<CPdfText> text = LoadText(build(kMarked), read | TFlags::ProcessTags | extra);
        EXPECT_EQ(Utf8(*text), expected);
        EXPECT_EQ(text->Order().Size(), items);

        // Without MarkInfo the document is untagged, and the page is read by its geometry.
        const std::string untagged = build("");
        EXPECT_EQ(Utf8(*LoadText(untagged, read | TFlags::ProcessTags | extra)),
                  Utf8(*LoadText(untagged, read | extra)));
    }
}

TEST(PageText, DropsEveryStringOfAWatermarkAndPutsPageNumbersLast)
{
    CTaggedPdf pdf;
    pdf.Element("doc", "P", "root");
    pdf.SetMarkedContent({"doc"});
    // The watermark comes first, shows several strings, some inside a sequence of its own, and paints a box.
    const std::string content =
        "/Artifact << /Type /Pagination /Subtype /Watermark >> BDC BT /F1 10 Tf 20 250 Td (DR) Tj (AFT) Tj "
        "/Span BMC (AGAIN) Tj ET EMC 0 0 400 400 re f EMC\n"
        "/Artifact << /Type /Pagination /Subtype /Footer >> BDC BT /F1 10 Tf 20 20 Td (7) Tj ET EMC\n" +
        Shown(0, "Body", 200) + "/Artifact << /Type /Background >> BDC BT /F1 10 Tf 20 220 Td (Back) Tj ET EMC";
    const CPdfAutoReleasePtr<CPdfText> text =
        LoadText(pdf.Build(content, "/K @doc", std::string(kMarked)),
                 TFlags::DrawContent | TFlags::ReorderText | TFlags::ProcessTags | TFlags::CollectImages);
    EXPECT_EQ(Utf8(*text), "Body\n7");
    EXPECT_TRUE(text->GraphicsCollector()->Boxes().empty());
}

TEST(PageText, TaggedRightToLeftLinesReadInTheirOrderHoweverTheContentDrawsThem)
{
    // /H reads "a" to "e" as shin, lamed, vav, final mem and ayin. "shalom olam" drawn from its left in one string,
    // a glyph at a time from its right, closer than their widths, and from its left; a Latin word, and a number before
    // one, in a right-to-left line and a Hebrew word in a Latin line; each a paragraph of its own.
    const std::string shalomOlam = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
    const struct {
        std::string shown;
        std::string read;
    } cases[] = {
        {"(dbce dcba) Tj", shalomOlam},
        {"(a) Tj -7 0 Td (b) Tj -7 0 Td (c) Tj -7 0 Td (d) Tj -11 0 Td (e) Tj -7 0 Td (c) Tj -7 0 Td (b) Tj -7 0 Td "
         "(d) Tj",
         shalomOlam},
        {"-53 0 Td (d) Tj 7 0 Td (b) Tj 7 0 Td (c) Tj 7 0 Td (e) Tj 11 0 Td (d) Tj 7 0 Td (c) Tj 7 0 Td (b) Tj 7 0 Td "
         "(a) Tj",
         shalomOlam},
        {"(dbce ) Tj /F1 14 Tf (Yes ) Tj /H 14 Tf (dcba) Tj", "\u05E9\u05DC\u05D5\u05DD Yes \u05E2\u05D5\u05DC\u05DD"},
        {"(dbce ) Tj /F1 14 Tf (12 Yes ) Tj /H 14 Tf (dcba) Tj",
         "\u05E9\u05DC\u05D5\u05DD 12 Yes \u05E2\u05D5\u05DC\u05DD"},
        {"/F1 14 Tf (Say ) Tj /H 14 Tf (dcba) Tj /F1 14 Tf ( now) Tj", "Say \u05E9\u05DC\u05D5\u05DD now"},
    };
    for (const auto& [shown, read] : cases) {
        CTaggedPdf pdf;
        pdf.Element("doc", "Document", "root", "/K [@first @second]");
        pdf.Element("first", "P", "doc", "/K 0");
        pdf.Element("second", "P", "doc", "/K 1");
        pdf.SetMarkedContent({"first", "second"});
        const int map = pdf.Builder().AddStream(
            "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
                "endcodespacerange 6 beginbfchar <61> <05E9> <62> <05DC> <63> <05D5> <64> <05DD> <65> <05E2> <20> "
                "<0020> endbfchar endcmap end end");
        const std::string content = "BT /P <</MCID 0>> BDC /H 14 Tf 200 300 Td " + shown +
                                    " EMC ET BT /P <</MCID 1>> BDC /F1 12 Tf 20 200 Td (Below) Tj EMC ET";
        const std::string fonts =
            "/H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + Ref(map) + " >>";
        const std::string bytes = pdf.Build(content, "/K @doc", std::string(kMarked), fonts);
        for (const TFlags order : {TFlags::ReorderText, TFlags::ReorderText | TFlags::ProcessTags})
            EXPECT_EQ(Utf8(*LoadText(bytes, TFlags::DrawContent | order)), read + "\nBelow") << shown;
    }
}

TEST(PageText, CharacterSpacingPartsTheLettersOfALineOrAColumnOnlyWhereItSpreadsThem)
{
    // "ABCD" in a font that writes down the page, and across it in Helvetica: positive spacing spreads a line and
    // closes up a column, negative spacing the other way round.
    const struct {
        std::string font, spacing, shown, read;
    } cases[] = {
        {"/V", "10", "<0021002200230024>", "ABCD"},
        {"/V", "-10", "<0021002200230024>", "A B C D"},
        {"/H", "10", "(ABCD)", "A B C D"},
        {"/H", "-4", "(ABCD)", "ABCD"},
    };
    for (const auto& [font, spacing, shown, read] : cases) {
        CPdfBuilder pdf;
        const int map = pdf.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                          "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                          "1 beginbfrange <0021> <0026> <0041> endbfrange\n"
                                          "endcmap CMapName currentdict /CMap defineresource pop end end");
        pdf.AddPage("BT " + font + " 20 Tf " + spacing + " Tc 300 700 Td " + shown + " Tj ET",
                    "/Font << /V << /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding /Identity-V "
                    "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSMincho /CIDSystemInfo << "
                    "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor "
                    "/FontName /MSMincho /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 /Descent "
                    "-120 /CapHeight 700 /StemV 80 >> /DW 1000 /DW2 [880 -1200] >>] /ToUnicode " +
                        Ref(map) + " >> /H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 612 792]");
        for (const TFlags order : {TFlags::None, TFlags::ReorderText})
            EXPECT_EQ(Utf8(*LoadText(pdf.Build(), TFlags::DrawContent | order)), read) << font << " " << spacing;
    }
}

TEST(PageText, AMoveBetweenStringsPartsWordsOnlyWhereTheGlyphsStandApartAsDrawn)
{
    // "ABCD" then "EFGH", in a font that writes down the page (each glyph an em high and 1.2 em on from the last) and
    // across it in Helvetica, 20 points: a move on leaves a word gap, a move back draws the next glyphs over or just
    // behind the last ones; mirrored and turned the same, in shown order, reading order and structure order.
    const std::string column = "/V 20 Tf 100 350 Td ", line = "/H 20 Tf 100 350 Td ";
    const std::string turnedColumn = "/V 20 Tf 0 1 -1 0 100 200 Tm ", turnedLine = "/H 20 Tf 0 1 -1 0 300 100 Tm ";
    const std::string down = "[<0021002200230024> 300 <0025002600270028>] TJ";
    const std::string up = "[<0021002200230024> -300 <0025002600270028>] TJ";
    const struct {
        std::string shown, read;
    } cases[] = {
        {column + "-4 Tc " + up, "ABCDEFGH"},
        {column + "-4 Tc " + down, "ABCD EFGH"},
        {column + "[<0021002200230024> -1000 <0025002600270028>] TJ", "ABCDEFGH"},
        {turnedColumn + "-4 Tc " + up, "ABCDEFGH"},
        {turnedColumn + "-4 Tc " + down, "ABCD EFGH"},
        {line + "[(ABCD) 300 (EFGH)] TJ", "ABCDEFGH"},
        {line + "[(ABCD) 1500 (EFGH)] TJ", "ABCDEFGH"},
        {line + "[(ABCD) -300 (EFGH)] TJ", "ABCD EFGH"},
        {line + "-100 Tz [(ABCD) 300 (EFGH)] TJ", "ABCDEFGH"},
        {line + "-100 Tz [(ABCD) -300 (EFGH)] TJ", "ABCD EFGH"},
        {turnedLine + "[(ABCD) 300 (EFGH)] TJ", "ABCDEFGH"},
        {turnedLine + "-100 Tz [(ABCD) 300 (EFGH)] TJ", "ABCDEFGH"},
        {turnedLine + "-100 Tz [(ABCD) -300 (EFGH)] TJ", "ABCD EFGH"},
    };
    for (const auto& [shown, read] : cases) {
        CTaggedPdf pdf;
        pdf.Element("para", "P", "root", "/K [0]");
        pdf.SetMarkedContent({"para"});
        const int map = pdf.Builder().AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                                    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                                    "1 beginbfrange <0021> <0028> <0041> endbfrange\n"
                                                    "endcmap CMapName currentdict /CMap defineresource pop end end");
        const std::string fonts =
            "/V << /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding /Identity-V /DescendantFonts [<< /Type "
            "/Font /Subtype /CIDFontType2 /BaseFont /MSMincho /CIDSystemInfo << /Registry (Adobe) /Ordering "
            "(Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor /FontName /MSMincho /Flags 4 "
            "/FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> /DW "
            "1000 /DW2 [880 -1200] >>] /ToUnicode " +
            Ref(map) + " >> /H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        const std::string bytes =
            pdf.Build("/P <</MCID 0>> BDC BT " + shown + " ET EMC", "/K [@para]", std::string(kMarked), fonts);
        for (const TFlags order :
             {TFlags::None, TFlags::ReorderText, TFlags::ProcessTags, TFlags::ProcessTags | TFlags::ReorderText})
            EXPECT_EQ(Utf8(*LoadText(bytes, TFlags::DrawContent | order)), read) << shown << " " << int(order);
    }
}

TEST(PageText, SelectsBetweenAnchorAndCaretAndMovesByWords)
{
    CPdfBuilder builder;
    builder.AddPage("BT /F 10 Tf 72 700 Td (ab\240cd ef) Tj 0 -100 Td (gh) Tj ET",
                    "/Font << /F << /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>",
                    "/MediaBox [0 0 612 792]");
    const CPdfAutoReleasePtr<CPdfText> text = LoadText(builder.Build());
    ASSERT_EQ(Utf8(*text), "ab\u00A0cd ef gh");

    // "a" and "b" are 5.56 wide, the no-break space 2.78 and "c" 5.
    ASSERT_OK(text->SetCaret(1, CPdfText::TAnchor::Move, false));
    ASSERT_OK(text->SetCaret(4, CPdfText::TAnchor::Keep, false));
    EXPECT_EQ(text->Anchor(), 1u);
    EXPECT_EQ(text->Caret(), 4u);
    ASSERT_EQ(text->SelectionQuads().size(), 1u);
    const CPdfRect selected = text->SelectionQuads()[0].BoundingRect();
    EXPECT_NEAR(selected.left, 77.56, 1e-6);
    EXPECT_NEAR(selected.right, 90.9, 1e-6);
    EXPECT_NEAR(text->CaretLine()[0].x, 90.9, 1e-6);
    EXPECT_LT(text->CaretLine()[0].y, 700);
    EXPECT_GT(text->CaretLine()[1].y, 700);
    EXPECT_FALSE(text->SecondCaretLine());
    ASSERT_OK(text->SetCaret(10, CPdfText::TAnchor::Keep, true));
    EXPECT_EQ(text->SelectionQuads().size(), 2u);  // Over both lines.

    const struct {
        size_t position, start, length;
    } words[] = {{0, 0, 2}, {4, 3, 2}, {6, 6, 2}, {10, 9, 2}};
    for (const auto& [position, start, length] : words) {
        CPdfText::TSegment word;
        ASSERT_TRUE(text->WordAt(position, word)) << position;
        EXPECT_EQ(std::pair(word.start, word.length), std::pair(start, length)) << position;
    }
    CPdfText::TSegment line;
    ASSERT_TRUE(text->LineAt(4, line));
    EXPECT_EQ(line.start, 0u);
    EXPECT_EQ(line.length, 9u);  // The run of the first line, with the space that joins it to the next.

    using TDirection = CPdfText::TDirection;
    const struct {
        size_t from;
        TDirection direction;
        size_t to;
    } moves[] = {{0, TDirection::Forward, 2},  {2, TDirection::Forward, 5},  {5, TDirection::Backward, 3},
                 {3, TDirection::Backward, 0}, {9, TDirection::Forward, 11}, {0, TDirection::Backward, 0}};
    for (const auto& [from, direction, to] : moves)
        EXPECT_EQ(text->NextWordBoundary(from, direction), to) << from;

    ASSERT_EQ(text->BlockCount(), 2);
    EXPECT_EQ(text->BlockOfChar(9), 1);
    EXPECT_EQ(text->BlockRange(1), (std::optional(std::pair<size_t, size_t>(9, 11))));
    EXPECT_FALSE(text->BlockRange(2));
    CPdfQuadrilateral block;
    ASSERT_TRUE(text->BlockQuad(0, block));
    EXPECT_NEAR(block.BoundingRect().left, 72, 1e-6);
}

TEST(PageText, ShowsTheCaretOnBothSidesWhereTheDirectionChanges)
{
    const CPdfAutoReleasePtr<CPdfText> text = LoadText(HebrewPage("BT /F 10 Tf 100 700 Td (abab abab) Tj ( x) Tj ET"));
    size_t doubled = 0;
    for (size_t position = 0; position <= text->CharCount(); ++position) {
        ASSERT_OK(text->SetCaret(position, CPdfText::TAnchor::Move, false));
        doubled += text->SecondCaretLine().has_value();
    }
    ASSERT_EQ(text->BidiRuns().size(), 2u);
    EXPECT_EQ(doubled, 1u);  // Where " x", read first, meets the Hebrew.
}

TEST(PageText, HitsTheEdgesOfLatinWithinHebrewWhereTheReadingPutsThem)
{
    // Read from the right: "xz ", the Hebrew, then "xy" at the left end of the line.
    const CPdfAutoReleasePtr<CPdfText> text =
        LoadText(HebrewPage("BT /F 10 Tf 100 700 Td (xy) Tj 20 0 Td (edcba) Tj 40 0 Td (xz) Tj ET"));
    ASSERT_EQ(Utf8(*text), "xz \u05D0\u05D1\u05D2\u05D3\u05D4 xy");
    const struct {
        double x;
        size_t position;
    } hits[] = {{100.5, 11}, {104, 10}, {172, 2}, {182.5, 0}};
    for (const auto& [x, expected] : hits) {
        size_t position = 99;
        bool isTrailing = false;
        ASSERT_TRUE(text->HitTest({x, 703}, position, isTrailing, 0)) << x;
        EXPECT_EQ(position, expected) << x;
    }
}
