/*
 * Tests the fusion pass stage by stage: per-level gain factors, collapsing one band level onto its
 * residual, finishing the accumulator into 8- or 16-bit output, a whole accumulate, collapse and
 * finish round trip, and accumulation with weights read from a file. Each test builds small
 * buffers by hand, sets a few settings slots, and checks both the return codes and the samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "fusion/fusion.h"
#include "support/test_paths.h"

namespace {

// Halves a size, rounding up (5 gives 2 + 1 = 3), which gives the size of the next coarser pyramid
// level.
int32_t half_up(int32_t v) { return v / 2 + v % 2; }

TEST(FusionPass, CollapseGainFactorsPerLevel) {
    // For sharpness 10 the factor falls from 1.4 at level 0 to 1.0 at level 4 and drops below 1 at
    // level 7; sharpness 5 or 2 leaves every listed level at 1.0.
    struct Case { float s8; int32_t k; float factor; } cases[] = {
        {10, 0, 1.4f}, {10, 2, 1.2f}, {10, 4, 1.0f}, {10, 7, 1.0f / 1.3f}, {5, 0, 1.0f}, {5, 7, 1.0f}, {2, 3, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(collapse_gain_factor(c.s8, c.k, 8), c.factor, 1e-6f) << "s8 " << c.s8 << " level " << c.k;
}

TEST(FusionPass, CollapseBoostsBandValuesAndLeavesZeroBandsAlone) {
    // One 4 x 4 band level over a 2 x 2 residual of zeros, so the expansion adds nothing.
    const int32_t fw = 4, fh = 4, cw = 2, ch = 2;
    // Band samples are stored around 32767, so 32767 means a zero band. The lambda fills the whole
    // level with one stored value over a zero residual and returns acc[5], the pixel at row 1,
    // column 1.
    auto collapse = [&](uint16_t stored, float sharpness) {
        std::vector<uint16_t> acc(fw * fh + cw * ch, 0);
        std::fill(acc.begin(), acc.begin() + fw * fh, stored);
        methodSettings s{};
        s[8] = sharpness;
        // A successful collapse returns the number of rows it wrote, here the band height.
        EXPECT_EQ(collapse_level(&s, fw, fh, cw, ch, 1, 16, 0, 0, fw * fh, acc.data()), fh);
        return acc[5];
    };
    // A zero band stays zero whatever the sharpness, so the boost scales the band value and adds
    // nothing of its own.
    for (float sharpness : {0.0f, 2.0f, 5.0f, 40.0f}) EXPECT_EQ(collapse(32767, sharpness), 0);
    EXPECT_EQ(collapse(32767 + 327, 0.0f), 327);
    EXPECT_EQ(collapse(32767 + 327, 2.0f), 451);  // g = 0.4: 327 + 0.4 x 327 x exp(-(0.0998^2) / 0.2)
    EXPECT_EQ(collapse(32767 - 327, 2.0f), 0);     // negative bands clamp at 0 over a black residual
    // Far from the offset the falloff has underflowed to 0: even a strong boost leaves the value as it is.
    for (uint16_t stored : {uint16_t{32767 + 15000}, uint16_t{32767 + 16000}, uint16_t{65535}})
        EXPECT_EQ(collapse(stored, 40.0f), stored - 32767) << stored;

    std::vector<float> floats(fw * fh + cw * ch);
    methodSettings s{};
    // With 32 in the bits argument and a float buffer, collapse_level returns -16.
    EXPECT_EQ(collapse_level(&s, fw, fh, cw, ch, 1, 32, 0, 0, fw * fh, floats.data()), -16);

    // Rows long enough for wide loops (67 samples: a tail too) give every sample the value it has alone.
    const int32_t lw = 67, lh = 2, lcw = 34, lch = 1;
    for (float sharpness : {0.0f, 2.0f}) {
        std::vector<uint16_t> acc(lw * lh + lcw * lch, 0);
        // Stored values spread over 32767 ± 2000, and sample 5 is raised by 30000 into the range
        // where the falloff has underflowed, so the wide loops and their tail meet both cases.
        for (int32_t i = 0; i < lw * lh; ++i) acc[i] = uint16_t(32767 + (i * 997) % 4001 - 2000 + (i == 5) * 30000);
        const std::vector<uint16_t> stored(acc.begin(), acc.begin() + lw * lh);
        methodSettings ls{};
        ls[8] = sharpness;
        ASSERT_EQ(collapse_level(&ls, lw, lh, lcw, lch, 1, 16, 0, 0, lw * lh, acc.data()), lh);
        for (int32_t i = 0; i < lw * lh; ++i)
            ASSERT_EQ(acc[i], collapse(stored[i], sharpness)) << i << " " << sharpness;
    }
}

// Each case sets settings slots 3 to 6 and 9 and gives three accumulator samples on the value << 7
// scale, together with the output it expects.
struct FinishCase {
    const char* name;
    float slot3, slot4, slot5, slot6, slot9;
    int32_t outBits;
    uint16_t acc[3];
    uint16_t expected[3];
};

TEST(FusionPass, FinishingAdjustsUnlessTheFirstPassOfTwoStages) {
    const FinishCase cases[] = {
        {"plain 8-bit", 0, 0, 0, 0, 0, 8, {128 << 7, 200 << 7, 0}, {128, 200, 0}},
        {"plain 16-bit", 0, 0, 0, 0, 0, 16, {128 << 7, 32767, 0}, {32768, 65534, 0}},
        {"first pass ignores everything", 5, 1, 1, 5, 1, 8, {40 << 7, 200 << 7, 90 << 7}, {40, 200, 90}},
        {"black and white clip stretch", 0, 1, 1, 0, 0, 8, {200 << 7, 2 << 7, 255 << 7}, {201, 0, 255}},
        {"grey keeps its saturation", 5, 0, 0, 0, 0, 8, {100 << 7, 100 << 7, 100 << 7}, {100, 100, 100}},
        {"midtones brighten", 0, 0, 0, 10, 0, 8, {64 << 7, 64 << 7, 64 << 7}, {96, 96, 96}},
    };
    for (const FinishCase& c : cases) {
        methodSettings s{};
        s[3] = c.slot3;
        s[4] = c.slot4;
        s[5] = c.slot5;
        s[6] = c.slot6;
        s[9] = c.slot9;
        uint16_t out16[3] = {};
        uint8_t out8[3] = {};
        void* out = c.outBits == 16 ? static_cast<void*>(out16) : static_cast<void*>(out8);
        EXPECT_EQ(finish_fusion(&s, 1, 1, 3, c.outBits, 16, 3, 0, c.acc, out), 1) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c.outBits == 16 ? out16[k] : out8[k], c.expected[k], 1) << c.name << " sample " << k;
    }
    // Saturation spreads a coloured pixel; the channel-order flag swaps first and last samples.
    methodSettings s{};
    s[3] = 5;
    const uint16_t acc[3] = {150 << 7, 100 << 7, 80 << 7};
    uint8_t out[3] = {}, swapped[3] = {};
    finish_fusion(&s, 1, 1, 3, 8, 16, 3, 0, acc, out);
    finish_fusion(&s, 1, 1, 3, 8, 16, 3, 1, acc, swapped);
    // The coloured pixel starts 150 - 80 = 70 apart, and slot 3 must widen that gap.
    EXPECT_GT(out[0] - out[2], 150 - 80);
    EXPECT_EQ(swapped[0], out[2]);
    EXPECT_EQ(swapped[2], out[0]);
    uint8_t untouched[3] = {7, 7, 7};
    // 32 output bits are refused with 0, and the output buffer keeps its bytes.
    EXPECT_EQ(finish_fusion(&s, 1, 1, 3, 32, 16, 3, 0, acc, untouched), 0);
    EXPECT_EQ(untouched[0], 7);
}

// A uniform shot with full weight comes back through accumulate, collapse and finish as it went in.
TEST(FusionPass, UniformShotSurvivesThePass) {
    const int32_t w = 40, h = 30, L = 3;
    const size_t P = pyramid_size(w, h);
    std::vector<uint16_t> shot(P * 3, 0), acc(P * 3, 0);
    std::fill(shot.begin(), shot.begin() + w * h * 3, uint16_t{100 << 7});
    int32_t lw = w, lh = h;
    size_t bandSamples = 0;
    // Counts the band samples of the three levels. 40 x 30 becomes 20 x 15, then 10 x 8, and
    // leaves lw x lh = 5 x 4 as the residual, whose 60 samples accumulate_image returns.
    for (int32_t k = 0; k < L; ++k) bandSamples += static_cast<size_t>(lw) * lh * 3, lw = half_up(lw), lh = half_up(lh);
    // Every band starts at 32767, a zero band, so the uniform shot alone decides the result.
    std::fill(acc.begin(), acc.begin() + bandSamples, uint16_t{32767});
    std::vector<float> weights(P, 1.0f);
    EXPECT_EQ(build_weight_pyramid(L, w, h, 32, 0, weights.data()), L);
    EXPECT_EQ(accumulate_image(L, w, h, 3, 16, 32, 0, weights.data(), nullptr, nullptr, shot.data(), acc.data()),
              lw * lh * 3);
    methodSettings s{};
    s[8] = 2;
    std::vector<uint8_t> out(w * h * 3);
    EXPECT_EQ(collapse_and_finish(&s, L, w, h, 3, 8, 16, w * 3, 0, 0, acc.data(), out.data()), h);
    for (uint8_t v : out) ASSERT_NEAR(v, 100, 1);
    // With no weights and no file, accumulation returns -1.
    EXPECT_EQ(accumulate_image(L, w, h, 3, 16, 32, 0, nullptr, nullptr, nullptr, shot.data(), acc.data()), -1);
}

// Weights read back from the weight-pyramid file give the same accumulator as weights in memory, though the
// read buffer holds only one row (whole levels get a buffer of their own); a file cut short in level 1 fails
// with -3 and leaves the accumulator as level 0 made it.
TEST(FusionPass, WeightPyramidFileMatchesMemoryAndReportsShortReads) {
    const int32_t w = 64, h = 48, L = 4;
    const size_t P = pyramid_size(w, h);
    std::vector<uint16_t> weights(P);
    std::vector<uint16_t> shot(P * 3);
    for (int32_t i = 0; i < w * h; ++i) {
        weights[i] = static_cast<uint16_t>((i * 97) % 65536);
        for (int32_t s = 0; s < 3; ++s) shot[i * 3 + s] = static_cast<uint16_t>(((i * 31 + s * 7) % 256) << 7);
    }
    build_weight_pyramid(L, w, h, 16, 0, weights.data());
    // The shot is restored from this copy before each later run, because the runs below reduce
    // into it.
    const std::vector<uint16_t> shotLevel0 = shot;
    std::vector<uint16_t> memAcc(P * 3, 32767), fileAcc(P * 3, 32767);
    ASSERT_GT(accumulate_image(L, w, h, 3, 16, 16, 0, weights.data(), nullptr, nullptr, shot.data(), memAcc.data()), 0);

    vb::test::TempDir dir;
    FILE* f = std::fopen(dir.file("pyramid.raw").c_str(), "wb+");
    // Writes the whole weight pyramid, P 16-bit samples.
    ASSERT_EQ(std::fwrite(weights.data(), 2, P, f), P);
    // The read buffer holds a single row of 16-bit weights, w × 2 bytes.
    std::vector<uint8_t> rowBuffer(w * 2);
    shot = shotLevel0;
    ASSERT_GT(accumulate_image(L, w, h, 3, 16, 16, 0, nullptr, f, rowBuffer.data(), shot.data(), fileAcc.data()), 0);
    EXPECT_EQ(fileAcc, memAcc);
    std::fclose(f);

    // Expected state after level 0 alone.
    std::vector<uint16_t> level0Acc(P * 3, 32767);
    shot = shotLevel0;
    // Rebuilds level 0's contribution by hand, reducing the shot once and accumulating one band
    // level, as the expected state after a failure in level 1.
    pyramid_reduce_any(w, h, w / 2, h / 2, 3, 16, 0, 0, static_cast<size_t>(w) * h * 3, shot.data());
    accumulate_band_level(w, h, w / 2, h / 2, 3, 16, 0, weights.data(), nullptr, nullptr, shot.data(),
                          shot.data() + w * h * 3, level0Acc.data());

    f = std::fopen(dir.file("short.raw").c_str(), "wb+");
    // The file holds level 0 plus 10 samples, so the read for level 1 (32 × 24 = 768 samples) gets
    // only 10.
    std::fwrite(weights.data(), 2, static_cast<size_t>(w) * h + 10, f);
    std::vector<uint16_t> shortAcc(P * 3, 32767);
    shot = shotLevel0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(accumulate_image(L, w, h, 3, 16, 16, 0, nullptr, f, rowBuffer.data(), shot.data(), shortAcc.data()), -3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "could not read fpPyramPoids fusion22 - returned 10 instead of 768"),
              std::string::npos);
    // Level 0's accumulation stays in place after the failed read.
    EXPECT_EQ(shortAcc, level0Acc);
    std::fclose(f);
}

}  // namespace
