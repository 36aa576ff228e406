// Whole pages, held against their own sources and against other renderers.

#include "raster/test_image.h"
#include "support/command.h"
#include "support/render.h"
#include "support/temp_dir.h"

#include <thread>

namespace {

// Equals ".2 .8 .4 rg", as .2 * 255 = 51 = 0x33, .8 gives 0xCC and .4 gives 0x66. ImagePage paints
// it under the image, so both have to change together.
constexpr uint32_t kPaper = 0xFF33CC66;

/// A coloured page of 16 by 16 points that the image fills, after `turn`.
std::string ImagePage(const std::string& entries, std::string_view data, std::string_view turn = "1 0 0 1 0 0",
                      std::string_view resources = "")
{
    CPdfBuilder builder;
    const int image = builder.AddStream(entries, data);
    // `turn` comes after the scaling, so it works in the image's unit square: "-1 0 0 1 1 0"
    // mirrors the image and moves it back by 1, a whole page width.
    builder.AddPage(".2 .8 .4 rg 0 0 16 16 re f 16 0 0 16 0 0 cm " + std::string(turn) + " cm /I Do",
                    "/XObject <</I " + Ref(image) + ">>" + std::string(resources), "/MediaBox [0 0 16 16]");
    return builder.Build();
}

// Packs the highest bit first and starts rows on a new byte, as PDF images are stored. Samples 0xA
// and 0xB of 4 bits give the byte 0xAB. `perRow` counts samples, not pixels, and must not be zero.
std::string PackRows(const std::vector<uint32_t>& samples, size_t perRow, int depth)
{
    std::string bytes;
    int used = 8;
    for (size_t i = 0; i < samples.size(); ++i) {
        // `used` counts the bits taken in the last byte. Calling that byte full at the start of a
        // row leaves its remaining bits zero and makes the next bit open a new one.
        used = i % perRow == 0 ? 8 : used;
        for (int bit = depth - 1; bit >= 0; --bit, ++used) {
            if (used == 8) {
                bytes += '\0';
                used = 0;
            }
            bytes.back() = char(bytes.back() | (samples[i] >> bit & 1) << (7 - used));
        }
    }
    return bytes;
}

/// A binary PGM or PPM file of 16 by 16 pixels.
std::string Pnm(size_t components, std::string_view samples)
{
    return (components == 1 ? "P5" : "P6") + std::string("\n16 16\n255\n") + std::string(samples);
}

std::string SpaceOf(size_t components)
{
    return components == 1 ? "/ColorSpace /DeviceGray " : "/ColorSpace /DeviceRGB ";
}

std::string Repeated(size_t count, const std::string& text)
{
    return count == 0 ? "" : text + " " + Repeated(count - 1, text);
}

// The low three bits of `kind` choose colour, key and inversion, the rest the depth. Kind 21 has 1
// << 21 / 8 = 4 bits, three components, no key and an inverted /Decode.
TEST(Page, EveryPackedKindShowsItsSamples)
{
    std::mt19937 random(3);
    for (int kind = 0; kind < 40; ++kind) {
        const int depth = 1 << kind / 8;
        const size_t components = kind & 1 ? 3 : 1;
        const bool isKeyed = kind & 2;
        const bool isInverted = kind & 4;
        const int width = isInverted ? 2 : 16;  // Rows of two pixels can end inside a byte.
        const uint32_t largest = (1 << depth) - 1;

        std::vector<uint32_t> samples(16 * width * components);
        std::ranges::generate(samples, [&] { return random() & largest; });
        CPicture expected(16, 16);
        for (int i = 0; i < 16 * width; ++i) {
            const std::span pixel(&samples[i * components], components);
            // Rounds down before it inverts. The largest product, 65535 * 255, still fits in 32
            // bits.
            const auto level = [&](size_t c) {
                return isInverted ? 255 - pixel[c] * 255 / largest : pixel[c] * 255 / largest;
            };
            // The key hides a pixel when all its components are in range, and it looks at samples
            // before /Decode. At 4 bits the range is 0 to 7, so 7 7 7 shows the paper and 7 8 7
            // does not.
            const bool isMasked = isKeyed && std::ranges::max(pixel) <= largest / 2;
            // With two pixels in a row, one sample spans 16 / 2 = 8 page pixels. For gray, 1 / 2
            // and 1 - 1 are both 0, so the three channels share one level.
            std::fill_n(&expected.At(i % width * (16 / width), i / width), 16 / width,
                        isMasked ? kPaper : PdfMakeARGB(255, level(0), level(components / 2), level(components - 1)));
        }

        std::string entries = SpaceOf(components) + "/BitsPerComponent " + std::to_string(depth);
        if (isKeyed)
            entries += "/Mask [" + Repeated(components, "0 " + std::to_string(largest / 2)) + "]";
        if (isInverted)
            entries += "/Decode [" + Repeated(components, "1 0") + "]";
        const std::string data = PackRows(samples, width * components, depth);
        EXPECT_EQ(MaxDifference(Render(ImagePage(ImageEntries(width, 16, entries), data)), expected), 0) << entries;
        if (!isInverted && !(isKeyed && depth == 16)) {
            // pdftoppm knows no keys of 16 bits, and stretches an image whose far edges lie exactly on pixel borders.
            const std::string pdf = ImagePage(ImageEntries(width, 16, entries), data, ".998 0 0 .998 .001 .001");
            EXPECT_LE(MaxDifference(DrawWithPdftoppm(pdf), expected), 1) << entries;
        }
    }
}

TEST(Page, CompressedImagesShowWhatTheirDecodersGive)
{
    const CTempDir directory;
    for (const size_t components : {1, 3}) {
        const std::string pnm = Pnm(components, RandomBytes(16 * 16 * components));
        const std::string source = directory.Write(components == 1 ? "a.pgm" : "a.ppm", pnm);
        // Without a rate or quality, opj_compress loses nothing, so the drawn picture can be held
        // to exact equality below.
        CommandOutput({"opj_compress", "-n", "2", "-i", source, "-o", directory / "a.jp2"});
        const auto drawn = [&](const std::string& entries, const std::string& data) {
            return Render(ImagePage(ImageEntries(16, 16, SpaceOf(components) + entries), data));
        };

        CPicture expected = CPicture::FromPnm(pnm);
        EXPECT_EQ(drawn("/Filter /JPXDecode", ReadFile(directory / "a.jp2")), expected);
        // A key of 0 to 127 hides pixels whose components all lack their top bit: 0x7F7F7F &
        // 0x808080 is 0 and turns to paper, while 0x7F7F80 keeps its colour.
        for (uint32_t& pixel : expected.Bitmap().Pixels())
            pixel = pixel & 0x808080 ? pixel : kPaper;
        EXPECT_EQ(
            drawn("/Filter /JPXDecode /Mask [" + Repeated(components, "0 127") + "]", ReadFile(directory / "a.jp2")),
            expected);

        // Sampling of 1x1 keeps the colour channels at full size, so differences in how decoders
        // enlarge reduced channels play no part.
        const std::string jpeg = CommandOutput({"cjpeg", "-sample", "1x1", source});
        EXPECT_LE(MaxDifference(drawn("/Filter /DCTDecode /BitsPerComponent 8", jpeg),
                                CPicture::FromPnm(CommandOutput({"djpeg", "-pnm"}, jpeg))),
                  2);
        EXPECT_NO_THROW(drawn("/Filter /DCTDecode", jpeg));
        EXPECT_NO_THROW(drawn("/Filter /DCTDecode /BitsPerComponent 16", jpeg));
    }
}

TEST(Page, ALargeUprightJpegDecodedAsItIsDrawnShowsWhatItShowsWhenKept)
{
    // Drawn first through a clip that starts halfway down, as it is decoded, then whole, from a copy that is kept.
    constexpr int kSide = 1200;
    // The header repeats the size as text, so it has to change with kSide.
    const std::string jpeg = CommandOutput({"cjpeg"}, "P6\n1200 1200\n255\n" + RandomBytes(3 * kSide * kSide));
    CPdfBuilder builder;
    const int image = builder.AddStream(
        ImageEntries(kSide, kSide, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"), jpeg);
    builder.AddPage("q 0 20 30 30 re W n 100 0 0 100 0 0 cm /I Do Q 100 0 0 100 100 0 cm /I Do",
                    "/XObject <</I " + Ref(image) + ">>", "/MediaBox [0 0 200 100]");
    const CPicture page = Render(builder.Build(), {.scale = 3});

    const CPicture kept = page.Cropped(300, 0, 300, 300);
    // At 3 pixels a point, 100 points take 300 pixels, so 1200 samples shrink to a quarter, or 2/8
    // for djpeg. Another kSide or scale needs another fraction.
    EXPECT_LE(MaxDifference(kept, CPicture::FromPnm(CommandOutput({"djpeg", "-pnm", "-scale", "2/8"}, jpeg))), 2);
    // The clip's top is 50 points up a page of 100, so it starts at row (100 - 50) * 3 = 150, and
    // its 30 points make 90 pixels.
    EXPECT_EQ(page.Cropped(0, 150, 90, 90), kept.Cropped(0, 150, 90, 90));
}

TEST(Page, FlippedAndTurnedImagesHaveTheirCornersWhereOthersPutThem)
{
    // A row takes 6 bits and is padded to a byte. 0x88 starts with 100 010, red and green, and
    // 0x38 with 001 110, blue and yellow, so the four corners differ and a wrong turn shows.
    const std::string entries = ImageEntries(2, 2, "/ColorSpace /DeviceRGB /BitsPerComponent 1");
    for (const std::string_view turn : {"1 0 0 1 0 0", "-1 0 0 1 1 0", "1 0 0 -1 0 1", "-1 0 0 -1 1 1", "0 1 1 0 0 0",
                                        "0 1 -1 0 1 0", "0 -1 1 0 0 1", "0 -1 -1 0 1 1"}) {
        const std::string pdf = ImagePage(entries, "\x88\x38", turn);
        const CPicture ours = Render(pdf);
        const CPicture theirs = DrawWithPdftoppm(pdf);
        for (const int corner : {0, 1, 2, 3})
            EXPECT_EQ(ours.At(corner % 2 * 13 + 1, corner / 2 * 13 + 1),
                      theirs.At(corner % 2 * 13 + 1, corner / 2 * 13 + 1))
                << turn;
    }
}

TEST(Page, AnImageInANamedSpaceDrawsAlikeAgainAndOnTwoThreads)
{
    const std::string tint = "/DeviceRGB <</FunctionType 2 /N 1 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1]>>]";
    for (const std::string& space :
         {std::string("[/Indexed /DeviceRGB 1 <FF00000000FF>]"), "[/Separation /Spot " + tint}) {
        // The byte 0x40 holds the samples 0 and 1. Both spaces make 0 red and 1 blue, so either
        // colour fills half the page, 8 * 16 = 128 pixels.
        const CPdfDocumentPtr document =
            OpenDocument(ImagePage(ImageEntries(2, 1, "/ColorSpace /S /BitsPerComponent 1"), "\x40", "1 0 0 1 0 0",
                                   "/ColorSpace <</S " + space + ">>"));
        const CPicture first = RenderPage(*LoadPage(*document));
        EXPECT_EQ(first.Count(kRed), 128) << space;
        EXPECT_EQ(first.Count(kBlue), 128) << space;
        const auto drawAgain = [&] {
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(RenderPage(*LoadPage(*document)), first);
        };
        // Declared last, the thread is joined before `first` and `document`, which the lambda
        // holds by reference, are destroyed.
        const std::jthread other(drawAgain);
        drawAgain();
    }
}

// Fills, strokes, text and images must all leave the page untouched. Drawn through the alternate
// space instead, the first image's byte 0x61 would show as a grey of 97 / 255.
TEST(Page, TheColorantNonePaintsNothing)
{
    CPdfBuilder builder;
    const int none = builder.Add("[/Separation /None /DeviceGray <</FunctionType 2 /N 1 /Domain [0 1]>>]");
    const auto imageOf = [&](std::string_view depth) {
        return Ref(builder.AddStream(ImageEntries(1, 1, "/ColorSpace " + Ref(none) + std::string(depth)), "ab"));
    };
    builder.AddPage("/N cs /N CS 10 10 50 50 re B BT /F 40 Tf (A) Tj ET 90 0 0 90 0 0 cm /A Do /B Do",
                    "/ColorSpace <</N " + Ref(none) +
                        ">> /Font <</F <</Subtype /Type1 /BaseFont /Helvetica>>>> /XObject <</A " +
                        imageOf("/BitsPerComponent 8") + "/B " + imageOf("/BitsPerComponent 16") + ">>");
    EXPECT_EQ(Render(builder.Build()), CPicture(100, 100));
}

std::string ScenePage(std::string_view content)
{
    CPdfBuilder builder;
    std::string ramp;
    for (int i = 0; i < 64 * 64; ++i)
        ramp += char(i % 64 * 4);
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    const int mask = builder.AddStream(ImageEntries(64, 64, gray), ramp);
    const int masked = builder.AddStream(
        ImageEntries(1, 1, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " + Ref(mask)), "\xC8\x20\x40");
    // A 0 bit paints in a stencil. The upper half paints 8 columns at either side and the lower
    // half its left 16, so no turned or mirrored copy looks the same.
    const int stencil = builder.AddStream(ImageEntries(32, 32, "/ImageMask true"),
                                          PackRows(std::vector<uint32_t>(16, 0x00FFFF00), 1, 32) +
                                              PackRows(std::vector<uint32_t>(16, 0x0000FFFF), 1, 32));
    // The upper right quarter of a cell stays unpainted, so what lies under the pattern shows
    // through there.
    const int tiles = builder.AddStream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 16 16] /XStep 16 /YStep 16 /Resources <<>>",
        "1 0 0 rg 0 0 8 16 re f 0 1 0 rg 8 0 8 8 re f");
    const int program =
        builder.AddStream("", ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"));
    const int font =
        builder.Add("<</Type /Font /Subtype /TrueType /BaseFont /Sans /Encoding /WinAnsiEncoding /FirstChar 71 "
                    "/LastChar 72 /Widths [720 720] "
                    "/FontDescriptor <</Type /FontDescriptor /FontName /Sans /Flags 32 /FontBBox [0 0 999 999] "
                    "/FontFile2 " +
                    Ref(program) + ">>>>");
    builder.AddPage(content,
                    "/XObject <</Masked " + Ref(masked) + "/Stencil " + Ref(stencil) + ">> /Pattern <</Tiles " +
                        Ref(tiles) + ">> /ExtGState <</Half <</CA .998 /ca .5>>>> /Font <</F " + Ref(font) + ">>",
                    "/MediaBox [0 0 128 128]");
    return builder.Build();
}

// Contents for ScenePage, which has to define the names they use: joins and caps, dashes, a clip
// by paths, a clip by text, a stencil, a soft mask, and a pattern with transparency.
constexpr std::string_view kScenes[] = {
    "12 w 10 20 m 30 60 l 50 20 l S 1 j 1 J 70 20 m 90 60 l 110 20 l S 2 j 2 J 20 80 m 60 115 l 100 80 l h S",
    "8 w [14 12] 5 d 10 10 m 115 20 l 100 60 l S 1 J 10 50 m 20 130 60 130 110 90 c S",
    "10 60 m 10 140 120 140 120 60 c 120 -10 10 -10 10 60 c 40 60 m 60 120 100 80 90 40 c W* n 0 0 1 rg 0 30 128 90 re "
    "f",
    "BT 7 Tr /F 80 Tf 2 30 Td (HG) Tj ET 1 0 0 rg 0 0 128 60 re f 0 0 1 rg 0 60 128 60 re f",
    "0 .5 0 rg 70 40 -40 70 50 8 cm /Stencil Do",
    "0 0 1 rg 0 0 128 64 re f 64 0 0 64 32 32 cm /Masked Do",
    "0 0 1 rg 0 0 128 30 re f /Half gs /Pattern cs /Tiles scn 6 w 64 12 m 116 64 l 68 112 l 16 60 l b",
};

TEST(Page, AgreesWithOtherRenderersAwayFromEdges)
{
    for (const std::string_view scene : kScenes) {
        const std::string pdf = ScenePage(scene);
        const CPicture ours = Render(pdf);
        // More than 1000 pixels must be painted, so a scene that every renderer leaves blank does
        // not pass.
        EXPECT_LT(ours.Count(kWhite), 128 * 128 - 1000) << scene;

        // Patterns are sampled at the corners of pixels, which can move their edges by one more.
        const int band = scene.find("/Pattern") == std::string_view::npos ? 1 : 2;
        EXPECT_LE(MaxDifferenceOffEdges(ours, DrawWithPdftoppm(pdf), band), 4) << scene;
        EXPECT_LE(MaxDifferenceOffEdges(ours, DrawWithMutool(pdf), band), 4) << scene;
    }
}

TEST(Page, TilesJoinIntoTheWholePicture)
{
    for (const std::string_view scene : kScenes) {
        const CPdfDocumentPtr document = OpenDocument(ScenePage(scene));
        const auto page = LoadPage(*document);
        const CPicture whole = RenderPage(*page);
        for (const int quarter : {0, 1, 2, 3}) {
            const int x = quarter % 2 * 64;
            const int y = quarter / 2 * 64;
            CPicture tile(64, 64);
            // Turns the page's upward y into downward rows and moves the quarter to the origin.
            // For quarter 3, the page's centre (64, 64) goes to (64 - 64, 128 - 64 - 64) = (0, 0).
            ASSERT_OK(page->LoadBitmap({1, 0, 0, -1, double(-x), 128.0 - y}, PdfMake<CPictureBitmap>(tile),
                                       TPdfPixelFormat::Argb, {}, CPdfPage::TLoadContentFlags::DrawContent));
            EXPECT_LE(MaxDifference(tile, whole.Cropped(x, y, 64, 64)), 4) << scene << " " << quarter;
        }
    }
}

TEST(Page, CountlessDashesUnderAWidePenGiveWayToASolidLine)
{
    // The line calls for 100 / .0002 = 500000 dashes. It must still show gaps near its start and
    // be solid near its end.
    const CPicture picture = RenderContent("100 w [.0001 .0001] 0 d 0 50 m 100 50 l S");
    EXPECT_NE(picture.At(2, 50), kBlack);
    EXPECT_EQ(picture.At(90, 50), kBlack);
}

TEST(Page, APageOfCountlessDashesEndsInSolidLines)
{
    // Each line has half a million dashes, so that the page's budget runs out at the twentieth.
    std::string content = "1 w [.0001 .0001] 0 d ";
    for (int line = 0; line < 25; ++line)
        content += "0 " + std::to_string(line * 4 + 2) + ".5 m 100 " + std::to_string(line * 4 + 2) + ".5 l S ";
    const CPicture picture = RenderContent(content);
    for (const int line : {0, 18})
        EXPECT_NE(picture.At(50, 97 - line * 4), kBlack) << line;
    for (const int line : {21, 24})
        EXPECT_EQ(picture.At(50, 97 - line * 4), kBlack) << line;
}

TEST(Page, DashesOffThePageArePassedOverInTheirPhase)
{
    // Each passes the page's corner at a distance, with close to a million dashes.
    std::string hidden = "[.001 .001] 0 d ";
    // These lines hold over 200 million dashes, far beyond the ten million or so at which the test
    // above turns solid. The visible line stays dashed only if hidden dashes cost nothing.
    for (int i = 0; i < 300; ++i)
        hidden += std::to_string(-1000 - i) + " 50 m 50 " + std::to_string(-1000 - i) + " l S ";
    // The long line starts 1000003 points left of the page. The pattern repeats after 10, so the
    // line enters 3 points into it, which the phase of 3 below reproduces.
    const CPicture picture = RenderContent("4 w " + hidden + "[6 4] 0 d -1000003 50 m 2000000 50 l S");
    EXPECT_EQ(picture, RenderContent("4 w [6 4] 3 d 0 50 m 100 50 l S"));
    // Ten periods cross the page with 6 black points in each, under a pen 4 pixels wide.
    EXPECT_EQ(picture.Count(kBlack), 4 * 60);
}

TEST(Page, AType3GlyphThatShowsItselfEnds)
{
    CPdfBuilder builder;
    // Font and glyph refer to each other, so the font's number is needed before the glyph can be
    // written.
    const int font = builder.Reserve();
    const std::string resources = "/Font <</F " + Ref(font) + ">>";
    // The glyph paints a unit square, then shows itself 40 times. Five levels would take 40^5,
    // about a hundred million glyphs, so the test ends in reasonable time only if nesting is cut
    // short.
    const int glyph = builder.AddStream("", "1 0 d0 0 0 1 1 re f BT /F .9 Tf (" + std::string(40, 'a') + ") Tj ET");
    builder.Set(
        font, "<</Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /FirstChar 97 /LastChar 97 "
              "/Widths [0] /Encoding <</Differences [97 /a]>> /CharProcs <</a " +
                  Ref(glyph) + ">> /Resources <<" + resources + ">>>>");
    builder.AddPage("BT /F 10 Tf (a) Tj ET", resources);
    // At size 10 the outermost square alone covers 10 * 10 pixels, and it must survive whatever is
    // cut off inside it.
    EXPECT_GE(Render(builder.Build()).Count(kBlack), 100);
}

}  // namespace
