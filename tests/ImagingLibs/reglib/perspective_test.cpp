#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "reglib/perspective.h"
#include "sample_search.h"
#include "reglib/reglib.h"
#include "stoppable_fit.h"

namespace {

void apply(const float* p, double x, double y, double* X, double* Y) {
    const double w = x * (p[6] / 100000.0) + y * (p[7] / 100000.0) + 1.0;
    *X = (p[0] * x + p[1] * y + p[2]) / w;
    *Y = (p[3] * x + p[4] * y + p[5]) / w;
}

// Largest distance between the images of a w x h rectangle's corners under two transforms.
double cornerDistance(const float* a, const float* b, double w, double h) {
    double worst = 0;
    for (double x : {0.0, w})
        for (double y : {0.0, h}) {
            double ax, ay, bx, by;
            apply(a, x, y, &ax, &ay);
            apply(b, x, y, &bx, &by);
            worst = std::max(worst, std::hypot(ax - bx, ay - by));
        }
    return worst;
}

class Perspective : public ::testing::Test {
protected:
    void SetUp() override { reglib_set_trace(getenv("REGLIB_TRACE") != nullptr); }
    void TearDown() override { reglib_set_trace(true); }
};

TEST_F(Perspective, FitHomographyThroughFourPairs) {
    float p[8];
    ASSERT_EQ(fit_homography(p, 0, 0, 10, 20, 1000, 0, 1015, 18, 0, 1000, 5, 1012, 1000, 1000, 1020, 1030), 1);
    const double src[4][2] = {{0, 0}, {1000, 0}, {0, 1000}, {1000, 1000}};
    const double dst[4][2] = {{10, 20}, {1015, 18}, {5, 1012}, {1020, 1030}};
    for (int i = 0; i < 4; ++i) {
        double X, Y;
        apply(p, src[i][0], src[i][1], &X, &Y);
        EXPECT_NEAR(X, dst[i][0], 1e-2) << i;
        EXPECT_NEAR(Y, dst[i][1], 1e-2) << i;
    }
    float untouched[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(fit_homography(untouched, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 5, 9, 5, 9), -1);
    for (float v : untouched) EXPECT_EQ(v, 7);
}

TEST_F(Perspective, FitHomographyReportsAPoorFitButWritesIt) {
    // The fourth point folds the square: no perspective transform comes close.
    float p[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(fit_homography(p, 0, 0, 0, 0, 1000, 0, 1000, 0, 0, 1000, 0, 1000, 1000, 1000, 100, 100), -1);
    EXPECT_NE(p[0], 7);
}

TEST_F(Perspective, AStoppedFitFailsAndAnIdleStopChangesNothing) {
    float plain[8], idle[8], stopped[8];
    ASSERT_EQ(fit_homography(plain, 0, 0, 10, 20, 1000, 0, 1015, 18, 0, 1000, 5, 1012, 1000, 1000, 1020, 1030), 1);
    int polls = 0;
    const FitStop never{[](const void* n) { return ++*static_cast<int*>(const_cast<void*>(n)) < 0; }, &polls};
    const FourPairs square{{0, 1000, 0, 1000}, {0, 0, 1000, 1000}, {10, 1015, 5, 1020}, {20, 18, 1012, 1030}};
    ASSERT_EQ(fit_homography_until(never, idle, square), 1);
    EXPECT_GT(polls, 8);  // polled at every evaluation
    for (int i = 0; i < 8; ++i) EXPECT_EQ(idle[i], plain[i]) << i;
    const FitStop always{[](const void*) { return true; }, nullptr};
    EXPECT_EQ(fit_homography_until(always, stopped, square), -1);
}

TEST_F(Perspective, InvertHomography) {
    const float identity[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    float inv[8];
    ASSERT_EQ(invert_homography(identity, inv), 1);
    EXPECT_LT(cornerDistance(inv, identity, 1000, 1000), 1e-2);

    const float shift[8] = {1, 0, 12, 0, 1, -30, 0, 0}, back[8] = {1, 0, -12, 0, 1, 30, 0, 0};
    ASSERT_EQ(invert_homography(shift, inv), 1);
    EXPECT_LT(cornerDistance(inv, back, 1000, 1000), 1e-2);

    // A transform with a perspective term: inverse after transform is the identity up to the integer corners.
    const float t[8] = {1.01f, 0.02f, 5, -0.01f, 0.99f, 3, 0.5f, -0.3f};
    ASSERT_EQ(invert_homography(t, inv), 1);
    for (double x : {100.0, 700.0})
        for (double y : {200.0, 900.0}) {
            double X, Y, bx, by;
            apply(t, x, y, &X, &Y);
            apply(inv, X, Y, &bx, &by);
            EXPECT_NEAR(bx, x, 1.5);
            EXPECT_NEAR(by, y, 1.5);
        }
}

TEST_F(Perspective, AnglesAndCornerPenalty) {
    EXPECT_NEAR(angle_between(0, 0, 10, 0, 0, 5), 90.0f, 1e-4);
    EXPECT_NEAR(angle_between(0, 0, 10, 0, 7, 7), 45.0f, 1e-3);
    EXPECT_EQ(angle_between(0, 0, 0, 0, 7, 7), 0.0f);  // no direction: no NaN

    const double identity[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    float shift[4], change[4], tl, tr, br, bl;
    corner_geometry(640, 480, nullptr, identity, shift, change, &tl, &tr, &br, &bl);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shift[i], 0);
        EXPECT_NEAR(change[i], 0, 1e-4);
    }
    for (float a : {tl, tr, br, bl}) EXPECT_NEAR(a, 90, 1e-3);

    const float t[8] = {1.01f, 0.02f, 5, -0.01f, 0.99f, 3, 0.5f, -0.3f};
    const double same[8] = {1.01f, 0.02f, 5, -0.01f, 0.99f, 3, 0.5f, -0.3f};
    EXPECT_EQ(corner_penalty(640, 480, t, same, 200, 1), 0.0f);
    const double moved[8] = {1.01f, 0.02f, 5 + 201, -0.01f, 0.99f, 3, 0.5f, -0.3f};
    const float plain[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    const double moved201[8] = {1, 0, 201, 0, 1, 0, 0, 0};
    EXPECT_NEAR(corner_penalty(640, 480, plain, moved201, 200, 1), 1604.0f, 1e-2);
    EXPECT_GT(corner_penalty(640, 480, t, moved, 200, 1), 0.0f);
    // Edge angles beyond the limit cost 30000 per degree.
    const double sheared[8] = {1, 0.05, 0, 0, 1, 0, 0, 0};
    const float expectAngle = static_cast<float>(std::atan(0.05) * 180 / M_PI);
    EXPECT_NEAR(corner_penalty(640, 480, nullptr, sheared, 200, 1),
                2 * (expectAngle - 1) * 30000 + 2 * (0.05f * 480) * (0.05f * 480) * 0, 30.0f);
}

struct Matches {
    std::vector<int32_t> x1, y1, x2, y2;
    std::vector<float> score;
    int32_t count() const { return static_cast<int32_t>(x1.size()); }
};

Matches through(const float* t, int32_t n, int32_t w, int32_t h, int32_t outliers = 0) {
    Matches m;
    uint32_t s = 5;
    auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = 10 + static_cast<int32_t>(next() % (w - 20)), y = 10 + static_cast<int32_t>(next() % (h - 20));
        double X, Y;
        apply(t, x, y, &X, &Y);
        const bool bad = i % 7 == 3 && outliers-- > 0;
        m.x1.push_back(x);
        m.y1.push_back(y);
        m.x2.push_back(static_cast<int32_t>(std::lround(X)) + (bad ? 25 : 0));
        m.y2.push_back(static_cast<int32_t>(std::lround(Y)) - (bad ? 13 : 0));
        m.score.push_back(0.05f * static_cast<float>(next() % 40));
    }
    return m;
}

float run(const Matches& m, int32_t w, int32_t h, float brightness, float* p, int32_t* flag,
          const float* guess = nullptr) {
    std::srand(0);
    MAX_MATCHES = 60;
    return find_at9(w, h, m.count(), m.x1.data(), m.y1.data(), m.x2.data(), m.y2.data(), m.score.data(), brightness,
                    p, nullptr, 1, 2, 0, guess, flag);
}

TEST_F(Perspective, FindAt9RecoversAKnownTransform) {
    const float truth[8] = {1.004f, 0.012f, 7.5f, -0.011f, 0.998f, -4.25f, 0.4f, -0.25f};
    for (int32_t outliers : {0, 5}) {
        const Matches m = through(truth, 40, 640, 480, outliers);
        float p[8];
        int32_t flag = -1;
        const float err = run(m, 640, 480, 100, p, &flag);
        EXPECT_GE(err, 0.0f) << outliers;
        EXPECT_LT(err, 2.0f) << outliers;
        EXPECT_EQ(flag, 0) << outliers;
        EXPECT_LT(cornerDistance(p, truth, 640, 480), 1.0) << outliers;
    }
}

// The repair passes start from another pair's transform: matches far off that guess (beyond 10 times the
// closest one) are dropped first, down to 8, and the hypotheses must stay within 200 pixels of it at every
// corner. The outliers must not survive into the error per point.
TEST_F(Perspective, FindAt9WithAGuess) {
    const float truth[8] = {1.002f, 0.01f, -6.0f, -0.008f, 1.0f, 3.5f, 0.2f, 0.1f};
    const float guess[8] = {1.0f, 0.0f, -4.0f, 0.0f, 1.0f, 2.0f, 0.0f, 0.0f};
    const Matches m = through(truth, 40, 640, 480, 4);
    float p[8];
    int32_t flag = -1;
    const float err = run(m, 640, 480, 100, p, &flag, guess);
    EXPECT_GE(err, 0.0f);
    EXPECT_LT(err, 2.0f);
    EXPECT_LT(cornerDistance(p, guess, 640, 480), 200.0);
    for (float v : p) EXPECT_TRUE(std::isfinite(v));
}

// A sample search over one pair's matches on a 640 x 480 frame, drawing from a fresh sequence.
void searchMatches(const std::vector<int32_t>& x1, const std::vector<int32_t>& y1, const std::vector<int32_t>& x2,
                   const std::vector<int32_t>& y2, float brightness, int32_t threads, ModelSearchState& draws,
                   reglib_internal::SampleSearchResult* out) {
    const int32_t n = static_cast<int32_t>(x1.size());
    reglib_internal::SampleSearchInput in;
    in.width = 640;
    in.height = 480;
    in.x1 = x1.data();
    in.y1 = y1.data();
    in.x2 = x2.data();
    in.y2 = y2.data();
    in.ranked = in.maxMatches = n;
    in.iterMax = n - 1;
    in.brightness = brightness;
    in.draws = &draws;
    reglib_internal::sample_search(in, threads, out);
}

// A pair whose first stage finds one well-supported anchor: in the dark (mean luma under 40) that is enough,
// in brighter light the search needs three such anchors and goes on to the affine stage. Which stage ended
// the search shows in the random draws it took.
TEST_F(Perspective, DarkPairsAcceptTheFirstStageOnOneGoodAnchor) {
    const int32_t n = 40;
    std::vector<int32_t> x1(n), y1(n), x2(n), y2(n);
    uint32_t s = 1;
    auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
    for (int32_t i = 0; i < n; ++i) {
        x1[i] = 20 + static_cast<int32_t>(next() % 600);
        y1[i] = 20 + static_cast<int32_t>(next() % 440);
        const bool inlier = i % 7 == 0;  // six matches share a shift; the rest are scattered
        x2[i] = inlier ? x1[i] + 3 : 20 + static_cast<int32_t>(next() % 600);
        y2[i] = inlier ? y1[i] + 2 : 20 + static_cast<int32_t>(next() % 440);
    }
    struct Outcome {
        int32_t largest, wellSupported, nextDraw;
        bool consensus;
    };
    auto search = [&](float brightness) {
        ModelSearchState draws(n);
        reglib_internal::SampleSearchResult out;
        searchMatches(x1, y1, x2, y2, brightness, 2, draws, &out);
        Outcome o{out.largest, 0, draws.next(), out.toConsensus};
        for (const auto& r : out.rows) o.wellSupported += r.support > 0 && r.support >= out.seuilGood;
        return o;
    };
    const Outcome dark = search(35.0f);
    ASSERT_EQ(dark.largest, 5);
    EXPECT_EQ(dark.wellSupported, 1);
    EXPECT_TRUE(dark.consensus);
    EXPECT_EQ(search(39.9f).nextDraw, dark.nextDraw);
    const Outcome lit = search(40.0f);
    EXPECT_TRUE(lit.consensus);
    EXPECT_NE(lit.nextDraw, dark.nextDraw) << "the affine stage drew more";
    EXPECT_GT(lit.wellSupported, 2);
}

// The sample search judges fits ahead of their turn, for the anchor being replayed and for the next one from
// the latest end the current anchor can have; whatever was judged ahead, the rows, the best hypothesis and the
// random draws taken are those of the search on one thread. Sets with few and with many inliers make anchors
// end late and early; a long-fit limit of one evaluation makes the replay step back at every fit that succeeds.
TEST_F(Perspective, SampleSearchDoesNotDependOnTheThreadsOrTheLongFitLimit) {
    struct Outcome {
        std::vector<float> rows;
        int32_t largest, bestRow, seuilGood, nextDraw;
        bool consensus;
        std::vector<float> best;
        bool operator==(const Outcome&) const = default;
    };
    for (int32_t inlierEvery : {3, 1}) {
        const int32_t n = 24;
        std::vector<int32_t> x1(n), y1(n), x2(n), y2(n);
        uint32_t s = 7;
        auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
        for (int32_t i = 0; i < n; ++i) {
            x1[i] = 20 + static_cast<int32_t>(next() % 600);
            y1[i] = 20 + static_cast<int32_t>(next() % 440);
            const bool inlier = i % inlierEvery == 0;
            x2[i] = inlier ? x1[i] + 3 + x1[i] / 200 : 20 + static_cast<int32_t>(next() % 600);
            y2[i] = inlier ? y1[i] - 2 : 20 + static_cast<int32_t>(next() % 440);
        }
        auto search = [&](int32_t threads) {
            ModelSearchState draws(n);
            reglib_internal::SampleSearchResult out;
            searchMatches(x1, y1, x2, y2, 35.0f, threads, draws, &out);  // dark: the four-point stage alone decides
            Outcome o{{}, out.largest, out.bestRow, out.seuilGood, draws.next(), out.toConsensus,
                      std::vector<float>(out.bestParams, out.bestParams + 8)};
            for (const auto& r : out.rows) {
                o.rows.insert(o.rows.end(), r.p, r.p + 8);
                o.rows.insert(o.rows.end(), {static_cast<float>(r.r1), static_cast<float>(r.r2),
                                             static_cast<float>(r.r3), static_cast<float>(r.support), r.meanError});
            }
            return o;
        };
        const Outcome one = search(1);
        ASSERT_GT(one.largest, 4) << inlierEvery;
        for (int32_t longFit : {-1, 1}) {
            reglib_internal::sample_search_set_long_fit_evaluations(longFit);
            for (int32_t threads : {2, 3, 8})
                EXPECT_TRUE(search(threads) == one) << inlierEvery << " " << longFit << " " << threads;
        }
        reglib_internal::sample_search_set_long_fit_evaluations(-1);
    }
}

TEST_F(Perspective, FindAt9FailurePaths) {
    const float identity[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    float p[8];
    int32_t flag = -1;
    Matches none;
    EXPECT_EQ(run(none, 640, 480, 100, p, &flag), -1.0f);
    EXPECT_EQ(flag, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], identity[i]);

    const float shift[8] = {1, 0, 3, 0, 1, 2, 0, 0};
    const Matches seven = through(shift, 7, 640, 480);
    flag = -1;
    EXPECT_EQ(run(seven, 640, 480, 100, p, &flag, identity), -1.0f);
    EXPECT_EQ(flag, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], identity[i]);

    // A vertical shift of 190 is within 20% of the width but above 30% of the height.
    const float down[8] = {1, 0, 0, 0, 1, 190, 0, 0};
    const Matches far = through(down, 40, 1024, 400);
    EXPECT_EQ(run(far, 1024, 600, 100, p, &flag), -1.0f);
    EXPECT_EQ(flag, 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], identity[i]);
}

// Matches without any common transform: no hypothesis is ever stored, yet the refinement pass goes on with
// its best-ranked points. Rows never filled must not take part, and nothing may turn into NaN.
TEST_F(Perspective, FindAt9RefinePassWithoutHypothesesStaysFinite) {
    Matches m;
    uint32_t s = 99;
    auto next = [&] { return static_cast<int32_t>((s = s * 1664525u + 1013904223u) >> 8); };
    for (int i = 0; i < 14; ++i) {
        m.x1.push_back(next() % 600);
        m.y1.push_back(next() % 440);
        m.x2.push_back(next() % 600);
        m.y2.push_back(next() % 440);
        m.score.push_back(static_cast<float>(i));
    }
    for (int32_t refine : {0, 1}) {
        std::srand(0);
        MAX_MATCHES = 60;
        float p[8];
        int32_t flag = 0;
        const float err = find_at9(640, 480, m.count(), m.x1.data(), m.y1.data(), m.x2.data(), m.y2.data(),
                                   m.score.data(), 100, p, nullptr, 1, 2, refine, nullptr, &flag);
        EXPECT_TRUE(err == -1.0f || (std::isfinite(err) && err >= 0)) << refine << " " << err;
        for (float v : p) EXPECT_TRUE(std::isfinite(v)) << refine;
        if (err == -1.0f) {
            EXPECT_EQ(flag, 1);
        }
    }
}

}  // namespace
