#include "xps/numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(XpsNumbers, WriteEveryDoubleInFull)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    EXPECT_EQ(XpsFixed2(1234.5678), "1234.57");
    EXPECT_EQ(XpsFixed2(-0.001), "0.00");
    EXPECT_EQ(XpsFixed2(std::numeric_limits<double>::quiet_NaN()), "0.00");
    EXPECT_EQ(XpsGeneral(7.5e71), "7.5E+71");
    EXPECT_EQ(XpsGeneral(-std::numeric_limits<double>::infinity()), "0");

    // A page box of a hostile file may be this large: every digit is written, and nothing else.
    const std::string huge = XpsFixed2(7.5e71);
    EXPECT_EQ(huge.size(), 72u + 3u);
    EXPECT_EQ(huge.find_first_not_of("0123456789."), std::string::npos);
    const std::string largest = XpsFixed6(-kMax);
    EXPECT_EQ(largest.size(), 1u + 309u + 7u);
    EXPECT_EQ(largest.substr(largest.size() - 7), ".000000");
}

}  // namespace
