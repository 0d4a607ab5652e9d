/*
 * Tests the luminance stage. luminance_rows turns pixels into a log-luminance plane and fills
 * stats[0..2]. luminance_pass_local and luminance_pass_tm20 build a log-luminance pyramid in the
 * input buffer, write a zero-sum field into work level by level, and set the key statistics
 * stats[3..6]. Fixture holds the shared image, method and optimisation settings, an RGBE exponent
 * table and two float buffers of pyramid_size(w, h) entries, and calls either pass. The tests
 * check borders, the key search, thread and temp-file equivalence, progress points, error codes
 * and the panorama flag.
 */
#include "tonemap/tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "support/test_paths.h"

namespace {

// Planar RGBE rows of a radiance map: a dim room with a bright window and some texture.
std::vector<uint8_t> room_rgbe(int w, int h) {
    // Each pixel shares one exponent. frexp splits the largest component m into f * 2^e, and each
    // component is stored as rgb * f * 256 / m. For the window, m = 44 = 0.6875 * 64: R becomes
    // 176 and the exponent byte 6 + 128 = 134.
    std::vector<uint8_t> px(4 * size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The window is 40 against 0.05..0.37 in the room: right of the middle, up to three
            // quarters of the width, and between a fifth and half of the height.
            const bool window = x > w / 2 && x < 3 * w / 4 && y > h / 5 && y < h / 2;
            const float base = window ? 40.0f : 0.05f + 0.02f * float((x * 7 + y * 13) % 17);
            const float rgb[3] = {base * 1.1f, base, base * 0.8f + 0.01f * float(x % 5)};
            const float m = std::max({rgb[0], rgb[1], rgb[2]});
            int e;
            const float f = std::frexp(m, &e);
            uint8_t* row = px.data() + 4 * size_t(w) * y;
            for (int c = 0; c < 3; ++c) row[c * w + x] = uint8_t(rgb[c] * (f * 256.0f / m));
            row[3 * w + x] = uint8_t(e + 128);
        }
    return px;
}

struct Fixture {
    int w, h;
    imageInfo info;
    optimParam optim;
    methodSettings s;
    lumStats stats{};
    float expTable[256];
    std::vector<float> input, work;

    // Both buffers get pyramid_size(w, h) floats. input takes the RGBE bytes at its start and
    // afterwards holds the pyramid, while work receives the field.
    Fixture(int width, int height, int threads = 1) : w(width), h(height) {
        init_image_info(&info);
        info.width = w;
        info.height = h;
        info.bitsPerSample = 32;
        init_optim_param(&optim);
        optim.nThreads = threads;
        default_method_settings(1, &s);
        rgbe_exponent_table(expTable, -8);
        input.assign(pyramid_size(w, h), 0.0f);
        work.assign(pyramid_size(w, h), 0.0f);
    }
    // Four RGBE bytes per pixel fill one float each, so the image takes the first w*h floats.
    void set_rgbe(const std::vector<uint8_t>& px) { std::memcpy(input.data(), px.data(), px.size()); }
    // Kind 0 reads RGBE from input. A negative kind takes level 0 from work instead.
    int32_t local(int32_t kind = 0) {
        return luminance_pass_local(kind, &info, &s, &stats, expTable, nullptr, &optim, {}, input.data(), work.data());
    }
    int32_t tm20(int32_t levels, int32_t kind = 0) {
        return luminance_pass_tm20(kind, &info, &s, levels, &stats, expTable, nullptr, &optim, {}, input.data(),
                                   work.data());
    }
};

TEST(lumpass, ConversionCodesAndValues) {
    lumStats st{};
    float table[256];
    gamma_lut(0, 256, table);
    std::vector<uint8_t> px(3 * 12 * 12, 0);
    std::vector<float> out(12 * 12, 5.0f);
    // The two -1 calls give size arguments of 9 where the others use 12. First arguments 3 and -1
    // return 0 and 1, and none of the four writes out.
    EXPECT_EQ(luminance_rows(2, 3, 9, 0, 27, 9, 12, 9, 12, &st, nullptr, table, px.data(), out.data()), -1);
    EXPECT_EQ(luminance_rows(2, 3, 12, 0, 36, 12, 9, 12, 9, &st, nullptr, table, px.data(), out.data()), -1);
    EXPECT_EQ(luminance_rows(3, 3, 12, 0, 36, 12, 12, 12, 12, &st, nullptr, table, px.data(), out.data()), 0);
    EXPECT_EQ(luminance_rows(-1, 3, 12, 0, 36, 12, 12, 12, 12, &st, nullptr, table, px.data(), out.data()), 1);
    for (float v : out) EXPECT_EQ(v, 5.0f);

    // Black 8-bit pixels sit at the floor 255^-1.2, not at minus infinity.
    EXPECT_EQ(luminance_rows(2, 3, 12, 0, 36, 12, 12, 12, 12, &st, nullptr, table, px.data(), out.data()), 12);
    // -6.6495 is -1.2 * ln 255, the log of the floor 255^-1.2.
    EXPECT_NEAR(out[0], -6.6495, 1e-4);
    EXPECT_NEAR(st[2], std::pow(255.0, -1.2), 1e-7);

    // RGBE: exponent 0, and mantissas summing to 0, take the mean of the counted pixels.
    const int w = 10, h = 10;
    std::vector<uint8_t> rgbe(4 * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* row = rgbe.data() + 4 * w * y;
            row[x] = row[w + x] = row[2 * w + x] = uint8_t(128);
            row[3 * w + x] = uint8_t(x < 5 ? 129 : 131);  // luminance 1 or 4
        }
    rgbe[3 * w + 0] = 0;               // pixel (0, 0): empty exponent
    rgbe[4 * w + 1] = rgbe[5 * w + 1] = rgbe[6 * w + 1] = 0;  // pixel (1, 1): zero mantissas
    float expTable[256];
    rgbe_exponent_table(expTable, -8);
    std::vector<float> plane(w * h);
    EXPECT_EQ(luminance_rows(0, 3, w, 0, 4 * w, w, h, w, h, &st, expTable, nullptr, rgbe.data(), plane.data()), h);
    // The two invalid pixels are not counted. That leaves 48 at log 1 = 0 and 50 at log 4, and
    // both invalid pixels take this mean.
    const double mean = (48 * 0.0 + 50 * std::log(4.0)) / 98;
    EXPECT_NEAR(plane[0], mean, 1e-5);
    EXPECT_NEAR(plane[w + 1], mean, 1e-5);
    EXPECT_NEAR(plane[9], std::log(4.0), 1e-6);
    // stats[0] is exp of the mean log, stats[1] the largest luminance, 4, divided by it, and
    // stats[2] the smallest counted luminance, 1.
    EXPECT_NEAR(st[0], std::exp(mean), 1e-4);
    EXPECT_NEAR(st[1], 4.0 / std::exp(mean), 1e-4);
    EXPECT_NEAR(st[2], 1.0, 1e-6);
}

TEST(lumpass, PyramidBordersAndKeyStatistics) {
    // Level 0 given directly (negative kind): H = x on 10 x 10, uniformly spread statistics.
    Fixture f(10, 10);
    // Level 0 is H = x, so each row runs 0..9. stats[1] / stats[0] = e^9 spans that log range.
    for (int i = 0; i < 100; ++i) f.work[i] = float(i % 10);
    f.stats[0] = 1.0f;
    f.stats[1] = std::exp(9.0f);
    f.stats[2] = 1.0f;
    ASSERT_GE(f.local(-1), 0);
    // The in-memory copy holds the pyramid: level 1 is 5 x 5 over sampled columns 0..8, column 8 the border.
    const float* l1 = f.input.data() + 100;
    const float row0[5] = {0.25f, 2.0f, 4.0f, 6.0f, 7.75f};
    const float row2[5] = {1.0f / 3.0f, 2.0f, 4.0f, 6.0f, 8.0f / 3.0f + 23.0f / 6.0f + 14.0f / 12.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(l1[i], row0[i], 1e-5) << i;
        EXPECT_NEAR(l1[10 + i], row2[i], 1e-5) << i;
        EXPECT_NEAR(l1[20 + i], row0[i], 1e-5) << i;  // bottom row mirrors the top
    }
    // Values spread evenly over 0..9 in ten steps: the key quantile lands at the median.
    EXPECT_NEAR(f.stats[3], 5.0f, 0.01f);  // the first value whose running count passes half the pixels
    EXPECT_LE(f.stats[4], f.stats[3]);
    EXPECT_GE(f.stats[5], f.stats[3]);

    // A uniform image: no histogram, every quantile at lo, and a zero divergence.
    Fixture u(16, 12);
    // Only level 0 (16 x 12) is set. stats[0] and stats[2] are e^1.5, and stats[1], the maximum
    // over the mean, is 1.
    std::fill(u.work.begin(), u.work.begin() + 16 * 12, 1.5f);
    u.stats[0] = std::exp(1.5f);
    u.stats[1] = 1.0f;
    u.stats[2] = std::exp(1.5f);
    // tm20 with three levels and a negative kind, so level 0 comes from work.
    ASSERT_GE(u.tm20(3, -1), 0);
    for (int k = 3; k <= 6; ++k) EXPECT_NEAR(u.stats[k], 1.5f, 1e-6) << k;
    // For a flat image the field is zero on levels 0 and 1 (16x12 + 8x6).
    for (size_t i = 0; i < size_t(16 * 12 + 8 * 6); ++i) EXPECT_EQ(u.work[i], 0.0f) << i;
    // All three pyramid levels (16x12, 8x6, 4x3) hold 1.5.
    for (size_t i = 0; i < size_t(16 * 12 + 8 * 6 + 4 * 3); ++i) EXPECT_EQ(u.input[i], 1.5f) << i;
}

TEST(lumpass, KeySearchGivesUpAfterFortyAdjustments) {
    // 70 % of the pixels at the minimum, the rest spread over (0, 1]: p grows by 1 % a step and stops
    // after 40 steps at 0.5 x 1.01^40 before reaching the quarter of the range.
    Fixture f(100, 100);
    // 7000 zeros, then 3000 values from 1/3000 to 1.
    for (int i = 0; i < 10000; ++i) f.work[i] = i < 7000 ? 0.0f : float(i - 7000 + 1) / 3000.0f;
    f.stats[0] = 1.0f;
    f.stats[1] = std::exp(1.0f);
    f.stats[2] = 1.0f;
    f.s[3] = 0.25f;
    ASSERT_GE(f.local(-1), 0);
    float p = 0.5f;
    for (int i = 0; i < 40; ++i) p *= 1.01f;
    // p = 0.5 * 1.01^40 is about 0.7444. The value at that fraction is its position past the 7000
    // zeros over 3000: (7444 - 7000) / 3000, about 0.148.
    EXPECT_NEAR(f.stats[3], (p * 10000 - 7000) / 3000, 2e-3);
    // stats[5] sits at the fraction 1 - (1 - p) / 2, about 0.872, halfway from p to the top.
    EXPECT_NEAR(f.stats[5], ((1 - (1 - p) / 2) * 10000 - 7000) / 3000, 2e-3);
    // The lower statistic falls among the 7000 zeros.
    EXPECT_NEAR(f.stats[4], 0.0f, 1e-6);
    // stats[6] sits at 99.75 %: (9975 - 7000) / 3000, about 0.992.
    EXPECT_NEAR(f.stats[6], (0.9975f * 10000 - 7000) / 3000, 2e-3);
}

TEST(lumpass, DivergenceSumsToZeroOnEveryLevel) {
    const int w = 96, h = 64;
    Fixture f(w, h);
    f.set_rgbe(room_rgbe(w, h));
    // Level sizes halve, rounding up: 96x64, 48x32, 24x16. The levels are packed one after another
    // in work.
    ASSERT_GE(f.tm20(4), 0);
    int lw = w, lh = h;
    size_t off = 0;
    for (int level = 0; level <= 2; ++level) {
        double sum = 0, mag = 0;
        for (size_t i = 0; i < size_t(lw) * lh; ++i) {
            sum += f.work[off + i];
            mag += std::fabs(f.work[off + i]);
        }
        EXPECT_GT(mag, 1.0) << level;
        EXPECT_LT(std::fabs(sum), 1e-5 * mag) << level;
        off += size_t(lw) * lh;
        lw = (lw + 1) / 2;
        lh = (lh + 1) / 2;
    }
    // The key statistics of a real scene are ordered.
    EXPECT_LT(f.stats[4], f.stats[3]);
    EXPECT_LT(f.stats[3], f.stats[5]);
    EXPECT_LE(f.stats[5], f.stats[6]);

    Fixture g(w, h);
    g.set_rgbe(room_rgbe(w, h));
    // The local pass is checked on level 0 only, where each value must stay within 100.
    ASSERT_GE(g.local(), 0);
    double sum = 0, mag = 0;
    for (int i = 0; i < w * h; ++i) {
        sum += g.work[i];
        mag += std::fabs(g.work[i]);
        EXPECT_LE(std::fabs(g.work[i]), 100.0f);
    }
    EXPECT_GT(mag, 1.0);
    EXPECT_LT(std::fabs(sum), 1e-5 * mag);
}

TEST(lumpass, ThreadCountsAndTempFilesGiveIdenticalFields) {
    const int w = 96, h = 64;
    const std::vector<uint8_t> px = room_rgbe(w, h);
    for (bool tm20 : {false, true}) {
        SCOPED_TRACE(tm20 ? "tm20" : "local");
        Fixture one(w, h, 1);
        one.set_rgbe(px);
        ASSERT_GE(tm20 ? one.tm20(4) : one.local(), 0);
        // 100 threads is more than the 64 rows; every count must give a field byte-identical to
        // one thread.
        for (int threads : {3, 8, 100}) {
            Fixture many(w, h, threads);
            many.set_rgbe(px);
            ASSERT_GE(tm20 ? many.tm20(4) : many.local(), 0);
            EXPECT_EQ(std::memcmp(many.work.data(), one.work.data(), 4 * one.work.size()), 0) << threads;
        }

        vb::test::TempDir dir;
        const std::string path = dir.file("logpyr.raw");
        Fixture file(w, h, 4);
        file.optim.useFiles = 1;
        file.optim.tempPath2 = path.c_str();
        std::vector<uint8_t> rgbeOnly = px;  // out of core, the input holds only the pixels
        ASSERT_GE(tm20 ? luminance_pass_tm20(0, &file.info, &file.s, 4, &file.stats, file.expTable, nullptr,
                                             &file.optim, {}, rgbeOnly.data(), file.work.data())
                       : luminance_pass_local(0, &file.info, &file.s, &file.stats, file.expTable, nullptr,
                                              &file.optim, {}, rgbeOnly.data(), file.work.data()),
                  0);
        // The file route must match in field and statistics. The temp file holds whole floats
        // equal to the start of the in-memory pyramid.
        EXPECT_EQ(std::memcmp(file.work.data(), one.work.data(), 4 * one.work.size()), 0);
        EXPECT_EQ(std::memcmp(&file.stats, &one.stats, sizeof one.stats), 0);
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(bytes.size() % 4, 0u);
        ASSERT_LE(bytes.size() / 4, one.input.size());
        EXPECT_EQ(std::memcmp(bytes.data(), one.input.data(), bytes.size()), 0);
    }
}

TEST(lumpass, ProgressPoints) {
    for (bool tm20 : {false, true}) {
        Fixture f(40, 30);
        f.set_rgbe(room_rgbe(40, 30));
        std::vector<float> seen;
        // Each call sees stop at 0 although the previous call set it to 1, and later points still
        // arrive.
        const progressCallback cb = [&](int32_t* stop, float v) {
            EXPECT_EQ(*stop, 0);
            seen.push_back(v);
            *stop = 1;  // ignored
        };
        const int32_t rc = tm20 ? luminance_pass_tm20(0, &f.info, &f.s, 3, &f.stats, f.expTable, nullptr, &f.optim, cb,
                                                      f.input.data(), f.work.data())
                                : luminance_pass_local(0, &f.info, &f.s, &f.stats, f.expTable, nullptr, &f.optim, cb,
                                                       f.input.data(), f.work.data());
        EXPECT_GE(rc, 0);
        // Both passes report at 0.06, 0.18 and 0.30, and the local pass adds 0.36.
        std::vector<float> want = {0.06f, 0.18f, 0.30f};
        if (!tm20) want.push_back(0.36f);
        EXPECT_EQ(seen, want);
    }
}

TEST(lumpass, FailureCodes) {
    Fixture f(12, 12);
    f.optim.useFiles = 1;
    f.optim.tempPath2 = "/nonexistent-folder/for/sure/x.raw";
    EXPECT_EQ(f.local(2), -1);  // out of core needs RGBE input
    EXPECT_EQ(f.tm20(3, 1), -1);
    testing::internal::CaptureStdout();
    // Kind 0 passes the RGBE check and then fails to open tempPath2, printing to standard output.
    EXPECT_EQ(f.local(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can not open temporary file\n");

    Fixture small(9, 40);
    // Under 10 pixels in either dimension gives -3: 9 x 40 for the local pass and 40 x 9 for tm20.
    EXPECT_EQ(small.local(0), -3);
    Fixture low(40, 9);
    EXPECT_EQ(low.tm20(3, 0), -3);

    // A temp file that cannot take the pyramid: -2 with its message.
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        Fixture g(12, 12);
        g.set_rgbe(room_rgbe(12, 12));
        g.optim.useFiles = 1;
        g.optim.tempPath2 = "/dev/full";
        testing::internal::CaptureStdout();
        EXPECT_EQ(g.local(0), -2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not write to temporary file\n");
    }
}

TEST(lumpass, PanoramaChangesOnlyTheBorders) {
    const int w = 40, h = 24;
    Fixture plain(w, h), pano(w, h);
    plain.set_rgbe(room_rgbe(w, h));
    pano.set_rgbe(room_rgbe(w, h));
    // A nonzero s[15] turns on the panorama flag.
    pano.s[15] = 1.0f;
    ASSERT_GE(plain.local(), 0);
    ASSERT_GE(pano.local(), 0);
    // Level 1 of the log pyramid: 20 x 12, sampled columns 0..38 (38 the right border), rows 0..22.
    const float* a = plain.input.data() + w * h;
    const float* b = pano.input.data() + w * h;
    int differing = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // Only the left, right and top edges may differ. The interior and the bottom row must
            // match exactly.
            const bool border = x == 0 || x == 19 || y == 0;
            if (!border) {
                EXPECT_EQ(a[y * 20 + x], b[y * 20 + x]) << x << "," << y;
            } else if (a[y * 20 + x] != b[y * 20 + x]) {
                ++differing;
            }
        }
    EXPECT_GT(differing, 10);
    // Level 0 is the conversion itself, which the panorama flag does not touch.
    EXPECT_EQ(std::memcmp(plain.input.data(), pano.input.data(), sizeof(float) * w * h), 0);
}

}  // namespace
