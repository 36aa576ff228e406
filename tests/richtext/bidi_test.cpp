#include "richtext/bidi.h"
#include "support/check.h"

#include <string>

namespace {

// The line as it reads on the page from left to right: right-to-left runs reversed.
std::u16string VisualOrder(std::u16string_view paragraph, size_t start, size_t length, bool* isRightToLeft = nullptr)
{
    CPdfBidiParagraph bidi;
    REQUIRE_OK(bidi.Analyse(paragraph));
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

// Writes what PdfWriteRunWithEntries does as text: "[start,length]" per piece, "<index>" per entry.
std::string Pieces(size_t start, size_t length, bool isRightToLeft, std::span<const size_t> positions, size_t& next,
                   TPdfError& error)
{
    std::string written;
    error = PdfWriteRunWithEntries(
        start, length, isRightToLeft, positions, next,
        [&](size_t from, size_t count, bool) {
            written += "[" + std::to_string(from) + "," + std::to_string(count) + "]";
            return TPdfError::None;
        },
        [&](size_t index) {
            written += "<" + std::to_string(index) + ">";
            return TPdfError::None;
        });
    return written;
}

TEST(Bidi, PlacesContentEntriesBetweenPieces)
{
    const struct {
        size_t start, length;
        bool isRightToLeft;
        std::vector<size_t> positions;
        size_t next;
        std::string written;
        TPdfError error;
        size_t nextAfter;
    } cases[] = {
        {0, 5, false, {2}, 0, "[0,2]<0>[2,3]", TPdfError::None, 1},
        {0, 5, false, {2, 2, 5, 7}, 0, "[0,2]<0><1>[2,3]<2>", TPdfError::None, 3},
        {3, 2, false, {1, 4}, 0, "<0>[3,1]<1>[4,1]", TPdfError::None, 2},
        {0, 5, true, {2}, 0, "", TPdfError::Unsupported, 0},
        {0, 5, true, {0, 5}, 0, "<0>[0,5]<1>", TPdfError::None, 2},
        {0, 5, false, {2}, 1, "[0,5]", TPdfError::None, 1},
    };
    for (const auto& c : cases) {
        size_t next = c.next;
        TPdfError error = TPdfError::None;
        EXPECT_EQ(Pieces(c.start, c.length, c.isRightToLeft, c.positions, next, error), c.written);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(next, c.nextAfter);
    }
}

}  // namespace
