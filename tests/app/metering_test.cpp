/*
 * Checks the auto-metering helpers against hand-worked numbers. lumaHistogram bins BGRA pixels by
 * a weighted luma over padded rows. meteringStep moves a MeteringState one step from a histogram
 * toward the shortest and then the longest usable exposure within MeteringLimits, and
 * foundShortestExposure ends the first search. Each step case builds a fresh state, runs one step,
 * and checks both the returned request and what the step wrote back into the state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/CaptureOrientation.h"
#include "app/Metering.h"

namespace {

// A timescale of one billion holds every CMTime here to the nanosecond; that rounding is why the
// duration checks allow 2e-9 s.
constexpr int32_t kNs = 1000000000;

CMTime ns(double seconds) { return CMTimeMakeWithSeconds(seconds, kNs); }

// Luma as the screen defines it, pixel by pixel.
int luma(int r, int g, int b) { return (54 * r + 183 * g + 19 * b) >> 8; }

// Each case fills the whole buffer with 255, then writes pixels whose channels are at most 254. A
// real pixel's luma therefore tops out at (256 x 254) >> 8 = 254, so any count in bin 255 comes
// from padding. {64, 3, 256} has no padding at all, and the last case leaves 144 - 132 = 12 spare
// bytes per row.
TEST(Metering, HistogramCountsEveryPixelOfPaddedRowsAndNoPadding) {
    struct Case {
        int32_t width, height;
        std::size_t bytesPerRow;
    };
    const Case cases[] = {{1, 1, 64}, {3, 2, 16}, {7, 5, 64}, {64, 3, 256}, {33, 17, 33 * 4 + 12}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        // Padding bytes of 255 would land in the top bin if they were read.
        std::vector<uint8_t> frame(c.bytesPerRow * c.height, 255);
        app::Histogram expected{};
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                uint8_t* p = frame.data() + y * c.bytesPerRow + x * 4;
                // rng() % 255 keeps the colour channels in 0..254; the expected luma leaves the
                // alpha byte out.
                p[0] = rng() % 255, p[1] = rng() % 255, p[2] = rng() % 255, p[3] = 255;
                // Bytes run in B, G, R order, so p[2] is red and p[0] is blue.
                ++expected[luma(p[2], p[1], p[0])];
            }
        app::Histogram h;
        // Filling with 99 first means the check also proves lumaHistogram clears every bin rather
        // than adding to old counts.
        h.fill(99);
        app::lumaHistogram(frame.data(), c.width, c.height, c.bytesPerRow, h);
        EXPECT_EQ(h, expected) << c.width << " x " << c.height << " rows of " << c.bytesPerRow;
    }
}

TEST(Metering, HistogramWeightsChannelsInBgraOrder) {
    // Four pixels in one 16-byte row: pure blue, green, red, then white, each in BGRA order.
    const uint8_t pixels[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0};
    app::Histogram h;
    // The weights 54 + 183 + 19 add to 256, so white gives (256 x 255) >> 8 = 255, and red gives
    // 13770 >> 8 = 53.
    app::lumaHistogram(pixels, 4, 1, 16, h);
    EXPECT_EQ(h[18], 1u);   // blue: 19 x 255 >> 8
    EXPECT_EQ(h[182], 1u);  // green
    EXPECT_EQ(h[53], 1u);   // red
    EXPECT_EQ(h[255], 1u);  // white stays in range
}

// Builds a histogram from (bin, count) pairs and leaves all other bins zero; a bin named twice
// keeps its last count.
app::Histogram histogramOf(std::vector<std::pair<int, uint32_t>> bins) {
    app::Histogram h{};
    for (auto [bin, count] : bins) h[bin] = count;
    return h;
}

// Nothing near either end: both searches are done at once.
const app::Histogram kMidGrey = histogramOf({{128, 10000}});
// 1 % of the pixels clipped: the shortest search goes on.
const app::Histogram kClipped = histogramOf({{128, 9900}, {252, 100}});
// Ten pixels in the deepest shadows: the longest search goes on.
const app::Histogram kDeepShadow = histogramOf({{128, 9990}, {10, 10}});

// Limits of 1/16000 s to 0.5 s and ISO 32 to 1600; the step table overrides the maximum duration
// per case.
app::MeteringLimits phoneLimits() {
    app::MeteringLimits l;
    l.minExposureDuration = ns(1.0 / 16000);
    l.maxExposureDuration = ns(0.5);
    l.minISO = 32;
    l.maxISO = 1600;
    return l;
}

// One row of the step table: the state and device ISO before the step, then the expected outcome,
// request and state after it.
struct StepCase {
    std::string name;
    app::Histogram histogram;
    int32_t direction;
    double currExp, shortestExp;
    float baseISO, selectedISO, deviceISO;
    double maxExposure;  // the format's
    // Expected:
    app::MeteringOutcome outcome;
    double request;  // seconds (FoundLongest: the longest end)
    float requestISO;
    double shortestAfter;
    bool highlightsFlag, shadowsFlag;
};

TEST(Metering, StepTable) {
    // cap is the 1/20 s ceiling on requests, and r3 is 2^(1/3), one third of a stop. Traced: 1/60
    // x r3 = 0.0210 s. 0.045 x r3 = 0.0567 s is over the cap, so 0.05. 0.02 x r3 = 0.0252 s is
    // over a 0.025 s format, so 0.025. 0.0495 is within 0.001 s of the cap, so the ISO becomes
    // 125.99 and the shortest becomes 0.001 x 100 / 125.99 = 0.000794 s. 1400 x r3 = 1763.9 is
    // clamped to 1600.
    const double cap = 0.05, r3 = 1.2599210498948732;
    const std::vector<StepCase> cases = {
        {"first frame already clean ends at the original exposure", kMidGrey, -1, 1.0 / 60, 0, 100, 100, 100, 0.5,
         app::MeteringOutcome::FoundShortest, 1.0 / 30 /*origExp*/, 100, 1.0 / 60, false, false},
        {"clipped: a third of a stop shorter", kClipped, -1, 1.0 / 60, 0, 100, 100, 100, 0.5,
         app::MeteringOutcome::ChangeExposure, 1.0 / 60 * 0.7937005259840997, 100, 0, false, false},
        {"longer by a third of a stop", kDeepShadow, 1, 1.0 / 60, 0.001, 100, 100, 100, 0.5,
         app::MeteringOutcome::ChangeExposure, 1.0 / 60 * r3, 100, 0.001, false, false},
        {"shadows clean ends the longest search", kMidGrey, 1, 1.0 / 60, 0.001, 100, 100, 100, 0.5,
         app::MeteringOutcome::FoundLongest, 1.0 / 60, 100, 0.001, false, false},
        {"never past 1/20 s though the format allows 0.5 s", kDeepShadow, 1, 0.045, 0.001, 100, 100, 100, 0.5,
         app::MeteringOutcome::ChangeExposure, cap, 100, 0.001, false, false},
        {"within 0.001 s of the cap counts as at it: ISO up, shortest shortened", kDeepShadow, 1, 0.0495, 0.001, 100,
         100, 100, 0.5, app::MeteringOutcome::ChangeExposure, 0.0495, float(100 * r3), 0.001 * 100 / (100 * r3), false,
         false},
        {"the format's own maximum when below the cap", kDeepShadow, 1, 0.02, 0.001, 100, 100, 100, 0.025,
         app::MeteringOutcome::ChangeExposure, 0.025, 100, 0.001, false, false},
        {"ISO lowered for the highlights: the cap ends the search", kDeepShadow, 1, cap, 0.001, 100, 50, 50, 0.5,
         app::MeteringOutcome::FoundLongest, cap, 50, 0.001, false, true},
        {"ISO past the maximum is clamped to it", kDeepShadow, 1, cap, 0.001, 1400, 1400, 1400, 0.5,
         app::MeteringOutcome::ChangeExposure, cap, 1600, 0.001 * 1400 / 1600, false, false},
        {"at the cap and the maximum ISO: shadows not covered", kDeepShadow, 1, cap, 0.001, 1600, 1600, 1600, 0.5,
         app::MeteringOutcome::FoundLongest, cap, 1600, 0.001, false, true},
        {"raising the ISO would push the shortest below the minimum", kDeepShadow, 1, cap, 1.0 / 16000, 100, 100, 100,
         0.5, app::MeteringOutcome::FoundLongest, cap, 100, 1.0 / 16000, false, true},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        app::MeteringState s;
        s.exposureChangeDirection = c.direction;
        s.currExp = ns(c.currExp);
        // Every case shares an original exposure of 1/30 s, which is what a FoundShortest outcome
        // asks for next.
        s.origExp = ns(1.0 / 30);
        s.shortestExp = ns(c.shortestExp);
        s.baseISO = c.baseISO;
        s.selectedISO = c.selectedISO;
        s.foundShortest = c.direction > 0;
        app::MeteringLimits limits = phoneLimits();
        // Only the format's maximum varies here; the 1/20 s cap still applies beneath it.
        limits.maxExposureDuration = ns(c.maxExposure);
        const app::MeteringStep step = app::meteringStep(c.histogram, s, c.deviceISO, limits);
        ASSERT_EQ(step.outcome, c.outcome);
        // On FoundLongest the found duration sits in longestExp rather than in the request, so
        // that is what is compared.
        const double got = CMTimeGetSeconds(c.outcome == app::MeteringOutcome::FoundLongest ? s.longestExp : step.request);
        EXPECT_NEAR(got, c.request, 2e-9);
        if (c.outcome != app::MeteringOutcome::FoundLongest) {
            // Skipped for FoundLongest, where the table's ISO column is not a request.
            EXPECT_NEAR(step.requestISO, c.requestISO, 1e-3);
        }
        // In every case the current exposure kept in the state stays at or under the cap.
        EXPECT_LE(CMTimeGetSeconds(s.currExp), cap + 1e-9);
        EXPECT_NEAR(CMTimeGetSeconds(s.shortestExp), c.shortestAfter, 2e-9);
        EXPECT_EQ(s.didntCaptureHighlights, c.highlightsFlag);
        EXPECT_EQ(s.didntCaptureShadows, c.shadowsFlag);
        // Ending the longest search clears the direction to 0; any other outcome leaves it as set.
        EXPECT_EQ(s.exposureChangeDirection, c.outcome == app::MeteringOutcome::FoundLongest ? 0 : c.direction);
    }
}

TEST(Metering, AtTheMinimumDurationTheIsoStepsDownThenClampsThenGivesUp) {
    app::MeteringLimits limits = phoneLimits();
    app::MeteringState s;
    s.exposureChangeDirection = -1;
    s.currExp = limits.minExposureDuration;
    s.baseISO = s.selectedISO = 100;
    std::vector<float> isos;
    app::MeteringStep step;
    // Twenty steps bound the loop; step stays outside it so the final outcome survives the break.
    for (int i = 0; i < 20; ++i) {
        step = app::meteringStep(kClipped, s, s.selectedISO, limits);  // the device shows what was asked
        if (step.outcome != app::MeteringOutcome::ChangeExposure) break;
        // While the ISO drops, the duration request stays pinned at the minimum.
        EXPECT_EQ(CMTimeCompare(step.request, limits.minExposureDuration), 0);
        isos.push_back(step.requestISO);
    }
    // 100 / 2^(1/3) per step while at least 32, then one clamp to 32, then the end.
    const std::vector<float> expected = {79.370f, 62.996f, 50.0f, 39.685f, 32.0f};
    ASSERT_EQ(isos.size(), expected.size());
    for (size_t i = 0; i < isos.size(); ++i) EXPECT_NEAR(isos[i], expected[i], 0.01) << i;
    // The sixth step finds the ISO already at 32; it ends the shortest search and flags the lost
    // highlights.
    EXPECT_EQ(step.outcome, app::MeteringOutcome::FoundShortest);
    EXPECT_TRUE(s.didntCaptureHighlights);
    EXPECT_TRUE(s.foundShortest);
    EXPECT_EQ(CMTimeCompare(s.shortestExp, limits.minExposureDuration), 0);
}

TEST(Metering, NearTheMinimumDurationTheSlackIsTenMicroseconds) {
    // The minimum is 62.5 us. 75 us is more than 10 us above it: the step lands on the minimum. 66.7 us is
    // less: the exposure stays and the ISO goes down instead.
    struct Case {
        double currExp, request;
        float iso;
    } cases[] = {{75e-6, 1.0 / 16000, 100}, {1.0 / 15000, 1.0 / 15000, 79.370f}};
    for (const Case& c : cases) {
        app::MeteringState s;
        s.exposureChangeDirection = -1;
        s.currExp = ns(c.currExp);
        s.baseISO = s.selectedISO = 100;
        app::MeteringStep step = app::meteringStep(kClipped, s, 100, phoneLimits());
        EXPECT_NEAR(CMTimeGetSeconds(step.request), c.request, 2e-9) << c.currExp;
        EXPECT_NEAR(step.requestISO, c.iso, 0.01) << c.currExp;
    }
}

TEST(Metering, FoundShortestRestartsFromTheOriginalExposure) {
    app::MeteringState s;
    s.exposureChangeDirection = -1;
    s.currExp = ns(0.002);
    s.origExp = ns(0.02);
    s.selectedISO = 80;
    // Called directly, it records the current exposure as the shortest and marks that search done.
    // It then asks for the original exposure at the selected ISO.
    const app::MeteringStep step = app::foundShortestExposure(s);
    EXPECT_TRUE(s.foundShortest);
    EXPECT_NEAR(CMTimeGetSeconds(s.shortestExp), 0.002, 1e-12);
    EXPECT_NEAR(CMTimeGetSeconds(step.request), 0.02, 1e-12);
    EXPECT_FLOAT_EQ(step.requestISO, 80);
}

// Each row gives one device value and the four orientations expected from it; the values 5, 6, 0
// and -1 all map as 1 does.
TEST(CaptureOrientation, Tables) {
    struct Row {
        int64_t device;
        int32_t video, image, exif, videoFromInterface;
    };
    // 5 and 6 are a device lying face up or down, 0 unknown: taken as portrait everywhere, so the EXIF saved
    // (6) says what the editor shows (image orientation 3).
    const Row rows[] = {{1, 1, 3, 6, 1}, {2, 2, 2, 8, 2}, {3, 3, 0, 1, 3}, {4, 4, 1, 3, 4},
                        {5, 1, 3, 6, 1}, {6, 1, 3, 6, 1}, {0, 1, 3, 6, 1}, {-1, 1, 3, 6, 1}};
    for (const Row& r : rows) {
        EXPECT_EQ(app::videoOrientationForDevice(r.device), r.video) << r.device;
        EXPECT_EQ(app::imageOrientationForDevice(r.device), r.image) << r.device;
        EXPECT_EQ(app::exifOrientationForDevice(r.device), r.exif) << r.device;
        EXPECT_EQ(app::videoOrientationForInterface(r.device), r.videoFromInterface) << r.device;
    }
}

}  // namespace
