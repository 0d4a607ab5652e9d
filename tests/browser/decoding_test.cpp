/*
 * Tests the image decoding helpers: content-type sniffing from leading bytes, EXIF orientation
 * mapping, decoding still and animated images from data or by bundle name, scale markers in cache
 * keys, forced decoding into a fresh bitmap, and scale-and-crop of animated images. Inputs come
 * from the image_fixtures.h builders (gradient, encode, gif, CGImageCreateRGBA), and pixels are
 * compared after conversion through CGImageCopyRGBA. The main screen's scale is shared state that
 * decoding reads and several tests change, so every test resets it in SetUp and TearDown.
 */
#include "browser/WCImageDecoding.h"

#include "image_fixtures.h"

#include <Foundation/NSBundle.h>
#include <UIKit/UIScreen.h>
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace browser_test;

namespace {

// Builds data from an exact byte list, so sniffing cases can use bytes above 0x7F and embedded
// zeros.
std::shared_ptr<NSData> bytes(std::initializer_list<uint8_t> b) { return NSData::dataWithVector(std::vector<uint8_t>(b)); }
// Builds data from a std::string; a C literal passed here goes through the std::string
// constructor, which stops at the first NUL.
std::shared_ptr<NSData> text(const std::string& s) { return NSData::dataWithString(s); }

// Resetting the screen before and after each test keeps a scale set by one test from changing the
// results of the next.
class DecodingTest : public ::testing::Test {
protected:
    void SetUp() override { UIScreen::mainScreen()->reset(); }
    void TearDown() override { UIScreen::mainScreen()->reset(); }
};

// One sniffing case: a label for failure messages, the input (null allowed) and the expected type,
// empty where no image type should be reported.
struct SniffCase {
    const char* name;
    std::shared_ptr<NSData> data;
    const char* type;
};

// A single 0xFF already counts as JPEG. WebP needs RIFF at the start and WEBP at offset 8, so
// twelve bytes are required and the eleven-byte case fails. The size bytes between the two tags
// are never treated as signed. A RIFF of another kind, or a near miss such as RIFX, gives no type.
TEST_F(DecodingTest, SniffsTheTypeFromTheFirstBytes) {
    // Through text(), "II*\0" and "MM\0*" are cut at their first NUL, so these two TIFF cases pass
    // three and two bytes.
    const SniffCase cases[] = {
        {"jpeg", bytes({0xFF, 0xD8, 0xFF}), "image/jpeg"},
        {"a lone FF", bytes({0xFF}), "image/jpeg"},
        {"png", bytes({0x89, 'P', 'N', 'G'}), "image/png"},
        {"gif", text("GIF89a"), "image/gif"},
        {"tiff II", text("II*\0"), "image/tiff"},
        {"tiff MM", text("MM\0*"), "image/tiff"},
        {"webp, size bytes above 0x7F", bytes({'R', 'I', 'F', 'F', 0x80, 0xF0, 0x9A, 0x00, 'W', 'E', 'B', 'P'}),
         "image/webp"},
        {"riff wave", bytes({'R', 'I', 'F', 'F', 0x24, 0x08, 0x00, 0x00, 'W', 'A', 'V', 'E'}), ""},
        {"short riff", text("RIFF"), ""},
        {"eleven bytes", bytes({'R', 'I', 'F', 'F', 0x80, 0x80, 0x80, 0x80, 'W', 'E', 'B'}), ""},
        {"R but not RIFF", text("RIFXxxxxWEBP"), ""},
        {"text", text("hello"), ""},
        {"empty", NSData::data(), ""},
        {"absent", nullptr, ""},
    };
    // Both the prefixed and the unprefixed entry point are checked against the same table, so they
    // must agree on every input, null included.
    for (const auto& c : cases) {
        EXPECT_EQ(wc_contentTypeForImageData(c.data), c.type) << c.name;
        EXPECT_EQ(contentTypeForImageData(c.data), c.type) << c.name;
    }
}

// EXIF values 1 to 8 map one to one; 0, 9 and negative values all fall back to Up.
TEST_F(DecodingTest, MapsEXIFOrientations) {
    const std::pair<int, UIImageOrientation> table[] = {
        {1, UIImageOrientationUp},          {2, UIImageOrientationUpMirrored},   {3, UIImageOrientationDown},
        {4, UIImageOrientationDownMirrored}, {5, UIImageOrientationLeftMirrored}, {6, UIImageOrientationRight},
        {7, UIImageOrientationRightMirrored}, {8, UIImageOrientationLeft},       {0, UIImageOrientationUp},
        {9, UIImageOrientationUp},          {-1, UIImageOrientationUp},
    };
    for (const auto& [exif, expected] : table) EXPECT_EQ(wc_exifOrientationToiOSOrientation(exif), expected) << exif;
}

// A 40 x 20 JPEG tagged with EXIF 6 must report orientation Right and a size of 20 x 40, while its
// backing CGImage keeps the stored 40 x 20 pixels.
TEST_F(DecodingTest, JPEGWithEXIF6IsRightWithTheSamePixelsAndASwappedSize) {
    const auto jpeg = encode(gradient(40, 20), "public.jpeg", 6);
    ASSERT_NE(jpeg, nullptr);
    const auto image = wc_imageWithData(jpeg);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageOrientation(), UIImageOrientationRight);
    EXPECT_EQ(wc_imageOrientationFromImageData(jpeg), UIImageOrientationRight);
    EXPECT_EQ(image->size().width, 20);
    EXPECT_EQ(image->size().height, 40);
    // The pixels are the stored ones, not rotated.
    const auto stored = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(jpeg, nullptr), 0, nullptr);
    // Only the reported size swaps; the bitmap's width stays at the stored 40.
    ASSERT_EQ(CGImageGetWidth(image->CGImage()), 40u);
    EXPECT_EQ(CGImageCopyRGBA(image->CGImage()), CGImageCopyRGBA(stored));

    // Without an orientation tag, the same gradient stays Up at its stored width.
    const auto upright = wc_imageWithData(encode(gradient(40, 20), "public.jpeg"));
    ASSERT_NE(upright, nullptr);
    EXPECT_EQ(upright->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(upright->size().width, 40);
}

// The image is 8 x 4 with every RGBA byte at 200, and its rows are 8 * 4 bytes.
TEST_F(DecodingTest, WebPDecodes) {
    std::vector<uint8_t> rgba(8 * 4 * 4, 200);
    uint8_t* encoded = nullptr;
    // WebPEncodeLosslessRGBA returns 0 on failure and allocates the output buffer, which is handed
    // back to WebPFree once the data object has been built from it.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 8, 4, 8 * 4, &encoded);
    ASSERT_GT(size, 0u);
    const auto data = NSData::dataWithBytes(encoded, size);
    WebPFree(encoded);
    EXPECT_EQ(wc_contentTypeForImageData(data), "image/webp");
    const auto image = wc_imageWithData(data);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size().width, 8);
    EXPECT_EQ(image->size().height, 4);
}

// Every malformed input listed below must give null rather than a partial image.
TEST_F(DecodingTest, BadDataGivesNil) {
    const auto jpeg = encode(gradient(64, 64), "public.jpeg");
    // The loop looks for the SOF0 marker FF C0, whose frame height sits big-endian at offsets 5
    // and 6 after it and width at 7 and 8. The i + 8 bound keeps p[8] inside the buffer, and only
    // the first marker is changed.
    auto hugeHeader = jpeg->copy();
    // Claim 65500 x 65500 in the frame header: far above the decoder's pixel limit.
    for (size_t i = 0; i + 8 < hugeHeader->length(); ++i) {
        uint8_t* p = hugeHeader->mutableBytes() + i;
        if (p[0] == 0xFF && p[1] == 0xC0) {
            p[5] = p[7] = 0xFF;
            p[6] = p[8] = 0xDC;
            break;
        }
    }
    const std::pair<const char*, std::shared_ptr<NSData>> cases[] = {
        {"absent", nullptr},
        {"empty", NSData::data()},
        {"garbage after a JPEG marker", bytes({0xFF, 0xD8, 0x00, 0x01, 0x02})},
        {"a GIF header only", text("GIF89a")},
        {"PNG signature only", bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})},
        {"huge header", hugeHeader},
        {"unknown", text("not an image at all")},
    };
    for (const auto& [name, data] : cases) EXPECT_EQ(wc_imageWithData(data), nullptr) << name;
    // A JPEG cut short still decodes what it has (or nothing); it must simply not crash.
    wc_imageWithData(jpeg->subdataWithRange(0, jpeg->length() / 2));
    // The animated-GIF entry point also returns null for absent data.
    EXPECT_EQ(wc_animatedGIFWithData(nullptr), nullptr);
}

// A GIF with a single frame comes back as a plain still image: it has a CGImage but an empty frame
// list.
TEST_F(DecodingTest, AOneFrameGIFIsAStillImage) {
    const auto image = wc_imageWithData(gif(4, 4, {1}, {50}));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->images().empty());
    EXPECT_NE(image->CGImage(), nullptr);
}

// Delays are in centiseconds across five frames. Delays of 0 and 1 are read as 10 (0.1 s), so five
// frames add up to 0.5 s. A delay of 2 is kept as 0.02 s, so five frames add up to 0.1 s.
TEST_F(DecodingTest, GIFDurationsAddUpFrameDelays) {
    struct Case {
        int centiseconds;
        double total;  // of five frames
    };
    const Case cases[] = {{0, 0.5}, {1, 0.5}, {2, 0.1}, {10, 0.5}};
    // With the screen at scale 2, each frame must take the screen's scale and stay Up.
    UIScreen::mainScreen()->setScale(2);
    for (const auto& c : cases) {
        const auto image = wc_imageWithData(gif(6, 4, {0, 1, 2, 3, 0}, std::vector<int>(5, c.centiseconds)));
        ASSERT_NE(image, nullptr) << c.centiseconds;
        ASSERT_EQ(image->images().size(), 5u);
        EXPECT_NEAR(image->duration(), c.total, 1e-6) << c.centiseconds;
        EXPECT_EQ(image->images()[0]->scale(), 2);
        EXPECT_EQ(image->images()[0]->imageOrientation(), UIImageOrientationUp);
    }
    // Per-frame delays 0, 1 and 2 give 0.1 s, 0.1 s and 0.02 s; an index past the last frame also
    // gives 0.1 s.
    const auto source = CGImageSourceCreateWithData(gif(2, 2, {0, 1, 2}, {0, 1, 2}), nullptr);
    EXPECT_FLOAT_EQ(wc_frameDurationAtIndex(0, source), 0.1f);
    EXPECT_FLOAT_EQ(wc_frameDurationAtIndex(1, source), 0.1f);
    EXPECT_FLOAT_EQ(wc_frameDurationAtIndex(2, source), 0.02f);
    EXPECT_FLOAT_EQ(wc_frameDurationAtIndex(7, source), 0.1f);  // no such frame
}

TEST_F(DecodingTest, NamedGIFPrefersTheDoubleSizeFileOnRetinaScreens) {
    vb::test::TempDir dir;
    ASSERT_TRUE(gif(2, 2, {0, 1}, {10, 10})->writeToFile(dir.file("spin.gif"), true));
    ASSERT_TRUE(gif(4, 4, {0, 1, 2}, {10, 10, 10})->writeToFile(dir.file("spin@2x.gif"), true));
    // The main bundle path is process-wide state, so it is restored before any ASSERT can return
    // early from the test.
    const std::string previous = NSBundle::mainBundle()->bundlePath();
    NSBundle::setMainBundlePath(dir.path());
    UIScreen::mainScreen()->setScale(2);
    const auto retina = wc_animatedGIFNamed("spin");
    UIScreen::mainScreen()->setScale(1);
    const auto plain = wc_animatedGIFNamed("spin");
    // A name with no matching file gives null.
    const auto missing = wc_animatedGIFNamed("absent");
    NSBundle::setMainBundlePath(previous);
    ASSERT_NE(retina, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(retina->images().size(), 3u);
    EXPECT_EQ(plain->images().size(), 2u);
    EXPECT_EQ(missing, nullptr);
}

// The still is built at scale 1 with orientation Down, so each result can be checked to keep the
// orientation and the very same CGImage while only the scale changes.
TEST_F(DecodingTest, ScaleFollowsTheMarkerBeforeAShortExtension) {
    const auto still = UIImage::imageWithCGImage(gradient(8, 8), 1.0, UIImageOrientationDown);
    // Only @2x directly before a dot and a three- or four-letter extension at the very end counts.
    // A two-letter extension, a query after the extension, a marker in a directory, @3x, no
    // marker, an empty key, and a bare @2x.png with nothing before the marker all stay at 1.
    const std::pair<const char*, CGFloat> cases[] = {
        {"http://example.com/a@2x.png", 2.0},   {"http://example.com/a@2x.jpeg", 2.0},
        {"a@2x.png", 2.0},                      {"@2x.png", 1.0},
        {"http://example.com/a@2x.jp", 1.0},    {"http://example.com/a@2x.png?v=1", 1.0},
        {"http://example.com/@2x./a.png", 1.0}, {"http://example.com/a@3x.png", 1.0},
        {"http://example.com/a.png", 1.0},      {"", 1.0},
    };
    for (const auto& [key, scale] : cases) {
        const auto scaled = WCImageScaledForCacheKey(key, still);
        ASSERT_NE(scaled, nullptr) << key;
        EXPECT_EQ(scaled->scale(), scale) << key;
        EXPECT_EQ(scaled->imageOrientation(), UIImageOrientationDown) << key;
        EXPECT_EQ(scaled->CGImage(), still->CGImage()) << key;
    }
    // A null image gives null whatever the key.
    EXPECT_EQ(WCImageScaledForCacheKey("a@2x.png", nullptr), nullptr);

    // For an animated image, every frame takes the new scale and the total duration is kept.
    const auto animated = UIImage::animatedImageWithImages({still, still}, 0.7);
    const auto scaled = WCImageScaledForCacheKey("img@2x.gif", animated);
    ASSERT_EQ(scaled->images().size(), 2u);
    EXPECT_EQ(scaled->images()[1]->scale(), 2.0);
    EXPECT_DOUBLE_EQ(scaled->duration(), 0.7);

    // When the screen does not answer a scale, the input object itself is returned.
    UIScreen::mainScreen()->setAnswersScale(false);
    EXPECT_EQ(WCImageScaledForCacheKey("a@2x.png", still), still);
}

// One remapping case: the input bitmap info, the bitmap info the decoded copy must have, and
// whether to read the pixels as 8-bit grey.
struct AlphaCase {
    CGBitmapInfo in;
    CGBitmapInfo out;
    bool grey = false;  // the only layout without alpha bytes is 8-bit grey
};

// Every form with a real alpha channel, premultiplied or not, first or last, becomes
// premultiplied-first. The skip forms keep their own position, grey without alpha becomes
// skip-first, and byte-order bits pass through unchanged.
TEST_F(DecodingTest, ForceDecodeRemapsTheAlphaInfo) {
    const AlphaCase cases[] = {
        {kCGImageAlphaNone, kCGImageAlphaNoneSkipFirst, true},
        {kCGImageAlphaPremultipliedLast, kCGImageAlphaPremultipliedFirst},
        {kCGImageAlphaPremultipliedFirst, kCGImageAlphaPremultipliedFirst},
        {kCGImageAlphaLast, kCGImageAlphaPremultipliedFirst},
        {kCGImageAlphaFirst, kCGImageAlphaPremultipliedFirst},
        {kCGImageAlphaNoneSkipLast, kCGImageAlphaNoneSkipLast},
        {kCGImageAlphaNoneSkipFirst, kCGImageAlphaNoneSkipFirst},
        {kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little,
         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little},
        {kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big},
    };
    const auto opaque = gradient(6, 3);
    for (const auto& c : cases) {
        // Reuses the gradient's data provider and bytes per row, read either as 8 bits per pixel
        // grey or as 32 bits per pixel RGB under the case's alpha info.
        const auto cg = CGImageCreate(6, 3, 8, c.grey ? 8 : 32, CGImageGetBytesPerRow(opaque),
                                      c.grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB(), c.in,
                                      CGImageGetDataProvider(opaque), nullptr, false, kCGRenderingIntentDefault);
        ASSERT_NE(cg, nullptr) << c.in;
        const auto input = UIImage::imageWithCGImage(cg, 2.0, UIImageOrientationLeft);
        const auto decoded = decodedImageWithImage(input);
        ASSERT_NE(decoded, nullptr);
        // The result must be a new image, not the input handed back, and must keep scale 2,
        // orientation Left and the width of 6.
        ASSERT_NE(decoded, input) << c.in;
        EXPECT_EQ(CGImageGetBitmapInfo(decoded->CGImage()), c.out) << c.in;
        EXPECT_EQ(decoded->scale(), 2.0);
        EXPECT_EQ(decoded->imageOrientation(), UIImageOrientationLeft);
        EXPECT_EQ(CGImageGetWidth(decoded->CGImage()), 6u);
    }
}

TEST_F(DecodingTest, ForceDecodeKeepsThePixels) {
    // Opaque, translucent (premultiplied), grey, and a byte order drawn the long way round.
    const size_t w = 9, h = 5, stride = CGImageRGBAStride(w);
    // Each pixel's alpha is i % 256 and each colour channel is half of it, so no colour byte
    // exceeds its alpha and every pixel is a valid premultiplied value.
    std::vector<uint8_t> translucent(stride * h, 0);
    for (size_t i = 0; i < translucent.size(); i += 4) {
        translucent[i + 3] = uint8_t(i % 256);
        translucent[i] = translucent[i + 1] = translucent[i + 2] = uint8_t(translucent[i + 3] / 2);
    }
    const auto opaque = gradient(w, h);
    const CGImageRef inputs[] = {
        opaque,
        CGImageCreateRGBA(w, h, stride, translucent),
        CGImageCreate(w, h, 8, 8, stride, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                      CGImageGetDataProvider(opaque), nullptr, false, kCGRenderingIntentDefault),
        CGImageCreate(w, h, 8, 32, stride, CGColorSpaceCreateDeviceRGB(),
                      kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little, CGImageGetDataProvider(opaque), nullptr,
                      false, kCGRenderingIntentDefault),
    };
    // Each decoded copy must read back the same RGBA bytes as its input when both go through the
    // same CGImageCopyRGBA conversion.
    for (size_t i = 0; i < std::size(inputs); ++i) {
        ASSERT_NE(inputs[i], nullptr) << i;
        const auto input = UIImage::imageWithCGImage(inputs[i]);
        const auto decoded = decodedImageWithImage(input);
        ASSERT_NE(decoded, input) << i;
        EXPECT_EQ(CGImageCopyRGBA(decoded->CGImage()), CGImageCopyRGBA(input->CGImage())) << i;
    }
}

// These are the inputs the decoder hands back unchanged: an animated image, null, and an image
// over the pixel limit.
TEST_F(DecodingTest, ForceDecodeReturnsWhatItCannotRedraw) {
    const auto still = UIImage::imageWithCGImage(gradient(4, 4));
    const auto animated = UIImage::animatedImageWithImages({still, still}, 1);
    EXPECT_EQ(decodedImageWithImage(animated), animated);
    EXPECT_EQ(decodedImageWithImage(nullptr), nullptr);
    // Above the decoder's pixel limit: the pixels are never touched (the mapping stays untouched) and no
    // second bitmap of that size is made.
    const size_t w = 16384, h = 8193, stride = 4 * w;
    // The region is 16384 * 4 * 8193 = 536936448 bytes, mapped read-only and without reservation,
    // so the image costs no real memory. Any write into these pages would fault.
    void* pages = ::mmap(nullptr, stride * h, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    {
        // The image and its wrapper live inside this block, so they go out of scope before the
        // pages are unmapped.
        const auto huge = CGImageCreate(w, h, 8, 32, stride, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast,
                                        CGDataProviderCreateWithData(nullptr, pages, stride * h, nullptr), nullptr,
                                        false, kCGRenderingIntentDefault);
        ASSERT_NE(huge, nullptr);
        const auto image = UIImage::imageWithCGImage(huge);
        EXPECT_EQ(decodedImageWithImage(image), image);
    }
    ::munmap(pages, stride * h);
}

// Left half red, right half blue, or fully transparent.
CGImageRef halves(size_t w, size_t h, bool clear) {
    // Columns left of w / 2 get an opaque red byte and the rest an opaque blue byte; when clear is
    // set, every byte stays 0. For an odd w, the middle column is blue.
    const size_t stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h, 0);
    if (!clear)
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                // With rows of stride bytes and 4 bytes per pixel, this is the pixel at (x, y);
                // the ternary then picks the red or the blue byte.
                uint8_t* p = px.data() + y * stride + 4 * x;
                (x < w / 2 ? p[0] : p[2]) = 255;
                p[3] = 255;
            }
    return CGImageCreateRGBA(w, h, stride, std::move(px));
}

// The whole image is converted through CGImageCopyRGBA, so the result is always R, G, B, A
// whatever the image's own layout. The caller must pass coordinates inside the image.
std::array<int, 4> pixel(const std::shared_ptr<UIImage>& image, size_t x, size_t y) {
    const auto px = CGImageCopyRGBA(image->CGImage());
    const uint8_t* p = px.data() + y * CGImageRGBAStride(CGImageGetWidth(image->CGImage())) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// A 200 x 100 frame is fitted into a 100 x 100 box: the height fits at scale 1, so the width
// overflows by 100 and is centred by drawing at x = -50.
TEST_F(DecodingTest, ScaleAndCropCentresTheOverflowingAxisAndClearsEachFrame) {
    const auto animated = UIImage::animatedImageWithImages(
        {UIImage::imageWithCGImage(halves(200, 100, false)), UIImage::imageWithCGImage(halves(200, 100, true))}, 0.4);
    const auto out = wc_animatedImageByScalingAndCroppingToSize(animated, CGSizeMake(100, 100));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->images().size(), 2u);
    EXPECT_DOUBLE_EQ(out->duration(), 0.4);
    const auto& first = out->images()[0];
    EXPECT_EQ(first->size().width, 100);
    EXPECT_EQ(first->size().height, 100);
    // Drawn 200 x 100 at x = -50: the columns 50..149 of the source show, split in the middle.
    EXPECT_EQ(pixel(first, 10, 50), (std::array<int, 4>{255, 0, 0, 255}));
    // Output columns 45 and 55 straddle output x = 50, which is source column 100, where red turns
    // to blue.
    EXPECT_EQ(pixel(first, 45, 50), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(first, 55, 50), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(first, 90, 50), (std::array<int, 4>{0, 0, 255, 255}));
    // The transparent second frame does not show the first through it.
    EXPECT_EQ(pixel(out->images()[1], 25, 50)[3], 0);

    // A target equal to the frames' own size, or a zero size, returns the same object.
    EXPECT_EQ(wc_animatedImageByScalingAndCroppingToSize(animated, CGSizeMake(200, 100)), animated);
    EXPECT_EQ(wc_animatedImageByScalingAndCroppingToSize(animated, CGSizeZero), animated);
}

}  // namespace
