/*
 * Checks the EXIF reading behind exposure weighting: calculateDeltaT takes one property dictionary
 * per photo and returns one value per photo from the exposure time, ISO and aperture under
 * "{Exif}", while exposureReading reports which of those three it could read.
 */
#include <gtest/gtest.h>

#include "Adjustments/ExifExposure.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"

namespace {

// Sets only the entries whose Value tests true, so a test can leave any of the three out.
std::shared_ptr<NSDictionary> photo(Value time, Value iso, Value aperture) {
    auto exif = NSDictionary::dictionary();
    if (time) exif->setObject(time, "ExposureTime");
    if (iso) exif->setObject(iso, "ISOSpeedRatings");
    if (aperture) exif->setObject(aperture, "ApertureValue");
    return NSDictionary::with({{"{Exif}", exif}});
}

TEST(ExifExposure, ReadsTheThreeEntriesOfEachPhoto) {
    std::vector<float> dt = adjustments::calculateDeltaT({photo(0.01, NSArray::with({100}), 2.0),
                                                          photo(0.04, NSArray::with({100, 200}), 2.0),
                                                          photo(1.0 / 6, 100, 2.0)});  // a bare ISO number
    ASSERT_EQ(dt.size(), 3u);
    // With ISO and aperture equal the values scale with exposure time: 0.04 s is four times 0.01
    // s, giving 4 x 5.16129 = 20.64516, and 1/6 s gives 86.0215; so the ISO list of the second
    // photo is read as 100.
    EXPECT_NEAR(dt[0], 5.16129f, 1e-4);
    EXPECT_NEAR(dt[1], 20.64516f, 1e-4);
    EXPECT_NEAR(dt[2], 86.0215f, 1e-3);

    adjustments::ExposureReading none = adjustments::exposureReading(nullptr);
    EXPECT_FALSE(none.exposureTime || none.isoSpeed || none.apertureValue);
    // A text exposure time and an empty ISO list stay unread, yet the aperture still comes
    // through.
    adjustments::ExposureReading text = adjustments::exposureReading(photo("1/100", NSArray::array(), 2.0).get());
    EXPECT_FALSE(text.exposureTime);
    EXPECT_FALSE(text.isoSpeed);
    EXPECT_EQ(*text.apertureValue, 2.0f);

    // A photo without EXIF cannot be weighed, and the error says which one.
    try {
        // An empty dictionary as the second photo throws invalid_argument naming it photo 2,
        // counting from 1.
        adjustments::calculateDeltaT({photo(0.01, NSArray::with({100}), 2.0), NSDictionary::dictionary()});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "photo 2: exposure time is missing from its EXIF data");
    }
}

}  // namespace
