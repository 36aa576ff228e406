/*
 * Strokes paths into small in-memory pictures and checks the result by total coverage, by pixel
 * sketches or by single colours. The usual run sets a transformation where one is needed, copies a
 * TPen into the graphics state with Use, adds the points as the current path and then paints. The
 * pen must be in the state before Stroke is called. The last test paints over a bitmap between
 * guard rows instead, to catch writes outside it.
 */
#include "raster/canvas.h"

#include <numbers>

namespace {

using std::numbers::pi;

// Designated initialisers must follow the order of these fields, and the last test fills them by
// position, so a field added in the middle shifts its values.
struct TPen {
    double width = 20;
    TPdfLineCap cap = TPdfLineCap::Butt;
    TPdfLineJoin join = TPdfLineJoin::Miter;
    double miterLimit = 10;
    std::vector<double> dashes;
    double phase = 0;
};

void Use(const TPen& pen, CPdfGraphicsState& state)
{
    state.lineWidth = pen.width;
    state.lineCap = pen.cap;
    state.lineJoin = pen.join;
    state.miterLimit = pen.miterLimit;
    // Only the dashes go through a call that can refuse them; a negative width or a NaN is
    // assigned here as it is.
    REQUIRE_OK(state.SetDash(pen.dashes, pen.phase));
}

TEST(Stroke, PaintsTheAreaOfItsCapsJoinsAndDashes)
{
    using enum TPdfLineJoin;
    constexpr auto kRound = TPdfLineCap::Round;
    const std::vector<CPdfPoint> line{{0, 0}, {200, 0}};
    const std::vector<CPdfPoint> left{{0, 0}, {100, 0}, {100, 100}};
    const std::vector<CPdfPoint> right{{0, 0}, {100, 0}, {100, -100}};
    const std::vector<CPdfPoint> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    // Two legs of 100 under a pen 60 wide share 30 by 30, so they cover 12000 - 900 = 11100. The
    // outer corner adds 900 as a miter, 450 as a bevel and 225 pi when round. A right angle has a
    // miter ratio of about 1.414, so a limit of 1.4 gives the bevel. The closed square is 160 *
    // 160 - 40 * 40 = 24000; the open one lacks a corner of 900.
    const struct {
        std::string_view name;
        std::vector<CPdfPoint> points;
        TPen pen;
        double area;
        bool closed = false;
    } cases[] = {
        {"butt", line, {}, 4000},
        {"round", line, {.cap = kRound}, 4000 + 100 * pi},
        {"square", line, {.cap = TPdfLineCap::Square}, 4400},
        {"negative width", line, {.width = -20, .cap = TPdfLineCap::Square}, 4400},
        {"miter", left, {.width = 60}, 12000},
        {"miter to the right", right, {.width = 60}, 12000},
        {"beyond the miter limit", left, {.width = 60, .miterLimit = 1.4}, 11550},
        {"bevel", right, {.width = 60, .join = Bevel}, 11550},
        {"round join", left, {.width = 60, .join = Round}, 11100 + 225 * pi},
        {"round join to the right", right, {.width = 60, .join = Round}, 11100 + 225 * pi},
        {"turning back", {{0, 0}, {150, 0}, {50, 0}}, {.width = 40, .join = Round}, 6000 + 200 * pi},
        {"open square", square, {.width = 60}, 23100},
        {"closed square", square, {.width = 60}, 24000, true},
        {"no length", {{5, 5}, {5, 5}}, {}, 0},
        {"dashes", line, {.dashes = {50, 30}}, 20 * 140},
        {"phase", line, {.dashes = {50, 30}, .phase = 50}, 20 * 110},
        {"phase of many periods", line, {.dashes = {60}, .phase = 120e6 + 60}, 20 * 80},
        {"dash around a corner", left, {.dashes = {130, 100}}, 20 * 130},
        {"square dots", line, {.cap = TPdfLineCap::Square, .dashes = {0, 45}}, 5 * 400},
        {"zero dashes", line, {.dashes = {0, 0}}, 4000},
        {"negative dash", line, {.dashes = {30, -10}}, 4000},
        {"dashes too fine", left, {.dashes = {1e-20}, .phase = 1e30}, 4000},
    };
    // Dashes of 50 and 30 paint 50 + 50 + 40 = 140 of the 200, and from phase 50 on 50 + 50 + 10 =
    // 110. A single 60 means 60 on and 60 off, so the huge phase comes down to 60 and leaves 60 +
    // 20 = 80.
    for (const auto& [name, points, pen, area, closed] : cases) {
        // Mirroring turns left corners into right ones without changing the area, and so does no
        // harm to the expected number.
        for (const double mirror : {1, -1}) {
            TCanvas canvas(500, 500);
            canvas.State().ModifyCTM(CPdfMatrix::Scaling(1, mirror) * CPdfMatrix::Rotation(25) *
                                     CPdfMatrix::Translation(200, 220));
            Use(pen, canvas.State());
            AddLines(canvas.graphics, points);
            // The points already return to the start, but without this call the two ends get caps
            // instead of a join.
            if (closed)
                REQUIRE_OK(canvas.graphics.ClosePath());
            ASSERT_OK(canvas.graphics.Stroke());
            // For the line of no length the tolerance is zero too, so nothing may be painted.
            EXPECT_NEAR(canvas.picture.AlphaSum(), area, area / 100) << name;
        }
    }
}

TEST(Stroke, FollowsCurvesWithThePenOfUserSpace)
{
    TCanvas ring(500, 250);
    ring.State().ModifyCTM(CPdfMatrix::Scaling(2, 1));
    Use({}, ring.State());
    AddCircle(ring.graphics, {125, 125}, 100);
    ASSERT_OK(ring.graphics.Stroke());
    // Between radii 90 and 110 lie 4000 pi in user space, which the horizontal scale doubles.
    EXPECT_NEAR(ring.picture.AlphaSum(), 8000 * pi, 80 * pi);

    // The pieces must leave no seams wider than the rounding of their corners.
    for (double angle = 0; angle < 2 * pi; angle += 0.003) {
        // The band reaches from 90 to 110, so these radii stay clear of its softened edges.
        for (const double radius : {93, 100, 107}) {
            const CPdfPoint point{250 + 2 * radius * std::cos(angle), 125 + radius * std::sin(angle)};
            ASSERT_GE(ring.picture.At(int(point.x), int(point.y)) >> 24, 250u);
        }
    }

    TCanvas dot(250, 250);
    Use({.width = 200, .cap = TPdfLineCap::Round}, dot.State());
    AddLines(dot.graphics, {{125, 125}, {125, 125}});
    ASSERT_OK(dot.graphics.Stroke());
    // Round caps turn a path of no length into a full disc of radius 100.
    EXPECT_NEAR(dot.picture.AlphaSum(), 10000 * pi, 200 * pi);
}

TEST(Stroke, HairlinesAreWholePixelsWhateverThePen)
{
    // Rows of a sketch end in "|", the first being y from 0 to 1. A flat line marks one pixel in
    // each column it crosses, a steep one a pixel in each row.
    const struct {
        std::vector<CPdfPoint> points;
        std::string_view sketch;
    } cases[] = {
        {{{0.2, 1.7}, {3.9, 1.1}}, ".....|####.|.....|"},      {{{4.5, 1.5}, {0.5, 0.5}}, "##...|..###|.....|"},
        {{{0.5, 2.5}, {1.5, 0.5}}, ".#...|.#...|#....|"},      {{{-1000, -1001}, {1000, 999}}, ".#...|..#..|...#.|"},
        {{{-996, 1000}, {1004, -1000}}, "....#|...#.|..#..|"}, {{{2, 2}, {2, 2}}, ".....|.....|..#..|"},
    };
    for (const auto& [points, sketch] : cases) {
        TCanvas canvas(5, 3);
        // Width 0 asks for the hairline; the round cap and the dashes must then leave no trace.
        Use({.width = 0, .cap = TPdfLineCap::Round, .dashes = {1}}, canvas.State());
        AddLines(canvas.graphics, points);
        ASSERT_OK(canvas.graphics.Stroke());
        EXPECT_EQ(Sketch(canvas.picture), sketch);
    }
}

TEST(Stroke, ThinShapeModeHitsWhatFallsBetweenTheSampleLines)
{
    for (const bool isThin : {false, true}) {
        TCanvas filled(1, 1);
        TCanvas stroked(1, 1);
        for (TCanvas* canvas : {&filled, &stroked}) {
            canvas->graphics.SetThinShapeMode(isThin);
            Use({.width = 0.01}, canvas->State());
            // The sliver spans y from 0.28 to 0.31, too thin to be hit unless the mode is on.
            AddLines(canvas->graphics, {{-5, 0.28}, {5, 0.3}, {5, 0.31}});
        }
        ASSERT_OK(filled.graphics.Fill(kNonZero));
        ASSERT_OK(stroked.graphics.Stroke());
        EXPECT_EQ(filled.picture.At(0, 0), isThin ? kBlack : 0);
        EXPECT_EQ(stroked.picture.At(0, 0), isThin ? kBlack : 0);
    }
}

TEST(Stroke, TranslucentStrokeHidesTheFillOfTheSameObject)
{
    TCanvas canvas(40, 40, kWhite);
    SetColor(canvas.graphics, kRed);
    SetColor(canvas.graphics, 0x800000FF, TPdfPaint::Stroke);
    Use({.width = 8}, canvas.State());
    ASSERT_OK(canvas.graphics.AddRectangle({10, 10, 30, 30}));
    ASSERT_OK(canvas.graphics.FillAndStroke(kNonZero));
    EXPECT_EQ(canvas.picture.At(20, 20), kRed);
    // Half-opaque blue over white, with no red although the fill reaches here: the same colour as
    // at x = 8, outside the rectangle.
    EXPECT_EQ(canvas.picture.At(12, 20), 0xFF7F7FFF);
    EXPECT_EQ(canvas.picture.At(8, 20), 0xFF7F7FFF);
    EXPECT_EQ(canvas.picture.At(5, 20), kWhite);
    // Painting keeps the path and leaves no saved state behind.
    EXPECT_EQ(canvas.graphics.Path().Kinds().size(), 5u);
    EXPECT_EQ(canvas.State().Parent(), nullptr);
}

TEST(Stroke, ExtremeNumbersStayInsideTheBitmap)
{
    constexpr int kSide = 16;
    constexpr uint32_t kGuard = 0x12345678;
    const double values[] = {0, 1e-310, 1e-9, 7.3, -4194000, 4194000, 8388607.9, 1e10, -1e30, 1e308, HUGE_VAL, NAN};
    CPicture guarded(kSide, 3 * kSide, kGuard);
    // The bitmap is the middle third of the picture, so a write above or below it lands on guard
    // pixels.
    const TPdfBitmap bitmap{&guarded.At(0, kSide), kSide, kSide};
    int round = 0;
    for (const double coordinate : values) {
        for (const double size : values) {
            CPdfGraphics graphics;
            ASSERT_OK(graphics.Init(CPdfMatrix::Rotation(++round % 2 * 30), &bitmap));
            graphics.SetThinShapeMode(round % 5 == 0);
            SetColor(graphics, 0x80FF0000, TPdfPaint::Stroke);
            // Zero, one or two dashes, while caps and joins go through their nine pairs in nine
            // rounds.
            const std::vector<double> dashes(round % 7 % 3, size);
            Use({size, TPdfLineCap(round % 3), TPdfLineJoin(round / 3 % 3), size, dashes, coordinate},
                graphics.State());
            AddLines(graphics, {{3, 3}, {coordinate, 9}, {12, 12}});
            ASSERT_OK(graphics.CurveTo({coordinate, coordinate}, {1, coordinate}, {12, 12}));
            ASSERT_OK(graphics.FillAndStroke(kEvenOdd));
            ASSERT_OK(graphics.Stroke());
            ASSERT_OK(graphics.ClipPath(kNonZero));
            FillBox(graphics, {-100, -100, 100, 100}, kBlue);
        }
    }
    // An exact count also requires that no pixel inside the bitmap still holds the guard value.
    EXPECT_EQ(guarded.Count(kGuard), 2 * kSide * kSide);
}

}  // namespace
