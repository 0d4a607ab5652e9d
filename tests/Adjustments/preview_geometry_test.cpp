/*
 * Checks the preview geometry helpers: fitting a picture into a view box without enlarging it,
 * choosing a centred thumbnail square, cutting a window out of rows stored channel by channel, and
 * choosing the start effect index.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "Adjustments/PreviewGeometry.h"

namespace {

using namespace adjustments;

TEST(PreviewGeometry, FitsWithoutEnlarging) {
    struct Case {
        int w, h, boxW, boxH, outW, outH;
    } cases[] = {
        {1024, 683, 320, 300, 320, 213},
        {1024, 683, 300, 320, 300, 200},  // the portrait box
        {200, 100, 320, 300, 200, 100},   // smaller than the view: kept
        {1000, 667, 450, 450, 450, 300},
        {768, 1024, 320, 300, 225, 300},
        {500, 500, 450, 450, 450, 450},
    };
    // Whichever side limits the fit is set to the box and the other side is truncated: 1024 x 683
    // in 320 x 300 gives 683 * 320 / 1024 = 213.4, so 213, and 768 x 1024 gives 768 * 300 / 1024 =
    // 225.
    for (const Case& c : cases) {
        OutputSize s = GetProportionalSize(c.w, c.h, c.boxW, c.boxH);
        EXPECT_EQ(s.width, c.outW) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
        EXPECT_EQ(s.height, c.outH) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
    }
    // The portrait flag swaps the box to 300 x 320, which gives the 300 x 200 of the second case.
    OutputSize portrait = previewImageSize(320, 300, true, 1024, 683);
    EXPECT_EQ(portrait.width, 300);
    EXPECT_EQ(portrait.height, 200);
    EXPECT_EQ(previewImageSize(320, 300, false, 1024, 683).width, 320);

    // 1000 x 667 fits 450 x 300, and the square's side is the shorter side: x0 = (450 − 300) / 2 =
    // 75.
    ThumbnailSquare t = thumbnailSquare(1000, 667);
    EXPECT_EQ(t.width, 450);
    EXPECT_EQ(t.height, 300);
    EXPECT_EQ(t.side, 300);
    EXPECT_EQ(t.x0, 75);
    EXPECT_EQ(t.y0, 0);
    ThumbnailSquare sq = thumbnailSquare(400, 400);
    EXPECT_EQ(sq.side, 400);
    EXPECT_EQ(sq.x0, 0);
}

TEST(PreviewGeometry, CutsTheCentreOfRgbeRowsChannelByChannel) {
    // 4 x 3 pixels; byte value = 100 x channel + 10 x row + column.
    std::vector<uint8_t> src(4 * 4 * 3);
    for (int y = 0; y < 3; ++y)
        for (int k = 0; k < 4; ++k)
            for (int x = 0; x < 4; ++x) src[y * 16 + k * 4 + x] = uint8_t(100 * k / 2 + 10 * y + x);
    std::vector<uint8_t> dst(2 * 4 * 2, 0xEE);
    // Copies a 2-wide, 2-row window from column 1, row 1 and returns the rows written; each output
    // row holds the four channel planes at the new width.
    EXPECT_EQ(crop_channel_rows(4, 2, 2, 1, 1, src.data(), dst.data()), 2);
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 4; ++k)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(dst[r * 8 + k * 2 + x], 100 * k / 2 + 10 * (r + 1) + x + 1);
    std::vector<uint8_t> same(2 * 4 * 2, 0xEE);
    // Negative offsets start at the corner, as the first byte shows.
    EXPECT_EQ(crop_channel_rows(4, 2, 2, -5, -1, src.data(), same.data()), 2);
    EXPECT_EQ(same[0], src[0]);
    EXPECT_EQ(crop_channel_rows(4, 2, 0, 0, 0, src.data(), same.data()), 0);

    // An index in range is kept and anything else becomes 0; only the low 32 bits of the stored
    // value are read.
    EXPECT_EQ(startEffectIndex(3, 5), 3);
    EXPECT_EQ(startEffectIndex(7, 5), 0);
    EXPECT_EQ(startEffectIndex(-1, 5), 0);
    EXPECT_EQ(startEffectIndex((int64_t(1) << 32) + 2, 5), 2);  // the low 32 bits count
}

}  // namespace
