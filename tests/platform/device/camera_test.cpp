/*
 * Checks a simulated camera against one synthetic interior scene that is built once and shared by
 * every test. Each test takes 8-bit RGB stills with a chosen exposure time, ISO and shot number,
 * then measures them with two helpers: one for a rectangle of the frame, one for the whole frame.
 * The checks cover a repeatable scene, brightness that rises with exposure until it clips, camera
 * shake that stays within the model's limits, sensor noise, and a metered bracket. The short end
 * of that bracket keeps the window unclipped and the long end lifts the shelf.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "device/VirtualCamera.h"

namespace {

using device::ExposureSettings;
using device::RadianceMap;
using device::SceneRect;
using device::Still;
using device::VirtualCamera;

// Frame size for every scene here; the shake limit below is turned into pixels with kW.
constexpr int kW = 160, kH = 120;

// The function-local static builds the map on the first call only, so every test reads the same
// scene.
const RadianceMap& scene() {
    static const RadianceMap s = device::makeInteriorScene(kW, kH);
    return s;
}

// Mean of the green samples inside a rectangle of the frame, and the share of clipped samples there.
struct RegionStats {
    double mean = 0, clipped = 0;
};
// The rectangle is given in fractions of the frame and a 2-pixel border inside it is skipped; for
// example x0 = 0.25 on a 160-wide still starts at x = 42. If the trimmed rectangle is empty, n
// stays 0 and both results come out as NaN.
RegionStats region(const Still& s, const SceneRect& r) {
    RegionStats st;
    int n = 0;
    for (int y = int(r.y0 * s.height) + 2; y < int(r.y1 * s.height) - 2; ++y)
        for (int x = int(r.x0 * s.width) + 2; x < int(r.x1 * s.width) - 2; ++x, ++n) {
            // Pixels are packed three bytes each, so offset 1 picks the green byte.
            uint8_t g = s.rgb[(size_t(y) * s.width + x) * 3 + 1];
            st.mean += g;
            // The comparison adds 1 for each saturated sample, so dividing by n gives the clipped
            // fraction.
            st.clipped += g == 255;
        }
    st.mean /= n;
    st.clipped /= n;
    return st;
}

// Averages every byte of all three channels, which gives a coarse overall brightness.
double meanLevel(const Still& s) {
    double sum = 0;
    for (uint8_t v : s.rgb) sum += v;
    return sum / s.rgb.size();
}

TEST(Scene, IsDeterministicAndSpansMoreThanOneExposure) {
    RadianceMap again = device::makeInteriorScene(kW, kH);
    EXPECT_EQ(again.rgb, scene().rgb);
    // A scene of 8 by 100 must be rejected with invalid_argument.
    EXPECT_THROW(device::makeInteriorScene(8, 100), std::invalid_argument);

    // Averages the scene's green radiance over the whole rectangle, without the border trim that
    // region applies.
    auto meanRadiance = [](const SceneRect& r) {
        double sum = 0;
        int n = 0;
        for (int y = int(r.y0 * kH); y < int(r.y1 * kH); ++y)
            for (int x = int(r.x0 * kW); x < int(r.x1 * kW); ++x, ++n) sum += scene().at(x, y)[1];
        return sum / n;
    };
    // More than five stops between the view outside and the shelf.
    EXPECT_GT(meanRadiance(device::interiorWindowRect()) / meanRadiance(device::interiorShelfRect()), 32.0);
}

TEST(Camera, ExposureTimeAndIsoBrightenUntilClipping) {
    VirtualCamera camera;
    double previous = -1;
    // Exposure times in rising order; the mean level must grow at every step.
    for (double t : {1.0 / 4000, 1.0 / 500, 1.0 / 60, 1.0 / 8, 4.0}) {
        double level = meanLevel(camera.takeStill(scene(), {t, 100}, 0));
        EXPECT_GT(level, previous) << "time " << t;
        previous = level;
    }
    EXPECT_GT(previous, 250.0);  // a long exposure clips nearly everything
    // The exposure factor depends on time times ISO: 1/30 s at ISO 200 and 1/15 s at ISO 100 both
    // give 1/150.
    EXPECT_NEAR(camera.exposureFactor({1.0 / 30, 200}), camera.exposureFactor({1.0 / 15, 100}), 1e-12);
    EXPECT_THROW(camera.takeStill(scene(), {0.0, 100}, 0), std::invalid_argument);
    EXPECT_THROW(camera.takeStill(scene(), {1.0 / 60, -5}, 0), std::invalid_argument);
}

TEST(Camera, ShotsAreRepeatableAndEachShakesDifferently) {
    VirtualCamera camera;
    Still a = camera.takeStill(scene(), {1.0 / 60, 100}, 1);
    Still b = camera.takeStill(scene(), {1.0 / 60, 100}, 1);
    Still c = camera.takeStill(scene(), {1.0 / 60, 100}, 2);
    // The same shot number gives identical pixels, while a different shot number gives a different
    // shake.
    EXPECT_EQ(a.rgb, b.rgb);
    EXPECT_NE(a.shiftX, c.shiftX);
    // shakeShift is a fraction of the frame width, so it is scaled to pixels here.
    const double limit = camera.model().shakeShift * kW;
    for (const Still* s : {&a, &c}) {
        EXPECT_LE(std::fabs(s->shiftX), limit);
        EXPECT_LE(std::fabs(s->shiftY), limit);
        EXPECT_LE(std::fabs(s->rotationDegrees), camera.model().shakeRotationDegrees);
    }
    EXPECT_EQ(a.apertureValue, camera.model().apertureValue);

    // Without shake, two shots differ only by sensor noise: small, but present.
    device::CameraModel steady;
    steady.shakeShift = steady.shakeRotationDegrees = 0;
    VirtualCamera still(steady);
    // ISO 800 makes noise visible; shots 1 and 2 differ only in their noise, because shake is off.
    Still s1 = still.takeStill(scene(), {1.0 / 60, 800}, 1), s2 = still.takeStill(scene(), {1.0 / 60, 800}, 2);
    int differing = 0, large = 0;
    for (size_t i = 0; i < s1.rgb.size(); ++i) {
        int d = std::abs(int(s1.rgb[i]) - int(s2.rgb[i]));
        differing += d > 0;
        large += d > 40;
    }
    // More than a quarter of the bytes must differ, but fewer than one in a thousand by more than
    // 40 levels.
    EXPECT_GT(differing, int(s1.rgb.size() / 4));
    EXPECT_LT(large, int(s1.rgb.size() / 1000));
}

TEST(Camera, MeteredRangeHoldsTheWindowAndTheShelf) {
    VirtualCamera camera;
    // meter returns a range of exposure times that share a single ISO.
    device::ExposureRange range = camera.meter(scene());
    ASSERT_GT(range.shortest, 0);
    // The range must span more than four stops.
    EXPECT_GT(std::log2(range.longest / range.shortest), 4.0);
    EXPECT_LE(range.longest, 1.0 / 20 + 1e-9);  // hand-held limit: the ISO rose instead

    Still dark = camera.takeStill(scene(), {range.shortest, range.iso}, 0);
    Still bright = camera.takeStill(scene(), {range.longest, range.iso}, 1);
    EXPECT_LT(region(dark, device::interiorWindowRect()).clipped, 0.01);
    EXPECT_GT(region(bright, device::interiorShelfRect()).mean, 40.0);
    EXPECT_LT(region(dark, device::interiorShelfRect()).mean, 20.0);  // one exposure cannot hold both
    EXPECT_GT(region(bright, device::interiorWindowRect()).clipped, 0.5);
}

}  // namespace
