/*
 * Checks that AddChar stores a character as UTF-16 units and puts its whole advance on the first
 * of them.
 */
#include "support/check.h"
#include "text/text_run.h"

#include <vector>

TEST(TextRun, StoresSurrogatePairsAndLigaturesAsTheUnitsOfTheirText)
{
    const struct {
        char32_t codePoint;
        std::u16string_view units;
    } cases[] = {
        {0x1F600, u"\xD83D\xDE00"}, {0x10000, u"\xD800\xDC00"}, {0xFFFF, u"\xFFFF"}, {0xFB00, u"ff"},
        {0xFB03, u"ffi"},           {0xFB04, u"ffl"},           {0xFB06, u"st"},     {0xFB07, u"\xFB07"},
    };
    for (const auto& [codePoint, units] : cases) {
        CPdfTextCharSequence run;
        // Put in front so that the tested character does not start at index 0.
        ASSERT_OK(run.AddChar(u'a', 1, 4));
        ASSERT_OK(run.AddChar(codePoint, 7, 12));
        EXPECT_EQ(run.Text(), u"a" + std::u16string(units)) << uint32_t(codePoint);
        std::vector<double> advances(units.size(), 0);
        // "ffi" gives the advances 12, 0, 0, and the width stays 4 + 12 = 16.
        advances[0] = 12;
        EXPECT_EQ(std::vector(run.Advances().begin() + 1, run.Advances().end()), advances) << uint32_t(codePoint);
        EXPECT_EQ(run.Codes()[1], 7);
        EXPECT_EQ(run.Width(), 16);
    }

    CPdfTextCharSequence run;
    // One past the last code point, 0x10FFFF; the refused character must leave nothing behind.
    EXPECT_EQ(run.AddChar(0x110000, 1, 1), TPdfError::InvalidArgument);
    EXPECT_TRUE(run.IsEmpty());
}
