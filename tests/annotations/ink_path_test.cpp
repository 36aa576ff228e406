/*
 * Tests stroke capture and outlines below the annotation layer, from curve arithmetic up to
 * painted pixels. Points go into a path through BeginStroke, AddPoint and EndStroke; the path
 * stores them as joined cubic segments and derives an outline, which is either stroked or filled.
 * The helpers capture whole strokes, turn an outline into page content and measure the rendered
 * result. Creation functions share one signature, so the same checks can run over the stroked, pen
 * and highlighter kinds.
 */
#include "annotations/ink/ink_paths.h"
#include "support/check.h"
#include "support/render.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>
#include <sstream>

using namespace ovdraw;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

/// A point as the public API sends it: full pressure, the pen upright.
InkPoint At(float x, float y)
{
    return {x, y, 1, 1, 0, kPi / 2};
}

// Needs at least one point in each stroke, as the first one goes to BeginStroke. A stroke of
// exactly one point is a tap: it is begun and ended with no AddPoint between.
PathHandle Capture(TPdfError (*create)(float, PathHandle&), float width,
                   const std::vector<std::vector<InkPoint>>& strokes)
{
    PathHandle path;
    EXPECT_OK(create(width, path));
    for (const auto& stroke : strokes) {
        EXPECT_OK(path->BeginStroke(stroke[0]));
        for (size_t i = 1; i < stroke.size(); ++i)
            EXPECT_OK(path->AddPoint(stroke[i]));
        EXPECT_OK(path->EndStroke());
    }
    return path;
}

// Fixes the extra argument of PenPath::Create, so that pens fit the function pointer type shared
// by the other kinds.
TPdfError CreatePen(float width, PathHandle& result)
{
    return PenPath::Create(width, false, result);
}

TPdfError CreateHighlighter(float width, PathHandle& result)
{
    return HighlighterPath::Create(width, result);
}

std::vector<InkPoint> Points(const SmoothPath& path, size_t stroke)
{
    // Copies the points out, so the result does not depend on the path staying alive or unchanged.
    const auto points = path.Stroke(stroke);
    return {points.begin(), points.end()};
}

// Reduces points to their coordinates: comparisons made through this ignore pressure and pen
// direction.
std::vector<std::pair<float, float>> Positions(std::span<const InkPoint> points)
{
    std::vector<std::pair<float, float>> positions;
    for (const InkPoint& point : points)
        positions.emplace_back(point.x, point.y);
    return positions;
}

/// The outline as page content: stroked with round caps and joins, or filled by the nonzero rule.
std::string Content(const SmoothPath& path, float width)
{
    // The stream's default precision is six significant digits, so two outlines whose contents
    // compare equal agree to that precision, not necessarily bit for bit.
    std::ostringstream content;
    if (path.IsFilled())
        content << "0 g\n";
    else
        content << "0 G " << width << " w 1 J 1 j\n";
    // A null position walks the outline from its start. The end point is in x3 and y3 for every
    // element kind; the other two pairs are control points and are written for curves alone.
    for (const PathElement* element = path.OutlineFrom(nullptr); element != path.OutlineEnd(); ++element) {
        if (element->kind == PathElement::TKind::CurveTo)
            content << element->x1 << ' ' << element->y1 << ' ' << element->x2 << ' ' << element->y2 << ' ';
        content << element->x3 << ' ' << element->y3 << ' ';
        content << (element->kind == PathElement::TKind::MoveTo   ? "m\n"
                    : element->kind == PathElement::TKind::LineTo ? "l\n"
                                                                  : "c\n");
    }
    content << (path.IsFilled() ? "f\n" : "S\n");
    return content.str();
}

// Pixels per point: one pixel is a quarter of a point, which limits how finely widths can be
// measured.
constexpr double kScale = 4;

CPicture Draw(const SmoothPath& path, float width)
{
    return RenderContent(Content(path, width), "", {.scale = kScale});
}

bool IsInk(const CPicture& picture, double x, double y)
{
    // Page coordinates run upwards and picture rows downwards, on a page 100 points high. The
    // point (50, 40) is looked up at column 200, row 240.
    return ColorDistance(picture.At(int(x * kScale), int((100 - y) * kScale)), 0xFF000000) < 128;
}

/// The painted length, in points, of the vertical line through x or the horizontal one through y.
double Extent(const CPicture& picture, double x, double y, bool vertical)
{
    // Takes 400 samples at pixel centres and adds up the dark ones, whether or not they touch, so
    // a line through a ring counts both of its sides. The coordinate along the measured direction
    // is ignored, and callers pass 0 or anything else for it.
    int count = 0;
    for (int i = 0; i < 100 * kScale; ++i)
        count += IsInk(picture, vertical ? x : (i + 0.5) / kScale, vertical ? (i + 0.5) / kScale : y);
    return count / kScale;
}

}  // namespace

TEST(InkGeometry, SolvesQuadratics)
{
    // The cases fix the edges of the contract: a double root is reported once, a zero leading
    // coefficient falls back to the linear equation, and an equation with no unknown left has no
    // roots, even 0 = 0. Two roots come in ascending order.
    const struct {
        float a, b, c;
        std::vector<float> roots;
    } cases[] = {
        {1, -3, 2, {1, 2}}, {1, -2, 1, {1}}, {0, 2, -1, {0.5f}}, {0, 0, 1, {}}, {1, 0, 1, {}}, {0, 0, 0, {}},
    };
    for (const auto& [a, b, c, expected] : cases) {
        float roots[2];
        const int count = PdfSolveQuadratic(a, b, c, roots);
        EXPECT_EQ(std::vector<float>(roots, roots + count), expected) << a << " " << b << " " << c;
    }
}

TEST(InkGeometry, BoundsAgreeWithDenseSampling)
{
    // A fixed seed gives the same curves on each run, so a failing trial number can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-100, 100);
    for (int trial = 0; trial < 200; ++trial) {
        Cubic curve;
        for (InkPoint* point : {&curve.p0, &curve.c1, &curve.c2, &curve.p3})
            *point = {coordinate(random), coordinate(random)};
        BoundingBox sampled;
        for (int i = 0; i <= 20000; ++i)
            sampled.Add(PdfBezierPointAt(curve, i / 20000.0f));
        const BoundingBox exact = PdfBezierBounds(curve);
        constexpr float kTolerance = 0.01f;
        EXPECT_NEAR(exact.minX, sampled.minX, kTolerance) << trial;
        EXPECT_NEAR(exact.minY, sampled.minY, kTolerance) << trial;
        EXPECT_NEAR(exact.maxX, sampled.maxX, kTolerance) << trial;
        EXPECT_NEAR(exact.maxY, sampled.maxY, kTolerance) << trial;
        // A Bézier curve stays within the hull of its control points, so the cheaper box must
        // enclose the exact one.
        EXPECT_TRUE(PdfControlPolygonBounds(curve).Contains(exact));
    }
}

TEST(InkPath, SmoothsPointsIntoJoinedSegments)
{
    std::vector<InkPoint> points;
    // Seven points make two cubics that share the fourth point: 4 + 3.
    for (int i = 0; i < 7; ++i)
        points.push_back(At(10 + 10 * i, i % 2 ? 30 : 10));
    PathHandle path = Capture(StrokedPath::Create, 2, {points});

    // The fourth point of each window gives way to the midpoint of its neighbours, and shapes nothing.
    auto expected = points;
    // The fourth point (40, 30) lies between (30, 10) and (50, 10), so it is stored as (40, 10).
    // That puts the join on the line through its neighbouring control points, and the curve passes
    // it without a corner.
    expected[3].x = (points[2].x + points[4].x) / 2;
    expected[3].y = (points[2].y + points[4].y) / 2;
    EXPECT_EQ(Positions(path->Stroke(0)), Positions(expected));
    EXPECT_EQ(path->StrokeCount(), 1u);
}

TEST(InkPath, RepeatedPointCountsOnlyWithoutSmoothing)
{
    for (const bool smoothing : {true, false}) {
        PathHandle path;
        ASSERT_OK(StrokedPath::Create(1, path));
        path->SetSmoothing(smoothing);
        ASSERT_OK(path->BeginStroke(At(1, 1)));
        ASSERT_OK(path->AddPoint(At(1, 1)));
        ASSERT_OK(path->AddPoint(At(5, 5)));
        ASSERT_OK(path->EndStroke());
        // A stroke that ends short of a full cubic is filled up with its last point. Smoothing
        // drops the repeated (1, 1), leaving two points and two copies of (5, 5); without
        // smoothing the repeat counts, and one copy is enough.
        EXPECT_EQ(Positions(path->Stroke(0)),
                  (std::vector<std::pair<float, float>>{
                      {1, 1}, smoothing ? std::pair{5.f, 5.f} : std::pair{1.f, 1.f}, {5, 5}, {5, 5}}))
            << smoothing;
    }
}

TEST(InkPath, CaptureWithoutBeginAndRefusals)
{
    PathHandle path;
    ASSERT_OK(StrokedPath::Create(1, path));
    EXPECT_OK(path->EndStroke());  // Nothing in progress: nothing happens.
    EXPECT_EQ(path->StrokeCount(), 0u);

    EXPECT_OK(path->AddPoint(At(3, 4)));  // Starts a stroke.
    EXPECT_TRUE(path->IsStrokeInProgress());
    EXPECT_OK(path->EndStroke());
    // A single point is stored as a whole cubic, four times the same position.
    EXPECT_EQ(Positions(path->Stroke(0)), (std::vector<std::pair<float, float>>(4, {3, 4})));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Since AddPoint can start a stroke by itself, the count below also shows that a refused point
    // starts none.
    EXPECT_EQ(path->AddPoint(At(nan, 0)), TPdfError::InvalidArgument);
    EXPECT_EQ(path->BeginStroke(At(0, infinity)), TPdfError::InvalidArgument);
    EXPECT_EQ(path->StrokeCount(), 1u);
}

TEST(InkPath, ReplayWithoutSmoothingReproducesStrokeAndOutline)
{
    std::vector<InkPoint> points;
    for (int i = 0; i < 11; ++i)
        points.push_back(At(10 + 7 * i, 50 + 20 * std::sin(i * 0.7f)));
    for (const auto create : {&CreatePen, &CreateHighlighter, &StrokedPath::Create}) {
        PathHandle original = Capture(create, 6, {points});
        PathHandle replayed;
        ASSERT_OK(create(6, replayed));
        // Stored points are already smoothed and may end in repeated padding. With smoothing off
        // they are taken literally, repeats included.
        replayed->SetSmoothing(false);
        const auto stored = Points(*original, 0);
        ASSERT_OK(replayed->BeginStroke(stored[0]));
        for (size_t i = 1; i < stored.size(); ++i)
            ASSERT_OK(replayed->AddPoint(stored[i]));
        ASSERT_OK(replayed->EndStroke());
        EXPECT_EQ(Positions(replayed->Stroke(0)), Positions(stored));
        EXPECT_EQ(Content(*replayed, 6), Content(*original, 6));
    }
}

TEST(InkPath, TailShowsProvisionalPointsOnly)
{
    PathHandle path;
    ASSERT_OK(StrokedPath::Create(2, path));
    ASSERT_OK(path->BeginStroke(At(10, 10)));
    ASSERT_OK(path->AddPoint(At(20, 10)));
    ASSERT_OK(path->AddProvisionalPoint(At(30, 40)));
    std::span<const PathElement> tail;
    ASSERT_OK(path->Tail(tail));
    ASSERT_FALSE(tail.empty());
    // The tail runs up to the provisional point, so what is shown reaches the pen before the point
    // is confirmed.
    EXPECT_EQ(std::pair(tail.back().x3, tail.back().y3), std::pair(30.f, 40.f));
    BoundingBox box;
    ASSERT_OK(path->TailBounds(box));
    // The highest point is at 40, and half the width of 2 is added around it.
    EXPECT_EQ(box.maxY, 41);

    ASSERT_OK(path->AddPoint(At(25, 10)));  // Drops the provisional point.
    ASSERT_OK(path->Tail(tail));
    EXPECT_EQ(std::pair(tail.back().x3, tail.back().y3), std::pair(25.f, 10.f));
    ASSERT_OK(path->EndStroke());
    ASSERT_OK(path->Tail(tail));
    EXPECT_TRUE(tail.empty());
    // Three real points and one copy of the last fill the cubic; the provisional point left no
    // trace.
    EXPECT_EQ(path->PointCount(0), 4u);
}

TEST(InkPath, IncrementalDrawingJoinsWhatWasDrawn)
{
    PathHandle path;
    ASSERT_OK(StrokedPath::Create(2, path));
    IncrementalIterationHandle position;
    ASSERT_OK(path->BeginStroke(At(0, 0)));
    // This first call also records in position how far the outline has been handed out.
    EXPECT_EQ(path->OutlineFrom(&position)->kind, PathElement::TKind::MoveTo);
    // Six points are enough to settle the first cubic, as its fourth point needs the fifth to be
    // placed between its neighbours.
    for (int i = 1; i < 6; ++i)
        ASSERT_OK(path->AddPoint(At(10 * i, i % 2)));
    // Inside a run of curves the drawer starts one element earlier, from the end point it drew last.
    const PathElement* first = path->OutlineFrom(&position);
    EXPECT_EQ(first, path->OutlineFrom(nullptr));
    // The call before moved position to the end, so with no new points there is nothing left to
    // draw.
    EXPECT_EQ(path->OutlineFrom(&position), path->OutlineEnd());
}

TEST(InkPath, StraightStrokedLineKeepsItsWidthInItsBounds)
{
    PathHandle horizontal = Capture(StrokedPath::Create, 4, {{At(10, 50), At(50, 50), At(90, 50)}});
    const BoundingBox box = horizontal->OutlineBounds();
    // A horizontal line has no height of its own; half the width, 2, is added on each side, beyond
    // both ends as well: 10 - 2 = 8 and 90 + 2 = 92.
    EXPECT_EQ(std::tuple(box.minX, box.minY, box.maxX, box.maxY), std::tuple(8.f, 48.f, 92.f, 52.f));
}

TEST(InkPath, TransformedMapsStoredPointsOnly)
{
    PathHandle path = Capture(CreatePen, 2, {{At(10, 10), At(20, 10), At(30, 20)}});
    ASSERT_OK(path->BeginStroke(At(50, 50)));
    ASSERT_OK(path->AddPoint(At(60, 50)));  // Still only in the window.
    PathHandle moved;
    ASSERT_OK(path->Transformed({2, 0, 0, 2, 5, 0}, moved));
    ASSERT_EQ(moved->StrokeCount(), 2u);
    // The second stroke has stored its first point alone, so (60, 50) is not carried over.
    EXPECT_EQ(moved->PointCount(1), 1u);
    // The matrix doubles and then shifts by 5: 2 * 10 + 5 = 25. Pressure is not a coordinate and
    // stays as it was.
    EXPECT_EQ(moved->PointAt(0, 0).x, 25);
    EXPECT_EQ(moved->PointAt(0, 0).pressure, 1);
    EXPECT_FALSE(moved->IsStrokeInProgress());
}

TEST(InkPath, EraseCutsOrDropsTouchedStrokes)
{
    const std::vector<std::vector<InkPoint>> strokes = {{At(10, 50), At(50, 50), At(90, 50)},
                                                        {At(10, 80), At(50, 80), At(90, 80)}};
    PathHandle path = Capture(StrokedPath::Create, 2, strokes);
    PathHandle result;
    ASSERT_OK(path->Erase(At(0, 10), At(100, 20), 4, true, nullptr, result));
    // An eraser that touches nothing still succeeds; the empty handle is how callers learn that
    // the path is unchanged.
    EXPECT_FALSE(result);  // Misses both.

    // An eraser without width still ends its splitting, and cuts the lower stroke in two.
    for (const float width : {0.0f, 4.0f}) {
        BoundingBox erased;
        ASSERT_OK(path->Erase(At(50, 40), At(50, 60), width, true, &erased, result));
        ASSERT_TRUE(result) << width;
        // The two halves take the place of the cut stroke, which moves the untouched one from
        // index 1 to 2.
        ASSERT_EQ(result->StrokeCount(), 3u);
        EXPECT_EQ(Points(*result, 2).size(), Points(*path, 1).size());  // The untouched stroke, as it was.
        EXPECT_LT(result->PointAt(0, result->PointCount(0) - 1).x, 50);
        EXPECT_GT(result->PointAt(1, 0).x, 50 - width);
        EXPECT_LE(erased.minX, 50);
        EXPECT_GE(erased.maxX, 50);
        // The erased box spans the cut and stays local to it: less than 7 points wide for an
        // eraser of width 4, on a stroke 80 points long.
        EXPECT_LT(erased.maxX - erased.minX, 3 + width);
    }
    // Without splitting, a touched stroke is dropped whole, which leaves the one at height 80.
    ASSERT_OK(path->Erase(At(50, 40), At(50, 60), 4, false, nullptr, result));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->StrokeCount(), 1u);
    EXPECT_EQ(result->PointAt(0, 0).y, 80);
}

// Strokes drawn with the engine's rasterizer: each outline has the width that its kind gives, and no holes.
TEST(InkOutline, CircleLineAndTapHaveTheirWidths)
{
    std::vector<InkPoint> circle;
    // The last step is a full turn, so the ring ends where it began and has no opening.
    for (int i = 0; i <= 64; ++i)
        circle.push_back(At(50 + 30 * std::cos(i * kPi / 32), 50 + 30 * std::sin(i * kPi / 32)));
    const std::vector<InkPoint> line = {At(20, 50), At(40, 50), At(60, 50), At(80, 50)};
    const std::vector<InkPoint> tap = {At(50, 50)};

    // A pen at full pressure is 0.9 widths wide; a highlighter's nib is a quarter width wide and a width high.
    const struct {
        TPdfError (*create)(float, PathHandle&);
        double across;  ///< How wide a horizontal line is, top to bottom.
        double tapWidth, tapHeight;
    } kinds[] = {
        {StrokedPath::Create, 10, 10, 10},
        {CreatePen, 9, 9, 9},
        {CreateHighlighter, 10, 2.5, 10},
    };
    for (const auto& [create, across, tapWidth, tapHeight] : kinds) {
        const CPicture drawnLine = Draw(*Capture(create, 10, {line}), 10);
        EXPECT_NEAR(Extent(drawnLine, 50, 0, true), across, 0.5);
        // The centre line is 60 long, and the ends add one nib width in total: about 70 for a
        // stroked path, 69 for a pen and 62.5 for a highlighter.
        EXPECT_NEAR(Extent(drawnLine, 0, 50, false), 60 + (create == CreateHighlighter ? 2.5 : across), 0.75);

        const CPicture drawnTap = Draw(*Capture(create, 10, {tap}), 10);
        EXPECT_NEAR(Extent(drawnTap, 50, 0, true), tapHeight, 0.5);
        EXPECT_NEAR(Extent(drawnTap, 0, 50, false), tapWidth, 0.5);

        const PathHandle ring = Capture(create, 10, {circle});
        const CPicture drawnRing = Draw(*ring, 10);
        // A filled ring must keep its middle open under the nonzero rule, which depends on the
        // directions of its outline.
        EXPECT_FALSE(IsInk(drawnRing, 50, 50));
        for (int i = 0; i < 360; ++i) {
            const double angle = i * std::numbers::pi / 180;
            ASSERT_TRUE(IsInk(drawnRing, 50 + 30 * std::cos(angle), 50 + 30 * std::sin(angle))) << i;
        }
        // The vertical line through the centre crosses the ring twice, so a stroked path of width
        // 10 shows about 20 painted points.
        EXPECT_NEAR(Extent(drawnRing, 50, 50, true), 2 * across, 1);  // Through the top and the bottom.
        const BoundingBox box = ring->OutlineBounds();
        EXPECT_NEAR(box.maxY - box.minY, 60 + across, 0.5);
    }
}
