#include "api/platform/font_locator.h"
#include "layout/layout_root.h"
#include "layout/variable_text_block.h"
#include "support/check.h"
#include "support/test_document.h"

#include <cstring>
#include <random>

using enum TPdfError;
using TPointMatch = CPdfVariableTextBlock::TPointMatch;

namespace {

const std::string kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// Advances of DejaVu Sans in font units of 2048, as its hmtx table gives them.
double Advance(char16_t c, double size)
{
    static const std::map<char16_t, int> kUnits = {
        {u'a', 1255},      {u'b', 1300},     {u'd', 1300},      {u'e', 1260},     {u'i', 569}, {u'k', 1186},
        {u'l', 569},       {u'm', 1995},     {u'n', 1298},      {u'r', 842},      {u' ', 651}, {u'\u05D0', 1369},
        {u'\u05D1', 1184}, {u'\u05D2', 844}, {u'\u05D3', 1118}, {u'\u05D4', 1338}};
    return kUnits.at(c) * size / 2048;
}

double Width(std::u16string_view text, double size = 10)
{
    double width = 0;
    for (char16_t c : text)
        width += Advance(c, size);
    return width;
}

/// A root over content in memory that keeps what it is given.
class CMemoryRoot final : public CPdfLayoutRoot {
public:
    explicit CMemoryRoot(CPdfDocument& document) : m_document(PdfRetain(&document)) {}

    TPdfError SetResource(std::string_view, std::string_view, CPdfObject&) override { return None; }
    TPdfError GetResources(CPdfDictionaryPtr& resources) const override
    {
        resources = CPdfDictionary::Create();
        return None;
    }
    TPdfError SetContents(TPdfBytes content) override
    {
        contents = AsText(content);
        return None;
    }
    TPdfError SetForegroundContents(TPdfBytes) override { return None; }
    void ResetForegroundContents() override {}
    int32_t GetRotation() const override { return 0; }
    bool DefersFontCommit() const override { return true; }
    TPdfError GetDocument(CPdfDocument*& document) const override
    {
        document = m_document;
        return None;
    }
    CPdfRect BoundingBox() const override { return page; }
    CPdfMatrix Matrix() const override { return {}; }
    bool IsXObjectContent() const override { return !isPage; }

    std::string contents;
    bool isPage = false;
    CPdfRect page{0, 0, 600, 800};

private:
    CPdfDocumentPtr m_document;
};

/// A block whose styles all take DejaVu Sans, with no fallback behind it.
class CDejaVuBlock final : public CPdfVariableTextBlock {
public:
    TPdfError GetFont(const CPdfRichTextStyle&, size_t level, CPdfCMap::TWritingMode, std::string_view& name) override
    {
        if (level > 0)
            return NotFound;
        CPdfLayoutRoot& root = *LayoutRoot();
        if (!root.FindFont("F0")) {
            CPdfDocument* document = nullptr;
            PDF_TRY(root.GetDocument(document));
            CPdfLayoutFontPtr font;
            PDF_TRY(document->FindOrAddFont(CPdfWindowsFontLocator(PdfFontFileUri(kDejaVuFile)), font));
            PDF_TRY(root.SetFontEntry("F0", *font, true));
        }
        name = "F0";
        return None;
    }
    TPdfError FindFont(const CPdfRichTextStyle& style, size_t level, std::string_view& name) override
    {
        return GetFont(style, level, CPdfCMap::TWritingMode::Horizontal, name);
    }
};

struct TBlock {
    CPdfDocumentPtr document = CreateDocument();
    CPdfAutoReleasePtr<CMemoryRoot> root = PdfMake<CMemoryRoot>(*document);
    CPdfContentElementPtr head;
    CPdfAutoReleasePtr<CDejaVuBlock> block = PdfMake<CDejaVuBlock>();

    explicit TBlock(std::string_view xhtml, double width = 0, bool wrap = false, const CPdfMatrix& matrix = {})
    {
        REQUIRE_OK(block->SetTextMatrix(matrix));
        REQUIRE_OK(CPdfContentStreamElement::Parse(*document, "BT ET", head));
        root->SetRange(head, head->Next());
        block->SetRange(head, head->Next());
        REQUIRE_OK(root->AppendChild(*block));
        CPdfRichTextStyle style;
        REQUIRE_OK(style.SetFontSize(10, CPdfRichTextStyle::Unit::Pt));
        REQUIRE_OK(style.SetFontFamily("DejaVu Sans"));
        REQUIRE_OK(block->SetDefaultStyle(style));
        REQUIRE_OK(block->SetWordWrap(wrap));
        CPdfRichTextElementPtr rich;
        REQUIRE_OK(PdfParseRichText(AsBytes(xhtml), rich));
        REQUIRE_OK(block->SetRichText(*rich));
        REQUIRE_OK(block->ReformatParagraphs(width));
    }

    std::u16string Text() const
    {
        CPdfStringBuffer text;
        REQUIRE_OK(block->GetText(0, block->ContentLength(), text));
        return std::u16string(text.View());
    }

    std::string Written()
    {
        REQUIRE_OK(root->UpdateContents());
        return root->contents;
    }
};

std::string Body(std::string_view inner)
{
    return "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\">" + std::string(inner) + "</body>";
}

/// Where each text-showing operator starts its line and at what size, as a reader of the content places it.
struct TShown {
    double x, y, size;
};

std::vector<TShown> PlaceShownText(CPdfDocument& document, const std::string& content)
{
    CPdfContentElementPtr head;
    REQUIRE_OK(CPdfContentStreamElement::Parse(document, content, head));
    using TType = CPdfContentStreamElement::TType;
    std::vector<TShown> shown;
    CPdfMatrix line;
    double size = 0;
    double leading = 0;
    for (const CPdfContentStreamElement* e = head; e; e = e->Next()) {
        double n[6] = {};
        for (size_t i = 0; i < std::min<size_t>(e->OperandCount(), 6); ++i)
            PdfIgnore(e->GetNumber(i, n[i]));
        switch (e->Type()) {
        case TType::BT: line = {}; break;
        case TType::Tm: line = {n[0], n[1], n[2], n[3], n[4], n[5]}; break;
        case TType::TD: leading = -n[1]; [[fallthrough]];
        case TType::Td: line = CPdfMatrix{1, 0, 0, 1, n[0], n[1]} * line; break;
        case TType::TL: leading = n[0]; break;
        case TType::TStar: line = CPdfMatrix{1, 0, 0, 1, 0, -leading} * line; break;
        case TType::Tf: size = n[1]; break;
        case TType::Tj:
        case TType::TJ: shown.push_back({line.e, line.f, size * line.d}); break;
        default: break;
        }
    }
    return shown;
}

void ExpectPlacedAlike(const std::vector<TShown>& expected, const std::vector<TShown>& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(expected[i].x, actual[i].x, 1e-6) << i;
        EXPECT_NEAR(expected[i].y, actual[i].y, 1e-6) << i;
        EXPECT_NEAR(expected[i].size, actual[i].size, 1e-6) << i;
    }
}

/// Links parsed operators into the block just before the element, outside every paragraph.
void LinkBefore(TBlock& t, std::string_view operators, CPdfContentStreamElement& anchor)
{
    CPdfContentElementPtr head;
    REQUIRE_OK(CPdfContentStreamElement::Parse(*t.document, operators, head));
    CPdfContentStreamElement* tail = head;
    while (tail->Next())
        tail = tail->Next();
    t.block->InsertRangeBefore(*head, *tail, anchor);
}

}  // namespace

TEST(VariableText, BreaksAndAlignsLinesWhereTheFontsAdvancesSay)
{
    // "milk and " fits 50 pt at 10 pt; right-aligned text carries the spaces with the following word. The space that
    // ends a centred line hangs past it: the visible "milk and" is centred. So does the space that ends the
    // paragraph, in every alignment: "milk and " fits a width that "milk and" fits, and is aligned on "milk and".
    struct TCase {
        std::string_view align, text;
        double width;
        std::vector<std::u16string_view> lines;
        std::vector<double> offsets;
    };
    const double visibleFirst = Width(u"milk and");
    const double tight = visibleFirst + 1;
    const TCase cases[] = {
        {"left", "milk and bread", 50, {u"milk and ", u"bread"}, {0, 0}},
        {"center",
         "milk and bread",
         50,
         {u"milk and ", u"bread"},
         {(50 - visibleFirst) / 2, (50 - Width(u"bread")) / 2}},
        {"right", "milk and bread", 50, {u"milk and", u" bread"}, {50 - visibleFirst, 50 - Width(u" bread")}},
        {"left", "milk and ", tight, {u"milk and "}, {0}},
        {"center", "milk and ", tight, {u"milk and "}, {0.5}},
        {"right", "milk and ", tight, {u"milk and "}, {1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.align) + " \"" + std::string(c.text) + "\"");
        TBlock t(Body("<p style=\"text-align:" + std::string(c.align) + "\">" + std::string(c.text) + "</p>"), c.width,
                 true);
        ASSERT_EQ(t.block->ParagraphCount(), 1u);
        const CPdfVariableParagraph& paragraph = t.block->Paragraph(0);
        ASSERT_EQ(paragraph.Lines().Size(), c.lines.size());
        size_t start = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const CPdfVariableLine& line = *paragraph.Lines()[i];
            EXPECT_EQ(paragraph.Text().substr(start, line.Length()), c.lines[i]);
            EXPECT_NEAR(line.Width(), Width(c.lines[i]), 0.01);
            EXPECT_NEAR(line.xOffset, c.offsets[i], 0.01);
            start += line.Length();
        }
        const std::string written = t.Written();
        EXPECT_NE(written.find("/F0 10 Tf"), std::string::npos) << written;
        // Each line begins a text object of its own, at its place, and loads as the line it was.
        size_t objects = 0;
        for (size_t at = written.find("BT\n"); at != std::string::npos; at = written.find("BT\n", at + 1))
            ++objects;
        EXPECT_EQ(objects, c.lines.size()) << written;
    }

    // A word wider than the line is cut where it overflows; without word wrap nothing breaks.
    TBlock narrow(Body("<p>milkmilk</p>"), 20, true);
    EXPECT_EQ(narrow.block->Paragraph(0).Text().substr(0, narrow.block->Paragraph(0).Lines()[0]->Length()), u"mil");
    TBlock unwrapped(Body("<p>milk and bread</p>"), 20, false);
    EXPECT_EQ(unwrapped.block->Paragraph(0).Lines().Size(), 1u);
}

TEST(VariableText, ASoftHyphenWhereTheLineBreaksIsShapedOverTheHyphenItDraws)
{
    // "ab-" fits the width, "abd" does not: the first line ends in the hyphen that the soft hyphen draws.
    TBlock t(Body("<p>ab\u00ADdeed</p>"), Width(u"ab") + 5, true);
    CPdfVariableParagraph& paragraph = t.block->Paragraph(0);
    ASSERT_GE(paragraph.Lines().Size(), 2u);
    const CPdfVariableLine& first = *paragraph.Lines()[0];
    ASSERT_EQ(first.Length(), 3u);
    ASSERT_GT(first.Width(), Width(u"ab") + 1);
    CPdfVector<CPdfQuadrilateral> boxes;
    ASSERT_OK(paragraph.TextBoxes(2, 1, boxes));
    ASSERT_EQ(boxes.Size(), 1u);
    EXPECT_NEAR(boxes[0].corners[0].x, first.xOffset + Width(u"ab"), 0.01);
    EXPECT_NEAR(boxes[0].corners[1].x, first.xOffset + first.Width(), 0.01);
}

TEST(VariableText, RightToLeftLinesMeetTheEdgeWithTheirLetters)
{
    // The spaces that end a right-to-left line stand at its left: there they hang outside the visible text, and the
    // letters meet the edge of the alignment as left-to-right letters do. The third word does not fit the width.
    const double width = Width(u"\u05D0\u05D1\u05D2 \u05D3\u05D4 ") + 1;
    const std::u16string_view lines[] = {u"\u05D0\u05D1\u05D2 \u05D3\u05D4 ", u"\u05D0\u05D1 "};
    // The point at `along` of the letters' extent (their left edge, middle or right edge) stands at `along` of the
    // width.
    const struct {
        std::string_view align;
        double along;
    } cases[] = {{"left", 0}, {"center", 0.5}, {"right", 1}};
    for (const auto& [align, along] : cases) {
        SCOPED_TRACE(align);
        TBlock t(Body("<p style=\"text-align:" + std::string(align) +
                      "\">\u05D0\u05D1\u05D2 \u05D3\u05D4 \u05D0\u05D1 </p>"),
                 width, true);
        CPdfVariableParagraph& paragraph = t.block->Paragraph(0);
        ASSERT_TRUE(paragraph.IsRightToLeft());
        ASSERT_EQ(paragraph.Lines().Size(), std::size(lines));
        size_t start = 0;
        double visibleRight = -1;
        for (size_t i = 0; i < std::size(lines); ++i) {
            const size_t length = paragraph.Lines()[i]->Length();
            const std::u16string_view text = paragraph.Text().substr(start, length);
            EXPECT_EQ(text, lines[i]);
            const size_t first = text.find_first_not_of(u' ');
            CPdfVector<CPdfQuadrilateral> boxes;
            ASSERT_OK(paragraph.TextBoxes(start + first, text.find_last_not_of(u' ') + 1 - first, boxes));
            double left = width;
            double right = 0;
            for (const CPdfQuadrilateral& box : boxes) {
                for (const CPdfPoint& corner : box.corners) {
                    left = std::min(left, corner.x);
                    right = std::max(right, corner.x);
                }
            }
            EXPECT_NEAR(left + (right - left) * along, width * along, 0.01) << i;
            visibleRight = std::max(visibleRight, right);
            start += length;
        }
        EXPECT_NEAR(paragraph.VisibleBox().right, visibleRight, 0.01);
    }
}

TEST(VariableText, OffsetUnderEachCaretIsTheCaretsOffset)
{
    // U+10300 is a surrogate pair that counts as one character.
    TBlock t(Body("<p>milk \xF0\x90\x8C\x80 and bread</p><p>l</p>"), 45, true);
    ASSERT_EQ(t.block->ContentLength(), 18u);
    for (size_t offset = 0; offset <= t.block->ContentLength(); ++offset) {
        SCOPED_TRACE(offset);
        CPdfPoint top;
        CPdfPoint bottom;
        ASSERT_OK(t.block->CaretPosition(offset, true, top, bottom));
        EXPECT_GT(top.y, bottom.y);
        size_t found = 0;
        ASSERT_OK(t.block->OffsetAtPoint({top.x + 0.01, (top.y + bottom.y) / 2}, TPointMatch::Nearest, found));
        EXPECT_EQ(found, offset);
    }
    CPdfPoint top;
    CPdfPoint bottom;
    ASSERT_OK(t.block->CaretPosition(6, true, top, bottom));
    EXPECT_NEAR(top.x, Width(u"milk ") + 1550 * 10 / 2048.0, 0.01) << "U+10300 is 1550 units wide";
    EXPECT_EQ(t.block->CaretPosition(19, true, top, bottom), InvalidArgument);
}

TEST(VariableText, OnlyAnApproximateOffsetMayLieOffTheLine)
{
    TBlock t(Body("<p>milk and</p><p>bread</p>"), 100, true);
    const CPdfVariableLine& last = *t.block->Paragraph(1).Lines()[0];
    const double lastBaseline = t.block->ParagraphOffset(1);
    const double firstEnd = Width(u"milk and");
    const struct {
        CPdfPoint point;
        size_t nearest;
        bool isOnText;
    } cases[] = {
        {{-1, 2}, 0, false},                                 // left of the first line
        {{firstEnd + 1, 2}, 8, false},                       // right of it
        {{1, 50}, 0, true},                                  // far above the first line, still its band
        {{Width(u"br") + 0.1, lastBaseline - 1}, 11, true},  // in the last line's descent
        {{1, lastBaseline - last.top + 0.1}, 9, true},       // as far below its baseline as its ascent
        {{1, lastBaseline - last.top - 0.1}, 9, false},      // further
    };
    for (const auto& [point, nearest, isOnText] : cases) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        size_t offset = SIZE_MAX;
        ASSERT_OK(t.block->OffsetAtPoint(point, TPointMatch::Nearest, offset));
        EXPECT_EQ(offset, nearest);
        offset = SIZE_MAX;
        EXPECT_EQ(t.block->OffsetAtPoint(point, TPointMatch::OnText, offset), isOnText ? None : NotFound);
        EXPECT_EQ(offset, isOnText ? nearest : SIZE_MAX);
    }
    size_t offset = 0;
    EXPECT_EQ(t.block->OffsetAtPoint({1, 2}, size_t(2), offset), InvalidArgument) << "no third line";
    ASSERT_OK(t.block->OffsetAtPoint({-1, 2}, size_t(1), offset)) << "a line is asked for at its x alone";
    EXPECT_EQ(offset, 9u);
}

TEST(VariableText, RandomEditsKeepTheTextOfAStringEditedAlike)
{
    // Wrapped at a width; and centred at none, so that the line of each word sets the box's edges as words grow and
    // shrink.
    for (const bool isCentred : {false, true}) {
        SCOPED_TRACE(isCentred ? "centred" : "wrapped");
        std::mt19937 random(20240611);
        const std::string p = isCentred ? "<p style=\"text-align:center\">" : "<p>";
        TBlock t(Body(p +
                      "milk <span style=\"font-weight:bold\">and <span style=\"color:#ff0000\">bread</span></span> "
                      "and</p>" +
                      p + "ink</p>"),
                 isCentred ? 0 : 60, true);
        std::u16string model = u"milk and bread and\nink";
        ASSERT_EQ(t.Text(), model);
        const std::u16string pieces[] = {u"a", u"lid ", u"\n", u"in\rk", u"\U00010300", u""};
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE(step);
            const size_t length = t.block->ContentLength();
            const size_t offset = random() % (length + 1);
            const size_t count = std::min<size_t>(random() % 4, length - offset);
            // The model counts characters as the block does: find the units of the offsets.
            const auto units = [&](size_t characters) {
                size_t u = 0;
                for (size_t c = 0; c < characters; ++c)
                    u += (model[u] >= 0xD800 && model[u] <= 0xDBFF) ? 2 : 1;
                return u;
            };
            if (random() % 3 == 0) {
                CPdfRichTextStyle style;
                ASSERT_OK(style.SetFontWeight(random() % 2 ? 700 : 400));
                ASSERT_OK(t.block->Format(offset, count, style, random() % 2));
            } else {
                std::u16string piece = pieces[random() % std::size(pieces)];
                size_t end = 0;
                ASSERT_OK(t.block->Replace(offset, count, piece, &end, random() % 2));
                for (char16_t& c : piece)
                    c = c == u'\r' ? u'\n' : c;
                model.replace(units(offset), units(offset + count) - units(offset), piece);
                EXPECT_EQ(end, offset + PdfCodePointCount(piece));
            }
            ASSERT_EQ(t.Text(), model);

            // What the block keeps of its offsets and of its extent holds after every edit.
            const size_t at = random() % (t.block->ContentLength() + 1);
            EXPECT_EQ(t.block->UnitsBefore(at), units(at));
            size_t found = SIZE_MAX;
            EXPECT_OK(t.block->OffsetOfUnit(units(at), found));
            EXPECT_EQ(found, at);
            size_t paragraph = 0;
            size_t inParagraph = 0;
            ASSERT_OK(t.block->LocateOffset(at, paragraph, &inParagraph));
            EXPECT_EQ(t.block->ParagraphStart(paragraph) + inParagraph, at);
            double left = t.block->ParagraphLeft();
            double right = left + t.block->ParagraphWidth();
            for (size_t k = 0; k < t.block->ParagraphCount(); ++k) {
                left = std::min(left, t.block->Paragraph(k).BoundingBox().left);
                right = std::max(right, t.block->Paragraph(k).BoundingBox().right);
            }
            EXPECT_EQ(t.block->BoundingBox().left, left);
            EXPECT_EQ(t.block->BoundingBox().right, right);
        }
        const std::string written = t.Written();
        EXPECT_EQ(written.find("BT\n"), 0u) << written;
    }
}

TEST(VariableText, RejectsRangesBeyondTheText)
{
    TBlock t(Body("<p>milk</p>"));
    EXPECT_EQ(t.block->Replace(5, 0, u"x"), InvalidArgument);
    EXPECT_EQ(t.block->Replace(2, SIZE_MAX, u"x"), InvalidArgument) << "a length that wraps";
    EXPECT_EQ(t.block->Format(1, SIZE_MAX, CPdfRichTextStyle()), InvalidArgument);
    EXPECT_EQ(t.block->ReformatParagraphs(-1), InvalidArgument);
    EXPECT_EQ(t.Text(), u"milk");
}

TEST(VariableText, AbsorbingInnerMatricesKeepsWhereTextIsShown)
{
    // A "Tm" of twice the scale, and text objects of merged blocks each placed from their own "BT".
    struct TCase {
        std::string_view name;
        std::string_view beforeFirst, beforeSecond;
        uint32_t flags;
        std::string_view written;
    };
    const TCase cases[] = {
        {"scaled Tm", "2 0 0 2 50 60 Tm", "", CPdfVariableTextBlock::kInnerTextMatrix, "BT\n50 60 Td\n"},
        {"merged text objects", "100 700 Td", "ET BT 100 686 Td", CPdfVariableTextBlock::kInnerTextObjects,
         "-100 -700 Td\n100 686 Td\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBlock t(Body("<p>ab</p><p>cd</p>"));
        LinkBefore(t, c.beforeFirst, *t.block->Paragraph(0).First());
        if (!c.beforeSecond.empty())
            LinkBefore(t, c.beforeSecond, *t.block->Paragraph(1).First());
        t.block->AddFlags(c.flags);
        const std::vector<TShown> before = PlaceShownText(*t.document, t.Written());

        ASSERT_OK(t.block->EnsureTextObject());
        ASSERT_OK(t.block->AbsorbInnerTextMatrices());
        // No "Tm" or inner "BT" is left in the block; its paragraphs are written as text objects of their own.
        for (const CPdfContentStreamElement* e = t.block->First()->Next(); e; e = e->Next()) {
            EXPECT_NE(e->Type(), CPdfContentStreamElement::TType::Tm);
            EXPECT_NE(e->Type(), CPdfContentStreamElement::TType::BT);
            if (e == t.block->Last())
                break;
        }
        const std::string written = t.Written();
        EXPECT_NE(written.find(c.written), std::string::npos) << written;
        ExpectPlacedAlike(before, PlaceShownText(*t.document, written));
        EXPECT_FALSE(t.block->Flags() & CPdfVariableTextBlock::kInnerTextMatrix);
    }

    // Text after the "Tm" is drawn at twice the size, and the text state is put back for what follows the block.
    TBlock t(Body("<p>ab</p><p>cd</p>"));
    LinkBefore(t, "2 0 0 2 50 60 Tm", *t.block->Paragraph(0).First());
    t.block->AddFlags(CPdfVariableTextBlock::kInnerTextMatrix);
    ASSERT_OK(t.block->AbsorbInnerTextMatrices());
    const std::string written = t.Written();
    EXPECT_NE(written.find("/F0 20 Tf\n"), std::string::npos) << written;
    EXPECT_NE(written.find("/F0 10 Tf\nET\n"), std::string::npos) << written;

    // A skewing "Tm" cannot be absorbed: the block refuses edits and keeps its flag.
    TBlock skewed(Body("<p>ab</p>"));
    LinkBefore(skewed, "1 0.2 0 1 0 0 Tm", *skewed.block->Paragraph(0).First());
    skewed.block->AddFlags(CPdfVariableTextBlock::kInnerTextMatrix);
    EXPECT_EQ(skewed.block->Replace(0, 1, u"x"), NotImplemented);
    EXPECT_TRUE(skewed.block->Flags() & CPdfVariableTextBlock::kInnerTextMatrix);
}

TEST(VariableText, RenderingModesDecideClippingAndTransparency)
{
    struct TCase {
        std::string_view mode;
        bool isClipping, isTransparent;
    };
    const TCase cases[] = {{"", false, false},   {"0 Tr", false, false}, {"3 Tr", false, true},
                           {"7 Tr", true, true}, {"2 Tr", false, false}, {"5 Tr", true, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mode);
        TBlock t(Body("<p>ab</p>"));
        if (!c.mode.empty())
            LinkBefore(t, c.mode, *t.block->Paragraph(0).First());
        EXPECT_EQ(t.block->IsClipping(), c.isClipping);
        EXPECT_EQ(t.block->IsTransparent(), c.isTransparent);
        CPdfLayoutBlockPtr clip;
        ASSERT_OK(t.block->CopyClip(clip));
        ASSERT_EQ(clip != nullptr, c.isClipping);
        if (!clip)
            continue;
        // The copy repeats the text as a pure clip and puts the mode back.
        CPdfAsciiStringBuffer out;
        ASSERT_OK(clip->Serialize(out));
        const std::string text(out.View());
        EXPECT_NE(text.find("7 Tr\n("), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 5), std::string(c.mode) + "\n") << text;
        EXPECT_TRUE(clip->IsClipping() && clip->IsTransparent());
    }

    // The answers are kept until a change other than of the transformation.
    TBlock t(Body("<p>ab</p>"));
    EXPECT_FALSE(t.block->IsClipping());
    CPdfContentElementPtr mode;
    ASSERT_OK(CPdfContentStreamElement::Parse(*t.document, "7 Tr", mode));
    CPdfContentStreamElement::InsertBefore(*mode, *t.block->Paragraph(0).First());
    t.block->Invalidate(CPdfContentStreamElement::kSpecialState);
    EXPECT_FALSE(t.block->IsClipping());
    t.block->Invalidate(CPdfContentStreamElement::kTextState);
    EXPECT_TRUE(t.block->IsClipping());
}

TEST(VariableText, FindsWordsParagraphsAndPatterns)
{
    TBlock t(Body("<p>ab, cd</p><p><br/></p><p>Ink ink</p>"));
    ASSERT_EQ(t.Text(), u"ab, cd\n\nInk ink");
    struct TBoundary {
        size_t offset;
        bool isWord;
        std::optional<std::pair<size_t, size_t>> found;
    };
    const TBoundary boundaries[] = {
        {1, true, {{0, 3}}},      {3, true, std::nullopt}, {5, true, {{4, 2}}},
        {6, true, std::nullopt},  {0, false, {{0, 6}}},    {6, false, std::nullopt},
        {7, false, std::nullopt}, {12, true, {{12, 3}}},   {15, true, std::nullopt},
    };
    for (const auto& [offset, isWord, found] : boundaries) {
        SCOPED_TRACE(offset);
        size_t start = 99;
        size_t length = 99;
        const bool isFound = isWord ? t.block->GetWordBoundaries(offset, start, length)
                                    : t.block->GetParagraphBoundaries(offset, start, length);
        ASSERT_EQ(isFound, found.has_value());
        if (found) {
            EXPECT_EQ(std::pair(start, length), *found);
        }
    }

    struct TSearch {
        std::u16string_view pattern;
        size_t start;
        std::optional<size_t> limit;
        bool isCaseSensitive;
        size_t first, count, matched;
    };
    const TSearch searches[] = {
        {u"ink", 0, {}, true, 12, 3, 3},  {u"ink", 0, {}, false, 8, 3, 3}, {u"cd\n\nI", 0, {}, true, 4, 5, 5},
        {u"ink", 9, {}, false, 12, 3, 3}, {u"ink", 12, 2, true, 12, 2, 2}, {u"ab\n", 0, {}, true, 15, 0, 0},
    };
    for (const auto& [pattern, start, limit, isCaseSensitive, first, count, matched] : searches) {
        SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
        size_t f = 0;
        size_t c = 0;
        size_t m = 0;
        ASSERT_OK(t.block->Find(start, limit ? &*limit : nullptr, pattern, isCaseSensitive, f, c, &m));
        EXPECT_EQ(std::tuple(f, c, m), std::tuple(first, count, matched));
    }
    size_t f = 0;
    size_t c = 0;
    EXPECT_EQ(t.block->Find(16, nullptr, u"a", true, f, c), InvalidArgument);

    // A password field's word is its paragraph.
    t.block->SetPassword(true);
    size_t start = 0;
    size_t length = 0;
    ASSERT_TRUE(t.block->GetWordBoundaries(1, start, length));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(length, 6u);
}

TEST(VariableText, FormatsParagraphElementsAndDefaults)
{
    // Two paragraphs of one "p" cannot be styled apart; a "p" of its own can.
    TBlock t(Body("<p>milk<br/>and</p><p style=\"color:#ff0000\">bread</p>"), 100, true);
    CPdfRichTextStyle centred;
    ASSERT_OK(centred.SetTextAlign(CPdfRichTextStyle::TAlign::Center));
    EXPECT_EQ(t.block->FormatParagraphs(5, 1, centred), NotImplemented);
    EXPECT_EQ(t.block->FormatParagraphs(0, 1, centred), NotImplemented) << "the range ends inside the first p";
    ASSERT_OK(t.block->FormatParagraphs(9, 2, centred));
    EXPECT_NEAR(t.block->Paragraph(2).Lines()[0]->xOffset, (100 - Width(u"bread")) / 2, 0.01);

    // New defaults show through the elements only when their own properties are cleared.
    CPdfRichTextStyle blue;
    blue.SetColor(0x0000FF);
    for (const auto elements :
         {CPdfVariableTextBlock::TElementStyles::Keep, CPdfVariableTextBlock::TElementStyles::Clear}) {
        ASSERT_OK(t.block->UpdateDefaultStyle(blue, elements));
        CPdfRichTextStyle style;
        ASSERT_OK(t.block->GetStyle(10, style));
        EXPECT_EQ(style.GetColor(), elements == CPdfVariableTextBlock::TElementStyles::Keep ? 0xFF0000u : 0x0000FFu);
        ASSERT_OK(t.block->GetStyle(1, style));
        EXPECT_EQ(style.GetColor(), 0x0000FFu);
        EXPECT_TRUE(style.GetFontSize()) << "what the update lacks is kept from the old default";
    }
}

TEST(VariableText, BlocksOfAPageStayOnThePage)
{
    // Text that grows past the right edge of the 600 pt page wraps there.
    TBlock t(Body("<p>milk</p>"), 0, false, {1, 0, 0, 1, 560, 700});
    t.root->isPage = true;
    ASSERT_OK(t.block->Replace(4, 0, u" and bread"));
    EXPECT_TRUE(t.block->IsWordWrap());
    EXPECT_NEAR(t.block->ParagraphWidth(), 40, 1e-9);
    EXPECT_GT(t.block->Paragraph(0).Lines().Size(), 1u);

    // Lines that the wrap pushes past the page's foot move the block up onto the page, and no further.
    TBlock low(Body("<p>milk</p>"), 0, false, {1, 0, 0, 1, 560, 5});
    low.root->isPage = true;
    ASSERT_OK(low.block->Replace(4, 0, u" and bread"));
    EXPECT_GT(low.block->Paragraph(0).Lines().Size(), 1u);
    CPdfMatrix lowToRoot;
    ASSERT_OK(CPdfLayoutRoot::CalcCTM(*low.block, lowToRoot));
    const CPdfRect lowBox = lowToRoot.TransformBounds(low.block->BoundingBox());
    EXPECT_NEAR(lowBox.bottom, 0, 1e-6);
    EXPECT_NEAR(lowBox.right, 600, 1e-6);

    // Without wrap the width follows the widest paragraph.
    TBlock grown(Body("<p>milk</p>"));
    grown.root->isPage = true;
    ASSERT_OK(grown.block->Replace(4, 0, u" and"));
    EXPECT_NEAR(grown.block->ParagraphWidth(), Width(u"milk and"), 0.01);

    // A block running from 580 to 680 moves 80 to the left; one wider than the page, by the smaller correction.
    struct TCase {
        double left, width, movedLeft;
    };
    for (const TCase& c : {TCase{580, 100, 500}, TCase{-10, 700, 0}, TCase{-150, 700, -100}}) {
        SCOPED_TRACE(c.left);
        TBlock placed(Body("<p>milk</p>"), 0, true, {1, 0, 0, 1, c.left, 700});
        placed.root->isPage = true;
        ASSERT_OK(placed.block->SetParagraphWidth(c.width));
        CPdfMatrix toRoot;
        ASSERT_OK(CPdfLayoutRoot::CalcCTM(*placed.block, toRoot));
        EXPECT_NEAR(toRoot.TransformBounds(placed.block->BoundingBox()).left, c.movedLeft, 1e-6);
    }
}

TEST(VariableText, TextThatOutgrowsASmallPageStaysOnIt)
{
    // Words typed at the start of a line of 10 pt text, on pages with little room for them: a line's box is some
    // 15 pt high.
    const std::u16string_view line = u"milk and bread";
    const std::u16string_view typed = u"drink lime ";
    const double full = Width(typed) + Width(line);
    struct TCase {
        const char* what;
        CPdfRect page;
        double x;
        bool wraps;
        double left;
    };
    const TCase cases[] = {
        // Wrapped at the edge, two lines fit on the page: the block moves up, not sideways.
        {"two lines fit", {0, 0, 200, 40}, 80, true, 80},
        // Two lines' baselines fit, even at the page's whole width: the start stays, and what is cut is the room
        // above and below the text.
        {"baselines fit", {0, 0, 120, 20}, 40, true, 40},
        // One line fits across the page: the text stays one line and moves left until it ends at the edge.
        {"one line fits", {0, 0, full + 20, 20}, 60, false, 20},
        // At the edge it would take a line a word, across the page two: it takes the room to its left.
        {"page width saves lines", {0, 0, 120, 20}, 100, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TBlock t(Body("<p>" + std::string(line.begin(), line.end()) + "</p>"), 0, false, {1, 0, 0, 1, c.x, 5});
        t.root->isPage = true;
        t.root->page = c.page;
        ASSERT_OK(t.block->Replace(0, 0, std::u16string(typed)));
        EXPECT_EQ(t.Text(), std::u16string(typed) + std::u16string(line));
        EXPECT_EQ(t.block->IsWordWrap(), c.wraps);
        CPdfMatrix toRoot;
        ASSERT_OK(CPdfLayoutRoot::CalcCTM(*t.block, toRoot));
        const CPdfRect box = toRoot.TransformBounds(t.block->BoundingBox());
        EXPECT_NEAR(box.left, c.left, 1e-6);
        EXPECT_LE(box.right, c.page.right + 1e-6);
        // Every baseline lies on the page.
        const auto& lines = t.block->Paragraph(0).Lines();
        EXPECT_EQ(lines.Size(), c.wraps ? 2u : 1u);
        double baseline = 0;
        for (size_t i = 0; i < lines.Size(); ++i) {
            if (i > 0)
                baseline -= t.block->Paragraph(0).LineDistance(i - 1);
            const double y = toRoot.Transform({0, baseline}).y;
            EXPECT_GT(y, c.page.bottom) << i;
            EXPECT_LT(y, c.page.top) << i;
        }
    }

    // A line that already stands out above the page, whose block therefore moves no further, takes the page's width
    // from its left edge all the same.
    TBlock high(Body("<p>" + std::string(line.begin(), line.end()) + "</p>"), 0, false, {1, 0, 0, 1, 100, 5});
    high.root->isPage = true;
    high.root->page = {0, 0, 120, 15};
    ASSERT_OK(high.block->Replace(0, 0, std::u16string(typed)));
    CPdfMatrix toRoot;
    ASSERT_OK(CPdfLayoutRoot::CalcCTM(*high.block, toRoot));
    const CPdfRect box = toRoot.TransformBounds(high.block->BoundingBox());
    EXPECT_NEAR(box.left, 0, 1e-6);
    EXPECT_NEAR(box.right, 120, 1e-6);

    // Text that runs up a narrow page stays one line, moved down until it ends at the page's top.
    TBlock up(Body("<p>" + std::string(line.begin(), line.end()) + "</p>"), 0, false, {0, 1, -1, 0, 12, 60});
    up.root->isPage = true;
    up.root->page = {0, 0, 20, full + 20};
    ASSERT_OK(up.block->Replace(0, 0, std::u16string(typed)));
    EXPECT_FALSE(up.block->IsWordWrap());
    ASSERT_OK(CPdfLayoutRoot::CalcCTM(*up.block, toRoot));
    const CPdfRect upBox = toRoot.TransformBounds(up.block->BoundingBox());
    EXPECT_NEAR(upBox.bottom, 20, 1e-6);
    EXPECT_NEAR(upBox.top, full + 20, 1e-6);
}

TEST(VariableText, AParagraphHeldAfterItsBlockIsGoneAnswersErrors)
{
    CPdfVariableParagraphPtr kept;
    {
        TBlock t(Body("<p>milk</p><p>and</p>"));
        kept = PdfRetain(&t.block->Paragraph(1));
    }
    EXPECT_EQ(kept->Text(), u"and");
    EXPECT_EQ(kept->Relayout(), Unexpected);
    EXPECT_NE(kept->InsertText(0, u"x"), None);
    EXPECT_NE(kept->RemoveText(0, 1), None);
    CPdfStringBuffer text;
    EXPECT_NE(kept->ExtractText(0, 1, text), None);
    EXPECT_EQ(kept->Parent(), nullptr);
}

namespace {

/// Counts what it hears; one that leaves on hearing of the block's removal takes itself off.
struct TCountingObserver final : CPdfVariableTextBlock::IDataLengthObserver {
    void OnDataInserted(CPdfVariableTextBlock&, size_t, size_t) override { ++inserted; }
    void OnDataRemoved(CPdfVariableTextBlock&, size_t, size_t) override { ++removed; }
    void OnBlockRemoved(CPdfLayoutRoot&, CPdfVariableTextBlock& block) override
    {
        ++blockRemoved;
        if (leavesWithBlock)
            block.RemoveDataLengthObserver(*this);
    }

    int inserted = 0;
    int removed = 0;
    int blockRemoved = 0;
    bool leavesWithBlock = false;
};

}  // namespace

TEST(VariableText, ObserversHearEachEditOnceUntilRemovedAsOftenAsAdded)
{
    // Steps "+x" add and "-x" remove observer x; `hear` lists those that then hear an edit, each once.
    const struct {
        std::string_view steps, hear;
    } cases[] = {
        {"+a", "a"},         {"+a+a-a", "a"},     {"+a+a-a-a", ""},        {"+a-b", "a"},
        {"+a+b", "ab"},      {"+a+a+b-a", "ab"},  {"+a+a+b-a-a", "b"},     {"+a+b+c-b", "ac"},
        {"+a+b-a-b+c", "c"}, {"+a-a+b+b-b", "b"}, {"+a+b+a-a-b-a+a", "a"},
    };
    for (const auto& [steps, hear] : cases) {
        TBlock t(Body("<p>milk</p>"));
        TCountingObserver observers[3];
        for (size_t i = 0; i + 1 < steps.size(); i += 2) {
            TCountingObserver& observer = observers[steps[i + 1] - 'a'];
            if (steps[i] == '+')
                ASSERT_OK(t.block->AddDataLengthObserver(observer));
            else
                t.block->RemoveDataLengthObserver(observer);
        }
        ASSERT_OK(t.block->Replace(1, 1, u"a"));
        for (size_t k = 0; k < 3; ++k) {
            const int expected = hear.find(char('a' + k)) != std::string_view::npos ? 1 : 0;
            EXPECT_EQ(observers[k].inserted, expected) << steps << " " << char('a' + k);
            EXPECT_EQ(observers[k].removed, expected) << steps << " " << char('a' + k);
        }
    }

    // Told that the block left its tree, each observer may take itself off meanwhile.
    for (const size_t count : {1, 3}) {
        TBlock t(Body("<p>milk</p>"));
        TCountingObserver observers[3];
        for (size_t k = 0; k < count; ++k) {
            observers[k].leavesWithBlock = true;
            ASSERT_OK(t.block->AddDataLengthObserver(observers[k]));
        }
        ASSERT_OK(t.block->NotifyBlockRemoved(*t.root));
        ASSERT_OK(t.block->Replace(0, 0, u"x"));
        for (size_t k = 0; k < count; ++k) {
            EXPECT_EQ(observers[k].blockRemoved, 1) << count;
            EXPECT_EQ(observers[k].inserted, 0) << count;
        }
    }
}

TEST(VariableText, TextMatrixReadsBackToTheBit)
{
    const CPdfMatrix cases[] = {
        {},
        {1, 0, 0, 1, 72, -0.0},
        {1, -0.0, 0, 1, 5, 6},
        {12, 0, 0, 12, 72, 700},
        {-1, 0, 0, -1, 10, 20},
        {0.5, 0.25, -0.25, 0.5, 0, 0},
    };
    for (const CPdfMatrix& matrix : cases) {
        auto block = PdfMake<CDejaVuBlock>();
        ASSERT_OK(block->SetTextMatrix(matrix));
        const CPdfMatrix read = block->TextMatrix();
        EXPECT_EQ(std::memcmp(&read, &matrix, sizeof(CPdfMatrix)), 0) << matrix.a << " " << matrix.b << " " << matrix.f;
    }
}
