/*
 * Checks the geometry that the layout and text objects report against what pdftoppm paints or
 * against positions worked out by hand. The tests build a small PDF in memory, open it as an
 * editable document, load its page and ask for its layout or its rich text. The layout tests find
 * a block through LastLeaf, carry its box into page space with PageBox and, where there is paint
 * to compare, measure it with ExpectBoxFitsPaint. The text tests ask for the quadrilaterals of
 * characters by offset, and most of them then click at a point and check the offset that comes
 * back.
 */
#include "layout/page_layout.h"
#include "layout/shading_layout.h"
#include "structure/page_rich_text.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/test_document.h"

using enum TPdfError;

namespace {

// A double, so that dividing an integer pixel index by it keeps the half points: pixel 41 begins
// at 20.5, not 20.
constexpr double kPixelsPerPoint = 2;  // pdftoppm at 144 dots an inch.
// PaintedBox turns rows into heights with this value, so it gives right answers for pages 100
// points high and no others.
constexpr double kPageSize = 100;
constexpr double kSlack = 2 / kPixelsPerPoint;  // Two pixels.

// The colour runs from red at x = 0 to blue at x = 100 and is (0.5, 0, 0.5) halfway. No part of it
// is white, so PaintedBox sees the whole of what a clip lets through.
constexpr std::string_view kShading =
    "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
    "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";

// The shading is in the resources of each page built here, so a content stream may use /Sh without
// further setup.
std::string OnePage(std::string_view content)
{
    CPdfBuilder pdf;
    pdf.AddPage(content, kShading);
    return pdf.Build();
}

/// The box of the pixels that pdftoppm does not leave white, in page space; null when it paints nothing.
std::optional<CPdfRect> PaintedBox(std::string_view pdf)
{
    const CPicture picture = DrawWithPdftoppm(pdf, int(72 * kPixelsPerPoint));
    // Left empty until the first painted pixel, which then seeds the box. Starting from a zero
    // rectangle would stretch each result to the page's origin.
    std::optional<CPdfRect> box;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (picture.At(x, y) == CPicture::kWhite)
                continue;
            // Rows count down from the top while page space counts up from the bottom, so y is
            // flipped and the pixel's lower edge comes from y + 1. Pixel (40, 20) covers 20 to
            // 20.5 across and 89.5 to 90 up.
            const CPdfRect pixel{x / kPixelsPerPoint, kPageSize - (y + 1) / kPixelsPerPoint, (x + 1) / kPixelsPerPoint,
                                 kPageSize - y / kPixelsPerPoint};
            box = box ? CPdfRect{std::min(box->left, pixel.left), std::min(box->bottom, pixel.bottom),
                                 std::max(box->right, pixel.right), std::max(box->top, pixel.top)}
                      : pixel;
        }
    }
    return box;
}

/// The last block of the tree that has no children, depth first.
CPdfLayoutBlock* LastLeaf(CPdfLayoutElement& element)
{
    // The index is tested before it is decremented, so the loop ends cleanly at zero although
    // size_t cannot go negative, and an element without children falls through to null.
    for (size_t i = element.ChildrenCount(); i-- > 0;) {
        CPdfLayoutElement& child = *element.Child(i);
        if (child.ChildrenCount() == 0)
            return child.AsLayoutBlock();
        // A subtree that yields no leaf block does not end the search; the loop goes on to the
        // sibling before it.
        if (CPdfLayoutBlock* leaf = LastLeaf(child))
            return leaf;
    }
    return nullptr;
}

// A block's bounding box is in the block's own coordinates, so it needs the matrix in force there
// before it can be compared with paint. Under a turn the result is the upright rectangle around
// the turned box, which may be larger than the shape itself.
CPdfRect PageBox(CPdfLayoutBlock& block)
{
    CPdfMatrix matrix;
    REQUIRE_OK(CPdfLayoutRoot::CalcCTM(block, matrix));
    return matrix.TransformBounds(block.BoundingBox());
}

/// How close a box comes to the paint: within two pixels, or outside it at any distance.
enum class TFit { Tight, Encloses };

/// The block's box encloses what pdftoppm paints, less two of its pixels.
void ExpectBoxFitsPaint(CPdfLayoutBlock& block, std::string_view pdf, std::string_view what, TFit fit = TFit::Tight)
{
    const std::optional<CPdfRect> painted = PaintedBox(pdf);
    ASSERT_TRUE(painted) << what;
    const CPdfRect box = PageBox(block);
    // The sign in outward makes a positive difference mean "further out" on all four sides. With
    // paint starting at x = 20, a left edge at 21.5 gives -1.5 and fails as cutting in, 19.5 gives
    // 0.5 and passes, and 18 gives 2, which fails when the fit is Tight but passes for Encloses.
    const auto expectNear = [&](double found, double drawn, double outward, std::string_view side) {
        EXPECT_GE(outward * (found - drawn), -kSlack) << what << ": " << side << " cuts into the paint";
        if (fit == TFit::Tight) {
            EXPECT_LE(outward * (found - drawn), kSlack) << what << ": " << side << " lies beyond the paint";
        }
    };
    expectNear(box.left, painted->left, -1, "left");
    expectNear(box.bottom, painted->bottom, -1, "bottom");
    expectNear(box.right, painted->right, 1, "right");
    expectNear(box.top, painted->top, 1, "top");
}

}  // namespace

TEST(PageGeometry, BoxesThroughTheMatrixEncloseWhatIsPainted)
{
    std::vector<std::pair<std::string, TFit>> cases;
    // Three caps by three joins by two paths make 18 cases. The open corner tests the joins, the
    // curve tests bounds that lie off its control points, and the ends of both test the caps.
    for (const char* cap : {"0 J", "1 J", "2 J"}) {
        for (const char* join : {"0 j", "1 j", "2 j"}) {
            cases.emplace_back(std::string("8 w ") + cap + " " + join + " 20 20 m 50 80 l 80 20 l S", TFit::Tight);
            cases.emplace_back(std::string("6 w ") + cap + " " + join + " 20 20 m 20 80 60 90 80 30 c S", TFit::Tight);
        }
    }
    // The first two share a corner of about 14 degrees, whose miter is about 8.2 times the line
    // width. That is under the default limit of 10, so the tip reaches x = 92 or so, but over the
    // limit of 5. The filled curve peaks at y = 72.5 although its control points lie at 90, so a
    // box around the control points would fail.
    const std::string_view tight[] = {
        "8 w 20 50 m 60 50 l 20 60 l S",                             // A miter within the limit.
        "8 w 5 M 20 50 m 60 50 l 20 60 l S",                         // And one beyond, cut to a bevel.
        "20 20 m 20 90 80 90 80 20 c f",                             // Filled curve, its extremes between the points.
        "4 w 1 J 20 50 m 40 50 60 50 80 50 c S",                     // A flat curve.
        "10 w 1 J 50 50 m 50 50 l S",                                // A round-capped dot.
        "2 0 0 1 10 0 cm 4 w 2 J 10 50 m 30 70 l S",                 // A pen stretched by the matrix.
        "0.7071 0.7071 -0.7071 0.7071 50 10 cm 6 w 0 0 m 50 0 l S",  // A turned one.
        "q 20 30 40 30 re W n /Sh sh Q",                             // A shading cut by the clip.
        "q 2 0 0 2 0 0 cm 30 30 m 45 15 l 15 15 l h W n /Sh sh Q",   // A scaled triangle clip.
    };
    for (const std::string_view content : tight)
        cases.emplace_back(content, TFit::Tight);
    // Clips narrow a shading by their boxes, which enclose where two of them overlap.
    cases.emplace_back("q 10 10 30 80 re W n 0 0 m 100 100 l 100 0 l h W n /Sh sh Q", TFit::Encloses);
    // In the enclosing case the rectangle spans 10 to 40 by 10 to 90 and the triangle keeps what
    // lies under the diagonal. The paint therefore stops at y = 40 while the overlap of the two
    // boxes reaches 90, which a Tight fit would reject.
    for (const auto& [content, fit] : cases) {
        const std::string pdf = OnePage(content);
        const CPdfDocumentPtr document = OpenEditableDocument(pdf);
        // Page and layout are declared after the document, so they are released before it.
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        CPdfLayoutBlock* block = LastLeaf(*layout);
        ASSERT_TRUE(block) << content;
        ExpectBoxFitsPaint(*block, pdf, content, fit);
    }
}

TEST(PageGeometry, ABoxFollowsAWidthSetInFront)
{
    // The width operator stands before the path, and in the second case also inside q and Q. The
    // first line's top goes from 51 to 56. The second has a mitered apex, whose tip rises by about
    // 2.24 times half the width, from about 82.2 to 93.4. Both gain more than the 4 points asked
    // for below.
    for (const char* content : {"2 w 1 J 20 50 m 80 50 l S", "q 2 w 0 j 20 20 m 50 80 l 80 20 l S Q"}) {
        const CPdfDocumentPtr document = OpenEditableDocument(OnePage(content));
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageLayout> layout;
        ASSERT_OK(page->GetLayout(true, layout));
        CPdfLayoutBlock* block = LastLeaf(*layout);
        ASSERT_TRUE(block);
        const CPdfRect before = PageBox(*block);
        ASSERT_OK(layout->SetLineWidth(12, block));
        // Measured before SaveChanges, so the box has to follow the edit in memory and not just
        // after the content is written.
        EXPECT_GT(PageBox(*block).top, before.top + 4) << content;
        ASSERT_OK(layout->SaveChanges());
        // The same block is then held against a fresh drawing of the saved bytes, which shows that
        // the new width reached the file and agrees with the box.
        ExpectBoxFitsPaint(*block, SavedBytes(*document), content);
    }
}

TEST(PageGeometry, HitsWhatPdftoppmShowsAtThePoint)
{
    // A grey square under an even-odd ring of red, a blue stroke over both, and a green square clipped to its left
    // half.
    const std::string content = "0.5 g 10 10 60 60 re f "
                                "1 0 0 rg 20 20 40 40 re 30 30 20 20 re f* "
                                "0 0 1 RG 6 w 0 50 m 90 50 l S "
                                "q 70 70 10 20 re W n 0 1 0 rg 70 70 20 20 re f Q";
    const std::string pdf = OnePage(content);
    // At 72 dots an inch one pixel is one point, so the pixel indexes below are also page
    // coordinates.
    const CPicture picture = DrawWithPdftoppm(pdf, 72);
    const CPdfDocumentPtr document = OpenEditableDocument(pdf);
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    ASSERT_OK(page->GetLayout(true, layout));

    // Gives the colour a hit element should show at the point. No element stands for bare paper,
    // so a miss is compared with white just as a hit is compared with its paint.
    const auto colorOf = [&](CPdfLayoutElement* element) {
        if (!element)
            return CPicture::kWhite;
        CPdfLayoutGraphicsState state;
        REQUIRE_OK(element->AsLayoutBlock()->GetGraphicsState(state));
        uint32_t argb = 0;
        // The painting operator is the last one of the block, and this content strokes with S
        // alone, so any other name means that the fill colour counts.
        const bool stroked = element->AsLayoutBlock()->Last()->Name() == "S";
        REQUIRE_OK(stroked ? state.StrokeColor(*layout, argb) : state.FillColor(*layout, argb));
        return argb;
    };
    // The flat colours of the page, with the paper first. A pixel near none of them is a blend at
    // an edge, where no single element is the right answer.
    const uint32_t solids[] = {CPicture::kWhite, 0xFF808080, 0xFFFF0000, 0xFF0000FF, 0xFF00FF00};
    int compared = 0;
    for (int y = 1; y < 100; y += 3) {
        for (int x = 1; x < 100; x += 3) {
            // Row 99 - y covers heights y to y + 1, so the pixel's centre is the point tried
            // below: y = 1 reads row 98 and asks at 1.5.
            const uint32_t shown = picture.At(x, 99 - y);
            if (std::ranges::none_of(solids, [&](uint32_t solid) { return ColorDistance(solid, shown) <= 2; }))
                continue;  // An edge, smoothed.
            const CPdfPoint point{x + 0.5, y + 0.5};
            // Two samples matter most. At (40.5, 40.5), in the hole of the ring, the grey square
            // has to be found through it, and at (85.5, 79.5), inside the green rectangle but
            // outside its clip, nothing may be found. The tolerance of 2 absorbs rounding, as 0.5
            // grey falls between 127 and 128.
            EXPECT_LE(ColorDistance(colorOf(layout->ElementAtPoint(point, 0.25, CPdfLayoutRoot::kAnyElement)), shown),
                      2)
                << point.x << " " << point.y;
            ++compared;
        }
    }
    // The grid has 33 by 33 points, 1089 in all. This bound keeps the test from passing on a
    // picture where nearly every sample was skipped.
    EXPECT_GT(compared, 900);
}

TEST(PageGeometry, AShadingClippedAwayHasNoBoxAndNoHit)
{
    // The clips span 10 to 30 and 50 to 70 on both axes, so they share no point and the shading
    // has nowhere to paint.
    const std::string pdf = OnePage("q 10 10 20 20 re W n q 50 50 20 20 re W n /Sh sh Q Q");
    ASSERT_FALSE(PaintedBox(pdf));
    const CPdfDocumentPtr document = OpenEditableDocument(pdf);
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfAutoReleasePtr<CPdfPageLayout> layout;
    ASSERT_OK(page->GetLayout(true, layout));
    CPdfLayoutBlock* shading = LastLeaf(*layout);
    ASSERT_TRUE(shading && shading->AsShadingLayout());
    const CPdfRect box = shading->BoundingBox();
    // Accepts any box without area, whether its sides coincide or have crossed over.
    EXPECT_FALSE(box.left < box.right && box.bottom < box.top);
    // The point lies inside the inner clip but outside the outer one, so a search that looked at
    // the innermost clip alone would report a hit.
    EXPECT_EQ(layout->ElementAtPoint({60, 60}, 0.25, CPdfLayoutRoot::kAnyElement), nullptr);
}

TEST(PageGeometry, GlyphsOfAStandardFontStandWhereTheyAreDrawnWhateverTheirEncodingNames)
{
    // Names that the standard font does not know, such as ".notdef" for the space, advance by the width of the
    // glyph at that code in the font's own encoding, as drawing does.
    for (const char* font : {"/BaseFont /Helvetica /Encoding << /Differences [32 /.notdef] >>",
                             "/BaseFont /Times-Roman /Encoding << /BaseEncoding /WinAnsiEncoding /Differences "
                             "[32 /.notdef 72 /H] >>",
                             "/BaseFont /Helvetica /Encoding << /Differences [32 /unknownglyph] >>"}) {
        CPdfBuilder pdf;
        // If the space advanced by nothing in Helvetica, the second H would stand 5.56 points too
        // far left, well past the slack of one point.
        pdf.AddPage("BT /F1 20 Tf 5 40 Td (H H H) Tj ET",
                    std::string("/Font << /F1 << /Type /Font /Subtype /Type1 ") + font + " >> >>",
                    "/MediaBox [0 0 100 100]");
        const std::string bytes = pdf.Build();
        // The middle of each run of painted columns, in points.
        const CPicture picture = DrawWithPdftoppm(bytes, int(72 * kPixelsPerPoint));
        std::vector<double> drawn;
        int start = -1;
        // Runs one column past the picture. That extra column counts as unpainted and closes a run
        // that touches the right edge, while the bound in the inner loop keeps At from being
        // called for it.
        for (int x = 0; x <= picture.Width(); ++x) {
            bool painted = false;
            for (int y = 0; x < picture.Width() && y < picture.Height() && !painted; ++y)
                painted = picture.At(x, y) != CPicture::kWhite;
            if (painted && start < 0)
                start = x;
            if (!painted && start >= 0) {
                // x is the first blank column after the run, so start and x are its two edges: 12
                // and 38 give a middle of 12.5 points.
                drawn.push_back((start + x) / 2.0 / kPixelsPerPoint);
                start = -1;
            }
        }
        // The crossbar joins the stems of an H, so each letter makes one run and the spaces make
        // none.
        ASSERT_EQ(drawn.size(), 3u) << font;

        const CPdfDocumentPtr document = OpenEditableDocument(bytes);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageRichText> text;
        ASSERT_OK(page->GetText(true, text));
        ASSERT_TRUE(text);
        ASSERT_EQ(text->ContentLength(), 5u) << font;
        // The letters are at offsets 0, 2 and 4, with the spaces between them. Middles can be
        // compared because an H sits about centred in its advance width.
        for (size_t i = 0; i < 3; ++i) {
            CPdfVector<CPdfQuadrilateral> boxes;
            ASSERT_OK(text->GetQuadrilaterals(2 * i, 1, boxes));
            ASSERT_EQ(boxes.Size(), 1u) << font;
            const CPdfRect box = boxes[0].BoundingRect();
            EXPECT_NEAR((box.left + box.right) / 2, drawn[i], kSlack) << font << ": glyph " << 2 * i;
        }
    }
}

TEST(PageGeometry, AWordGapBeforeAShownSpaceWidensTheSpaceNotTheGlyphBeforeIt)
{
    // In Helvetica at 24 points "Bo" is 29.352 wide, "w" 17.328 and a space 6.672.
    const std::pair<const char*, double> cases[] = {
        {"[(Bow) -3653 ( 936)] TJ", 87.672},
        {"[(Bow) -3653 (  936)] TJ", 87.672},
        {"(Bow) Tj 60 0 Td ( 936) Tj", 60 - 29.352 - 17.328},
    };
    for (const auto& [shown, gap] : cases) {
        CPdfBuilder pdf;
        pdf.AddPage(std::string("BT /F1 24 Tf 10 50 Td ") + shown + " ET",
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
                    "/MediaBox [0 0 300 100]");
        const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageRichText> text;
        ASSERT_OK(page->GetText(true, text));
        ASSERT_TRUE(text);
        // Gives an empty rectangle when the character does not have exactly one shape, so that the
        // comparisons below fail.
        const auto shape = [&](size_t offset) {
            CPdfVector<CPdfQuadrilateral> boxes;
            REQUIRE_OK(text->GetQuadrilaterals(offset, 1, boxes));
            return boxes.Size() == 1 ? boxes[0].BoundingRect() : CPdfRect{};
        };
        const CPdfRect w = shape(2);
        EXPECT_NEAR(w.left, 10 + 29.352, 0.01) << shown;
        EXPECT_NEAR(w.right, 10 + 29.352 + 17.328, 0.01) << shown << ": the glyph's own width";
        // The space starts where the "w" ends, so the gap belongs to the space.
        EXPECT_NEAR(shape(3).left, w.right, 0.01) << shown;
        // Counted from the end, because one case has one space before "936" and another has two:
        // the "9" is at offset 4 or 5.
        const size_t nine = text->ContentLength() - 3;
        // The "9" comes after the gap and nine - 3 spaces. In the first case that is 56.68 +
        // 87.672 + 6.672 = 151.024.
        EXPECT_NEAR(shape(nine).left, w.right + gap + 6.672 * double(nine - 3), 0.01) << shown;
        // A click in the gap finds the space, or the caret in front of it.
        uint64_t offset = 0;
        ASSERT_OK(text->GetContentOffset({w.right + gap / 2, 55}, false, offset)) << shown;
        EXPECT_TRUE(offset == 3 || offset == 4) << shown << ": " << offset;
    }
}

TEST(PageGeometry, AGlyphThatDoesNotAdvanceHasAShapeWithoutWidthWhereItIsDrawn)
{
    // "A" advances by nothing, "B" by 6.67 at 10 points: each "A" is found with its shape at its place.
    for (const char* shown : {"(ABA) Tj", "[(A) -500 (BA)] TJ", "(A) Tj 5 0 Td (BA) Tj"}) {
        CPdfBuilder pdf;
        pdf.AddPage(std::string("BT /F1 10 Tf 10 50 Td ") + shown + " ET",
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
                    "/Widths [0 667] >> >>",
                    "/MediaBox [0 0 100 100]");
        const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageRichText> text;
        ASSERT_OK(page->GetText(true, text));
        ASSERT_TRUE(text);
        CPdfVector<CPdfLogicalStructureFragment::Range> found;
        ASSERT_OK(text->FindAll(u"A", true, false, found));
        ASSERT_EQ(found.Size(), 2u) << shown;
        CPdfVector<CPdfQuadrilateral> b;
        // The "B" comes just before the second "A" in all three strings.
        ASSERT_OK(text->GetQuadrilaterals(found[1].offset - 1, 1, b));
        ASSERT_EQ(b.Size(), 1u) << shown;
        // The right edge of the "B" is where the second "A" is drawn, since nothing lies between
        // them.
        const double places[] = {b[0].BoundingRect().left, b[0].BoundingRect().right};
        for (size_t i = 0; i < 2; ++i) {
            CPdfVector<CPdfQuadrilateral> boxes;
            ASSERT_OK(text->GetQuadrilaterals(found[i].offset, found[i].length, boxes));
            ASSERT_EQ(boxes.Size(), 1u) << shown << ": hit " << i;
            const CPdfRect box = boxes[0].BoundingRect();
            EXPECT_NEAR(box.left, i == 0 ? 10 : places[1], 0.01) << shown << ": hit " << i;
            EXPECT_NEAR(box.right, box.left, 0.01) << shown << ": hit " << i;
            // The shape has lost its width but must keep its height, or there would be nothing to
            // click.
            EXPECT_GT(box.top - box.bottom, 5) << shown << ": hit " << i;
            // Starts at a value that no right answer can have, so an offset left unset fails the
            // check.
            uint64_t offset = 99;
            ASSERT_OK(text->GetContentOffset({box.left, (box.bottom + box.top) / 2}, false, offset)) << shown;
            EXPECT_TRUE(offset == found[i].offset || offset == found[i].offset + 1) << shown << ": " << offset;
        }
        EXPECT_NEAR(places[1] - places[0], 6.67, 0.01) << shown;
    }
}

TEST(PageGeometry, MarksStackedWhereALineBeginsAreEachClickedWhereTheirShapesStand)
{
    // "A" advances by nothing, as a mark does: two of them stacked where a move back begins a line, the upper raised or
    // lowered by a rise or by a move there and back, under matrices whose rounding puts the click a hair off the
    // shapes' edge. The centre of each shape is a click on it.
    const char* lifts[] = {"0.18 Ts (A) Tj 0 Ts 0.9 0 Td", "-0.3 Ts (A) Tj 0 Ts 0.9 0 Td",
                           "0 0.18 Td (A) Tj 0.9 -0.18 Td", "0 -0.2 Td (A) Tj 0.9 0.2 Td"};
    // No matrix, a scale, the same scale with narrowed text, a quarter turn and a half turn. The
    // offsets in the last two bring the turned text back onto the 200 point page.
    const char* matrices[] = {"", "0.9521 0 0 0.9615 0 0 cm", "0.9521 0 0 0.9615 0 0 cm 80 Tz",
                              "0 0.9521 -0.9615 0 190 0 cm", "-0.9521 0 0 -0.9615 199 199 cm"};
    for (const char* matrix : matrices) {
        for (const char* lift : lifts) {
            for (const char* x : {"10", "61.7", "100"}) {
                // "BB" is about 13.4 wide, but 5.2 0 Td counts from the start of the line, so the
                // marks land inside the first "B". With x = 10 they stand at 15.2 and the closing
                // "BB" starts at 16.1.
                const std::string content = std::string("q ") + matrix + " BT /F1 10.02 Tf 1 0 0 1 " + x +
                                            " 39.6277 Tm (BB) Tj 5.2 0 Td (A) Tj " + lift + " (BB) Tj ET Q";
                CPdfBuilder pdf;
                pdf.AddPage(
                    content,
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
                    "/Widths [0 667] >> >>",
                    "/MediaBox [0 0 200 200]");
                const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
                const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
                CPdfAutoReleasePtr<CPdfPageRichText> text;
                ASSERT_OK(page->GetText(true, text));
                ASSERT_TRUE(text);
                // The offsets of the marks are read from the extracted text, since the overlapping
                // pieces need not be taken in any order the test assumes. The scan goes upward, so
                // marks[0] is the smaller one.
                CPdfStringBuffer all;
                ASSERT_OK(text->Extract(0, text->ContentLength(), all));
                CPdfVector<uint64_t> marks;
                for (size_t i = 0; i < all.Length(); ++i) {
                    if (all[i] == u'A') {
                        ASSERT_OK(marks.Add(i));
                    }
                }
                ASSERT_EQ(marks.Size(), 2u) << content;
                for (const uint64_t mark : marks) {
                    CPdfVector<CPdfQuadrilateral> shape;
                    ASSERT_OK(text->GetQuadrilaterals(mark, 1, shape));
                    ASSERT_EQ(shape.Size(), 1u) << content;
                    // The mean of the corners is the centre under the turned matrices too,
                    // whichever corner comes first.
                    const auto& c = shape[0].corners;
                    const CPdfPoint centre{(c[0].x + c[1].x + c[2].x + c[3].x) / 4,
                                           (c[0].y + c[1].y + c[2].y + c[3].y) / 4};
                    uint64_t offset = 99;
                    ASSERT_OK(text->GetContentOffset(centre, false, offset)) << content << ": mark at " << mark;
                    // The two marks stand in one place: the caret goes before, between or after them.
                    EXPECT_GE(offset, marks[0]) << content;
                    EXPECT_LE(offset, marks[1] + 1) << content;
                }
            }
        }
    }
}

TEST(PageGeometry, GlyphsOfAFontWhoseDescriptorPutsItsDescentOnTheBaselineAreShapedWhereDrawn)
{
    // Descriptors that give 0 for one side of the text, as some converters write them: the shapes still enclose what
    // pdftoppm paints of "g" and "d", descenders and all, and a click on the tail of the "g" finds it.
    const char* descriptors[] = {"/Ascent 718 /Descent 0", "/Ascent 0 /Descent -207", "/Ascent 718 /Descent -207"};
    for (const char* extent : descriptors) {
        CPdfBuilder pdf;
        // The widths start at code 100, so "d" and "g" are both 556: at 40 points the "g" runs
        // from 10 to 32.24 and the "d" follows it.
        pdf.AddPage("BT /F1 40 Tf 10 30 Td (gd) Tj ET",
                    std::string("/Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /Helvetica /FirstChar 100 "
                                "/LastChar 103 /Widths [556 556 278 556] /FontDescriptor << /Type /FontDescriptor "
                                "/FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] /ItalicAngle 0 ") +
                        extent + " /CapHeight 718 /StemV 88 >> >> >>",
                    "/MediaBox [0 0 100 100]");
        const std::string bytes = pdf.Build();
        const std::optional<CPdfRect> painted = PaintedBox(bytes);
        ASSERT_TRUE(painted) << extent;
        const CPdfDocumentPtr document = OpenEditableDocument(bytes);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfAutoReleasePtr<CPdfPageRichText> text;
        ASSERT_OK(page->GetText(true, text));
        ASSERT_TRUE(text);
        CPdfVector<CPdfQuadrilateral> shapes;
        ASSERT_OK(text->GetQuadrilaterals(0, 2, shapes));
        ASSERT_FALSE(shapes.IsEmpty()) << extent;
        // The two characters may come back as one shape or as several, so their corners are
        // gathered into one box.
        CPdfRect box = shapes[0].BoundingRect();
        for (const CPdfQuadrilateral& shape : shapes) {
            for (const CPdfPoint corner : shape.corners)
                box.Include(corner);
        }
        // With a descent of 0 taken at its word, the shape would end on the baseline at y = 30 and
        // miss the tail. Both checks bound the box from one side, so a larger shape passes.
        EXPECT_LE(box.bottom, painted->bottom + kSlack) << extent << ": the tail of the g";
        EXPECT_GE(box.top, painted->top - kSlack) << extent << ": the stem of the d";
        uint64_t offset = 99;
        // Half the advance of the "g" puts the click at x = 21.12, and one point above the lowest
        // paint puts it in the tail.
        ASSERT_OK(text->GetContentOffset({10 + 0.556 * 40 / 2, painted->bottom + 1}, false, offset)) << extent;
        // Offset 0 is the caret before the "g" and 1 the caret after it; 99 would mean that
        // nothing was written.
        EXPECT_LE(offset, 1u) << extent;
    }
}
