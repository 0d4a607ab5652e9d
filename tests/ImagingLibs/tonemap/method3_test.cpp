// Method-3 operator: knot rules, memory size, midtone, layouts, thread invariance and a real scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "band_runner.h"
#include "big_buffer.h"
#include "tonemap/method3.h"
#include "window_scene.h"

namespace {

using scene::rgbe_info;

// Planar RGBE rows of a grey image whose value alternates between a and b by column.
std::vector<uint8_t> grey_rgbe(int w, int h, double a, double b) {
    std::vector<uint8_t> rows(4ull * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = (x & 1) ? b : a;
            int e;
            std::frexp(v, &e);
            uint8_t* row = rows.data() + 4ull * w * y;
            for (int k = 0; k < 3; ++k) row[k * w + x] = static_cast<uint8_t>(v * std::ldexp(1.0, 8 - e));
            row[3 * w + x] = static_cast<uint8_t>(e + 128);
        }
    return rows;
}

struct Render {
    int32_t rc;
    std::vector<uint8_t> out;
    std::vector<float> progress;
};

Render run(const imageInfo& info, const std::vector<uint8_t>& input, methodSettings& s, int threads) {
    optimParam o;
    init_optim_param(&o);
    o.nThreads = threads;
    Render r;
    r.out.assign(4ull * info.width * info.height, 0xAB);
    r.rc = tone_map_method3(&info, &o, [&](int32_t*, float f) { r.progress.push_back(f); }, &s, 0, nullptr,
                            input.data(), 0, r.out.data());
    return r;
}

TEST(Method3, MemoryNeedAndMidtoneExponent) {
    imageInfo info = rgbe_info(1024, 768);
    uint64_t need = 0;
    EXPECT_EQ(tone_map_method3_memory_needed(&info, &need), 1);
    EXPECT_EQ(need, 12582912u);
    // The formula, not the contradicting worked example: Midtone 0 with slot 18 = 2.5 gives m = 0.6875.
    EXPECT_NEAR(method3_midtone_exponent(0.0f, 2.5f), 1.0 / (0.6875 * 2.2), 1e-5);
    EXPECT_NEAR(method3_midtone_exponent(0.0f, 2.5f), 0.661, 1e-3);
    EXPECT_NEAR(method3_midtone_exponent(5.0f, 2.5f), 1.0 / (0.9125 * 2.2), 1e-5);
    EXPECT_NEAR(method3_midtone_exponent(-20.0f, 2.5f), 1.0 / 2.2, 1e-6);  // m outside 0.2..1.41
}

TEST(Method3, UniformImageIsBlackAndNarrowRangeHasNoKnots) {
    imageInfo info = rgbe_info(40, 30);
    methodSettings s;
    default_method_settings(3, &s);
    Render uniform = run(info, grey_rgbe(40, 30, 0.5, 0.5), s, 1);
    ASSERT_EQ(uniform.rc, 30);
    for (size_t i = 0; i < 3ull * 40 * 30; ++i) ASSERT_EQ(uniform.out[i], 0) << i;

    // ln range 0.095: positive, narrower than one knot spacing.
    default_method_settings(3, &s);
    EXPECT_EQ(run(info, grey_rgbe(40, 30, 0.5, 0.55), s, 1).rc, -5);
}

TEST(Method3, ToneCompressionPicksTheKnotSpacingClass) {
    imageInfo info = rgbe_info(64, 48);
    const std::vector<uint8_t> in = scene::window_rgbe(64, 48);
    for (auto [tc, cls] : {std::pair{-1.0f, 4.0f}, {1.0f, 2.0f}, {3.0f, 0.0f}}) {
        methodSettings s;
        default_method_settings(3, &s);
        s[1] = tc;
        s[10] = 99;  // a stale value from an earlier call is recomputed
        ASSERT_EQ(run(info, in, s, 1).rc, 48);
        EXPECT_EQ(s[10], cls) << tc;
        EXPECT_GT(s[11], 0.0f);
        EXPECT_GE(s[18], 2.5f);
        EXPECT_LE(s[18], 8.5f);
    }
}

TEST(Method3, ThreadsRepeatsAndLayoutsGiveTheSameSamples) {
    const int w = 256, h = 816;  // level 1 has 408 rows: the reduce runs in bands of >= 100 rows
    imageInfo info = rgbe_info(w, h);
    const std::vector<uint8_t> in = scene::window_rgbe(w, h);
    methodSettings s;
    default_method_settings(3, &s);
    s[12] = 1.5f;  // colour temperature on
    s[13] = 4.0f;
    s[15] = 1.0f;  // IsPano360: wrapped reduce, expand and exact windows
    const Render one = run(info, in, s, 1);
    ASSERT_EQ(one.rc, h);
    for (int threads : {4, 8}) {
        methodSettings again = s;
        EXPECT_EQ(run(info, in, again, threads).out, one.out) << threads;
    }
    methodSettings reused = s;  // carries slots 5, 7, 10, 11, 18 of the first call
    EXPECT_EQ(run(info, in, reused, 1).out, one.out);

    imageInfo bgr = info;
    bgr.channelOrder = 1;
    imageInfo planar = info;
    planar.outputLayout = 3;
    methodSettings s2 = s, s3 = s;
    const Render b = run(bgr, in, s2, 4);
    const Render p = run(planar, in, s3, 4);
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(b.out[3 * i + k], one.out[3 * i + 2 - k]);
            ASSERT_EQ(p.out[k * n + i], one.out[3 * i + k]);
        }

    // Progress only rises and ends near 1.
    ASSERT_FALSE(one.progress.empty());
    for (size_t i = 1; i < one.progress.size(); ++i) EXPECT_GE(one.progress[i], one.progress[i - 1]);
    EXPECT_NEAR(one.progress.back(), 1.0f, 0.02f);
}

// When a knot worker cannot be started, the operator turns the knot interpolation off (slot 10 = -1) and
// computes every coefficient exactly: a slightly different, still sound picture, the same whichever start fails.
TEST(Method3, AKnotWorkerThatCannotStartTurnsTheInterpolationOff) {
    const int w = 96, h = 72;
    imageInfo info = rgbe_info(w, h);
    const std::vector<uint8_t> in = scene::window_rgbe(w, h);
    methodSettings plain;
    default_method_settings(3, &plain);
    const Render normal = run(info, in, plain, 4);
    ASSERT_EQ(normal.rc, h);
    EXPECT_NE(plain[10], -1.0f);

    Render exact[2];
    for (int after : {0, 2}) {
        methodSettings s;
        default_method_settings(3, &s);
        tonemap_detail::set_worker_start_failure_after(after);
        exact[after / 2] = run(info, in, s, 4);
        tonemap_detail::set_worker_start_failure_after(-1);
        ASSERT_EQ(exact[after / 2].rc, h) << after;
        EXPECT_EQ(s[10], -1.0f) << after;
        EXPECT_NEAR(exact[after / 2].progress.back(), 1.0f, 0.02f) << after;
    }
    EXPECT_EQ(exact[0].out, exact[1].out);
    EXPECT_NE(exact[0].out, normal.out);
    double diff = 0;
    for (size_t i = 0; i < 3ull * w * h; ++i) diff += std::abs(exact[0].out[i] - normal.out[i]);
    EXPECT_LT(diff / (3.0 * w * h), 4.0);  // the knots approximate the exact coefficients closely
}

// A failed allocation ends the call with -4; once the work planes and the knot pyramids are had, missing
// per-worker scratch only makes the knots run one after another, with the same picture.
TEST(Method3, AllocationFailuresEndCleanlyOrOnlySerialiseTheKnots) {
    const int w = 64, h = 48;
    imageInfo info = rgbe_info(w, h);
    const std::vector<uint8_t> in = scene::window_rgbe(w, h);
    methodSettings plain;
    default_method_settings(3, &plain);
    const Render normal = run(info, in, plain, 4);
    ASSERT_EQ(normal.rc, h);
    for (int64_t allowed = 0; allowed < 8; ++allowed) {
        methodSettings s;
        default_method_settings(3, &s);
        tonemap_detail::set_big_alloc_failure_after(allowed);
        const Render r = run(info, in, s, 4);
        tonemap_detail::set_big_alloc_failure_after(-1);
        SCOPED_TRACE(allowed);
        if (allowed < 3) {  // work planes, knot pyramids, the first worker's scratch
            EXPECT_EQ(r.rc, -4);
            continue;
        }
        ASSERT_EQ(r.rc, h);
        EXPECT_EQ(r.out, normal.out);
    }
}

TEST(Method3, RoomAndWindowBothKeepDetail) {
    const int w = 320, h = 240;
    imageInfo info = rgbe_info(w, h);
    methodSettings s;
    default_method_settings(3, &s);
    const Render r = run(info, scene::window_rgbe(w, h), s, 4);
    ASSERT_EQ(r.rc, h);
    const scene::RegionStats room = scene::region(r.out.data(), w, h, false);
    const scene::RegionStats window = scene::region(r.out.data(), w, h, true);
    EXPECT_GT(room.mean, 15.0);
    EXPECT_LT(window.mean, 245.0);
    EXPECT_GT(room.localContrast, 2.0);
    EXPECT_GT(window.localContrast, 2.0);
}

TEST(Method3, EightBitInputAndSixteenBitOutput) {
    const int w = 48, h = 40;
    imageInfo info = rgbe_info(w, h);
    info.bitsPerSample = 8;
    info.bitsPerSampleOut = 16;
    std::vector<uint8_t> in(3ull * w * h);
    for (int i = 0; i < w * h; ++i)
        for (int k = 0; k < 3; ++k) in[3 * i + k] = static_cast<uint8_t>((i * 7 + k * 40) % 256);
    methodSettings s;
    default_method_settings(3, &s);
    optimParam o;
    init_optim_param(&o);
    o.nThreads = 2;
    std::vector<uint16_t> out(3ull * w * h + 2ull * w * h, 0);
    ASSERT_EQ(tone_map_method3(&info, &o, {}, &s, 0, nullptr, in.data(), 0, out.data()), h);
    const uint16_t top = *std::max_element(out.begin(), out.begin() + 3 * w * h);
    EXPECT_GT(top, 255);
}

}  // namespace

namespace {

// 20 rows on 8 threads: the reporting band has 2 rows, where the report interval would round to 0.
TEST(Method3, ShortBandsReportWithoutDividingByZero) {
    imageInfo info = rgbe_info(40, 20);
    methodSettings s;
    default_method_settings(3, &s);
    const Render r = run(info, scene::window_rgbe(40, 20), s, 8);
    EXPECT_EQ(r.rc, 20);
    ASSERT_FALSE(r.progress.empty());
    for (size_t i = 1; i < r.progress.size(); ++i) EXPECT_GE(r.progress[i], r.progress[i - 1]);
}

}  // namespace
