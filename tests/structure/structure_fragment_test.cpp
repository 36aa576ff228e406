/*
 * Checks how a PDF page's text model and the structure fragments under it read, search, box and
 * click text, and how they follow edits. The PDFs are built in memory, many from hand-written
 * content streams, and the answers are compared with offsets and coordinates worked out from those
 * streams. TTypedPage and TEditedPage hold a layout beside the text, so that an edit to a block
 * shows in the text; TPageText reads a file once. A fragment comes from a factory by AddPage and
 * then CreateFragment. To test saving, the layout's SaveChanges must run before SavedBytes, whose
 * result is loaded as a second document.
 */
#include "core/strings/text.h"
#include "layout/page_layout.h"
#include "structure/page_rich_text.h"
#include "support/check.h"
#include "support/hebrew_page.h"
#include "support/pdf_builder.h"
#include "support/tagged_pdf.h"
#include "support/test_document.h"
#include "text/page_content_task.h"
#include "text/page_text.h"

#include <chrono>
#include <functional>

using enum TPdfError;

namespace {

std::string Utf8(std::u16string_view text)
{
    std::string bytes;
    for (char16_t c : text)
        bytes += c < 0x80 ? char(c) : '?';
    return bytes;
}

/// The tree as names with what each holds in brackets: "P(span(ab))".
std::string Describe(const CPdfRichTextElement& element)
{
    // Children are appended with nothing between them, so two text nodes side by side look like
    // one: "a" and "b" in a span give "span(ab)". An element without children ends as its name and
    // empty brackets. The walk recurses once for each level of the tree.
    std::string out = std::string(element.Name()) + "(";
    for (const auto& child : element.Children())
        out += child->AsText() ? Utf8(child->AsText()->Text().View()) : Describe(*child->AsElement());
    return out + ")";
}

/// The text that the tree holds, its elements' names left out.
std::string TextOf(const CPdfRichTextElement& element)
{
    // Takes the children in the same order as Describe, so the result can be compared directly
    // with the plain text of the same range, whatever elements the words are divided among.
    std::string out;
    for (const auto& child : element.Children())
        out += child->AsText() ? Utf8(child->AsText()->Text().View()) : TextOf(*child->AsElement());
    return out;
}

/// An empty page whose layout gets text blocks typed into it, and the page's text over that layout.
struct TTypedPage {
    // The members are destroyed in the reverse of this order: text and layout go before the page,
    // and the page before the document they all came from. Keep the document first when adding
    // members.
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    CPdfAutoReleasePtr<CPdfPageRichText> text;

    // The page has no content, so the text starts at length zero and grows only through Type and
    // later edits. Both pointers are tested as well, because a successful result does not by
    // itself show that an object came back. The constructor throws since gtest's ASSERT macros
    // leave by a bare return, which a constructor cannot use.
    TTypedPage()
    {
        CPdfBuilder pdf;
        pdf.AddPage("", "", "/MediaBox [0 0 612 792]");
        document = OpenEditableDocument(pdf.Build());
        page = LoadPage(*document);
        REQUIRE_OK(page->GetText(true, text));
        REQUIRE_OK(page->GetLayout(true, layout));
        if (!text || !layout)
            throw std::runtime_error("no text");
    }

    // The block goes in empty and gets its words in a second step; a newline in them starts a new
    // paragraph of the same block. Points are in page space, with y growing upwards. A caller
    // keeps the returned pointer to edit or delete the block later; dropping it leaves the block
    // in the layout.
    CPdfVariableTextBlockPtr Type(CPdfPoint at, std::u16string_view words)
    {
        // No test states a width for this font. Where a position depends on how wide the typed
        // words are, the test asks the block for its bounding box instead.
        CPdfRichTextStyle style;
        REQUIRE_OK(style.SetFontFamily("DejaVu Sans"));
        REQUIRE_OK(style.SetFontSize(12, CPdfRichTextStyle::Unit::Pt));
        CPdfVariableTextBlockPtr block;
        REQUIRE_OK(layout->InsertTextBlock(at, style, block));
        REQUIRE_OK(block->SetText(words));
        return block;
    }

    // The length is asked for anew at every call, so the result includes the latest edit without
    // the page being loaded again.
    std::string All() const
    {
        CPdfStringBuffer all;
        REQUIRE_OK(text->Extract(0, text->ContentLength(), all));
        return Utf8(all.View());
    }

    uint64_t Lines() const
    {
        uint64_t count = 0;
        REQUIRE_OK(text->GetLinesCount(count));
        return count;
    }
};

/// The first page of the file and its text, as the page's text model reads it.
struct TPageText {
    // The document must be declared before the page, since members are initialised in the order of
    // declaration and the page is loaded from the document.
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfPageRichText> text;
    CPdfStringBuffer all;

    // Loading and reading happen here in one go. Without a text object there is nothing to
    // compare, so the constructor throws rather than leave a null pointer for the tests to follow.
    explicit TPageText(const std::string& pdf) : document(OpenEditableDocument(pdf)), page(LoadPage(*document))
    {
        REQUIRE_OK(page->GetText(true, text));
        if (!text)
            throw std::runtime_error("no text");
        // This is a copy taken at construction, which the tests index by content offset. It does
        // not follow later changes; a test that edits uses TEditedPage and asks again.
        REQUIRE_OK(text->Extract(0, text->ContentLength(), all));
    }
};

/// A click at the middle of each of the first `count` characters that are not white space puts the caret in front of
/// it or after it.
void ExpectEachGlyphClicked(const TPageText& read, size_t count, std::string_view what)
{
    // `count` is in UTF-16 units of the text read, so it must not exceed that text's length. A
    // failed ASSERT in here leaves just this function: the calling test carries on with its next
    // step.
    for (size_t i = 0; i < count; ++i) {
        // A newline between lines has no shape to click, and a space may lie under or over other
        // glyphs, so neither has a middle that must answer with its own offset.
        if (read.all.View()[i] == u'\n' || read.all.View()[i] == u' ')
            continue;
        CPdfVector<CPdfQuadrilateral> boxes;
        ASSERT_OK(read.text->GetQuadrilaterals(i, 1, boxes));
        ASSERT_EQ(boxes.Size(), 1u) << what << ": " << i;
        // 99 lies beyond the short texts checked here, so a call that reported success without
        // setting the offset would be noticed.
        uint64_t offset = 99;
        ASSERT_OK(read.text->GetContentOffset(Centre(boxes[0]), false, offset)) << what << ": " << i;
        // The middle of a glyph is as far from the caret place before it as from the one after it,
        // so rounding may decide either way. For the glyph at 3, both 3 and 4 pass, and anything
        // else means that the click went to another glyph.
        EXPECT_TRUE(offset == i || offset == i + 1) << what << ": " << i << " clicked as " << offset;
    }
}

/// A page whose content draws "ABCD" as <0021002200230024> in /F1, a font that writes down the page, each glyph an
/// em wide and high.
std::string ColumnPage(const std::string& content)
{
    // The map takes codes 0x21 to 0x3A to U+0041 and on, a distance of 0x20, so 0x21 reads as "A"
    // and 0x24 as "D". Two bytes make one code, which is why the content writes four hex digits
    // for each letter.
    CPdfBuilder column;
    const int map = column.AddStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                         "1 beginbfrange <0021> <003A> <0041> endbfrange\n"
                                         "endcmap CMapName currentdict /CMap defineresource pop end end");
    // Identity-V makes the font write vertically. No /W2 or /DW2 is given, so each glyph moves one
    // em down by default, and /DW 1000 makes each one em wide: at 24 points, 24 down and 24
    // across, reaching 12 to either side of the column's axis. The tests below count on these
    // numbers.
    column.AddPage(content,
                   "/Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /MSMincho /Encoding /Identity-V "
                   "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSMincho /CIDSystemInfo << "
                   "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type "
                   "/FontDescriptor /FontName /MSMincho /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 "
                   "/Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >> /DW 1000 >>] /ToUnicode " +
                       Ref(map) + " >> >>",
                   "/MediaBox [0 0 400 400]");
    return column.Build();
}

/// The first page of the file with its layout, to edit, and its text, which follows the edits.
struct TEditedPage {
    // As in the other fixtures, the document comes first so that it is initialised before the page
    // and outlives the page, the text and the layout.
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    CPdfAutoReleasePtr<CPdfPageRichText> text;
    CPdfAutoReleasePtr<CPdfPageLayout> layout;

    explicit TEditedPage(const std::string& pdf) : document(OpenEditableDocument(pdf)), page(LoadPage(*document))
    {
        // Text and layout are both taken from the same page object. That is what lets an edit to a
        // block of the layout show in this text at once, before anything is saved.
        REQUIRE_OK(page->GetText(true, text));
        REQUIRE_OK(page->GetLayout(true, layout));
        if (!text || !layout)
            throw std::runtime_error("no text");
    }

    // Reads the current text, not the text as loaded, so tests call it again after every edit.
    std::string All() const
    {
        CPdfStringBuffer written;
        REQUIRE_OK(text->Extract(0, text->ContentLength(), written));
        return Utf8(written.View());
    }
};

/// A tagged page of one paragraph, shown by `content` on lines that moves place apart, whose first block `edit`
/// changes into one that begins with `typed`: saved with the layout's content and loaded again, the page reads the
/// same text, each character where it was laid out.
void ExpectTextKeptAfterSaving(const char* content, const std::function<void(CPdfVariableTextBlock&)>& edit,
                               std::string_view typed)
{
    // The structure tree names MCID 0 as the paragraph's content even when `content` has no marked
    // section. The same helper can thus compare marked and unmarked drawings of the same two
    // lines.
    CTaggedPdf pdf;
    pdf.Element("para", "P", "root", "/K [0]");
    pdf.SetMarkedContent({"para"});
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build(content, "/K [@para]", std::string(kMarked)));
    // Where each character stands as laid out, which the loaded text must keep.
    const auto carets = [](CPdfPageRichText& text) {
        // One point for each offset, kept as the lower end of the caret; the upper end is read
        // into `top` and dropped. The end of the text itself is not included, since the loop stops
        // before ContentLength.
        std::vector<CPdfPoint> points;
        for (size_t i = 0; i < text.ContentLength(); ++i) {
            CPdfPoint top;
            REQUIRE_OK(text.GetCaretPosition(i, false, top, points.emplace_back()));
        }
        return points;
    };
    std::vector<CPdfPoint> laidOut;
    std::string text;
    {
        // The page, its text and its layout live in this scope alone and are released before the
        // document's bytes are taken below. What has to be compared later is copied out into
        // `text` and `laidOut`.
        const auto page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageRichText> pageText;
        ASSERT_OK(page->GetText(true, pageText));
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        // The count is checked before Child(0) is used, and the child must be a text block: the
        // cast answers null for other kinds, and `edit` takes a reference.
        ASSERT_GE(layout->ChildrenCount(), 1u);
        CPdfVariableTextBlock* block = layout->Child(0)->AsVariableTextBlock();
        ASSERT_TRUE(block);
        edit(*block);
        CPdfStringBuffer edited;
        // Read after the edit and before saving. The starts_with check proves that the typed words
        // went in at the front; otherwise a page that lost the edit could still agree with itself
        // after loading.
        ASSERT_OK(pageText->Extract(0, pageText->ContentLength(), edited));
        text = Utf8(edited.View());
        ASSERT_TRUE(text.starts_with(typed)) << text;
        // The positions have to be taken while the edited layout stands, since they are what the
        // saved file is measured against.
        laidOut = carets(*pageText);
        // Writes the layout's edits into the page content. Without this call the saved bytes would
        // still hold the text as it was first drawn.
        ASSERT_OK(layout->SaveChanges());
    }

    // Loads the saved bytes as a new document, so nothing of the edited objects in memory can help
    // the comparison.
    const TPageText read(SavedBytes(*document));
    EXPECT_EQ(Utf8(read.all.View()), text);
    const std::vector<CPdfPoint> loaded = carets(*read.text);
    // The sizes must agree before the loop indexes both vectors with the same number.
    ASSERT_EQ(loaded.size(), laidOut.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_NEAR(loaded[i].x, laidOut[i].x, 0.01) << i;
        EXPECT_NEAR(loaded[i].y, laidOut[i].y, 0.01) << i;
    }
}

}  // namespace

TEST(StructureFragment, FollowsTypingInsertedAndDeletedBlocks)
{
    // An empty page still counts one line, and a range of one character over no text is refused
    // rather than cut short.
    TTypedPage t;
    EXPECT_EQ(t.text->ContentLength(), 0u);
    EXPECT_EQ(t.Lines(), 1u);
    CPdfStringBuffer none;
    EXPECT_EQ(t.text->Extract(0, 1, none), InvalidArgument);

    const CPdfVariableTextBlockPtr first = t.Type({50, 700}, u"Hello");
    EXPECT_EQ(t.All(), "Hello");
    // The two insertions are given in the block's own offsets: " there" goes in after the five
    // letters of "Hello", and then ">" at the front, giving ">Hello there", 12 characters on one
    // line.
    ASSERT_OK(first->Replace(5, 0, u" there"));
    ASSERT_OK(first->Replace(0, 0, u">"));
    EXPECT_EQ(t.All(), ">Hello there");
    EXPECT_EQ(t.Lines(), 1u);

    // The page's text runs typed blocks together with no separator: 12 characters and then
    // "one\ntwo" give 19. The newline comes from the second block's own paragraphs. Lines are
    // counted by where text stands, which gives one for the first block and two for the second.
    const CPdfVariableTextBlockPtr second = t.Type({50, 600}, u"one\ntwo");
    EXPECT_EQ(t.All(), ">Hello thereone\ntwo");
    EXPECT_EQ(t.text->ContentLength(), t.All().size());
    EXPECT_EQ(t.Lines(), 3u) << "the second block is lower, and its second paragraph is a line of its own";

    // Removing six characters from offset 1 takes "Hello " and leaves ">there". Deleting the
    // second block then takes its seven characters and two lines out of the page's text, though
    // the test still holds a pointer to that block.
    ASSERT_OK(first->Replace(1, 6, u""));
    ASSERT_OK(t.layout->Delete(*second));
    EXPECT_EQ(t.All(), ">there");
    EXPECT_EQ(t.text->ContentLength(), 6u);
    EXPECT_EQ(t.Lines(), 1u);
}

TEST(StructureFragment, FindsAWordSplitOverTwoBlocksOnceAndHitsItsShapes)
{
    TTypedPage t;
    // Read together the blocks give "a word, a Word": the first word runs from offset 2 to 6 and
    // crosses the join at 5, the comma is at 6, and "Word" starts at 10. The expected numbers
    // below all come from this string.
    t.Type({50, 700}, u"a wor");
    t.Type({50, 650}, u"d, a Word");
    CPdfVector<CPdfLogicalStructureFragment::Range> found;
    ASSERT_OK(t.text->FindAll(u"word", true, false, found));
    // The first flag asks for matching case and the second for whole words. With case matched,
    // "Word" at 10 is not a hit and one range is left, which starts in one block and ends in the
    // other.
    ASSERT_EQ(found.Size(), 1u);
    EXPECT_EQ(found[0], (CPdfLogicalStructureFragment::Range{2, 4}));

    // FindAll adds to the vector it is given, so the results of the last search must be cleared
    // before the next one is counted.
    found.Clear();
    ASSERT_OK(t.text->FindAll(u"WORD", false, false, found));
    EXPECT_EQ(found.Size(), 2u) << "case is ignored";
    found.Clear();
    ASSERT_OK(t.text->FindAll(u"word", false, true, found));
    ASSERT_EQ(found.Size(), 2u) << "a comma ends a word";
    EXPECT_EQ(found[1].offset, 10u);
    found.Clear();
    // An empty search text succeeds and finds nothing, rather than matching at every offset.
    ASSERT_OK(t.text->FindAll(u"", false, false, found));
    EXPECT_TRUE(found.IsEmpty());

    CPdfVector<CPdfQuadrilateral> boxes;
    // The four characters stand in two blocks 50 points apart, "wor" and "d", so no single box can
    // hold them. A click at the middle of either box must land inside the range or at its end,
    // hence 2 to 6.
    ASSERT_OK(t.text->GetQuadrilaterals(2, 4, boxes));
    ASSERT_GE(boxes.Size(), 2u) << "one shape in each block";
    for (const CPdfQuadrilateral& box : boxes) {
        uint64_t offset = 0;
        ASSERT_OK(t.text->GetContentOffset(Centre(box), false, offset));
        EXPECT_GE(offset, 2u);
        EXPECT_LE(offset, 6u);
    }
    uint64_t offset = 0;
    // The flag decides what happens away from text: false answers NotFound, true takes the nearest
    // text. From (400, 100) the block at height 650 is nearer than the one at 700, so the offset
    // is at least 5, where the second block begins.
    EXPECT_EQ(t.text->GetContentOffset({400, 100}, false, offset), NotFound);
    ASSERT_OK(t.text->GetContentOffset({400, 100}, true, offset));
    EXPECT_GE(offset, 5u) << "the nearer text is the second block";

    uint64_t start = 0;
    uint64_t length = 0;
    // Any offset inside a word gives its start and length: 12 lies in "Word", which is 10 to 14.
    // Offset 3 gives the split word whole. On a space or a comma there is no word, and the call
    // answers false.
    ASSERT_TRUE(t.text->GetWordBoundaries(12, start, length));
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(length, 4u);
    ASSERT_TRUE(t.text->GetWordBoundaries(3, start, length));
    EXPECT_EQ(start, 2u) << "the word that search finds, across the blocks";
    EXPECT_EQ(length, 4u);
    EXPECT_FALSE(t.text->GetWordBoundaries(1, start, length)) << "a space";
    EXPECT_FALSE(t.text->GetWordBoundaries(6, start, length)) << "a comma";
}

TEST(StructureFragment, FindsWholeWordsWherePunctuationOrSpaceEndsThem)
{
    TTypedPage t;
    // One block serves for all the rows; SetText replaces its words each time, so the text to be
    // searched starts at offset 0 in every row.
    const CPdfVariableTextBlockPtr block = t.Type({50, 700}, u"x");
    const struct {
        std::u16string_view text, sought;
        // Offsets count a character outside the basic plane as one. In the row with two such
        // characters the first, a letter, joins the "whale" after it; the second, a sign, does
        // not. Counted so, the letter is 0, "whale" 1 to 5, the space 6, the sign 7 and the second
        // "whale" starts at 8. An empty list means that nothing may be found.
        std::vector<uint64_t> offsets;
    } cases[] = {
        {u"whale,", u"whale", {0}},
        {u"(whale)", u"whale", {1}},
        {u"a whale.", u"whale", {2}},
        {u"\u201Cwhale\u201D\u2014whale!", u"whale", {1, 8}},
        {u"'whale'", u"whale", {1}},
        {u"sea\nwhale\nsea", u"whale", {4}},
        {u"whales bewhale whale_oil whale2 whal\u00E9", u"whale", {}},
        {u"the whale's tail", u"whale", {}},
        {u"whale\u0301", u"whale", {}},
        {u"\u03BA\u03B7\u03C4\u03BF\u03C2 \u03BA\u03B7\u03C4\u03BF", u"\u03BA\u03B7\u03C4\u03BF", {6}},
        {u"don't do", u"don", {}},
        {u"don't do", u"don't", {0}},
        {u"whale,s whale,", u"whale,", {0, 8}},
        {u"a-whale-b", u"-whale-", {1}},
        {u"\U0001D400whale \U0001F600whale", u"whale", {8}},
        // Ideographs and hiragana are words of one letter each, katakana run together, a mark stays on its letter.
        {u"\u6211\u559C\u6B22\u9CB8\u9C7C\u3002", u"\u9CB8\u9C7C", {3}},
        {u"\u304F\u3058\u3089\u304C\u597D\u304D", u"\u304F\u3058\u3089", {0}},
        {u"\u30AF\u30B8\u30E9\u304C", u"\u30AF\u30B8", {}},
        {u"\u30AF\u30B8\u30E9\u304C", u"\u30AF\u30B8\u30E9", {0}},
        {u"\u9CB8\u0301\u9C7C", u"\u9CB8", {}},
        {u"\u9CB8\u0301a", u"\u9CB8\u0301", {0}},
        {u"\u0EA7\u0EB2\u0EA5", u"\u0EB2", {1}},  // Lao, which an installed face shows, as Thai is written.
    };
    // What ends a word depends on both the text and the words sought. Letters, digits, an
    // underscore, a combining mark and an apostrophe between letters carry a word on, so "whale"
    // is not found in "whale2" or "whale's". If the sought text itself ends in punctuation, no
    // bound is asked for there: "whale," is found at 0 in "whale,s".
    for (const auto& [text, sought, offsets] : cases) {
        SCOPED_TRACE(Utf8(text));
        ASSERT_OK(block->SetText(text));
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(t.text->FindAll(sought, true, true, found));
        // The offsets are gathered into one vector so that a failure shows the whole list, and an
        // extra hit or a hit too few fails as clearly as a wrong place.
        std::vector<uint64_t> at;
        for (const CPdfLogicalStructureFragment::Range& range : found) {
            at.push_back(range.offset);
            EXPECT_EQ(range.length, sought.size()) << Utf8(text);
        }
        EXPECT_EQ(at, offsets) << Utf8(text);
    }
    // Selecting a word by its letter bounds it as search does.
    const struct {
        // `offset` is the place asked about, `start` and `length` the word expected around it. In
        // "sea whale's" offset 6 is the "a" of the second word, which begins at 4 and is seven
        // characters long with its apostrophe. An ideograph with a mark gives two characters, a
        // lone ideograph one.
        std::u16string_view text;
        uint64_t offset, start, length;
    } words[] = {
        {u"\u6211\u559C\u6B22\u9CB8\u9C7C\u3002", 3, 3, 1},
        {u"\u30AF\u30B8\u30E9\u304C", 1, 0, 3},
        {u"\u9CB8\u0301\u9C7C", 0, 0, 2},
        {u"sea whale's", 6, 4, 7},
    };
    for (const auto& [text, offset, start, length] : words) {
        // The same block takes each text in turn, so the word's start can be compared without any
        // offset for earlier text.
        ASSERT_OK(block->SetText(text));
        uint64_t first = 0;
        uint64_t count = 0;
        ASSERT_TRUE(t.text->GetWordBoundaries(offset, first, count)) << Utf8(text);
        EXPECT_EQ(first, start) << Utf8(text);
        EXPECT_EQ(count, length) << Utf8(text);
    }
}

TEST(StructureFragment, GroupsUntaggedBlocksIntoParagraphsByTheirLines)
{
    // The fragment built here reads "abef\ncd": "ab" and "ef" share a line, the separator is at 4,
    // "cd" starts at 5, and the length is 7. Every number below follows from that.
    TTypedPage t;
    const CPdfVariableTextBlockPtr left = t.Type({50, 700}, u"ab");
    // A block that begins where the one before ends, on its baseline, goes on its line.
    t.Type({50 + left->BoundingBox().right, 700}, u"ef");
    t.Type({50, 600}, u"cd");

    // Builds a fragment by hand from the layout and puts a second page text over it. This text
    // parts paragraphs with a newline, whereas the page's own text, as the first test shows, runs
    // typed blocks together.
    CPdfLogicalStructureFragment::Factory factory(*t.document, false, false);
    ASSERT_OK(factory.AddPage(*t.page, *t.layout));
    CPdfLogicalStructureFragmentPtr fragment;
    ASSERT_OK(factory.CreateFragment(fragment));
    CPdfAutoReleasePtr<CPdfPageRichText> text;
    // The page text is created over the finished fragment, so AddPage and CreateFragment have to
    // come first.
    ASSERT_OK(CPdfPageRichText::Create(*t.page, *t.layout, *fragment, text));

    CPdfStringBuffer all;
    ASSERT_OK(text->Extract(0, text->ContentLength(), all));
    EXPECT_EQ(Utf8(all.View()), "abef\ncd");
    uint64_t count = 0;
    uint64_t start = 0;
    uint64_t line = 0;
    ASSERT_OK(text->GetLinesCount(count));
    EXPECT_EQ(count, 2u);
    ASSERT_OK(text->GetLineStart(1, start));
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(text->GetLineStart(2, start), InvalidArgument);
    ASSERT_OK(text->GetLineNumber(4, line));
    EXPECT_EQ(line, 0u) << "the separator ends its line";
    ASSERT_OK(text->GetLineNumber(5, line));
    EXPECT_EQ(line, 1u);
    ASSERT_OK(text->GetLineNumber(100, line));
    EXPECT_EQ(line, 1u);
    // This call answers NotImplemented, so the length of a line has to be found from the starts of
    // two lines.
    EXPECT_EQ(text->GetLineLength(0, count), NotImplemented);

    CPdfVector<CPdfQuadrilateral> boxes;
    // The range from 2 takes "e", "f" and the separator; the letters share one box. The range from
    // 5 with length 3 would end at 8, past the length of 7, and is refused rather than shortened.
    ASSERT_OK(text->GetQuadrilaterals(2, 3, boxes));
    EXPECT_EQ(boxes.Size(), 1u) << "the separator has no shape";
    EXPECT_EQ(text->GetQuadrilaterals(5, 3, boxes), InvalidArgument);
    CPdfPoint top;
    CPdfPoint bottom;
    // The caret at 5 stands before "c", at the left edge of the block placed at x = 50 and height
    // 600.
    ASSERT_OK(text->GetCaretPosition(5, false, top, bottom));
    EXPECT_NEAR(bottom.x, 50, 1);
    EXPECT_LT(bottom.y, 605);
    EXPECT_EQ(text->GetCaretPosition(8, false, top, bottom), InvalidArgument);

    // Offset 1 answers 0 and 2, the two characters of "ab", although the line reads "abef": the
    // bounds stop where the first block's text does. An offset past the text answers false.
    ASSERT_TRUE(text->GetParagraphBoundaries(1, start, count));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(text->GetParagraphBoundaries(100, start, count));

    // CreateFragment hands over what was added and leaves the factory empty, so a second call
    // gives a fragment of length zero. To build another one, the pages must be added again.
    CPdfLogicalStructureFragmentPtr again;
    ASSERT_OK(factory.CreateFragment(again));
    EXPECT_EQ(again->ContentLength(), 0u) << "the factory starts empty again";
}

namespace {

/// The page's text through its fragment, or the error that building it answered.
struct TLoaded {
    // `text` stays empty when building failed, so a caller that cares for the reason must look at
    // `result` as well.
    TPdfError result = None;
    std::string text;
};

// Goes through the factory and reads the fragment itself, without the page's text model on top.
// `ignoreArtifacts` leaves out content marked as /Artifact.
TLoaded PageText(const std::string& bytes, bool ignoreArtifacts = false)
{
    const CPdfDocumentPtr document = OpenEditableDocument(bytes);
    const auto page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    // The document, the page and the layout must load, or the helper fails the test. Errors from
    // the factory are handed back instead, since how it copes with odd trees is what callers
    // examine.
    REQUIRE_OK(page->GetLayout(true, layout));
    CPdfLogicalStructureFragment::Factory factory(*document, true, ignoreArtifacts);
    TLoaded loaded;
    CPdfLogicalStructureFragmentPtr fragment;
    // CreateFragment is tried only after AddPage has succeeded, so `result` holds the first error
    // met.
    loaded.result = factory.AddPage(*page, *layout);
    if (Succeeded(loaded.result))
        loaded.result = factory.CreateFragment(fragment);
    if (Failed(loaded.result))
        return loaded;
    CPdfStringBuffer text;
    REQUIRE_OK(fragment->ExtractText(0, fragment->ContentLength(), text));
    loaded.text = Utf8(text.View());
    return loaded;
}

}  // namespace

TEST(StructureFragment, TaggedTextFollowsTheTreeAndKeepsArtifactsOnlyWhenAsked)
{
    // The paragraph names its sequences as 1 then 0, against the order drawn. "Second" is
    // therefore read first, though it stands lower on the page and later in the content.
    CTaggedPdf pdf;
    pdf.Element("doc", "Document", "root", "/K [@para]");
    pdf.Element("para", "P", "doc", "/K [1 0]");
    pdf.SetMarkedContent({"para", "para"});
    // The artifact is drawn between the two sequences, but no element names it: it is read after
    // all the text of the tree, or left out when artifacts are ignored.
    const std::string artifact = "/Artifact BMC BT /F1 10 Tf 20 20 Td (7) Tj ET EMC\n";
    const std::string bytes =
        pdf.Build(Shown(0, "First", 300) + artifact + Shown(1, "Second", 200), "/K [@doc]", std::string(kMarked));
    EXPECT_EQ(PageText(bytes).text, "Second\nFirst\n7");
    EXPECT_EQ(PageText(bytes, true).text, "Second\nFirst");

    CTaggedPdf inside;  // The same sequences inside one text object.
    // Here both sequences share a baseline within one text object. Read as 1 then 0, "Alpha "
    // stands to the left of the "Beta" before it, so it starts a new line instead of running on.
    inside.Element("para", "P", "root", "/K [1 0]");
    inside.SetMarkedContent({"para", "para"});
    EXPECT_EQ(PageText(inside.Build("BT /F1 10 Tf 20 300 Td /P << /MCID 0 >> BDC (Alpha ) Tj EMC /P << /MCID 1 >> BDC "
                                    "(Beta) Tj EMC ET",
                                    "/K [@para]", std::string(kMarked)))
                  .text,
              "Beta\nAlpha ");
}

TEST(StructureFragment, StartsALineWhereTheTextGoesOnLower)
{
    const struct {
        std::string_view what, content;
        // The line number expected for each of the two words; the last one plus one is the number
        // of lines on the page.
        std::vector<uint64_t> lines;  ///< Of "Hello" and "world"
    } cases[] = {
        {"one sequence, two text objects",
         "/P << /MCID 0 >> BDC BT /F1 10 Tf 20 300 Td (Hello) Tj ET BT /F1 10 Tf 20 280 Td (world) Tj ET EMC",
         {0, 1}},
        {"one sequence, two text objects on one baseline",
         "/P << /MCID 0 >> BDC BT /F1 10 Tf 20 300 Td (Hello ) Tj ET BT /F1 10 Tf 80 300 Td (world) Tj ET EMC",
         {0, 0}},
        {"two spans on two lines of one text object",
         "BT /F1 10 Tf 20 300 Td /Span << /MCID 0 >> BDC (Hello) Tj EMC 0 -20 Td /Span << /MCID 1 >> BDC (world) Tj "
         "EMC ET",
         {0, 1}},
        {"two spans on one line",
         "BT /F1 10 Tf 20 300 Td /Span << /MCID 0 >> BDC (Hello ) Tj EMC /Span << /MCID 1 "
         ">> BDC (world) Tj EMC ET",
         {0, 0}},
    };
    for (const auto& [what, content, lines] : cases) {
        SCOPED_TRACE(what);
        CTaggedPdf pdf;
        // The two spans take MCID 0 and 1. In the first two rows the content has just sequence 0,
        // so the second span has no text and both words belong to the first.
        pdf.Element("para", "P", "root", "/K [@first @second]");
        pdf.Element("first", "Span", "para", "/K [0]");
        pdf.Element("second", "Span", "para", "/K [1]");
        pdf.SetMarkedContent({"first", "second"});
        const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build(std::string(content), "/K [@para]", ""));
        const auto page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageRichText> text;
        ASSERT_OK(page->GetText(true, text));
        CPdfStringBuffer all;
        ASSERT_OK(text->Extract(0, text->ContentLength(), all));
        std::vector<uint64_t> found;
        for (const std::u16string_view word : {u"Hello", u"world"}) {
            // The words are looked up in the text rather than at fixed offsets, because the
            // separator between them differs from row to row.
            const size_t at = all.View().find(word);
            ASSERT_NE(at, std::u16string_view::npos) << Utf8(all.View());
            uint64_t line = 0;
            ASSERT_OK(text->GetLineNumber(at, line));
            found.push_back(line);
        }
        EXPECT_EQ(found, lines) << Utf8(all.View());
        uint64_t count = 0;
        ASSERT_OK(text->GetLinesCount(count));
        EXPECT_EQ(count, lines.back() + 1);
    }
}

TEST(StructureFragment, LoopsAndDeepTreesStillGiveTheText)
{
    // Artifacts are ignored here, so the word must arrive as content of the tree: text taken for
    // an artifact would be left out and fail the check. An ASSERT inside the lambda leaves the
    // lambda alone, and the remaining blocks still run.
    const auto check = [](const std::string& bytes, std::string_view why) {
        const TLoaded loaded = PageText(bytes, true);
        ASSERT_OK(loaded.result) << why;
        EXPECT_NE(loaded.text.find("Word"), std::string::npos) << why << ": " << loaded.text;
    };
    {
        // Each element names the other as its parent, so a climb from the marked text goes a, b, a
        // and never reaches the root. Only the root's /K leads into the pair.
        CTaggedPdf pdf;
        pdf.Element("a", "P", "b", "/K [0]");
        pdf.Element("b", "Sect", "a", "/K [@a]");
        pdf.SetMarkedContent({"a"});
        check(pdf.Build(Shown(0, "Word", 300), "/K [@b]", std::string(kMarked)), "parents in a loop");
    }
    {
        // Here the parents are sound, but "b" lists "a", its own parent, as its first kid. A walk
        // downwards must notice the return and still go on to the text in MCID 0 behind it.
        CTaggedPdf pdf;
        pdf.Element("a", "Sect", "root", "/K [@b]");
        pdf.Element("b", "P", "a", "/K [@a 0]");
        pdf.SetMarkedContent({"b"});
        check(pdf.Build(Shown(0, "Word", 300), "/K [@a]", std::string(kMarked)), "kids in a loop");
    }
    {
        CTaggedPdf pdf;
        constexpr int kDepth = 10'000;
        // Builds a chain from e0 under the root down to e9999, which alone holds text. Code that
        // called itself once for each level would go 10,000 calls deep here.
        for (int i = 0; i < kDepth; ++i) {
            const std::string name = "e" + std::to_string(i);
            pdf.Element(name, "Div", i == 0 ? "root" : "e" + std::to_string(i - 1),
                        i + 1 < kDepth ? "/K [@e" + std::to_string(i + 1) + "]" : "/K [0]");
        }
        pdf.SetMarkedContent({"e" + std::to_string(kDepth - 1)});
        check(pdf.Build(Shown(0, "Word", 300), "/K [@e0]", std::string(kMarked)), "a deep chain");
    }
}

TEST(StructureFragment, ReadsFormsOnceInPlaceAndLeavesOutOneThatPaintsItself)
{
    CPdfBuilder pdf;
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    // The object number is reserved first because the form's own resources must refer to it: its
    // content ends with "/X Do", which draws the form again.
    const int form = pdf.Reserve();
    const std::string content = "BT /F1 10 Tf 20 300 Td (Word) Tj ET /X Do";
    pdf.Set(form, "<< /Type /XObject /Subtype /Form /BBox [0 0 400 400] /Resources << " + font + " /XObject << /X " +
                      Ref(form) + " >> >> /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    // The page shifts the form by (100, 50), so text at (20, 300) in the form lands at (120, 350).
    // The box is therefore sought around height 353 and right of 120; without the shift it would
    // be near 303.
    pdf.AddPage("q 1 0 0 1 100 50 cm /X Do Q", font + " /XObject << /X " + Ref(form) + " >>");
    const TPageText read(pdf.Build());
    const CPdfPageRichText* text = read.text.Ptr();
    // The inner "/X Do" is not followed again, so the word is read once instead of without end.
    EXPECT_EQ(Utf8(read.all.View()), "Word");

    CPdfVector<CPdfQuadrilateral> boxes;
    ASSERT_OK(text->GetQuadrilaterals(0, 4, boxes));
    ASSERT_FALSE(boxes.IsEmpty());
    const CPdfPoint centre = Centre(boxes[0]);
    EXPECT_NEAR(centre.y, 353, 6) << "placed through the form's matrix";
    EXPECT_GT(centre.x, 120);
    // 9 lies beyond the four letters, so the check below fails if the click did not set an offset.
    uint64_t offset = 9;
    ASSERT_OK(text->GetContentOffset(centre, false, offset));
    EXPECT_LT(offset, 4u);
}

TEST(StructureFragment, ReadsCodesWithoutAToUnicodeMapAsExtractionDoes)
{
    // Through the collection of the CIDs, and a code that no map knows as itself.
    const std::string descendant = "/Type /Font /Subtype /CIDFontType0 /BaseFont /Mincho /FontDescriptor << /Type "
                                   "/FontDescriptor /FontName /Mincho /Flags 4 /FontBBox [0 0 1000 1000] >> ";
    const struct {
        // Each code is two bytes and stands for the CID of the same number. In the Japan1
        // collection the CIDs 034B and 034D have known characters. The Identity ordering names no
        // collection, so 0048 and 0069 are taken as the characters U+0048 and U+0069, "Hi".
        std::string ordering, codes;
        std::u16string text;
    } cases[] = {
        {"Japan1", "034B034D", u"あい"},
        {"Identity", "00480069", u"Hi"},
    };
    for (const auto& [ordering, codes, expected] : cases) {
        CPdfBuilder pdf;
        // The descendant font is added first because the composite font refers to it by number.
        // Neither has a /ToUnicode entry, which is the case under test.
        const int cidFont = pdf.Add("<< " + descendant + "/CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering +
                                    ") /Supplement 0 >> >>");
        const int font =
            pdf.Add("<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /Identity-H /DescendantFonts [" +
                    Ref(cidFont) + "] >>");
        pdf.AddPage("BT /F1 20 Tf 20 300 Td <" + codes + "> Tj ET", "/Font << /F1 " + Ref(font) + " >>");
        EXPECT_EQ(TPageText(pdf.Build()).all.View(), expected) << ordering;
    }
}

TEST(StructureFragment, ARangeAsRichTextIsTheSmallestSubtreeThatHoldsIt)
{
    CTaggedPdf pdf;
    // The fragment reads "Alpha\nBeta": the separator is at 5, "Beta" starts at 6 and the length
    // is 10.
    pdf.Element("doc", "Document", "root", "/K [@one @two]");
    pdf.Element("one", "P", "doc", "/K [0]");
    pdf.Element("two", "H", "doc", "/K [1]");
    pdf.SetMarkedContent({"one", "two"});
    const CPdfDocumentPtr document =
        OpenEditableDocument(pdf.Build(Shown(0, "Alpha", 300) + Shown(1, "Beta", 200), "/K [@doc]", ""));
    const auto page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    ASSERT_OK(page->GetLayout(true, layout));
    CPdfLogicalStructureFragment::Factory factory(*document, false, true);
    ASSERT_OK(factory.AddPage(*page, *layout));
    CPdfLogicalStructureFragmentPtr fragment;
    ASSERT_OK(factory.CreateFragment(fragment));

    const struct {
        // Three characters from 1 lie in one paragraph, so the result is that element alone. Six
        // from 2 take "pha", the separator and "Be": the range crosses elements, and the result is
        // their parent with both cut to the range. The separator counts in the length but does not
        // appear in the tree.
        uint64_t start, count;
        std::string tree;
    } cases[] = {
        {1, 3, "P(lph)"},
        {2, 6, "Document(P(P(pha))H(H(Be)))"},
        {0, 10, "Document(P(P(Alpha))H(H(Beta)))"},
    };
    for (const auto& [start, count, tree] : cases) {
        CPdfRichTextElementPtr result;
        ASSERT_OK(fragment->ExtractText(start, count, result));
        EXPECT_EQ(Describe(*result), tree) << start;
    }
    CPdfRichTextElementPtr beyond;
    // The range 8 to 13 runs past the length of 10 and is refused, as it is for plain text.
    EXPECT_EQ(fragment->ExtractText(8, 5, beyond), InvalidArgument);
}

TEST(StructureFragment, TypedLinesLoadBackWhereTheyWereLaidOut)
{
    // Typed into, the first line grows; saved and loaded again, the text stays where it was laid out, whether or not
    // a marked-content section holds it, inside its text object or around it.
    const char* contents[] = {
        "BT /F1 12 Tf 20 300 Td (Hello ) Tj 0 -14 Td (world) Tj ET",
        "/P << /MCID 0 >> BDC BT /F1 12 Tf 20 300 Td (Hello ) Tj 0 -14 Td (world) Tj ET EMC",
        "BT /P << /MCID 0 >> BDC /F1 12 Tf 20 300 Td (Hello ) Tj 0 -14 Td (world) Tj EMC ET",
        "BT /F1 1 Tf 12 0 0 12 20 300 Tm /P << /MCID 0 >> BDC (Hello ) Tj 0 -1.2 Td (world) Tj EMC ET",
    };
    // Both arguments are zero: the text goes in at the start of the first block and replaces
    // nothing.
    const auto type = [](CPdfVariableTextBlock& block) { REQUIRE_OK(block.Replace(0, 0, u"many many ")); };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        ExpectTextKeptAfterSaving(content, type, "many many Hello ");
    }
}

TEST(StructureFragment, UntaggedParagraphsAsRichTextAndAfterTheirBlocksGo)
{
    // Three lines result: "ab" and "ef" side by side, then "cd", then "gh". The text is
    // "abef\ncd\ngh", with separators at 4 and 7 and a length of 10.
    TTypedPage t;
    const CPdfVariableTextBlockPtr left = t.Type({50, 700}, u"ab");
    const CPdfVariableTextBlockPtr right = t.Type({50 + left->BoundingBox().right, 700}, u"ef");
    const CPdfVariableTextBlockPtr lower = t.Type({50, 600}, u"cd");
    const CPdfVariableTextBlockPtr lowest = t.Type({50, 500}, u"gh");
    CPdfLogicalStructureFragment::Factory factory(*t.document, false, false);
    ASSERT_OK(factory.AddPage(*t.page, *t.layout));
    CPdfLogicalStructureFragmentPtr fragment;
    ASSERT_OK(factory.CreateFragment(fragment));

    // The two lambdas read the same fragment, as a tree and as plain text. They ask anew each
    // time, so they show the effect of the edits below without a new fragment being built.
    const auto rich = [&](uint64_t start, uint64_t count) {
        CPdfRichTextElementPtr result;
        REQUIRE_OK(fragment->ExtractText(start, count, result));
        return Describe(*result);
    };
    const auto plain = [&] {
        CPdfStringBuffer all;
        REQUIRE_OK(fragment->ExtractText(0, fragment->ContentLength(), all));
        return Utf8(all.View());
    };
    ASSERT_EQ(plain(), "abef\ncd\ngh");
    const struct {
        // A range inside one block comes back as text straight under the body. As soon as it takes
        // in two blocks of one line the paragraph is shown with a span for each, and two lines
        // bring the body with a paragraph for each: 3 and 4 take "f", the separator and "cd".
        uint64_t start, count;
        std::string tree;
    } cases[] = {
        {0, 1, "body(a)"},
        {1, 2, "P(span(b)span(e))"},
        {5, 2, "body(cd)"},
        {3, 4, "body(P(span(f))P(span(cd)))"},
        {0, 10, "body(P(span(ab)span(ef))P(span(cd))P(span(gh)))"},
    };
    for (const auto& [start, count, tree] : cases)
        EXPECT_EQ(rich(start, count), tree) << start;

    // Deleting a block takes its paragraph and one separator along, so no empty line stays behind
    // between "abef" and "gh".
    ASSERT_OK(t.layout->Delete(*lower));
    EXPECT_EQ(plain(), "abef\ngh");
    EXPECT_EQ(rich(0, 7), "body(P(span(ab)span(ef))P(span(gh)))");
    // The first line had two blocks, and losing one leaves the paragraph in place with the other.
    // Offsets shift by two for everything after it.
    ASSERT_OK(t.layout->Delete(*left));
    EXPECT_EQ(plain(), "ef\ngh");
    // Typing into the last block moves no separator: the text is "ef\n>gh", so three characters
    // from 3 are ">gh", all in one block.
    ASSERT_OK(lowest->Replace(0, 0, u">"));
    EXPECT_EQ(plain(), "ef\n>gh");
    EXPECT_EQ(rich(3, 3), "body(>gh)");
    ASSERT_OK(t.layout->Delete(*lowest));
    EXPECT_EQ(plain(), "ef");
}

TEST(StructureFragment, AParagraphOverSeveralBlocksKeepsTheRestAsTheyGo)
{
    const struct {
        // The numbers index the three blocks as first loaded: 0 "Hello", 1 "big", 2 "world".
        // `left` is the text after the first deletion, `typed` the text after the second, with "!"
        // added to the block that remains. For 2 and 0 that is "Hello\nbig" and then "big!".
        size_t first, second;  ///< The blocks deleted, in order
        std::string left, typed;
    } cases[] = {
        {1, 2, "Hello\nworld", "Hello!"},
        {0, 2, "big\nworld", "big!"},
        {2, 0, "Hello\nbig", "big!"},
    };
    for (const auto& [first, second, left, typed] : cases) {
        SCOPED_TRACE(first * 10 + second);
        CTaggedPdf pdf;
        pdf.Element("para", "P", "root", "/K [0]");
        pdf.SetMarkedContent({"para"});
        const TEditedPage t(
            pdf.Build("/P << /MCID 0 >> BDC BT /F1 10 Tf 20 300 Td (Hello) Tj ET BT /F1 10 Tf 20 280 Td (big) Tj ET "
                      "BT /F1 10 Tf 20 260 Td (world) Tj ET EMC",
                      "/K [@para]", std::string(kMarked)));
        ASSERT_EQ(t.All(), "Hello\nbig\nworld") << "each line of the paragraph on a line of its own";
        ASSERT_EQ(t.layout->ChildrenCount(), 3u);
        // The blocks are retained before anything is deleted, because the layout's indexes close
        // up after a deletion: once block 0 is gone, Child(1) is no longer the block that was 1.
        const CPdfLayoutElementPtr blocks[] = {PdfRetain(t.layout->Child(0)), PdfRetain(t.layout->Child(1)),
                                               PdfRetain(t.layout->Child(2))};
        ASSERT_OK(t.layout->Delete(*blocks[first]->AsLayoutBlock()));
        EXPECT_EQ(t.All(), left);
        ASSERT_OK(t.layout->Delete(*blocks[second]->AsLayoutBlock()));
        // After two deletions a single block remains, whichever it was, and it is now Child(0).
        CPdfVariableTextBlock& kept = *t.layout->Child(0)->AsVariableTextBlock();
        ASSERT_OK(kept.Replace(kept.ContentLength(), 0, u"!"));
        EXPECT_EQ(t.All(), typed);
        EXPECT_EQ(t.text->ContentLength(), typed.size());
        // With the last block gone the paragraph holds nothing, and the page's text must be empty,
        // without a leftover separator.
        ASSERT_OK(t.layout->Delete(kept));
        EXPECT_EQ(t.text->ContentLength(), 0u);
    }
}

TEST(StructureFragment, APageOfManyPositionedStringsReadsEachAsAParagraph)
{
    // 150 strings in 10 points, each set by its own matrix five points below the last, from 780
    // down to 35. The lines overlap in height, yet each must be a block, a line and a paragraph of
    // its own.
    constexpr int kCount = 150;
    std::string content = "BT /F1 10 Tf\n";
    std::string expected;
    for (int i = 0; i < kCount; ++i) {
        content += "1 0 0 1 20 " + std::to_string(780 - i * 5) + " Tm (s" + std::to_string(i) + ") Tj\n";
        expected += (i ? "\ns" : "s") + std::to_string(i);
    }
    CPdfBuilder pdf;
    pdf.AddPage(content + "ET", "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    const TEditedPage t(pdf.Build());
    ASSERT_EQ(t.All(), expected);
    ASSERT_EQ(t.layout->ChildrenCount(), size_t(kCount));
    uint64_t lines = 0;
    ASSERT_OK(t.text->GetLinesCount(lines));
    EXPECT_EQ(lines, uint64_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        // The start of line i in the expected text. The last string has no newline after it, so it
        // is sought without one.
        const uint64_t at = expected.find("s" + std::to_string(i) + (i + 1 < kCount ? "\n" : ""));
        uint64_t value = 0;
        ASSERT_OK(t.text->GetLineStart(i, value));
        EXPECT_EQ(value, at);
        // The offset just after the "s" stands inside the line, where the line number and the
        // paragraph must both give the line's own values.
        ASSERT_OK(t.text->GetLineNumber(at + 1, value));
        EXPECT_EQ(value, uint64_t(i));
        uint64_t start = 0;
        uint64_t length = 0;
        ASSERT_TRUE(t.text->GetParagraphBoundaries(at + 1, start, length));
        EXPECT_EQ(start, at);
        // An "s" and the digits of the number: "s7" is 2 long, "s42" is 3 and "s149" is 4.
        EXPECT_EQ(length, i < 10 ? 2u : i < 100 ? 3u : 4u);
        CPdfVector<CPdfQuadrilateral> boxes;
        ASSERT_OK(t.text->GetQuadrilaterals(at, length, boxes));
        ASSERT_FALSE(boxes.IsEmpty());
        // The glyph boxes of neighbouring lines overlap, so this shows that a click goes to the
        // line whose glyph is under it rather than to the one above or below.
        ASSERT_OK(t.text->GetContentOffset(Centre(boxes[0]), false, value));
        EXPECT_GE(value, at);
        EXPECT_LE(value, at + length);
        CPdfPoint top;
        CPdfPoint bottom;
        ASSERT_OK(t.text->GetCaretPosition(at + length, true, top, bottom));
        EXPECT_NEAR(bottom.y, 780 - i * 5, 3);
    }
    CPdfLogicalStructureFragment::Factory factory(*t.document, false, false);
    ASSERT_OK(factory.AddPage(*t.page, *t.layout));
    CPdfLogicalStructureFragmentPtr fragment;
    ASSERT_OK(factory.CreateFragment(fragment));
    const struct {
        // The ranges are found by their text: "1\ns2\n" first occurs at the end of "s1", and four
        // characters from there take "1", the separator and "s2". The second range has ten, the
        // last of which is the separator after "s65", and that adds nothing to the tree.
        std::string_view from;
        uint64_t count;
        std::string tree;
    } ranges[] = {
        {"1\ns2\n", 4, "body(P(span(1))P(span(s2)))"},
        {"3\ns64", 10, "body(P(span(3))P(span(s64))P(span(s65)))"},
        {"s7\n", 2, "body(s7)"},
    };
    for (const auto& [from, count, tree] : ranges) {
        CPdfRichTextElementPtr rich;
        ASSERT_OK(fragment->ExtractText(expected.find(from), count, rich));
        EXPECT_EQ(Describe(*rich), tree) << from;
    }

    // Takes one from the middle, one near the start, the last and the first, so that each kind of
    // gap in the list of paragraphs is closed once.
    for (const int deleted : {64, 10, 149, 0}) {
        const std::string name = "s" + std::to_string(deleted);
        CPdfLayoutBlock* block = nullptr;
        // The block is sought by its text because its index changes as others are deleted. The
        // loop ends as soon as a block is found; comparing the whole text keeps "s1" from matching
        // "s10".
        for (size_t i = 0; i < t.layout->ChildrenCount() && !block; ++i) {
            CPdfStringBuffer shown;
            CPdfVariableTextBlock* text = t.layout->Child(i)->AsVariableTextBlock();
            ASSERT_OK(text->GetText(0, text->ContentLength(), shown));
            block = Utf8(shown.View()) == name ? text : nullptr;
        }
        ASSERT_TRUE(block);
        ASSERT_OK(t.layout->Delete(*block));
        // A string is removed with the newline after it. The last one, "s149", has none, so the
        // newline before it goes instead; either way one character more than the name is erased.
        const size_t at = expected.find(name + "\n");
        expected.erase(at == std::string::npos ? expected.rfind("\n" + name) : at, name.size() + 1);
        EXPECT_EQ(t.All(), expected) << name;
    }
    // With s0 and s10 gone, the blocks from index 9 on are two behind their numbers: index 9 is
    // s11 and index 60 is s62. The typed ">" must therefore appear before "s62", and four
    // deletions leave 146 lines.
    ASSERT_OK(t.layout->Child(60)->AsVariableTextBlock()->Replace(0, 0, u">"));
    expected.insert(expected.find("s62"), ">");
    EXPECT_EQ(t.All(), expected);
    ASSERT_OK(t.text->GetLinesCount(lines));
    EXPECT_EQ(lines, uint64_t(kCount - 4));
}

TEST(StructureFragment, TextInADeletedGroupLeavesThePageText)
{
    CPdfBuilder pdf;
    // The outer q and Q hold "inner" and a second, nested group with "deeper"; "outer" is drawn
    // after both are closed.
    pdf.AddPage("q BT /F1 12 Tf 50 700 Td (inner) Tj ET q BT /F1 12 Tf 50 650 Td (deeper) Tj ET Q Q "
                "BT /F1 12 Tf 50 600 Td (outer) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    const TEditedPage t(pdf.Build());
    ASSERT_EQ(t.All(), "inner\ndeeper\nouter");
    // A group is a layout block that is not a text block, which the two checks establish before it
    // is deleted.
    CPdfLayoutBlock* group = t.layout->Child(0)->AsLayoutBlock();
    ASSERT_TRUE(group && !group->AsVariableTextBlock());
    // One deletion takes the text at both depths along with its separators, so five characters
    // remain.
    ASSERT_OK(t.layout->Delete(*group));
    EXPECT_EQ(t.All(), "outer");
    EXPECT_EQ(t.text->ContentLength(), 5u);
}

TEST(StructureFragment, AlignedTypedLinesLoadBackWhereTheyWereLaidOut)
{
    // Right-aligned or centred, the lines typed into load back where they were laid out, whether or not a
    // marked-content section holds them.
    const char* contents[] = {
        "BT /F1 12 Tf 20 300 Td (Hello there ) Tj 0 -14 Td (world) Tj ET",
        "/P << /MCID 0 >> BDC BT /F1 12 Tf 20 300 Td (Hello there ) Tj 0 -14 Td (world) Tj ET EMC",
        "BT /P << /MCID 0 >> BDC /F1 12 Tf 20 300 Td (Hello there ) Tj 0 -14 Td (world) Tj EMC ET",
    };
    using TAlign = CPdfRichTextStyle::TAlign;
    // Aligned to the right or centred, a line starts at a place that depends on its width. Saving
    // must write that place for both lines, and not the left edge at which they were first drawn.
    for (const TAlign align : {TAlign::Right, TAlign::Center}) {
        const auto typeAligned = [align](CPdfVariableTextBlock& block) {
            CPdfRichTextStyle style;
            REQUIRE_OK(style.SetTextAlign(align));
            REQUIRE_OK(block.Replace(0, 0, u"many many "));
            // The style is applied after the typing, so that ContentLength covers the new words as
            // well as the old.
            REQUIRE_OK(block.FormatParagraphs(0, block.ContentLength(), style));
        };
        for (const char* content : contents) {
            SCOPED_TRACE(std::to_string(size_t(align)) + ": " + content);
            ExpectTextKeptAfterSaving(content, typeAligned, "many many Hello there ");
        }
    }
}

TEST(StructureFragment, SectionsHeadingsAndMappedRolesStandApartAsParagraphs)
{
    CTaggedPdf pdf;
    // The six children stand for different ways to be a block of text: standard roles, a role
    // mapped to a heading, and one that reaches the heading through a second mapping.
    pdf.Element("doc", "Document", "root", "/K [@p @sect @div @head @mapped @chained]");
    pdf.Element("p", "P", "doc", "/K [0]");
    pdf.Element("sect", "Sect", "doc", "/K [1]");
    pdf.Element("div", "Div", "doc", "/K [2]");
    pdf.Element("head", "H1", "doc", "/K [3]");
    pdf.Element("mapped", "Heading", "doc", "/K [4]");
    pdf.Element("chained", "MyHead", "doc", "/K [5]");  // Mapped to Heading, and that to H2
    pdf.SetMarkedContent({"p", "sect", "div", "head", "mapped", "chained"});
    const std::string content = Shown(0, "Revenue grew", 300) + Shown(1, "Margins fell", 280) +
                                Shown(2, "Outlook", 260) + Shown(3, "Growth ahead", 240) + Shown(4, "Closing", 220) +
                                Shown(5, "Summary", 200);
    // MyHead maps to Heading and that to H2, so a single lookup would stop at a name that is not a
    // standard role.
    const std::string bytes =
        pdf.Build(content, "/K [@doc] /RoleMap << /Heading /H2 /MyHead /Heading >>", std::string(kMarked));
    EXPECT_EQ(PageText(bytes).text, "Revenue grew\nMargins fell\nOutlook\nGrowth ahead\nClosing\nSummary");

    const TPageText read(bytes);
    CPdfVector<CPdfLogicalStructureFragment::Range> found;
    // If two sections ran together, the text would hold "grewMargins" and the search for a whole
    // word would find nothing.
    ASSERT_OK(read.text->FindAll(u"grew", true, true, found));
    EXPECT_EQ(found.Size(), 1u) << "a whole word before the next section";
}

TEST(StructureFragment, TextTypedIntoAParagraphOfAnElementOfItsOwnIsReadAndFoundWhereItWasTyped)
{
    // Three sections in one text object, each a paragraph of the one block and an element of its own: what is typed
    // at the start of a paragraph, at its end or inside it, with a paragraph break or without, is read where it was
    // typed, is found, and reads the same once saved.
    CTaggedPdf pdf;
    pdf.Element("doc", "Document", "root", "/K [@a @b @c]");
    pdf.Element("a", "P", "doc", "/K [0]");
    pdf.Element("b", "P", "doc", "/K [1]");
    pdf.Element("c", "P", "doc", "/K [2]");
    pdf.SetMarkedContent({"a", "b", "c"});
    // One text object draws all three paragraphs, each 20 points below the last, so the layout has
    // one block over three elements.
    const std::string bytes = pdf.Build("BT /F1 12 Tf 20 300 Td /P <</MCID 0>> BDC (Alpha one.) Tj EMC /P <</MCID 1>> "
                                        "BDC 0 -20 Td (Beta two.) Tj EMC /P <</MCID 2>> BDC 0 -20 Td (Gamma three.) "
                                        "Tj EMC ET",
                                        "/K [@doc]", std::string(kMarked));
    const struct {
        // The loaded text is "Alpha one.\nBeta two.\nGamma three.": the first paragraph ends at
        // 10, "Beta" runs from 11 to 20 and "Gamma" starts at 21. Offsets 20 and 21 are the two
        // sides of one separator, so "\nzyx" at 20 and "zyx\n" at 21 give the same text.
        size_t offset;
        std::u16string_view typed;
        std::string read;
    } cases[] = {
        {11, u"zyx ", "Alpha one.\nzyx Beta two.\nGamma three."},
        {21, u"zyx ", "Alpha one.\nBeta two.\nzyx Gamma three."},
        {21, u"zyx\n", "Alpha one.\nBeta two.\nzyx\nGamma three."},
        {20, u"\nzyx", "Alpha one.\nBeta two.\nzyx\nGamma three."},
        {10, u" zyx", "Alpha one. zyx\nBeta two.\nGamma three."},
        {16, u"zyx ", "Alpha one.\nBeta zyx two.\nGamma three."},
        {0, u"zyx ", "zyx Alpha one.\nBeta two.\nGamma three."},
    };
    for (const auto& [offset, typed, read] : cases) {
        SCOPED_TRACE(testing::Message() << offset << " " << Utf8(typed));
        // Each row loads the file afresh, since an edit left from the row before would shift the
        // offsets. With one block on the page, the block's offsets are also the page's.
        TEditedPage edited(bytes);
        ASSERT_EQ(edited.layout->ChildrenCount(), 1u);
        ASSERT_OK(edited.layout->Child(0)->AsVariableTextBlock()->Replace(offset, 0, typed));
        EXPECT_EQ(edited.All(), read);
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        // "zyx" occurs nowhere else in the text, so one hit means that it was read once and stands
        // as a word of its own beside its neighbours.
        ASSERT_OK(edited.text->FindAll(u"zyx", true, true, found));
        EXPECT_EQ(found.Size(), 1u);
        // The edited text was checked in memory above. Saving and loading checks as well that the
        // new characters were written into the content so that they read back in the same place.
        ASSERT_OK(edited.layout->SaveChanges());
        EXPECT_EQ(Utf8(TPageText(SavedBytes(*edited.document)).all.View()), read);
    }
}

// A list's items and the entries of a table of contents are paragraphs; elements whose roles run their text together,
// as spans, links and figures do, still end a line where the next text is shown on another one.
TEST(StructureFragment, ListItemsAndTextOnLinesOfTheirOwnStandApart)
{
    // Both elements sit inside one paragraph and have the same role. The lines are 20 points
    // apart, so every role must give the same two lines, including one that is no standard name.
    for (const char* role : {"LI", "TOCI", "BlockQuote", "Span", "Link", "Figure", "Note", "Unknown"}) {
        SCOPED_TRACE(role);
        CTaggedPdf pdf;
        pdf.Element("doc", "Document", "root", "/K [@p]");
        pdf.Element("p", "P", "doc", "/K [@a @b]");
        pdf.Element("a", role, "p", "/K [0]");
        pdf.Element("b", role, "p", "/K [1]");
        pdf.SetMarkedContent({"a", "b"});
        const std::string bytes =
            pdf.Build(Shown(0, "Revenue grew", 300) + Shown(1, "Margins fell", 280), "/K [@doc]", std::string(kMarked));
        EXPECT_EQ(PageText(bytes).text, "Revenue grew\nMargins fell");
        const TPageText read(bytes);
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(read.text->FindAll(u"grew", true, true, found));
        EXPECT_EQ(found.Size(), 1u) << "a whole word at the line's end";
    }

    // A label and its body share their line; the items do not.
    CTaggedPdf list;
    // Four elements take MCID 0 to 3, a label and a body for each item. The label is drawn at x =
    // 20 and its body at x = 40 on the same height, and the second item 20 points lower.
    list.Element("doc", "Document", "root", "/K [@l]");
    list.Element("l", "L", "doc", "/K [@i1 @i2]");
    list.Element("i1", "LI", "l", "/K [@l1 @b1]");
    list.Element("l1", "Lbl", "i1", "/K [0]");
    list.Element("b1", "LBody", "i1", "/K [1]");
    list.Element("i2", "LI", "l", "/K [@l2 @b2]");
    list.Element("l2", "Lbl", "i2", "/K [2]");
    list.Element("b2", "LBody", "i2", "/K [3]");
    list.SetMarkedContent({"l1", "b1", "l2", "b2"});
    // The content calls every sequence /Span, while the elements are labels and bodies. It is the
    // MCID that ties the text to its element, and the element's role counts.
    const auto item = [](int mcid, int x, int y, std::string_view text) {
        return "/Span << /MCID " + std::to_string(mcid) + " >> BDC BT /F1 10 Tf " + std::to_string(x) + " " +
               std::to_string(y) + " Td (" + std::string(text) + ") Tj ET EMC\n";
    };
    const std::string content = item(0, 20, 300, "1. ") + item(1, 40, 300, "Revenue grew") + item(2, 20, 280, "2. ") +
                                item(3, 40, 280, "Margins fell");
    EXPECT_EQ(PageText(list.Build(content, "/K [@doc]", std::string(kMarked))).text,
              "1. Revenue grew\n2. Margins fell");
}

TEST(StructureFragment, MarkedTextOnLinesOfItsOwnOrAWordGapApartIsPartedIntoWords)
{
    // No space is shown between the words: where they stand tells them apart. Lines whose fonts reach further than
    // their spacing ("14 TL" at 16 points) still stand apart.
    const auto bt = [](int x, int y, std::string_view text) {
        return "BT /F1 16 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + std::string(text) + ") Tj ET ";
    };
    const struct {
        std::string content;
        std::string text;
        // The lines that the page must count. At Helvetica's widths and 16 points "Revenue" set at
        // 20 ends near 84, and "grew" begins at 95: a gap of about 11 points, which reads as one
        // space.
        uint64_t lines;
    } cases[] = {
        // One marked sequence: a block a line, one text object's lines, words placed one by one along a line.
        {"/P <</MCID 0>> BDC " + bt(20, 300, "Revenue grew") + bt(20, 286, "Margins fell") + "EMC",
         "Revenue grew\nMargins fell", 2},
        {"/P <</MCID 0>> BDC BT /F1 16 Tf 14 TL 20 300 Td (Revenue grew) Tj T* (Margins fell) Tj ET EMC",
         "Revenue grew\nMargins fell", 2},
        {"/P <</MCID 0>> BDC " + bt(20, 300, "Revenue") + bt(95, 300, "grew") + bt(140, 300, "fast") + "EMC",
         "Revenue grew fast", 1},
        // Two sequences of one element, the second on the next line, and two elements a word gap apart on one.
        {"/P <</MCID 0>> BDC " + bt(20, 300, "Revenue grew") + "EMC /P <</MCID 1>> BDC " + bt(20, 286, "Margins fell") +
             "EMC",
         "Revenue grew\nMargins fell", 2},
        {"/P <</MCID 0>> BDC " + bt(20, 300, "1") + "EMC /Span <</MCID 2>> BDC " + bt(40, 300, "Revenue") + "EMC",
         "1 Revenue", 1},
        // Pieces that touch, or a space shown between them, add nothing.
        {"/P <</MCID 0>> BDC " + bt(20, 300, "Rev") + "/F1 16 Tf BT 46.672 300 Td (enue) Tj ET EMC", "Revenue", 1},
        {"/P <</MCID 0>> BDC " + bt(20, 300, "Revenue ") + bt(95, 300, "grew") + "EMC", "Revenue grew", 1},
    };
    for (const auto& [content, text, lines] : cases) {
        SCOPED_TRACE(content);
        CTaggedPdf pdf;
        // The paragraph owns sequences 0 and 1, and a span inside it owns 2. A row uses the
        // numbers it needs, and the elements whose sequences are not drawn add no text.
        pdf.Element("para", "P", "root", "/K [0 1 @span]");
        pdf.Element("span", "Span", "para", "/K [2]");
        pdf.SetMarkedContent({"para", "para", "span"});
        const TPageText read(pdf.Build(content, "/K [@para]", std::string(kMarked)));
        EXPECT_EQ(Utf8(read.all.View()), text);
        uint64_t count = 0;
        ASSERT_OK(read.text->GetLinesCount(count));
        EXPECT_EQ(count, lines);
        for (const std::u16string_view word : {u"Revenue", u"grew", u"Margins"}) {
            CPdfVector<CPdfLogicalStructureFragment::Range> found;
            ASSERT_OK(read.text->FindAll(word, true, true, found));
            // A word is expected once where the row's text has it and not at all elsewhere. The
            // whole-word flag makes the check fail if a space or newline between two words were
            // lost.
            EXPECT_EQ(found.Size(), text.find(Utf8(word)) == std::string::npos ? 0u : 1u) << Utf8(word);
        }
        // As rich text, the space between the words is the paragraph's.
        if (lines == 1) {
            CPdfLogicalStructureFragment::Factory factory(*read.document, false, true);
            CPdfAutoReleasePtr<CPdfPageLayout> layout;
            ASSERT_OK(read.page->GetLayout(true, layout));
            ASSERT_OK(factory.AddPage(*read.page, *layout));
            CPdfLogicalStructureFragmentPtr fragment;
            ASSERT_OK(factory.CreateFragment(fragment));
            CPdfRichTextElementPtr rich;
            ASSERT_OK(fragment->ExtractText(0, fragment->ContentLength(), rich));
            std::string plain;
            // Next leads from node to node through the tree, elements included, so the loop keeps
            // the text nodes and skips the rest. Their sum must equal the plain text, spaces
            // between the words as well.
            for (const CPdfRichTextNode* node = rich.Ptr(); node; node = node->Next())
                plain += node->AsText() ? Utf8(node->AsText()->Text().View()) : "";
            EXPECT_EQ(plain, text) << Describe(*rich);
        }
    }
}

TEST(StructureFragment, PlacesMarkedContentReferencesWhereTheirElementsName)
{
    // Reference dictionaries in place and through a reference, against the content's order.
    CTaggedPdf pdf;
    const int reference = pdf.Builder().Add("<< /Type /MCR /MCID 0 >>");
    // The document lists "second" before "first", so the expected text is the reverse of the
    // drawing order. One element reaches its reference through an object number inside an array,
    // the other has the dictionary directly as its /K.
    pdf.Element("doc", "Document", "root", "/K [@second @first]");
    pdf.Element("first", "P", "doc", "/K [" + Ref(reference) + "]");
    pdf.Element("second", "P", "doc", "/K << /Type /MCR /MCID 1 >>");
    pdf.SetMarkedContent({"first", "second"});
    const std::string bytes =
        pdf.Build(Shown(0, "Alpha", 300) + Shown(1, "Beta", 200), "/K [@doc]", std::string(kMarked));
    EXPECT_EQ(PageText(bytes).text, "Beta\nAlpha");
}

TEST(StructureFragment, TextAfterAGraphicsOperatorInsideATextObjectIsFoundAndShaped)
{
    // Each is put between two shows of one text object: a path, a shading, an image, and saved and
    // restored states with a colour or a matrix. After the Q the scaling must be gone, so the
    // second line keeps its size and place.
    const char* between[] = {"0 0 10 10 re f",
                             "/Sh sh",
                             "/Im Do",
                             "q 1 0 0 RG Q",
                             "q 2 0 0 2 0 0 cm Q",
                             "q 0.5 0 0 0.5 9 9 cm 0 0 10 10 re f Q"};
    for (const char* graphics : between) {
        CPdfBuilder pdf;
        // An image of one grey pixel, whose single data byte matches the /Length of 1.
        const int image = pdf.Add("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream");
        pdf.AddPage("BT /F1 10 Tf 20 300 Td (Before words) Tj " + std::string(graphics) +
                        " 0 -20 Td (After words) Tj ET",
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Shading << /Sh << "
                    "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain "
                    "[0 1] /C0 [0] /C1 [1] /N 1 >> >> >> /XObject << /Im " +
                        Ref(image) + " >>",
                    "/MediaBox [0 0 400 400]");
        const TPageText read(pdf.Build());
        const std::string all = Utf8(read.all.View());
        EXPECT_NE(all.find("Before words"), std::string::npos) << graphics << ": " << all;
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(read.text->FindAll(u"After", true, true, found));
        ASSERT_EQ(found.Size(), 1u) << graphics << ": " << all;
        CPdfVector<CPdfQuadrilateral> boxes;
        ASSERT_OK(read.text->GetQuadrilaterals(found[0].offset, found[0].length, boxes));
        ASSERT_FALSE(boxes.IsEmpty()) << graphics;
        // The second line's baseline is at 300 - 20 = 280, and the middle of its letters is a
        // little above that. A matrix wrongly kept from the graphics between would move it far
        // outside the tolerance.
        EXPECT_NEAR(Centre(boxes[0]).y, 283, 5) << graphics;
    }
}

TEST(StructureFragment, RightToLeftTextDrawnFromItsLeftIsReadFoundHitAndTypedBesideInItsOrder)
{
    // The font reads "a" to "e" as shin, lamed, vav, final mem and ayin: the line draws "shalom olam" from its left.
    CPdfBuilder pdf;
    // The string "dbce dcba" is in the order of the eye, from left to right. Read from its right
    // end, "abcd" gives shin, lamed, vav, final mem, and then "ecbd" gives the second word. The
    // map also gives the space its character.
    const std::string map = Ref(pdf.AddStream(
        "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
            "endcodespacerange 6 beginbfchar <61> <05E9> <62> <05DC> <63> <05D5> <64> <05DD> <65> <05E2> <20> <0020> "
            "endbfchar endcmap end end"));
    pdf.AddPage("BT /F1 20 Tf 100 300 Td (dbce dcba) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + map + " >> >>",
                "/MediaBox [0 0 400 400]");
    const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD";
    const std::u16string olam = u"\u05E2\u05D5\u05DC\u05DD";
    // Runs once on the file as drawn and once on the saved file with a word typed in front;
    // `before` is what must then precede the two words.
    const auto check = [&](const std::string& bytes, std::u16string_view before, const char* why) {
        const TPageText read(bytes);
        EXPECT_EQ(std::u16string(read.all.View()), std::u16string(before) + shalom + u" " + olam) << why;
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        // The second search adds to the same vector, so found[0] is the first word and found[1]
        // the second, and the counts go from 1 to 2.
        ASSERT_OK(read.text->FindAll(shalom, true, true, found));
        ASSERT_EQ(found.Size(), 1u) << why;
        ASSERT_OK(read.text->FindAll(olam, true, true, found));
        ASSERT_EQ(found.Size(), 2u) << why;
        // Shalom, read first, is drawn at the right; a click on each word selects it.
        double centres[2] = {};
        for (size_t w = 0; w < 2; ++w) {
            CPdfVector<CPdfQuadrilateral> boxes;
            ASSERT_OK(read.text->GetQuadrilaterals(found[w].offset, found[w].length, boxes));
            ASSERT_EQ(boxes.Size(), 1u) << why;
            centres[w] = Centre(boxes[0]).x;
            uint64_t offset = 0;
            ASSERT_OK(read.text->GetContentOffset(Centre(boxes[0]), false, offset));
            EXPECT_GE(offset, found[w].offset) << why;
            // The middle of a word of four letters falls between its second and third, so the
            // offset must lie strictly inside the word, not at its end.
            EXPECT_LT(offset, found[w].offset + found[w].length) << why;
        }
        // The order read and the order across the page are opposite: the word at the lower offsets
        // has the greater x.
        EXPECT_GT(centres[0], centres[1]) << why;
    };
    const std::string bytes = pdf.Build();
    check(bytes, u"", "as drawn");

    TEditedPage edited(bytes);
    ASSERT_EQ(edited.layout->ChildrenCount(), 1u);
    ASSERT_OK(edited.layout->Child(0)->AsVariableTextBlock()->Replace(0, 0, u"zyx "));
    ASSERT_OK(edited.layout->SaveChanges());
    check(SavedBytes(*edited.document), u"zyx ", "typed beside");
}

TEST(StructureFragment, WordsOfTheOtherDirectionInARightToLeftLineAreReadFoundHitAndTypedBesideInTheirOrder)
{
    // /F1 reads "a" to "e" as shin, lamed, vav, final mem and ayin; each line draws "shalom ABC 12 olam" from its
    // left, as one string, in pieces, or with the Latin in a font of its own. Where the number comes first, or
    // punctuation stands inside the Latin, no order of the characters lays the line out as drawn: it still reads
    // from its right, the Latin from its left, drawn from the left or glyph by glyph from the right.
    const struct {
        // In the last row every number of the TJ array is the width of the glyph just drawn plus
        // that of the next, in thousandths of the size. After "a", 556 wide, 1112 moves back by
        // 556 + 556, so "b" ends exactly where "a" begins. At 20 points that is a step of 11.12 to
        // the left.
        const char* content;
        std::u16string latin;
    } cases[] = {
        {"BT /F1 20 Tf 40 300 Td (dbce ABC 12 dcba) Tj ET", u"ABC 12"},
        {"BT /F1 20 Tf 40 300 Td (dbce ) Tj (ABC 12) Tj ( dcba) Tj ET", u"ABC 12"},
        {"BT /F1 20 Tf 40 300 Td (dbce ) Tj /F2 20 Tf (ABC 12) Tj /F1 20 Tf ( dcba) Tj ET", u"ABC 12"},
        {"BT /F1 20 Tf 40 300 Td (dbce ) Tj /F2 16 Tf (ABC) Tj /F1 20 Tf ( 12 dcba) Tj ET", u"ABC 12"},
        {"BT /F1 20 Tf 40 300 Td (dbce 12 ABC dcba) Tj ET", u"12 ABC"},
        {"BT /F1 20 Tf 40 300 Td (dbce ) Tj /F2 20 Tf (12 ABC ) Tj /F1 20 Tf (dcba) Tj ET", u"12 ABC"},
        {"BT /F1 20 Tf 40 300 Td (dbce 3.5, ABC dcba) Tj ET", u"3.5, ABC"},
        {"BT /F1 20 Tf 195.64 300 Td [(a) 1112 (b) 1056 (c) 1056 (d) 834 ( ) 1000 (C) 1389 (B) 1334 (A) 945 ( ) 834 "
         "(2) 1112 (1) 834 ( ) 834 (e) 1056 (c) 1056 (b) 1112 (d)] TJ ET",
         u"12 ABC"},
    };
    const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD";
    const std::u16string olam = u"\u05E2\u05D5\u05DC\u05DD";
    for (const auto& [content, latin] : cases) {
        // All rows share the reading: the Hebrew word at the right, the Latin part as written from
        // its left, then the Hebrew word at the left. Just the middle part differs.
        const std::u16string read = shalom + u" " + latin + u" " + olam;
        CPdfBuilder pdf;
        const std::string map = Ref(pdf.AddStream(
            "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
                "endcodespacerange 5 beginbfchar <61> <05E9> <62> <05DC> <63> <05D5> <64> <05DD> <65> <05E2> "
                "endbfchar endcmap end end"));
        pdf.AddPage(content,
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + map +
                        " >> /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 400 400]");
        const auto check = [&](const std::string& bytes, std::u16string_view before, const char* why) {
            const TPageText page(bytes);
            EXPECT_EQ(std::u16string(page.all.View()), std::u16string(before) + read) << content << ": " << why;
            // Shalom is read first and drawn at the right, the Latin between the two words, each word hit.
            double centres[3] = {};
            const std::u16string words[] = {shalom, latin, olam};
            for (size_t w = 0; w < 3; ++w) {
                CPdfVector<CPdfLogicalStructureFragment::Range> found;
                ASSERT_OK(page.text->FindAll(words[w], true, true, found));
                ASSERT_EQ(found.Size(), 1u) << content << ": " << why;
                CPdfVector<CPdfQuadrilateral> boxes;
                ASSERT_OK(page.text->GetQuadrilaterals(found[0].offset, found[0].length, boxes));
                ASSERT_FALSE(boxes.IsEmpty()) << content << ": " << why;
                centres[w] = Centre(boxes[0]).x;
                uint64_t offset = 0;
                ASSERT_OK(page.text->GetContentOffset(Centre(boxes[0]), false, offset));
                EXPECT_GE(offset, found[0].offset) << content << ": " << why;
                EXPECT_LT(offset, found[0].offset + found[0].length) << content << ": " << why;
            }
            EXPECT_GT(centres[0], centres[1]) << content << ": " << why;
            EXPECT_GT(centres[1], centres[2]) << content << ": " << why;
        };
        const std::string bytes = pdf.Build();
        check(bytes, u"", "as drawn");

        TEditedPage edited(bytes);
        // One block holds the whole line, even where the content changes the font or moves between
        // pieces; the typing below counts on offset 0 being the line's start.
        ASSERT_EQ(edited.layout->ChildrenCount(), 1u) << content;
        ASSERT_OK(edited.layout->Child(0)->AsVariableTextBlock()->Replace(0, 0, u"zyx "));
        ASSERT_OK(edited.layout->SaveChanges());
        // The same checks on the saved file show that typing in front did not make the words drawn
        // change their order or places.
        check(SavedBytes(*edited.document), u"zyx ", "typed beside");
    }
}

TEST(StructureFragment, EveryGlyphHasItsShapeWhereItIsDrawn)
{
    // Shape and click, glyph by glyph: each box lies `step` on from the one before along `axis` (0 x, 1 y).
    const auto expectGlyphs = [](const TPageText& read, size_t count, int axis, double step, const char* why) {
        ASSERT_GE(read.text->ContentLength(), count) << why;
        double previous = 0;
        for (size_t i = 0; i < count; ++i) {
            CPdfVector<CPdfQuadrilateral> boxes;
            ASSERT_OK(read.text->GetQuadrilaterals(i, 1, boxes));
            ASSERT_EQ(boxes.Size(), 1u) << why << ": glyph " << i;
            const CPdfPoint centre = Centre(boxes[0]);
            const double along = axis == 0 ? centre.x : centre.y;
            // The first glyph has no earlier one to be measured from.
            if (i > 0 && step != 0) {
                EXPECT_NEAR(along - previous, step, 0.5) << why << ": glyph " << i;
            }
            previous = along;
            // A quarter of its advance in, a click puts the caret in front of it.
            const CPdfQuadrilateral& box = boxes[0];
            // Corners 0 and 3 are on the side where the glyph starts, 1 and 2 where it ends.
            // Weights of 3 to 1 put the point a quarter of the way in: for a box from 72 to 78.67
            // that is 73.67. There the caret before the glyph is clearly the nearer one, so the
            // offset must match exactly.
            const CPdfPoint at{
                (box.corners[0].x * 3 + box.corners[1].x) / 8 + (box.corners[3].x * 3 + box.corners[2].x) / 8,
                (box.corners[0].y * 3 + box.corners[1].y) / 8 + (box.corners[3].y * 3 + box.corners[2].y) / 8};
            uint64_t offset = 99;
            ASSERT_OK(read.text->GetContentOffset(at, false, offset)) << why << ": glyph " << i;
            EXPECT_EQ(offset, i) << why << ": a click on glyph " << i;
        }
    };

    // A backward move after the last glyph of the string draws the next one over the text.
    CPdfBuilder pdf;
    // The string is 50.03 wide at 10 points and ends at 122.03. The number 4800 then moves back by
    // 48, so "x" is drawn at 74.03, on top of the first letters. The eleven glyphs before it must
    // still answer to their own clicks.
    pdf.AddPage("BT /F1 10 Tf 72 300 Td [(Total 837.5) 4800 (x)] TJ ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 400 400]");
    const TPageText moved(pdf.Build());
    ASSERT_EQ(Utf8(moved.all.View()), "Total 837.5x");
    expectGlyphs(moved, 11, 0, 0, "before a backward move");
    CPdfVector<CPdfLogicalStructureFragment::Range> found;
    ASSERT_OK(moved.text->FindAll(u"Total 837.5", true, false, found));
    ASSERT_EQ(found.Size(), 1u);
    CPdfVector<CPdfQuadrilateral> boxes;
    ASSERT_OK(moved.text->GetQuadrilaterals(found[0].offset, found[0].length, boxes));
    // One box for the whole string, as wide as the glyphs. The move back must not shorten it.
    ASSERT_EQ(boxes.Size(), 1u);
    EXPECT_NEAR(boxes[0].corners[0].x, 72, 0.5);
    EXPECT_NEAR(boxes[0].corners[1].x, 72 + 50.03, 0.5) << "as wide as Helvetica draws it";

    // A column that writes down the page, its glyphs one em high: character spacing moves each up by as much.
    for (const auto& [spacing, step] : {std::pair{10, -14}, {-40, -64}, {0, -24}}) {
        const TPageText read(
            ColumnPage("BT /F1 24 Tf " + std::to_string(spacing) + " Tc 200 350 Td <0021002200230024> Tj ET"));
        ASSERT_EQ(Utf8(read.all.View()), "ABCD");
        expectGlyphs(read, 4, 1, step, ("character spacing " + std::to_string(spacing)).c_str());
    }
}

TEST(StructureFragment, AGlyphIsShapedOverWhatItDrawsNotOverTheMoveAfterIt)
{
    // Helvetica draws "A" and "B" 6.67 wide in 10 points, "i" 2.22; the column's glyphs are an em, 24, high.
    const std::string helvetica = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    const struct {
        const char* what;
        std::string content;
        // The glyph is sought by its character and the first one found is measured, so its letter
        // must not occur earlier in the row's text.
        char16_t glyph;  // Its first in the page's text.
        int axis;        // 0 x, 1 y.
        // The bounds of the glyph along its axis. In "[(A) -50 (B)]" the A ends at 72 + 6.67 =
        // 78.67, the -50 adds half a point, and B runs from 79.17 to 85.84. A spacing of 1 is part
        // of the box, up to 79.67. With a spacing of 20 the "i" starts at 98.67 and ends at 100.89
        // without it.
        double from, to;
        bool isColumn = false;
    } rows[] = {
        {"a kerning inside a word", "BT /F1 10 Tf 72 300 Td [(A) -50 (B)] TJ ET", u'A', 0, 72, 78.67},
        {"the glyph after it", "BT /F1 10 Tf 72 300 Td [(A) -50 (B)] TJ ET", u'B', 0, 79.17, 85.84},
        {"a move along the line", "BT /F1 10 Tf 72 300 Td (A) Tj 7 0 Td (B) Tj ET", u'A', 0, 72, 78.67},
        {"the join of two text objects", "BT /F1 10 Tf 72 300 Td (A) Tj ET BT /F1 10 Tf 108 300 Td ( B) Tj ET", u'A', 0,
         72, 78.67},
        {"a glyph placed back before the one drawn first", "BT /F1 10 Tf 79.17 300 Td (B) Tj -7.17 0 Td (A) Tj ET",
         u'A', 0, 72, 78.67},
        {"a word placed back before the one drawn first", "BT /F1 10 Tf 120 300 Td (B) Tj -48 0 Td (A) Tj ET", u'A', 0,
         72, 78.67},
        {"a move back over the text", "BT /F1 10 Tf 72 300 Td [(AB) 1000 (i)] TJ ET", u'B', 0, 78.67, 85.34},
        {"character spacing that keeps the letters together", "BT /F1 10 Tf 1 Tc 72 300 Td (AB) Tj ET", u'A', 0, 72,
         79.67},
        {"character spacing that parts the letters, after the last", "BT /F1 10 Tf 20 Tc 72 300 Td (Ai) Tj ET", u'i', 0,
         98.67, 100.89},
        {"the same before a move back", "BT /F1 10 Tf 20 Tc 72 300 Td (Ai) Tj 0 Tc -60 0 Td (B) Tj ET", u'i', 0, 98.67,
         100.89},
        {"a line turned by its matrix", "BT /F1 10 Tf 0 1 -1 0 200 72 Tm [(A) -50 (B)] TJ ET", u'A', 1, 72, 78.67},
        {"a line mirrored by the scaling", "BT /F1 10 Tf -100 Tz 200 300 Td [(A) -50 (B)] TJ ET", u'A', 0, 193.33, 200},
        {"a column", "BT /F1 24 Tf 200 350 Td [<0021> -50 <0022>] TJ ET", u'A', 1, 326, 350, true},
    };
    for (const auto& row : rows) {
        // A column needs the vertical font and so its own page; the other rows build one here with
        // the plain font.
        const TPageText read(row.isColumn ? ColumnPage(row.content) : [&] {
            CPdfBuilder pdf;
            pdf.AddPage(row.content, helvetica, "/MediaBox [0 0 400 400]");
            return pdf.Build();
        }());
        const size_t at = read.all.View().find(row.glyph);
        ASSERT_NE(at, std::u16string_view::npos) << row.what << ": " << Utf8(read.all.View());
        CPdfVector<CPdfQuadrilateral> boxes;
        ASSERT_OK(read.text->GetQuadrilaterals(at, 1, boxes));
        ASSERT_EQ(boxes.Size(), 1u) << row.what;
        // Starts with an empty span and widens it over the four corners, so the result does not
        // depend on which corner is the lowest. That matters for the turned and the mirrored rows.
        double from = std::numeric_limits<double>::infinity();
        double to = -from;
        for (const CPdfPoint& corner : boxes[0].corners) {
            from = std::min(from, row.axis == 0 ? corner.x : corner.y);
            to = std::max(to, row.axis == 0 ? corner.x : corner.y);
        }
        EXPECT_NEAR(from, row.from, 0.05) << row.what;
        EXPECT_NEAR(to, row.to, 0.05) << row.what;
        // Its middle is its click.
        uint64_t offset = 99;
        ASSERT_OK(read.text->GetContentOffset(Centre(boxes[0]), false, offset)) << row.what;
        EXPECT_TRUE(offset == at || offset == at + 1) << row.what << ": clicked as " << offset;
    }

    // Between two glyphs of a word that a kerning parts the click still lands on the word, and a gap that a space
    // stands in is the space's.
    for (const auto& [content, x, read] : {std::tuple{"[(A) -50 (B)] TJ", 78.92, "AB"},
                                           {"(A) Tj 7 0 Td (B) Tj", 78.8, "AB"},
                                           {"[(A) -3000 (B)] TJ", 90.0, "A B"}}) {
        CPdfBuilder pdf;
        pdf.AddPage("BT /F1 10 Tf 72 300 Td " + std::string(content) + " ET", helvetica, "/MediaBox [0 0 400 400]");
        const TPageText page(pdf.Build());
        ASSERT_EQ(Utf8(page.all.View()), read) << content;
        uint64_t offset = 99;
        ASSERT_OK(page.text->GetContentOffset({x, 303}, false, offset)) << content;
        EXPECT_EQ(offset, 1u) << content;
    }
}

TEST(StructureFragment, EachGlyphOfAColumnIsShapedAsTheHorizontalScalingDrawsIt)
{
    // Across a column the scaling stretches each glyph from its left edge, which its position vector puts half an
    // em before the axis, whatever the scaling: readers draw the column's ink there. Down the column it moves the
    // glyphs on by their heights and the character spacing, but not the word spacing of two-byte codes.
    const struct TCase {
        // Everything between the font and the string: scaling, spacing and the position or matrix.
        // Rows that name a font again replace the size of 24 set before them.
        std::string content;
        // Left, bottom, right, top. At 100 percent A reaches from 88 to 112 around the axis at
        // 100. At 50 it starts at 88 still and is 12 wide, and at -50 it runs from 88 back to 76.
        // With a character spacing of 10 the box is 14 high, from 350 down to 336, as the next
        // glyph starts there.
        CPdfRect first;  // The box of "A" on the page.
        // The step has no part of the scaling in it: 24 along the column, less any character
        // spacing, for all percentages. The word spacing of 30 changes nothing.
        CPdfPoint step;  // From each glyph's box to the next.
    } cases[] = {
        {"100 Tz 100 350 Td", {88, 326, 112, 350}, {0, -24}},
        {"50 Tz 100 350 Td", {88, 326, 100, 350}, {0, -24}},
        {"200 Tz 100 350 Td", {88, 326, 136, 350}, {0, -24}},
        {"-50 Tz 100 350 Td", {76, 326, 88, 350}, {0, -24}},
        {"-100 Tz 100 350 Td", {64, 326, 88, 350}, {0, -24}},
        {"50 Tz 10 Tc 100 350 Td", {88, 336, 100, 350}, {0, -14}},
        {"50 Tz 30 Tw 100 350 Td", {88, 326, 100, 350}, {0, -24}},
        // Turned a quarter round anticlockwise, the column runs to the right and its glyphs' left edges face down.
        {"50 Tz 0 1 -1 0 100 100 Tm", {100, 88, 124, 100}, {24, 0}},
        {"-50 Tz 0 1 -1 0 100 100 Tm", {100, 76, 124, 88}, {24, 0}},
        {"50 Tz 0 -1 1 0 300 300 Tm", {276, 300, 300, 312}, {-24, 0}},
        // In a negative size the column is turned half round, and runs up the page.
        {"/F1 -24 Tf 50 Tz 100 250 Td", {100, 250, 112, 274}, {0, 24}},
        {"/F1 -24 Tf -50 Tz 100 250 Td", {112, 250, 124, 274}, {0, 24}},
    };
    for (const TCase& test : cases) {
        // Upright, and turned a quarter round by the page's matrix.
        for (const auto& [cm, matrix] : {std::pair{"", CPdfMatrix{}}, {"0 1 -1 0 400 0 cm ", {0, 1, -1, 0, 400, 0}}}) {
            const std::string content = cm + ("BT /F1 24 Tf " + test.content + " <0021002200230024> Tj ET");
            const TPageText read(ColumnPage(content));
            ASSERT_EQ(Utf8(read.all.View()), "ABCD") << content;
            for (size_t i = 0; i < 4; ++i) {
                // Glyph i stands i steps from the first: for i = 3 in the first row the box is
                // moved by 72 down.
                const CPdfPoint shift = test.step * double(i);
                const CPdfRect drawn{test.first.left + shift.x, test.first.bottom + shift.y, test.first.right + shift.x,
                                     test.first.top + shift.y};
                // The expected box is worked out before the page's matrix and then carried through
                // it, so one set of numbers serves for both ways of drawing.
                const CPdfRect expected = matrix.TransformBounds(drawn);
                CPdfVector<CPdfQuadrilateral> boxes;
                ASSERT_OK(read.text->GetQuadrilaterals(i, 1, boxes));
                ASSERT_EQ(boxes.Size(), 1u) << content << ": glyph " << i;
                const CPdfRect box = boxes[0].BoundingRect();
                EXPECT_NEAR(box.left, expected.left, 0.01) << content << ": glyph " << i;
                EXPECT_NEAR(box.right, expected.right, 0.01) << content << ": glyph " << i;
                EXPECT_NEAR(box.bottom, expected.bottom, 0.01) << content << ": glyph " << i;
                EXPECT_NEAR(box.top, expected.top, 0.01) << content << ": glyph " << i;
                // The points to click are also chosen in the drawn space and transformed with the
                // matrix, which keeps "beside" meaning across the column when the page is turned.
                const CPdfPoint middle{(drawn.left + drawn.right) / 2, (drawn.bottom + drawn.top) / 2};
                uint64_t offset = 99;
                ASSERT_OK(read.text->GetContentOffset(matrix.Transform(middle), false, offset))
                    << content << ": glyph " << i;
                EXPECT_TRUE(offset == i || offset == i + 1) << content << ": glyph " << i << " clicked as " << offset;
                // A point beside the drawn glyph, across the column on either side, hits nothing.
                const bool isAcross = test.step.x == 0;
                for (const CPdfPoint beside :
                     {isAcross ? CPdfPoint{drawn.left - 1, middle.y} : CPdfPoint{middle.x, drawn.bottom - 1},
                      isAcross ? CPdfPoint{drawn.right + 1, middle.y} : CPdfPoint{middle.x, drawn.top + 1}}) {
                    EXPECT_EQ(read.text->GetContentOffset(matrix.Transform(beside), false, offset), NotFound)
                        << content << ": " << beside.x << " " << beside.y << " clicked as " << offset;
                }
            }
        }
    }
    // A second column, 30 points to the left of the first, stands as the first does about its own axis.
    for (const std::string scaling : {"200", "-50"}) {
        // The move counts from the start of the text line and is not scaled, so the second column
        // starts at (70, 350) whatever the percentage.
        const std::string content =
            "BT /F1 24 Tf " + scaling + " Tz 100 350 Td <00210022> Tj -30 0 Td <00230024> Tj ET";
        const TPageText read(ColumnPage(content));
        ASSERT_EQ(Utf8(read.all.View()), "AB\nCD") << content;
        // In "AB\nCD" the separator is at 2, so the glyphs at the same height are 0 and 3, then 1
        // and 4.
        for (const auto& [upper, lower] : {std::pair<size_t, size_t>{0, 3}, {1, 4}}) {
            CPdfVector<CPdfQuadrilateral> first;
            CPdfVector<CPdfQuadrilateral> second;
            ASSERT_OK(read.text->GetQuadrilaterals(upper, 1, first));
            ASSERT_OK(read.text->GetQuadrilaterals(lower, 1, second));
            ASSERT_EQ(first.Size(), 1u) << content;
            ASSERT_EQ(second.Size(), 1u) << content;
            const CPdfRect was = first[0].BoundingRect();
            const CPdfRect box = second[0].BoundingRect();
            EXPECT_NEAR(box.left, was.left - 30, 0.01) << content << ": glyph " << lower;
            EXPECT_NEAR(box.right, was.right - 30, 0.01) << content << ": glyph " << lower;
            EXPECT_NEAR(box.top, was.top, 0.01) << content << ": glyph " << lower;
            uint64_t offset = 99;
            ASSERT_OK(read.text->GetContentOffset(Centre(second[0]), false, offset)) << content;
            EXPECT_TRUE(offset == lower || offset == lower + 1) << content << ": clicked as " << offset;
        }
    }
}

TEST(StructureFragment, AColumnGoesOnOnlyWhereItsNextGlyphStandsBelowTheLast)
{
    // Two columns of two glyphs, the second placed by a move from the first one's start: to the right or left, near
    // or far, its glyphs stand where the move draws them, beside the first column. Only a move to where the first
    // column ended goes on down it.
    const struct TCase {
        std::string state;
        // Two glyphs of 24 end the first column 48 below its start, so a move of (0, -48) is the
        // one that carries on. (0, -96) stays on the axis but leaves a gap of 48. With a negative
        // size the column climbs, and (0, 48) goes on.
        CPdfPoint move;   // From the first column's start to the second's, in text space.
        CPdfMatrix text;  // The text matrix, which takes the move onto the page.
        // Says whether the text reads "ABCD" in one run or the second pair stands apart.
        bool isGoingOn;
    } cases[] = {
        {"100 350 Td", {36, 0}, {}, false},
        {"100 350 Td", {24, 0}, {}, false},
        {"100 350 Td", {72, 0}, {}, false},
        {"100 350 Td", {-30, 0}, {}, false},
        {"100 350 Td", {36, -48}, {}, false},
        {"100 350 Td", {0, -96}, {}, false},
        {"100 350 Td", {0, -48}, {}, true},
        {"50 Tz 100 350 Td", {36, 0}, {}, false},
        {"-50 Tz 100 350 Td", {-36, 0}, {}, false},
        {"-50 Tz 100 350 Td", {36, 0}, {}, false},
        {"-100 Tz 100 350 Td", {-30, 0}, {}, false},
        {"/F1 -24 Tf 100 250 Td", {36, 0}, {}, false},
        {"/F1 -24 Tf -50 Tz 100 250 Td", {-36, 0}, {}, false},
        {"/F1 -24 Tf 100 250 Td", {0, 48}, {}, true},
        {"0 1 -1 0 100 100 Tm", {36, 0}, {0, 1, -1, 0, 100, 100}, false},
        {"50 Tz 0 -1 1 0 300 300 Tm", {-36, 0}, {0, -1, 1, 0, 300, 300}, false},
    };
    // So do they in an object that clips to its text, or inside a marked-content section that it began, which
    // keep both columns in one block.
    const std::pair<std::string, std::string> wraps[] = {{"", ""}, {"7 Tr ", ""}, {"/P <</MCID 0>> BDC ", " EMC"}};
    // Every row runs under every wrapper and both page matrices, so the boxes cannot depend on how
    // the columns are divided into blocks.
    for (const auto& [open, close] : wraps)
        for (const TCase& test : cases) {
            for (const auto& [cm, matrix] :
                 {std::pair{"", CPdfMatrix{}}, {"0 1 -1 0 400 0 cm ", {0, 1, -1, 0, 400, 0}}}) {
                const std::string content =
                    cm + ("BT /F1 24 Tf " + test.state + " " + open + "<00210022> Tj " + std::to_string(test.move.x) +
                          " " + std::to_string(test.move.y) + " Td <00230024> Tj" + close + " ET");
                const TPageText read(ColumnPage(content));
                // Apart, the columns' text is parted by whatever separates the blocks that they stand in.
                const std::string all = Utf8(read.all.View());
                // A single separator at offset 2 pushes the second pair to 3. The size and the
                // letters are checked without saying which character the separator is.
                const size_t second = test.isGoingOn ? 2 : 3;
                ASSERT_EQ(all.size(), second + 2) << content << ": " << all;
                ASSERT_EQ(all.substr(0, 2) + all.substr(second), "ABCD") << content;
                // Subtracting the image of the origin leaves the direction and length of the move
                // and drops the matrix's translation. Under "0 1 -1 0" a move of (36, 0) becomes
                // (0, 36) on the page.
                const CPdfPoint along = test.text.Transform(test.move) - test.text.Transform({0, 0});
                const CPdfPoint shift = matrix.Transform(along) - matrix.Transform({0, 0});
                // Compares C with A and D with B, each moved by the whole shift. For the row that
                // goes on, A's top at 350 puts C's top at 302.
                for (size_t i = 0; i < 2; ++i) {
                    CPdfVector<CPdfQuadrilateral> first;
                    CPdfVector<CPdfQuadrilateral> moved;
                    ASSERT_OK(read.text->GetQuadrilaterals(i, 1, first));
                    ASSERT_OK(read.text->GetQuadrilaterals(second + i, 1, moved));
                    ASSERT_EQ(first.Size(), 1u) << content;
                    ASSERT_EQ(moved.Size(), 1u) << content;
                    const CPdfRect was = first[0].BoundingRect();
                    const CPdfRect box = moved[0].BoundingRect();
                    EXPECT_NEAR(box.left, was.left + shift.x, 0.01) << content << ": glyph " << second + i;
                    EXPECT_NEAR(box.right, was.right + shift.x, 0.01) << content << ": glyph " << second + i;
                    EXPECT_NEAR(box.bottom, was.bottom + shift.y, 0.01) << content << ": glyph " << second + i;
                    EXPECT_NEAR(box.top, was.top + shift.y, 0.01) << content << ": glyph " << second + i;
                    uint64_t offset = 99;
                    ASSERT_OK(read.text->GetContentOffset(Centre(moved[0]), false, offset)) << content;
                    EXPECT_TRUE(offset == second + i || offset == second + i + 1)
                        << content << ": glyph " << second + i << " clicked as " << offset;
                }
                // Beside each glyph, a point that no glyph covers is on no text.
                CPdfVector<CPdfQuadrilateral> every;
                // Collects the shapes of the whole page first, since a point beside one glyph can
                // lie within another, as between two columns that are close.
                ASSERT_OK(read.text->GetQuadrilaterals(0, all.size(), every));
                for (const CPdfQuadrilateral& glyph : every) {
                    const CPdfRect box = glyph.BoundingRect();
                    const CPdfPoint centre = Centre(glyph);
                    for (const CPdfPoint beside : {CPdfPoint{box.left - 2, centre.y},
                                                   {box.right + 2, centre.y},
                                                   {centre.x, box.bottom - 2},
                                                   {centre.x, box.top + 2}}) {
                        // A point that some shape covers proves nothing and is passed over; the
                        // others must miss, as the click does not ask for the nearest text.
                        if (std::ranges::any_of(every,
                                                [&](const CPdfQuadrilateral& shape) { return shape.Contains(beside); }))
                            continue;
                        uint64_t offset = 0;
                        EXPECT_EQ(read.text->GetContentOffset(beside, false, offset), NotFound)
                            << content << ": " << beside.x << " " << beside.y << " clicked as " << offset;
                    }
                }
            }
        }
}

TEST(StructureFragment, EveryGlyphOfAPageWhoseTextObjectDrawsItsFooterFirstIsClicked)
{
    // The footer's "7" is drawn first at (20, 20) and the paragraph in the same text object at
    // (20, 320). The rows differ in whether the move lies outside the marked section, inside it,
    // or whether nothing is marked at all.
    for (const char* order : {"/Artifact BMC (7) Tj EMC 0 300 Td /P <</MCID 0>> BDC (Paragraph text) Tj EMC",
                              "/Artifact BMC (7) Tj EMC /P <</MCID 0>> BDC 0 300 Td (Paragraph text) Tj EMC",
                              "(7) Tj 0 300 Td (Paragraph text) Tj"}) {
        CTaggedPdf pdf;
        pdf.Element("para", "P", "root", "/K [0]");
        pdf.SetMarkedContent({"para"});
        const TPageText read(
            pdf.Build("BT /F1 10 Tf 20 20 Td " + std::string(order) + " ET", "/K [@para]", std::string(kMarked)));
        const std::string all = Utf8(read.all.View());
        const size_t start = all.find("Paragraph");
        ASSERT_NE(start, std::string::npos) << order << ": " << all;
        // Clicks every visible character, the footer's included, wherever the reading order puts
        // it.
        ExpectEachGlyphClicked(read, all.size(), order);
    }
}

TEST(StructureFragment, EveryGlyphOfTurnedLinesIsClickedAndTheCornersBesideThemAreNot)
{
    // Three lines a line's height apart, turned either way by the text matrix or by the page's matrix: the boxes
    // around each line's glyphs overlap those of the lines beside it.
    const std::string lines = "(First line of turned text) Tj 0 -12 Td (Second line of it) Tj 0 -12 Td (Third) Tj ET";
    // The matrices turn the lines by 45 and by -30 degrees in the text matrix, and by 60 and 225
    // in the page's. With turned lines, upright boxes around them are no guide to which glyph lies
    // under a point.
    for (const std::string& content : {"BT /F1 10 Tf 0.7071 0.7071 -0.7071 0.7071 150 150 Tm " + lines,
                                       "BT /F1 10 Tf 0.866 -0.5 0.5 0.866 100 300 Tm " + lines,
                                       "0.5 0.866 -0.866 0.5 300 100 cm BT /F1 10 Tf 20 0 Td " + lines,
                                       "-0.7071 -0.7071 0.7071 -0.7071 300 300 cm BT /F1 10 Tf 0 0 Td " + lines}) {
        CPdfBuilder pdf;
        pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 400 400]");
        const TPageText read(pdf.Build());
        const std::string all = Utf8(read.all.View());
        // "Third" must be the last five characters, as the lines below take its shapes by counting
        // back from the end.
        ASSERT_EQ(all.find("Third"), all.size() - 5) << content << ": " << all;
        ExpectEachGlyphClicked(read, all.size(), content);
        // The upright box around the short last line holds points that no glyph covers.
        CPdfVector<CPdfQuadrilateral> last;
        ASSERT_OK(read.text->GetQuadrilaterals(all.size() - 5, 5, last));
        // Grows one upright box over the corners of all the shapes of the last line; its own
        // corners then lie beside the slanted text.
        CPdfRect around = last[0].BoundingRect();
        for (const CPdfQuadrilateral& box : last) {
            for (const CPdfPoint& corner : box.corners)
                around.Include(corner);
        }
        CPdfVector<CPdfQuadrilateral> every;
        ASSERT_OK(read.text->GetQuadrilaterals(0, all.size(), every));
        int uncovered = 0;
        // The four points are half a point inside the corners of that box. One that a glyph covers
        // is skipped, the rest must answer NotFound.
        for (const CPdfPoint corner :
             {CPdfPoint{around.left + 0.5, around.bottom + 0.5}, CPdfPoint{around.right - 0.5, around.top - 0.5},
              CPdfPoint{around.left + 0.5, around.top - 0.5}, CPdfPoint{around.right - 0.5, around.bottom + 0.5}}) {
            if (std::ranges::any_of(every, [&](const CPdfQuadrilateral& box) { return box.Contains(corner); }))
                continue;
            ++uncovered;
            uint64_t offset = 0;
            EXPECT_EQ(read.text->GetContentOffset(corner, false, offset), NotFound)
                << content << ": " << corner.x << " " << corner.y << " clicked as " << offset;
        }
        // At least two points must have been tried, or the loop could pass without having tested
        // anything.
        EXPECT_GE(uncovered, 2) << content;
    }
}

TEST(StructureFragment, ALayerOfSpacesOverTheWordsLeavesEachGlyphToItsClick)
{
    // Spaces drawn after the words, over them and beyond them, as some files lay out fields.
    for (const char* layer :
         {"BT /F1 10 Tf 20 300 Td 30 Tw (     ) Tj ET", "BT /F1 10 Tf 18 300 Td ( ) Tj ( ) Tj ET"}) {
        CPdfBuilder pdf;
        pdf.AddPage("BT /F1 10 Tf 20 300 Td (Hello world) Tj ET " + std::string(layer),
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 400 400]");
        const TPageText read(pdf.Build());
        const std::string all = Utf8(read.all.View());
        // The words and their newline fill offsets 0 to 12, so the spaces of the second object
        // begin at 12, and the eleven characters before it are the ones to be clicked.
        ASSERT_EQ(all.substr(0, 12), "Hello world\n") << layer;
        ExpectEachGlyphClicked(read, 11, layer);
        // Where only the spaces lie, they are hit.
        CPdfVector<CPdfQuadrilateral> spaces;
        ASSERT_OK(read.text->GetQuadrilaterals(12, read.text->ContentLength() - 12, spaces));
        ASSERT_FALSE(spaces.IsEmpty()) << layer;
        const CPdfRect last = spaces.Last().BoundingRect();
        uint64_t offset = 0;
        // The words end near x = 69.5. Five spaces with a word spacing of 30 are drawn far past
        // that, and a click half a point before their end must find them. The two bare spaces end
        // near 24, over the words, and have no place of their own to click.
        if (last.right > 20 + 50.03 + 1) {
            ASSERT_OK(read.text->GetContentOffset({last.right - 0.5, 302}, false, offset)) << layer;
            EXPECT_GE(offset, 12u) << layer;
        }
    }
}

TEST(StructureFragment, AGlyphUnderTheClickWinsOverASpaceDrawnOverIt)
{
    // "OA OB OC", and signs whose space, 30 points wide, lies over "OB": a word gap of an array or a shown space,
    // drawn after the words or before them, in another block or in the same one, upright, turned and right to left.
    const std::string words = "/F2 20 Tf 100 300 Td (OA) Tj 40 0 Td (OB) Tj 40 0 Td (OC) Tj ";
    const std::string gap = "/F2 20 Tf 130 300 Td [(+) -1500 (+)] TJ ";
    const std::string space = "/F2 20 Tf 130 300 Td 24.44 Tw (+ +) Tj ";
    const struct TCase {
        std::string content;
        std::u16string read;
    } cases[] = {
        {words + "ET BT " + gap, u"OA OB OC\n+ +"},
        {gap + "ET BT " + words, u"+ +\nOA OB OC"},
        {words + "ET BT " + space, u"OA OB OC\n+ +"},
        {space + "ET BT " + words, u"+ +\nOA OB OC"},
        // In one text object: the signs on a line of their own, or a space of the words' line over the word after it.
        {words + "-50 -4 Td [(+) -1500 (+)] TJ", u"OA OB OC\n+ +"},
        {"/F2 20 Tf 100 300 Td [(OA) -3000 ( ) 1500 (OB)] TJ", u"OA OB"},
        {"0.866 0.5 -0.5 0.866 40 -60 cm " + words + "ET BT " + gap, u"OA OB OC\n+ +"},
        {"-1 0 0 -1 400 700 cm " + gap + "ET BT " + words, u"+ +\nOA OB OC"},
        // Drawn from the left, read from the right: /F1 reads "a" to "e" as Hebrew letters.
        {"/F1 20 Tf 100 300 Td (ba) Tj 40 0 Td (dc) Tj 40 0 Td (ae) Tj ET BT " + gap,
         u"\u05E2\u05E9 \u05D5\u05DD \u05E9\u05DC\n+ +"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.content);
        const TPageText read(HebrewTextPage(row.content, "400"));
        ASSERT_EQ(std::u16string(read.all.View()), row.read);
        // Every letter and sign must win its own middle, whichever of the two was drawn later.
        ExpectEachGlyphClicked(read, row.read.size(), row.content);
        // A space is still hit where nothing else is drawn.
        std::vector<CPdfQuadrilateral> shapes(row.read.size());
        for (size_t i = 0; i < row.read.size(); ++i) {
            CPdfVector<CPdfQuadrilateral> box;
            ASSERT_OK(read.text->GetQuadrilaterals(i, 1, box));
            ASSERT_EQ(box.Size(), row.read[i] == u'\n' ? 0u : 1u) << i;
            if (!box.IsEmpty())
                shapes[i] = box[0];
        }
        int spacesHit = 0;
        for (size_t i = 0; i < row.read.size(); ++i) {
            if (row.read[i] != u' ')
                continue;
            const auto& corners = shapes[i].corners;
            // The middles of the box's two ends. The points tried lie on the line between them,
            // which works for turned text too.
            const CPdfPoint left = {(corners[0].x + corners[3].x) / 2, (corners[0].y + corners[3].y) / 2};
            const CPdfPoint right = {(corners[1].x + corners[2].x) / 2, (corners[1].y + corners[2].y) / 2};
            // Tries 19 points from one end to the other and stops at the first that lies in this
            // space alone. A space that is covered all the way gives no such point and is not
            // judged.
            for (int step = 1; step < 20; ++step) {
                const CPdfPoint at = {left.x + (right.x - left.x) * step / 20, left.y + (right.y - left.y) * step / 20};
                bool alone = true;
                for (size_t k = 0; k < row.read.size(); ++k)
                    alone = alone && (k == i || row.read[k] == u'\n' || !shapes[k].Contains(at));
                if (!alone)
                    continue;
                uint64_t offset = 99;
                ASSERT_OK(read.text->GetContentOffset(at, false, offset)) << i;
                EXPECT_TRUE(offset == i || offset == i + 1) << "the space at " << i << " clicked as " << offset;
                ++spacesHit;
                break;
            }
        }
        // Requires that at least one space in the row was really hit, so the search for free
        // points cannot pass by finding none.
        EXPECT_GE(spacesHit, 1);
    }
}

TEST(StructureFragment, GlyphsPlacedOneByOneCloserThanTheirWidthsFormTheirWord)
{
    // Each letter of the word in its own place, six points on from the last: Helvetica draws most of them wider.
    for (const std::string_view word : {"INVOICE", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}) {
        std::string content = "BT /F1 10 Tf ";
        // Letters start at 50, 56, 62 and so on, each by its own matrix. "A" is 6.67 wide, so the
        // next letter starts before it ends.
        for (size_t i = 0; i < word.size(); ++i)
            content += "1 0 0 1 " + std::to_string(50 + 6 * i) + " 300 Tm (" + std::string(1, word[i]) + ") Tj ";
        CPdfBuilder pdf;
        pdf.AddPage(content + "ET", "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 400 400]");
        const TPageText read(pdf.Build());
        const std::string all = Utf8(read.all.View());
        EXPECT_EQ(all.find('\n'), std::string::npos) << all;
        std::u16string letters;
        // Takes four letters from the second on. In INVOICE that is "NVOI": each "I" is just 2.78
        // wide and leaves a gap of 3.22 after it, and none of these gaps lies inside the four.
        // They must stand together with no space or newline.
        for (const char letter : word.substr(1, 4))
            letters += char16_t(letter);
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(read.text->FindAll(letters, true, false, found));
        EXPECT_EQ(found.Size(), 1u) << all;
    }
}

TEST(StructureFragment, FindsNothingThatIsDrawnOnlyOutsideThePage)
{
    CPdfBuilder pdf;
    // Each move counts from the last line's start, so the four words stand at (20, 300), (520,
    // 300), (0, -100) and (0, 800). On a page of 400 by 400 only the first can be seen.
    pdf.AddPage("BT /F1 10 Tf 20 300 Td (Seen) Tj 500 0 Td (Seen) Tj -520 -400 Td (Seen) Tj 0 900 Td (Seen) Tj ET",
                "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "/MediaBox [0 0 400 400]");
    const TPageText read(pdf.Build());
    CPdfVector<CPdfLogicalStructureFragment::Range> found;
    ASSERT_OK(read.text->FindAll(u"Seen", true, true, found));
    EXPECT_EQ(found.Size(), 1u) << "right of the page, below it and above it: " << Utf8(read.all.View());
}

TEST(StructureFragment, FindsTheSameTextDrawnTwiceInOnePlaceOnce)
{
    const auto shown = [](double x, double y, std::string_view text) {
        return "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + std::string(text) + ") Tj ET ";
    };
    const std::pair<std::string, size_t> cases[] = {
        {shown(20, 300, "Seen here") + shown(20, 300, "Seen here"), 1},    // Drawn again over itself.
        {shown(20, 300, "Seen here") + shown(20.3, 300, "Seen here"), 1},  // A bolder stroke.
        {shown(21, 299, "Seen") + shown(20, 300, "Seen"), 1},              // A shadow drawn first.
        {shown(20, 300, "Seen") + shown(20, 286, "Seen"), 2},              // On the next line.
        {shown(20, 300, "Seen Seen"), 2},                                  // Side by side.
    };
    for (const auto& [content, count] : cases) {
        CPdfBuilder pdf;
        pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 400 400]");
        const TPageText read(pdf.Build());
        for (const bool wholeWord : {true, false}) {
            CPdfVector<CPdfLogicalStructureFragment::Range> found;
            ASSERT_OK(read.text->FindAll(u"Seen", false, wholeWord, found));
            EXPECT_EQ(found.Size(), count) << content;
            // Of two copies, the one at the lower offset is reported, even where it is the shadow.
            // A change that kept the later copy would show here.
            if (!found.IsEmpty()) {
                EXPECT_EQ(found[0].offset, 0u) << content << ": the first drawn is found";
            }
        }
    }
}

TEST(StructureFragment, TextOfAFormWithItsOwnStructParentsStaysInItsElement)
{
    CPdfBuilder pdf;
    // The numbers are reserved up front because the objects refer to each other in circles: root
    // and document, parents and kids, and elements and the page.
    const int root = pdf.Reserve();
    const int document = pdf.Reserve();
    const int first = pdf.Reserve();
    const int second = pdf.Reserve();
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    // The form uses MCID 0 and so does the page. What tells them apart is /StructParents, 1 for
    // the form and 0 for the page, and the parent tree leads these to different elements.
    const int form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 400 400] /StructParents 1 /Resources << " +
                                       font + " >>",
                                   "/P << /MCID 0 >> BDC BT /F1 10 Tf 20 200 Td (Inside) Tj ET EMC");
    const int page =
        pdf.AddPage("/P << /MCID 0 >> BDC BT /F1 10 Tf 20 300 Td (Outside) Tj ET EMC /X Do",
                    font + " /XObject << /X " + Ref(form) + " >>", "/MediaBox [0 0 400 400] /StructParents 0");
    pdf.Set(root, "<< /Type /StructTreeRoot /K [" + Ref(document) + "] /ParentTree << /Nums [0 [" + Ref(first) +
                      "] 1 [" + Ref(second) + "]] >> >>");
    pdf.Set(document,
            "<< /Type /StructElem /S /Document /P " + Ref(root) + " /K [" + Ref(first) + " " + Ref(second) + "] >>");
    pdf.Set(first, "<< /Type /StructElem /S /P /P " + Ref(document) + " /Pg " + Ref(page) + " /K 0 >>");
    // The kid names the form through /Stm, without which MCID 0 would mean the page's own
    // sequence.
    pdf.Set(second, "<< /Type /StructElem /S /P /P " + Ref(document) + " /Pg " + Ref(page) + " /K << /Type /MCR /Stm " +
                        Ref(form) + " /MCID 0 >> >>");
    pdf.AddCatalogEntries("/StructTreeRoot " + Ref(root) + " " + std::string(kMarked));
    const TLoaded loaded = PageText(pdf.Build());
    ASSERT_OK(loaded.result);
    EXPECT_EQ(loaded.text, "Outside\nInside");

    // The second half asks for the tree and not just the text: each word must be under its own
    // paragraph, which the plain text with its newline cannot show by itself.
    const TEditedPage edited(pdf.Build());
    CPdfLogicalStructureFragment::Factory factory(*edited.document, true, false);
    ASSERT_OK(factory.AddPage(*edited.page, *edited.layout));
    CPdfLogicalStructureFragmentPtr fragment;
    ASSERT_OK(factory.CreateFragment(fragment));
    CPdfRichTextElementPtr rich;
    ASSERT_OK(fragment->ExtractText(0, fragment->ContentLength(), rich));
    EXPECT_EQ(Describe(*rich), "Document(P(P(Outside))P(P(Inside)))");
}

TEST(StructureFragment, ALineDrawnFromItsRightIsReadFoundHitAndTypedIntoInItsOrder)
{
    // /F1 reads "a" to "e" as shin, lamed, vav, final mem and ayin. Each row draws its line from the right, glyph by
    // glyph or word by word, in Hebrew and in Latin, and beside it the same line as drawn from the left, whose glyphs
    // it must box alike.
    struct TCase {
        // In the glyph-by-glyph rows a number is the width of the glyph drawn plus that of the
        // next: for "D" and "L" 722 + 556 = 1278. The whole line spans so far that its last glyph
        // starts at 300 - 131.14 = 168.86, where the row drawn from the left begins.
        const char* drawn;
        const char* fromLeft;
        std::u16string read;
    };
    const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
    const TCase cases[] = {
        {"/F1 20 Tf 300 300 Td [(a) 1112 (b) 1056 (c) 1056 (d) 834 ( ) 834 (e) 1056 (c) 1056 (b) 1112 (d)] TJ",
         "/F1 20 Tf 218.84 300 Td (dbce dcba) Tj", hebrew},
        {"/F1 20 Tf 300 300 Td (a) Tj -11.12 0 Td (b) Tj -10 0 Td (c) Tj -11.12 0 Td (d) Tj -5.56 0 Td ( ) Tj "
         "-11.12 0 Td (e) Tj -10 0 Td (c) Tj -11.12 0 Td (b) Tj -11.12 0 Td (d) Tj",
         "/F1 20 Tf 218.84 300 Td (dbce dcba) Tj", hebrew},
        {"/F1 20 Tf 300 300 Td (dcba) Tj -60 0 Td (dbce) Tj", "/F1 20 Tf 240 300 Td (dbce) Tj 60 0 Td (dcba) Tj",
         hebrew},
        {"/F1 20 Tf 1 0 0 1 300 300 Tm (a) Tj 1 0 0 1 288.88 300 Tm (b) Tj 1 0 0 1 278.88 300 Tm (c) Tj 1 0 0 1 267.76 "
         "300 Tm (d) Tj 1 0 0 1 262.2 300 Tm ( ) Tj 1 0 0 1 251.08 300 Tm (e) Tj 1 0 0 1 241.08 300 Tm (c) Tj 1 0 0 1 "
         "229.96 300 Tm (b) Tj 1 0 0 1 218.84 300 Tm (d) Tj",
         "/F1 20 Tf 218.84 300 Td (dbce dcba) Tj", hebrew},
        // Drawn from the left, its words apart by a move: the space that the move makes keeps its letters.
        {"/F1 20 Tf 240 300 Td (dbce) Tj 60 0 Td (dcba) Tj", "/F1 20 Tf 240 300 Td (dbce) Tj 60 0 Td (dcba) Tj",
         hebrew},
        {"/F2 20 Tf 300 300 Td [(D) 1278 (L) 1278 (R) 1500 (O) 1722 (W) 1222 ( ) 1056 (O) 1334 (L) 1112 (L) 1223 (E) "
         "1389 (H)] TJ",
         "/F2 20 Tf 168.86 300 Td (HELLO WORLD) Tj", u"HELLO WORLD"},
        {"/F2 20 Tf 300 300 Td (D) Tj -11.12 0 Td (L) Tj -14.44 0 Td (R) Tj -15.56 0 Td (O) Tj -18.88 0 Td (W) Tj "
         "-5.56 0 Td ( ) Tj -15.56 0 Td (O) Tj -11.12 0 Td (L) Tj -11.12 0 Td (L) Tj -13.34 0 Td (E) Tj -14.44 0 Td "
         "(H) Tj",
         "/F2 20 Tf 168.86 300 Td (HELLO WORLD) Tj", u"HELLO WORLD"},
        {"/F2 20 Tf 300 300 Td (WORLD) Tj -71.14 0 Td (HELLO) Tj",
         "/F2 20 Tf 228.86 300 Td (HELLO) Tj 71.14 0 Td (WORLD) Tj", u"HELLO WORLD"},
    };
    // A character without a shape gives an empty box, so both lists keep one entry for each
    // character and the same index means the same glyph.
    const auto boxes = [](CPdfPageRichText& text, size_t count) {
        std::vector<CPdfQuadrilateral> all;
        for (size_t i = 0; i < count; ++i) {
            CPdfVector<CPdfQuadrilateral> found;
            REQUIRE_OK(text.GetQuadrilaterals(i, 1, found));
            all.push_back(found.IsEmpty() ? CPdfQuadrilateral{} : found[0]);
        }
        return all;
    };
    const auto expectSameBoxes = [](const std::vector<CPdfQuadrilateral>& boxes,
                                    const std::vector<CPdfQuadrilateral>& expected, const std::string& why) {
        ASSERT_EQ(boxes.size(), expected.size()) << why;
        for (size_t i = 0; i < boxes.size(); ++i) {
            for (size_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(boxes[i].corners[c].x, expected[i].corners[c].x, 0.02) << why << ": glyph " << i;
                EXPECT_NEAR(boxes[i].corners[c].y, expected[i].corners[c].y, 0.02) << why << ": glyph " << i;
            }
        }
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.drawn);
        const size_t length = row.read.size();
        // The line as drawn from its left gives the boxes to compare with. Its text is checked
        // first, since boxes of a line read otherwise would be paired with the wrong glyphs.
        const TPageText fromLeft(HebrewTextPage(row.fromLeft));
        ASSERT_EQ(std::u16string(fromLeft.all.View()), row.read);
        const std::vector<CPdfQuadrilateral> drawnBoxes = boxes(*fromLeft.text, length);

        const std::string bytes = HebrewTextPage(row.drawn);
        TEditedPage edited(bytes);
        // However many strings draw the line, it must be one block: the typing below uses offsets
        // of the whole line.
        ASSERT_EQ(edited.layout->ChildrenCount(), 1u) << "one line, one block";
        const TPageText read(bytes);
        EXPECT_EQ(std::u16string(read.all.View()), row.read);
        expectSameBoxes(boxes(*read.text, length), drawnBoxes, "as drawn");
        // The phrase and each word are found, and a click on each word's middle lands in it.
        const size_t space = row.read.find(u' ');
        // Three ranges: the whole line, the word before the space and the word after it. For
        // "HELLO WORLD" with the space at 5 they are 0 and 11, 0 and 5, 6 and 5.
        for (const auto& [offset, count] :
             {std::pair{size_t(0), length}, {0, space}, {space + 1, length - space - 1}}) {
            CPdfVector<CPdfLogicalStructureFragment::Range> found;
            ASSERT_OK(read.text->FindAll(row.read.substr(offset, count), true, false, found));
            ASSERT_EQ(found.Size(), 1u);
            EXPECT_EQ(found[0].offset, offset);
            CPdfVector<CPdfQuadrilateral> box;
            ASSERT_OK(read.text->GetQuadrilaterals(found[0].offset, found[0].length, box));
            ASSERT_FALSE(box.IsEmpty());
            uint64_t hit = 0;
            ASSERT_OK(read.text->GetContentOffset(Centre(box[0]), false, hit));
            EXPECT_GE(hit, offset);
            EXPECT_LE(hit, offset + count);
        }

        // Typed into at its end, where the line goes on in its direction, and saved: the words drawn stay where they
        // were, the typed one follows them.
        ASSERT_OK(edited.layout->Child(0)->AsVariableTextBlock()->Replace(length, 0, u" zyx"));
        ASSERT_OK(edited.layout->SaveChanges());
        const TPageText typed(SavedBytes(*edited.document));
        EXPECT_EQ(std::u16string(typed.all.View()), row.read + u" zyx");
        // The words already there must keep their boxes within 0.02 of a point, so typing at the
        // end may not shift the line that it extends.
        expectSameBoxes(boxes(*typed.text, length), drawnBoxes, "typed at its end");
        CPdfVector<CPdfQuadrilateral> zyx;
        ASSERT_OK(typed.text->GetQuadrilaterals(length + 1, 3, zyx));
        ASSERT_EQ(zyx.Size(), 1u);
        // A Hebrew line goes on to the left of its last letter, a Latin one to the right, though
        // the typed word is Latin in both.
        const bool isRightToLeft = row.read == hebrew;
        if (isRightToLeft)
            EXPECT_LT(Centre(zyx[0]).x, Centre(drawnBoxes[length - 1]).x);
        else
            EXPECT_GT(Centre(zyx[0]).x, Centre(drawnBoxes[length - 1]).x);

        // Typed into at its start, the line is read with the typed word first.
        TEditedPage atStart(bytes);
        ASSERT_OK(atStart.layout->Child(0)->AsVariableTextBlock()->Replace(0, 0, u"zyx "));
        ASSERT_OK(atStart.layout->SaveChanges());
        EXPECT_EQ(std::u16string(TPageText(SavedBytes(*atStart.document)).all.View()), u"zyx " + row.read);
    }
}

TEST(StructureFragment, ALineThatAMoveShiftedKeepsItsStartWhenTypedInto)
{
    // A move before the text places the line 60 pt right of where its object begins: typed into at its start, the
    // line begins there still.
    const char* contents[] = {
        "BT /F1 20 Tf 100 300 Td [-3000 (HELLO)] TJ ET",
        "BT /F1 20 Tf 100 330 Td (AB) Tj 0 -30 Td [-3000 (HELLO)] TJ ET",
        "BT /F1 20 Tf 100 300 Td 60 0 Td (HELLO) Tj ET",
    };
    // At 20 points -3000 moves 60 to the right, from 100 to 160. The second row draws "AB" on a
    // line of its own above, and the third makes the move with Td.
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        CPdfBuilder pdf;
        pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 400 400]");
        TEditedPage edited(pdf.Build());
        CPdfVariableTextBlock* block = nullptr;
        // Looks for the block that holds exactly "HELLO", which need not be the first on the page
        // because of the "AB" in the second row. Children that are not text blocks are passed
        // over.
        for (size_t i = 0; i < edited.layout->ChildrenCount() && !block; ++i) {
            CPdfVariableTextBlock* candidate = edited.layout->Child(i)->AsVariableTextBlock();
            CPdfStringBuffer text;
            if (candidate && Succeeded(candidate->GetText(0, candidate->ContentLength(), text)) &&
                text.View() == u"HELLO")
                block = candidate;
        }
        ASSERT_TRUE(block);
        ASSERT_OK(block->Replace(0, 0, u"Q"));
        ASSERT_OK(edited.layout->SaveChanges());
        const TPageText typed(SavedBytes(*edited.document));
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(typed.text->FindAll(u"QHELLO", true, false, found));
        ASSERT_EQ(found.Size(), 1u);
        CPdfVector<CPdfQuadrilateral> box;
        ASSERT_OK(typed.text->GetQuadrilaterals(found[0].offset, 1, box));
        ASSERT_EQ(box.Size(), 1u);
        // Corners 0 and 3 are at the glyph's start, and the smaller x is its left edge. The typed
        // "Q" must begin at 160, not at 100, where the text object was placed.
        EXPECT_NEAR(std::min(box[0].corners[0].x, box[0].corners[3].x), 160, 0.5);
    }
}

TEST(StructureFragment, TextInASizeBeyondRichTextIsFoundShapedAndClickedAsItsTwinInTwelvePoints)
{
    // Each draws "Hello World" as the twin does, in sizes that rich text cannot hold brought back to the page by a
    // matrix, and their neighbours; the last beside text in a normal size in the same object.
    const std::string twin = "BT /F1 12 Tf 72 300 Td (Hello World) Tj ET";
    // Each size times its matrix is 12 points: 60000 x 0.0002, -60000 x -0.0002, and 0.00012 x
    // 100000. The words must therefore be as large and stand at the same place as those of the
    // twin.
    const std::string contents[] = {
        "0.0002 0 0 0.0002 72 300 cm BT /F1 60000 Tf 0 0 Td (Hello World) Tj ET",
        "BT /F1 60000 Tf 0.0002 0 0 0.0002 72 300 Tm (Hello World) Tj ET",
        "-0.0002 0 0 -0.0002 72 300 cm BT /F1 -60000 Tf 0 0 Td (Hello World) Tj ET",
        "100000 0 0 100000 72 300 cm BT /F1 0.00012 Tf 0 0 Td (Hello World) Tj ET",
        "BT /F1 12 Tf 72 200 Td (Plain words) Tj /F1 60000 Tf 0.0002 0 0 0.0002 72 300 Tm (Hello World) Tj ET",
    };
    const auto page = [](const std::string& content) {
        CPdfBuilder pdf;
        pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 400 400]");
        return pdf.Build();
    };
    const auto shapes = [](const TPageText& read, size_t start) {
        std::vector<CPdfPoint> centres;
        // Eleven characters, the length of "Hello World". One without a single shape gives (-1,
        // -1), which no glyph of the twin comes near, so the comparison fails instead of skipping
        // it.
        for (size_t i = start; i < start + 11; ++i) {
            CPdfVector<CPdfQuadrilateral> boxes;
            REQUIRE_OK(read.text->GetQuadrilaterals(i, 1, boxes));
            centres.push_back(boxes.Size() == 1 ? Centre(boxes[0]) : CPdfPoint{-1, -1});
        }
        return centres;
    };
    const TPageText drawn(page(twin));
    const std::vector<CPdfPoint> expected = shapes(drawn, 0);
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        const TPageText read(page(content));
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(read.text->FindAll(u"Hello World", true, true, found));
        ASSERT_EQ(found.Size(), 1u) << Utf8(read.all.View());
        // The offset comes from the search, as the last row has other words on the page too.
        const std::vector<CPdfPoint> centres = shapes(read, found[0].offset);
        for (size_t i = 0; i < centres.size(); ++i) {
            EXPECT_NEAR(centres[i].x, expected[i].x, 0.5) << i;
            EXPECT_NEAR(centres[i].y, expected[i].y, 0.5) << i;
        }
        ExpectEachGlyphClicked(read, read.all.View().size(), content);
    }
}

// Text that stands on one line goes on as it stands there, however the content cuts it: a word gap between two pieces
// of an element's text is a space, and a word split over two objects stays one word. Pieces behind the text before
// them, or on a line below it, start a line.
TEST(StructureFragment, WordsOfOneElementOnOneLineArePartedWhereAWordGapPartsThem)
{
    // At 12 points "Hello" ends at 99.34 and "World" starts at 110, so a gap of about 10.7 parts
    // them. "Hel" is exactly 18 wide and ends at 90, where the rows with a split word draw "lo",
    // so nothing parts those pieces.
    const std::string hello = "BT /F1 12 Tf 72 300 Td (Hello) Tj ET ";
    const std::string world = "BT /F1 12 Tf 110 300 Td (World) Tj ET ";
    const auto marked = [](int mcid, const std::string& content) {
        return "/P << /MCID " + std::to_string(mcid) + " >> BDC " + content + "EMC ";
    };
    // The paragraph's MCIDs 0 and 1, in the order of its kids or the other; or each a Span of it; or 0 in a Span and
    // 1 the paragraph's own, before or after it; or 0 in a paragraph of a division whose own text 1 is.
    enum class TShape { Sequences, Reversed, Kids, SpanFirst, SpanLast, AfterParagraph };
    // Drawn from its right, each word in its own object: /F2 reads "a" to "e" as Hebrew letters.
    const std::string shalom = "BT /F2 12 Tf 110 300 Td (dcba) Tj ET ";
    const std::string olam = "BT /F2 12 Tf 72 300 Td (dbce) Tj ET ";
    const std::vector<std::u16string_view> hebrew = {u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD"};
    const struct {
        std::string_view what;
        std::string content;
        // Written as Utf8 gives it, with a question mark for each Hebrew letter. It fixes the
        // separators, and the words below fix the letters.
        std::string text;
        std::vector<std::u16string_view> words;
        // Rows that leave out the last two values have the sequences directly in the paragraph and
        // stand on one line.
        TShape shape = TShape::Sequences;
        uint64_t lines = 1;
    } cases[] = {
        {"two text objects of one sequence", marked(0, hello + world), "Hello World", {u"Hello", u"World"}},
        {"two sequences of one element", marked(0, hello) + marked(1, world), "Hello World", {u"Hello", u"World"}},
        {"two sequences in one text object",
         "BT /F1 12 Tf 72 300 Td " + marked(0, "(Hello) Tj ") + marked(1, "38 0 Td (World) Tj ") + "ET",
         "Hello World",
         {u"Hello", u"World"}},
        {"two kids of one element",
         marked(0, hello) + marked(1, world),
         "Hello World",
         {u"Hello", u"World"},
         TShape::Kids},
        {"the element's text after a span of it",
         marked(0, hello) + marked(1, world),
         "Hello World",
         {u"Hello", u"World"},
         TShape::SpanFirst},
        {"a word split over two objects that touch",
         marked(0, "BT /F1 12 Tf 72 300 Td (Hel) Tj ET BT /F1 12 Tf 90 300 Td (lo) Tj ET " + world),
         "Hello World",
         {u"Hello", u"World"}},
        {"a word split over two sequences that touch",
         marked(0, "BT /F1 12 Tf 72 300 Td (Hel) Tj ET ") + marked(1, "BT /F1 12 Tf 90 300 Td (lo) Tj ET " + world),
         "Hello World",
         {u"Hello", u"World"}},
        {"a word split over two sequences of one text object",
         "BT /F1 12 Tf 72 300 Td " + marked(0, "(Hel) Tj ") + marked(1, "(lo) Tj 38 0 Td (World) Tj ") + "ET",
         "Hello World",
         {u"Hello", u"World"}},
        {"a space glyph before the gap",
         marked(0, "BT /F1 12 Tf 72 300 Td (Hello ) Tj ET " + world),
         "Hello World",
         {u"Hello", u"World"}},
        {"two text objects of one sequence on two lines",
         marked(0, hello + "BT /F1 12 Tf 72 280 Td (World) Tj ET "),
         "Hello\nWorld",
         {u"Hello", u"World"},
         TShape::Sequences,
         2},
        {"two sequences on two lines",
         marked(0, hello) + marked(1, "BT /F1 12 Tf 72 280 Td (World) Tj ET "),
         "Hello\nWorld",
         {u"Hello", u"World"},
         TShape::Sequences,
         2},
        {"two sequences on two lines of one text object",
         "BT /F1 12 Tf 72 300 Td " + marked(0, "(Hello) Tj ") + marked(1, "0 -20 Td (World) Tj ") + "ET",
         "Hello\nWorld",
         {u"Hello", u"World"},
         TShape::Sequences,
         2},
        {"a sequence that goes on on the next line",
         marked(0, hello) + marked(1, world + "BT /F1 12 Tf 72 280 Td (again) Tj ET "),
         "Hello World\nagain",
         {u"Hello", u"World", u"again"},
         TShape::Sequences,
         2},
        {"two sequences of one text object over three lines",
         "BT /F1 12 Tf 72 320 Td " + marked(0, "(Intro) Tj 0 -20 Td (Hello) Tj ") +
             marked(1, "38 0 Td (World) Tj -38 -20 Td (again) Tj ") + "ET",
         "Intro\nHello World\nagain",
         {u"Intro", u"Hello", u"World", u"again"},
         TShape::Sequences,
         3},
        {"the kids in the other order than drawn",
         marked(0, hello) + marked(1, world),
         "World\nHello",
         {u"Hello", u"World"},
         TShape::Reversed,
         2},
        {"the division's text after a paragraph of it",
         marked(0, hello) + marked(1, world),
         "Hello\nWorld",
         {u"Hello", u"World"},
         TShape::AfterParagraph,
         2},
        {"a line turned up the page",
         marked(0, "BT /F1 12 Tf 0 1 -1 0 200 72 Tm (Hello) Tj ET BT /F1 12 Tf 0 1 -1 0 200 110 Tm (World) Tj ET"),
         "Hello World",
         {u"Hello", u"World"}},
        {"two sequences of a line turned down the page",
         marked(0, "BT /F1 12 Tf 0 -1 1 0 200 300 Tm (Hello) Tj ET ") +
             marked(1, "BT /F1 12 Tf 0 -1 1 0 200 262 Tm (World) Tj ET"),
         "Hello World",
         {u"Hello", u"World"}},
        {"a right-to-left line", marked(0, shalom + olam), "???? ????", hebrew},
        {"two sequences of a right-to-left line", marked(0, shalom) + marked(1, olam),
         "???? ????",  // Each Hebrew letter a "?"
         hebrew},
        {"two sequences of a right-to-left line drawn from its left", marked(0, olam) + marked(1, shalom), "???? ????",
         hebrew, TShape::Reversed},
        {"a number that begins a right-to-left line",
         marked(0, "BT /F1 12 Tf 102 300 Td (15) Tj ET ") + marked(1, "BT /F2 12 Tf 72 300 Td (dcba) Tj ET"),
         "15 ????",
         {u"15", hebrew[0]}},
        {"two kids of a right-to-left line", marked(0, shalom) + marked(1, olam), "???? ????", hebrew, TShape::Kids},
        {"two sequences of a right-to-left line in one text object",
         "BT /F2 12 Tf 110 300 Td " + marked(0, "(dcba) Tj ") + marked(1, "-38 0 Td (dbce) Tj ") + "ET", "???? ????",
         hebrew},
        {"two sequences of a line that one text object draws from its right",
         "BT /F1 12 Tf 110 300 Td " + marked(0, "(World) Tj ") + marked(1, "-38 0 Td (Hello) Tj ") + "ET",
         "Hello World",
         {u"Hello", u"World"},
         TShape::Reversed},
        {"two sequences of a right-to-left line that one text object draws from its left",
         "BT /F2 12 Tf 72 300 Td " + marked(0, "(dbce) Tj ") + marked(1, "38 0 Td (dcba) Tj ") + "ET", "???? ????",
         hebrew, TShape::Reversed},
        {"a span and the paragraph's text of a right-to-left line that one text object draws from its left",
         "BT /F2 12 Tf 72 300 Td " + marked(0, "(dbce) Tj ") + marked(1, "38 0 Td (dcba) Tj ") + "ET", "???? ????",
         hebrew, TShape::SpanLast},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        CTaggedPdf pdf;
        // Each shape gives the sequences to elements in its own way. The position of a name in
        // SetMarkedContent is the MCID, so {"a", "para"} gives 0 to the span and 1 to the
        // paragraph, and the /K arrays set the order of reading.
        switch (row.shape) {
        case TShape::Sequences:
        case TShape::Reversed:
            pdf.Element("para", "P", "root", row.shape == TShape::Reversed ? "/K [1 0]" : "/K [0 1]");
            pdf.SetMarkedContent({"para", "para"});
            break;
        case TShape::Kids:
            pdf.Element("para", "P", "root", "/K [@a @b]");
            pdf.Element("a", "Span", "para", "/K [0]");
            pdf.Element("b", "Span", "para", "/K [1]");
            pdf.SetMarkedContent({"a", "b"});
            break;
        case TShape::SpanFirst:
            pdf.Element("para", "P", "root", "/K [@a 1]");
            pdf.Element("a", "Span", "para", "/K [0]");
            pdf.SetMarkedContent({"a", "para"});
            break;
        case TShape::SpanLast:
            pdf.Element("para", "P", "root", "/K [1 @a]");
            pdf.Element("a", "Span", "para", "/K [0]");
            pdf.SetMarkedContent({"a", "para"});
            break;
        case TShape::AfterParagraph:
            pdf.Element("para", "Div", "root", "/K [@a 1]");
            pdf.Element("a", "P", "para", "/K [0]");
            pdf.SetMarkedContent({"a", "para"});
            break;
        }
        // The map has to be added before the page is built, because the font resource names it by
        // its object number. It is used by the rows with Hebrew letters.
        const std::string map = Ref(pdf.Builder().AddStream(
            "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
                "endcodespacerange 5 beginbfchar <61> <05E9> <62> <05DC> <63> <05D5> <64> <05DD> <65> <05E2> "
                "endbfchar endcmap end end"));
        const TPageText read(
            pdf.Build(row.content, "/K [@para]", std::string(kMarked),
                      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + map + " >>"));
        EXPECT_EQ(Utf8(read.all.View()), row.text);
        uint64_t lines = 0;
        ASSERT_OK(read.text->GetLinesCount(lines));
        EXPECT_EQ(lines, row.lines);
        if (row.lines == 1) {  // As rich text, the space is the text of the piece before it.
            // Extraction in the structure's order reads the line so too.
            using TFlags = CPdfPage::TLoadContentFlags;
            CPdfAutoReleasePtr<CPdfDocumentTask> task;
            // Loads the page's text by a second way, apart from the page text above, with the
            // flags that process the tags and reorder the text. Both must give the same line, or
            // copying and searching would disagree.
            ASSERT_OK(CPdfLoadPageContentTask::Create(*read.page, {}, nullptr, TPdfPixelFormat::Argb,
                                                      TFlags::DrawContent | TFlags::ReorderText | TFlags::ProcessTags |
                                                          TFlags::LoadText,
                                                      nullptr, nullptr, nullptr, task));
            // The text exists only once the task has run. The cast holds because Create of the
            // same class made the task.
            ASSERT_OK(task->Execute());
            const CPdfText& extracted = *static_cast<CPdfLoadPageContentTask&>(*task).Text();
            CPdfStringBufferT<char16_t> units;
            ASSERT_OK(extracted.GetText(0, extracted.CharCount(), units));
            EXPECT_EQ(Utf8({units.Data(), units.Length()}), row.text) << "extracted";
            CPdfLogicalStructureFragment::Factory factory(*read.document, false, false);
            CPdfAutoReleasePtr<CPdfPageLayout> layout;
            ASSERT_OK(read.page->GetLayout(true, layout));
            ASSERT_OK(factory.AddPage(*read.page, *layout));
            CPdfLogicalStructureFragmentPtr fragment;
            ASSERT_OK(factory.CreateFragment(fragment));
            CPdfRichTextElementPtr rich;
            ASSERT_OK(fragment->ExtractText(0, fragment->ContentLength(), rich));
            // The names are left out of the comparison, as the tree differs with the shape of the
            // row. What must hold is that no space between the words is lost or doubled in it.
            EXPECT_EQ(TextOf(*rich), row.text) << Describe(*rich);
            // The words make a phrase, found as a whole.
            std::u16string phrase;
            // Puts one space between the words and none before the first. The phrase is then
            // sought as a whole, which needs a real space in the text where the content has a gap
            // alone.
            for (const std::u16string_view word : row.words)
                phrase.append(phrase.empty() ? u"" : u" ").append(word);
            CPdfVector<CPdfLogicalStructureFragment::Range> found;
            ASSERT_OK(read.text->FindAll(phrase, true, true, found));
            EXPECT_EQ(found.Size(), 1u) << "the phrase";
        }
        for (const std::u16string_view word : row.words) {
            CPdfVector<CPdfLogicalStructureFragment::Range> found;
            ASSERT_OK(read.text->FindAll(word, true, true, found));
            ASSERT_EQ(found.Size(), 1u) << "a whole word: " << Utf8(read.all.View());
            // A click on each of its glyphs, a quarter of its advance in, puts the caret in front of it.
            for (uint64_t i = found[0].offset; i < found[0].offset + found[0].length; ++i) {
                CPdfVector<CPdfQuadrilateral> boxes;
                ASSERT_OK(read.text->GetQuadrilaterals(i, 1, boxes));
                ASSERT_EQ(boxes.Size(), 1u) << i;
                // The box has its corners as its one member, which the binding names `c`: 0 and 3
                // at the left, 1 and 2 at the right for upright text.
                const auto& [c] = boxes[0];
                // The weight of the glyph's left side: a Hebrew letter is read from its right.
                const double w = read.all.View()[i] >= u'\u0590' && read.all.View()[i] < u'\u0600' ? 1 : 3;
                // For a box from 72 to 80 a weight of 3 gives x = 74 and a weight of 1 gives 78.
                // Both are a quarter of the way into the glyph in the direction of its script,
                // where the caret before it is the nearest place.
                const CPdfPoint at{(c[0].x * w + c[1].x * (4 - w) + c[3].x * w + c[2].x * (4 - w)) / 8,
                                   (c[0].y * w + c[1].y * (4 - w) + c[3].y * w + c[2].y * (4 - w)) / 8};
                uint64_t offset = 99;
                ASSERT_OK(read.text->GetContentOffset(at, false, offset));
                EXPECT_EQ(offset, i);
            }
        }
    }
}

TEST(StructureFragment, BlocksOnOneLineArePartedWhereAGapOfTheirTextsHeightPartsThem)
{
    // Two text objects on one line, each drawn at 9 points, "5" then "000": the word gap is a tenth of the text's
    // height, 0.0925 of its size in Helvetica, whatever sets the size; the box of a line spans more than that.
    constexpr double kSize = 9;
    constexpr double kFive = 0.556 * kSize;  // The advance of "5", and of each of /F2's letters
    // `along` is where the object starts on its line: x for most ways, and y for the turned one,
    // whose line climbs at x = 200. Ways not named by the branches use the font with the Hebrew
    // letters.
    const auto object = [](std::string_view how, double along, std::string_view shown) {
        const std::string at = std::to_string(along);
        const std::string text = "(" + std::string(shown) + ") Tj ET ";
        if (how == "Tf")
            return "BT /F1 9 Tf " + at + " 300 Td " + text;
        if (how == "cm")
            return "q 9 0 0 9 " + at + " 300 cm BT /F1 1 Tf " + text + "Q ";
        if (how == "Tm")
            return "BT /F1 1 Tf 9 0 0 9 " + at + " 300 Tm " + text;
        if (how == "turned")
            return "BT /F1 9 Tf 0 1 -1 0 200 " + at + " Tm " + text;
        return "BT /F2 9 Tf " + at + " 300 Td " + text;  // Right to left, drawn from the line's right end
    };
    const std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> "
                            "<FF> endcodespacerange 4 beginbfchar <61> <05E9> <62> <05DC> <64> <05D5> <65> <05DD> "
                            "endbfchar endcmap end end";
    enum class TMarks { None, OneSequence, TwoSequences };
    for (const std::string_view how : {"Tf", "cm", "Tm", "turned", "right to left"}) {
        const bool isRightToLeft = how == "right to left";
        for (const TMarks marks : {TMarks::None, TMarks::OneSequence, TMarks::TwoSequences}) {
            // Touching, a narrow gap that parts no words, two that part them, and a column's gap.
            for (const double gap : {0.0, 0.06, 0.105, 0.5, 1.5}) {
                SCOPED_TRACE(std::string(how) + ", marks " + std::to_string(int(marks)) + ", gap " +
                             std::to_string(gap));
                // Left to right, the second object starts where "5" ends, plus the gap. Right to
                // left, the first starts at 150 and the second has two letters that must end the
                // gap before it: a gap of 0.5 gives 150 - 4.5 - 10.008 = 135.49.
                const double second = isRightToLeft ? 150 - gap * kSize - 2 * kFive : 100 + kFive + gap * kSize;
                std::string first = object(how, isRightToLeft ? 150 : 100, isRightToLeft ? "ba" : "5");
                std::string next = object(how, second, isRightToLeft ? "ed" : "000");
                const std::string fonts = "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode ";
                std::string pdf;
                // The same drawing goes on a plain page, into one marked sequence, or into two of
                // the same paragraph, so that only the marking differs between the runs.
                if (marks == TMarks::None) {
                    CPdfBuilder builder;
                    const std::string unicode = Ref(builder.AddStream("", map));
                    builder.AddPage(first + next,
                                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                    ">> " +
                                        fonts + unicode + " >> >>",
                                    "/MediaBox [0 0 400 400]");
                    pdf = builder.Build();
                } else {
                    CTaggedPdf tagged;
                    tagged.Element("para", "P", "root", "/K [0 1]");
                    tagged.SetMarkedContent({"para", "para"});
                    const std::string unicode = Ref(tagged.Builder().AddStream("", map));
                    const auto marked = [](int mcid, const std::string& content) {
                        return "/P << /MCID " + std::to_string(mcid) + " >> BDC " + content + "EMC ";
                    };
                    const std::string content =
                        marks == TMarks::OneSequence ? marked(0, first + next) : marked(0, first) + marked(1, next);
                    pdf = tagged.Build(content, "/K [@para]", std::string(kMarked), fonts + unicode + " >>");
                }
                const TPageText read(pdf);
                // Extraction parts them from the narrow gap on; untagged text a column's gap on the line stands
                // apart, where an element's text goes on.
                const std::string_view parting = gap < 0.1 ? "" : gap > 1 && marks == TMarks::None ? "\n" : " ";
                const std::string expected =
                    isRightToLeft ? "??" + std::string(parting) + "??" : "5" + std::string(parting) + "000";
                EXPECT_EQ(Utf8(read.all.View()), expected);
                uint64_t lines = 0;
                ASSERT_OK(read.text->GetLinesCount(lines));
                EXPECT_EQ(lines, parting == "\n" ? 2u : 1u);
                // Built in UTF-16 for the search, since the question marks of the printed form
                // would not match the letters. With the newline in it, the search must match
                // across two lines.
                const std::u16string words =
                    isRightToLeft ? u"\u05E9\u05DC" + std::u16string(parting.begin(), parting.end()) + u"\u05D5\u05DD"
                                  : u"5" + std::u16string(parting.begin(), parting.end()) + u"000";
                CPdfVector<CPdfLogicalStructureFragment::Range> found;
                ASSERT_OK(read.text->FindAll(words, false, true, found));
                EXPECT_EQ(found.Size(), 1u) << "the words as they read";
            }
        }
    }
}

TEST(StructureFragment, GlyphsLaidOutAgainKeepTheShapesTheyWereLoadedWith)
{
    // Typed at its end, the line is laid out again: its kerning and its spacing wide enough to part the letters still
    // move after the glyphs, as loading read them.
    for (const char* content :
         {"BT /F1 10 Tf 72 300 Td [(A) -50 (B) -50 (i)] TJ ET", "BT /F1 10 Tf 20 Tc 72 300 Td (ABi) Tj ET"}) {
        CPdfBuilder pdf;
        pdf.AddPage(content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 400 400]");
        TEditedPage edited(pdf.Build());
        // Reads the start and end of each character along x, corners 0 and 1. It goes through the
        // live text, so a second call after the edit gives the shapes of the new layout.
        const auto shapes = [&] {
            std::vector<std::pair<double, double>> spans;
            for (uint64_t i = 0; i < edited.text->ContentLength(); ++i) {
                CPdfVector<CPdfQuadrilateral> box;
                REQUIRE_OK(edited.text->GetQuadrilaterals(i, 1, box));
                spans.emplace_back(box.IsEmpty() ? 0 : box[0].corners[0].x, box.IsEmpty() ? 0 : box[0].corners[1].x);
            }
            return spans;
        };
        const std::vector<std::pair<double, double>> loaded = shapes();
        ASSERT_GE(loaded.size(), 3u) << content;
        // The "i" is 2.22 wide in 10 points. In the second row a spacing of 20 follows it, which
        // must not be counted into the glyph.
        EXPECT_NEAR(loaded.back().second - loaded.back().first, 2.22, 0.05) << content << ": the last glyph";
        CPdfVariableTextBlock* block = edited.layout->Child(0)->AsVariableTextBlock();
        ASSERT_TRUE(block) << content;
        // Typing after the last character makes the whole line be laid out anew, while every glyph
        // before the new one should stay exactly where it was.
        ASSERT_OK(block->Replace(block->ContentLength(), 0, u"Q"));
        const std::vector<std::pair<double, double>> typed = shapes();
        // One more character than before, at the end, so the indexes of the loaded glyphs still
        // hold for the loop below.
        ASSERT_EQ(typed.size(), loaded.size() + 1) << content;
        for (size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_NEAR(typed[i].first, loaded[i].first, 0.05) << content << ": " << i;
            EXPECT_NEAR(typed[i].second, loaded[i].second, 0.05) << content << ": " << i;
        }
    }
}
