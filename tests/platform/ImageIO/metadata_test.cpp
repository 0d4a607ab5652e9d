/*
 * Checks that image metadata given to an image destination is written under the standard EXIF,
 * TIFF and GPS tags, and that an image source reads it back under the platform's property names.
 * Exiv2 acts as an independent reader and writer. It confirms what the encoder stored, and it
 * produces tagged files that the source must parse in either byte order. Each test encodes a small
 * gradient through the fixtures helpers and reads properties with
 * CGImageSourceCopyPropertiesAtIndex. The tests cover copies that keep, override or merge
 * metadata, a pixel size that follows the encoded pixels, GPS time stamps given as dates, and PNGs
 * that carry no EXIF.
 */
#include <ImageIO/ImageIO.h>

#include "fixtures.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Builds a full set of capture properties: a quality, orientation 6, and nested EXIF, TIFF and GPS
// dictionaries. The EXIF pixel size of 64 x 48 matches the first test's image only. The second
// test reuses it on a 30 x 20 image to show that the written size follows the pixels. The unknown
// key inside the EXIF dictionary is there to show that keys outside the EXIF set are not read
// back.
std::shared_ptr<NSDictionary> captureMetadata() {
    return NSDictionary::with({
        {kCGImageDestinationLossyCompressionQuality, 0.9},
        {kCGImagePropertyOrientation, 6},
        {kCGImagePropertyExifDictionary,
         NSDictionary::with({
             {kCGImagePropertyExifExposureTime, 1.0 / 60},
             {kCGImagePropertyExifISOSpeedRatings, NSArray::with({200})},
             {kCGImagePropertyExifApertureValue, 2.970854},
             {kCGImagePropertyExifFNumber, 2.8},
             {kCGImagePropertyExifExposureBiasValue, -0.7},
             {kCGImagePropertyExifPixelXDimension, 64},
             {kCGImagePropertyExifPixelYDimension, 48},
             {kCGImagePropertyExifDateTimeOriginal, "2026:12:12 18:00:00"},
             {"NotAnExifKey", "ignored"},
         })},
        {kCGImagePropertyTIFFDictionary, NSDictionary::with({{kCGImagePropertyTIFFMake, "Vindlebarr"},
                                                              {kCGImagePropertyTIFFModel, "Virtual camera"}})},
        {kCGImagePropertyGPSDictionary, NSDictionary::with({{kCGImagePropertyGPSLatitude, 48.858370},
                                                             {kCGImagePropertyGPSLatitudeRef, "N"},
                                                             {kCGImagePropertyGPSLongitude, 2.294481},
                                                             {kCGImagePropertyGPSLongitudeRef, "W"},
                                                             {kCGImagePropertyGPSAltitude, 35.5},
                                                             {kCGImagePropertyGPSTimeStamp, "12:34:56.25"}})},
    });
}

TEST(MetadataTest, WrittenExifIsReadBackByExiv2AndBySources) {
    // The gradient is 64 x 48, so the EXIF pixel size in the metadata already agrees with the
    // pixels and is expected back unchanged.
    const auto jpeg = fixtures::encode(fixtures::gradient(64, 48), "public.jpeg", captureMetadata());
    ASSERT_NE(jpeg, nullptr);

    // exiv2 on its own sees the platform's values under the standard tags.
    auto image = Exiv2::ImageFactory::open(jpeg->bytes(), long(jpeg->length()));
    // Exiv2 fills exifData only after readMetadata; reading before this call would find every tag
    // missing.
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    // The double 1.0 / 60 must be stored as the exact rational 1/60, not as a rounded decimal
    // fraction.
    EXPECT_EQ(exif["Exif.Photo.ExposureTime"].toRational(0), Exiv2::Rational(1, 60));
    EXPECT_EQ(exif["Exif.Photo.ISOSpeedRatings"].toLong(0), 200);
    EXPECT_NEAR(exif["Exif.Photo.ApertureValue"].toFloat(0), 2.970854, 1e-5);
    // FNumber 2.8 is expected as 14/5, the reduced form of 28/10, so the comparison is on the
    // exact rational and not on a float.
    EXPECT_EQ(exif["Exif.Photo.FNumber"].toRational(0), Exiv2::Rational(14, 5));
    // The bias is negative, so it needs a signed rational; the tolerance absorbs the rounding of
    // -0.7 into a fraction.
    EXPECT_NEAR(exif["Exif.Photo.ExposureBiasValue"].toFloat(0), -0.7, 1e-6);
    // Orientation goes to the main image directory, not the Photo one.
    EXPECT_EQ(exif["Exif.Image.Orientation"].toLong(0), 6);
    EXPECT_EQ(exif["Exif.Image.Make"].toString(), "Vindlebarr");
    // The reference letter is written exactly as given, separate from the positive longitude
    // value.
    EXPECT_EQ(exif["Exif.GPSInfo.GPSLongitudeRef"].toString(), "W");
    // The version tag is present although the caller never supplied one, so the encoder adds it to
    // the GPS directory.
    EXPECT_EQ(exif["Exif.GPSInfo.GPSVersionID"].toString(), "2 2 0 0");

    // And the image source gives them back under the platform's names.
    const auto props = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(jpeg, nullptr), 0, nullptr);
    // Asserting here stops the test before the dereferences below could touch a null dictionary.
    ASSERT_NE(props, nullptr);
    EXPECT_EQ((*props)[kCGImagePropertyOrientation].intValue(), 6);
    EXPECT_EQ((*props)[kCGImagePropertyPixelWidth].intValue(), 64);  // pixels as stored, orientation not applied
    const Value exifProps = (*props)[kCGImagePropertyExifDictionary];
    EXPECT_NEAR(exifProps[kCGImagePropertyExifExposureTime].doubleValue(), 1.0 / 60, 1e-9);
    // ISO speed ratings come back as an array, as they were given; the assert guards the element
    // read on the next line.
    ASSERT_NE(exifProps[kCGImagePropertyExifISOSpeedRatings].array(), nullptr);
    EXPECT_EQ(exifProps[kCGImagePropertyExifISOSpeedRatings][size_t(0)].intValue(), 200);
    EXPECT_NEAR(exifProps[kCGImagePropertyExifApertureValue].doubleValue(), 2.970854, 1e-5);
    EXPECT_EQ(exifProps[kCGImagePropertyExifPixelXDimension].intValue(), 64);
    EXPECT_EQ(exifProps[kCGImagePropertyExifDateTimeOriginal].stringValue(), "2026:12:12 18:00:00");
    // The key that is not an EXIF key was accepted on input but is absent on reading.
    EXPECT_TRUE(exifProps["NotAnExifKey"].isNil());
    // The orientation also appears inside the TIFF dictionary, with the same value as the
    // top-level key.
    EXPECT_EQ((*props)[kCGImagePropertyTIFFDictionary][kCGImagePropertyTIFFOrientation].intValue(), 6);
    EXPECT_EQ((*props)[kCGImagePropertyTIFFDictionary][kCGImagePropertyTIFFModel].stringValue(), "Virtual camera");
    const Value gps = (*props)[kCGImagePropertyGPSDictionary];
    EXPECT_NEAR(gps[kCGImagePropertyGPSLatitude].doubleValue(), 48.858370, 1e-6);
    EXPECT_NEAR(gps[kCGImagePropertyGPSLongitude].doubleValue(), 2.294481, 1e-6);
    EXPECT_NEAR(gps[kCGImagePropertyGPSAltitude].doubleValue(), 35.5, 1e-9);
    EXPECT_EQ(gps[kCGImagePropertyGPSTimeStamp].stringValue(), "12:34:56.25");

    // Each copy is the caller's own: changing it does not change the next copy.
    (*props)[kCGImagePropertyExifDictionary].dictionary()->setObject(1, kCGImagePropertyExifExposureTime);
    const auto again = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(jpeg, nullptr), 0, nullptr);
    EXPECT_NEAR((*again)[kCGImagePropertyExifDictionary][kCGImagePropertyExifExposureTime].doubleValue(), 1.0 / 60,
                1e-9);

    // A metadata copy through a source keeps the EXIF and lets the caller override it.
    auto copied = NSData::data();
    auto dest = CGImageDestinationCreateWithData(copied, "public.jpeg", 1, nullptr);
    // Only orientation is overridden here. Every other property comes from the source image, so
    // FNumber still reads 2.8 while orientation reads 1.
    CGImageDestinationAddImageFromSource(dest, CGImageSourceCreateWithData(jpeg, nullptr), 0,
                                         NSDictionary::with({{kCGImagePropertyOrientation, 1}}));
    // Nothing is in copied until Finalize succeeds, so the read below depends on this assert.
    ASSERT_TRUE(CGImageDestinationFinalize(dest));
    const auto copiedProps = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(copied, nullptr), 0, nullptr);
    EXPECT_EQ((*copiedProps)[kCGImagePropertyOrientation].intValue(), 1);
    EXPECT_NEAR((*copiedProps)[kCGImagePropertyExifDictionary][kCGImagePropertyExifFNumber].doubleValue(), 2.8, 1e-9);
}

// Metadata taken from another photo (the capture's, for a smaller or cropped save) never makes the file claim
// a pixel size it does not have; the rest of it is written as given.
TEST(MetadataTest, TheExifPixelSizeIsThatOfThePixelsEncoded) {
    const auto metadata = captureMetadata();
    const auto jpeg = fixtures::encode(fixtures::gradient(30, 20), "public.jpeg", metadata);
    ASSERT_NE(jpeg, nullptr);
    const auto props = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(jpeg, nullptr), 0, nullptr);
    ASSERT_NE(props, nullptr);
    const Value exif = (*props)[kCGImagePropertyExifDictionary];
    // The 64 x 48 from the capture metadata is replaced by the 30 x 20 actually encoded, while the
    // other EXIF fields such as the original date are kept.
    EXPECT_EQ(exif[kCGImagePropertyExifPixelXDimension].intValue(), 30);
    EXPECT_EQ(exif[kCGImagePropertyExifPixelYDimension].intValue(), 20);
    EXPECT_EQ(exif[kCGImagePropertyExifDateTimeOriginal].stringValue(), "2026:12:12 18:00:00");
    // The correction must be made on a copy, because the caller's dictionary still holds 64 after
    // encoding.
    EXPECT_EQ((*metadata)[kCGImagePropertyExifDictionary][kCGImagePropertyExifPixelXDimension].intValue(), 64)
        << "the caller's dictionary is left as it was";
}

// Uses exiv2 to write orientation 8 into a plain JPEG, once little-endian and once big-endian, and
// checks that the image source reads 8 from each.
TEST(MetadataTest, OrientationIsReadInBothByteOrders) {
    for (Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian}) {
        const auto plain = fixtures::encode(fixtures::gradient(16, 8), "public.jpeg");
        auto image = Exiv2::ImageFactory::open(plain->bytes(), long(plain->length()));
        image->readMetadata();
        // The byte order set before writeMetadata decides the TIFF header exiv2 emits inside the
        // EXIF segment.
        image->setByteOrder(order);
        image->exifData()["Exif.Image.Orientation"] = uint16_t(8);
        image->writeMetadata();
        // writeMetadata rewrites the in-memory io of the image. The tagged file is therefore read
        // from io() after seeking back to its start, since the position after writing is not
        // guaranteed to be at zero.
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf buf = io.read(long(io.size()));
        const auto tagged = NSData::dataWithBytes(buf.pData_, size_t(buf.size_));
        // Each mark is eight bytes: the EXIF header with its two zero bytes, then the TIFF
        // byte-order mark. The embedded zeros are why the end is given as mark + 8 and not found
        // by strlen. The search proves exiv2 wrote the requested order before the source is
        // tested.
        const char* mark = order == Exiv2::bigEndian ? "Exif\0\0MM" : "Exif\0\0II";
        ASSERT_NE(std::search(tagged->bytes(), tagged->bytes() + tagged->length(), mark, mark + 8),
                  tagged->bytes() + tagged->length());
        const auto props = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(tagged, nullptr), 0, nullptr);
        EXPECT_EQ((*props)[kCGImagePropertyOrientation].intValue(), 8) << (order == Exiv2::bigEndian ? "MM" : "II");
    }
}

TEST(MetadataTest, GPSTimeStampFromADateIsItsUTCTimeOfDay) {
    // 2026-12-11 07:08:09.5 UTC.
    const NSDate when = NSDate::dateWithTimeIntervalSince1970(1796972889.5);
    const auto jpeg = fixtures::encode(
        fixtures::gradient(8, 8), "public.jpeg",
        NSDictionary::with({{kCGImagePropertyGPSDictionary, NSDictionary::with({{kCGImagePropertyGPSTimeStamp, when}})}}));
    const auto props = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(jpeg, nullptr), 0, nullptr);
    // A date given as the GPS time stamp is written as its UTC time of day only, with the fraction
    // shown to two places, so half a second comes out as .50.
    EXPECT_EQ((*props)[kCGImagePropertyGPSDictionary][kCGImagePropertyGPSTimeStamp].stringValue(), "07:08:09.50");
}

// A PNG encoded with no metadata reports no EXIF dictionary and no orientation, but still reports
// its color model.
TEST(MetadataTest, PNGAndPlainFilesCarryNoInventedMetadata) {
    const auto props = CGImageSourceCopyPropertiesAtIndex(
        CGImageSourceCreateWithData(fixtures::encode(fixtures::gradient(8, 8), "public.png"), nullptr), 0, nullptr);
    ASSERT_NE(props, nullptr);
    EXPECT_TRUE((*props)[kCGImagePropertyExifDictionary].isNil());
    EXPECT_TRUE((*props)[kCGImagePropertyOrientation].isNil());
    EXPECT_EQ((*props)[kCGImagePropertyColorModel].stringValue(), "RGB");
}

}  // namespace

namespace {

// CGImageDestinationCopyImageSource rewrites only the metadata around the original JPEG data. With
// merging on, the original exposure time stays next to the new ISO value; with merging off, only
// the update's keys remain. Orientation 3 and ISO 400 come from the update in both runs.
TEST(MetadataTest, LosslessCopyReplacesOrMergesMetadata) {
    const auto original = fixtures::encode(fixtures::gradient(40, 30), "public.jpeg",
                                           NSDictionary::with({{kCGImagePropertyExifDictionary,
                                                                NSDictionary::with({{kCGImagePropertyExifExposureTime, 0.25},
                                                                                    {kCGImagePropertyExifISOSpeedRatings,
                                                                                     NSArray::with({100})}})}}));
    ASSERT_NE(original, nullptr);
    const auto update = NSDictionary::with({{kCGImagePropertyOrientation, 3},
                                            {kCGImagePropertyExifDictionary,
                                             NSDictionary::with({{kCGImagePropertyExifISOSpeedRatings, NSArray::with({400})}})}});
    // Each pass uses a fresh output and destination, because a destination accepts only one copy.
    for (bool mergeMetadata : {true, false}) {
        auto out = NSData::data();
        const auto dest = CGImageDestinationCreateWithData(out, "public.jpeg", 1, nullptr);
        ASSERT_TRUE(CGImageDestinationCopyImageSource(
            dest, CGImageSourceCreateWithData(original, nullptr), update,
            NSDictionary::with({{kCGImageDestinationMergeMetadata, mergeMetadata}})));
        const auto source = CGImageSourceCreateWithData(out, nullptr);
        const auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
        EXPECT_EQ((*props)[kCGImagePropertyOrientation].intValue(), 3);
        const Value exif = (*props)[kCGImagePropertyExifDictionary];
        EXPECT_EQ(exif[kCGImagePropertyExifISOSpeedRatings][size_t(0)].intValue(), 400);
        // Exposure time 0.25 from the original survives only when merging; when replacing it is
        // nil.
        EXPECT_EQ(exif[kCGImagePropertyExifExposureTime].isNil(), !mergeMetadata) << "merge " << mergeMetadata;
        // The pixels are the original's bytes, not a second compression.
        EXPECT_EQ(CGImageCopyRGBA(CGImageSourceCreateImageAtIndex(source, 0, nullptr)),
                  CGImageCopyRGBA(fixtures::decode(original)));
        // A destination is used once.
        EXPECT_FALSE(CGImageDestinationCopyImageSource(dest, source, update, nullptr));
    }
    // Another type is refused.
    vb::LogCapture log;
    // A PNG destination is asked to take a JPEG's data unchanged and must refuse; the log capture
    // above holds whatever the refusal logs.
    EXPECT_FALSE(CGImageDestinationCopyImageSource(CGImageDestinationCreateWithData(NSData::data(), "public.png", 1, nullptr),
                                                   CGImageSourceCreateWithData(original, nullptr), update, nullptr));
}

}  // namespace
