/*
 * Checks the fusion library's colour and mask helpers against hand-worked values. rgb_to_lab and
 * lab_to_rgb run in float mode (first argument 1) and in 8-bit mode (0, through caller tables).
 * expand_bit_mask turns a packed bit mask into planes, and fill_remainder_plane completes the last
 * plane to full scale. box_blur leaves the border within its radius untouched. Unsupported sample
 * depths return 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fusion/fusion.h"

namespace {

TEST(FusionColour, LabOfWhiteAndBlack) {
    const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
    float L, a, b;
    rgb_to_lab(1, white, nullptr, 0, 0, 0, &L, &a, &b);
    EXPECT_NEAR(L, 100.0f, 0.01f);
    EXPECT_NEAR(a, 0.0f, 0.05f);
    EXPECT_NEAR(b, 0.0f, 0.05f);
    rgb_to_lab(1, black, nullptr, 0, 0, 0, &L, &a, &b);
    EXPECT_NEAR(L, 0.0f, 1e-4f);

    // The 8-bit path looks the samples up in the caller's table.
    float table[256];
    for (int i = 0; i < 256; ++i) table[i] = std::pow(i / 255.0f, 2.2f);
    // table[255] is 1.0, so 255 in each channel is white again and L must be 100.
    rgb_to_lab(0, nullptr, table, 255, 255, 255, &L, &a, &b);
    EXPECT_NEAR(L, 100.0f, 0.01f);
}

TEST(FusionColour, LabToRgbUsesTheLinearBranchForDarkLightness) {
    float rgb[3];
    lab_to_rgb(1, 1.0f, 0.0f, 0.0f, rgb, 0, nullptr, nullptr);
    // Y = 1 / 903.3 (not ((1 + 16) / 116)^3 = 0.00315): grey, so R = G = B = Y.
    for (float v : rgb) EXPECT_NEAR(v, 1.0f / 903.3f, 2e-6f);

    // Round trip through the 8-bit tables.
    float in[256];
    int32_t out[256];
    for (int i = 0; i < 256; ++i) {
        in[i] = static_cast<float>(std::pow(i / 255.0, 2.2));
        // The out table maps back with the inverse gamma and truncates, hence the tolerance of 2
        // to 3.
        out[i] = static_cast<int32_t>(std::pow(i / 255.0, 1 / 2.2) * 255.0);
    }
    float L, a, b;
    rgb_to_lab(0, nullptr, in, 200, 120, 40, &L, &a, &b);
    int32_t back[3];
    lab_to_rgb(0, L, a, b, nullptr, 255, out, back);
    EXPECT_NEAR(back[0], 200, 2);
    EXPECT_NEAR(back[1], 120, 2);
    EXPECT_NEAR(back[2], 40, 3);
}

TEST(FusionMasks, FirstSelectedPlaneTakesFullScale) {
    // 2 x 1 pixels, 3 planes; pixel 0 has bits for planes 1 and 2, pixel 1 none.
    const int32_t w = 2, h = 1, n = 3;
    uint8_t mask[1] = {0};
    auto setBit = [&](int32_t plane, int32_t pixel) {
        const int32_t bit = plane * w * h + pixel;
        // Bits run plane by plane, most significant first: plane 1 pixel 0 is bit 2 (0x20), and
        // plane 2 pixel 0 is bit 4 (0x08).
        mask[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
    };
    setBit(1, 0);
    setBit(2, 0);
    std::vector<uint8_t> planes(n * w * h, 0);
    EXPECT_EQ(expand_bit_mask(w, h, 8, n, mask, planes.data()), h);
    // Pixel 0 has bits for planes 1 and 2, but only plane 1, its first selected plane, gets 255.
    // Pixel 1 has no bits and stays 0.
    EXPECT_EQ(planes, (std::vector<uint8_t>{0, 0, 255, 0, 0, 0}));
    std::vector<uint16_t> planes16(n * w * h, 0);
    expand_bit_mask(w, h, 16, n, mask, planes16.data());
    EXPECT_EQ(planes16[2], 65535);
    EXPECT_EQ(expand_bit_mask(w, h, 12, n, mask, planes.data()), 0);
    EXPECT_EQ(expand_bit_mask(0, 0, 8, n, mask, planes.data()), 0);
}

TEST(FusionMasks, RemainderPlaneCompletesFullScale) {
    // The last plane becomes 255 minus the others, floored at 0: 100 + 50 leaves 105, and 200 +
    // 100 overflows to 0.
    struct Case { uint8_t p0, p1, expected; } cases[] = {{200, 100, 0}, {100, 50, 105}, {0, 0, 255}, {255, 0, 0}};
    for (const Case& c : cases) {
        uint8_t planes[3] = {c.p0, c.p1, 77};
        EXPECT_EQ(fill_remainder_plane(1, 1, 8, 3, planes), 1);
        EXPECT_EQ(planes[2], c.expected) << int(c.p0) << " + " << int(c.p1);
    }
    uint16_t two[2] = {1000, 0};
    fill_remainder_plane(1, 1, 16, 2, two);
    // At 16 bits, 65535 - 1000 = 64535.
    EXPECT_EQ(two[1], 64535);
    EXPECT_EQ(fill_remainder_plane(1, 1, 32, 2, two), 0);
}

TEST(FusionMasks, BoxBlurTouchesOnlyPixelsAtLeastTheRadiusInside) {
    // 21 wide with radius 10: only column 10 of rows 10 .. h - 11 changes.
    const int32_t w = 21, h = 25, r = 10;
    std::vector<uint8_t> plane(w * h);
    for (int32_t i = 0; i < w * h; ++i) plane[i] = static_cast<uint8_t>((i * 37) % 251);
    const std::vector<uint8_t> before = plane;
    std::vector<uint8_t> scratch(w * h, 0);
    // box_blur returns width minus radius here: 21 - 10 = 11, 20 - 10 = 10 and, below, 30 - 2 =
    // 28. The 20 x 1 call is one row high, so it changes nothing.
    EXPECT_EQ(box_blur(r, w, h, 8, 0, scratch.data(), plane.data()), w - r);
    EXPECT_EQ(box_blur(r, 20, 1, 8, 0, scratch.data(), plane.data()), r);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Rows 10 to 14 are the only rows at least 10 from both the top and the bottom of 25.
            if (x == 10 && y >= r && y < h - r) continue;
            ASSERT_EQ(plane[y * w + x], before[y * w + x]) << x << "," << y;
        }
    // In place, as the in-memory fusion calls it: a uniform plane stays uniform.
    std::vector<uint8_t> uniform(w * h, 90);
    box_blur(r, w, h, 8, 0, uniform.data(), uniform.data());
    EXPECT_EQ(uniform, std::vector<uint8_t>(w * h, 90));
    std::vector<uint16_t> wide(30 * 30, 1000), scratch16(30 * 30);
    EXPECT_EQ(box_blur(2, 30, 30, 16, 0, scratch16.data(), wide.data()), 28);
    EXPECT_EQ(wide[15 * 30 + 15], 1000);
    EXPECT_EQ(box_blur(2, 30, 30, 32, 0, scratch16.data(), wide.data()), 0);
}

}  // namespace
