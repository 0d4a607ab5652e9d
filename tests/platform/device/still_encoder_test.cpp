/*
 * Encodes a simulated 96 by 72 still as a JPEG and reads it back through the image source API. It
 * checks the file type, size, orientation and the Exif exposure fields against the shot's
 * settings, and that the decoded pixels stay within a mean absolute error of 4 levels per channel.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSDictionary.h"
#include "ImageIO/CGImageSource.h"
#include "device/StillEncoder.h"

namespace {

TEST(StillEncoder, JpegCarriesTheExposureAsACameraWritesIt) {
    device::RadianceMap scene = device::makeInteriorScene(96, 72);
    device::Still still = device::VirtualCamera().takeStill(scene, {1.0 / 125, 200}, 0);
    // 0.95 is the quality passed to the encoder.
    std::vector<uint8_t> jpeg = device::encodeStillJpeg(still, 0.95);

    CGImageSourceRef source = CGImageSourceCreateWithData(NSData::dataWithVector(jpeg), nullptr);
    ASSERT_EQ(CGImageSourceGetType(source), "public.jpeg");
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image), 96u);
    EXPECT_EQ(CGImageGetHeight(image), 72u);

    // Read back through the same path as a user's photo: the image properties of the file.
    auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    ASSERT_TRUE(props);
    EXPECT_EQ((*props)["Orientation"].intValue(), 1);
    // Exif fields sit in a nested dictionary under the "{Exif}" key.
    Value exif = (*props)["{Exif}"];
    EXPECT_NEAR(exif["ExposureTime"].doubleValue(), 1.0 / 125, 1e-6);
    // ISO is stored as an array, and its first entry holds the shot's ISO of 200.
    EXPECT_EQ(exif["ISOSpeedRatings"][0].intValue(), 200);
    EXPECT_NEAR(exif["ApertureValue"].doubleValue(), 2.0, 1e-3);
    EXPECT_NEAR(exif["FNumber"].doubleValue(), 2.0, 1e-3);
    EXPECT_EQ(exif["PixelXDimension"].intValue(), 96);
    EXPECT_EQ(exif["PixelYDimension"].intValue(), 72);

    // The pixels survive the encoding within JPEG tolerance.
    std::vector<uint8_t> rgba = CGImageCopyRGBA(image);
    // Rows of the decoded image are indexed by this stride rather than by width times 4.
    const size_t stride = CGImageRGBAStride(96);
    double error = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
            for (int c = 0; c < 3; ++c)
                error += std::abs(int(rgba[y * stride + x * 4 + c]) - int(still.rgb[(y * 96 + x) * 3 + c]));
    // The summed error is divided by all 96 × 72 × 3 channel samples.
    EXPECT_LT(error / (96 * 72 * 3), 4.0);
}

}  // namespace
