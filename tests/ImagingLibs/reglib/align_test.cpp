/*
 * Exercises the reglib registration entry points: the tile grid, the brightness-ordered choice of
 * reference, and rt_align_estimate and rt_align on flat, invalid, synthetic and real brackets. The
 * synthetic bracket is one photo resampled per shot with a known rotation, shift and gain, and
 * Synthetic::truth gives the exact mapping that each estimated chain should reproduce through
 * map_through_chain. Further tests compare crop sizes and packing with the estimate, require
 * identical output across thread counts and injected failures, follow stop requests and progress
 * reports through the callback, and check 16-bit input and the fallback when the crop would keep
 * too little. Tests that need photos skip when they can't be loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "photo.h"
#include "reglib/reglib.h"
#include "reglib/warp.h"
#include "support/test_paths.h"
#include "sample_search.h"
#include "core/band_runner.h"

namespace {

using reglib_test::Photo;

class Align : public ::testing::Test {
protected:
    // Tracing is on only when REGLIB_TRACE is set in the environment; TearDown switches it back on
    // after each test.
    void SetUp() override { reglib_set_trace(getenv("REGLIB_TRACE") != nullptr); }
    void TearDown() override { reglib_set_trace(true); }
};

TEST_F(Align, TileGrid) {
    struct Case {
        // Expected tile count, tiles across and down, and the grid's offsets.
        int32_t w, h, tiles, tilesX, tilesY, offsetX, offsetY;
    } cases[] = {
        {1024, 768, 1, 1, 1, 0, 0},  {1300, 1024, 2, 2, 1, 0, 0}, {1200, 1024, 1, 1, 1, 88, 0},
        {1080, 720, 1, 1, 1, 28, 0}, {1024, 1100, 1, 1, 1, 0, 76}, {2100, 900, 2, 2, 1, 26, 0},
        {0, 10, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TileGrid g;
        EXPECT_EQ(make_tile_grid(c.w, c.h, &g), c.tiles) << c.w << "x" << c.h;
        // A zero width yields no tiles, and then the grid fields are left unchecked.
        if (!c.tiles) continue;
        EXPECT_EQ(g.tilesX, c.tilesX) << c.w << "x" << c.h;
        EXPECT_EQ(g.tilesY, c.tilesY) << c.w << "x" << c.h;
        EXPECT_EQ(g.offsetX, c.offsetX) << c.w << "x" << c.h;
        EXPECT_EQ(g.offsetY, c.offsetY) << c.w << "x" << c.h;
    }
}

TEST_F(Align, ReferenceIsTheBrightestAndTiesKeepIndexOrder) {
    // Four 2 x 1 grey images: sums 2 x 100, 2 x 200, 2 x 100, 2 x 50.
    const uint8_t v[4] = {100, 200, 100, 50};
    std::vector<uint8_t> set;
    for (uint8_t x : v) set.insert(set.end(), 6, x);
    float mean[4];
    int32_t order[4];
    // The call returns the image count. The order is brightest first: image 1 at 200, then the tie
    // at 100 in index order (0 before 2), then image 3 at 50.
    EXPECT_EQ(choose_reference_image(4, 2, 1, 3, 8, set.data(), mean, order), 4);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(order[3], 3);
    // The mean is per sample, so 2 x 3 samples of 200 give 200.
    EXPECT_FLOAT_EQ(mean[1], 200.0f);

    // A white 16-bit image of 2048 x 1536 sums past 2^31.
    std::vector<uint16_t> white(2048 * 1536 * 3 * 2, 65535);
    std::fill(white.begin() + 2048 * 1536 * 3, white.end(), 30000);
    EXPECT_EQ(choose_reference_image(2, 2048, 1536, 3, 16, reinterpret_cast<const uint8_t*>(white.data()), mean, order),
              2);
    // The 16-bit mean is reported on the 8-bit scale, with 65535 giving 255.
    EXPECT_FLOAT_EQ(mean[0], 255.0f);
    EXPECT_EQ(order[0], 0);
}

// A flat, featureless bracket and single shots: no model, and nothing lost, the last row and column included.
TEST_F(Align, WithoutKeypointsTheShotsStayUsable) {
    const int32_t w = 200, h = 150;
    for (int32_t n : {1, 3}) {
        std::vector<uint8_t> set;
        // Each shot is flat grey at its own level (100, 120, 140), with no keypoints to find.
        for (int32_t i = 0; i < n; ++i) set.insert(set.end(), static_cast<size_t>(w) * h * 3, 100 + 20 * i);
        const std::vector<uint8_t> before = set;
        int32_t size[2] = {0, 0};
        // rt_align returns 0 and keeps the full size when nothing can be estimated.
        EXPECT_EQ(rt_align(4, w / 10, h / 10, 1, n, w, h, 3, 8, size, set.data(), nullptr), 0) << n;
        EXPECT_EQ(size[0], w);
        EXPECT_EQ(size[1], h);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const size_t at = ((static_cast<size_t>(i) * h + y) * w + x) * 3;
                    ASSERT_EQ(set[at], before[at]) << "image " << i << " at " << x << "," << y;
                }
    }
}

TEST_F(Align, RejectsEmptyAndUnsupportedInput) {
    uint8_t px[3] = {1, 2, 3};
    int32_t size[2] = {0, 0};
    // Rejected in turn, each with -1: zero width, 12-bit samples and zero images.
    EXPECT_EQ(rt_align(1, 0, 0, 1, 1, 0, 1, 3, 8, size, px, nullptr), -1);
    EXPECT_EQ(rt_align(1, 0, 0, 1, 1, 1, 1, 3, 12, size, px, nullptr), -1);
    EXPECT_EQ(rt_align(1, 0, 0, 1, 0, 1, 1, 3, 8, size, px, nullptr), -1);
}

// Bracket of three shots cut from one photo: shot i shows the photo at R(angle)(u - c) + c + shift + cut.
struct Synthetic {
    int32_t w = 960, h = 640;
    std::vector<uint8_t> set;
    // Shot 0 is the unrotated, unshifted reference, and the falling gains make it the brightest,
    // so it stays first in the estimated order.
    double angle[3] = {0.0, 0.4, -0.3};  // degrees
    double tx[3] = {0.0, 6.5, -5.0}, ty[3] = {0.0, -4.25, 3.5};
    double gain[3] = {1.0, 0.6, 0.35};

    // True chain of shot i: reference point q -> R^-1 (q - c - t) + c.
    void truth(int32_t i, double x, double y, double* X, double* Y) const {
        // Negating the angle inverts the rotation about the centre c once the shift is removed.
        const double a = -angle[i] * M_PI / 180.0, cx = w / 2.0, cy = h / 2.0;
        const double u = x - cx - tx[i], v = y - cy - ty[i];
        *X = std::cos(a) * u - std::sin(a) * v + cx;
        *Y = std::sin(a) * u + std::cos(a) * v + cy;
    }
};

std::optional<Synthetic> makeSynthetic() {
    // Loaded once and shared by every test that builds the bracket.
    static const std::optional<Photo> photo = reglib_test::loadTestPhoto("brackets/OldHouse/OldHouse2.jpg");
    if (!photo) return std::nullopt;
    Synthetic s;
    for (int i = 0; i < 3; ++i) {
        const double a = s.angle[i] * M_PI / 180.0, cx = s.w / 2.0, cy = s.h / 2.0;
        // Row-major 2 x 3 affine from shot to photo coordinates: rotate about the centre, then add
        // the shot's shift and a fixed (60, 40) cut into the photo.
        const double m[6] = {std::cos(a), -std::sin(a), -std::cos(a) * cx + std::sin(a) * cy + cx + s.tx[i] + 60,
                             std::sin(a), std::cos(a), -std::sin(a) * cx - std::cos(a) * cy + cy + s.ty[i] + 40};
        const auto shot = reglib_test::resampleAffine(*photo, s.w, s.h, m, s.gain[i]);
        s.set.insert(s.set.end(), shot.begin(), shot.end());
    }
    return s;
}

TEST_F(Align, SyntheticBracketIsAlignedAtTheCornersAndCroppedToTheCommonArea) {
    const auto s = makeSynthetic();
    if (!s) VB_SKIP_WITHOUT_TESTDATA();
    alignEstimate e;
    ASSERT_EQ(rt_align_estimate(8, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 8, 0, s->set.data(), nullptr, &e), 0);
    // The gains fall from shot 0 to shot 2, so the brightness order is the index order.
    ASSERT_EQ(e.order, (std::vector<int32_t>{0, 1, 2}));
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    // For each non-reference rank, the four image corners mapped through the estimated chain must
    // land within half a pixel of the truth.
    for (int32_t j = 1; j < 3; ++j)
        for (double x : {0.0, double(s->w)})
            for (double y : {0.0, double(s->h)}) {
                double ex, ey, tx, ty;
                map_through_chain(j, e.table.data(), e.order.data(), &ex, &ey, x, y);
                s->truth(e.order[j], x, y, &tx, &ty);
                EXPECT_LT(std::hypot(ex - tx, ey - ty), 0.5) << "shot " << e.order[j] << " corner " << x << "," << y;
                // Tracks how far each true corner moves from its own image corner, starting from
                // the reference's zero, so maxX - minX is the width that the shots don't share.
                minX = std::min(minX, tx - (x ? s->w : 0));
                maxX = std::max(maxX, tx - (x ? s->w : 0));
                minY = std::min(minY, ty - (y ? s->h : 0));
                maxY = std::max(maxY, ty - (y ? s->h : 0));
            }
    // At least the box that the true corners leave, and inside every shot (the warp reads down to -1, where the
    // truncated crop origin can put the first column).
    EXPECT_GE(e.newWidth, s->w - std::ceil(maxX - minX) - 1);
    EXPECT_GE(e.newHeight, s->h - std::ceil(maxY - minY) - 1);
    // Every crop corner, moved by the truncated minimum shift, must fall inside every shot, where
    // just above -1 still counts as inside.
    for (int32_t i = 0; i < 3; ++i)
        for (double x : {0.0, double(e.newWidth - 1)})
            for (double y : {0.0, double(e.newHeight - 1)}) {
                double X, Y;
                s->truth(i, x - static_cast<int32_t>(e.minShiftX), y - static_cast<int32_t>(e.minShiftY), &X, &Y);
                EXPECT_GT(X, -1.0) << i;
                EXPECT_GT(Y, -1.0) << i;
                EXPECT_LT(X, s->w) << i;
                EXPECT_LT(Y, s->h) << i;
            }

    // The warp packs the cropped shots; white appears only on their last row and column.
    std::vector<uint8_t> set = s->set;
    int32_t size[2] = {0, 0};
    // Success is zero or more here, and the cropped size comes back in size.
    EXPECT_GE(rt_align(8, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 8, size, set.data(), nullptr), 0);
    EXPECT_EQ(size[0], e.newWidth);
    EXPECT_EQ(size[1], e.newHeight);
    const int32_t nw = size[0], nh = size[1];
    for (int32_t i = 0; i < 3; ++i) {
        int32_t inner = 0;
        for (int32_t y = 0; y < nh - 1; ++y)
            for (int32_t x = 0; x < nw - 1; ++x) {
                const uint8_t* p = &set[((static_cast<size_t>(i) * nh + y) * nw + x) * 3];
                // In the darkened shots (gain below 1) white is fill rather than scene, so only
                // those shots are counted.
                inner += p[0] == 255 && p[1] == 255 && p[2] == 255 && s->gain[i] < 1.0;
            }
        EXPECT_EQ(inner, 0) << "white pixels inside shot " << i;
    }
}

TEST_F(Align, OutputIsRepeatableAndIndependentOfTheThreadCount) {
    const auto s = makeSynthetic();
    if (!s) VB_SKIP_WITHOUT_TESTDATA();
    // NoThreadStarts makes worker starts fail from the first one on; EveryUnfinishedFitTakenToFail
    // sets the long-fit evaluation limit to 1.
    enum Setting { Plain, NoThreadStarts, EveryUnfinishedFitTakenToFail };
    const struct {
        int32_t threads;
        Setting setting;
    } runs[] = {{1, Plain}, {8, Plain}, {8, Plain}, {3, Plain}, {8, NoThreadStarts},
                {8, EveryUnfinishedFitTakenToFail}, {2, EveryUnfinishedFitTakenToFail}};
    std::vector<uint8_t> first;
    for (const auto& run : runs) {
        if (run.setting == NoThreadStarts)  // the calling thread does all the work
            imaging_core::set_worker_start_failure_after(0);
        if (run.setting == EveryUnfinishedFitTakenToFail)  // the sample search steps back whenever one succeeds
            reglib_internal::sample_search_set_long_fit_evaluations(1);
        std::vector<uint8_t> set = s->set;
        int32_t size[2] = {0, 0};
        const int32_t rc = rt_align(run.threads, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 8, size, set.data(), nullptr);
        // Both injections are reset before the assertion, so an early return can't leave them
        // active for later runs or tests.
        imaging_core::set_worker_start_failure_after(-1);
        reglib_internal::sample_search_set_long_fit_evaluations(-1);
        ASSERT_GE(rc, 0);
        // The first run's output is the reference that every other run must match byte for byte.
        if (first.empty()) first = set;
        EXPECT_TRUE(set == first) << run.threads << " threads, setting " << run.setting;
    }
}

// Each shot ends at its place in index order, at the output size, as its own warp gives it, whichever shot is
// the brightest: here the last shot is, the first comes second.
TEST_F(Align, EveryShotIsPackedInIndexOrderWhateverTheBrightnessOrder) {
    const auto s = makeSynthetic();
    if (!s) VB_SKIP_WITHOUT_TESTDATA();
    const size_t shot = static_cast<size_t>(s->w) * s->h * 3;
    std::vector<uint8_t> set;
    // Reorders the shots so the set holds original shots 1, 2, 0. The full-gain shot is now image
    // 2, and the gain-0.6 shot, now image 0, is second brightest; hence the order {2, 0, 1}.
    for (int32_t from : {1, 2, 0})
        set.insert(set.end(), s->set.begin() + from * shot, s->set.begin() + (from + 1) * shot);
    alignEstimate e;
    ASSERT_EQ(rt_align_estimate(4, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 8, 0, set.data(), nullptr, &e), 0);
    ASSERT_EQ(e.order, (std::vector<int32_t>{2, 0, 1}));
    std::vector<uint8_t> aligned = set;
    int32_t size[2] = {0, 0};
    ASSERT_GE(rt_align(4, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 8, size, aligned.data(), nullptr), 0);
    ASSERT_EQ(size[0], e.newWidth);
    ASSERT_LT(size[0], s->w);
    const size_t packed = static_cast<size_t>(e.newWidth) * e.newHeight * 3;
    for (int32_t j = 0; j < 3; ++j) {
        const int32_t image = e.order[j];
        std::vector<uint8_t> expected(packed);
        // Warps rank j's shot on its own, from its place in the input (offset image x shot), into
        // a fresh buffer: the result the packed output must hold at slot image.
        warp_image(s->w, s->h, e.newWidth, 0, e.newHeight, 3, 8, static_cast<int32_t>(e.minShiftX),
                   static_cast<int32_t>(e.minShiftY), 1, e.order.data(), e.table.data(), j,
                   static_cast<int64_t>(image) * shot, set.data(), expected.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), aligned.begin() + image * packed)) << image;
    }
}

TEST_F(Align, AffineModelPacksTheCroppedShots) {
    const auto s = makeSynthetic();
    if (!s) VB_SKIP_WITHOUT_TESTDATA();
    alignEstimate e;
    // The fourth argument is 0 here, against 1 elsewhere, and the table then holds 6 coefficients
    // per shot.
    ASSERT_EQ(rt_align_estimate(2, s->w / 10, s->h / 10, 0, 3, s->w, s->h, 3, 8, 0, s->set.data(), nullptr, &e), 0);
    for (int32_t i = 1; i < 3; ++i) {
        // Each shot's row is a 2 x 3 affine, applied at (300, 200) and compared with the truth
        // within a pixel.
        const float* p = &e.table[6 * i];
        double tx, ty;
        s->truth(i, 300, 200, &tx, &ty);
        EXPECT_LT(std::hypot(p[0] * 300 + p[1] * 200 + p[2] - tx, p[3] * 300 + p[4] * 200 + p[5] - ty), 1.0) << i;
    }
    std::vector<uint8_t> set = s->set;
    int32_t size[2] = {0, 0};
    EXPECT_GE(rt_align(2, s->w / 10, s->h / 10, 0, 3, s->w, s->h, 3, 8, size, set.data(), nullptr), 0);
    EXPECT_EQ(size[0], e.newWidth);
    EXPECT_LT(size[0], s->w);
}

// 16-bit samples lose their low byte before detection, so v * 257 gives the 8-bit transforms exactly.
TEST_F(Align, SixteenBitShotsAlignLikeTheirEightBitTwins) {
    const auto s = makeSynthetic();
    if (!s) VB_SKIP_WITHOUT_TESTDATA();
    std::vector<uint16_t> wide(s->set.size());
    // Each 8-bit v becomes v x 257, so 255 maps to 65535 and dropping the low byte gives v back.
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint16_t>(s->set[i] * 257);
    auto* bytes = reinterpret_cast<uint8_t*>(wide.data());
    alignEstimate e8, e16;
    ASSERT_EQ(rt_align_estimate(4, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 8, 0, s->set.data(), nullptr, &e8), 0);
    ASSERT_EQ(rt_align_estimate(4, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 16, 0, bytes, nullptr, &e16), 0);
    // The tables must be exactly equal, not just close.
    EXPECT_EQ(e8.table, e16.table);
    int32_t size[2] = {0, 0};
    ASSERT_GE(rt_align(4, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 16, size, bytes, nullptr), 0);
    EXPECT_EQ(size[0], e8.newWidth);
    EXPECT_EQ(size[1], e8.newHeight);
    // The reference (shot 0) is copied through the identity: its samples survive untouched.
    const int32_t nw = size[0], shiftX = static_cast<int32_t>(e8.minShiftX), shiftY = static_cast<int32_t>(e8.minShiftY);
    for (int32_t y : {10, 200, 400})
        for (int32_t x : {10, 300, 600}) {
            const size_t out = (static_cast<size_t>(y) * nw + x) * 3;
            const size_t in = (static_cast<size_t>(y - shiftY) * s->w + (x - shiftX)) * 3;
            EXPECT_EQ(wide[out], s->set[in] * 257) << x << "," << y;
        }
}

TEST_F(Align, FullSizeIsKeptOnRequest) {
    const auto s = makeSynthetic();
    if (!s) VB_SKIP_WITHOUT_TESTDATA();
    std::vector<uint8_t> set = s->set;
    // A nonzero size[0] on entry asks for the full frame instead of the crop.
    int32_t size[2] = {1, 0};
    EXPECT_GE(rt_align(4, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 8, size, set.data(), nullptr), 0);
    EXPECT_EQ(size[0], s->w);
    EXPECT_EQ(size[1], s->h);
}

TEST_F(Align, StopRequests) {
    const auto s = makeSynthetic();
    if (!s) VB_SKIP_WITHOUT_TESTDATA();
    // Stop at the first report (pair pass): nothing changes. Stop at the last report (warp): sizeOut stays.
    for (int32_t stopAt : {1, 5}) {
        std::vector<uint8_t> set = s->set;
        int32_t size[2] = {0, 0};
        int32_t calls = 0;
        // Raises the stop flag on the stopAt-th report; rt_align then returns -1000 and leaves
        // size[0] at 0.
        progressCallback cb = [&](int32_t* stop, float) {
            if (++calls == stopAt) *stop = 1;
        };
        EXPECT_EQ(rt_align(4, s->w / 10, s->h / 10, 1, 3, s->w, s->h, 3, 8, size, set.data(), cb), -1000) << stopAt;
        EXPECT_EQ(size[0], 0);
        if (stopAt == 1) {
            EXPECT_TRUE(set == s->set);
        }
    }
}

// Progress: one report per tile of each pair, ((k - 1) nTiles + 1 + t) x 0.9 / (nTiles (n - 1)), then the
// later stages, never falling and ending at 1 at most.
TEST_F(Align, ProgressRisesPerTileOfEachPair) {
    struct Case {
        int32_t w, h, n;
        std::vector<float> pairPass;  // the first reports
    } cases[] = {
        {300, 200, 3, {0.45f, 0.9f}},                       // one tile
        {1400, 400, 3, {0.225f, 0.45f, 0.675f, 0.9f}},      // two tiles across (the rest is above 256)
        {300, 200, 5, {0.225f, 0.45f, 0.675f, 0.9f}},       // one tile, four pairs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.n);
        // Flat shots yield no model, so every stage runs quickly and only the sequence of reports
        // matters.
        std::vector<uint8_t> set(static_cast<size_t>(c.n) * c.w * c.h * 3, 100);  // flat: quick, no models
        std::vector<float> fractions;
        int32_t size[2] = {0, 0};
        // The return value is not checked; only the reports are.
        rt_align(2, c.w / 10, c.h / 10, 1, c.n, c.w, c.h, 3, 8, size, set.data(),
                 [&](int32_t*, float f) { fractions.push_back(f); });
        ASSERT_GE(fractions.size(), c.pairPass.size());
        for (size_t i = 0; i < c.pairPass.size(); ++i) EXPECT_FLOAT_EQ(fractions[i], c.pairPass[i]) << i;
        // Reports may repeat but never fall.
        for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]) << i;
        EXPECT_LE(fractions.back(), 1.0f);
    }
}

// Five shots, each 57 pixels (19% of the width) further right: the chain would keep less than 30% of the width.
TEST_F(Align, ACropKeepingTooLittleCancelsTheAlignment) {
    static const std::optional<Photo> photo = reglib_test::loadTestPhoto("brackets/OldHouse/OldHouse2.jpg");
    if (!photo) VB_SKIP_WITHOUT_TESTDATA();
    const int32_t w = 300, h = 200, n = 5;
    std::vector<uint8_t> set;
    for (int i = 0; i < n; ++i) {
        // Shot i is the photo at an offset of 200 + 57 i across and 300 down, unrotated, with its
        // gain 0.1 lower for each step.
        const double m[6] = {1, 0, 200.0 + 57 * i, 0, 1, 300};
        const auto shot = reglib_test::resampleAffine(*photo, w, h, m, 1.0 - 0.1 * i);
        set.insert(set.end(), shot.begin(), shot.end());
    }
    alignEstimate e;
    // Over four steps the shots drift 4 x 57 = 228 pixels, which would leave 72 of 300 columns, or
    // 24%.
    ASSERT_EQ(rt_align_estimate(4, 80, 20, 1, n, w, h, 3, 8, 0, set.data(), nullptr, &e), 0);
    // The estimate falls back to the full frame, zero shifts and an identity table of 8
    // coefficients per shot.
    EXPECT_EQ(e.newWidth, w);
    EXPECT_EQ(e.newHeight, h);
    EXPECT_EQ(e.minShiftX, 0.0f);
    EXPECT_EQ(e.maxShiftX, 0.0f);
    for (int32_t i = 0; i < n; ++i) {
        const float* p = &e.table[8 * i];
        const float identity[8] = {1, 0, 0, 0, 1, 0, 0, 0};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(p[k], identity[k]) << i;
    }
    int32_t size[2] = {0, 0};
    // rt_align then returns 0 and keeps the full width.
    EXPECT_EQ(rt_align(4, 80, 20, 1, n, w, h, 3, 8, size, set.data(), nullptr), 0);
    EXPECT_EQ(size[0], w);
}

TEST_F(Align, RegisteredRealBracketsComeOutNearTheIdentity) {
    for (const char* name : {"OldHouse", "Flowers"}) {
        std::vector<uint8_t> set;
        int32_t w = 0, h = 0;
        for (int i = 1; i <= 3; ++i) {
            // Each bracket's shots are name1.jpg to name3.jpg in the bracket's own folder.
            const auto p = reglib_test::loadTestPhoto(std::string("brackets/") + name + "/" + name +
                                                      std::to_string(i) + ".jpg");
            if (!p) VB_SKIP_WITHOUT_TESTDATA();
            w = p->width;
            h = p->height;
            set.insert(set.end(), p->rgb.begin(), p->rgb.end());
        }
        alignEstimate e;
        ASSERT_EQ(rt_align_estimate(8, w / 10, h / 10, 1, 3, w, h, 3, 8, 0, set.data(), nullptr, &e), 0);
        for (int32_t j = 1; j < 3; ++j)
            for (double x : {0.0, double(w)})
                for (double y : {0.0, double(h)}) {
                    double ex, ey;
                    map_through_chain(j, e.table.data(), e.order.data(), &ex, &ey, x, y);
                    // Every corner mapped through each chain must stay within 1.5 pixels of where
                    // it started.
                    EXPECT_LT(std::hypot(ex - x, ey - y), 1.5) << name << " rank " << j << " corner " << x << "," << y;
                }
        // The crop may lose at most 3 columns and 3 rows.
        EXPECT_GE(e.newWidth, w - 3) << name;
        EXPECT_GE(e.newHeight, h - 3) << name;

        // Any sub-pixel motion makes the crop drop a whole last column and row, so no white line is painted
        // there: the last column and row hold no more white than their neighbours.
        int32_t size[2] = {0, 0};
        ASSERT_GE(rt_align(8, w / 10, h / 10, 1, 3, w, h, 3, 8, size, set.data(), nullptr), 0);
        const int32_t nw = size[0], nh = size[1];
        // Tells whether one pixel of shot i in the packed, cropped set is pure white (255, 255,
        // 255).
        auto white = [&](int32_t i, int32_t x, int32_t y) {
            const uint8_t* p = &set[((static_cast<size_t>(i) * nh + y) * nw + x) * 3];
            return p[0] == 255 && p[1] == 255 && p[2] == 255 ? 1 : 0;
        };
        for (int32_t i = 0; i < 3; ++i) {
            int32_t lastCol = 0, prevCol = 0, lastRow = 0, prevRow = 0;
            for (int32_t y = 0; y < nh; ++y) {
                lastCol += white(i, nw - 1, y);
                prevCol += white(i, nw - 2, y);
            }
            for (int32_t x = 0; x < nw; ++x) {
                lastRow += white(i, x, nh - 1);
                prevRow += white(i, x, nh - 2);
            }
            // Two pixels of slack allow for white that the scene itself has in the last column or
            // row.
            EXPECT_LE(lastCol, prevCol + 2) << name << " shot " << i;
            EXPECT_LE(lastRow, prevRow + 2) << name << " shot " << i;
        }
    }
}

}  // namespace
