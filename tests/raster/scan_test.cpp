/*
 * Checks how polygons become coverage, first in the scan converter and then through CPdfGraphics.
 * Scan feeds corners to an edge table, lets the converter walk it and collects the spans, and
 * ScanUnitByUnit computes the same result by brute force for comparison. Corners are in units of
 * 1/256 pixel and a pixel has eight sample lines, so a fully covered pixel measures 8 * 256 =
 * 2048. The fill and clip tests draw on a canvas instead and compare areas, sketches or exact
 * pixels.
 */
#include "raster/canvas.h"
#include "raster/scan_converter.h"

#include <numbers>
#include <random>

namespace {

using std::numbers::pi;

// Adds up coverage instead of painting. Spans that meet in a pixel are summed, so one reported
// twice would show as too large a value.
class CCoverageRecorder final : public CPdfPaintSource {
public:
    explicit CCoverageRecorder(int size) : coverage(size, size, 0) {}

    void PaintRow(int32_t y, std::span<const TPdfSpan> spans) override
    {
        for (const TPdfSpan& span : spans) {
            for (int32_t x = span.x0; x < span.x1; ++x)
                coverage.At(x, y) += span.coverage;
        }
    }

    CPicture coverage;
};

CPicture Scan(const std::vector<TPdfCorner>& polygon, CPdfGraphics::TPathFillingRule rule, const TPdfPixelBox& clip)
{
    CPdfEdgeTable table;
    REQUIRE_OK(table.Init(clip.y0 * 8, clip.y1 * 8, clip));
    // The modulo joins the last corner to the first, so callers pass open polygons.
    for (size_t i = 0; i < polygon.size(); ++i)
        table.AddEdge(polygon[i], polygon[(i + 1) % polygon.size()]);
    // Pixels keep their page coordinates rather than being shifted by the clip box, so the square
    // must reach the box's far ends.
    CCoverageRecorder recorder(std::max(clip.x1, clip.y1));
    REQUIRE_OK(CPdfScanConverter().FillSpans(table, rule, recorder, nullptr));
    return recorder.coverage;
}

/// Counts every unit of every sample line that lies inside.
CPicture ScanUnitByUnit(const std::vector<TPdfCorner>& polygon, CPdfGraphics::TPathFillingRule rule,
                        const TPdfPixelBox& clip)
{
    const int size = std::max(clip.x1, clip.y1);
    CPicture coverage(size, size, 0);
    // Sample lines lie at 31, 63 and so on up to 255 within a pixel, eight in all.
    for (int64_t y = clip.y0 * 256 + 31; y < clip.y1 * 256; y += 32) {
        std::vector<int> turns(clip.x1 * 256 + 1);
        for (size_t i = 0; i < polygon.size(); ++i) {
            const TPdfCorner a = polygon[i];
            const TPdfCorner b = polygon[(i + 1) % polygon.size()];
            // Skips edges that do not cross the line. Level edges go too, which keeps the division
            // below from dividing by zero.
            if ((a.y < y) == (b.y < y))
                continue;
            // The differences are widened first, as two corners can lie almost 2^32 units apart.
            const long double offset = (long double)(y - a.y) * (int64_t(b.x) - a.x) / (int64_t(b.y) - a.y);
            // A crossing left of the picture counts from unit 0, because it still changes the
            // winding of everything to its right. One beyond the right end lands in the extra last
            // slot, which the loop below does not read.
            turns[std::clamp<int64_t>(a.x + int64_t(std::floor(offset)), 0, clip.x1 * 256)] += a.y < b.y ? 1 : -1;
        }
        for (int x = 0, winding = 0; x < clip.x1 * 256; ++x) {
            winding += turns[x];
            coverage.At(x / 256, int(y / 256)) += x >= clip.x0 * 256 && (rule == kEvenOdd ? winding % 2 : winding) != 0;
        }
    }
    return coverage;
}

// A stride of 2 over five corners visits 0, 2, 4, 1, 3 and draws a star. Its middle is wound
// twice, so the two fill rules differ there.
std::vector<CPdfPoint> Polygon(int corners, int stride, double radius)
{
    std::vector<CPdfPoint> points;
    for (int i = 0; i < corners; ++i) {
        const double angle = 0.3 + 2 * pi * i * stride / corners;
        points.push_back({128 + radius * std::cos(angle), 128 + radius * std::sin(angle)});
    }
    return points;
}

TEST(EdgeTable, SetsUpEdgesThatWalkExactly)
{
    const auto recordOf = [](TPdfCorner from, TPdfCorner to, int steps) {
        CPdfEdgeTable table;
        REQUIRE_OK(table.Init(0, 80, {0, 0, 10, 10}));
        table.AddEdge(from, to);
        CPdfRasterEdge edge{};
        table.CopyEdgesAt(0, &edge);
        while (steps-- > 0)
            edge.Advance();
        return std::vector<int64_t>{edge.x, edge.xError, edge.dx, edge.dxError, edge.dy, edge.rowsAndDirection};
    };
    // The first sample line is 31, where x is 31 too, and 32 is the step between lines. Seven more
    // lines follow, and 7 * 2 = 14 leaves the lowest bit for the direction, set in the upward edge
    // below.
    EXPECT_EQ(recordOf({0, 0}, {256, 256}, 0), (std::vector<int64_t>{31, 0, 32, 0, 256, 14}));
    EXPECT_EQ(recordOf({256, 256}, {0, 0}, 0), (std::vector<int64_t>{31, 0, 32, 0, 256, 15}));
    EXPECT_EQ(recordOf({512, 0}, {0, 96}, 0), (std::vector<int64_t>{346, 64, -171, 32, 96, 4}));
    EXPECT_EQ(recordOf({512, 0}, {0, 96}, 1)[0], 176);
    EXPECT_EQ(recordOf({512, 0}, {0, 96}, 2)[0], 5);
}

TEST(ScanConverter, MeasuresPartlyCoveredPixels)
{
    // The box spans 10.5 to 20.25 across and 10 to 20 down. Column 10 is half covered, 1024, and
    // column 20 a quarter, 512. That leaves 9 * 10 full pixels and touches 11 * 10.
    const CPicture coverage = Scan({{2688, 2560}, {5184, 2560}, {5184, 5120}, {2688, 5120}}, kNonZero, {0, 0, 24, 24});
    EXPECT_EQ(coverage.At(10, 10), 1024u);
    EXPECT_EQ(coverage.At(20, 19), 512u);
    EXPECT_EQ(coverage.Count(2048), 90);
    EXPECT_EQ(coverage.Count(0), 24 * 24 - 110);
}

TEST(ScanConverter, AgreesWithCountingEveryUnit)
{
    std::mt19937 random(1);
    for (int round = 0; round < 60; ++round) {
        // Some polygons stay near the clip box, some have vertical sides, and some reach to the ends of the range.
        const int64_t reach = round % 3 == 2 ? int64_t(1) << 32 : 26000;
        const auto coordinate = [&](int64_t range) {
            // Clearing the lowest bit keeps corners even while sample lines are odd, so no corner
            // falls on a sample line.
            return int32_t(int64_t(random() % range) - range / 2 + 9000) & ~1;
        };
        std::vector<TPdfCorner> polygon(round % 10 == 0 ? 400 : 3 + random() % 9);
        for (size_t i = 0; i < polygon.size(); ++i) {
            polygon[i] = {coordinate(reach), coordinate(i % 2 ? reach : 26000)};
            // Odd corners take the x of the one before and even ones its y, so the sides run
            // upright and level in turn.
            if (round % 3 == 1 && i > 0)
                (i % 2 ? polygon[i].x : polygon[i].y) = i % 2 ? polygon[i - 1].x : polygon[i - 1].y;
        }
        const TPdfPixelBox clip{3, 2, round % 2 ? 64 : 70, 66};
        for (const auto rule : {kNonZero, kEvenOdd})
            ASSERT_EQ(Scan(polygon, rule, clip), ScanUnitByUnit(polygon, rule, clip)) << round;
    }
}

TEST(Fill, PaintsTheAreaOfTheShape)
{
    const auto regularArea = [](int corners, double radius) {
        return corners * radius * radius * std::sin(2 * pi / corners) / 2;
    };
    // The radius of the star's inner corners, about 38.2. They are also the corners of the
    // pentagon in its middle, which even-odd leaves out.
    const double innerRadius = 100 * std::cos(2 * pi / 5) / std::cos(pi / 5);
    const double starArea = 5 * 100 * innerRadius * std::sin(pi / 5);
    const struct {
        std::vector<CPdfPoint> points;
        CPdfGraphics::TPathFillingRule rule;
        double area;
    } cases[] = {
        {Polygon(3, 1, 20), kNonZero, regularArea(3, 20)},
        {Polygon(4, 1, 100), kEvenOdd, regularArea(4, 100)},
        {Polygon(5, 2, 100), kNonZero, starArea},
        {Polygon(5, 2, 100), kEvenOdd, starArea - regularArea(5, innerRadius)},
    };
    for (const auto& [points, rule, area] : cases) {
        TCanvas canvas(256, 256);
        AddLines(canvas.graphics, points);
        ASSERT_OK(canvas.graphics.Fill(rule));
        EXPECT_NEAR(canvas.picture.AlphaSum(), area, area / 100);
    }

    TCanvas canvas(256, 256);
    AddCircle(canvas.graphics, {128, 128}, 100);
    ASSERT_OK(canvas.graphics.Fill(kNonZero));
    EXPECT_NEAR(canvas.picture.AlphaSum(), pi * 10000, pi * 200);
}

TEST(Fill, SnapsOnlyUprightRectanglesToWholePixels)
{
    // Upright rectangles grow to whole pixels: 1.25 to 2.5 becomes 1 to 3. Those without width or
    // height paint nothing. One corner off by 0.01, or a fifth point that is not the first again,
    // brings back partial coverage.
    const struct {
        std::vector<CPdfPoint> points;
        std::string_view sketch;
    } cases[] = {
        {{{1.25, 0.75}, {2.5, 0.75}, {2.5, 2}, {1.25, 2}}, ".##.|.##.|....|"},
        {{{1.2, 0}, {1.2, 3}, {1.4, 3}, {1.4, 0}, {1.2, 0}}, ".#..|.#..|.#..|"},
        {{{1, 0}, {1, 3}, {1, 3}, {1, 0}}, "....|....|....|"},
        {{{1.5, 0}, {1.5, 3}, {1.5, 3}, {1.5, 0}}, "....|....|....|"},
        {{{0, 1.3}, {4, 1.3}, {4, 1.3}, {0, 1.3}}, "....|....|....|"},
        {{{1.25, 0.75}, {2.5, 0.76}, {2.5, 2}, {1.25, 2}}, ".++.|.++.|....|"},
        {{{1.25, 0.75}, {2.5, 0.75}, {2.5, 2}, {1.25, 2}, {1.25, 1}}, ".++.|.++.|....|"},
    };
    for (const auto& [points, sketch] : cases) {
        TCanvas canvas(4, 3);
        AddLines(canvas.graphics, points);
        ASSERT_OK(canvas.graphics.ClosePath());
        // A lone move far outside the canvas must neither paint nor stop the rectangle from being
        // snapped.
        ASSERT_OK(canvas.graphics.MoveTo({1e300, 0}));
        ASSERT_OK(canvas.graphics.Fill(kNonZero));
        EXPECT_EQ(Sketch(canvas.picture), sketch);
    }
}

TEST(Fill, OpaqueAndInvertingFillsTakeEveryPixelTheyTouch)
{
    TCanvas canvas(4, 1);
    const uint32_t before[] = {0, 0x00FFFFFF, 0x01000000, 0x80102030};
    std::ranges::copy(before, &canvas.picture.At(0, 0));
    // The thin shape covers part of all four pixels. Inverting gives the passed colour to pixels
    // with zero alpha and flips the others at full alpha: 0x10 becomes 0xEF. The path is added
    // once and serves all three calls.
    AddLines(canvas.graphics, {{0, 0}, {4, 0}, {4, 0.5}, {0, 0.2}});
    ASSERT_OK(canvas.graphics.InvertFillPath(kNonZero, 0x12345678));
    EXPECT_EQ(canvas.picture.Pixels(), (std::vector<uint32_t>{0x12345678, 0x12345678, kWhite, 0xFFEFDFCF}));
    ASSERT_OK(canvas.graphics.InvertStrokePath(0));
    EXPECT_EQ(canvas.picture.At(3, 0), 0xFF102030);
    ASSERT_OK(canvas.graphics.FillOpaque(0x336699));
    EXPECT_EQ(canvas.picture.Count(0xFF336699), 4);
}

TEST(Clip, RectanglesNarrowTheBoxAndOtherShapesTheMask)
{
    TCanvas canvas(256, 256);
    CPdfGraphics& graphics = canvas.graphics;
    ASSERT_OK(graphics.AddRectangle({0.5, 0.5, 127.2, 300}));
    ASSERT_OK(graphics.ClipPath(kNonZero));
    EXPECT_EQ(canvas.State().clipBox, (TPdfPixelBox{0, 0, 128, 256}));
    EXPECT_EQ(canvas.State().ClipMask(), nullptr);

    // What a clip lets through is what a fill of the same path paints.
    TCanvas filled(128, 256);
    for (CPdfGraphics* target : {&graphics, &filled.graphics}) {
        target->ClearPath();
        AddCircle(*target, {128, 80}, 60);
        AddCircle(*target, {128, 80}, 30);
        AddCircle(*target, {60, 200}, 20);
    }
    ASSERT_OK(filled.graphics.Fill(kEvenOdd));
    graphics.SetPendingClip(kEvenOdd);
    ASSERT_OK(graphics.ApplyPendingClip());

    // A clip made between save and restore must leave no trace in the fill below.
    ASSERT_OK(graphics.SaveState());
    graphics.ClearPath();
    AddCircle(graphics, {100, 80}, 20);
    ASSERT_OK(graphics.ClipPath(kNonZero));
    ASSERT_OK(graphics.RestoreState());

    FillBox(graphics, {0, 0, 256, 256}, kBlack);
    EXPECT_EQ(canvas.picture.Cropped(0, 0, 128, 256), filled.picture);
    EXPECT_EQ(canvas.picture.Cropped(128, 0, 128, 256).AlphaSum(), 0);
}

}  // namespace
