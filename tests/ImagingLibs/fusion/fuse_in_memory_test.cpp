#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fusion/fusion.h"

namespace {

struct TwoStageFlag {
    TwoStageFlag() { set_fusion_two_stage_mode(1); }
    ~TwoStageFlag() { set_fusion_two_stage_mode(0); }
};

struct Pair {
    int32_t w, h;
    imageInfo info;
    optimParam options;
    methodSettings settings{};
    std::vector<uint8_t> images, output;
    Pair(int32_t width, int32_t height, uint8_t grey0, uint8_t grey1)
        : w(width), h(height), images(static_cast<size_t>(width) * height * 3 * 2),
          output(2 * pyramid_size(width, height) * 3, 0xAB) {
        init_image_info(&info);
        info.width = w;
        info.height = h;
        info.rowStrideOut = 3 * w;
        init_optim_param(&options);
        options.nThreads = 4;
        settings[10] = 5.625f;
        settings[18] = 1.0f;
        std::fill(images.begin(), images.begin() + w * h * 3, grey0);
        std::fill(images.begin() + w * h * 3, images.end(), grey1);
    }
    int32_t run() {
        return fuse_in_memory(2, &info, &options, {}, &settings, 0, images.data(), 0, nullptr, nullptr, 0, nullptr,
                              output.data());
    }
};

TEST(FuseInMemory, EqualMidGreyImagesFuseToTheSameGrey) {
    TwoStageFlag flag;
    Pair q(96, 64, 171, 171);  // luma 170: band 2
    EXPECT_EQ(q.run(), 64);
    for (size_t i = 0; i < static_cast<size_t>(96 * 64 * 3); ++i) ASSERT_NEAR(q.output[i], 171, 2) << i;
}

TEST(FuseInMemory, NoMeasurableBandLeavesTheFirstImageAsTheResult) {
    TwoStageFlag flag;
    Pair p(64, 48, 90, 40);  // image 1 at luma 39: no band
    p.images[5] = 7;
    EXPECT_EQ(p.run(), 1);
    EXPECT_TRUE(std::equal(p.images.begin(), p.images.begin() + 64 * 48 * 3, p.output.begin()));

    Pair tiny(3, 3, 171, 171);  // too small for a band level
    EXPECT_EQ(tiny.run(), 1);
    EXPECT_EQ(tiny.output[0], 171);
}

}  // namespace

namespace {

TEST(FuseInMemory, ToneStepChangesOnlyTheImageItsSignSelects) {
    TwoStageFlag flag;
    struct Case { float s1; bool image0Changes, image1Changes; } cases[] = {{0, false, false}, {2, true, false}, {-2, false, true}};
    for (const Case& c : cases) {
        Pair p(64, 48, 0, 0);
        // Image 0 mostly mid grey with a darker half, image 1 brighter with highlights.
        for (int32_t i = 0; i < 64 * 48; ++i)
            for (int s = 0; s < 3; ++s) {
                p.images[i * 3 + s] = static_cast<uint8_t>(i % 64 < 32 ? 60 : 140);
                p.images[64 * 48 * 3 + i * 3 + s] = static_cast<uint8_t>(i % 64 < 32 ? 171 : 250);
            }
        const std::vector<uint8_t> before = p.images;
        p.settings[1] = c.s1;
        EXPECT_GT(p.run(), 0);
        const size_t half = 64 * 48 * 3;
        EXPECT_EQ(!std::equal(before.begin(), before.begin() + half, p.images.begin()), c.image0Changes) << c.s1;
        EXPECT_EQ(!std::equal(before.begin() + half, before.end(), p.images.begin() + half), c.image1Changes) << c.s1;
    }
}

// The band references report after each one (single-threaded: the share of the four bands) or after each
// group of references (threaded: the share of the groups); then the band levels rise towards 0.98.
TEST(FuseInMemory, BandReferencesReportProgressPerGroup) {
    TwoStageFlag flag;
    for (int32_t threads : {1, 2}) {
        SCOPED_TRACE(threads);
        Pair p(64, 48, 0, 0);
        // Four luma bands in both images: a ramp over the whole range.
        for (int32_t i = 0; i < 64 * 48; ++i)
            for (int s = 0; s < 3; ++s) {
                p.images[i * 3 + s] = static_cast<uint8_t>((i % 64) * 4);
                p.images[64 * 48 * 3 + i * 3 + s] = static_cast<uint8_t>(std::min(255, (i % 64) * 4 + 20));
            }
        p.options.nThreads = threads;
        std::vector<float> fractions;
        progressCallback cb = [&](int32_t*, float f) { fractions.push_back(f); };
        ASSERT_GT(fuse_in_memory(2, &p.info, &p.options, cb, &p.settings, 0, p.images.data(), 0, nullptr, nullptr, 0,
                                 nullptr, p.output.data()),
                  1);
        // With the two-stage share b = 0.3: four references, alone or in groups of two.
        const std::vector<float> expected =
            threads == 1 ? std::vector<float>{0.475f, 0.55f, 0.625f, 0.7f} : std::vector<float>{0.55f, 0.7f};
        std::vector<float> after;
        for (float f : fractions)
            if (f > 0.4f) after.push_back(f);
        ASSERT_GT(after.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_FLOAT_EQ(after[k], expected[k]) << k;
        EXPECT_FLOAT_EQ(fractions.back(), 0.98f);
        for (size_t k = 1; k < fractions.size(); ++k) EXPECT_GE(fractions[k], fractions[k - 1]) << k;
    }
}

TEST(FuseInMemory, SelectionMaskPicksTheImage) {
    TwoStageFlag flag;
    for (bool selectFirst : {true, false}) {
        Pair p(64, 48, 100, 171);
        p.settings[16] = 1.0f;
        std::vector<uint8_t> mask(64 * 48 * 2 / 8, 0);
        if (selectFirst) std::fill(mask.begin(), mask.begin() + 64 * 48 / 8, uint8_t{0xFF});
        EXPECT_EQ(fuse_in_memory(2, &p.info, &p.options, {}, &p.settings, 0, p.images.data(), 0, mask.data(), nullptr,
                                 0, nullptr, p.output.data()),
                  48);
        for (size_t i = 0; i < 64 * 48 * 3; ++i) ASSERT_NEAR(p.output[i], selectFirst ? 100 : 171, 2) << i;
    }
}

}  // namespace

namespace {

// The tone steps, the weights and the bands are split over the threads by rows; the split never changes a
// byte of either image or of the result, whichever tone step the exposure setting picks.
TEST(FuseInMemory, ThreadCountChangesNoByte) {
    TwoStageFlag flag;
    constexpr int32_t w = 256, h = 160;  // large enough for the stages to be split
    for (float s1 : {0.0f, 3.0f, -3.0f}) {
        std::vector<uint8_t> images1, output1;
        for (int32_t threads : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "s1 " << s1 << ", threads " << threads);
            Pair p(w, h, 0, 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int s = 0; s < 3; ++s) {
                        const size_t i = (static_cast<size_t>(y) * w + x) * 3 + s;
                        p.images[i] = static_cast<uint8_t>((x + 3 * y + 40 * s) % 200);
                        p.images[w * h * 3 + i] = static_cast<uint8_t>(std::min(255, 60 + (2 * x + y + 25 * s) % 220));
                    }
            p.settings[1] = s1;
            p.options.nThreads = threads;
            ASSERT_GT(p.run(), 1);
            if (threads == 1) {
                images1 = p.images;
                output1 = p.output;
            } else {
                EXPECT_EQ(p.images, images1);
                EXPECT_EQ(p.output, output1);
            }
        }
    }
}

}  // namespace
