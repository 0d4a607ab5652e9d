/*
 * Builds GIF files in memory with giflib and checks how the image source reads them. The tests
 * cover frame and loop counts, per-frame delays, compositing with transparency and with each
 * disposal mode, and the refusal of damaged frames and of too many frames. makeGIF writes a fixed
 * four-colour palette and an endless-loop block, then a control extension and an image for each
 * Frame, sending all output through appendBytes into a vector. at() reads one pixel of a decoded
 * frame for comparison with the colour constants. makeTestGIF shares a two-frame file with the
 * broken-input tests.
 */
#include <ImageIO/ImageIO.h>

#include "fixtures.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

// One GIF image: its rectangle on the logical screen, one palette index per pixel stored row by
// row (width x height entries), delay in hundredths of a second, and disposal mode.
struct Frame {
    int left, top, width, height;
    std::vector<GifByteType> indices;
    int delayCentiseconds;
    int disposal;
    int transparent;  // -1 for none
};

// giflib output callback: UserData is the vector passed to EGifOpen, and returning length reports
// every byte as written.
int appendBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// A GIF89a with a red, green, blue, white palette, looping forever.
std::shared_ptr<NSData> makeGIF(int width, int height, const std::vector<Frame>& frames) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Index 0 red, 1 green, 2 blue, 3 white; the frames refer to these indices.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    // NETSCAPE2.0 application block whose sub-block is 1 followed by a little-endian loop count of
    // 0, meaning loop forever; read back as GIFLoopCount 0.
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    const unsigned char loop[3] = {1, 0, 0};
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
    for (const Frame& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delayCentiseconds;
        // A negative index maps to giflib's no-transparency value.
        gcb.TransparentColor = f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        // No interlace and no local palette, so every frame uses the global one.
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        std::vector<GifByteType> row(size_t(f.width));
        for (int y = 0; y < f.height; ++y) {
            // Copies one row out of the row-major index list, which must hold width x height
            // entries.
            for (int x = 0; x < f.width; ++x) row[size_t(x)] = f.indices[size_t(y * f.width + x)];
            EGifPutLine(gif, row.data(), f.width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return NSData::dataWithVector(std::move(out));
}

using RGBA = std::array<int, 4>;
// Copies the whole frame as RGBA on every call, then reads pixel (x, y); enough for the tiny test
// images.
RGBA at(const CGImageRef& image, size_t x, size_t y) {
    const auto px = CGImageCopyRGBA(image);
    const uint8_t* p = px.data() + y * CGImageRGBAStride(image->width()) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// kClear is transparent black, what a cleared area reads as in premultiplied RGBA.
const RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

TEST(GIFTest, FramesAreCompositedWithTheirDelays) {
    const auto gif = makeGIF(4, 4,
                             {
                                 {0, 0, 4, 4, std::vector<GifByteType>(16, 0), 10, DISPOSE_DO_NOT, -1},
                                 {1, 1, 2, 2, {3, 1, 1, 1}, 0, DISPOSE_BACKGROUND, 3},
                                 {0, 0, 1, 1, {2}, 50, DISPOSAL_UNSPECIFIED, -1},
                             });
    const auto source = CGImageSourceCreateWithData(gif, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CGImageSourceGetType(source), "com.compuserve.gif");
    ASSERT_EQ(CGImageSourceGetCount(source), 3u);
    EXPECT_EQ((*CGImageSourceCopyProperties(source, nullptr))[kCGImagePropertyGIFDictionary][kCGImagePropertyGIFLoopCount]
                  .intValue(),
              0);

    // Delays of 10, 0 and 50 hundredths give 0.1, 0 and 0.5 seconds unclamped; the clamped delay
    // turns the zero into 0.1.
    const double unclamped[3] = {0.1, 0.0, 0.5}, clamped[3] = {0.1, 0.1, 0.5};
    for (size_t i = 0; i < 3; ++i) {
        const auto props = CGImageSourceCopyPropertiesAtIndex(source, i, nullptr);
        ASSERT_NE(props, nullptr);
        const Value gifProps = (*props)[kCGImagePropertyGIFDictionary];
        EXPECT_DOUBLE_EQ(gifProps[kCGImagePropertyGIFUnclampedDelayTime].doubleValue(), unclamped[i]) << i;
        EXPECT_DOUBLE_EQ(gifProps[kCGImagePropertyGIFDelayTime].doubleValue(), clamped[i]) << i;
        EXPECT_EQ((*props)[kCGImagePropertyPixelWidth].intValue(), 4);
    }

    const CGImageRef f0 = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    const CGImageRef f1 = CGImageSourceCreateImageAtIndex(source, 1, nullptr);
    const CGImageRef f2 = CGImageSourceCreateImageAtIndex(source, 2, nullptr);
    ASSERT_TRUE(f0 && f1 && f2);
    EXPECT_EQ(at(f0, 3, 3), kRed);
    // Frame 1: its transparent pixel shows frame 0 beneath; the rest of its rectangle is green.
    EXPECT_EQ(at(f1, 1, 1), kRed);
    EXPECT_EQ(at(f1, 2, 2), kGreen);
    // (0, 0) lies outside frame 1's rectangle, so frame 0's red shows.
    EXPECT_EQ(at(f1, 0, 0), kRed);
    // Frame 1 disposed to background: its rectangle is cleared before frame 2 draws.
    EXPECT_EQ(at(f2, 0, 0), kBlue);
    EXPECT_EQ(at(f2, 2, 2), kClear);
    EXPECT_EQ(at(f2, 3, 3), kRed);
    // Index 3 is past the last frame.
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 3, nullptr), nullptr);
}

TEST(GIFTest, RestoreToPreviousAndOneFrameFiles) {
    // Frame 1 paints (0, 0) blue with restore-to-previous, so the canvas goes back to frame 0's
    // red before frame 2 draws green at (1, 0).
    const auto gif = makeGIF(2, 1,
                             {
                                 {0, 0, 2, 1, {0, 0}, 5, DISPOSE_DO_NOT, -1},
                                 {0, 0, 1, 1, {2}, 5, DISPOSE_PREVIOUS, -1},
                                 {1, 0, 1, 1, {1}, 5, DISPOSE_DO_NOT, -1},
                             });
    const auto source = CGImageSourceCreateWithData(gif, nullptr);
    const CGImageRef f1 = CGImageSourceCreateImageAtIndex(source, 1, nullptr);
    const CGImageRef f2 = CGImageSourceCreateImageAtIndex(source, 2, nullptr);
    ASSERT_TRUE(f1 && f2);
    EXPECT_EQ(at(f1, 0, 0), kBlue);
    EXPECT_EQ(at(f2, 0, 0), kRed);  // the blue pixel was undone
    EXPECT_EQ(at(f2, 1, 0), kGreen);

    // One frame of index 1, with delay and disposal 0.
    const auto still = CGImageSourceCreateWithData(makeGIF(3, 3, {{0, 0, 3, 3, std::vector<GifByteType>(9, 1), 0, 0, -1}}),
                                                   nullptr);
    EXPECT_EQ(CGImageSourceGetCount(still), 1u);
    EXPECT_EQ(at(CGImageSourceCreateImageAtIndex(still, 0, nullptr), 1, 1), kGreen);
}

// Only the frames up to the one asked for are decoded: a damaged later frame does not cost the first,
// and frame counts are capped before anything is decoded.
TEST(GIFTest, DecodesOnlyWhatIsAskedAndCapsFrames) {
    auto bytes = makeGIF(4, 4, {{0, 0, 4, 4, std::vector<GifByteType>(16, 0), 10, DISPOSE_DO_NOT, -1},
                                {1, 1, 2, 2, {3, 1, 1, 1}, 0, DISPOSE_DO_NOT, -1}})
                     ->vector();
    // Second frame's image descriptor: separator 0x2C, then left, top, width and height of 1, 1,
    // 2, 2 as little-endian 16-bit values, and no packed flags. After it come the LZW minimum code
    // size and the first sub-block's length byte, so the data starts 12 bytes past the separator.
    const std::vector<uint8_t> secondFrame = {0x2c, 1, 0, 1, 0, 2, 0, 2, 0, 0};
    auto at1 = std::search(bytes.begin(), bytes.end(), secondFrame.begin(), secondFrame.end());
    ASSERT_NE(at1, bytes.end());
    const size_t data = size_t(at1 - bytes.begin()) + 12, length = bytes[data - 1];
    std::fill_n(bytes.begin() + std::ptrdiff_t(data), length, 0xff);  // codes beyond the table: a defective image
    const auto source = CGImageSourceCreateWithData(NSData::dataWithVector(bytes), nullptr);
    // The damaged frame still counts, since frames are counted without decoding them.
    ASSERT_EQ(CGImageSourceGetCount(source), 2u);
    const CGImageRef f0 = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    ASSERT_TRUE(f0);
    EXPECT_EQ(at(f0, 3, 3), kRed);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 1, nullptr), nullptr);

    // 4097 frames exceed the cap, so the file gives no count and no image at all; cut to 4096,
    // every frame is counted.
    std::vector<Frame> many(4097, Frame{0, 0, 1, 1, {1}, 0, DISPOSE_DO_NOT, -1});
    const auto tooMany = CGImageSourceCreateWithData(makeGIF(1, 1, many), nullptr);
    EXPECT_EQ(CGImageSourceGetCount(tooMany), 0u);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(tooMany, 0, nullptr), nullptr);
    many.resize(4096);
    EXPECT_EQ(CGImageSourceGetCount(CGImageSourceCreateWithData(makeGIF(1, 1, many), nullptr)), 4096u);
}

}  // namespace

// Shared with the broken-input table.
std::shared_ptr<NSData> makeTestGIF() {
    // The first two frames of the compositing test: a red field, then a 2 x 2 patch with a
    // transparent white corner and green elsewhere, disposed to background.
    return makeGIF(4, 4, {{0, 0, 4, 4, std::vector<GifByteType>(16, 0), 10, DISPOSE_DO_NOT, -1},
                          {1, 1, 2, 2, {3, 1, 1, 1}, 0, DISPOSE_BACKGROUND, 3}});
}
