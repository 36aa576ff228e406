/*
 * Tests how annotations are drawn, mostly by building small PDFs in memory and reading pixels
 * back. One test paints each appearance in its own colour, finds that colour's bounding box in our
 * render and in pdftoppm's, and compares the two at four page rotations. Another checks the
 * placement matrix directly, with exact numbers. The remaining two draw a pressed link over a
 * prepared background and a page whose annotation list contains unusable references.
 */
#include "annotations/annotation.h"
#include "annotations/appearance.h"
#include "content/graphics_operator_executor.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/picture.h"
#include "support/render.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

/// The box of the pixels that are near a colour; nothing when none is.
std::optional<CPdfRect> PaintedBox(const CPicture& picture, uint32_t color)
{
    // Rows count downwards here, so `bottom` holds the smallest row, the upper edge of the
    // picture. This does no harm as long as both boxes being compared come from this function.
    std::optional<CPdfRect> box;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (ColorDistance(picture.At(x, y), color) < 40) {
                // A pixel covers a unit square, so a single match at (3, 4) gives the box 3, 4, 4,
                // 5 rather than an empty one.
                const CPdfRect pixel{double(x), double(y), x + 1.0, y + 1.0};
                if (!box)
                    box = pixel;
                box->Include(pixel.LowerLeft());
                box->Include(pixel.UpperRight());
            }
    return box;
}

// The colour is also the key by which a case is found in the picture. A new case needs one that is
// far from the others, from the yellow and black of the state dictionary and from the white paper.
struct TAppearanceCase {
    const char* name;
    uint32_t color;      ///< What the appearance paints over its whole BBox.
    const char* stream;  ///< BBox, Matrix and the like.
    const char* entries;
};

/// Each fills its whole BBox, so the painted box is where the appearance was placed.
const TAppearanceCase kCases[] = {
    {"offset box", 0xFFFF0000, "/BBox [50 50 90 70]", "/Rect [10 10 50 30]"},
    {"turning matrix", 0xFF00FF00, "/BBox [0 0 20 10] /Matrix [0 1 -1 0 0 0]", "/Rect [60 10 80 60]"},
    {"no rotation", 0xFF0000FF, "/BBox [100 100 140 120]", "/Rect [100 20 140 40] /F 16"},
    {"no rotation, turning", 0xFFFF00FF, "/BBox [0 0 20 10] /Matrix [0 1 -1 0 0 0]", "/Rect [150 40 160 60] /F 16"},
    {"singular matrix", 0xFF00FFFF, "/BBox [0 0 10 10] /Matrix [0 0 0 0 5 5]", "/Rect [20 60 40 80]"},
};

// The integer division yields 1 only for a channel of 255 and 0 for anything less, so only fully
// on or off channels survive: 0xFFFF00FF becomes "1 0 1 rg". The alpha byte is ignored.
std::string ColorOperator(uint32_t color)
{
    return std::to_string((color >> 16 & 0xFF) / 255) + " " + std::to_string((color >> 8 & 0xFF) / 255) + " " +
           std::to_string((color & 0xFF) / 255) + " rg";
}

std::string PageWithAppearances(int rotation)
{
    CPdfBuilder pdf;
    std::string annots;
    for (const TAppearanceCase& c : kCases) {
        // The fill reaches far beyond every BBox, so the edges of the painted area come from
        // clipping to the BBox, not from the path.
        const std::string fill = ColorOperator(c.color) + " -1000 -1000 3000 3000 re f";
        const int stream = pdf.AddStream(std::string("/Type /XObject /Subtype /Form ") + c.stream, fill);
        annots += Ref(pdf.Add(std::string("<< /Type /Annot /Subtype /Square ") + c.entries + " /AP << /N " +
                              Ref(stream) + " >> >>")) +
                  " ";
    }
    // A state dictionary, whose chosen state is drawn and whose other state is not.
    const int on = pdf.AddStream("/BBox [0 0 1 1]", "1 1 0 rg 0 0 1 1 re f");
    const int off = pdf.AddStream("/BBox [0 0 1 1]", "0 0 0 rg 0 0 1 1 re f");
    annots += Ref(pdf.Add("<< /Type /Annot /Subtype /Square /Rect [170 70 190 90] /AS /On /AP << /N << /On " + Ref(on) +
                          " /Off " + Ref(off) + " >> >> >>"));
    // The page has no content of its own, so every colour found comes from an annotation. The
    // sides differ, so a quarter turn also swaps the picture's width and height.
    pdf.AddPage("", "", "/MediaBox [0 0 200 100] /Rotate " + std::to_string(rotation) + " /Annots [" + annots + "]");
    return pdf.Build();
}

TEST(AnnotationAppearance, PlacesBoxesAsPdftoppmDoes)
{
    for (const int rotation : {0, 90, 180, 270}) {
        const std::string pdf = PageWithAppearances(rotation);
        const CPicture ours = Render(pdf, {.annotations = true});
        const CPicture theirs = DrawWithPdftoppm(pdf);
        // Yellow stands for the chosen state of the state dictionary. Cyan is left out because the
        // singular matrix must paint nothing.
        for (const uint32_t color : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF00FFu, 0xFFFFFF00u}) {
            const std::optional<CPdfRect> expected = PaintedBox(theirs, color);
            const std::optional<CPdfRect> actual = PaintedBox(ours, color);
            // Must stay an ASSERT: the lines below dereference both optionals.
            ASSERT_TRUE(expected && actual) << rotation << " " << std::hex << color;
            EXPECT_NEAR(actual->left, expected->left, 2) << rotation << " " << std::hex << color;
            EXPECT_NEAR(actual->bottom, expected->bottom, 2) << rotation << " " << std::hex << color;
            EXPECT_NEAR(actual->right, expected->right, 2) << rotation << " " << std::hex << color;
            EXPECT_NEAR(actual->top, expected->top, 2) << rotation << " " << std::hex << color;
        }
        EXPECT_FALSE(PaintedBox(ours, 0xFF00FFFF)) << "the singular matrix draws nothing, at " << rotation;
        EXPECT_FALSE(PaintedBox(ours, 0xFF000000)) << "the state that is not chosen, at " << rotation;
    }
}

TEST(AnnotationAppearance, TransformsOntoTheRectangle)
{
    const struct {
        CPdfRect bbox;
        CPdfMatrix matrix;
        CPdfRect rect;
        int32_t rotation;
        // Only the step that fits the transformed box to the rectangle, without `matrix` itself.
        // In the second case the matrix turns the box into -50..0 by 0..100; scaling by 2 and
        // moving by 100 gives 0..100 by 0..200. The 45 degree case expects the same result as 0.
        CPdfMatrix expected;
    } cases[] = {
        {{0, 0, 100, 50}, {}, {10, 20, 210, 70}, 0, {2, 0, 0, 1, 10, 20}},
        {{0, 0, 100, 50}, {0, 1, -1, 0, 0, 0}, {0, 0, 100, 200}, 0, {2, 0, 0, 2, 100, 0}},
        {{0, 0, 100, 50}, {}, {10, 20, 210, 70}, 45, {2, 0, 0, 1, 10, 20}},
        // The upper-left corner (10, 70) stays where it is while the content turns.
        {{0, 0, 100, 50}, {}, {10, 20, 210, 70}, 90, {0, 2, -1, 0, 60, 70}},
    };
    for (const auto& c : cases) {
        CPdfMatrix result;
        ASSERT_TRUE(CPdfAnnotationAppearanceBase::Transform(c.bbox, c.matrix, c.rect, c.rotation, result));
        EXPECT_EQ(result, c.expected) << c.rotation;
    }
    // A recognisable value, to show that a failed call leaves the result alone. The first box has
    // no width; in the second call the matrix sends every y to 0, so the transformed box has no
    // height to scale.
    CPdfMatrix untouched{7, 0, 0, 7, 0, 0};
    EXPECT_FALSE(CPdfAnnotationAppearanceBase::Transform({0, 0, 0, 5}, {}, {0, 0, 1, 1}, 0, untouched));
    EXPECT_FALSE(CPdfAnnotationAppearanceBase::Transform({0, 0, 5, 5}, {1, 0, 2, 0, 0, 0}, {0, 0, 1, 1}, 0, untouched));
    EXPECT_EQ(untouched, (CPdfMatrix{7, 0, 0, 7, 0, 0}));
}

TEST(AnnotationAppearance, ShowsAPressedLinkByItsHighlightMode)
{
    constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kRed = 0xFFFF0000, kCyan = 0xFF00FFFF;
    // Probes over the paper, over the black right half, on the left border and just inside the right border.
    const CPdfPoint probes[] = {{40, 50}, {60, 50}, {21, 50}, {77, 50}};
    const struct {
        const char* mode;
        // In the order of `probes`. Inverting turns the red border cyan and swaps black and white.
        uint32_t colors[4];
    } cases[] = {
        {"/N", {kWhite, kBlack, kRed, kBlack}},
        {"/I", {kBlack, kWhite, kCyan, kWhite}},  // The whole box inverted.
        {"/O", {kWhite, kBlack, kCyan, kBlack}},  // Only an outline of the border width.
        {"/P", {kWhite, kBlack, kRed, kWhite}},   // Light bevels along the bottom and right.
    };
    for (const auto& c : cases) {
        CPdfBuilder pdf;
        // There is no /AP, so the border and the highlight are all the link has to show. The
        // border is 2 wide: x = 21 lies on it, while x = 77 is just short of the right one, which
        // starts at 78.
        const int link = pdf.Add(std::string("<< /Type /Annot /Subtype /Link /Rect [20 20 80 80] /Border [0 0 2] "
                                             "/C [1 0 0] /H ") +
                                 c.mode + " >>");
        pdf.AddPage("", "", "/Annots [" + Ref(link) + "]");
        const CPdfDocumentPtr document = OpenDocument(pdf.Build());
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        ASSERT_OK(LoadPage(*document)->GetAnnotation({uint32_t(link), 0}, annotation));

        CPicture picture(100, 100);
        const TPdfBitmap bitmap = picture.Bitmap();
        CPdfGraphics graphics;
        // Flips y, since PDF coordinates grow upwards and picture rows downwards.
        ASSERT_OK(graphics.Init({1, 0, 0, -1, 0, 100}, &bitmap));
        // The background has to be there before the link is drawn, because inversion works on what
        // is already painted. Without it, /I would turn the probe at x = 60 black instead of
        // white.
        ASSERT_OK(CPdfGraphicsOperatorExecutor(*document, graphics).Exec(AsBytes("0 g 50 0 50 100 re f"), true));
        ASSERT_OK(annotation->Draw(graphics, CPdfAnnotation::TAppearanceMode::Down, 0));
        for (size_t i = 0; i < std::size(probes); ++i) {
            // The unit square above y = 50 lands in row 49, hence 99 rather than 100.
            const uint32_t color = picture.At(int(probes[i].x), 99 - int(probes[i].y));
            EXPECT_LT(ColorDistance(color, c.colors[i]), 40)
                << c.mode << " at " << probes[i].x << std::hex << " " << color;
        }
    }
}

TEST(AnnotationAppearance, DrawsThePageBesideReferencesToObjectsThatNoFileHolds)
{
    CPdfBuilder pdf;
    const int red = pdf.AddStream("/BBox [0 0 1 1]", "1 0 0 rg 0 0 1 1 re f");
    const int square = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [60 20 80 40] /AP << /N " + Ref(red) + " >> >>");
    // The first number is 2^32 + 1 and the last generation is 2^32; cut to 32 bits, they would
    // pass for object 1, generation 0. The good reference stands between bad ones, so neither kind
    // may end the loading of the list.
    pdf.AddPage("0 0 1 rg 10 10 30 30 re f", "",
                "/MediaBox [0 0 100 100] /Annots [4294967297 0 R 2147483647 0 R " + Ref(square) + " 1 4294967296 R]");
    const CPicture picture = Render(pdf.Build(), {.annotations = true});
    // Row 75 is about y = 25, inside the blue square of the page content; row 70 below is about y
    // = 30, inside the red annotation. Both points are well away from edges, so the colours can be
    // compared exactly.
    EXPECT_EQ(picture.At(25, 75), 0xFF0000FFu);
    EXPECT_EQ(picture.At(70, 70), 0xFFFF0000u);
}

}  // namespace
