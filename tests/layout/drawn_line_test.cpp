#include "layout/page_layout.h"
#include "layout/variable_text_block.h"
#include "structure/page_rich_text.h"
#include "support/check.h"
#include "support/command.h"
#include "support/hebrew_page.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <regex>
#include <string>
#include <vector>

namespace {

/// The first page's text, as search and selection read it, and its layout.
struct TPage {
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfPageRichText> text;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    std::u16string all;

    explicit TPage(const std::string& pdf) : document(OpenEditableDocument(pdf)), page(LoadPage(*document))
    {
        REQUIRE_OK(page->GetText(true, text));
        REQUIRE_OK(page->GetLayout(true, layout));
        if (!text || !layout)
            throw std::runtime_error("no text");
        CPdfStringBuffer read;
        REQUIRE_OK(text->Extract(0, text->ContentLength(), read));
        all = read.View();
    }

    /// The box of each character of the text.
    std::vector<CPdfQuadrilateral> Boxes() const
    {
        std::vector<CPdfQuadrilateral> boxes;
        for (size_t i = 0; i < all.size(); ++i) {
            CPdfVector<CPdfQuadrilateral> found;
            REQUIRE_OK(text->GetQuadrilaterals(i, 1, found));
            boxes.push_back(found.IsEmpty() ? CPdfQuadrilateral{} : found[0]);
        }
        return boxes;
    }
};

/// Each glyph boxed as the same glyph of another reading of the line.
void ExpectSameBoxes(const std::vector<CPdfQuadrilateral>& boxes, const std::vector<CPdfQuadrilateral>& expected)
{
    ASSERT_EQ(boxes.size(), expected.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(boxes[i].corners[c].x, expected[i].corners[c].x, 0.02) << "glyph " << i;
            EXPECT_NEAR(boxes[i].corners[c].y, expected[i].corners[c].y, 0.02) << "glyph " << i;
        }
    }
}

/// The words that pdftotext finds on a page 400 points high, with their boxes in the page's space.
struct TWord {
    std::string text;
    double left = 0, bottom = 0, right = 0, top = 0;
};
std::vector<TWord> PdftotextWords(const std::string& pdf)
{
    const CTempDir dir;
    const std::string html = CommandOutput({"pdftotext", "-bbox", dir.Write("page.pdf", pdf), "-"});
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TWord> words;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back(
            {(*it)[5], std::stod((*it)[1]), 400 - std::stod((*it)[4]), std::stod((*it)[3]), 400 - std::stod((*it)[2])});
    return words;
}

}  // namespace

TEST(DrawnLines, ALineDrawnFromItsRightByTheNumbersOfAnArrayReadsInOrderWithItsWordGaps)
{
    // Each row draws its line from the right, the words a gap apart that only a move makes, with the numbers of a
    // "TJ" array before, between and after the strings; beside it the same line drawn from the left, whose glyphs it
    // must box alike.
    struct TCase {
        const char* drawn;
        const char* fromLeft;
        std::u16string read;
    };
    const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
    const std::u16string withDigits = u"\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD";
    const char* const hebrewFromLeft = "/F1 20 Tf 218.84 300 Td (dbce dcba) Tj";
    const char* const wordsFromLeft = "/F1 20 Tf 240 300 Td (dbce) Tj 60 0 Td (dcba) Tj";
    const TCase cases[] = {
        // Glyph by glyph, the gap between the words a larger number.
        {"/F1 20 Tf 300 300 Td [(a) 1112 (b) 1056 (c) 1056 (d) 1390 (e) 1056 (c) 1056 (b) 1112 (d)] TJ", hebrewFromLeft,
         hebrew},
        {"/F2 20 Tf 300 300 Td [(D) 1278 (L) 1278 (R) 1500 (O) 1722 (W) 2000 (O) 1334 (L) 1112 (L) 1223 (E) 1389 (H)] "
         "TJ",
         "/F2 20 Tf 168.86 300 Td (HELLO WORLD) Tj", u"HELLO WORLD"},
        // Word by word in one array; a number before the first glyph of the word, backwards or forwards; one after
        // its last.
        {"/F1 20 Tf 300 300 Td [(dcba) 5168 (dbce)] TJ", wordsFromLeft, hebrew},
        {"/F1 20 Tf 300 300 Td (dcba) Tj 0 0 Td [3000 (dbce)] TJ", wordsFromLeft, hebrew},
        {"/F1 20 Tf 300 300 Td (dcba) Tj -60 0 Td [(dbce) 2000] TJ", wordsFromLeft, hebrew},
        {"/F2 20 Tf 300 300 Td (WORLD) Tj -10 0 Td [3000 (HELLO)] TJ",
         "/F2 20 Tf 230 300 Td (HELLO) Tj 70 0 Td (WORLD) Tj", u"HELLO WORLD"},
        {"/F2 20 Tf 300 300 Td (WORLD) Tj -81.14 0 Td [-500 (HELLO)] TJ", "/F2 20 Tf 228.86 300 Td (HELLO WORLD) Tj",
         u"HELLO WORLD"},
        // Words drawn glyph by glyph, each by an array that a move places.
        {"/F1 20 Tf 300 300 Td [(a) 1112 (b) 1056 (c) 1056 (d)] TJ -48.92 0 Td [(e) 1056 (c) 1056 (b) 1112 (d)] TJ",
         hebrewFromLeft, hebrew},
        // Digits among the Hebrew stay left to right, in one string or drawn one by one from the right too.
        {"/F1 20 Tf 300 300 Td [(a) 1112 (b) 1056 (c) 1056 (d) 2502 (123) 2502 (e) 1056 (c) 1056 (b) 1112 (d)] TJ",
         "/F1 20 Tf 179.92 300 Td (dbce 123 dcba) Tj", withDigits},
        {"/F1 20 Tf 300 300 Td [(a) 1112 (b) 1056 (c) 1056 (d) 1390 (3) 1112 (2) 1112 (1) 1390 (e) 1056 (c) 1056 (b) "
         "1112 (d)] TJ",
         "/F1 20 Tf 179.92 300 Td (dbce 123 dcba) Tj", withDigits},
        // Drawn from the left, its words apart by a number forwards.
        {"/F1 20 Tf 218.84 300 Td [(dbce) -278 (dcba)] TJ", hebrewFromLeft, hebrew},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.drawn);
        const TPage fromLeft(HebrewTextPage(row.fromLeft));
        ASSERT_EQ(fromLeft.all, row.read);
        const std::vector<CPdfQuadrilateral> expected = fromLeft.Boxes();

        const std::string bytes = HebrewTextPage(row.drawn);
        const TPage read(bytes);
        EXPECT_EQ(read.layout->ChildrenCount(), 1u) << "one line, one block";
        EXPECT_EQ(read.all, row.read);
        if (read.all != row.read)
            continue;
        const std::vector<CPdfQuadrilateral> boxes = read.Boxes();
        ExpectSameBoxes(boxes, expected);
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A click on the glyph lands on one of its edges.
            uint64_t hit = 0;
            ASSERT_OK(read.text->GetContentOffset(Centre(boxes[i]), false, hit));
            EXPECT_TRUE(hit == i || hit == i + 1) << "glyph " << i << " hit " << hit;
        }
        // Each word is found whole, where it is read.
        for (size_t start = 0; start < row.read.size();) {
            const size_t end = std::min(row.read.find(u' ', start), row.read.size());
            CPdfVector<CPdfLogicalStructureFragment::Range> found;
            ASSERT_OK(read.text->FindAll(row.read.substr(start, end - start), true, true, found));
            EXPECT_EQ(found.Size(), 1u) << "word at " << start;
            EXPECT_EQ(found.IsEmpty() ? row.read.size() : found[0].offset, start);
            start = end + 1;
        }

        // Typed into at its start and saved, the line is read with the typed word first.
        TPage typed(bytes);
        ASSERT_OK(typed.layout->Child(0)->AsVariableTextBlock()->Replace(0, 0, u"zyx "));
        ASSERT_OK(typed.layout->SaveChanges());
        EXPECT_EQ(TPage(SavedBytes(*typed.document)).all, u"zyx " + row.read);
    }
}

TEST(DrawnLines, ALineOfThousandsOfPiecesReadsInOrderAsAShortOneDoes)
{
    // Hebrew drawn from the left with numbers between its words, which read left to right in it; and Latin drawn from
    // its right word by word. Each word is a piece of its own, read apart from the others: thousands of them.
    struct TCase {
        std::string drawn;
        std::u16string read;
        std::u16string word;  // Read first, at the line's start, and found at every other word
    };
    std::string hebrew;
    std::u16string hebrewRead;
    std::string latin;
    std::u16string latinRead;
    for (int i = 0; i < 1200; ++i) {
        hebrew += i > 0 ? " dbce 12" : "dbce 12";
        hebrewRead += i > 0 ? u" 12 \u05E2\u05D5\u05DC\u05DD" : u"12 \u05E2\u05D5\u05DC\u05DD";
        latin += i > 0 ? " 2446 (cd) 2446 (ab)" : "(cd) 2446 (ab)";
        latinRead += i > 0 ? u" ab cd" : u"ab cd";
    }
    const TCase cases[] = {
        {"/F1 2 Tf 10 300 Td (" + hebrew + ") Tj", hebrewRead, u"12"},
        {"/F2 2 Tf 7000 300 Td [" + latin + "] TJ", latinRead, u"ab"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.drawn.substr(0, 40));
        const TPage read(HebrewTextPage(row.drawn, "10000"));
        EXPECT_EQ(read.all, row.read);
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(read.text->FindAll(row.word, true, true, found));
        ASSERT_EQ(found.Size(), 1200u);
        EXPECT_EQ(found[0].offset, 0u);
        // The word read first stands at the end of the line where its direction begins, each glyph where drawn.
        CPdfVector<CPdfQuadrilateral> first, next;
        ASSERT_OK(read.text->GetQuadrilaterals(found[0].offset, found[0].length, first));
        ASSERT_OK(read.text->GetQuadrilaterals(found[1].offset, found[1].length, next));
        ASSERT_FALSE(first.IsEmpty() || next.IsEmpty());
        const bool isRightToLeft = row.word == u"12";
        EXPECT_EQ(Centre(first[0]).x > Centre(next[0]).x, isRightToLeft);
        uint64_t hit = 0;
        ASSERT_OK(read.text->GetContentOffset(Centre(next[0]), false, hit));
        EXPECT_GE(hit, found[1].offset);
        EXPECT_LE(hit, found[1].offset + found[1].length);
    }
}

TEST(DrawnLines, AMoveThatTheNumbersOfAnArrayUndoPartsNoWord)
{
    // The text position is set back or ahead along the line, and the numbers of the array before the first string
    // bring the text to where the glyph shown last ended: the word goes on. Where they leave a gap, it is one.
    struct TCase {
        const char* drawn;
        const char* fromLeft;
        std::u16string read;
    };
    const char* const company = "/F2 10 Tf 100 300 Td (Company) Tj";
    const TCase cases[] = {
        {"/F2 1 Tf 10 0 0 10 100 300 Tm (C) Tj 10 0 0 10 100 300 Tm [-722 (ompany)] TJ", company, u"Company"},
        {"/F2 1 Tf 10 0 0 10 90 300 Tm (A) Tj 10 0 0 10 100 300 Tm (C) Tj 10 0 0 10 90 300 Tm [-1722 (ompany)] TJ",
         "/F2 10 Tf 90 300 Td (A) Tj 10 0 Td (Company) Tj", u"A Company"},
        {"/Span <</MCID 0>> BDC /F2 1 Tf 10 0 0 10 90 300 Tm (A) Tj 1 0 Td (C) Tj 10 0 0 10 90 300 Tm [-1722 (ompany)] "
         "TJ EMC",
         "/F2 10 Tf 90 300 Td (A) Tj 10 0 Td (Company) Tj", u"A Company"},
        {"/F2 10 Tf 100 300 Td (C) Tj 0 0 Td [-361 -361 (ompany)] TJ", company, u"Company"},
        {"/F2 10 Tf 0 TL 100 300 Td (C) Tj T* [-722 (ompany)] TJ", company, u"Company"},
        // Set ahead, the numbers move it back.
        {"/F2 10 Tf 100 300 Td (C) Tj 20 0 Td [1278 (ompany)] TJ", company, u"Company"},
        {"/F2 1 Tf 10 0 0 10 100 300 Tm (C) Tj 10 0 0 10 140 300 Tm [3278 (ompany)] TJ", company, u"Company"},
        // A gap that they leave parts the words.
        {"/F2 10 Tf 100 300 Td (C) Tj 0 0 Td [-1500 (ompany)] TJ", "/F2 10 Tf 100 300 Td (C) Tj 15 0 Td (ompany) Tj",
         u"C ompany"},
        {"/F2 10 Tf 100 300 Td (C) Tj 20 0 Td [500 (ompany)] TJ", "/F2 10 Tf 100 300 Td (C) Tj 15 0 Td (ompany) Tj",
         u"C ompany"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.drawn);
        const TPage fromLeft(HebrewTextPage(row.fromLeft));
        ASSERT_EQ(fromLeft.all, row.read);
        const std::vector<CPdfQuadrilateral> expected = fromLeft.Boxes();
        const TPage read(HebrewTextPage(row.drawn));
        EXPECT_EQ(read.all, row.read);
        if (read.all != row.read)
            continue;
        ExpectSameBoxes(read.Boxes(), expected);
        const std::u16string word = row.read.substr(row.read.rfind(u' ') + 1);
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(read.text->FindAll(word, true, true, found));
        EXPECT_EQ(found.Size(), 1u);
    }
}

TEST(DrawnLines, TextThatAMatrixStretchesOtherwiseThanTheBlocksHasItsShapeWhereDrawn)
{
    // A line begun in one matrix goes on, or a line below it begins, in a matrix that stretches the text otherwise
    // along the line than across it: each word is boxed, clicked and found where pdftotext finds it, and typed into,
    // the block draws the rest of its text as the page drew it.
    const char* const cases[] = {
        "/F2 1 Tf 8 0 0 8 100 300 Tm (Total ) Tj 7.2 0 0 8 122 300 Tm (boxes checked) Tj",
        "/Span <</MCID 0>> BDC /F2 1 Tf 8 0 0 8 100 300 Tm (Total ) Tj 7.2 0 0 8 122 300 Tm (boxes checked) Tj EMC",
        "/Span <</MCID 0>> BDC /F2 1 Tf 8 0 0 8 100 300 Tm (Total ) Tj 8.8 0 0 8 122 300 Tm (boxes) Tj "
        "8 0 0 8 160 300 Tm (checked) Tj EMC",
        "/Span <</MCID 0>> BDC /F2 1 Tf 8 0 0 8 100 300 Tm (Total boxes) Tj 7.2 0 0 8 100 290 Tm (checked here) Tj "
        "EMC",
        "/Span <</MCID 0>> BDC /F2 1 Tf 1 TL 8 0 0 8 100 300 Tm (Total ) Tj 6.4 0 0 8 122 300 Tm (boxes) Tj T* "
        "(checked here) Tj EMC",
        // Stretched up the page, or begun stretched.
        "/Span <</MCID 0>> BDC /F2 1 Tf 8 0 0 8 100 300 Tm (Total ) Tj 8 0 0 7.2 122 300 Tm (boxes checked) Tj EMC",
        "/Span <</MCID 0>> BDC /F2 1 Tf 7.2 0 0 8 100 300 Tm (Total ) Tj 8 0 0 8 120 300 Tm (boxes checked) Tj EMC",
        // A section begun between the text and the matrix that changes its size and stretch, on another line or on
        // the same one, or nested in one begun before.
        "/F2 1 Tf 9.4 0 0 10 36 289.858 Tm (Third Party) Tj /P <</MCID 1>> BDC 8 0 0 8 100.8 274.287 Tm "
        "(Do you want to allow) Tj EMC",
        "/F2 1 Tf 4.4 0 0 7.2 100 300 Tm (Total ) Tj /Span <</MCID 1>> BDC 8.8 0 0 8.7 122 300 Tm (boxes checked) Tj "
        "EMC",
        "/Span <</MCID 0>> BDC /F2 1 Tf 9.4 0 0 10 36 300 Tm (Third Party) Tj /P <</MCID 1>> BDC 8 0 0 8 100.8 285 Tm "
        "(Do you want) Tj EMC EMC",
    };
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        const std::string bytes = HebrewTextPage(content);
        const std::vector<TWord> words = PdftotextWords(bytes);
        ASSERT_GE(words.size(), 3u);
        const TPage read(bytes);
        std::string all;
        for (char16_t c : read.all)
            all += char(c);
        size_t from = 0;
        for (const TWord& word : words) {
            const size_t at = all.find(word.text, from);
            ASSERT_NE(at, std::string::npos) << word.text << " in " << all;
            from = at + word.text.size();
            CPdfVector<CPdfQuadrilateral> boxes;
            ASSERT_OK(read.text->GetQuadrilaterals(at, word.text.size(), boxes));
            ASSERT_FALSE(boxes.IsEmpty()) << word.text;
            double left = 1e9;
            double right = -1e9;
            for (const CPdfQuadrilateral& box : boxes) {
                for (const CPdfPoint& corner : box.corners) {
                    left = std::min(left, corner.x);
                    right = std::max(right, corner.x);
                }
            }
            EXPECT_NEAR(left, word.left, 0.1) << word.text;
            EXPECT_NEAR(right, word.right, 0.1) << word.text;
            uint64_t hit = 0;
            ASSERT_OK(
                read.text->GetContentOffset({(word.left + word.right) / 2, (word.bottom + word.top) / 2}, false, hit));
            EXPECT_TRUE(hit >= at && hit <= at + word.text.size()) << word.text << " hit at " << hit;
            CPdfVector<CPdfLogicalStructureFragment::Range> found;
            ASSERT_OK(read.text->FindAll(std::u16string(word.text.begin(), word.text.end()), true, true, found));
            EXPECT_EQ(found.Size(), 1u) << word.text;
        }

        // Typed into at its start, each word keeps its width and its line.
        TPage typed(bytes);
        ASSERT_OK(typed.layout->Child(0)->AsVariableTextBlock()->Replace(0, 0, u"zyx "));
        ASSERT_OK(typed.layout->SaveChanges());
        std::vector<TWord> after = PdftotextWords(SavedBytes(*typed.document));
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0].text, "zyx");
        after.erase(after.begin());
        ASSERT_EQ(after.size(), words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(after[i].text, words[i].text);
            EXPECT_NEAR(after[i].right - after[i].left, words[i].right - words[i].left, 0.1) << words[i].text;
            EXPECT_NEAR(after[i].bottom, words[i].bottom, 0.1) << words[i].text;
        }
    }
}

TEST(DrawnLines, CharacterSpacingAsWideAsAWordSpacePartsTheWordsThatItParts)
{
    // Spacing of a quarter of an em and more after a letter parts it from the next, unless the numbers of an array
    // take it back, as the page's text reads it: each word is found whole, begins where pdftotext boxes it and is
    // clicked there, and typed into, the line draws its glyphs where it drew them.
    struct TCase {
        const char* content;
        std::u16string read;
    };
    const TCase cases[] = {
        {"/F2 10.9 Tf 100 300 Td 3 Tc (A) Tj 0 Tc (section) Tj", u"A section"},
        {"/F2 10.9 Tf 100 300 Td 4.13 Tc [(A) 378 ( ) 378 (s) 378 (e) 378 (c) 378 (t) 378 (i) 378 (o) 378 (n)] TJ",
         u"A section"},
        // Inside one string, and where a number takes back less than the spacing or a move goes on further.
        {"/F2 9 Tf 100 300 Td 5.52671 Tc (uv) Tj", u"u v"},
        {"/F2 10.9 Tf 100 300 Td 4.13 Tc [(As) 100 (e)] TJ", u"A s e"},
        {"/F2 10.9 Tf 100 300 Td 3 Tc (A) Tj 12 0 Td () Tj (b) Tj", u"A b"},
        // Tracking narrower than that, or spacing that a move takes back, leaves the words whole.
        {"/F2 10.9 Tf 100 300 Td 1 Tc (A section) Tj", u"A section"},
        {"/F2 10.9 Tf 100 300 Td 3 Tc (A) Tj 8 0 Td (b) Tj", u"Ab"},
        {"/F2 10.9 Tf 100 300 Td 3 Tc 50 Tz (A) Tj 0 Tc (b) Tj", u"Ab"},
        // Text after the first without its spacing or scaling keeps its own, typed into.
        {"/F2 10.9 Tf 100 300 Td 2 Tc (A) Tj 0 Tc (section) Tj", u"Asection"},
        {"/F2 10.9 Tf 100 300 Td 5 Tw (A b) Tj 0 Tw ( c d) Tj", u"A b c d"},
        {"/F2 10.9 Tf 100 300 Td 150 Tz (Ab) Tj 100 Tz ( cd) Tj", u"Ab cd"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.content);
        const std::string bytes = HebrewTextPage(row.content);
        const TPage read(bytes);
        EXPECT_EQ(read.all, row.read);
        if (read.all != row.read)
            continue;
        const std::vector<TWord> words = PdftotextWords(bytes);
        for (size_t at = 0; at < row.read.size();) {
            const size_t end = std::min(row.read.find(u' ', at), row.read.size());
            const std::u16string word = row.read.substr(at, end - at);
            CPdfVector<CPdfLogicalStructureFragment::Range> found;
            ASSERT_OK(read.text->FindAll(word, true, true, found));
            EXPECT_GE(found.Size(), 1u) << std::string(word.begin(), word.end());
            CPdfVector<CPdfQuadrilateral> boxes;
            ASSERT_OK(read.text->GetQuadrilaterals(at, word.size(), boxes));
            ASSERT_FALSE(boxes.IsEmpty());
            double left = 1e9;
            for (const CPdfQuadrilateral& box : boxes) {
                for (const CPdfPoint& corner : box.corners)
                    left = std::min(left, corner.x);
            }
            for (const TWord& drawn : words) {
                if (drawn.text != std::string(word.begin(), word.end()))
                    continue;
                EXPECT_NEAR(left, drawn.left, 0.1) << drawn.text;
                uint64_t hit = 0;
                ASSERT_OK(read.text->GetContentOffset({(drawn.left + drawn.right) / 2, (drawn.bottom + drawn.top) / 2},
                                                      false, hit));
                EXPECT_TRUE(hit >= at && hit <= end) << drawn.text << " hit at " << hit;
            }
            at = end + 1;
        }

        // Typed into at its start, in the spacing there, the line draws the rest as the page drew it.
        TPage typed(bytes);
        ASSERT_OK(typed.layout->Child(0)->AsVariableTextBlock()->Replace(0, 0, u"zyx "));
        ASSERT_OK(typed.layout->SaveChanges());
        std::vector<TWord> after = PdftotextWords(SavedBytes(*typed.document));
        ASSERT_GT(after.size(), words.size());
        after.erase(after.begin(), after.end() - ptrdiff_t(words.size()));
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(after[i].text, words[i].text);
            EXPECT_NEAR(after[i].right - after[i].left, words[i].right - words[i].left, 0.1) << words[i].text;
            if (i > 0) {
                EXPECT_NEAR(after[i].left - after[i - 1].left, words[i].left - words[i - 1].left, 0.1) << words[i].text;
            }
        }
    }
}

TEST(DrawnLines, AWordGapThatEndsItsTextBeforeAMoveAlongTheLineKeepsWhatFollowsWhereItStood)
{
    // The numbers of an array that show nothing after them, then a move along the same baseline: typed into at the
    // line's start, after the word before the gap or at the line's end, the line moves the text after the typed
    // point by the typed width and no more, whatever the size or scaling then set.
    const char* const cases[] = {
        "/F2 12 Tf 100 300 Td [(A) -500] TJ 20 0 Td (b) Tj",
        "/F2 12 Tf 100 300 Td [(A) -500] TJ [-500 (b)] TJ",
        "/F2 12 Tf 100 300 Td [(A) -500] TJ T* 20 0 Td (b) Tj",
        "/F2 12 Tf 100 300 Td [(A) -500] TJ /F2 6 Tf 20 0 Td (b) Tj",
        "/F2 12 Tf 100 300 Td [(A) -500] TJ /F2 6 Tf (b) Tj",
        "/F2 12 Tf 100 300 Td [(A) -500] TJ 150 Tz 20 0 Td (b) Tj",
        "/F2 12 Tf 100 300 Td [(A) -500] TJ 150 Tz (b) Tj",
        "/F2 12 Tf 100 300 Td 50 Tz [(A) -800] TJ 100 Tz 20 0 Td (b) Tj",
        "/F2 12 Tf 100 300 Td [(A) -500 (c) -600] TJ 30 0 Td (b) Tj",
        "/F2 12 Tf 100 300 Td 2 Tc [(A) -500] TJ 20 0 Td (b) Tj",
    };
    const auto edited = [](const std::string& bytes, size_t at, size_t length, const std::u16string& text) {
        TPage page(bytes);
        EXPECT_OK(page.layout->Child(0)->AsVariableTextBlock()->Replace(at, length, text));
        EXPECT_OK(page.layout->SaveChanges());
        return PdftotextWords(SavedBytes(*page.document));
    };
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        const std::string bytes = HebrewTextPage(content);
        const std::vector<TWord> words = PdftotextWords(bytes);
        ASSERT_GE(words.size(), 2u);
        const TWord& a = words[0];
        const TWord& b = words.back();

        // At the line's start: the words keep their distances.
        std::vector<TWord> after = edited(bytes, 0, 0, u"zyx ");
        ASSERT_EQ(after.size(), words.size() + 1);
        for (size_t i = 1; i < words.size(); ++i) {
            EXPECT_EQ(after[i + 1].text, words[i].text);
            EXPECT_NEAR(after[i + 1].left - after[i].left, words[i].left - words[i - 1].left, 0.1) << words[i].text;
        }
        const double typed = after[1].left - a.left;
        // After the first word: it stays, and the last moves by as much.
        after = edited(bytes, 1, 0, u" zyx");
        ASSERT_EQ(after.size(), words.size() + 1);
        EXPECT_NEAR(after[0].left, a.left, 0.1);
        EXPECT_NEAR(after.back().left, b.left + typed, 0.1);
        // At the end: nothing moves.
        after = edited(bytes, TPage(bytes).all.size(), 0, u" zyx");
        ASSERT_EQ(after.size(), words.size() + 1);
        EXPECT_NEAR(after[after.size() - 2].left, b.left, 0.1);
    }
}
