#include <gtest/gtest.h>

#include <functional>

#include "Adjustments/FixOrientation.h"

namespace {

// A 3 x 2 picture whose six pixels all differ.
CGImageRef sixPixels() {
    std::vector<uint8_t> px(16 * 2, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = px.data() + y * 16 + x * 4;
            p[0] = static_cast<uint8_t>(40 * (y * 3 + x) + 20);
            p[1] = static_cast<uint8_t>(200 - 30 * x);
            p[2] = static_cast<uint8_t>(100 + 90 * y);
            p[3] = 255;
        }
    return CGImageCreateRGBA(3, 2, 16, std::move(px));
}

TEST(FixOrientation, EveryOrientationComesBackUpright) {
    const CGImageRef stored = sixPixels();
    const int W = 3, H = 2;
    auto at = [&](const CGImageRef& img, int x, int y) {
        const uint8_t* p = img->bytes() + y * img->bytesPerRow() + x * 4;
        return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    // Where the pixel shown at (x, y) is stored, per orientation.
    using Source = std::function<std::pair<int, int>(int x, int y)>;
    const Source sources[8] = {
        [&](int x, int y) { return std::pair{x, y}; },                  // up
        [&](int x, int y) { return std::pair{W - 1 - x, H - 1 - y}; },  // down
        [&](int x, int y) { return std::pair{W - 1 - y, x}; },          // left
        [&](int x, int y) { return std::pair{y, H - 1 - x}; },          // right
        [&](int x, int y) { return std::pair{W - 1 - x, y}; },          // up mirrored
        [&](int x, int y) { return std::pair{x, H - 1 - y}; },          // down mirrored
        [&](int x, int y) { return std::pair{y, x}; },                  // left mirrored: transposed
        [&](int x, int y) { return std::pair{W - 1 - y, H - 1 - x}; },  // right mirrored: transverse
    };
    for (int o = 0; o < 8; ++o) {
        auto image = UIImage::imageWithCGImage(stored, 2.0, static_cast<UIImageOrientation>(o));
        auto upright = fixOrientation(image);
        ASSERT_TRUE(upright) << o;
        if (o == 0) {
            EXPECT_EQ(upright, image);  // the same object, not a copy
            continue;
        }
        EXPECT_NE(upright, image);
        EXPECT_EQ(upright->imageOrientation(), UIImageOrientationUp);
        EXPECT_EQ(upright->scale(), 1.0);
        // The displayed size in points (pixels / scale 2: 1.5 x 1 or 1 x 1.5), truncated.
        EXPECT_EQ(upright->CGImage()->width(), 1u) << o;
        EXPECT_EQ(upright->CGImage()->height(), 1u) << o;
    }
    // At scale 1 the pixels can be checked one by one.
    for (int o = 1; o < 8; ++o) {
        auto upright = fixOrientation(UIImage::imageWithCGImage(stored, 1.0, static_cast<UIImageOrientation>(o)));
        const CGImageRef out = upright->CGImage();
        const bool quarter = o == 2 || o == 3 || o == 6 || o == 7;
        ASSERT_EQ(out->width(), static_cast<size_t>(quarter ? H : W)) << o;
        ASSERT_EQ(out->height(), static_cast<size_t>(quarter ? W : H)) << o;
        for (int y = 0; y < static_cast<int>(out->height()); ++y)
            for (int x = 0; x < static_cast<int>(out->width()); ++x) {
                const auto [sx, sy] = sources[o](x, y);
                EXPECT_EQ(at(out, x, y), at(stored, sx, sy)) << "orientation " << o << " at " << x << "," << y;
            }
    }
}

TEST(FixOrientation, APortraitStillTurnedRightBecomesTallWithItsTopFirst) {
    // 32 x 24 stored, shown turned right: 24 x 32 upright, whose top row is the stored left column, bottom up.
    std::vector<uint8_t> px(128 * 24, 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = px.data() + y * 128 + x * 4;
            p[0] = static_cast<uint8_t>(x * 8);
            p[1] = static_cast<uint8_t>(y * 10);
            p[3] = 255;
        }
    auto upright = fixOrientation(UIImage::imageWithCGImage(CGImageCreateRGBA(32, 24, 128, std::move(px)), 1.0,
                                                            UIImageOrientationRight));
    const CGImageRef out = upright->CGImage();
    ASSERT_EQ(out->width(), 24u);
    ASSERT_EQ(out->height(), 32u);
    for (int x = 0; x < 24; ++x) {
        EXPECT_EQ(out->bytes()[x * 4], 0);                       // stored column 0
        EXPECT_EQ(out->bytes()[x * 4 + 1], (23 - x) * 10);       // from the bottom row up
    }
    EXPECT_EQ(fixOrientation(nullptr), nullptr);
}

}  // namespace
