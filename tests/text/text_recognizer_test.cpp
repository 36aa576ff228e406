/*
 * Checks how OnLine turns the three points of a line into the advances and height that it passes
 * on to OnLineWithBoxes.
 */
#include "text/text_recognizer.h"

#include "support/check.h"

#include <gmock/gmock.h>

#include <vector>

using testing::ElementsAre;

TEST(TextRecognizerCallback, ALineWithoutBoxesSharesItsBaselineAmongItsCodePoints)
{
    struct : IPdfTextRecognizerCallback {
        TPdfError OnLineWithBoxes(std::u16string_view text, CPdfPoint, CPdfPoint, double lineHeight,
                                  std::span<const double> lineAdvances, std::span<const double>) override
        {
            reported = text;
            height = lineHeight;
            advances.assign(lineAdvances.begin(), lineAdvances.end());
            // An unusual result, so that the test can see it come back through OnLine.
            return TPdfError::Canceled;
        }

        std::u16string reported;
        double height = 0;
        std::vector<double> advances;
    } callback;

    // A baseline 30 long that rises to the right, and a top 5 right and 12 up of its end in the bitmap.
    EXPECT_EQ(callback.OnLine(u"ab\U0001D11E", {10, 50}, {28, 26}, {33, 14}), TPdfError::Canceled);
    EXPECT_EQ(callback.reported, u"ab\U0001D11E");
    // The baseline runs by (18, -24), which is 30 long; the surrogate pair counts once, so three
    // code points get 10 each.
    EXPECT_THAT(callback.advances, ElementsAre(10, 10, 10));
    // The offset (5, -12) is 13 long.
    EXPECT_EQ(callback.height, 13);

    // Empty text is still reported, with no advances.
    ASSERT_EQ(callback.OnLine(u"", {0, 0}, {0, 0}, {0, 0}), TPdfError::Canceled);
    EXPECT_TRUE(callback.advances.empty());
}
