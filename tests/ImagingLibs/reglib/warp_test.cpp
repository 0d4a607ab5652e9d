#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "reglib/warp.h"
#include "move_down.h"
#include "core/band_runner.h"

namespace {

const int32_t kOrder0[1] = {0};

std::vector<uint8_t> ramp(int32_t w, int32_t h) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>((i * 37) % 200);
    return v;
}

bool isWhite(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

TEST(WarpImage, IdentityCopiesEveryPixel) {
    const int32_t w = 4, h = 3;
    const auto src = ramp(w, h);
    const float persp[8] = {1, 0, 0, 0, 1, 0, 0, 0}, affine[6] = {1, 0, 0, 0, 1, 0};
    for (int32_t perspective : {1, 0}) {
        std::vector<uint8_t> out(src.size(), 0);
        ASSERT_EQ(warp_image(w, h, w, 0, h, 3, 8, 0, 0, perspective, kOrder0, perspective ? persp : affine, 0, 0,
                             src.data(), out.data()),
                  h);
        EXPECT_EQ(out, src) << perspective;
    }
}

TEST(WarpImage, HalfAPixelOutsideIsExtrapolatedAndOnePixelIsWhite) {
    const int32_t w = 4, h = 3;
    const auto src = ramp(w, h);
    std::vector<uint8_t> out(src.size());
    const float half[6] = {1, 0, -0.5f, 0, 1, 0}, one[6] = {1, 0, -1.0f, 0, 1, 0};
    warp_image(w, h, w, 0, 1, 3, 8, 0, 0, 0, kOrder0, half, 0, 0, src.data(), out.data());
    for (int c = 0; c < 3; ++c) {
        const double want = 1.5 * src[c] - 0.5 * src[3 + c];
        EXPECT_EQ(out[c], static_cast<uint8_t>(std::clamp(want, 0.0, 255.0) + 0.5)) << c;
    }
    warp_image(w, h, w, 0, 1, 3, 8, 0, 0, 0, kOrder0, one, 0, 0, src.data(), out.data());
    EXPECT_TRUE(isWhite(&out[0]));
}

TEST(WarpImage, SixteenBitTruncatesWhereEightBitRounds) {
    const uint8_t src8[12] = {100, 0, 0, 101, 0, 0, 100, 0, 0, 101, 0, 0};
    const uint16_t src16[12] = {100, 0, 0, 101, 0, 0, 100, 0, 0, 101, 0, 0};
    const float halfRight[6] = {1, 0, 0.5f, 0, 1, 0};
    uint8_t out8[6];
    uint16_t out16[6];
    warp_image(2, 2, 2, 0, 1, 3, 8, 0, 0, 0, kOrder0, halfRight, 0, 0, src8, out8);
    warp_image(2, 2, 2, 0, 1, 3, 16, 0, 0, 0, kOrder0, halfRight, 0, 0, reinterpret_cast<const uint8_t*>(src16),
               reinterpret_cast<uint8_t*>(out16));
    EXPECT_EQ(out8[0], 101);
    EXPECT_EQ(out16[0], 100);
    EXPECT_EQ(out16[3], 101);  // less than a pixel beyond the last column reads that column
}

// The last column and row of a shot are part of it: a point on them, or less than a pixel beyond, reads them
// (a steady bracket puts the crop's edge exactly there); a whole pixel beyond is outside.
TEST(WarpImage, TheLastColumnAndRowReadTheShotsEdge) {
    const int32_t w = 4, h = 3;
    const auto src = ramp(w, h);
    struct Case {
        float dx, dy;  // shift of the reference point (0, 0) into the shot
        int32_t x, y;  // source pixel expected, or -1 for white
    } cases[] = {
        {3.0f, 0.0f, 3, 0}, {3.5f, 0.0f, 3, 0}, {3.999f, 0.0f, 3, 0}, {4.0f, 0.0f, -1, 0},
        {0.0f, 2.0f, 0, 2}, {0.0f, 2.75f, 0, 2}, {0.0f, 3.0f, -1, 0}, {3.0f, 2.0f, 3, 2},
    };
    for (const Case& c : cases) {
        const float t[6] = {1, 0, c.dx, 0, 1, c.dy};
        uint8_t out[3];
        warp_image(w, h, 1, 0, 1, 3, 8, 0, 0, 0, kOrder0, t, 0, 0, src.data(), out);
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        if (c.x < 0) {
            EXPECT_TRUE(isWhite(out));
            continue;
        }
        for (int s = 0; s < 3; ++s) EXPECT_EQ(out[s], src[(c.y * w + c.x) * 3 + s]) << s;
    }
}

TEST(WarpImage, RejectsOtherDepthsAndEmptyRanges) {
    const auto src = ramp(4, 3);
    std::vector<uint8_t> out(src.size(), 7);
    const float id[6] = {1, 0, 0, 0, 1, 0};
    EXPECT_EQ(warp_image(4, 3, 4, 0, 3, 3, 12, 0, 0, 0, kOrder0, id, 0, 0, src.data(), out.data()), 0);
    EXPECT_EQ(warp_image(4, 3, 4, 2, 2, 3, 8, 0, 0, 0, kOrder0, id, 0, 0, src.data(), out.data()), 2);
    for (uint8_t v : out) EXPECT_EQ(v, 7);
}

TEST(WarpImage, NonFiniteAndFarSourcePositionsArePaintedWhite) {
    const int32_t w = 8, h = 4;
    const auto src = ramp(w, h);
    std::vector<uint8_t> out(src.size(), 0);
    // Denominator -x/2 + 1 is zero at x = 2 and negative beyond: infinite and far positions.
    const float t[8] = {1, 0, 0, 0, 1, 0, -50000.0f, 0};
    warp_image(w, h, w, 0, h, 3, 8, 0, 0, 1, kOrder0, t, 0, 0, src.data(), out.data());
    EXPECT_TRUE(isWhite(&out[2 * 3]));
    const float huge[6] = {1e30f, 0, 0, 0, 1, 0};
    warp_image(w, h, w, 0, h, 3, 8, 0, 0, 0, kOrder0, huge, 0, 0, src.data(), out.data());
    EXPECT_TRUE(isWhite(&out[3]));
}

TEST(WarpImage, ShiftedShotCroppedByItsShiftHasNoWhiteColumn) {
    const int32_t w = 30, h = 6;
    const auto src = ramp(w, h);
    const float t[6] = {1, 0, -10, 0, 1, 0};  // reference x shows the shot's x - 10
    std::vector<uint8_t> out(static_cast<size_t>(w - 10) * h * 3);
    warp_image(w, h, w - 10, 0, h - 1, 3, 8, -10, 0, 0, kOrder0, t, 0, 0, src.data(), out.data());
    for (int32_t y = 0; y < h - 1; ++y)
        for (int32_t x = 0; x < w - 10; ++x) {
            const size_t at = (static_cast<size_t>(y) * (w - 10) + x) * 3;
            EXPECT_FALSE(isWhite(&out[at])) << x << "," << y;
            EXPECT_EQ(out[at], src[(static_cast<size_t>(y) * w + x) * 3]);
        }
}

TEST(WarpImage, ChainsPerspectivePairTransformsInBrightnessOrder) {
    const int32_t w = 40, h = 30;
    const auto src = ramp(w, h);
    // Image 2 is warped through order[1] = 1 (shift x by 3) then order[2] = 2 (shift y by 2).
    std::vector<float> table(3 * 8, 0.0f);
    const float id[8] = {1, 0, 0, 0, 1, 0, 0, 0}, sx[8] = {1, 0, 3, 0, 1, 0, 0, 0}, sy[8] = {1, 0, 0, 0, 1, 2, 0, 0};
    std::copy(id, id + 8, &table[0]);
    std::copy(sx, sx + 8, &table[8]);
    std::copy(sy, sy + 8, &table[16]);
    const int32_t order[3] = {0, 1, 2};
    std::vector<uint8_t> out(src.size());
    warp_image(w, h, w, 0, h, 3, 8, 0, 0, 1, order, table.data(), 2, 0, src.data(), out.data());
    EXPECT_EQ(out[(5 * w + 5) * 3], src[(7 * w + 8) * 3]);
}

// A shot moved by the crop origin alone is copied row by row; it must match the general bilinear path, which
// an integer translation takes and which lands on whole pixels as well.
TEST(WarpImage, WholePixelShiftsMatchTheBilinearPath) {
    struct Case {
        int32_t shiftX, shiftY, spp, bits;
    };
    const Case cases[] = {{0, 0, 3, 8},  {3, 2, 3, 8},  {-4, -1, 3, 8},  {-2, 5, 4, 8},
                          {13, 0, 3, 8}, {0, -9, 1, 8}, {2, -3, 3, 16}, {-5, 4, 4, 16}};
    const int32_t w = 12, h = 9, newW = 10, newH = 8;
    const float id6[6] = {1, 0, 0, 0, 1, 0};
    for (const Case& c : cases) {
        const int32_t bytes = c.bits / 8;
        std::vector<uint8_t> src(static_cast<size_t>(w) * h * c.spp * bytes);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 53 + 7) % 251);
        // Affine x' = x - shiftX, y' = y - shiftY through the table instead of the crop origin.
        const float moved[6] = {1, 0, static_cast<float>(-c.shiftX), 0, 1, static_cast<float>(-c.shiftY)};
        // Perspective: a chain of identities is an identity too.
        std::vector<float> table(3 * 8, 0.0f);
        for (int k = 0; k < 3; ++k) table[k * 8] = table[k * 8 + 4] = 1.0f;
        const int32_t order[3] = {2, 0, 1};
        // Both outputs start alike: white pixels only set the first, middle and last samples.
        const size_t outSize = static_cast<size_t>(newW) * newH * c.spp * bytes;
        std::vector<uint8_t> shifted(outSize, 77), chained(outSize, 77), general(outSize, 77);
        warp_image(w, h, newW, 0, newH, c.spp, c.bits, c.shiftX, c.shiftY, 0, kOrder0, id6, 0, 0, src.data(),
                   shifted.data());
        warp_image(w, h, newW, 0, newH, c.spp, c.bits, c.shiftX, c.shiftY, 1, order, table.data(), 2, 0, src.data(),
                   chained.data());
        warp_image(w, h, newW, 0, newH, c.spp, c.bits, 0, 0, 0, kOrder0, moved, 0, 0, src.data(), general.data());
        EXPECT_EQ(shifted, general) << c.shiftX << "," << c.shiftY << " spp " << c.spp << " bits " << c.bits;
        EXPECT_EQ(chained, general) << c.shiftX << "," << c.shiftY << " spp " << c.spp << " bits " << c.bits;
    }
}

// The packing of warped shots moves each one down by a few kilobytes; split over a pool it must leave the
// whole buffer as memmove does, for any distance against the job size (256 KiB) and the length.
TEST(MoveDown, MatchesMemmoveForAnyDistance) {
    struct Case {
        int64_t bytes, shift;
    };
    const int64_t chunk = int64_t{1} << 18, big = 4 * chunk + 12345;
    const Case cases[] = {{big, 1},         {big, 5397},   {big, chunk - 1}, {big, chunk},    {big, chunk + 7},
                          {big, big - 1},   {big, big},    {big, big + 99},  {chunk + 10, 20}, {100, 3},
                          {chunk * 2, 64},  {big, 0}};
    BatchPool pool(4);
    for (const Case& c : cases) {
        std::vector<uint8_t> want(static_cast<size_t>(c.bytes + c.shift + 50));
        for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<uint8_t>(i * 131 + i / 977);
        std::vector<uint8_t> got = want;
        std::memmove(want.data() + 17, want.data() + 17 + c.shift, static_cast<size_t>(c.bytes));
        reglib_internal::move_down(pool, got.data() + 17, got.data() + 17 + c.shift, c.bytes);
        EXPECT_TRUE(got == want) << c.bytes << " bytes by " << c.shift;
    }
}


TEST(WarpImageThreaded, StripesAndFallbacksGiveTheSameBytes) {
    const int32_t w = 64, h = 5;
    const auto src = ramp(w, h);
    const float t[6] = {0.99f, 0.01f, 0.7f, -0.01f, 1.01f, 0.3f};
    warpStripeJob job{};
    job.width = w;
    job.height = h;
    job.newW = w;
    job.newH = h;
    job.samplesPerPixel = 3;
    job.bitsPerSample = 8;
    job.order = kOrder0;
    job.table = t;
    job.source = src.data();
    std::vector<uint8_t> one(src.size()), many(src.size(), 1), failing(src.size(), 2);
    job.output = one.data();
    ASSERT_EQ(warp_image_threaded(1, job), h);
    job.output = many.data();
    ASSERT_EQ(warp_image_threaded(8, job), h);  // more threads than rows: the last one does them all
    EXPECT_EQ(one, many);

    imaging_core::set_worker_start_failure_after(2);
    job.output = failing.data();
    EXPECT_EQ(warp_image_threaded(4, job), h);
    imaging_core::set_worker_start_failure_after(-1);
    EXPECT_EQ(one, failing);
}

}  // namespace
