/*
 * Checks the bookkeeping of a single laid-out line: its width and character count must follow its
 * glyphs as advances, glyphs and whole lines are added. Content elements are tied to a line by
 * character offset, so the last test checks that splitting and joining lists of them shifts those
 * offsets correctly.
 */
#include "layout/variable_line.h"
#include "support/check.h"

namespace {

using TInfos = CPdfVariableLine::TContentInfos;

CPdfAutoReleasePtr<CPdfVariableLine> NewLine()
{
    CPdfAutoReleasePtr<CPdfVariableLine> line;
    REQUIRE_OK(CPdfVariableLine::Create(line));
    return line;
}

TEST(VariableLine, KeepsWidthAndLengthWithTheGlyphs)
{
    const auto line = NewLine();
    // With no glyph to widen, the advance moves the start of the line: xOffset takes the 3 and the
    // width stays 0.
    line->AddAdvance(3);
    EXPECT_EQ(line->Width(), 0);
    EXPECT_EQ(line->xOffset, 3);

    ASSERT_OK(line->AddGlyph(6, 1));
    // Once the line has a glyph, the advance goes to the last one: 6 - 5 leaves 1, and the width
    // follows.
    line->AddAdvance(-5);
    EXPECT_EQ(line->Glyphs()[0].advance, 1);
    EXPECT_EQ(line->Width(), 1);

    ASSERT_OK(line->AddGlyphs(std::array{CPdfVariableLine::TGlyph{2, 2}, CPdfVariableLine::TGlyph{4, 1}}));
    EXPECT_EQ(line->Width(), 7);
    EXPECT_EQ(line->Length(), 4u);
    // ContentLength(n) sums the lengths of the first n glyphs, here 1, 2 and 1, and stays at the
    // total of 4 when n exceeds the three glyphs.
    for (const auto& [n, offset] :
         {std::pair(0, 0), std::pair(1, 1), std::pair(2, 3), std::pair(3, 4), std::pair(9, 4)})
        EXPECT_EQ(line->ContentLength(n), size_t(offset)) << n;
}

TEST(VariableLine, AppendsAnotherLineAfterItsOwnGlyphs)
{
    const auto element = CPdfContentStreamElement::CreateTj("ab");
    ASSERT_TRUE(element);
    const struct {
        bool thisHasGlyph;
        double xOffset, firstAdvance, width;
    } cases[] = {
        {false, 3, 5, 5},
        {true, 0, 8, 13},
    };
    for (const auto& c : cases) {
        const auto line = NewLine();
        const auto other = NewLine();
        if (c.thisHasGlyph) {
            ASSERT_OK(line->AddGlyph(5, 1));
        }
        line->top = 4;
        line->bottom = -1;
        other->xOffset = 3;
        other->top = 2;
        other->bottom = -3;
        ASSERT_OK(other->AddGlyph(5, 2));
        ASSERT_OK(other->AddElement(*element, 1));

        // An empty line takes over the other's xOffset of 3. A line that ends in a glyph widens
        // that glyph by it instead, 5 + 3 = 8, so the width becomes 8 + 5 = 13. The result keeps
        // the higher top and the lower bottom.
        ASSERT_OK(line->Append(*other));
        EXPECT_EQ(line->xOffset, c.xOffset);
        EXPECT_EQ(line->Glyphs()[0].advance, c.firstAdvance);
        EXPECT_EQ(line->Width(), c.width);
        EXPECT_EQ(line->Length(), c.thisHasGlyph ? 3u : 2u);
        EXPECT_EQ(line->top, 4);
        EXPECT_EQ(line->bottom, -3);
        ASSERT_EQ(line->ContentInfos().Size(), 1u);
        EXPECT_EQ(line->ContentInfos()[0].element.Ptr(), element.Ptr());
    }
}

std::vector<std::pair<const CPdfContentStreamElement*, size_t>> Entries(const TInfos& infos)
{
    std::vector<std::pair<const CPdfContentStreamElement*, size_t>> entries;
    for (const auto& info : infos)
        entries.emplace_back(info.element.Ptr(), info.count);
    return entries;
}

TEST(VariableLine, SplitsAndJoinsContentInfosAtCharacterOffsets)
{
    const CPdfContentElementPtr e[] = {CPdfContentStreamElement::CreateWithName("BMC", "A"),
                                       CPdfContentStreamElement::CreateWithName("BMC", "B"),
                                       CPdfContentStreamElement::CreateWithName("BMC", "C")};
    const auto list = [&](std::initializer_list<std::pair<int, size_t>> entries) {
        TInfos infos;
        for (const auto& [index, count] : entries)
            REQUIRE_OK(infos.Add({e[index], count}));
        return infos;
    };
    using TEntries = decltype(Entries(TInfos()));

    TInfos first = list({{0, 0}, {1, 5}, {2, 9}});
    TInfos second = list({{0, 1}});
    // An entry exactly at the split offset stays in the first list. The one at 9 moves behind what
    // the second list already holds, and its offset is rebased to 9 - 5 = 4.
    ASSERT_OK(CPdfVariableLine::SplitContentInfos(first, 5, second));
    EXPECT_EQ(Entries(first), (TEntries{{e[0], 0}, {e[1], 5}}));
    EXPECT_EQ(Entries(second), (TEntries{{e[0], 1}, {e[2], 4}}));

    ASSERT_OK(CPdfVariableLine::SplitContentInfos(first, 7, second));
    EXPECT_EQ(first.Size(), 2u);

    TInfos joined = list({{2, 0}});
    // The appended offsets are shifted by the 10 characters before them, so 0 and 3 become 10 and
    // 13.
    ASSERT_OK(CPdfVariableLine::AppendContentInfos(joined, 10, list({{0, 0}, {1, 3}})));
    EXPECT_EQ(Entries(joined), (TEntries{{e[2], 0}, {e[0], 10}, {e[1], 13}}));
}

}  // namespace
