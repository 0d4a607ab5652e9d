// Final tone reproduction: the percentile stretch, per-pixel rules, bands and output layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/test_paths.h"
#include "tonemap/pixel_ops.h"
#include "tonemap/tone_reproduction.h"

namespace {

imageInfo plane_info(int w, int h) {
    imageInfo info;
    init_image_info(&info);
    info.width = w;
    info.height = h;
    info.rowStrideIn = info.rowStrideOut = 3 * w;
    return info;
}

TEST(Stretch, PercentilesOfARamp) {
    imageInfo info = plane_info(40, 25);
    methodSettings s;
    default_method_settings(1, &s);  // WhiteClip 0.25, BlackClip 0
    std::vector<float> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<float>(i);
    std::vector<float> p = ramp;
    ASSERT_EQ(clip_stretch_histogram(&info, &s, p.data()), 25);
    // Min and max are taken before the clip at 5, so the histogram spans 0..999 and the 995 clipped
    // values share bin 328; the white walk stops there and the white point is bin 327.
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_NEAR(p[999], 5.0 / (327.0 * 999.0 / 65535.0), 1e-5);
    EXPECT_EQ(p[5], p[999]);

    // Without the clip in the way (all values at most 5): BlackClip 2 sends the lowest 1 % to 0.
    for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<float>(i) / 200.0f;
    s[4] = 2.0f;
    p = ramp;
    ASSERT_EQ(clip_stretch_histogram(&info, &s, p.data()), 25);
    EXPECT_EQ(p[8], 0.0f);
    EXPECT_NEAR(p[9], 0.0f, 1e-4);
    EXPECT_GT(p[10], 0.0009f);
    // White point: the three values below the top one are removed (the top bin is never walked).
    EXPECT_LT(p[995], 1.0f);
    EXPECT_GT(p[997], 1.0f);
}

TEST(Stretch, UniformPlaneAndFailures) {
    imageInfo info = plane_info(10, 10);
    methodSettings s;
    default_method_settings(1, &s);
    std::vector<float> p(100, 0.5f);
    ASSERT_EQ(clip_stretch_histogram(&info, &s, p.data()), 10);
    EXPECT_NEAR(p[0], 1.0f, 1e-4);

    // Everything but one pixel in the top bin, WhiteClip 10: the white walk runs past the black point.
    std::vector<float> q(100, 1.0f);
    q[0] = 0.0f;
    s[3] = 10.0f;
    EXPECT_EQ(clip_stretch_histogram(&info, &s, q.data()), -5);

    imageInfo empty = plane_info(0, 0);
    EXPECT_EQ(clip_stretch_histogram(&empty, &s, q.data()), 0);
}

TEST(Tm3, StrengthFactorAndWhiteBalanceTemperature) {
    EXPECT_NEAR(tm3_strength_factor(kTm3Rgbe, 70), 0.27f, 1e-6);
    EXPECT_NEAR(tm3_strength_factor(kTm3Bits8, 70), 0.30294f, 1e-6);
    EXPECT_NEAR(tm3_strength_factor(kTm3Bits8, 30), 0.532f, 1e-6);
    EXPECT_EQ(tm3_strength_factor(5, 70), 0.0f);
    EXPECT_EQ(tm3_white_balance_kelvin(1), 6240);
    EXPECT_EQ(tm3_white_balance_kelvin(-1), 6760);
}

// Planar RGBE rows of a w x h scene with colour, dark and bright parts, and one pixel with exponent 0.
std::vector<uint8_t> rgbe_scene(int w, int h) {
    std::vector<uint8_t> rows(4ull * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double base = std::exp(-4.0 + 8.0 * x / w) * (1.0 + 0.5 * std::sin(y * 0.3));
            const double c[3] = {base * (1.0 + 0.3 * (y % 3)), base, base * (0.6 + 0.2 * (x % 4))};
            const double m = std::max({c[0], c[1], c[2]});
            int e;
            std::frexp(m, &e);
            uint8_t* row = rows.data() + 4ull * w * y;
            for (int k = 0; k < 3; ++k) row[k * w + x] = static_cast<uint8_t>(c[k] * std::ldexp(1.0, 8 - e));
            row[3 * w + x] = static_cast<uint8_t>(e + 128);
        }
    rows[3ull * w + 1] = 0;  // pixel (1, 0): black whatever its mantissas hold
    return rows;
}

struct Scene {
    int w, h;
    std::vector<uint8_t> input;
    std::vector<float> luminance;
    methodSettings s;
    lumStats stats;
    float expTable[256];
    float lin[1] = {0.0f};
    Scene(int width, int height) : w(width), h(height), input(rgbe_scene(width, height)) {
        luminance.resize(static_cast<size_t>(w) * h);
        for (int i = 0; i < w * h; ++i) luminance[i] = 0.05f + 2.0f * static_cast<float>(i % w) / w + 0.01f * (i % 7);
        default_method_settings(1, &s);
        const float st[7] = {0.05f, 40.0f, 0.001f, std::log(0.05f), std::log(0.01f), std::log(0.5f), std::log(1.5f)};
        std::memcpy(stats.value, st, sizeof st);
        rgbe_exponent_table(expTable, -8);
    }
    // Runs calc_tm3 on a fresh copy of the luminance plane.
    std::vector<uint8_t> render(const imageInfo& info, int threads, int32_t* rc, const progressCallback& cb = {},
                                const char* pixelFile = nullptr) {
        std::vector<float> lum = luminance;
        optimParam o;
        init_optim_param(&o);
        o.nThreads = threads;
        if (pixelFile) {
            o.useFiles = 1;
            o.pixelFile = pixelFile;
        }
        std::vector<uint8_t> out(static_cast<size_t>(info.rowStrideOut) * h * (info.bitsPerSampleOut / 8) + 16, 7);
        *rc = calc_tm3(kTm3Rgbe, &info, &s, &stats, expTable, lin, &o, cb, input.data(), lum.data(), out.data());
        return out;
    }
};

TEST(Tm3, BandsGiveTheSameBitsAndBlackPixelsStayBlack) {
    Scene sc(64, 90);
    // Exercise every optional rule at once.
    sc.s[9] = 20;
    sc.s[10] = 30;
    sc.s[11] = 40;
    sc.s[12] = 1;
    sc.s[13] = 3;
    sc.s[14] = -2;
    sc.s[2] = 70;  // HSL boost
    imageInfo info = plane_info(sc.w, sc.h);
    int32_t rc = 0;
    const std::vector<uint8_t> one = sc.render(info, 1, &rc);
    ASSERT_EQ(rc, sc.h);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(one[3 + k], 0) << "exponent 0 gives black";
    int distinct = 0;
    for (size_t i = 3; i < one.size() - 16; i += 3) distinct += one[i] != one[i - 3];
    EXPECT_GT(distinct, 100) << "a real picture, not a constant";
    for (int threads : {4, 8}) {
        const std::vector<uint8_t> many = sc.render(info, threads, &rc);
        EXPECT_EQ(rc, sc.h - (sc.h / threads) * (threads - 1)) << "rows of the last band";
        EXPECT_EQ(one, many) << threads;
    }
}

TEST(Tm3, PlanarAndBgrLayoutsRearrangeTheSameSamples) {
    Scene sc(30, 20);
    imageInfo info = plane_info(sc.w, sc.h);
    int32_t rc = 0;
    const std::vector<uint8_t> rgb = sc.render(info, 1, &rc);
    imageInfo bgr = info;
    bgr.channelOrder = 1;
    imageInfo planar = info;
    planar.outputLayout = 3;
    for (int threads : {1, 4}) {
        const std::vector<uint8_t> b = sc.render(bgr, threads, &rc);
        const std::vector<uint8_t> p = sc.render(planar, threads, &rc);
        const size_t n = static_cast<size_t>(sc.w) * sc.h;
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) ASSERT_EQ(b[3 * i + k], rgb[3 * i + 2 - k]);
            for (int k = 0; k < 3; ++k) ASSERT_EQ(p[k * n + i], rgb[3 * i + k]) << threads;
        }
    }
}

TEST(Tm3, SixteenBitProgressStepsByTwoHundredths) {
    for (auto [h, reports] : {std::pair{25, 9}, std::pair{3, 3}}) {  // 3 rows: the modulus would be 0
        Scene sc(12, h);
        imageInfo info = plane_info(sc.w, sc.h);
        info.bitsPerSampleOut = 16;
        std::vector<float> seen;
        int32_t rc = 0;
        const std::vector<uint8_t> out = sc.render(info, 1, &rc, [&](int32_t*, float v) { seen.push_back(v); });
        ASSERT_EQ(rc, h);
        ASSERT_EQ(seen.size(), static_cast<size_t>(reports)) << h;
        for (int i = 0; i < reports; ++i) EXPECT_NEAR(seen[i], 0.82f + 0.02f * i, 1e-6);
        uint16_t top = 0;
        std::memcpy(&top, out.data() + 2 * (3 * (sc.w - 1)), 2);  // brightest pixel of row 0
        EXPECT_GT(top, 255) << "16-bit range used";
    }
}

TEST(Tm3, PixelFileRouteEqualsMemory) {
    Scene sc(40, 30);
    imageInfo info = plane_info(sc.w, sc.h);
    int32_t rc = 0;
    const std::vector<uint8_t> mem = sc.render(info, 4, &rc);
    ASSERT_EQ(rc, sc.h - (sc.h / 4) * 3);
    vb::test::TempDir dir;
    const std::string path = dir.file("pixels");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(sc.input.data(), 1, sc.input.size(), f), sc.input.size());
    std::fclose(f);
    EXPECT_EQ(sc.render(info, 4, &rc, {}, path.c_str()), mem);
    EXPECT_EQ(rc, sc.h);

    // A truncated pixel file is a clear error, and a missing one too.
    f = std::fopen(path.c_str(), "wb");
    std::fwrite(sc.input.data(), 1, sc.input.size() / 2, f);
    std::fclose(f);
    sc.render(info, 1, &rc, {}, path.c_str());
    EXPECT_EQ(rc, -312);
    sc.render(info, 1, &rc, {}, dir.file("absent").c_str());
    EXPECT_EQ(rc, -1);
}

}  // namespace
