/*
 * Builds small PDFs in memory, encodes a page of each as an XPS package, and checks the result by
 * its markup, by its stored images, or by setting a rendering of the package against pdftoppm's of
 * the same PDF. A test adds objects to a CPdfBuilder, names them in a page's resources and hands
 * the built bytes to the fixture's Encode. The fixture's `resources` receives what the encoding
 * stores, and the draw functions take no package as an argument, so they work on the last one
 * encoded. Tests that look into the packages of several pages therefore replace `resources` before
 * each encoding.
 */
#include "support/empty_jpeg2000.h"
#include "support/filter_harness.h"
#include "xps/export.h"

#include <regex>

namespace {

using XpsDrawing = CXpsApplication;
using PDF::XpsPixelFormat;

// Two pixels to a point: a page of 200 points is drawn 400 pixels wide, and edges at whole points
// fall between pixels.
constexpr int kDpi = 144;

// Takes a bare file name. The tests that embed or substitute a font read it from this directory,
// so the Liberation fonts must be installed there.
std::string FontFile(std::string_view name)
{
    return "/usr/share/fonts/truetype/liberation2/" + std::string(name);
}

/// One page of 200 × 200 points with these resources, and the objects that they name.
struct TPage {
    // Serves the failure trace; Build does not put it into the PDF.
    std::string_view name;
    std::string content;
    // The entries of the page's resource dictionary, without the brackets around them.
    std::string resources;
    // A page that sets entries of its own replaces this default as a whole, so it has to repeat
    // the MediaBox beside /Rotate or /Annots.
    std::string entries = "/MediaBox [0 0 200 200]";
};

// Adds the page to the caller's builder, so a second call with the same builder gives a PDF of two
// pages. Callers with several pages pass a copy each time.
std::string Build(const TPage& page, CPdfBuilder& pdf)
{
    pdf.AddPage(page.content, page.resources, page.entries);
    return pdf.Build();
}

struct TEncoded {
    // The PDF's bytes, kept so that pdftoppm draws exactly what was encoded.
    std::string source;
    std::string markup;
};

/// The page built over a copy of the shared objects, and encoded into a package of its own.
TEncoded EncodeAlone(XpsDrawing& test, const TPage& page, CPdfBuilder pdf)
{
    // The builder is a by-value copy: the object numbers already written into the page's resources
    // hold in it, and the caller's builder stays without a page for the next case.
    TEncoded encoded{Build(page, pdf), {}};
    // Has to come before Encode. Counts and drawings that follow then see this page's images and
    // no earlier page's.
    test.resources = std::make_shared<CTestResources>();
    encoded.markup = test.Encode(encoded.source);
    return encoded;
}

/// The page's size in XPS units has two decimals, which may give the XPS renderer's page a row or a column more.
double ShareAlike(const CPicture& drawn, const CPicture& expected)
{
    // The allowance is for both sides together: 401 × 401 pixels against 400 × 400 pass, 402 × 401
    // do not. A larger difference is reported, and the comparison still goes on.
    EXPECT_LE(std::abs(drawn.Width() - expected.Width()) + std::abs(drawn.Height() - expected.Height()), 2);
    // Both pictures are cut from the top left to their common size, so an extra row at the bottom
    // or column at the right is left out: 401 × 400 against 400 × 400 compares 400 × 400.
    const int width = std::min(drawn.Width(), expected.Width()), height = std::min(drawn.Height(), expected.Height());
    return ShareOffEdgesWithin(drawn.Cropped(0, 0, width, height), expected.Cropped(0, 0, width, height), 2, 8);
}

// Two checks hold for each page: the drawings agree, and no raster fragment was stored. Without
// the second, a page turned into one big picture would pass as well.
TEST_F(XpsDrawing, WritesVectorsThatLookLikeTheSource)
{
    CPdfBuilder pdf;
    // The box cuts the square of 150 down to 100 × 50 before the matrix turns and halves it. The
    // box's far corner (100, 50) lands at x = 50 - 10 + 90 = 130 and y = 20 + 25 + 20 = 65.
    const int form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Matrix [0.5 0.2 -0.2 0.5 90 20]",
                                   "0 0.5 0 rg 0 0 150 150 re f 1 1 0 rg 10 10 30 30 re f");
    // Smooth, so that renderers which interpolate and those which do not agree.
    std::string colors, alphas;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Nothing wraps in a byte: the colours reach 63 × 4 = 252, and the alpha falls from
            // 255 at the first pixel to 255 - 126 × 2 = 3 at the last.
            colors += {char(x * 4), char(y * 4), char(128)};
            alphas += char(255 - (x + y) * 2);
        }
    }
    const int mask = pdf.AddStream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8",
                                   alphas);
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB "
                                    "/BitsPerComponent 8 /SMask " +
                                        Ref(mask),
                                    colors);
    // One bit a pixel, so a row of eight pixels is one byte and the stream holds the two rows.
    const int stencil = pdf.AddStream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true "
                                      "/Filter /ASCIIHexDecode",
                                      "A55A>");
    // Readers of packages draw no image of more than 32767 pixels a side.
    std::string wide;
    // x runs through all four rows, and x % 40000 is the column. The colour changes at columns
    // 15000 and 30000, which on a picture 180 points wide are 67.5 and 135 points from its left
    // edge, so a part that is misplaced or scaled wrongly shows.
    for (int x = 0; x < 4 * 40000; ++x)
        wide += x % 40000 < 15000 ? std::string{char(255), 0, 0}
                                  : std::string{0, char(x % 40000 < 30000 ? 160 : 0), char(255)};
    const int wideImage = pdf.AddStream("/Type /XObject /Subtype /Image /Width 40000 /Height 4 /ColorSpace /DeviceRGB "
                                        "/BitsPerComponent 8",
                                        wide);
    // The axis runs over the whole page, 0 to 200, while the page clips the shading to 20 to 180.
    // What shows goes from a tenth to nine tenths of the way from red to blue.
    const int shading = pdf.Add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] "
                                "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    const int program = pdf.AddStream("/Length1 0", ReadFile(FontFile("LiberationSerif-Regular.ttf")));
    const int descriptor = pdf.Add("<< /Type /FontDescriptor /FontName /LiberationSerif /Flags 32 /FontBBox [0 -300 "
                                   "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
                                   "/FontFile2 " +
                                   Ref(program) + " >>");
    // Both renderers place the glyphs by these widths.
    std::string widths;
    // One width for each code from /FirstChar to /LastChar, 126 - 32 + 1 = 95 in all; the array
    // has to match these two entries.
    for (int code = 32; code <= 126; ++code)
        widths += code == ' ' ? "250 " : "520 ";
    const int font = pdf.Add("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif /Encoding /WinAnsiEncoding "
                             "/FirstChar 32 /LastChar 126 /Widths [" +
                             widths + "] /FontDescriptor " + Ref(descriptor) + " >>");
    // With d1 the glyph sets no colour and takes the text's. At 30 points its square of 800 units
    // is 800 × 0.001 × 30 = 24 points wide, and the width of 1000 moves on by 30, which leaves
    // gaps of 6.
    const int glyph = pdf.AddStream("", "1000 0 0 0 800 800 d1 0 0 800 800 re f");
    const int type3 = pdf.Add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 800 800] /FontMatrix [0.001 0 0 0.001 0 "
                              "0] /CharProcs << /box " +
                              Ref(glyph) +
                              " >> /Encoding << /Differences [97 /box] >> /FirstChar 97 /LastChar 97 "
                              "/Widths [1000] >>");
    // The matrix turns the box of 40 × 20 upright, to 20 × 40, and the result is fitted to the
    // annotation's rectangle of 100 × 50, so it is stretched by 5 across and 1.25 upwards. The
    // small square off the middle shows whether the turn comes before the fitting.
    const int appearance = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 40 20] /Matrix [0 1 -1 0 20 0]",
                                         "1 0 0 rg 0 0 40 20 re f 0 0 1 rg 5 5 10 10 re f");
    const int annotation =
        pdf.Add("<< /Type /Annot /Subtype /Stamp /Rect [50 50 150 100] /F 4 /AP << /N " + Ref(appearance) + " >> >>");
    // One set of resources serves all pages that need any; a page draws just what its content
    // names.
    const std::string named = "/XObject << /Fm0 " + Ref(form) + " /Im0 " + Ref(image) + " /Im1 " + Ref(stencil) +
                              " /Im2 " + Ref(wideImage) + " >> /Shading << /Sh0 " + Ref(shading) +
                              " >> /ExtGState << /GS1 << /ca 0.5 >> >> /Font << /F1 " + Ref(font) + " /T3 " +
                              Ref(type3) + " >>";

    // The first page draws the same nested squares twice. Both run the same way round, so the
    // inner one has a winding number of 2: f fills it, f* leaves a hole. In the fourth, W stands
    // before the path is built, and the clip takes effect at the n that ends it.
    const TPage pages[] = {
        {"fill rules", "1 0 0 rg 10 10 80 80 re 30 30 40 40 re f 0 0 1 rg 110 10 80 80 re 130 30 40 40 re f*"},
        {"dashes", "0 G 1 w [12 6] 3 d 10 100 m 190 100 l S 2 J [4 8] 0 d 10 150 m 190 150 l S"},
        {"nested clips, F, and v after h", "q 20 20 120 120 re W n 60 60 120 120 re W n 0 1 0 rg 0 0 200 200 re F Q "
                                           "0 0 1 RG 3 w 20 180 m 80 180 l 80 150 l h 120 190 180 150 v S"},
        {"a clip named before its path", "W 20 20 m 180 20 l 180 80 l 20 80 l h n 0 g 0 0 200 200 re f"},
        {"rotated page", "1 0 0 rg 10 10 60 30 re f 0 0 1 rg 150 120 30 70 re f", "",
         "/MediaBox [0 0 200 200] /Rotate 90"},
        {"form with a matrix", "/Fm0 Do", named},
        {"image with a soft mask and a stencil",
         "q 80 0 0 80 10 10 cm /Im0 Do Q q 0 0 1 rg 160 0 0 40 20 120 cm /Im1 Do Q "
         "q /GS1 gs 60 0 0 60 120 10 cm /Im0 Do Q",
         named},
        {"an image wider than readers take", "q 180 0 0 60 10 70 cm /Im2 Do Q", named},
        {"axial shading", "q 20 20 160 160 re W n /Sh0 sh Q", named},
        {"embedded font and spacings", "BT /F1 24 Tf 14 TL 10 160 Td (Type) Tj [(Wo) 120 (rds)] TJ 5 2 (spaced) \" ET",
         named},
        {"filled and stroked text", "1 0 0 rg 0 0 1 RG 3 w BT /F1 40 Tf 2 Tr 10 80 Td (Bold) Tj ET", named},
        {"Type 3 text", "1 0 0 rg BT /T3 30 Tf 10 60 Td (aaa) Tj ET", named},
        {"annotation appearance", "0 1 0 rg 0 0 100 100 re f", "",
         "/MediaBox [0 0 200 200] /Annots [" + Ref(annotation) + "]"},
    };
    // Dashes are drawn 1 unit wide: the XPS renderer takes dash lengths as they stand, not in stroke thicknesses.
    for (const TPage& page : pages) {
        SCOPED_TRACE(page.name);
        // pdf is passed by value here, so the pages do not pile up in one document and the first
        // page is the one under test.
        const std::string source = EncodeAlone(*this, page, pdf).source;
        EXPECT_EQ(resources->Count(XpsPixelFormat::RGB), 0) << "raster fragments";
        EXPECT_GE(ShareAlike(DrawPackage(kDpi), DrawWithPdftoppm(source, kDpi)), 0.99);
    }
}

// A width of 0.004 written with two decimals would be 0.00. The attribute is compared as text, and
// the drawing then shows that a line of this thickness leaves ink.
TEST_F(XpsDrawing, WritesStrokesThatTwoDecimalsWouldRoundAwayThickEnoughToDraw)
{
    const struct {
        std::string_view entries;
        std::string_view width;
        // In units of the page. One pixel at 150 to the inch is 72 / 150 = 0.48 where the unit is
        // a point, and 1 / 150 = 0.00667 where it is an inch. The width of 0.5 is above that and
        // stays.
        std::string_view thickness;
    } cases[] = {
        {"/MediaBox [0 0 200 200]", "0.5", "0.50"},
        {"/MediaBox [0 0 200 200]", "0.004", "0.48"},
        // In inches, a line of 0.29 points is one pixel at 150 to the inch.
        {"/MediaBox [0 0 2.5 2.5] /UserUnit 72", "0.004", "0.00666666666666667"},
    };
    for (const auto& [entries, width, thickness] : cases) {
        CPdfBuilder pdf;
        // The page's side in its own units, so that the line runs from corner to corner on both
        // kinds of page: 2.5 units of 72 points are 180 points.
        const double side = entries.find("UserUnit") != std::string_view::npos ? 2.5 : 200;
        pdf.AddPage(std::string(width) + " w 0 0 m " + std::to_string(side) + " " + std::to_string(side) + " l S", "",
                    entries);
        resources = std::make_shared<CTestResources>();
        const std::string markup = Encode(pdf.Build());
        EXPECT_EQ(AttributeOf(markup, "StrokeThickness"), thickness) << width;
        const CPicture drawn = DrawPackageWithXpstopng();
        // Pixels a little off white do not count, so a line that is drawn but too faint to see
        // fails. A solid diagonal inks about one pixel in each column, and half the width leaves
        // room for smoothing.
        int inked = 0;
        for (const uint32_t pixel : drawn.Pixels())
            inked += ColorDistance(pixel, CPicture::kWhite) > 40;
        // The diagonal of a picture of some 250 pixels a side.
        EXPECT_GT(inked, drawn.Width() / 2) << width;
    }
}

// The image has two pixels and the mask 72 million, so the size of the stored picture depends on
// how the two are brought together.
TEST_F(XpsDrawing, DrawsAnImageUnderAHugeMaskWithinItsBudget)
{
    // 72 million mask pixels under two. The XPS renderer takes too long over such a bitmap for a test; the other
    // images show that one of any size is placed right.
    constexpr int kWidth = 12000, kHeight = 6000;
    // A row is 12000 / 8 = 1500 bytes. The width is a multiple of 8, so no row needs padding bits,
    // and the whole is 9,000,000 bytes before deflating.
    const std::string bits(size_t(kWidth / 8) * kHeight, char(0xF0));
    CPdfBuilder pdf;
    const int mask =
        pdf.AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(kWidth) + " /Height " +
                          std::to_string(kHeight) + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode",
                      Deflated(bits));
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                                    "/BitsPerComponent 8 /SMask " +
                                        Ref(mask),
                                    std::string{char(255), 0, 0, 0, 0, char(255)});
    const std::string source =
        Build({"", "q 180 0 0 90 10 50 cm /Im0 Do Q", "/XObject << /Im0 " + Ref(image) + " >>"}, pdf);
    Encode(source);
    // Stops the test here on failure, since the next line takes the first image.
    ASSERT_EQ(resources->images.size(), 1u);
    const CTestResources::TImage& drawn = resources->images[0];
    // At 4 bytes a pixel, 2^26 = 67,108,864 pixels are 256 MB. The mask's 72,000,000 are above
    // that, so the picture cannot keep the mask's full size.
    EXPECT_LE(int64_t(drawn.width) * drawn.height, int64_t(1) << 26) << "pixels of 256 MB";
    // Both sides have to shrink alike: 12000 / 6000 is 2, and the allowance covers rounding to
    // whole pixels.
    EXPECT_NEAR(double(drawn.width) / drawn.height, 2, 0.01);
}

TEST_F(XpsDrawing, DrawsAnImageNoFinerThanThePageShowsItAtTheExportsResolution)
{
    // 100 × 50 points are 209 × 105 pixels at 150 dpi, whichever way the image is turned; an image of fewer pixels
    // keeps its own.
    const struct {
        std::string_view matrix;
        int width, height;
        // Width and height are limited apart from each other. 100 / 72 × 150 = 208.3 and 50 / 72 ×
        // 150 = 104.2 are rounded up, while in the third case the width of 150 is already below
        // 209 and stays, and the height still falls to 105.
        std::pair<int, int> picture;
    } cases[] = {
        {"100 0 0 50", 4000, 3000, {209, 105}},
        {"0 100 -50 0", 4000, 3000, {209, 105}},
        {"100 0 0 50", 150, 3000, {150, 105}},
        {"100 0 0 50", 20, 10, {20, 10}},
    };
    // Set once, before the loop, for all the encodings in it.
    encoder.SetHorizontalDpi(150);
    encoder.SetVerticalDpi(150);
    for (const auto& [matrix, width, height, picture] : cases) {
        CPdfBuilder pdf;
        const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                            std::to_string(height) +
                                            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
                                        EmptyJpeg2000({.width = uint32_t(width), .height = uint32_t(height)}));
        resources = std::make_shared<CTestResources>();  // which would otherwise give the first picture again
        // The turned image covers x from 100 to 150. The upright one runs from 150 to 250, past
        // the page's edge at 200, and is still expected 209 pixels wide: the whole image sets the
        // size, not the part that shows.
        Encode(Build(
            {"", "q " + std::string(matrix) + " 150 20 cm /Im0 Do Q", "/XObject << /Im0 " + Ref(image) + " >>"}, pdf));
        ASSERT_EQ(resources->images.size(), 1u) << matrix;
        EXPECT_EQ(std::pair(resources->images[0].width, resources->images[0].height), picture)
            << matrix << " " << width;
    }
}

// Counts the fragments as well as comparing the drawings, so both an area rasterised without need
// and one left out of the count are noticed.
TEST_F(XpsDrawing, RasterizesOnlyWhatMarkupCannotShow)
{
    CPdfBuilder pdf;
    // Each tile has two coloured squares on opposite corners and leaves the other half unpainted,
    // so what lies below the pattern has to show through.
    const int cell = pdf.AddStream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                                   "/XStep 10 /YStep 10 /Resources << >>",
                                   "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f");
    // Used twice: drawn as a form, and as the group whose luminosity makes the soft mask of GS1.
    const int group = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Group << /S /Transparency >>",
                                    "0 0.6 0 rg 0 0 40 40 re f");
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                                    "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                                    "FF00000000FF>");
    const int stencil = pdf.AddStream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true "
                                      "/Filter /ASCIIHexDecode",
                                      "A55A>");
    const int shading = pdf.Add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [130 0 190 0] /Function << "
                                "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    // Seven areas need pixels: the square filled with the pattern, the multiplied square, the
    // group, the line stroked with the pattern, the multiplied image, the shading under the soft
    // mask, and the stencil painted with the pattern. The black square drawn among them needs
    // none.
    const std::string source =
        Build({"patterns, blending, a group, a blended image, a softly masked shading, a stencil in a pattern",
               "/Pattern cs /P0 scn 10 10 60 60 re f q /GS0 gs 0 0 1 rg 120 10 60 60 re f Q "
               "q 1 0 0 1 10 130 cm /Fm0 Do Q /Pattern CS /P0 SCN 6 w 100 150 m 190 150 l S 0 g 100 100 20 20 re f "
               "q /GS0 gs 60 0 0 30 20 85 cm /Im0 Do Q q /GS1 gs 130 75 60 20 re W n /Sh0 sh Q "
               "q /Pattern cs /P0 scn 60 0 0 15 20 178 cm /Im1 Do Q",
               "/Pattern << /P0 " + Ref(cell) +
                   " >> /ExtGState << /GS0 << /BM /Multiply /ca 0.5 >> /GS1 << /SMask << "
                   "/S /Luminosity /G " +
                   Ref(group) + " >> >> >> /XObject << /Fm0 " + Ref(group) + " /Im0 " + Ref(image) + " /Im1 " +
                   Ref(stencil) + " >> /Shading << /Sh0 " + Ref(shading) + " >>"},
              pdf);
    const std::string markup = Encode(source);
    EXPECT_EQ(resources->Count(XpsPixelFormat::RGB), 7) << "a fragment for each area";
    EXPECT_EQ(resources->Count(XpsPixelFormat::ARGB), 0) << "no image under the fragments";
    // The path keeps the page's own coordinates: a square at 100, 100 with a side of 20 starts
    // with the edge to 120, 100.
    EXPECT_NE(markup.find("M 100,100 L 120,100"), std::string::npos) << "the plain square stays a vector";
    EXPECT_GE(ShareAlike(DrawPackage(kDpi), DrawWithPdftoppm(source, kDpi)), 0.99);
}

/// The page drawn by the XPS reader against pdftoppm's, as the corpus check holds them.
double InkThatDiffersFromPdftoppm(XpsDrawing& test, const std::string& source)
{
    // The package is not an argument, so source has to be the PDF that test encoded last.
    return InkThatDiffers(test.DrawPackageWithXpstopng(), DrawWithPdftoppm(source, kCheckDpi));
}

TEST_F(XpsDrawing, LeavesOutWhatAClipOfNoAreaHides)
{
    // A dark bar over the page's width, such as a label that a document hides.
    const std::string bar = "0.2 g 20 100 160 40 re f ";
    CPdfBuilder pdf;
    // The box's lower and upper edges are both at 100, so it has no height and clips away the bar
    // that the form draws.
    const int flat = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [20 100 180 100]", bar);
    const struct {
        std::string_view name;
        std::string content;
        size_t canvases;  ///< The page's, and those of clips that have an area.
    } cases[] = {
        {"a clip to one point", "q 60 120 m 60 120 l 60 120 l 60 120 l h W n " + bar + "Q", 1},
        {"clips that do not meet", "q 0 0 50 50 re W n 100 100 50 50 re W n " + bar + "Q", 2},
        {"a form whose box has no height", "/Fm0 Do", 1},
    };
    for (const auto& [name, content, canvases] : cases) {
        SCOPED_TRACE(name);
        // The blue rectangle comes before the hidden part in every case, so the page is never
        // empty and the comparison also shows that its visible content stays.
        const auto [source, markup] = EncodeAlone(
            *this, {"", "0 0 1 rg 20 20 60 40 re f " + content, "/XObject << /Fm0 " + Ref(flat) + " >>"}, pdf);
        // A grey of 0.2 is 0.2 × 255 = 51, which is 33 in hexadecimal; the colour in the markup
        // would give away a bar that is written but clipped.
        EXPECT_EQ(Occurrences(markup, "#FF333333"), 0u) << "the bar";
        // Of the clips that do not meet, the first has an area and gets a canvas beside the
        // page's. The second leaves nothing of it and gets none, which makes 2.
        EXPECT_EQ(Occurrences(markup, "<Canvas"), canvases);
        EXPECT_TRUE(resources->images.empty()) << "nothing rasterised";
        EXPECT_LE(InkThatDiffersFromPdftoppm(*this, source), kAlikeInk);
    }
}

TEST_F(XpsDrawing, LeavesAClipThatAFormDidNotFinishToThePagesNextPaint)
{
    // The red bar that the page paints after the form is the clip, so the dark bar below it does not show. The path
    // that a form leaves unfinished is dropped with it and clips nothing. A group in a corner is rasterised there,
    // and the rest of the page is markup all the same.
    const std::string page = "/Fm0 Do 1 0 0 rg 10 150 180 30 re f 0.2 g 10 50 180 30 re f";
    const struct {
        std::string_view content, entries;
    } forms[] = {
        {"q Q W", "/BBox [0 0 200 200]"},
        {"70 20 10 10 re W", "/BBox [0 0 200 200]"},
        {"q 70 20 10 10 re W* Q", "/BBox [0 0 200 200]"},
        {"q Q W", "/BBox [0 0 40 40] /Group << /S /Transparency >>"},
    };
    for (const auto& [content, entries] : forms) {
        SCOPED_TRACE(std::string(content) + " " + std::string(entries));
        CPdfBuilder pdf;
        const int form = pdf.AddStream("/Type /XObject /Subtype /Form " + std::string(entries), std::string(content));
        const auto [source, markup] = EncodeAlone(*this, {"", page, "/XObject << /Fm0 " + Ref(form) + " >>"}, pdf);
        // The bar's rectangle, 10 + 180 = 190 and 150 + 30 = 180, has to be the last attribute of
        // a tag that a path follows at once.
        EXPECT_NE(markup.find("M 10,150 L 190,150 L 190,180 L 10,180 Z \"><Path"), std::string::npos) << "the clip";
        const CPicture drawn = DrawPackageWithXpstopng();
        // The dark bar spans 50 to 80 in height and the clip 150 to 180, so not one pixel of its
        // grey may be left.
        EXPECT_EQ(drawn.Count(0xFF333333), 0) << "the dark bar";
        EXPECT_LE(InkThatDiffers(drawn, DrawWithPdftoppm(source, kCheckDpi)), kAlikeInk);
    }
}

TEST_F(XpsDrawing, DrawsRasterFragmentsOnNothingAsTheScreenDoes)
{
    CPdfBuilder pdf;
    const int layer = pdf.Add("<< /Type /OCG /Name (Artwork) >>");
    // Layers are listed in the catalog, and this one is on by default, so the content marked with
    // it is to be drawn.
    pdf.AddCatalogEntries("/OCProperties << /OCGs [" + Ref(layer) + "] /D << /ON [" + Ref(layer) + "] >> >>");
    const int crimson = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 120 80] /Group << /S /Transparency >>",
                                      "0.8 0.1 0.3 rg 0 0 120 80 re f");
    // A placed page's part: a knockout group whose colour is blended in by hue and saturation, which over nothing
    // paints as it stands and over white paper would vanish.
    const int yellow = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 60] /Group << /S /Transparency /K "
                                     "true >> /Resources << /ExtGState << /GS0 << /BM /Color >> >> >>",
                                     "q /GS0 gs 1 0.75 0.1 rg 0 0 100 60 re f Q");
    // GS1 sets the normal blend mode, full opacity and no soft mask, which are the initial values:
    // the forms drawn under it should look as they would without it.
    const std::string resourcesOfPage =
        "/Properties << /MC0 " + Ref(layer) + " >> /XObject << /Fm0 " + Ref(crimson) + " /Fm1 " + Ref(yellow) +
        " >> /ExtGState << /GS0 << /BM /Difference >> /GS1 << /BM /Normal /ca 1 /SMask /None >> >>";
    // On the first page the group covers 40 to 160 across and 40 to 120 upwards, the square 10 to
    // 70 both ways. They meet between 40 and 70; the rest of the group has nothing below it.
    const TPage pages[] = {
        {"a group blended by difference, partly over a square",
         "0 0 1 rg 10 10 60 60 re f q /GS0 gs 1 0 0 1 40 40 cm /Fm0 Do Q", resourcesOfPage},
        {"forms under graphics states inside a layer",
         "/OC /MC0 BDC q /GS1 gs 1 0 0 1 50 110 cm /Fm1 Do Q q /GS1 gs 1 0 0 1 20 20 cm /Fm1 Do Q EMC",
         resourcesOfPage},
    };
    for (const TPage& page : pages) {
        SCOPED_TRACE(page.name);
        const std::string source = EncodeAlone(*this, page, pdf).source;
        // Makes sure that the page was rasterised at least in part; otherwise the comparison would
        // say nothing about fragments.
        EXPECT_GE(resources->Count(XpsPixelFormat::RGB), 1) << "raster fragments";
        EXPECT_LE(InkThatDiffersFromPdftoppm(*this, source), kAlikeInk);
    }
}

/// A Type 0 font of an embedded TrueType program whose CIDs are its glyph indexes.
int AddIdentityFont(CPdfBuilder& pdf, std::string_view file, const std::string& name, const std::string& encoding,
                    const std::string& descendantEntries)
{
    // Returns the object number of the Type 0 font. descendantEntries go as they are into the
    // descendant font, for widths or vertical metrics; with none, the default width of 1000 holds.
    const int program = pdf.AddStream("", ReadFile(FontFile(file)));
    const int descriptor = pdf.Add("<< /Type /FontDescriptor /FontName /" + name +
                                   " /Flags 4 /FontBBox [0 -250 1000 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 "
                                   "/CapHeight 700 /StemV 80 /FontFile2 " +
                                   Ref(program) + " >>");
    const int descendant = pdf.Add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                                   "/CIDToGIDMap /Identity " +
                                   descendantEntries + "/FontDescriptor " + Ref(descriptor) + " >>");
    // The Identity encodings read two bytes as a CID, and the descendant maps CIDs to glyphs
    // unchanged, so <0024> in a string is glyph 36 of the program.
    return pdf.Add("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /" + encoding +
                   " /DescendantFonts [" + Ref(descendant) + "] >>");
}

TEST_F(XpsDrawing, WritesWhatFollowsAGlyphThatCannotBeRead)
{
    // A subset font whose codes name glyphs that the program does not have, as an invisible text layer may.
    CPdfBuilder pdf;
    const int font = AddIdentityFont(pdf, "LiberationSans-Regular.ttf", "ABCDEF+Liberation", "Identity-H", "");
    const std::string source = Build({"", "BT /F1 30 Tf 10 150 Td <FFF0002B0048FFF1> Tj ET 0 0 1 rg 20 20 100 50 re f",
                                      "/Font << /F1 " + Ref(font) + " >>"},
                                     pdf);
    const std::string markup = Encode(source);
    // The codes FFF0 and FFF1 at both ends name no glyph of the program. The two between them and
    // the square after the text still have to come out, one path each.
    EXPECT_EQ(Occurrences(markup, "<Path "), 3u) << "the two glyphs that the font has, and the square";
    EXPECT_LE(InkThatDiffersFromPdftoppm(*this, source), kAlikeInk);
}

TEST_F(XpsDrawing, PlacesPathsAndVerticalGlyphsWhereTheScreenDoes)
{
    // A glyph without vertical metrics has its origin half its own width across, not half the default width; the B
    // has metrics of its own. A path is mapped by the matrix in force when it is painted.
    CPdfBuilder pdf;
    // Glyphs 0 to 2000 are 500 wide, so the origin is 250 across; half the default width would be
    // 500, which at 60 points is 15 points off. Glyph 37, code 0025, moves down by 1000 and has
    // its origin at 100, 700.
    const int font = AddIdentityFont(pdf, "LiberationSerif-Regular.ttf", "LiberationSerif", "Identity-V",
                                     "/W [0 2000 500] /W2 [37 [-1000 100 700]] ");
    const std::string resources = "/Font << /V " + Ref(font) + " >>";
    // In the second page Q restores the matrix before f, so the bar is drawn upright although it
    // was built under a turned one. In the third, cm comes after the path, and the bar of 400 × 50
    // at 40 is painted 200 wide, from 80 to 180 in height.
    const struct {
        std::string_view name;
        std::string content;
    } pages[] = {
        {"vertical text", "BT /V 60 Tf 60 190 Td <002400250026> Tj ET"},
        {"a path built across q and Q", "q 0.9 0.1 -0.1 0.9 0 0 cm 0 40 400 50 re Q f"},
        {"a path built before cm", "0 40 m 400 40 l 400 90 l 0 90 l h 0.5 0 0 2 0 0 cm f"},
    };
    for (const auto& [name, content] : pages) {
        SCOPED_TRACE(name);
        const std::string source = EncodeAlone(*this, {"", content, resources}, pdf).source;
        EXPECT_GE(ShareAlike(DrawPackage(kDpi), DrawWithPdftoppm(source, kDpi)), 0.99);
    }
}

/// Each word that pdftotext finds on the first page, with its box in points.
std::vector<std::pair<std::string, std::array<double, 4>>> WordsOf(const std::string& pdf)
{
    // pdf is the path of a file here, not a document's bytes as elsewhere in these tests.
    std::vector<std::pair<std::string, std::array<double, 4>>> words;
    const std::string boxes = CommandOutput({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"});
    // The groups are the left, top, right and bottom of the box and then the text, and the array
    // below keeps that order.
    const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)<)re");
    for (std::sregex_iterator at(boxes.begin(), boxes.end(), word), end; at != end; ++at) {
        const std::smatch& found = *at;
        words.push_back(
            {found[5], {std::stod(found[1]), std::stod(found[2]), std::stod(found[3]), std::stod(found[4])}});
    }
    return words;
}

TEST_F(XpsDrawing, WritesTextOfFontsThatAreNotEmbeddedWithTheApplicationsFace)
{
    // Whatever font is asked for, the answer is this one file, so the face does not depend on the
    // fonts that the system would choose.
    resources = std::make_shared<CTestResources>([](const PDF::FontDescriptor&, std::optional<std::string_view>) {
        return PDF::Uri::FromPath(FontFile("LiberationSans-Regular.ttf"));
    });
    CPdfBuilder pdf;
    // In TJ a positive number pulls together and a negative one moves apart: -600 at 16 points is
    // a gap of 9.6. So the second line reads as three words, Kerned, apart and words. The brace at
    // the start of the last line would begin an extension in XPS markup and has to come out as
    // text.
    const std::string source = Build(
        {"text",
         "BT /F1 16 Tf 10 160 Td (Plain words here) Tj 0 -30 Td [(Ker) 120 (ned) -600 (ap) 250 (art) -450 (words)] TJ "
         "0 -30 Td 1.5 Tc 4 Tw (Spacing both ways) Tj 0 -30 Td 0 Tc 0 Tw 80 Tz ({Narrow} text) Tj ET",
         "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>"},
        pdf);
    const std::string markup = Encode(source);
    // One element for each of the four lines, spacing and kerning included; text drawn as outlines
    // could not be read back as words below.
    EXPECT_EQ(Occurrences(markup, "<Glyphs "), 4) << markup;
    EXPECT_EQ(Occurrences(markup, "<Path "), 0) << "no outlines";

    // The package is turned back into a PDF, so that pdftotext reads both sides and differences
    // between readers of words stay out of the comparison.
    const std::string xps = resources->Save(), copy = files / "out.pdf";
    CommandOutput({"xpstopdf", xps, copy});
    const auto expected = WordsOf(files.Write("source.pdf", source)), words = WordsOf(copy);
    ASSERT_EQ(words.size(), expected.size());
    // 3 + 3 + 3 + 2 words on the four lines. The fixed number also catches the case that both
    // sides lose the same words or find none.
    ASSERT_EQ(words.size(), 11u);
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(words[i].first, expected[i].first);
        // Left, right and bottom in the array of WordsOf, each within one point.
        for (const int side : {0, 2, 3})  // The top differs: the readers take different ascents of the face.
            EXPECT_NEAR(words[i].second[side], expected[i].second[side], 1);
    }
}

// Nothing is compared with a drawing here: the encoding has to come to an end, and its markup has
// to parse and keep decimal points.
TEST_F(XpsDrawing, KeepsHostileContentWellFormedInEveryLocale)
{
    CPdfBuilder pdf;
    // The number is reserved before the content exists, because the form names itself in its own
    // resources.
    const int self = pdf.Reserve();
    pdf.Set(self, CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << "
                                      "/Fm0 " +
                                          Ref(self) + " >> >>",
                                      "q 0 0 5 5 re W n /Fm0 Do Q q"));
    // The glyph and the font name each other, so both numbers have to be known before either
    // object is written.
    const int glyph = pdf.Reserve();
    const int type3 = pdf.Reserve();
    pdf.Set(glyph, CPdfBuilder::Stream("", "1000 0 d0 q BT /T3 1 Tf (aa) Tj ET Q 0 0 100 100 re f"));
    pdf.Set(type3, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a " +
                       Ref(glyph) +
                       " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                       "/LastChar 97 /Widths [1000] /Resources << /Font << /T3 " +
                       Ref(type3) + " >> >> >>");
    // The data is one byte, enough for the first of 1,048,576 rows; the rest of the stencil has no
    // data.
    const int stencil = pdf.AddStream("/Type /XObject /Subtype /Image /Width 1 /Height 1048576 /ImageMask true "
                                      "/Filter /ASCIIHexDecode",
                                      "00>");
    // Declared as deflated while its bytes are plain text, so decoding has to fail or give nothing
    // useful.
    const int damaged = pdf.AddStream("/Filter /FlateDecode", "0.5 g 0 0 10 10 re f, not deflated");
    const std::string resources =
        "/XObject << /Fm0 " + Ref(self) + " /Im0 " + Ref(stencil) + " >> /Font << /T3 " + Ref(type3) + " >>";
    const TPage pages[] = {
        {"unbalanced", "q q 0 0 10 10 re W n Q Q Q Q q 0.5 0 0 rg 0 0 50 50 re W* n q 0 0 10 10 re f"},
        {"a form that draws itself", "/Fm0 Do q /Fm0 Do", resources},
        {"a glyph that shows its own font", "BT /T3 12 Tf 10 10 Td (aaa) Tj ET", resources},
        {"a stencil 1 pixel wide", "q 10 0 0 100 0 0 cm /Im0 Do Q", resources},
        {"a damaged stream", "", "", "/MediaBox [0 0 200 200] /Contents " + Ref(damaged)},
    };
    const CTempDir locales;
    // Compiles a locale with a decimal comma into the temporary directory, so the test does not
    // need a German locale installed; LOCPATH makes setlocale look there.
    CommandOutput({"localedef", "-i", "de_DE", "-f", "ISO-8859-1", locales / "comma"});
    setenv("LOCPATH", locales.Path().c_str(), true);
    for (const char* locale : {"C", "comma"}) {
        // setlocale answers null for a locale that it cannot load. Going on would repeat the run
        // with the point and prove nothing.
        ASSERT_TRUE(std::setlocale(LC_NUMERIC, locale));
        for (const TPage& page : pages) {
            SCOPED_TRACE(std::string(page.name) + " in " + locale);
            // Build adds a page, so each page in each locale starts from a fresh copy.
            CPdfBuilder built = pdf;
            const std::string markup = Encode(Build(page, built));
            EXPECT_EQ(RunCommand({"xmllint", "--noout", "-"}, markup).exitCode, 0) << markup;
            // Matches six commas in a row between whole numbers. A matrix such as 1,0,0,1,10,20
            // has five and passes; with decimal commas, 0.5,0,0,0.5,0,0 would become
            // 0,5,0,0,0,5,0,0 and match.
            EXPECT_THAT(markup, testing::Not(testing::ContainsRegex("[0-9],[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,")))
                << "a decimal comma";
        }
    }
    // The locale and the environment belong to the whole process, so tests that run later would
    // inherit both.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

}  // namespace
