/*
 * Tests sharing::outputSizeList, which starts with the given size and keeps adding sizes three
 * quarters of the one before, along with the row text and the truncation that display them. A next
 * size is added only while the current width is over 600. For example, 601 wide is followed by
 * 450.75, while 600 wide stands alone; 2000 goes 2000, 1500, 1125, 843.75, 632.8 and 474.6, then
 * stops. Sizes keep their fractions, and the rows show them truncated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sharing/OutputSizes.h"

namespace {

// Turns each listed size into its table row text.
std::vector<std::string> rows(double w, double h) {
    std::vector<std::string> out;
    for (const CGSize s : sharing::outputSizeList(CGSizeMake(w, h))) out.push_back(sharing::outputSizeRowText(s));
    return out;
}

struct ListCase {
    double w, h;
    std::vector<std::string> rows;
};

TEST(OutputSizeList, RowsOfTheEditedSizes) {
    const ListCase cases[] = {
        {600, 400, {"600 x 400   (0.2 megapixels)"}},
        // The single-precision aspect ratio puts the second height a hair under 300.
        {601, 400, {"601 x 400   (0.2 megapixels)", "450 x 299   (0.1 megapixels)"}},
        {2000, 1500,
         {"2000 x 1500   (3.0 megapixels)", "1500 x 1124   (1.7 megapixels)", "1125 x 843   (0.9 megapixels)",
          "843 x 632   (0.5 megapixels)", "632 x 474   (0.3 megapixels)", "474 x 355   (0.2 megapixels)"}},
        {1616, 1080,
         {"1616 x 1080   (1.7 megapixels)", "1212 x 810   (1.0 megapixels)", "909 x 607   (0.6 megapixels)",
          "681 x 455   (0.3 megapixels)", "511 x 341   (0.2 megapixels)"}},
        // Only the width is held against 600, so a portrait photo stops sooner.
        {1080, 1616,
         {"1080 x 1616   (1.7 megapixels)", "810 x 1211   (1.0 megapixels)", "607 x 908   (0.6 megapixels)",
          "455 x 681   (0.3 megapixels)"}},
        {1024, 768, {"1024 x 768   (0.8 megapixels)", "768 x 575   (0.4 megapixels)", "576 x 431   (0.2 megapixels)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rows(c.w, c.h), c.rows) << c.w << " x " << c.h;
}

// 2000 times three quarters times three quarters is exactly 1125, while the single-precision steps
// leave the 1500-high row a little under 1125 on its height.
TEST(OutputSizeList, EntriesKeepTheirFractionsAndReportTruncated) {
    const auto sizes = sharing::outputSizeList(CGSizeMake(2000, 1500));
    ASSERT_EQ(sizes.size(), 6u);
    EXPECT_DOUBLE_EQ(sizes[2].width, 1125.0);
    EXPECT_DOUBLE_EQ(sizes[3].width, 843.75);
    EXPECT_NEAR(sizes[3].height, 632.81, 0.01);
    // 1124.99... and 632.81 are reported as 1124 and 632, never rounded up.
    EXPECT_EQ(sharing::truncatedPixels(sizes[1].height), 1124);
    EXPECT_EQ(sharing::truncatedPixels(sizes[3].width), 843);
    EXPECT_EQ(sharing::truncatedPixels(sizes[3].height), 632);
}

// A zero, negative, infinite or NaN side gives the input alone. truncatedPixels turns NaN into 0
// and clamps the infinities to the int32 limits.
TEST(OutputSizeList, UnusableSidesGiveTheInputAlone) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const CGSize cases[] = {{2000, 0}, {0, 1500}, {2000, -3}, {-2000, 1500}, {inf, 1500}, {2000, inf}, {nan, 1500}, {2000, nan}};
    for (const CGSize c : cases) {
        const auto sizes = sharing::outputSizeList(c);
        ASSERT_EQ(sizes.size(), 1u) << c.width << " x " << c.height;
        EXPECT_NO_THROW(sharing::outputSizeRowText(sizes[0]));
    }
    EXPECT_EQ(sharing::truncatedPixels(nan), 0);
    EXPECT_EQ(sharing::truncatedPixels(inf), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(sharing::truncatedPixels(-inf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(sharing::outputSizeRowText(CGSizeMake(nan, 10)).rfind("0 x 10   (", 0), 0u);
}

// Even starting at 1e300, the width falls to 600 or below after about 2,380 steps of three
// quarters, so the list ends.
TEST(OutputSizeList, HugeWidthsStillEnd) {
    const auto sizes = sharing::outputSizeList(CGSizeMake(1e300, 1e300));
    EXPECT_LE(sizes.back().width, 600.0);
    EXPECT_GT(sizes.size(), 2000u);
}

}  // namespace
