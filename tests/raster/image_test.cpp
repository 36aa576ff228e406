/*
 * Checks images drawn at many sizes and turns, in colour, as stencils and as soft masks.
 * SampleOnePixel is the reference: it maps a pixel back into the image, looks up its sub-samples
 * and averages them in pairs. Whole images must match it to the last bit, and images drawn in
 * bands must match whole ones. Small hand-worked cases fix the averaging, the decoding and the
 * choice of sample. The rest covers broken images, degenerate matrices, groups and cancellation,
 * after which the path, the state stack and the next fill must be undisturbed.
 */
#include "raster/sample_grid.h"
#include "raster/test_image.h"

#include <functional>

namespace {

constexpr std::string_view kGray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
constexpr std::string_view kRgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8";

uint32_t Gray(uint32_t level)
{
    return PdfMakeARGB(255, level, level, level);
}

/// One pixel after the other, one sub-sample after the other, from the pixel's first sub-sample. `sampleAt` answers
/// nothing for a masked sample.
template <typename Sample>
std::optional<Sample> SampleOnePixel(CPdfPoint first, const CPdfMatrix& inverse,
                                     const std::function<std::optional<Sample>(double, double)>& sampleAt)
{
    // The inverse matrix leads from pixels to samples: (a, b) is the step for one pixel to the
    // right and (c, d) for one row down, each split into its count of sub-samples.
    const auto [countX, countY] = PdfImageSubsampleCounts(inverse);
    std::vector<Sample> list;
    for (int j = 0; j < countY; ++j, first = first + CPdfPoint{inverse.c / countY, inverse.d / countY}) {
        CPdfPoint point = first;
        for (int i = 0; i < countX; ++i, point = point + CPdfPoint{inverse.a / countX, inverse.b / countX}) {
            if (const auto sample = sampleAt(std::floor(point.x), std::floor(point.y)))
                list.push_back(*sample);
        }
    }
    if (list.empty())
        return std::nullopt;
    // Masked sub-samples are replaced by repeating the visible ones from the start, so they do not
    // darken the mean: if the third of A, B, C, D is masked, the list becomes A, B, D, A.
    for (size_t i = 0; list.size() < size_t(countX * countY); ++i)
        list.push_back(Sample(list[i]));
    // Halves the list until one is left. The number of sub-samples must be a power of two, or the
    // last ones would drop out; and since a pass can round, the order of the pairs matters.
    for (size_t count = list.size() / 2; count > 0; count /= 2) {
        for (size_t i = 0; i < count; ++i)
            list[i] = PdfAverage(list[2 * i], list[2 * i + 1]);
    }
    return list[0];
}

TEST(Image, EveryShortCutGivesThePixelsOfPlainSupersampling)
{
    constexpr int kWidth = 1301;
    constexpr int kHeight = 67;
    std::string data = RandomBytes(3 * kWidth * kHeight);
    // Runs of 40 equal bytes, by turns 255 and 0, put long stretches of equal samples amid the
    // noise.
    for (size_t start = 0; start + 40 < data.size(); start += 100)
        data.replace(start, 40, 40, start % 200 ? '\0' : '\xFF');
    const auto byteAt = [&](size_t index) { return uint32_t(uint8_t(data[index])); };
    // Each row starts on a new byte, 163 bytes after the last, with the leftmost sample in the
    // highest bit.
    const auto bitAt = [&](int x, int y) { return byteAt(y * ((kWidth + 7) / 8) + x / 8) >> (7 - x % 8) & 1; };

    const struct {
        std::string entries;
        // Returns 0 for a masked sample. Opaque black is 0xFF000000 and so is not mistaken for
        // one.
        std::function<uint32_t(int, int)> colorAt;
    } kinds[] = {
        {"/ColorSpace /DeviceGray /BitsPerComponent 1", [&](int x, int y) { return Gray(255 * bitAt(x, y)); }},
        {"/ImageMask true", [&](int x, int y) { return Gray(255 - 255 * bitAt(x, y)); }},
        {std::string(kGray) + "/Mask [0 99]",
         [&](int x, int y) { return byteAt(y * kWidth + x) < 100 ? 0 : Gray(byteAt(y * kWidth + x)); }},
        {std::string(kRgb),
         [&](int x, int y) {
             const size_t at = 3 * (y * kWidth + x);
             return PdfMakeARGB(255, byteAt(at), byteAt(at + 1), byteAt(at + 2));
         }},
    };
    const CPdfMatrix turns[] = {{}, {-1, 0, 0, -1}, {0, 1, 1, 0}, {0, -1, 1, 0}, CPdfMatrix::Rotation(7)};
    const CPdfPoint scales[] = {{1, 1}, {3.7, 0.6}, {0.5, 0.5}, {0.6, 2}, {0.3, 0.3}, {0.17, 0.9}, {0.09, 0.11}};

    for (const auto& [entries, colorAt] : kinds) {
        const CTestImage image(kWidth, kHeight, entries, data);
        // Positions outside the image take the nearest edge sample.
        const std::function<std::optional<uint32_t>(double, double)> colorNear = [&, &colorAt = colorAt](double u,
                                                                                                         double v) {
            const uint32_t color = colorAt(std::clamp(int(u), 0, kWidth - 1), std::clamp(int(v), 0, kHeight - 1));
            return color ? std::optional(color) : std::nullopt;
        };
        for (const CPdfMatrix& turn : turns) {
            for (const CPdfPoint scale : scales) {
                // Centres the image on (300.3, 40). Unturned and at full scale it is wider than
                // the 600 pixels, so both ends are cut off.
                const CPdfMatrix placement = CPdfMatrix::Translation(-0.5, -0.5) *
                                             CPdfMatrix::Scaling(kWidth * scale.x, kHeight * scale.y) * turn *
                                             CPdfMatrix::Translation(300.3, 40);
                TCanvas canvas(600, 80);
                // The same area filled as a plain box, whose alpha is the coverage expected at the
                // image's edges.
                TCanvas outline(600, 80);
                ASSERT_OK(image.Draw(canvas.graphics, placement));
                outline.State().ctm = placement;
                FillBox(outline.graphics, {0, 0, 1, 1}, kBlack);
                // Only tells where the first touched pixel of each row is, the place from which
                // sample positions are stepped.
                TCanvas touched(600, 80);
                touched.State().ctm = placement;
                ASSERT_OK(touched.graphics.AddRectangle({0, 0, 1, 1}));
                ASSERT_OK(touched.graphics.FillOpaque(kBlack));

                // Leads from samples to the unit square, with the first row at the top, y = 1, and
                // on to pixels; once inverted, from pixels to samples.
                CPdfMatrix inverse = CPdfMatrix{1.0f / kWidth, 0, 0, -1.0f / kHeight, 0, 1} * placement;
                ASSERT_TRUE(inverse.Invert());
                const int top = std::max(0, int(std::floor(placement.TransformBounds({0, 0, 1, 1}).bottom)));
                // The sub-samples lie centred on each pixel.
                const auto [countX, countY] = PdfImageSubsampleCounts(inverse);
                // Adds half a sub-sample step in each direction: with one sub-sample this is the
                // pixel's centre, with two the first lies a quarter of the way in.
                CPdfPoint rowOrigin =
                    inverse.Transform({0, double(top)}) + (CPdfPoint{inverse.a, inverse.b} * (0.5 / countX) +
                                                           CPdfPoint{inverse.c, inverse.d} * (0.5 / countY));
                for (int y = top; y < 80; ++y, rowOrigin = rowOrigin + CPdfPoint{inverse.c, inverse.d}) {
                    int x = 0;
                    while (x < 600 && !touched.picture.At(x, y))
                        ++x;
                    const CPdfPoint step{inverse.a, inverse.b};
                    // Positions are summed step by step, not multiplied out anew. As the
                    // comparison is exact, a different sum could round into the neighbouring
                    // sample.
                    for (CPdfPoint first = rowOrigin + step * x; x < 600; ++x, first = first + step) {
                        const uint32_t cover = outline.picture.At(x, y) >> 24;
                        uint32_t expected = 0;
                        if ((*image).IsImageMask()) {
                            // A stencil sample is 255 where its bit is 0 and paints, else 0. Both
                            // are stored with alpha 255, so the optional is never empty here.
                            const auto valueNear = [&](double u, double v) { return uint8_t(*colorNear(u, v)); };
                            // A mean of 127 under a cover of 128 gives 127 * 128 / 255 = 63, as
                            // the alpha of black.
                            expected = *SampleOnePixel<uint8_t>(first, inverse, valueNear) * cover / 255 << 24;
                        } else if (const auto color = SampleOnePixel(first, inverse, colorNear); color && cover) {
                            expected = cover << 24 | (*color & 0xFFFFFF);
                        }
                        ASSERT_EQ(canvas.picture.At(x, y), expected)
                            << entries << " turn " << &turn - turns << " scale " << scale.x << " at " << x << " " << y;
                    }
                }
            }
        }
    }
}

TEST(Image, DrawnInBandsAsItsRowsArriveItGivesThePixelsOfTheWholeImage)
{
    constexpr int kWidth = 157;
    constexpr int kHeight = 211;
    const std::string data = RandomBytes(3 * kWidth * kHeight);
    const struct {
        std::string entries;
        // How many bytes arrive. A third of the RGB data ends within row 71 of 211; the one-bit
        // image gets 4140 bytes, enough for 207 of its rows of 20.
        size_t size;
        TPdfXObjectUse use;
    } kinds[] = {
        {std::string(kRgb), data.size(), TPdfXObjectUse::Paint},
        {std::string(kRgb), data.size() / 3, TPdfXObjectUse::Paint},  // The rows that never come are black.
        {std::string(kGray) + "/Mask [0 99]", kWidth * kHeight, TPdfXObjectUse::Paint},
        {"/ColorSpace /DeviceGray /BitsPerComponent 1", kWidth * kHeight / 8, TPdfXObjectUse::Paint},
        {std::string(kGray), kWidth * kHeight, TPdfXObjectUse::Mask},
    };
    const CPdfMatrix turns[] = {{},
                                {1, 0, 0, -1},
                                {0, 1, -1, 0},
                                CPdfMatrix::Rotation(30),
                                CPdfMatrix::Rotation(-100),
                                CPdfMatrix::Rotation(179.5)};
    for (const auto& [entries, size, use] : kinds) {
        const std::string_view samples = std::string_view(data).substr(0, size);
        for (const CPdfMatrix& turn : turns) {
            for (const double scale : {0.27, 0.8, 2.3}) {
                const CPdfMatrix placement = CPdfMatrix::Translation(-0.5, -0.5) *
                                             CPdfMatrix::Scaling(kWidth * scale, kHeight * scale) * turn *
                                             CPdfMatrix::Translation(300.3, 300.6);
                const int32_t rowsAbove = PdfImageRowsAbove(kWidth, kHeight, placement);
                // A band holds at least the rows that PdfImageRowsAbove asks for, and 13 where
                // that is fewer.
                const int32_t bandRows = std::max(rowsAbove, 13);
                TCanvas whole(600, 600), banded(600, 600);
                ASSERT_OK(CTestImage(kWidth, kHeight, entries, samples).Draw(whole.graphics, placement, use));
                ASSERT_OK(CTestImage(kWidth, kHeight, entries, samples, bandRows, rowsAbove)
                              .Draw(banded.graphics, placement, use));
                // Drawn as a mask, the image goes into the soft mask of the state, which the
                // pictures do not show.
                if (use == TPdfXObjectUse::Mask) {
                    for (int y = 0; y < 600; ++y) {
                        for (int x = 0; x < 600; ++x)
                            ASSERT_EQ(whole.State().GetSoftMaskAlpha(x, y), banded.State().GetSoftMaskAlpha(x, y))
                                << entries << " turn " << &turn - turns << " scale " << scale << " at " << x << " "
                                << y;
                    }
                }
                ASSERT_EQ(whole.picture, banded.picture) << entries << " turn " << &turn - turns << " scale " << scale;
            }
        }
    }
}

TEST(Image, AveragesColorsAndMasksEachByTheirOwnRule)
{
    const struct {
        std::string entries;
        std::string_view data;
        // Colours are halved before they are added, so four times 255 gives 127 + 127 = 254. Mask
        // values are added first: 255, 255, 255, 0 give 255 and 127, then 191.
        uint32_t pixel;
    } cases[] = {
        {std::string(kGray), "\xFF\xFF\xFF\xFF", Gray(254)},
        {"/ColorSpace /DeviceGray /BitsPerComponent 1", "\x40\x80", Gray(126)},
        {std::string(kGray) + "/Mask [1 1]", {"\x00\x01\xFF\x80", 4}, Gray(95)},
        {std::string(kGray) + "/Mask [1 2]", "\x01\x02\x01\x02", 0},
        {"/ImageMask true", {"\x00\x40", 2}, 191u << 24},
        {"/ImageMask true /Decode [1 0]", "\xC0\xC0", kBlack},
    };
    // In the row whose mask is [1 1], the visible 0, 255, 128 are filled up with 0; the pairs give
    // 127 and 64, then 63 + 32 = 95.
    for (const auto& [entries, data, pixel] : cases) {
        TCanvas canvas(1, 1);
        ASSERT_OK(CTestImage(2, 2, entries, data).Draw(canvas.graphics, Upright(1, 1)));
        EXPECT_EQ(canvas.picture.At(0, 0), pixel) << entries;
    }
}

TEST(Image, ReducesToTheBoxMeanAndEnlargesToBlocks)
{
    const std::string data = RandomBytes(32 * 32);
    const CTestImage image(32, 32, kGray, data);
    for (const int factor : {2, 4}) {
        TCanvas canvas(32 / factor, 32 / factor);
        ASSERT_OK(image.Draw(canvas.graphics, Upright(32 / factor, 32 / factor)));
        std::vector<double> means(canvas.picture.Pixels().size());
        // Adds each sample to the cell it falls in: with factor 4, sample 37 is in row 1, column
        // 5, and so in cell 1.
        for (int i = 0; i < 32 * 32; ++i)
            means[i / 32 / factor * (32 / factor) + i % 32 / factor] += uint8_t(data[i]) / double(factor * factor);
        // Each pass loses up to one level and never gains any, so after 2 passes the pixel lies 0
        // to 2 below the mean, and after 4 passes 0 to 4.
        const double passes = 2 * std::log2(factor);
        for (size_t i = 0; i < means.size(); ++i)
            ASSERT_NEAR(means[i] - (canvas.picture.Pixels()[i] & 255), passes / 2, passes / 2);
    }

    TCanvas canvas(128, 128);
    ASSERT_OK(image.Draw(canvas.graphics, Upright(128, 128)));
    // Four pixels each way share one sample: pixel 517 is in row 4, column 5, and shows sample 33.
    for (int i = 0; i < 128 * 128; ++i)
        ASSERT_EQ(canvas.picture.Pixels()[i], Gray(uint8_t(data[i / 128 / 4 * 32 + i % 128 / 4])));
}

// Each pixel takes the sample under its centre, so a border between samples falls to the nearer pixel edge, in both
// directions.
TEST(Image, EnlargedEachPixelTakesTheSampleUnderItsMiddle)
{
    // The length is given because the data starts with a zero byte, which would end a plain C
    // string.
    const CTestImage image(3, 3, kGray, std::string_view("\x00\x80\xFF\x00\x80\xFF\x00\x80\xFF", 9));
    const CTestImage turned(3, 3, kGray, std::string_view("\x00\x00\x00\x80\x80\x80\xFF\xFF\xFF", 9));
    // The four centres fall at 0.375, 1.125, 1.875 and 2.625 samples, hence samples 0, 1, 1 and 2.
    const uint32_t expected[] = {Gray(0), Gray(0x80), Gray(0x80), Gray(0xFF)};
    TCanvas canvas(4, 4), down(4, 4);
    ASSERT_OK(image.Draw(canvas.graphics, Upright(4, 4)));
    ASSERT_OK(turned.Draw(down.graphics, Upright(4, 4)));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(canvas.picture.At(i, 2), expected[i]) << i;
        EXPECT_EQ(down.picture.At(2, i), expected[i]) << i;
    }
}

TEST(Image, RotatedItCoversItsAreaWithSmoothEdges)
{
    TCanvas canvas(200, 200);
    // The turned rectangle of 100 by 80 fits inside the canvas, so its whole area of 8000 pixels
    // is counted.
    const CPdfMatrix placement =
        CPdfMatrix::Scaling(100, 80) * CPdfMatrix::Rotation(30) * CPdfMatrix::Translation(70, 20);
    ASSERT_OK(CTestImage(1, 1, kGray, "\x50").Draw(canvas.graphics, placement));
    EXPECT_NEAR(canvas.picture.AlphaSum(), 8000, 80);
    // What is neither clear nor opaque belongs to the edge, whose outline is 360 pixels long.
    const int partial = 200 * 200 - canvas.picture.Count(0) - canvas.picture.Count(Gray(0x50));
    EXPECT_GT(partial, 300);
    EXPECT_LT(partial, 500);
}

TEST(Image, AsASoftMaskItGivesItsFirstComponentAndZeroOutside)
{
    const struct {
        std::string_view entries;
        std::string_view data;
        // With 16 bits, 0x8000 gives 127, and inverted by Decode 255 - 127 = 128. Two bits count
        // in steps of 85, so 0x60, which starts with 01 and 10, gives 85 and 170.
        uint8_t first, second;
    } cases[] = {
        {"/BitsPerComponent 8 /Decode [1 0]", "\x10\xF0", 0xEF, 0x0F},
        {"/BitsPerComponent 2", "\x60", 85, 170},
        {"/BitsPerComponent 16", {"\x80\x00\xFF\xFF", 4}, 127, 255},
        {"/BitsPerComponent 16 /Decode [1 0]", {"\x80\x00\xFF\xFF", 4}, 128, 0},
    };
    for (const auto& [entries, data, first, second] : cases) {
        TCanvas canvas(4, 2);
        canvas.graphics.SetThinShapeMode(true);
        // The two samples land on pixels 1 and 2, leaving 0 and 3 outside the image.
        canvas.State().ctm = Upright(2, 1) * CPdfMatrix::Translation(1, 0);
        ASSERT_OK(
            canvas.graphics.DrawImageSimple(*CTestImage(2, 1, "/ColorSpace /DeviceGray" + std::string(entries), data)));
        const auto at = [&](int x) { return canvas.State().GetSoftMaskAlpha(x, 0); };
        EXPECT_EQ((std::array{at(0), at(1), at(2), at(3)}), (std::array<uint8_t, 4>{0, first, second, 0})) << entries;
    }
}

TEST(Image, InAKnockoutGroupOnlyTheUpperOfTwoShows)
{
    const CTestImage red(1, 1, kRgb, {"\xFF\0\0", 3});
    const CTestImage blue(1, 1, kRgb, {"\0\0\xFF", 3});
    // Bit 0 isolates, bit 1 knocks out and bit 2 puts the group inside another one.
    for (int kind = 0; kind < 8; ++kind) {
        const TPdfGroupOptions options{.isolated = bool(kind & 1), .knockout = bool(kind & 2)};
        TCanvas canvas(3, 1, kGreen);
        CPdfOffscreenGroup outer, inner;
        ASSERT_OK(outer.Init(canvas.graphics, {0, 0, 3, 1}, {}));
        CPdfGraphics& parent = kind & 4 ? outer.Graphics() : canvas.graphics;
        ASSERT_OK(inner.Init(parent, {0, 0, 3, 1}, options));
        inner.Graphics().State().fillAlpha = 128;
        ASSERT_OK(red.Draw(inner.Graphics(), Upright(2, 1)));
        ASSERT_OK(blue.Draw(inner.Graphics(), Upright(2, 1) * CPdfMatrix::Translation(1, 0)));
        ASSERT_OK(parent.CompositeGroup(inner));
        // Without bit 2 outer is empty, and compositing it must change nothing.
        ASSERT_OK(canvas.graphics.CompositeGroup(outer));

        CPicture expected(3, 1, 0xFF007F80);
        expected.At(0, 0) = 0xFF807F00;
        // Half red over green is 128, 127, 0; half blue over that is about 64, 64, 128. With
        // knockout, blue meets the green alone.
        expected.At(1, 0) = options.knockout ? 0xFF007F80 : 0xFF404080;
        EXPECT_LE(MaxDifference(canvas.picture, expected), 2) << kind;
    }
}

TEST(Image, OddImagesAndMatricesLeaveThePathAndTheStackAlone)
{
    const std::string data = RandomBytes(3 * 16 * 16);
    TCanvas canvas(16, 16);
    ASSERT_OK(canvas.graphics.MoveTo({1, 2}));
    EXPECT_EQ(
        CTestImage(16, 16, "/ColorSpace /DeviceGray /BitsPerComponent 3", data).Draw(canvas.graphics, Upright(16, 16)),
        TPdfError::Unexpected);
    EXPECT_EQ(CTestImage(16, 16, "/BitsPerComponent 8", data).Draw(canvas.graphics, Upright(16, 16)),
              TPdfError::InvalidArgument);
    // Unlike Draw just above, DrawImageSimple accepts an image without a colour space.
    EXPECT_OK(canvas.graphics.DrawImageSimple(*CTestImage(16, 16, "/BitsPerComponent 8", data)));
    canvas.graphics.SetClipOnly(true);
    EXPECT_OK(CTestImage(16, 16, kRgb, data).Draw(canvas.graphics, Upright(16, 16)));
    canvas.graphics.SetClipOnly(false);
    EXPECT_EQ(canvas.picture.AlphaSum(), 0);

    // Nearly singular, vanishingly thin, huge, undefined and zero matrices; drawing with each must
    // still succeed.
    const CPdfMatrix matrices[] = {
        {16, 16, 16, 16 + 1e-12},
        {16, 0, 0, 1e-300, 0, 3.5},
        {1e-9, 0, 0, 16, 3.5, 0},
        {0, 1e-160, 1e-160, 0, 2.5, 2.5},
        {4e6, 0, 0, 4e6, -2e6, -2e6},
        {1e30, 0, 0, 1e30},
        {NAN, 0, 0, 1},
        {0, 0, 0, 0},
    };
    for (const std::string_view entries : {kRgb, std::string_view("/ImageMask true")}) {
        const CTestImage truncated(16, 16, entries, data.substr(0, 9));
        for (const CPdfMatrix& matrix : matrices)
            EXPECT_OK(truncated.Draw(canvas.graphics, matrix));
    }
    EXPECT_EQ(canvas.graphics.Path().Points().size(), 1u);
    EXPECT_EQ(canvas.State().Parent(), nullptr);
}

TEST(Image, CancelledHalfwayItDoesNotDisturbTheNextFill)
{
    const CPdfMatrix placement =
        CPdfMatrix::Scaling(40, 40) * CPdfMatrix::Rotation(30) * CPdfMatrix::Translation(25, 2);
    TCanvas canvas(64, 64);
    const CCountdownSignal signal(30);
    canvas.graphics.SetCancellationSignal(&signal);
    EXPECT_EQ(CTestImage(1, 1, kGray, "\x50").Draw(canvas.graphics, placement), TPdfError::Canceled);
    // The full area is 1600, so 100 to 1500 means that painting had begun and was cut short.
    EXPECT_NEAR(canvas.picture.AlphaSum(), 800, 700);

    canvas.graphics.SetCancellationSignal(nullptr);
    std::ranges::fill(canvas.picture.Bitmap().Pixels(), 0);
    TCanvas fresh(64, 64);
    // Set by hand only here: the pictures can be equal only if canvas still carries the matrix
    // passed to Draw.
    fresh.State().ctm = placement;
    for (TCanvas* target : {&canvas, &fresh})
        FillBox(target->graphics, {0, 0, 1, 1}, kRed);
    EXPECT_EQ(canvas.picture, fresh.picture);
}

}  // namespace
