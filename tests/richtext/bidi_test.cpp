#include "richtext/bidi.h"
#include "support/check.h"

#include <optional>
#include <span>
#include <string>

namespace {

// The line as it reads on the page from left to right: right-to-left runs reversed.
std::u16string VisualOrder(std::u16string_view paragraph, size_t start, size_t length, bool* isRightToLeft = nullptr,
                           std::optional<bool> base = std::nullopt, std::span<const uint8_t> levels = {})
{
    CPdfBidiParagraph bidi;
    REQUIRE_OK(bidi.Analyse(paragraph, base, levels));
    if (isRightToLeft)
        *isRightToLeft = bidi.IsRightToLeft();
    CPdfVector<CPdfBidiParagraph::TRun> runs;
    REQUIRE_OK(bidi.GetVisualRuns(start, length, runs));
    std::u16string visual;
    for (const auto& run : runs) {
        std::u16string piece(paragraph.substr(run.start, run.length));
        if (run.isRightToLeft)
            piece.assign(piece.rbegin(), piece.rend());
        visual += piece;
    }
    return visual;
}

TEST(Bidi, PutsRunsInVisualOrder)
{
    const struct {
        std::u16string_view paragraph;
        size_t start, length;
        std::u16string_view visual;
        bool isRightToLeft;
    } cases[] = {
        {u"abc\u05D0\u05D1\u05D2", 0, 6, u"abc\u05D2\u05D1\u05D0", false},
        {u"\u05D0\u05D1\u05D2 abc", 0, 7, u"abc \u05D2\u05D1\u05D0", true},
        {u"x \u05D0\u05D1 y \u05D2\u05D3", 2, 5, u"\u05D1\u05D0 y ", false},
        {u"\u0633\u0644\u0627\u0645", 0, 4, u"\u0645\u0627\u0644\u0633", true},
        {u"12, abc", 0, 7, u"12, abc", false},
        {u"12 34", 0, 5, u"12 34", false},
    };
    for (const auto& c : cases) {
        bool isRightToLeft = !c.isRightToLeft;
        EXPECT_EQ(VisualOrder(c.paragraph, c.start, c.length, &isRightToLeft), c.visual);
        EXPECT_EQ(isRightToLeft, c.isRightToLeft);
    }
}

TEST(Bidi, RefusesLinesOutsideTheParagraph)
{
    CPdfBidiParagraph bidi;
    REQUIRE_OK(bidi.Analyse(u"abc"));
    CPdfVector<CPdfBidiParagraph::TRun> runs;
    EXPECT_EQ(bidi.GetVisualRuns(2, 2, runs), TPdfError::InvalidArgument);
    EXPECT_EQ(bidi.GetVisualRuns(4, 0, runs), TPdfError::InvalidArgument);
    EXPECT_EQ(bidi.GetVisualRuns(1, SIZE_MAX, runs), TPdfError::InvalidArgument);

    REQUIRE_OK(bidi.Analyse(u""));
    EXPECT_FALSE(bidi.IsRightToLeft());
    REQUIRE_OK(bidi.GetVisualRuns(0, 0, runs));
    EXPECT_TRUE(runs.IsEmpty());
}

TEST(Bidi, ALineReadInStretchesLaysOutAsDrawnAgainAtTheLevelsItKeeps)
{
    // Each line as drawn from its left, the direction it is read in, and the text read: from the side where it
    // begins, each stretch of the other direction from its own start, with what stands inside the stretch.
    const struct {
        std::u16string_view drawn;
        bool isRightToLeft;
        std::u16string_view read;
    } cases[] = {
        {u"\u05DD\u05DC\u05D5\u05E2 12 ABC \u05DD\u05D5\u05DC\u05E9", true,
         u"\u05E9\u05DC\u05D5\u05DD 12 ABC \u05E2\u05D5\u05DC\u05DD"},
        {u"\u05D2\u05D1\u05D0 3.5, ABC \u05D4\u05D3.", true, u".\u05D3\u05D4 3.5, ABC \u05D0\u05D1\u05D2"},
        {u"\u0645\u0633 12 ABC \u0645\u0633", true, u"\u0633\u0645 12 ABC \u0633\u0645"},
        {u"Say \u05D2\u05D1\u05D0 12 now", false, u"Say \u05D0\u05D1\u05D2 12 now"},
        {u"x \u05D4\u05D3 \u05D2\u05D1\u05D0, y", false, u"x \u05D0\u05D1\u05D2 \u05D3\u05D4, y"},
    };
    for (const auto& [drawn, isRightToLeft, expected] : cases) {
        CPdfVector<size_t> order;
        CPdfVector<uint8_t> levels;
        REQUIRE_OK(PdfOrderReadInStretches(drawn, isRightToLeft, order, levels));
        ASSERT_EQ(order.Size(), drawn.size());
        ASSERT_EQ(levels.Size(), drawn.size());
        std::u16string read;
        for (const size_t unit : order)
            read += drawn[unit];
        EXPECT_EQ(read, expected);
        // Analysed at those levels, the text read lays out as drawn.
        EXPECT_EQ(VisualOrder(read, 0, read.size(), nullptr, isRightToLeft, levels), drawn);
    }

    // A character beyond 16 bits keeps its two units in their order, in a stretch read backwards or not.
    const std::u16string_view drawn = u"\u05D1\u05D0 \U0001F600 \u05D2";
    for (const bool isRightToLeft : {true, false}) {
        CPdfVector<size_t> order;
        CPdfVector<uint8_t> levels;
        REQUIRE_OK(PdfOrderReadInStretches(drawn, isRightToLeft, order, levels));
        std::u16string read;
        for (const size_t unit : order)
            read += drawn[unit];
        EXPECT_EQ(read, u"\u05D2 \U0001F600 \u05D0\u05D1") << isRightToLeft;
    }
}

TEST(ArabicShaping, TakesContextualFormsAtTheSameLength)
{
    const struct {
        std::u16string_view text, shaped;
    } cases[] = {
        {u"\u0633\u0644\u0627\u0645", u"\uFEB3\uFEFC\u0020\uFEE1"},
        {u"\u0628", u"\uFE8F"},
        {u"abc \u0628\u0628", u"abc \uFE91\uFE90"},
        {u"", u""},
    };
    for (const auto& [text, shaped] : cases) {
        CPdfVector<char16_t> result;
        REQUIRE_OK(PdfShapeArabic(text, result));
        EXPECT_EQ(std::u16string_view(result.Data(), result.Size()), shaped);
    }
}

// The entries of a line as PdfPlaceLineEntries writes them, "index@boundary" each, or the error.
std::string Placed(std::span<const size_t> place, std::span<const size_t> positions, std::string_view kinds)
{
    CPdfVector<TPdfEntryKind> kindList;
    for (const char kind : kinds)
        REQUIRE_OK(kindList.Add(kind == '('   ? TPdfEntryKind::Begin
                                : kind == ')' ? TPdfEntryKind::End
                                              : TPdfEntryKind::Point));
    CPdfVector<size_t> placed, order;
    if (const TPdfError error = PdfPlaceLineEntries(place, positions, kindList, placed, order); Failed(error))
        return "error " + std::to_string(int(error));
    std::string written;
    for (const size_t k : order)
        written += (written.empty() ? "" : " ") + std::to_string(k) + "@" + std::to_string(placed[k]);
    return written;
}

TEST(Bidi, SectionsKeepTheirUnitsWhereALineIsPlacedInAnotherOrder)
{
    const std::vector<size_t> forwards = {0, 1, 2, 3, 4}, backwards = {4, 3, 2, 1, 0}, mixed = {3, 4, 2, 1, 0};
    const std::string unsupported = "error " + std::to_string(int(TPdfError::Unsupported));
    const struct {
        const std::vector<size_t>& place;
        std::vector<size_t> positions;
        std::string_view kinds;  // "(" begins a section, ")" ends one, "." marks a point.
        std::string written;
    } cases[] = {
        // In its order, each entry stays where it was.
        {forwards, {0, 2, 2, 5}, "()()", "0@0 1@2 2@2 3@5"},
        // Read backwards: two sections change sides, and the one that holds the other turns around it.
        {backwards, {0, 2, 2, 5}, "()()", "2@0 3@3 0@3 1@5"},
        {backwards, {0, 0, 2, 5, 5}, "(()))", "0@0 1@3 2@5 3@5 4@5"},
        // An empty section and a point stay beside the unit before them, inside the section around them.
        {backwards, {0, 2, 2, 5}, "(())", "0@0 1@3 2@3 3@5"},
        {backwards, {0, 3, 5}, "(.)", "0@0 1@2 2@5"},
        {backwards, {0, 0, 0, 5}, "(())", "0@0 1@5 2@5 3@5"},
        // Sections that the line's ends cut hold all of it, or what is placed first or last.
        {backwards, {0, 5}, ")(", "0@0 1@5"},
        {backwards, {5}, ")", "0@5"},
        {mixed, {2}, ")", unsupported},
        {mixed, {0, 2, 3, 5}, "()()", "2@0 3@2 0@3 1@5"},
        {mixed, {1, 4}, "()", unsupported},
        {mixed, {0, 3}, "()", "0@2 1@5"},
    };
    for (const auto& [place, positions, kinds, written] : cases) {
        SCOPED_TRACE(kinds);
        EXPECT_EQ(Placed(place, positions, kinds), written);
    }
}

}  // namespace
