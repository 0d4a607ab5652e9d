/*
 * Exercises image source and destination round trips for JPEG, PNG and WebP. Tests decode stored
 * photos, encode fixtures and decode them back, and compare pixels exactly for lossless formats
 * and within mean and maximum tolerances for JPEG. Further tests cover several cases: row padding
 * after decoding, images in any memory layout encoding like their working RGBA copy, and a source
 * owning its bytes. Others cover incremental loading, what a destination refuses, and thumbnails
 * that shrink and apply EXIF orientation. All images are built in code except in the photo test,
 * which reads test data and skips when it is absent.
 */
#include <ImageIO/ImageIO.h>

#include "fixtures.h"

#include <malloc.h>

#include <algorithm>

#include <gtest/gtest.h>
#include <support/exif_orientation.h>
#include <support/test_paths.h>
#include <webp/encode.h>

namespace {

// Each photo must be one complete JPEG of 1080 x 720 with no orientation entry. It must decode to
// 4 bytes per pixel with no row padding (1080 x 4 = 4320) and an unused fourth byte.
TEST(ImageSourceTest, RealPhotosDecodeToTheirSizes) {
    const char* photos[] = {"brackets/OldHouse/OldHouse1.jpg", "brackets/OldHouse/OldHouse2.jpg",
                            "brackets/OldHouse/OldHouse3.jpg", "brackets/Flowers/Flowers1.jpg",
                            "brackets/Flowers/Flowers2.jpg",   "brackets/Flowers/Flowers3.jpg"};
    for (const char* name : photos) {
        const auto path = vb::test::testdata(name);
        if (!path) VB_SKIP_WITHOUT_TESTDATA();
        const auto source = CGImageSourceCreateWithData(NSData::dataWithContentsOfFile(*path), nullptr);
        ASSERT_NE(source, nullptr) << name;
        EXPECT_EQ(CGImageSourceGetType(source), "public.jpeg");
        EXPECT_EQ(CGImageSourceGetStatus(source), kCGImageStatusComplete);
        ASSERT_EQ(CGImageSourceGetCount(source), 1u);
        const auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
        ASSERT_NE(props, nullptr);
        EXPECT_EQ((*props)[kCGImagePropertyPixelWidth].intValue(), 1080) << name;
        EXPECT_EQ((*props)[kCGImagePropertyPixelHeight].intValue(), 720) << name;
        EXPECT_TRUE((*props)[kCGImagePropertyOrientation].isNil()) << "the photos carry no EXIF";
        const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(CGImageGetWidth(image), 1080u);
        EXPECT_EQ(CGImageGetHeight(image), 720u);
        EXPECT_EQ(CGImageGetBytesPerRow(image), 4320u);
        EXPECT_EQ(CGImageGetAlphaInfo(image), kCGImageAlphaNoneSkipLast);
        // Compares pointers, not text: only the first array entry passes, so the slower re-encode
        // and compare runs once.
        if (name != photos[0]) continue;
        // Re-encoding at 0.95 stays close to the original.
        const CGImageRef again = fixtures::decode(fixtures::encode(
            image, "public.jpeg", NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, 0.95}})));
        ASSERT_NE(again, nullptr);
        const auto d = fixtures::compare(image, again);
        EXPECT_LT(d.mean, 2.0) << name;
    }
}

TEST(ImageSourceTest, JPEGRoundTripIsWithinToleranceAndQualityMatters) {
    // Odd sizes exercise the padded rows and partial MCUs.
    const CGImageRef original = fixtures::gradient(67, 41);
    size_t previousSize = 0;
    // Qualities rise, so each file must be strictly larger than the last, and previousSize
    // starting at 0 only asks the first to be non-empty. The mean tolerance tightens from 4.0 to
    // 1.5 at 0.9 and above, while the largest single difference stays under 40.
    for (double quality : {0.5, 0.9, 1.0}) {
        const auto jpeg =
            fixtures::encode(original, "public.jpeg", NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, quality}}));
        ASSERT_NE(jpeg, nullptr);
        EXPECT_GT(jpeg->length(), previousSize) << "higher quality, larger file";
        previousSize = jpeg->length();
        const CGImageRef decoded = fixtures::decode(jpeg);
        ASSERT_NE(decoded, nullptr);
        ASSERT_EQ(CGImageGetWidth(decoded), 67u);
        ASSERT_EQ(CGImageGetHeight(decoded), 41u);
        const auto d = fixtures::compare(original, decoded);
        EXPECT_LT(d.mean, quality >= 0.9 ? 1.5 : 4.0) << quality;
        EXPECT_LT(d.max, 40) << quality;
    }
}

TEST(ImageSourceTest, DecodedJPEGRowsEndInZerosWhateverTheHeapHeld) {
    // 13 pixels: 52 bytes of pixels in a 64-byte row. The rows' memory is not cleared before decoding, so the
    // heap is made to hand out dirty blocks (of more than its per-thread cache holds, which it hands out as
    // they were): a decoder that left the row ends alone would show it.
    const size_t h = 40;
    const auto jpeg = fixtures::encode(fixtures::gradient(13, h), "public.jpeg");
    ASSERT_NE(jpeg, nullptr);
    // M_PERTURB makes glibc fill newly allocated blocks with a nonzero byte derived from 0x54, so
    // padding a decoder never wrote would show as nonzero. It is reset to 0 right after the
    // decode, so later allocations are unaffected.
    mallopt(M_PERTURB, 0x54);
    const CGImageRef decoded = fixtures::decode(jpeg);
    mallopt(M_PERTURB, 0);
    ASSERT_NE(decoded, nullptr);
    const size_t stride = CGImageRGBAStride(13);
    ASSERT_EQ(CGImageGetBytesPerRow(decoded), stride);
    const uint8_t* px = decoded->bytes();
    // Every pixel must be opaque, and every byte from 52 up to the stride, the padding, must be
    // zero in each of the 40 rows.
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < 13; ++x) ASSERT_EQ(px[y * stride + 4 * x + 3], 255) << x << "," << y;
        for (size_t b = 4 * 13; b < stride; ++b) ASSERT_EQ(px[y * stride + b], 0) << "row " << y << " byte " << b;
    }
}

TEST(ImageSourceTest, JPEGOfEveryLayoutIsTheJPEGOfItsWorkingCopy) {
    // Images already in the working layout are encoded from their own rows, whatever their stride; others from a
    // converted copy. Either way the file is the one the working copy gives.
    const size_t w = 19, h = 11;
    const CGImageRef ramp = fixtures::gradient(w, h, true);
    // Rebuilds the ramp in a given stride and alpha layout. Colour comes from the working RGBA
    // copy, and each byte not written (row tail, unused channel) keeps the junk value. With
    // SkipFirst the three colour bytes shift up by one so the unused byte leads, and real alpha is
    // kept only for PremultipliedLast.
    auto relaid = [&](size_t stride, CGBitmapInfo info, uint8_t junk) {
        std::vector<uint8_t> px(stride * h, junk);
        const std::vector<uint8_t> work = CGImageCopyRGBA(ramp);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* s = &work[y * CGImageRGBAStride(w) + 4 * x];
                uint8_t* d = &px[y * stride + 4 * x];
                const bool first = (info & kCGBitmapAlphaInfoMask) == kCGImageAlphaNoneSkipFirst;
                for (int c = 0; c < 3; ++c) d[c + (first ? 1 : 0)] = s[c];
                d[first ? 0 : 3] = (info & kCGBitmapAlphaInfoMask) == kCGImageAlphaPremultipliedLast ? s[3] : junk;
            }
        return CGImageCreate(w, h, 8, 32, stride, CGColorSpaceCreateDeviceRGB(), info,
                             CGDataProviderCreateWithBytes(std::move(px)), nullptr, false, kCGRenderingIntentDefault);
    };
    const struct {
        const char* what;
        CGImageRef image;
    } cases[] = {
        {"premultiplied, working stride", ramp},
        {"premultiplied, wide rows with junk after them", relaid(4 * w + 40, kCGImageAlphaPremultipliedLast, 0x5A)},
        {"opaque, unused fourth byte of junk", relaid(4 * w + 4, kCGImageAlphaNoneSkipLast, 0xC3)},
        {"opaque, unused first byte (converted)", relaid(4 * w, kCGImageAlphaNoneSkipFirst, 0x11)},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.image, nullptr) << c.what;
        // The expected file is encoded from a new image built on the case's working RGBA copy, so
        // junk or layout that reached the encoder would make the bytes differ.
        const auto expected = fixtures::encode(CGImageCreateRGBA(w, h, CGImageRGBAStride(w), CGImageCopyRGBA(c.image)),
                                               "public.jpeg");
        const auto got = fixtures::encode(c.image, "public.jpeg");
        ASSERT_TRUE(expected && got) << c.what;
        EXPECT_EQ(got->vector(), expected->vector()) << c.what;
    }
}

// Both the opaque and the alpha-ramped gradient must come back byte for byte, with HasAlpha and
// the alpha info agreeing with whether alpha was present.
TEST(ImageSourceTest, PNGRoundTripIsExact) {
    for (bool alpha : {false, true}) {
        const CGImageRef original = fixtures::gradient(33, 17, alpha);
        const auto png = fixtures::encode(original, "public.png");
        ASSERT_NE(png, nullptr);
        const auto source = CGImageSourceCreateWithData(png, nullptr);
        EXPECT_EQ(CGImageSourceGetType(source), "public.png");
        const auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
        EXPECT_EQ((*props)[kCGImagePropertyHasAlpha].boolValue(), alpha);
        const CGImageRef decoded = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(CGImageCopyRGBA(decoded), CGImageCopyRGBA(original)) << "alpha " << alpha;
        EXPECT_EQ(CGImageGetAlphaInfo(decoded), alpha ? kCGImageAlphaPremultipliedLast : kCGImageAlphaNoneSkipLast);
    }
}

// A source keeps its own bytes: whoever still holds the data may change it, however the data was handed in.
// Data handed over with nobody else holding it decodes the same.
TEST(ImageSourceTest, ChangesToTheCallersDataNeverReachTheSource) {
    const CGImageRef original = fixtures::gradient(16, 8);
    const auto png = fixtures::encode(original, "public.png");
    ASSERT_NE(png, nullptr);
    // lent is passed by reference and kept; handed is moved in while held still shares its object;
    // the third source gets a temporary that nobody keeps. Zeroing lent and held afterwards must
    // not change what any source decodes.
    auto lent = png->copy();
    auto handed = png->copy();
    auto held = handed;  // still held here after it is handed over
    const CGImageSourceRef sources[] = {CGImageSourceCreateWithData(lent, nullptr),
                                        CGImageSourceCreateWithData(std::move(handed), nullptr),
                                        CGImageSourceCreateWithData(png->copy(), nullptr)};
    for (auto* data : {lent.get(), held.get()}) std::fill(data->mutableBytes(), data->mutableBytes() + data->length(), 0);
    for (const CGImageSourceRef& source : sources) {
        const CGImageRef decoded = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(CGImageCopyRGBA(decoded), CGImageCopyRGBA(original));
    }
}

TEST(ImageSourceTest, WebPDecodesExactlyWhenLossless) {
    const size_t w = 21, h = 13;
    // Channel values wrap through uint8_t, so pixel 40 has red 280 mod 256 = 24; only pixel 0 has
    // alpha 0.
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) {
        rgba[4 * i] = uint8_t(i * 7), rgba[4 * i + 1] = uint8_t(i * 3), rgba[4 * i + 2] = uint8_t(255 - i);
        rgba[4 * i + 3] = i == 0 ? 0 : 255;  // one transparent pixel
    }
    uint8_t* encoded = nullptr;
    // libwebp allocates the output; it is copied into NSData and then released with WebPFree.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), int(w), int(h), int(w * 4), &encoded);
    ASSERT_GT(size, 0u);
    const auto data = NSData::dataWithBytes(encoded, size);
    WebPFree(encoded);

    const auto source = CGImageSourceCreateWithData(data, nullptr);
    EXPECT_EQ(CGImageSourceGetType(source), "org.webmproject.webp");
    EXPECT_TRUE((*CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr))[kCGImagePropertyHasAlpha].boolValue());
    const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> out = CGImageCopyRGBA(image);
    const size_t stride = CGImageRGBAStride(w);
    // Input rows are tightly packed at w * 4 bytes while output rows use CGImageRGBAStride, so the
    // index converts pixel i to row i / w and column i % w. Pixel 0 is skipped here and checked
    // below.
    for (size_t i = 1; i < w * h; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(out[(i / w) * stride + 4 * (i % w) + c], rgba[4 * i + c]) << i;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], 0) << "transparent pixel is premultiplied to zero";
}

TEST(ImageSourceTest, ImagesInOtherLayoutsEncodeTheSame) {
    // A BGRA context's image encodes to the same PNG pixels as the RGBA original drawn into it.
    const CGImageRef original = fixtures::gradient(16, 8);
    // Bytes per row 0 lets the context choose. PremultipliedFirst with 32-bit little-endian order
    // stores each pixel as B, G, R, A in memory, which the encoder must convert to give the
    // original's pixels back.
    const CGContextRef bgra = CGBitmapContextCreate(nullptr, 16, 8, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                                    kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextDrawImage(bgra, CGRectMake(0, 0, 16, 8), original);
    const CGImageRef decoded = fixtures::decode(fixtures::encode(CGBitmapContextCreateImage(bgra), "public.png"));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(CGImageCopyRGBA(decoded), CGImageCopyRGBA(original));
}

TEST(ImageSourceTest, IncrementalJPEGShowsPartialRowsThenCompletes) {
    const auto jpeg = fixtures::encode(fixtures::gradient(64, 64), "public.jpeg");
    ASSERT_NE(jpeg, nullptr);
    const auto source = CGImageSourceCreateIncremental(nullptr);
    // A new incremental source with no data yet is still reading its header.
    EXPECT_EQ(CGImageSourceGetStatus(source), kCGImageStatusReadingHeader);
    // Four bytes are too few for a header, so the status and count do not move.
    CGImageSourceUpdateData(source, NSData::dataWithBytes(jpeg->bytes(), 4), false);
    EXPECT_EQ(CGImageSourceGetStatus(source), kCGImageStatusReadingHeader);
    EXPECT_EQ(CGImageSourceGetCount(source), 0u);

    // With two thirds of the file, the header is known: one image exists and decodes at full size,
    // although incomplete. Pixel (32, 63) in the last row lies in data not yet received and must
    // be near 128 in each colour channel.
    CGImageSourceUpdateData(source, NSData::dataWithBytes(jpeg->bytes(), jpeg->length() * 2 / 3), false);
    EXPECT_EQ(CGImageSourceGetStatus(source), kCGImageStatusIncomplete);
    EXPECT_EQ(CGImageSourceGetCount(source), 1u);
    const CGImageRef partial = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(CGImageGetWidth(partial), 64u);
    EXPECT_EQ(CGImageGetHeight(partial), 64u);
    const std::vector<uint8_t> rows = CGImageCopyRGBA(partial);
    const uint8_t* last = rows.data() + 63 * CGImageRGBAStride(64) + 4 * 32;  // not received yet: grey
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(last[c], 128, 2) << c;

    // The final update passes the whole file with the final flag, making the status complete and
    // the image identical to a one-shot decode.
    CGImageSourceUpdateData(source, jpeg, true);
    EXPECT_EQ(CGImageSourceGetStatus(source), kCGImageStatusComplete);
    const CGImageRef full = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(CGImageCopyRGBA(full), CGImageCopyRGBA(fixtures::decode(jpeg)));
    // The lower rows of the partial image differ from the full one: they were not there yet.
    EXPECT_NE(CGImageCopyRGBA(partial), CGImageCopyRGBA(full));

    // An incremental PNG has its size early but no pixels until the data is complete.
    const auto png = fixtures::encode(fixtures::gradient(64, 64), "public.png");
    // Half a PNG already holds its header, so the width is known, but no image is given until the
    // final update.
    const auto pngSource = CGImageSourceCreateIncremental(nullptr);
    CGImageSourceUpdateData(pngSource, NSData::dataWithBytes(png->bytes(), png->length() / 2), false);
    EXPECT_EQ((*CGImageSourceCopyPropertiesAtIndex(pngSource, 0, nullptr))[kCGImagePropertyPixelWidth].intValue(), 64);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(pngSource, 0, nullptr), nullptr);
    CGImageSourceUpdateData(pngSource, png, true);
    EXPECT_NE(CGImageSourceCreateImageAtIndex(pngSource, 0, nullptr), nullptr);
}

TEST(ImageDestinationTest, RefusesWhatItCannotWrite) {
    vb::LogCapture log;
    // Each refusal returns null: GIF as an output type, a JPEG destination asked for two images,
    // and null data.
    EXPECT_EQ(CGImageDestinationCreateWithData(NSData::data(), "com.compuserve.gif", 1, nullptr), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(NSData::data(), "public.jpeg", 2, nullptr), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(nullptr, "public.jpeg", 1, nullptr), nullptr);
    // Finalizing without an image fails and leaves the data untouched.
    auto data = NSData::dataWithString("keep");
    EXPECT_FALSE(CGImageDestinationFinalize(CGImageDestinationCreateWithData(data, "public.png", 1, nullptr)));
    EXPECT_EQ(data->stringValue(), "keep");
    // At least one logged line for each of the four refusals above.
    EXPECT_GE(log.lines().size(), 4u);

    // A path destination writes the file only on success.
    vb::test::TempDir dir;
    const std::string path = dir.file("out.png");
    // The PNG reaches the path through Finalize and must then decode from the file.
    auto dest = CGImageDestinationCreateWithPath(path, "public.png", 1, nullptr);
    CGImageDestinationAddImage(dest, fixtures::gradient(8, 8), nullptr);
    ASSERT_TRUE(CGImageDestinationFinalize(dest));
    EXPECT_NE(fixtures::decode(NSData::dataWithContentsOfFile(path)), nullptr);
}

}  // namespace

namespace {

TEST(ImageSourceTest, ThumbnailsShrinkAndTurnUpright) {
    // 40 x 20 stored, red left half, blue right half, EXIF 6 (display turned a quarter clockwise).
    const size_t stride = CGImageRGBAStride(40);
    std::vector<uint8_t> px(stride * 20);
    for (size_t y = 0; y < 20; ++y)
        for (size_t x = 0; x < 40; ++x) {
            uint8_t* p = px.data() + y * stride + 4 * x;
            p[0] = x < 20 ? 255 : 0, p[2] = x < 20 ? 0 : 255, p[3] = 255;
        }
    const auto jpeg = fixtures::encode(CGImageCreateRGBA(40, 20, stride, px, true), "public.jpeg",
                                      NSDictionary::with({{kCGImagePropertyOrientation, 6},
                                                          {kCGImageDestinationLossyCompressionQuality, 1.0}}));
    const auto source = CGImageSourceCreateWithData(jpeg, nullptr);

    // The max pixel size bounds the longer side: 40 x 20 becomes 10 x 5 with the aspect kept, and
    // without the transform the orientation is ignored.
    const CGImageRef small = CGImageSourceCreateThumbnailAtIndex(
        source, 0, NSDictionary::with({{kCGImageSourceThumbnailMaxPixelSize, 10}}));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(CGImageGetWidth(small), 10u);
    EXPECT_EQ(CGImageGetHeight(small), 5u);

    // With the transform applied, the quarter turn swaps the sides to 5 x 10.
    const CGImageRef upright = CGImageSourceCreateThumbnailAtIndex(
        source, 0,
        NSDictionary::with({{kCGImageSourceThumbnailMaxPixelSize, 10}, {kCGImageSourceCreateThumbnailWithTransform, true}}));
    ASSERT_NE(upright, nullptr);
    ASSERT_EQ(CGImageGetWidth(upright), 5u);
    ASSERT_EQ(CGImageGetHeight(upright), 10u);
    // Turned clockwise, the stored left (red) half is on top.
    const std::vector<uint8_t> out = CGImageCopyRGBA(upright);
    // Column 2 is the middle of the 5-pixel width: row 1 near the top must be strongly red and row
    // 8 near the bottom strongly blue.
    EXPECT_GT(out[1 * CGImageRGBAStride(5) + 4 * 2 + 0], 200);
    EXPECT_GT(out[8 * CGImageRGBAStride(5) + 4 * 2 + 2], 200);

    // Never enlarged.
    const CGImageRef same = CGImageSourceCreateThumbnailAtIndex(
        source, 0, NSDictionary::with({{kCGImageSourceThumbnailMaxPixelSize, 4000}}));
    // A limit of 4000 is above the stored 40, so the width stays 40.
    EXPECT_EQ(CGImageGetWidth(same), 40u);
}

}  // namespace

namespace {

// Every EXIF orientation turns out as its definition displays the stored pixels.
TEST(ImageSourceTest, UprightThumbnailsFollowEveryOrientation) {
    // Red encodes the column (10, 50, 90) and green the row (20, 120), so each output pixel names
    // the stored pixel it came from.
    const size_t W = 3, H = 2, stride = CGImageRGBAStride(W);
    std::vector<uint8_t> px(stride * H);
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
            uint8_t* p = px.data() + y * stride + 4 * x;
            p[0] = uint8_t(40 * x + 10), p[1] = uint8_t(100 * y + 20), p[2] = 7, p[3] = 255;
        }
    const CGImageRef stored = CGImageCreateRGBA(W, H, stride, px, true);
    for (int exif = 1; exif <= 8; ++exif) {
        // The orientation is written as a PNG property and must be read back unchanged before the
        // thumbnail is checked.
        const auto png = fixtures::encode(stored, "public.png", NSDictionary::with({{kCGImagePropertyOrientation, exif}}));
        const auto source = CGImageSourceCreateWithData(png, nullptr);
        ASSERT_EQ((*CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr))[kCGImagePropertyOrientation].intValue(), exif);
        // No max size, so the thumbnail keeps its full size and only turns.
        const CGImageRef upright = CGImageSourceCreateThumbnailAtIndex(
            source, 0, NSDictionary::with({{kCGImageSourceCreateThumbnailWithTransform, true}}));
        ASSERT_NE(upright, nullptr);
        const size_t dw = CGImageGetWidth(upright), dh = CGImageGetHeight(upright);
        // Orientations 5 to 8 swap axes, so the displayed width is the stored height 2; 1 to 4
        // keep it at 3.
        ASSERT_EQ(dw, exif >= 5 ? H : W) << exif;
        const std::vector<uint8_t> out = CGImageCopyRGBA(upright);
        for (size_t y = 0; y < dh; ++y)
            for (size_t x = 0; x < dw; ++x) {
                // Stored coordinates that the displayed (x, y) comes from for this orientation;
                // red and green must match there.
                const auto [sx, sy] = vb::test::storedPixel(exif, W, H, x, y);
                EXPECT_EQ(out[y * CGImageRGBAStride(dw) + 4 * x], px[sy * stride + 4 * sx]) << exif << " " << x << "," << y;
                EXPECT_EQ(out[y * CGImageRGBAStride(dw) + 4 * x + 1], px[sy * stride + 4 * sx + 1]) << exif;
            }
    }
}

}  // namespace
