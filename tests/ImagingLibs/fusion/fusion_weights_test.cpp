#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "fusion/fusion.h"
#include "tonemap/hdr_generate.h"
#include "row_bands.h"
#include "support/test_paths.h"
#include "synthetic_bracket.h"

namespace {

std::vector<uint8_t> grey_images(const std::vector<uint8_t>& levels, int32_t w, int32_t h) {
    std::vector<uint8_t> out;
    for (uint8_t v : levels) out.insert(out.end(), static_cast<size_t>(w) * h * 3, v);
    return out;
}

struct Weights {
    int32_t result;
    int32_t darkest;
    std::vector<uint16_t> w;
};

Weights weigh(const std::vector<uint8_t>& images, int32_t n, int32_t w, int32_t h, methodSettings s,
              int32_t threads = 1, const int32_t* maskIndex = nullptr, const uint8_t* maskBits = nullptr) {
    Weights r{0, -1, std::vector<uint16_t>(static_cast<size_t>(n) * w * h)};
    r.result = compute_fusion_weights(threads, &s, n, w, h, 3, 8, 16, 0, 0, 0, nullptr, nullptr, images.data(),
                                      maskIndex, maskBits, 0, &r.darkest, r.w.data());
    return r;
}

methodSettings settings_with(float s0, float s1, float s2) {
    methodSettings s{};
    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
    return s;
}

TEST(FusionWeights, EqualPixelsGetEqualWeightsWithoutExposureFactors) {
    for (uint8_t v : {0, 40, 128, 255})
        for (float s1 : {0.0f, 0.9f, -0.9f}) {
            const Weights r = weigh(grey_images({v, v, v}, 4, 3), 3, 4, 3, settings_with(0, s1, 0));
            EXPECT_EQ(r.result, 3);
            for (uint16_t x : r.w) ASSERT_EQ(x, 21845) << "value " << int(v) << " s1 " << s1;
        }
}

TEST(FusionWeights, ExposureFactorsFavourTheBrightestImage) {
    // Equal images tie on their key, so the order is by index: factors 2^0.5, 1, 2^-0.5.
    const Weights same = weigh(grey_images({128, 128, 128}, 4, 2), 3, 4, 2, settings_with(0, 1, 0));
    EXPECT_NEAR(double(same.w[0]) / same.w[8], std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(double(same.w[8]) / same.w[16], std::sqrt(2.0), 1e-3);
    EXPECT_EQ(same.darkest, 2);

    // Distinct exposures: the darkest shot is reported, and its weight shrinks as slot 1 grows (a gentle
    // contrast curve keeps every image's weight visible).
    const std::vector<uint8_t> images = grey_images({30, 200, 128}, 4, 2);
    const Weights plain = weigh(images, 3, 4, 2, settings_with(-50, 0, 0));
    const Weights boosted = weigh(images, 3, 4, 2, settings_with(-50, 2, 0));
    EXPECT_GT(plain.w[0], 0);
    EXPECT_EQ(plain.darkest, 0);
    EXPECT_LT(boosted.w[0], plain.w[0]);
    EXPECT_GT(boosted.w[8], plain.w[8]);
}

TEST(FusionWeights, ForceMaskGivesOneImageTheFullScaleCappedAt65535) {
    const int32_t maskIndex[3] = {1, 0, 2};
    std::vector<uint8_t> bits(2, 0);
    bits[0] = 0x80;  // plane 0, pixel 0: image maskIndex[0] alone
    const Weights r = weigh(grey_images({100, 120, 140}, 4, 1), 3, 4, 1, settings_with(0, 0, 0), 1, maskIndex, bits.data());
    EXPECT_EQ(r.w[0], 0);
    EXPECT_EQ(r.w[4], 65535);
    EXPECT_EQ(r.w[8], 0);
    EXPECT_NE(r.w[1], 0);  // other pixels are weighted normally

    const int32_t off[3] = {-1, -1, -1};
    const Weights unmasked = weigh(grey_images({100, 120, 140}, 4, 1), 3, 4, 1, settings_with(0, 0, 0), 1, off, bits.data());
    EXPECT_NE(unmasked.w[4], 65535);
}

TEST(FusionWeights, ExposureKeysSortVeryBrightAboveBrightAboveDark) {
    const std::vector<uint8_t> images = grey_images({3, 252, 253}, 5, 4);
    int32_t dark[3], bright[3], sat[3], key[3], order[3];
    ASSERT_GE(exposure_statistics(3, 5, 4, 3, 8, images.data(), dark, bright, sat, key, order), 0);
    EXPECT_EQ(key[0], 3);  // median below 5: keyed on the 95% bin
    EXPECT_EQ(key[1], 252 * 256);
    EXPECT_EQ(key[2], 65536 + 253);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 0);
    EXPECT_EQ(dark[0], 100);
    EXPECT_EQ(bright[2], 100);
    EXPECT_EQ(sat[2], 20);
    EXPECT_EQ(sat[1], 20);
}

// Fusion orders its shots by the brightness key HDR generation estimates exposures from: the same key for
// the same photo, 8 or 16 bits, dark, mid, bright and mixed.
TEST(FusionWeights, ExposureKeysAreThoseOfHdrGeneration) {
    const int32_t w = 9, h = 7;
    std::vector<uint8_t> images;
    for (const int base : {1, 4, 60, 180, 251, 253})
        for (int32_t i = 0; i < w * h * 3; ++i) images.push_back(static_cast<uint8_t>(std::min(255, base + (i * 7) % 5)));
    const int32_t n = static_cast<int32_t>(images.size() / (w * h * 3));
    std::vector<uint16_t> images16(images.size());
    for (size_t i = 0; i < images.size(); ++i) images16[i] = static_cast<uint16_t>(std::min<size_t>(65535, images[i] * 257 + i % 3));
    for (const int32_t bits : {8, 16}) {
        const void* data = bits == 8 ? static_cast<const void*>(images.data()) : images16.data();
        std::vector<int32_t> dark(n), bright(n), sat(n), key(n), order(n), hdrKey(n);
        ASSERT_GE(exposure_statistics(n, w, h, 3, bits, static_cast<const uint8_t*>(data), dark.data(), bright.data(),
                                      sat.data(), key.data(), order.data()),
                  0);
        exposure_histogram(n, w, h, w * 3, 3, bits, data, hdrKey.data());
        EXPECT_EQ(key, hdrKey) << bits << " bits";
        EXPECT_LT(key[0], 256) << "a dark photo keys on its 95% bin";
        EXPECT_GT(key[n - 1], 65535) << "a very bright photo keys above 65536";
    }
}

// Fusions in turn with two contrast settings each get the curve of their own setting, however many ran before.
TEST(FusionWeights, EachContrastGetsItsOwnCurveWhenSettingsAlternate) {
    const int32_t w = 29, h = 11;
    const std::vector<uint8_t> images = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    const methodSettings a = settings_with(2.5f, 0, 0), b = settings_with(-1.5f, 0, 0);
    const Weights firstA = weigh(images, 3, w, h, a), firstB = weigh(images, 3, w, h, b, 4);
    ASSERT_NE(firstA.w, firstB.w);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(weigh(images, 3, w, h, a, 4).w, firstA.w) << "round " << round;
        EXPECT_EQ(weigh(images, 3, w, h, b).w, firstB.w) << "round " << round;
    }
}

TEST(FusionWeights, RowBandsSplitTheRemainderIntoTheLastBand) {
    std::mutex m;
    std::vector<std::pair<int32_t, int32_t>> bands;
    const int32_t last = fusion_detail::run_row_bands(4, 10, [&](int32_t first, int32_t count) {
        std::lock_guard<std::mutex> lock(m);
        bands.emplace_back(first, count);
        return count;
    });
    std::sort(bands.begin(), bands.end());
    EXPECT_EQ(bands, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {2, 2}, {4, 2}, {6, 4}}));
    EXPECT_EQ(last, 4);
}

// A large stage is cut into bands of at most half a thread's share that shrink towards its end, so that the
// threads that come free first take the share of one that is held up and all finish close together; a stage
// just large enough to split still gives every thread a band.
TEST(FusionWeights, LargeStagesSplitIntoBandsThatShrinkTowardsTheEnd) {
    struct Case {
        int32_t threads, rows;
        size_t rowSamples;
        bool crew;
        int32_t largest, lastAtMost, fewestBands;
    };
    for (const Case& c : {Case{4, 1000, 4096, true, 125, 7, 20}, Case{4, 1000, 4096, false, 125, 7, 20},
                          Case{6, 1414, 6363, true, 118, 5, 30}, Case{4, 8, 1 << 14, true, 2, 2, 4}}) {
        std::mutex m;
        std::vector<std::pair<int32_t, int32_t>> bands;
        const auto run = [&] {
            fusion_detail::run_large_row_bands(c.threads, c.rows, c.rowSamples, [&](int32_t first, int32_t count) {
                std::lock_guard<std::mutex> lock(m);
                bands.emplace_back(first, count);
                return count;
            });
        };
        if (c.crew) {
            fusion_detail::WorkerCrewScope crew;
            run();
        } else {
            run();
        }
        std::sort(bands.begin(), bands.end());
        ASSERT_GE(static_cast<int32_t>(bands.size()), c.fewestBands) << c.rows << " rows";
        int32_t next = 0, previous = c.rows;
        for (size_t b = 0; b < bands.size(); ++b) {
            const auto [first, count] = bands[b];
            EXPECT_EQ(first, next);
            next = first + count;
            EXPECT_LE(count, c.largest) << "band " << b;
            if (b + 1 < bands.size()) {
                EXPECT_LE(count, previous) << "band " << b;
            }
            previous = count;
        }
        EXPECT_EQ(next, c.rows);
        EXPECT_LE(bands.back().second, c.lastAtMost) << c.rows << " rows";
    }
}

// The later stages' bands accumulate, so every row must be done exactly once: on the kept workers, when a
// thread cannot start, and on the calling thread below the size threshold; the lowest band result wins.
TEST(FusionWeights, LargeRowBandsDoEachRowOnce) {
    struct Case {
        int32_t threads, rows, failAfter;
        size_t rowSamples;
    };
    for (const Case& c : {Case{8, 100, -1, 1 << 16}, Case{4, 50, 1, 1 << 16}, Case{4, 50, 0, 1 << 16},
                          Case{8, 100, -1, 1}, Case{3, 4, -1, 1 << 16}}) {
        std::vector<std::atomic<int32_t>> hits(static_cast<size_t>(c.rows));
        imaging_core::set_worker_start_failure_after(c.failAfter);
        const int32_t lowest = fusion_detail::run_large_row_bands(c.threads, c.rows, c.rowSamples,
                                                                  [&](int32_t first, int32_t count) {
                                                                      for (int32_t y = first; y < first + count; ++y)
                                                                          ++hits[static_cast<size_t>(y)];
                                                                      return first == 0 ? -7 : count;
                                                                  });
        imaging_core::set_worker_start_failure_after(-1);
        for (int32_t y = 0; y < c.rows; ++y) EXPECT_EQ(hits[static_cast<size_t>(y)].load(), 1) << "row " << y;
        EXPECT_EQ(lowest, -7);
    }
}

// Any thread count, a thread that cannot start, and rows read back from the source file all give the
// same weights.
TEST(FusionWeights, ThreadsFallbackAndFileRowsAgreeWithOneThread) {
    const int32_t w = 37, h = 23;
    const std::vector<uint8_t> images = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    const methodSettings s = settings_with(-3, 1, 2);
    const Weights one = weigh(images, 3, w, h, s, 1);
    EXPECT_EQ(weigh(images, 3, w, h, s, 8).w, one.w);
    imaging_core::set_worker_start_failure_after(2);
    const Weights fallback = weigh(images, 3, w, h, s, 4);
    imaging_core::set_worker_start_failure_after(-1);
    EXPECT_EQ(fallback.w, one.w);
    EXPECT_EQ(fallback.result, weigh(images, 3, w, h, s, 4).result);  // the last band's rows, as when all start
    EXPECT_EQ(fallback.result, h - 3 * (h / 4));

    vb::test::TempDir dir;
    FILE* f = std::fopen(dir.file("source.raw").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(images.data(), 1, images.size(), f), images.size());
    std::vector<uint8_t> rows(3 * w * 3);
    std::vector<uint16_t> fromFile(3 * w * h);
    methodSettings sf = s;
    int32_t darkest = -1;
    EXPECT_EQ(compute_fusion_weights(4, &sf, 3, w, h, 3, 8, 16, 0, 0, 1, f, rows.data(), images.data(), nullptr,
                                     nullptr, 0, &darkest, fromFile.data()),
              h);
    EXPECT_EQ(fromFile, one.w);

    // A source file cut short fails with -3.
    std::fclose(f);
    f = std::fopen(dir.file("short.raw").c_str(), "wb+");
    std::fwrite(images.data(), 1, images.size() / 2, f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(compute_fusion_weights(1, &sf, 3, w, h, 3, 8, 16, 0, 0, 1, f, rows.data(), images.data(), nullptr,
                                     nullptr, 0, &darkest, fromFile.data()),
              -3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not read fpSource - returned 0 instead of 1"),
              std::string::npos);
    std::fclose(f);
}

}  // namespace
