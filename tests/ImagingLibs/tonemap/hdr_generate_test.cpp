#include "tonemap/tonemap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Rgb {
    float r, g, b;
};

Rgb decode(const std::vector<uint8_t>& rgbe, int w, int x, int y) {
    float t[256];
    rgbe_exponent_table(t, -8);
    Rgb v;
    rgbe_to_float(rgbe.data(), t, w, 2 * w, 3 * w, 4 * uint64_t(w) * y + x, &v.r, &v.g, &v.b);
    return v;
}

// A radiance map spanning 0.01 .. 3.5 in log steps, with colour.
std::vector<Rgb> radiance(int w, int h) {
    std::vector<Rgb> L(size_t(w) * h);
    for (int i = 0; i < w * h; ++i) {
        const float base = 0.01f * std::pow(350.0f, float(i) / float(w * h - 1));
        L[i] = {base, base * 0.8f, base * 0.6f};
    }
    return L;
}

// What a camera with a 2.2 response would record at each exposure, 8-bit and packed.
std::vector<uint8_t> bracket(const std::vector<Rgb>& L, const std::vector<float>& exposures) {
    std::vector<uint8_t> out;
    for (float e : exposures)
        for (const Rgb& p : L)
            for (float c : {p.r, p.g, p.b})
                out.push_back(uint8_t(std::min(255.0f, std::round(256.0f * std::pow(c * e, 1 / 2.2f)))));
    return out;
}

TEST(hdrgen, BracketMergesBackToItsRadiance) {
    const int w = 64, h = 32;
    const std::vector<Rgb> L = radiance(w, h);
    std::vector<float> exposures = {0.25f, 1.0f, 4.0f};
    const std::vector<uint8_t> images = bracket(L, exposures);
    std::vector<uint8_t> rgbe(4 * w * h);
    float curve[256], stats[3];
    ASSERT_EQ(generate_hdr({}, 0, 3, w, h, 3, 8, 0, curve, exposures.data(), images.data(), stats, rgbe.data(), -1.0f), h);
    std::vector<double> err;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb got = decode(rgbe, w, x, y), want = L[size_t(y) * w + x];
            err.push_back(std::fabs(got.g - want.g) / want.g);
            EXPECT_NEAR(got.r / want.r, 1.0, 0.06) << x << "," << y;
        }
    std::sort(err.begin(), err.end());
    EXPECT_LT(err[err.size() / 2], 0.01);
    EXPECT_LT(err.back(), 0.06);
    const double Ymin = 0.2 * 0.01 + 0.7 * 0.008 + 0.1 * 0.006, Ymax = Ymin * 350;
    EXPECT_NEAR(stats[0] / 256, Ymin, Ymin * 0.06);
    EXPECT_NEAR(stats[1] / 256, Ymax, Ymax * 0.06);
    EXPECT_GT(stats[2], stats[0]);
    EXPECT_LT(stats[2], stats[1]);

    // Estimated exposures: the same bracket, its exposures derived from the photos' histograms, merges to
    // the radiance up to one overall scale.
    std::vector<float> estimated(3, 0.0f);
    ASSERT_EQ(generate_hdr({}, 0, 3, w, h, 3, 8, 0, curve, estimated.data(), images.data(), stats, rgbe.data(), 0.0f), h);
    EXPECT_LT(estimated[0], estimated[1]);
    EXPECT_LT(estimated[1], estimated[2]);
    const double scale = decode(rgbe, w, w / 2, h / 2).g / L[size_t(h / 2) * w + w / 2].g;
    for (int i = 0; i < w * h; i += 61) {
        const double ratio = decode(rgbe, w, i % w, i / w).g / L[i].g / scale;
        EXPECT_GT(ratio, 0.5) << i;
        EXPECT_LT(ratio, 2.0) << i;
    }

    // The same bracket in 16 bits.
    std::vector<uint16_t> images16(images.size());
    for (size_t i = 0; i < images.size(); ++i) images16[i] = uint16_t(images[i] * 257);
    std::vector<float> curve16(65536);
    ASSERT_EQ(generate_hdr({}, 0, 3, w, h, 3, 16, 0, curve16.data(), exposures.data(), images16.data(), stats, rgbe.data(), -1.0f), h);
    for (int i = 0; i < w * h; i += 97) EXPECT_NEAR(decode(rgbe, w, i % w, i / w).g / L[i].g, 1.0, 0.06) << i;
}

TEST(hdrgen, SingleImageMarkersAndCutOffs) {
    // One image: values are the curve values; black and saturated pixels are markers or greys.
    const uint8_t px[4 * 3] = {0, 0, 0, 255, 255, 255, 120, 60, 30, 200, 100, 50};
    float curve[256], stats[3], one = 1.0f;
    std::vector<uint8_t> kept(16), replaced(16);
    ASSERT_EQ(generate_hdr({}, 2, 1, 4, 1, 3, 8, 0, curve, &one, px, stats, kept.data(), -1.0f), 1);
    EXPECT_NEAR(curve[128], std::pow(0.5, double(2.2f)), 1e-7);
    EXPECT_EQ(curve[0], curve[1]);
    EXPECT_EQ(kept[0], 0);  // R, G, B, E of pixel 0 at 0, 4, 8, 12
    EXPECT_EQ(kept[12], 0);
    EXPECT_EQ(kept[1], 255);
    EXPECT_EQ(kept[13], 255);
    const Rgb p2 = decode(kept, 4, 2, 0);
    EXPECT_NEAR(p2.r, curve[120], curve[120] / 128);
    EXPECT_NEAR(p2.g, curve[60], curve[120] / 128);
    ASSERT_EQ(generate_hdr({}, 0, 1, 4, 1, 3, 8, 0, curve, &one, px, stats, replaced.data(), -1.0f), 1);
    const Rgb black = decode(replaced, 4, 0, 0), white = decode(replaced, 4, 1, 0);
    EXPECT_NEAR(black.g, stats[0] / 256, stats[0] / 256 / 64);
    EXPECT_NEAR(white.g, stats[1] / 256, stats[1] / 256 / 64);
    EXPECT_EQ(black.r, black.b);

    // Exposures 1, 2, 4 give cut-offs 64000, 62080, 60160: a grey of code 244 (luma 62464) is only
    // weighted in the darkest image, so it merges to that image's curve value.
    std::vector<uint8_t> grey(3 * 3, 244);
    std::vector<float> exposures = {1.0f, 2.0f, 4.0f};
    std::vector<uint8_t> out(4);
    ASSERT_EQ(generate_hdr({}, 2, 3, 1, 1, 3, 8, 0, curve, exposures.data(), grey.data(), stats, out.data(), -1.0f), 1);
    EXPECT_NEAR(decode(out, 1, 0, 0).g, curve[244], curve[244] / 128);
    std::vector<uint8_t> full(9, 255);
    ASSERT_EQ(generate_hdr({}, 2, 3, 1, 1, 3, 8, 0, curve, exposures.data(), full.data(), stats, out.data(), -1.0f), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(hdrgen, ProgressRowsAndSmallHeights) {
    const struct {
        int h;
        std::vector<int> rows;
    } cases[] = {{1024, {50, 114, 178, 242, 306, 370, 434, 498, 562, 626, 690, 754, 818, 882, 946, 1010}},
                 {768, {}},
                 {8, {}},
                 {1, {}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> px(3 * size_t(c.h), 90), rgbe(4 * size_t(c.h));
        float curve[256], stats[3], one = 1.0f;
        std::vector<float> seen;
        progressCallback cb = [&](int32_t* stop, float f) {
            seen.push_back(f);
            *stop = 1;  // ignored: the merge never stops early
        };
        ASSERT_EQ(generate_hdr(cb, 0, 1, 1, c.h, 3, 8, 0, curve, &one, px.data(), stats, rgbe.data(), -1.0f), c.h);
        std::vector<float> want;
        for (int r : c.rows) want.push_back(float(r) / float(c.h));
        EXPECT_EQ(seen, want) << c.h;
    }
}

// Rows merged on several workers give the bytes and extremes of one thread, a thread that cannot start
// included; progress comes from the first band only and rises.
TEST(hdrgen, WorkersGiveTheBytesOfOneThread) {
    const int w = 40, h = 1100;
    const std::vector<Rgb> L = radiance(w, h);
    std::vector<float> exposures = {0.25f, 1.0f, 4.0f};
    std::vector<uint8_t> images = bracket(L, exposures);
    for (size_t i = 0; i < size_t(3 * w); ++i) images[i] = 0;  // a black row and a saturated row become greys
    for (size_t i = images.size() - size_t(3 * w); i < images.size(); ++i) images[i] = 255;
    float curve[256], one[3];
    std::vector<uint8_t> want(4 * size_t(w) * h);
    ASSERT_EQ(generate_hdr({}, 0, 3, w, h, 3, 8, 0, curve, exposures.data(), images.data(), one, want.data(), -1.0f), h);
    for (const int failAfter : {-1, 1}) {
        for (const int threads : {2, 3, 8}) {
            std::vector<uint8_t> got(want.size());
            std::vector<float> seen;
            float stats[3];
            imaging_core::set_worker_start_failure_after(failAfter);
            const int32_t rc =
                generate_hdr_threaded(threads, [&](int32_t*, float f) { seen.push_back(f); }, 0, 3, w, h, 3, 8, 0,
                                      curve, exposures.data(), images.data(), stats, got.data(), -1.0f);
            imaging_core::set_worker_start_failure_after(-1);
            ASSERT_EQ(rc, h);
            EXPECT_TRUE(got == want) << threads << " threads";
            EXPECT_EQ(stats[0], one[0]);
            EXPECT_EQ(stats[1], one[1]);
            EXPECT_NEAR(stats[2], one[2], one[2] * 1e-6);
            EXPECT_FALSE(seen.empty());
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << threads << " threads";
        }
    }
}

TEST(hdrgen, RejectsBadExposuresAndKeepsBlackBlack) {
    std::vector<uint8_t> px(2 * 3 * 4, 100), rgbe(4 * 4, 7);
    float curve[256], stats[3];
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        std::vector<float> exposures = {1.0f, bad};
        EXPECT_EQ(generate_hdr({}, 0, 2, 2, 2, 3, 8, 0, curve, exposures.data(), px.data(), stats, rgbe.data(), -1.0f), -1) << bad;
    }
    float one = 1.0f;
    EXPECT_EQ(generate_hdr({}, 0, 0, 2, 2, 3, 8, 0, curve, &one, px.data(), stats, rgbe.data(), -1.0f), -1);
    EXPECT_EQ(generate_hdr({}, 0, 1, 2, 2, 3, 12, 0, curve, &one, px.data(), stats, rgbe.data(), -1.0f), -1);
    for (uint8_t b : rgbe) EXPECT_EQ(b, 7);

    // An all-black bracket stays black, with estimated exposures that are finite.
    std::vector<uint8_t> black(3 * 4 * 3, 0);
    std::vector<float> exposures(3, -5.0f);
    ASSERT_EQ(generate_hdr({}, 0, 3, 2, 2, 3, 8, 0, curve, exposures.data(), black.data(), stats, rgbe.data(), 0.0f), 2);
    for (uint8_t b : rgbe) EXPECT_EQ(b, 0);
    for (float e : exposures) EXPECT_TRUE(std::isfinite(e) && e > 0) << e;
    EXPECT_EQ(stats[0], 0.0f);
    EXPECT_EQ(stats[1], 0.0f);
    EXPECT_EQ(stats[2], 0.0f);
}

TEST(hdrgen, ExposureOrderKeysAndRatios) {
    const struct {
        std::vector<float> values;
        std::vector<int32_t> order;
    } sorts[] = {
        {{1, 1, 2}, {1, 0, 2}},
        {{4, 0.25f, 1}, {1, 2, 0}},
        {{3, -1e9f, 1}, {1, 2, 0}},  // a value that never qualifies fills the missing place
        {{NAN, 2, NAN}, {2, 0, 1}},
    };
    for (const auto& c : sorts) {
        std::vector<int32_t> order(c.values.size());
        EXPECT_EQ(sort_exposure_order(int32_t(c.values.size()), c.values.data(), order.data()), int32_t(c.values.size()));
        EXPECT_EQ(order, c.order);
    }
    EXPECT_EQ(sort_exposure_order(0, nullptr, nullptr), 0);

    // Keys: a mid grey image (median bin 100), a dark one (median below 5: its 95 % bin), a bright one.
    const int w = 10, h = 10;
    std::vector<uint8_t> images(3 * w * h * 3);
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) {
            images[i * 3 + c] = 100;
            images[w * h * 3 + i * 3 + c] = uint8_t(i < 94 ? 0 : 40);
            images[2 * w * h * 3 + i * 3 + c] = uint8_t(i < 20 ? 30 : 255);
        }
    int32_t keys[3];
    EXPECT_EQ(exposure_histogram(3, w, h, w * 3, 3, 8, images.data(), keys), 50);
    EXPECT_EQ(keys[0], 100 * 256);     // luma (54 + 183 + 19) x 100 >> 8
    EXPECT_EQ(keys[1], 40);            // the 95 % bin of the dark image, unscaled
    EXPECT_EQ(keys[2], 65536 + 30);    // very bright (median bin 255): 65536 + its 17 % bin

    // Fixed ratio: one stop apart around the middle image, brightest key first.
    int32_t k3[3] = {5000, 30000, 100};
    float exposures[3];
    EXPECT_EQ(estimate_exposure_ratios(0, 3, k3, exposures, 1.0f), 3);
    EXPECT_EQ(exposures[1], 2.0f);
    EXPECT_EQ(exposures[0], 1.0f);
    EXPECT_EQ(exposures[2], 0.5f);
    EXPECT_EQ((std::vector<int32_t>(k3, k3 + 3)), (std::vector<int32_t>{1, 0, 2}));

    // From the keys: the middle image is 1, brighter keys give larger exposures; a key of 0 stays finite.
    int32_t kk[3] = {0, 25600, 6400};
    EXPECT_EQ(estimate_exposure_ratios(0, 3, kk, exposures, 0.0f), 3);
    EXPECT_EQ(exposures[2], 1.0f);
    EXPECT_GT(exposures[1], 1.0f);
    EXPECT_LT(exposures[0], 1.0f);
    EXPECT_GT(exposures[0], 0.0f);
    // ln(25600 / 6400) x table[16000] x log2(e): stops between the two brighter photos.
    const float table16000 = 1.5f + 0.3f * (16000 - 15360) / 7680.0f;
    EXPECT_NEAR(std::log2(exposures[1]), std::log(4.0f) * table16000 * 1.442695f, 1e-5);

    int32_t kl[2] = {1000, 4000};
    float logs[2];
    EXPECT_EQ(estimate_exposure_ratios(1, 2, kl, logs, 0.0f), 2);
    EXPECT_EQ(logs[1], 0.0f);  // rank order: position 1 is the middle
    EXPECT_GT(logs[0], 0.0f);
    EXPECT_EQ(kl[0], 1000);  // keys kept in log mode
}

}  // namespace
