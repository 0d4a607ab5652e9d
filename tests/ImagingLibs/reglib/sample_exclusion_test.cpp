#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "reglib/perspective.h"
#include "reglib/reglib.h"
#include "sample_exclusion.h"

namespace {

using reglib_internal::four_point_fit_excluded;

struct Sample {
    int32_t x[4], y[4], X[4], Y[4];
};

// The sample search's verdict on the fit, short of the corner angles: a norm of at most 10 and the limits.
bool fitPasses(const Sample& s, int32_t width) {
    float hp[8];
    const auto f = [](int32_t v) { return static_cast<float>(v); };
    if (fit_homography(hp, f(s.x[0]), f(s.y[0]), f(s.X[0]), f(s.Y[0]), f(s.x[1]), f(s.y[1]), f(s.X[1]),
                       f(s.Y[1]), f(s.x[2]), f(s.y[2]), f(s.X[2]), f(s.Y[2]), f(s.x[3]), f(s.y[3]), f(s.X[3]),
                       f(s.Y[3])) < 1)
        return false;
    return std::fabs(hp[2]) / width <= 0.2f && std::fabs(hp[5]) / width <= 0.2f && std::fabs(hp[0]) >= 0.7f &&
           std::fabs(hp[0]) <= 1.3f && std::fabs(hp[4]) >= 0.7f && std::fabs(hp[4]) <= 1.3f &&
           std::fabs(hp[1]) < 0.3f && std::fabs(hp[3]) < 0.3f;
}

// Four points in the image moved by a random motion within (or, for `wild`, beyond) the limits, each target
// then displaced by up to `jitter` pixels, and `outliers` of them moved by up to `reach` pixels more.
Sample draw(std::mt19937& rng, int32_t w, int32_t h, bool mirror, bool wild, double jitter, int outliers,
            double reach) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto in = [&](double lo, double hi) { return lo + (hi - lo) * u(rng); };
    const double k = wild ? 3.0 : 1.0;
    double p[8] = {in(0.8, 1.2), in(-0.1, 0.1) * k, in(-0.1, 0.1) * w * k, in(-0.1, 0.1) * k, in(0.8, 1.2),
                   in(-0.1, 0.1) * w * k, in(-0.3, 0.3) * k, in(-0.3, 0.3) * k};
    if (mirror) p[0] = -p[0];
    Sample s;
    for (int i = 0; i < 4; ++i) {
        s.x[i] = static_cast<int32_t>(in(0, w - 1));
        s.y[i] = static_cast<int32_t>(in(0, h - 1));
        const double wt = 1.0 + s.x[i] * p[6] / 1e5 + s.y[i] * p[7] / 1e5;
        double X = (p[0] * s.x[i] + p[1] * s.y[i] + p[2]) / wt + in(-jitter, jitter);
        double Y = (p[3] * s.x[i] + p[4] * s.y[i] + p[5]) / wt + in(-jitter, jitter);
        if (i < outliers) {
            X += in(-reach, reach);
            Y += in(-reach, reach);
        }
        s.X[i] = static_cast<int32_t>(std::lround(X));
        s.Y[i] = static_cast<int32_t>(std::lround(Y));
    }
    if (u(rng) < 0.2) {  // a near-degenerate sample: the last point close to the line through the first two
        const double t = in(-0.5, 1.5);
        s.x[3] = static_cast<int32_t>(s.x[0] + t * (s.x[1] - s.x[0]) + in(-3, 3));
        s.y[3] = static_cast<int32_t>(s.y[0] + t * (s.y[1] - s.y[0]) + in(-3, 3));
    }
    return s;
}

struct Family {
    const char* name;
    int32_t width, height;
    bool mirror, wild;
    double jitter;
    int outliers;
    double reach;
    double minExcluded;  // share of the samples the test must exclude, so that it keeps saving fits
};

class SampleExclusion : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override { reglib_set_trace(false); }
    void TearDown() override { reglib_set_trace(true); }
};

// An excluded sample's fit never passes; and samples with an outlier are mostly excluded.
TEST_P(SampleExclusion, ExcludesOnlyFitsThatCannotPass) {
    const Family& f = GetParam();
    std::mt19937 rng(12345);
    int excluded = 0, passed = 0;
    constexpr int kSamples = 1000;
    for (int n = 0; n < kSamples; ++n) {
        const Sample s = draw(rng, f.width, f.height, f.mirror, f.wild, f.jitter, f.outliers, f.reach);
        const bool pass = fitPasses(s, f.width);
        passed += pass;
        if (four_point_fit_excluded(s.x, s.y, s.X, s.Y, f.width, f.height)) {
            ++excluded;
            EXPECT_FALSE(pass) << f.name << " sample " << n;
        }
    }
    EXPECT_GE(excluded, f.minExcluded * kSamples) << f.name << ": " << passed << " passed";
}

INSTANTIATE_TEST_SUITE_P(
    Families, SampleExclusion,
    ::testing::Values(Family{"inliers", 6000, 4000, false, false, 3.0, 0, 0.0, 0.0},
                      Family{"mirrored", 6000, 4000, true, false, 3.0, 0, 0.0, 0.0},
                      Family{"noisyInliers", 1080, 720, false, false, 9.0, 0, 0.0, 0.0},
                      Family{"beyondTheLimits", 6000, 4000, false, true, 3.0, 0, 0.0, 0.2},
                      Family{"oneOutlier", 6000, 4000, false, false, 1.0, 1, 600.0, 0.5},
                      Family{"twoOutliers", 1080, 720, false, false, 1.0, 2, 108.0, 0.25}),
    [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

TEST(SampleExclusionCases, DecidesTheClearCases) {
    struct Case {
        const char* name;
        Sample s;
        bool excluded, passes;
    };
    const Case cases[] = {
        // Three points that stay put and one that moves by 450 pixels: no motion within the limits does that.
        {"anchorOutlier", {{1995, 2492, 2681, 2098}, {441, 2932, 1173, 2230}, {1606, 2491, 2681, 2157},
                           {669, 2930, 1159, 2198}}, true, false},
        {"shift", {{100, 5000, 300, 4000}, {200, 300, 3500, 3000}, {110, 5010, 310, 4010},
                   {195, 295, 3495, 2995}}, false, true},
        // Mirrored and shifted within the limits: the fit passes.
        {"mirror", {{100, 5000, 300, 4000}, {200, 300, 3500, 3000}, {900, -4000, 700, -3000},
                    {200, 300, 3500, 3000}}, false, true},
        // Mirrored about the image's middle: the shift of 6000 is beyond the limits.
        {"mirrorAcross", {{100, 5000, 300, 4000}, {200, 300, 3500, 3000}, {5900, 1000, 5700, 2000},
                          {200, 300, 3500, 3000}}, true, false},
        // Two coincident points leave the system singular: nothing is proved.
        {"singular", {{100, 100, 300, 4000}, {200, 200, 3500, 3000}, {100, 100, 300, 4000},
                      {200, 200, 3500, 3000}}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(four_point_fit_excluded(c.s.x, c.s.y, c.s.X, c.s.Y, 6000, 4000), c.excluded) << c.name;
        EXPECT_EQ(fitPasses(c.s, 6000), c.passes) << c.name;
    }
}

}  // namespace
