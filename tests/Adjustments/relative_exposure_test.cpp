/*
 * Checks the exposure arithmetic of the HDR merge. calculateDeltaT weighs each photo by its
 * exposure time, ISO and aperture value, and throws UnusableExposure, naming the photo counted
 * from 1, when a reading is missing or unusable. exposuresFromStops turns stop offsets into linear
 * factors, and hdrProgressMessage formats the merge's progress.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Adjustments/RelativeExposure.h"

namespace {

using adjustments::ExposureReading;

TEST(RelativeExposure, FromExposureTimeIsoAndApertureValue) {
    std::vector<float> dt = adjustments::calculateDeltaT(
        {{0.01f, 100.0f, 2.0f}, {0.04f, 100.0f, 2.0f}, {1.0f / 6.0f, 100.0f, 2.0f}});
    ASSERT_EQ(dt.size(), 3u);
    // Only the time differs between the three readings, so the results scale with it: 0.04 / 0.01
    // = 4 gives 4 x 5.16129 = 20.64516, and 5.16129 is (0.01 x 100 x 20.64516) / (2 x 2).
    EXPECT_NEAR(dt[0], 5.16129f, 1e-4);
    EXPECT_NEAR(dt[1], 20.64516f, 1e-4);
    EXPECT_NEAR(dt[2], 86.0215f, 1e-3);
    // Single precision, multiplied in the stated order.
    EXPECT_EQ(adjustments::relativeExposure(0.01f, 100.0f, 2.0f), ((0.01f * 100.0f) * 20.64516f) / (2.0f * 2.0f));
    EXPECT_TRUE(adjustments::calculateDeltaT({}).empty());
    // A negative aperture value is not rejected (only zero is, below), and the exposure still
    // comes out positive.
    EXPECT_GT(adjustments::calculateDeltaT({{0.01f, 100.0f, -0.5f}})[0], 0.0f);
}

TEST(RelativeExposure, PhotosThatCannotBeWeighedAreNamed) {
    struct Case {
        ExposureReading reading;
        const char* message;
    } cases[] = {
        {{std::nullopt, 100.0f, 2.0f}, "photo 2: exposure time is missing from its EXIF data"},
        {{0.01f, std::nullopt, 2.0f}, "photo 2: ISO speed is missing from its EXIF data"},
        {{0.01f, 100.0f, std::nullopt}, "photo 2: aperture value is missing from its EXIF data"},
        {{0.0f, 100.0f, 2.0f}, "photo 2: exposure time is not usable"},
        {{0.01f, -100.0f, 2.0f}, "photo 2: ISO speed is not usable"},
        {{0.01f, 100.0f, 0.0f}, "photo 2: aperture value is not usable"},
        {{NAN, 100.0f, 2.0f}, "photo 2: exposure time is not usable"},
    };
    for (const Case& c : cases) {
        try {
            // The bad reading comes second, behind a good one, so the error carries index 1 while
            // its message counts from 1.
            adjustments::calculateDeltaT({{0.01f, 100.0f, 2.0f}, c.reading});
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const adjustments::UnusableExposure& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.photoIndex(), 1u);
            EXPECT_EQ("photo 2: " + e.problem(), c.message);
        }
    }
}

TEST(RelativeExposure, StopsAndProgressText) {
    std::vector<float> e = adjustments::exposuresFromStops({-2, 0, 1.5});
    EXPECT_EQ(e[0], 0.25f);
    EXPECT_EQ(e[1], 1.0f);
    // Each factor is 2 to the power of its stops: 2^-2 = 0.25 and 2^1.5 = 2.828427.
    EXPECT_NEAR(e[2], 2.828427f, 1e-6);
    EXPECT_THROW(adjustments::exposuresFromStops({0, 400}), std::invalid_argument);
    EXPECT_THROW(adjustments::exposuresFromStops({NAN}), std::invalid_argument);
    EXPECT_EQ(adjustments::hdrProgressMessage(0.5f), "Merging images to HDR: 50%");
    // The percentage is cut, not rounded: 99.9 shows as 99.
    EXPECT_EQ(adjustments::hdrProgressMessage(0.999f), "Merging images to HDR: 99%");
}

}  // namespace
