// Each iteration paints onto a letter page at 150 dpi.

#include "raster/test_image.h"

#include <benchmark/benchmark.h>

namespace {

// 8.5 by 11 inches: 8.5 * 150 = 1275 and 11 * 150 = 1650.
constexpr int kWidth = 1275;
constexpr int kHeight = 1650;
constexpr CPdfRect kPage{0, 0, kWidth, kHeight};

// Paints in a loop on one canvas, made outside the timing. Saving the floor state before each call
// and resetting to it after lets a painter change the graphics state without affecting the next
// iteration. Nothing here clears the pixels, so later iterations paint over what earlier ones
// left.
template <typename Painter>
void Measure(benchmark::State& state, Painter paint, uint32_t paper = kWhite)
{
    TCanvas canvas(kWidth, kHeight, paper);
    for (auto _ : state) {
        REQUIRE_OK(canvas.graphics.SaveFloorState());
        paint(canvas.graphics);
        canvas.graphics.ResetToFloorState();
    }
}

/// The same points in every run.
class CScatter {
public:
    // The braces fix the order of evaluation: x takes the first number and y the second, whatever
    // the compiler.
    CPdfPoint Within(double width, double height) { return {Fraction() * width, Fraction() * height}; }

private:
    // The generator yields 1 to max(), so the result is above 0 and can be 1 itself: a point may
    // fall on the far edge.
    double Fraction() { return double(m_random()) / std::minstd_rand::max(); }

    std::minstd_rand m_random;
};

void SolidFill(benchmark::State& state, uint32_t color, uint32_t paper, TPdfBlendMode mode)
{
    Measure(
        state,
        [=](CPdfGraphics& graphics) {
            graphics.State().blendMode = mode;
            FillBox(graphics, kPage, color);
        },
        paper);
}

void FillThroughCurvedClip(benchmark::State& state)
{
    Measure(state, [](CPdfGraphics& graphics) {
        // Integer division puts the centre at (637, 825). A radius of 630 leaves 7 pixels to the
        // left edge, so the whole circle lies on the page.
        AddCircle(graphics, {kWidth / 2, kHeight / 2}, 630);
        REQUIRE_OK(graphics.ClipPath(kNonZero));
        FillBox(graphics, kPage, kRed);
    });
}

void TranslucentGroup(benchmark::State& state)
{
    Measure(state, [](CPdfGraphics& graphics) {
        CPdfOffscreenGroup group;
        REQUIRE_OK(group.Init(graphics, graphics.State().clipBox, {}));
        FillBox(group.Graphics(), {100, 100, 1100, 1100}, 0x80FF0000);
        REQUIRE_OK(graphics.CompositeGroup(group));
    });
}

/// 10,000 circles 16 pixels across.
void SmallPaths(benchmark::State& state, bool fills, bool strokes, uint32_t color)
{
    Measure(state, [=](CPdfGraphics& graphics) {
        SetColor(graphics, color);
        SetColor(graphics, color, TPdfPaint::Stroke);
        graphics.State().lineWidth = 1.5;
        CScatter scatter;
        for (int i = 0; i < 10'000; ++i) {
            AddCircle(graphics, scatter.Within(kWidth, kHeight), 8);
            // `strokes` is asked first: without it the circle is filled, and `fills` only decides
            // whether a stroked circle is filled too.
            REQUIRE_OK(!strokes ? graphics.Fill(kNonZero)
                       : fills  ? graphics.FillAndStroke(kNonZero)
                                : graphics.Stroke());
            graphics.ClearPath();
        }
    });
}

/// 10,000 strokes of up to 100 pixels.
void Lines(benchmark::State& state, CPdfPoint reach)
{
    Measure(state, [=](CPdfGraphics& graphics) {
        CScatter scatter;
        for (int i = 0; i < 10'000; ++i) {
            const CPdfPoint start = scatter.Within(kWidth, kHeight);
            // A reach of {70, 70} allows about 99 pixels along the diagonal. {100, 0} keeps the
            // line exactly horizontal, since any fraction of 0 is 0.
            AddLines(graphics, {start, start + scatter.Within(reach.x, reach.y)});
            REQUIRE_OK(graphics.Stroke());
            graphics.ClearPath();
        }
    });
}

/// One path whose 1,000 lines cross each other some 100,000 times.
void ManyCrossings(benchmark::State& state)
{
    CScatter scatter;
    std::vector<CPdfPoint> points(1000);
    // Drawn once, before the timing. 1,000 lines make 499,500 pairs, and somewhat under a quarter
    // of random pairs cross.
    std::ranges::generate(points, [&] { return scatter.Within(kWidth, kHeight); });
    Measure(state, [&](CPdfGraphics& graphics) {
        AddLines(graphics, points);
        REQUIRE_OK(graphics.Fill(kNonZero));
    });
}

/// One path that crosses each of its sub-rows 100,000 times.
void DenseZigzag(benchmark::State& state)
{
    CScatter scatter;
    std::vector<CPdfPoint> points(100'000);
    // y alternates between 0 and 4, so each line spans the whole band. The count is even, so the
    // line that closes the path, from the last point at 4 to the first at 0, spans it too.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = scatter.Within(kWidth, 0) + CPdfPoint{0, double(i % 2 * 4)};
    Measure(state, [&](CPdfGraphics& graphics) {
        AddLines(graphics, points);
        REQUIRE_OK(graphics.Fill(kEvenOdd));
    });
}

/// 6,000 glyphs of 8 to 13 by 14 pixels, whose boxes overlap their neighbours'. On paper, or on nothing, as pages
/// are drawn, which is cleared again outside the timing.
void GlyphRuns(benchmark::State& state, bool hasClipMask, uint32_t paper)
{
    const std::string coverage = RandomBytes(16 * 14);
    TCanvas canvas(kWidth, kHeight, paper);
    const TPdfBitmap pixels = canvas.picture.Bitmap();
    for (auto _ : state) {
        REQUIRE_OK(canvas.graphics.SaveFloorState());
        if (hasClipMask)
            REQUIRE_OK(canvas.graphics.State().DetachClipMask());
        // 100 glyphs to a row and 60 rows: the last starts at (1188, 1534) and ends at y 1548,
        // inside the page.
        for (int i = 0; i < 6000; ++i) {
            const int x = i % 100 * 12;
            const int y = i / 100 * 26;
            REQUIRE_OK(canvas.graphics.FillGlyph({{x, y, x + 8 + i * i % 6, y + 14}, AsBytes(coverage).data(), 16}));
        }
        canvas.graphics.ResetToFloorState();
        if (paper == 0) {
            state.PauseTiming();
            std::fill_n(pixels.pixels, pixels.width * pixels.height, 0u);
            state.ResumeTiming();
        }
    }
}

/// Covers the page with an image of `reduction` samples for each pixel in both directions.
void Image(benchmark::State& state, std::string_view entries, int bitsPerPixel, double reduction, int degrees = 0)
{
    const bool isTurned = degrees == 90;
    // A quarter turn swaps the sides, so that `reduction` holds in both directions. Fractions are
    // dropped: upright at 2.01, the image has 2562 by 3316 samples.
    const auto width = int((isTurned ? kHeight : kWidth) * reduction);
    const auto height = int((isTurned ? kWidth : kHeight) * reduction);
    // Each row is padded to a whole byte: 2562 one-bit samples take 321 bytes.
    const size_t stride = (width * bitsPerPixel + 7) / 8;
    std::string data = RandomBytes(stride * height);
    // Only 1-bit images get these bands, 25 rows in every 50. The minimum cuts the last band
    // short: at height 3316, row 3300 leaves 16. One bits are white in DeviceGray and left
    // unpainted by an image mask.
    for (int row = 0; bitsPerPixel == 1 && row < height; row += 50)
        std::fill_n(&data[row * stride], std::min(25, height - row) * stride, '\xFF');  // Between lines of text.

    const CTestImage image(width, height, entries, data);
    // Written out, the quarter turn exchanges the axes in whole numbers and keeps the image on the
    // page. Other angles turn the upright placement.
    const CPdfMatrix placement =
        isTurned ? CPdfMatrix{0, kHeight, kWidth, 0} : Upright(kWidth, kHeight) * CPdfMatrix::Rotation(degrees);
    Measure(state, [&](CPdfGraphics& graphics) { REQUIRE_OK(image.Draw(graphics, placement)); });
}

// The bits per pixel passed to Image must match these entries, as they size the data: three
// components of 8 bits make 24.
constexpr std::string_view kRgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
constexpr std::string_view kGray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
constexpr std::string_view kBilevel = "/ColorSpace /DeviceGray /BitsPerComponent 1";

BENCHMARK_CAPTURE(SolidFill, opaque, kRed, kWhite, TPdfBlendMode::Normal);
BENCHMARK_CAPTURE(SolidFill, translucent, 0x80FF0000, kWhite, TPdfBlendMode::Normal);
BENCHMARK_CAPTURE(SolidFill, faintOnTransparent, 0x00FF0000, 0, TPdfBlendMode::Normal);
BENCHMARK_CAPTURE(SolidFill, multiply, 0x80FF0000, kWhite, TPdfBlendMode::Multiply);
BENCHMARK(FillThroughCurvedClip);
BENCHMARK(TranslucentGroup);
BENCHMARK_CAPTURE(SmallPaths, filled, true, false, kRed);
BENCHMARK_CAPTURE(SmallPaths, stroked, false, true, kRed);
BENCHMARK_CAPTURE(SmallPaths, translucentBoth, true, true, 0x80FF0000);
BENCHMARK_CAPTURE(Lines, slanted, CPdfPoint{70, 70});
BENCHMARK_CAPTURE(Lines, horizontal, CPdfPoint{100, 0});
BENCHMARK_CAPTURE(Lines, vertical, CPdfPoint{0, 100});
BENCHMARK(ManyCrossings);
BENCHMARK(DenseZigzag);
BENCHMARK_CAPTURE(GlyphRuns, plain, false, kWhite);
BENCHMARK_CAPTURE(GlyphRuns, clipped, true, kWhite);
BENCHMARK_CAPTURE(GlyphRuns, onNothing, false, 0);
BENCHMARK_CAPTURE(Image, rgbOneToOne, kRgb, 24, 1);
BENCHMARK_CAPTURE(Image, rgbEnlarged, kRgb, 24, 0.3);
BENCHMARK_CAPTURE(Image, rgbReducedByHalfAgain, kRgb, 24, 1.5);
// 5100 by 6600 samples, about 101 MB of data.
BENCHMARK_CAPTURE(Image, rgbReducedFourTimes, kRgb, 24, 4);
BENCHMARK_CAPTURE(Image, rgbQuarterTurned, kRgb, 24, 1.5, 90);
BENCHMARK_CAPTURE(Image, rgbSkewed, kRgb, 24, 1.5, 2);
BENCHMARK_CAPTURE(Image, grayScan, kGray, 8, 2.01);
BENCHMARK_CAPTURE(Image, bilevelScan, kBilevel, 1, 2.01);
BENCHMARK_CAPTURE(Image, bilevelScanQuarterTurned, kBilevel, 1, 2.01, 90);
BENCHMARK_CAPTURE(Image, stencilScan, "/ImageMask true", 1, 2.01);

}  // namespace
