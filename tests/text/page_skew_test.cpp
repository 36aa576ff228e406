#include "text/page_skew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

/// A page of 1200 by 1600 pixels with lines of words, dark runs with gaps between them, in one column or two,
/// turned anticlockwise by the angle about the page's centre.
std::vector<uint32_t> LinesOfWords(double degrees, int columns)
{
    constexpr int kWidth = 1200, kHeight = 1600;
    std::vector<uint32_t> pixels(kWidth * kHeight, kWhite);
    const double radians = degrees * std::numbers::pi / 180, c = std::cos(radians), s = std::sin(radians);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The point of the level page that turns into this pixel.
            const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
            const double u = kWidth / 2.0 + dx * c - dy * s, v = kHeight / 2.0 + dx * s + dy * c;
            const int column = columns == 2 && u > kWidth / 2.0 ? 1 : 0;
            const double left = 150 + column * 480, right = columns == 2 ? left + 420 : 1050;
            const bool inLine = v > 150 && v < 1450 && std::fmod(v - 150, 30) < 12;
            const bool inWord = std::fmod(u + column * 17 + std::floor((v - 150) / 30) * 23, 60) < 48;
            if (inLine && inWord && u > left && u < right)
                pixels[size_t(y) * kWidth + size_t(x)] = kBlack;
        }
    }
    return pixels;
}

TPdfBitmap Bitmap(std::vector<uint32_t>& pixels)
{
    return {.pixels = pixels.data(), .width = 1200, .height = 1600};
}

TEST(PageTurn, FindsTheSkewOfLinesEitherWayAndSetsThemLevel)
{
    for (const int columns : {1, 2}) {
        for (const double degrees : {-3.0, -2.0, -1.0, 0.0, 2.0, 3.0}) {
            SCOPED_TRACE(std::to_string(columns) + " columns, " + std::to_string(degrees) + " degrees");
            std::vector<uint32_t> pixels = LinesOfWords(degrees, columns);
            const double skew = CPdfPageTurn::FindSkew(Bitmap(pixels));
            EXPECT_NEAR(skew, degrees, 0.11);

            // Turned back, the page leans no more, and its lines stand where they stood before it was turned.
            const CPdfPageTurn turn(Bitmap(pixels), skew);
            std::vector<uint32_t> level(turn.Width() * turn.Height());
            CPdfVector<uint32_t> turned;
            ASSERT_EQ(turn.Turn(Bitmap(pixels), turned), TPdfError::None);
            std::copy(turned.begin(), turned.end(), level.begin());
            const TPdfBitmap levelBitmap{.pixels = level.data(), .width = turn.Width(), .height = turn.Height()};
            EXPECT_EQ(CPdfPageTurn::FindSkew(levelBitmap), 0);
            const CPdfPoint centre{double(turn.Width()) / 2, double(turn.Height()) / 2};
            const CPdfPoint placed = turn.ToOriginal(centre + CPdfPoint{400, 0});
            const double radians = skew * std::numbers::pi / 180;
            EXPECT_NEAR(placed.x, 600 + 400 * std::cos(radians), 1e-6);
            EXPECT_NEAR(placed.y, 800 - 400 * std::sin(radians), 1e-6);  // Anticlockwise lifts the right end.
        }
    }
}

TEST(PageTurn, LeavesAPageWithoutLinesAsItIs)
{
    std::vector<uint32_t> blank(1200 * 1600, kWhite);
    EXPECT_EQ(CPdfPageTurn::FindSkew(Bitmap(blank)), 0);
    // Specks scattered as noise is, in no rows.
    std::vector<uint32_t> dots(1200 * 1600, kWhite);
    for (uint64_t i = 0, state = 1; i < 3000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        dots[(state >> 33) % dots.size()] = kBlack;
    }
    EXPECT_EQ(CPdfPageTurn::FindSkew(Bitmap(dots)), 0);
    EXPECT_EQ(CPdfPageTurn::FindSkew({}), 0);
}

}  // namespace
