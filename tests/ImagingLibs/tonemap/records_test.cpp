/*
 * Checks the core's plain records and helpers: initialisers and default tables for settings,
 * progress reporting with its stop flag, the RGBE exponent table and decoder, pyramid sizes,
 * thread clamping, and turning a preset into float slots. Several tests first fill a record with
 * junk (0x5a bytes, 9.0 or 7.0) so that only values the function under test actually writes can
 * pass.
 */
#include "tonemap/tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

TEST(records, InitialisersSetDocumentedDefaults) {
    optimParam p;
    // The 0x5a fill makes any field the initialiser leaves alone show up as nonzero junk.
    std::memset(&p, 0x5a, sizeof p);
    init_optim_param(&p);
    EXPECT_EQ(p.nThreads, 0);
    EXPECT_EQ(p.useFiles, 0);
    EXPECT_EQ(p.sourceFile, nullptr);
    EXPECT_EQ(p.pixelFile, nullptr);
    EXPECT_EQ(p.tempPath1, nullptr);
    EXPECT_EQ(p.tempPath5, nullptr);
    EXPECT_EQ(p.mode, 0);

    imageInfo info;
    std::memset(&info, 0x5a, sizeof info);
    init_image_info(&info);
    // imageInfo must be exactly ten int32 fields; the initialiser zeroes all of them except the
    // third to fifth, which get 3, 8 and 8, and the static_assert keeps the memcmp covering the
    // whole record.
    const int32_t expected[10] = {0, 0, 3, 8, 8, 0, 0, 0, 0, 0};
    static_assert(sizeof(imageInfo) == sizeof expected);
    EXPECT_EQ(std::memcmp(&info, expected, sizeof expected), 0);
}

// Only the nonzero slots are listed; every other of the 20 slots must come out 0.
struct DefaultCase {
    int32_t method;
    std::vector<std::pair<int, float>> nonZero;
};

TEST(records, MethodDefaultsPerMethod) {
    // Methods with no table of their own (2, 4, 9, 13, 14) and out-of-range numbers (0, 16, -1)
    // must still return 0 and leave all 20 slots zero.
    const DefaultCase cases[] = {
        {1, {{1, 70.f}, {2, 46.f}, {3, 0.25f}, {5, 1.f}, {7, 2.f}, {8, 50.f}, {16, 1.f}}},
        {3, {{0, 50.f}, {2, 20.f}, {3, 0.6f}, {4, 0.25f}}},
        {10, {{8, 2.f}}},
        {11, {{2, 70.f}}},
        {12, {{8, 2.f}, {9, 1.f}}},
        {15, {{8, 2.f}, {9, 1.f}}},
        {2, {}}, {4, {}}, {9, {}}, {13, {}}, {14, {}},
        {0, {}}, {16, {}}, {-1, {}},
    };
    for (const DefaultCase& c : cases) {
        methodSettings s;
        for (float& v : s.slot) v = 9.0f;  // stale values must all be overwritten
        EXPECT_EQ(default_method_settings(c.method, &s), 0);
        float expected[20] = {};
        for (auto [slot, value] : c.nonZero) expected[slot] = value;
        for (int i = 0; i < 20; ++i) EXPECT_EQ(s[i], expected[i]) << "method " << c.method << " slot " << i;
    }
}

// Effect variant 0 keeps method 1's Strength of 70, while variants 1 and 2 lower it to 40 and copy
// every other slot from the method defaults; method 15 ignores the variant entirely.
TEST(records, EffectDefaultsVaryOnlyMethodOneStrength) {
    methodSettings base, v0, v1, v2;
    default_method_settings(1, &base);
    EXPECT_EQ(default_effect_settings(1, 0, &v0), 0);
    default_effect_settings(1, 1, &v1);
    default_effect_settings(1, 2, &v2);
    EXPECT_EQ(v0[1], 70.0f);
    EXPECT_EQ(v1[1], 40.0f);
    EXPECT_EQ(v2[1], 40.0f);
    for (int i = 0; i < 20; ++i) {
        if (i == 1) continue;
        EXPECT_EQ(v2[i], base[i]) << i;
    }
    methodSettings m15, e15;
    default_method_settings(15, &m15);
    default_effect_settings(15, 3, &e15);
    EXPECT_EQ(std::memcmp(&m15, &e15, sizeof m15), 0);
}

TEST(records, ReportProgressHonoursStopAndClearsFlag) {
    // With an empty callback there is nobody to ask for a stop, so the result is 1 (carry on).
    EXPECT_EQ(report_progress(progressCallback(), 0.5f), 1);

    std::vector<int32_t> flagsSeen;
    std::vector<float> fractions;
    bool askStop = true;
    // The callback records the flag it is handed and raises it while askStop is set.
    progressCallback cb = [&](int32_t* stop, float f) {
        flagsSeen.push_back(*stop);
        fractions.push_back(f);
        if (askStop) *stop = 1;
    };
    EXPECT_EQ(report_progress(cb, 0.25f), 0);
    askStop = false;
    EXPECT_EQ(report_progress(cb, 0.75f), 1);
    // Both calls saw 0, so report_progress hands in a cleared flag each time, even after the
    // previous call asked to stop.
    EXPECT_EQ(flagsSeen, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(fractions, (std::vector<float>{0.25f, 0.75f}));
}

TEST(records, RgbeTableAndDecodeInBothLayouts) {
    float table[256];
    // The bias shifts every entry to 2^(e - 128 + bias); with -8, entry 136 gives 2^0 = 1, entry
    // 129 gives 2^-7 = 1/128, and entries 0 and 255 give 2^-136 and 2^119.
    EXPECT_EQ(rgbe_exponent_table(table, -8), 256);
    EXPECT_EQ(table[136], 1.0f);
    EXPECT_EQ(table[129], 1.0f / 128.0f);
    EXPECT_EQ(table[0], std::ldexp(1.0f, -136));
    EXPECT_EQ(table[255], std::ldexp(1.0f, 119));
    float t0[256];
    rgbe_exponent_table(t0, 0);
    EXPECT_EQ(t0[128], 1.0f);

    float r, g, b;
    // Interleaved R, G, B, E: exponent 0 is black whatever the mantissas.
    const uint8_t black[4] = {255, 255, 255, 0};
    // As the two calls use them, the three integers are the offsets of G, B and E from R, and the
    // last one is the pixel index.
    rgbe_to_float(black, table, 1, 2, 3, 0, &r, &g, &b);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);

    // Planar row of width 2: pixel 1 is (128, 64, 255) with exponent 129.
    const uint8_t row[8] = {0, 128, 0, 64, 0, 255, 0, 129};
    // Pixel 1 reads R = 128, G = 64, B = 255 and E = 129 at offsets 0, 2, 4 and 6 from it, and
    // each mantissa is scaled by table[129] = 1/128: 128/128 = 1, 64/128 = 0.5, 255/128.
    rgbe_to_float(row, table, 2, 4, 6, 1, &r, &g, &b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(b, 255.0f / 128.0f);
}

TEST(records, PyramidSizes) {
    // Every expected count equals w*h*3/2 rounded up: 3x3 gives 13.5, so 14; 1x7 gives 10.5, so
    // 11; 0x0 gives 0.
    const struct { int32_t w, h; uint32_t n; } cases[] = {
        {4, 4, 24}, {3, 3, 14}, {1, 1, 2}, {0, 0, 0}, {1024, 768, 1179648}, {1, 7, 11},
    };
    for (const auto& c : cases) EXPECT_EQ(pyramid_size(c.w, c.h), c.n) << c.w << "x" << c.h;
}

TEST(records, ThreadCountClampedToOneThroughThirtyTwo) {
    // Inputs are clamped to 1..32; processor_count must fall in the same range.
    const struct { int32_t in, out; } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {8, 8}, {32, 32}, {33, 32}, {1000, 32}};
    for (const auto& c : cases) EXPECT_EQ(clamp_thread_count(c.in), c.out) << c.in;
    EXPECT_GE(processor_count(), 1);
    EXPECT_LE(processor_count(), 32);
}

TEST(records, PresetSettingsReadAsFloatSlots) {
    // The preset holds only four values; slots 4 to 19 must still be zeroed over the stale 7s, and
    // each double is narrowed to float.
    EffectPreset p("Interior 1", 1, {0, 70.5, 46, 0.1});
    methodSettings s;
    for (float& v : s.slot) v = 7.0f;
    preset_method_settings(p, &s);
    EXPECT_EQ(s[1], 70.5f);
    EXPECT_EQ(s[3], 0.1f);
    for (int i = 4; i < 20; ++i) EXPECT_EQ(s[i], 0.0f);
    EXPECT_EQ(p.methodNumber(), 1);
    EXPECT_EQ(p.displayName(), "Interior 1");
}

}  // namespace
