/*
 * Feeds made-up boxes to PdfFindWhitespace and checks the empty areas that it accepts. Each call
 * gets the boxes, a kind for every box in the same order, and the least width and height of a gap;
 * it returns the gaps and the bounds of the boxes. Regular columns have gaps known in advance,
 * while random boxes are checked by rules that any answer must meet, or against a second search.
 * Boxes are given as left, bottom, right, top, with y growing upwards.
 */
#include "support/check.h"
#include "text/whitespace.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The least sizes are derived from this: with factors 0.8 and 4, a gap must be 8 wide and 40 high.
constexpr double kLineHeight = 10;

/// Lines of 150 units in columns 30 apart; `ragged` shortens every third line, as the end of a paragraph would.
std::vector<CPdfRect> Columns(int columns, int lines, bool ragged)
{
    std::vector<CPdfRect> items;
    for (int column = 0; column < columns; ++column)
        for (int line = 0; line < lines; ++line) {
            const double left = 72 + 180.0 * column;
            const double width = ragged && line % 3 == 2 ? 60 : 150;
            const double top = 700 - 14.0 * line;
            items.push_back({left, top - kLineHeight, left + width, top});
        }
    return items;
}

}  // namespace

TEST(Whitespace, FindsTheGapsBetweenColumnsAndNoneInsideThem)
{
    const struct {
        int columns;
        bool ragged;
        bool degenerate;  ///< With an item of no width on the edge of the others.
        size_t gaps;
    } cases[] = {
        {1, false, false, 0}, {2, false, false, 1}, {3, false, false, 2},
        {3, true, false, 2},  {2, false, true, 1},  {3, true, true, 2},
    };
    for (const auto& [columns, ragged, degenerate, gaps] : cases) {
        std::vector<CPdfRect> items = Columns(columns, 20, ragged);
        // The last line has index 19 and is not a shortened one, so its right edge is the column's
        // edge. The added item stays within the bounds of the others.
        if (degenerate)
            items.push_back({items.back().right, 500, items.back().right, 700});
        const std::vector kinds(items.size(), TPdfLayoutItemKind::Run);
        CPdfVector<CPdfRect> accepted;
        CPdfRect bounds;
        ASSERT_OK(PdfFindWhitespace(items, kinds, 0.8 * kLineHeight, 4 * kLineHeight, accepted, bounds));
        EXPECT_EQ(bounds.left, 72);
        EXPECT_EQ(bounds.top, 700);
        ASSERT_EQ(accepted.Size(), gaps) << columns << ragged << degenerate;
        for (const CPdfRect& gap : accepted) {
            // Each gap fills the space between two columns over their whole height.
            const double column = std::round((gap.left - 72 - 150) / 180);
            EXPECT_EQ(gap.left, 72 + 180 * column + 150) << columns << ragged << degenerate;
            EXPECT_EQ(gap.right, 72 + 180 * (column + 1)) << columns << ragged << degenerate;
            EXPECT_EQ(gap.bottom, bounds.bottom);
            EXPECT_EQ(gap.top, bounds.top);
            for (const CPdfRect& item : items)
                EXPECT_FALSE(item.Overlaps(gap)) << columns << ragged << degenerate;
        }
    }
}

TEST(Whitespace, GapsAmongScatteredWordsHoldNoWord)
{
    // A fixed seed gives the same pages on every run, as the standard defines the output of
    // mt19937.
    std::mt19937 random(7);
    size_t found = 0;
    for (int page = 0; page < 200; ++page) {
        std::vector<CPdfRect> items;
        for (int i = 0; i < 150; ++i) {
            // Whole numbers from small ranges make many boxes touch, overlap or share edges, and
            // some have no width or no height.
            const double left = random() % 60;
            const double bottom = random() % 80;
            items.push_back({left, bottom, left + random() % 12, bottom + random() % 3});
        }
        const std::vector kinds(items.size(), TPdfLayoutItemKind::Run);
        CPdfVector<CPdfRect> accepted;
        CPdfRect bounds;
        ASSERT_OK(PdfFindWhitespace(items, kinds, 2, 4, accepted, bounds));
        found += accepted.Size();
        for (const CPdfRect& gap : accepted) {
            EXPECT_GT(gap.Width(), 2);
            EXPECT_GT(gap.Height(), 4);
            EXPECT_TRUE(gap.left >= bounds.left && gap.right <= bounds.right && gap.bottom >= bounds.bottom &&
                        gap.top <= bounds.top);
            for (const CPdfRect& item : items)
                ASSERT_FALSE(item.Overlaps(gap)) << page;
        }
    }
    // Without this, a search that found nothing would pass, since the loop over the gaps would
    // never run.
    EXPECT_GT(found, 200u);  // The pages have gaps to check.
}

TEST(Whitespace, WordsJoinedAlongTheirLinesLeaveTheGapsAsTheyWere)
{
    // Words that share their bottom and top are joined where they lie closer than a gap can be wide. Words raised
    // by a hair are not, so that the search among them is the plain one: it must find the same gaps.
    std::mt19937 random(3);
    for (int page = 0; page < 20; ++page) {
        std::vector<CPdfRect> words;
        std::vector<CPdfRect> raised;
        for (int column = 0; column < 3; ++column)
            for (int line = 0; line < 20; ++line) {
                const double top = 700 - 14.0 * line;
                // Drawn once per line, so all words of a line in one column share their bottom and
                // top, which is what allows them to be joined.
                const double height = 6 + random() % 5;
                const double end = 72 + 180.0 * column + 150 - random() % 40;
                // Fills the line up to its uneven end; std::min cuts the last word there.
                for (double left = 72 + 180.0 * column; left < end;) {
                    const double right = std::min(end, left + 3 + random() % 30);
                    words.push_back({left, top - height, right, top});
                    // Cycles through 0 to 6 billionths with the number of words, so two neighbours
                    // never get the same shift and no longer share their edges exactly.
                    const double hair = 1e-9 * double(words.size() % 7);
                    raised.push_back({left, top - height + hair, right, top + hair});
                    left = right + double(random() % 79) / 10;  // Up to 7.8, below the least gap of 8.
                }
            }
        const std::vector kinds(words.size(), TPdfLayoutItemKind::Run);
        CPdfVector<CPdfRect> joined, plain;
        CPdfRect bounds;
        ASSERT_OK(PdfFindWhitespace(words, kinds, 0.8 * kLineHeight, 4 * kLineHeight, joined, bounds));
        ASSERT_OK(PdfFindWhitespace(raised, kinds, 0.8 * kLineHeight, 4 * kLineHeight, plain, bounds));
        // Three columns have two spaces between them, so fewer gaps would mean that both searches
        // could agree on a wrong answer.
        ASSERT_GE(joined.Size(), 2u) << page;
        ASSERT_EQ(joined.Size(), plain.Size()) << page;
        for (size_t i = 0; i < joined.Size(); ++i) {
            // The tolerance is far above the shift of at most 6e-9 and far below any real distance
            // between boxes.
            EXPECT_NEAR(joined[i].left, plain[i].left, 1e-6) << page;
            EXPECT_NEAR(joined[i].right, plain[i].right, 1e-6) << page;
            EXPECT_NEAR(joined[i].bottom, plain[i].bottom, 1e-6) << page;
            EXPECT_NEAR(joined[i].top, plain[i].top, 1e-6) << page;
        }
    }
}

TEST(Whitespace, EndsAmongBoxesThatAreNotFinite)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, and sizes that involve infinity do not shrink when halved,
    // so a search guided by either could go on without end. The four boxes put such values on
    // different sides.
    for (const CPdfRect& odd : {CPdfRect{-kInfinity, 0, 10, 10}, CPdfRect{0, 0, kInfinity, kInfinity},
                                CPdfRect{kNan, 0, 10, 10}, CPdfRect{0, kNan, kNan, 700}}) {
        std::vector<CPdfRect> items = Columns(3, 20, true);
        // Placed among the regular boxes, so that finite ones come both before and after it.
        items.insert(items.begin() + 7, odd);
        const std::vector kinds(items.size(), TPdfLayoutItemKind::Run);
        CPdfVector<CPdfRect> accepted;
        CPdfRect bounds;
        EXPECT_OK(PdfFindWhitespace(items, kinds, 0.8 * kLineHeight, 4 * kLineHeight, accepted, bounds));
        // Which gaps are found is left open here; the call has to return success with a small
        // number of them.
        EXPECT_LE(accepted.Size(), 8u);
    }
}
