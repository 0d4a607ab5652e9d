/*
 * Builds small test images in memory and checks how UIImage reads, keeps and writes them. `solid`
 * makes raw RGBA pixels, and `jpegWithOrientation` wraps them in a one-frame JPEG tagged with an
 * EXIF orientation. The tests feed these through eager and decoded-on-use loading, PNG and JPEG
 * representations, files with and without an @2x suffix, and failing inputs. They also cover
 * animated, template, capped and named images. The last test draws every orientation and compares
 * each output pixel with the stored pixel the EXIF definition puts there.
 */
#include <ImageIO/ImageIO.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>
#include <support/test_paths.h>

namespace {

// Makes a w×h opaque RGBA image of one colour, except that green rises by one per column, so a
// horizontal flip of the result can be told apart from the original.
CGImageRef solid(size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b) {
    // Rows are addressed by this stride rather than by 4*w, so any padding the helper adds at row
    // ends is kept out of the pixel writes.
    const size_t stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = px.data() + y * stride + 4 * x;
            // g + x is truncated to a byte, so with g=20 column 5 gets green 25, and a column past
            // 235 would wrap to a small value.
            p[0] = r, p[1] = uint8_t(g + x), p[2] = b, p[3] = 255;
        }
    return CGImageCreateRGBA(w, h, stride, std::move(px), true);
}

// The 64×48 image is stored as-is and the orientation goes only into the file's properties. A
// failed finalize is reported by the EXPECT, but the possibly empty data is still returned to the
// caller.
std::shared_ptr<NSData> jpegWithOrientation(int exif) {
    auto out = NSData::data();
    auto dest = CGImageDestinationCreateWithData(out, "public.jpeg", 1, nullptr);
    CGImageDestinationAddImage(dest, solid(64, 48, 200, 20, 40),
                               NSDictionary::with({{kCGImagePropertyOrientation, exif}}));
    EXPECT_TRUE(CGImageDestinationFinalize(dest));
    return out;
}

TEST(UIImageTest, ExifOrientationIsRecordedNotApplied) {
    // EXIF 6 is read as UIImageOrientationRight. The stored pixels stay 64 wide, while size()
    // swaps the sides because it reports the displayed shape.
    const auto image = UIImage::imageWithData(jpegWithOrientation(6));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageOrientation(), UIImageOrientationRight);
    EXPECT_EQ(CGImageGetWidth(image->CGImage()), 64u);  // pixels as stored
    EXPECT_EQ(image->size(), CGSizeMake(48, 64));       // display size turned

    // Scale 2 divides the point size by two, so the 64×48 stored pixels report 32×24.
    const auto retina = UIImage::imageWithData(jpegWithOrientation(1), 2.0);
    EXPECT_EQ(retina->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(retina->size(), CGSizeMake(32, 24));

    // Every EXIF value maps as the platform does, and back.
    const UIImageOrientation expected[9] = {UIImageOrientationUp,           UIImageOrientationUp,
                                            UIImageOrientationUpMirrored,   UIImageOrientationDown,
                                            UIImageOrientationDownMirrored, UIImageOrientationLeftMirrored,
                                            UIImageOrientationRight,        UIImageOrientationRightMirrored,
                                            UIImageOrientationLeft};
    // The table is indexed by EXIF value. Value 0 is not a valid EXIF orientation and is expected
    // to read as Up.
    for (int exif = 0; exif <= 8; ++exif) {
        EXPECT_EQ(UIImageOrientationFromEXIF(exif), expected[exif]) << exif;
        // EXIF 0 is left out of the reverse check because Up converts back to 1, not 0.
        if (exif >= 1) {
            EXPECT_EQ(UIImageOrientationToEXIF(expected[exif]), exif);
        }
    }
    // A value past the EXIF range of 1 to 8 also falls back to Up.
    EXPECT_EQ(UIImageOrientationFromEXIF(9), UIImageOrientationUp);
}

// A decoded-on-use image answers size and orientation from the JPEG header alone. The first
// request for pixels, reached here through a copy, decodes once, and the original and its copy
// then report the same CGImage.
TEST(UIImageTest, DecodedOnUseKeepsTheBytesUntilThePixelsAreAskedFor) {
    const auto jpeg = jpegWithOrientation(6);
    const auto image = UIImage::imageWithDataDecodedOnUse(jpeg);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->isDecoded());
    // The image hands back the very data object it was made from, so equality here is pointer
    // identity.
    EXPECT_EQ(image->encodedData(), jpeg);
    EXPECT_EQ(image->size(), CGSizeMake(48, 64));  // from the header, turned as shown
    EXPECT_EQ(image->imageOrientation(), UIImageOrientationRight);
    EXPECT_FALSE(image->isDecoded());
    const auto copy = image->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal);
    ASSERT_EQ(CGImageGetWidth(copy->CGImage()), 64u);
    EXPECT_TRUE(image->isDecoded());  // copies share one decoding
    EXPECT_EQ(image->CGImage(), copy->CGImage());
    // Plain imageWithData decodes at once, unlike the decoded-on-use variant.
    EXPECT_TRUE(UIImage::imageWithData(jpeg)->isDecoded());

    // The capture collects what the failing calls below log.
    vb::LogCapture log;
    EXPECT_EQ(UIImage::imageWithDataDecodedOnUse(nullptr), nullptr);
    EXPECT_EQ(UIImage::imageWithDataDecodedOnUse(NSData::dataWithString("not an image")), nullptr);
    // Cut after the header: the size is known, the pixels are not.
    const auto cut = UIImage::imageWithDataDecodedOnUse(NSData::dataWithBytes(jpeg->bytes(), jpeg->length() / 2));
    if (cut) {
        EXPECT_EQ(cut->CGImage(), nullptr);
    }
}

TEST(UIImageTest, RepresentationsRoundTrip) {
    // The 20×10 stored image is tagged Left, so it displays as 10×20.
    const auto image = UIImage::imageWithCGImage(solid(20, 10, 10, 100, 200), 1.0, UIImageOrientationLeft);
    const auto png = UIImagePNGRepresentation(image);
    ASSERT_NE(png, nullptr);
    const auto fromPNG = UIImage::imageWithData(png);
    ASSERT_NE(fromPNG, nullptr);
    // PNG is lossless, so the decoded bytes must match the source byte for byte.
    EXPECT_EQ(CGImageCopyRGBA(fromPNG->CGImage()), CGImageCopyRGBA(image->CGImage()));
    EXPECT_EQ(fromPNG->imageOrientation(), UIImageOrientationUp);  // PNG keeps pixels only

    const auto jpeg = UIImageJPEGRepresentation(image, 0.9);
    ASSERT_NE(jpeg, nullptr);
    const auto fromJPEG = UIImage::imageWithData(jpeg);
    ASSERT_NE(fromJPEG, nullptr);
    // JPEG carries the orientation, so the Left tag and the turned 10×20 size survive the round
    // trip.
    EXPECT_EQ(fromJPEG->imageOrientation(), UIImageOrientationLeft);
    EXPECT_EQ(fromJPEG->size(), CGSizeMake(10, 20));

    vb::test::TempDir dir;
    ASSERT_TRUE(jpeg->writeToFile(dir.file("a.jpg"), true));
    const auto fromFile = UIImage::imageWithContentsOfFile(dir.file("a.jpg"));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->size(), CGSizeMake(10, 20));
    // The @2x suffix in the file name gives scale 2, halving 10×20 to 5×10.
    ASSERT_TRUE(jpeg->writeToFile(dir.file("a@2x.jpg"), true));
    const auto retina = UIImage::imageWithContentsOfFile(dir.file("a@2x.jpg"));
    ASSERT_NE(retina, nullptr);
    EXPECT_EQ(retina->scale(), 2.0);
    EXPECT_EQ(retina->size(), CGSizeMake(5, 10));
}

TEST(UIImageTest, BadInputGivesNullWithAReason) {
    vb::LogCapture log;
    EXPECT_EQ(UIImage::imageWithData(nullptr), nullptr);
    EXPECT_EQ(UIImage::imageWithData(NSData::data()), nullptr);
    const auto jpeg = jpegWithOrientation(1);
    EXPECT_EQ(UIImage::imageWithData(NSData::dataWithBytes(jpeg->bytes(), jpeg->length() / 2)), nullptr);
    EXPECT_EQ(UIImage::imageWithContentsOfFile("/nonexistent/photo.jpg"), nullptr);
    EXPECT_EQ(UIImage::imageWithCGImage(nullptr), nullptr);
    // The test expects four log lines from the five failing calls above. The PNG call on null
    // comes after the count, so whether it logs is not checked.
    EXPECT_EQ(log.lines().size(), 4u);
    EXPECT_EQ(UIImagePNGRepresentation(nullptr), nullptr);
}

TEST(UIImageTest, AnimatedTemplateAndNamedImages) {
    const auto a = UIImage::imageWithCGImage(solid(8, 4, 255, 0, 0), 2.0);
    const auto b = UIImage::imageWithCGImage(solid(8, 4, 0, 0, 255), 2.0);
    // Both frames are 8×4 pixels at scale 2, so the animated image reports 4×2 points and scale 2.
    // It has no single CGImage and therefore no PNG form, and an empty frame list gives null.
    const auto animated = UIImage::animatedImageWithImages({a, b}, 0.5);
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->images().size(), 2u);
    EXPECT_DOUBLE_EQ(animated->duration(), 0.5);
    EXPECT_EQ(animated->size(), CGSizeMake(4, 2));
    EXPECT_EQ(animated->scale(), 2.0);
    EXPECT_EQ(animated->CGImage(), nullptr);
    EXPECT_EQ(UIImagePNGRepresentation(animated), nullptr);
    EXPECT_EQ(UIImage::animatedImageWithImages({}, 1), nullptr);

    // A rendering-mode copy shares the source's CGImage and leaves the source's own mode at
    // Automatic.
    const auto tinted = a->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
    EXPECT_EQ(tinted->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    EXPECT_EQ(tinted->CGImage(), a->CGImage());
    EXPECT_EQ(a->renderingMode(), UIImageRenderingModeAutomatic);
    const auto capped = a->resizableImageWithCapInsets(UIEdgeInsetsMake(1, 2, 1, 2));
    EXPECT_EQ(capped->capInsets(), UIEdgeInsetsMake(1, 2, 1, 2));

    EXPECT_EQ(UIImage::imageNamed("placeholder"), nullptr);
    // The resolver is set on UIImage itself rather than on one image, and is cleared at the end so
    // later tests start without it.
    UIImage::setNamedImageResolver([a](const std::string& name) { return name == "placeholder" ? a : nullptr; });
    EXPECT_EQ(UIImage::imageNamed("placeholder"), a);
    EXPECT_EQ(UIImage::imageNamed("other"), nullptr);
    UIImage::setNamedImageResolver(nullptr);
}

}  // namespace

namespace {

// Every orientation drawn into a UIKit-style context comes out as the EXIF definition displays it.
TEST(UIImageTest, DrawingAppliesTheOrientation) {
    // Red encodes the column (10, 50, 90) and green the row (20, 120), so every stored pixel has
    // its own value.
    const size_t W = 3, H = 2;
    const size_t stride = CGImageRGBAStride(W);
    std::vector<uint8_t> px(stride * H);
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
            uint8_t* p = px.data() + y * stride + 4 * x;
            p[0] = uint8_t(40 * x + 10), p[1] = uint8_t(100 * y + 20), p[2] = 7, p[3] = 255;
        }
    const CGImageRef stored = CGImageCreateRGBA(W, H, stride, px, true);
    // Packs red and green into one number for comparison, e.g. pixel (2,1) gives 90*256+120.
    auto storedAt = [&](size_t x, size_t y) { return px[y * stride + 4 * x] * 256 + px[y * stride + 4 * x + 1]; };

    // For each EXIF value, the image is drawn into a bitmap of its display size, and each output
    // pixel is compared with the stored pixel the definition places there.
    for (int exif = 1; exif <= 8; ++exif) {
        const auto image = UIImage::imageWithCGImage(stored, 1.0, UIImageOrientationFromEXIF(exif));
        const CGSize size = image->size();
        // For EXIF 5 to 8 the display size is turned, so dw×dh is 2×3 rather than 3×2.
        const size_t dw = size_t(size.width), dh = size_t(size.height);
        const CGContextRef c = CGBitmapContextCreate(nullptr, dw, dh, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                                     kCGImageAlphaPremultipliedLast);
        // UIKit coordinates: origin top-left, y down.
        CGContextTranslateCTM(c, 0, double(dh));
        CGContextScaleCTM(c, 1, -1);
        vb::drawImageInRect(c, *image, CGRectMake(0, 0, size.width, size.height));
        const std::vector<uint8_t> out = CGImageCopyRGBA(CGBitmapContextCreateImage(c));
        const size_t outStride = CGImageRGBAStride(dw);
        for (size_t y = 0; y < dh; ++y)
            for (size_t x = 0; x < dw; ++x) {
                // Example for EXIF 6: display (0,0) takes stored (0,1) and display (1,0) takes
                // stored (0,0), so the bottom-left stored pixel ends up top-left, a quarter turn
                // clockwise.
                size_t sx = x, sy = y;  // stored pixel shown at display (x, y)
                switch (exif) {
                case 2: sx = W - 1 - x; break;
                case 3: sx = W - 1 - x, sy = H - 1 - y; break;
                case 4: sy = H - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = H - 1 - x; break;
                case 7: sx = W - 1 - y, sy = H - 1 - x; break;
                case 8: sx = W - 1 - y, sy = x; break;
                }
                const uint8_t* p = out.data() + y * outStride + 4 * x;
                EXPECT_EQ(p[0] * 256 + p[1], storedAt(sx, sy)) << "EXIF " << exif << " at " << x << "," << y;
            }
    }
}

}  // namespace
