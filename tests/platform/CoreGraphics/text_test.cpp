/*
 * Draws short strings into small bitmap contexts and checks where the ink lands and how much there
 * is. inkOf snapshots a context as RGBA and scans every pixel, totalling the coverage and
 * recording the inked bounding box. Its rows run downward from 0 at the top, while drawing
 * coordinates have y pointing up. context builds 8-bit RGB or grey contexts that choose their own
 * row size. The tests compare the box and total against vb::textAdvance metrics across pixel
 * layouts, bold weight, transforms, clips, and malformed or empty input.
 */
#include <CoreGraphics/CoreGraphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Where the ink of a context lies, in memory rows (0 = top), from its RGBA copy.
struct Ink {
    long total = 0;  // sum of alpha (or of grey, for grey contexts)
    // The minimums start at SIZE_MAX and the maximums at 0, so the first inked pixel sets both.
    // With no ink they stay inverted, which is why the callers check any() before reading them.
    size_t minX = SIZE_MAX, maxX = 0, minRow = SIZE_MAX, maxRow = 0;
    bool any() const { return total > 0; }
};

// For grey contexts, channel 0 of each pixel is read as coverage; otherwise channel 3, the alpha,
// is read. Zero pixels are skipped so they never move the bounds.
Ink inkOf(const CGContextRef& c, bool grey = false) {
    const std::vector<uint8_t> rgba = CGImageCopyRGBA(CGBitmapContextCreateImage(c));
    // The stride comes from CGImageRGBAStride rather than 4*w, so any padding at the end of a row
    // in the copy is stepped over.
    const size_t w = CGBitmapContextGetWidth(c), h = CGBitmapContextGetHeight(c), stride = CGImageRGBAStride(w);
    Ink ink;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const uint8_t v = rgba[y * stride + 4 * x + (grey ? 0 : 3)];
            if (!v) continue;
            ink.total += v;
            ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
            ink.minRow = std::min(ink.minRow, y), ink.maxRow = std::max(ink.maxRow, y);
        }
    return ink;
}

CGContextRef context(size_t w, size_t h, bool grey, CGBitmapInfo info) {
    // bytesPerRow 0 lets the context pick its own row size. The grey flag selects the grey colour
    // space.
    return CGBitmapContextCreate(nullptr, w, h, 8, 0, grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB(),
                                 info);
}

TEST(CGTextTest, InkStaysInTheBoxOfItsAdvanceInEveryLayout) {
    struct Case {
        const char* what;
        bool grey;
        CGBitmapInfo info;
    } cases[] = {
        {"RGBA, converted around each call", false, kCGImageAlphaPremultipliedLast},
        {"BGRA little-endian, drawn in place", false, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little},
        {"grey", true, kCGImageAlphaNone},
    };
    // In a 60-row context, a baseline 20 px up from the bottom falls on memory row 40.
    const double size = 20, x = 10, baseline = 20;  // y up: the baseline is 20 px above the bottom row
    const double advance = vb::textAdvance("Hxg", size);
    // Three glyphs at size 20 must advance between 18 and 48 px.
    ASSERT_GT(advance, 0.9 * size);
    ASSERT_LT(advance, 2.4 * size);
    for (const Case& k : cases) {
        auto c = context(80, 60, k.grey, k.info);
        ASSERT_TRUE(c) << k.what;
        // The fill is opaque white, which shows as grey level 255 in the grey context.
        CGContextSetRGBFillColor(c, 1, 1, 1, 1);
        CGContextShowTextAtPoint(c, x, baseline, "Hxg", size);
        const Ink ink = inkOf(c, k.grey);
        ASSERT_TRUE(ink.any()) << k.what;
        EXPECT_GE(double(ink.minX), x) << k.what;
        // One pixel of slack beyond the advance allows for antialiasing at the right edge.
        EXPECT_LE(double(ink.maxX), x + advance + 1) << k.what;
        // Capitals reach about 0.73 em above the baseline, the g's tail about 0.24 em below it.
        EXPECT_NEAR(double(ink.minRow), 60 - baseline - 0.73 * size, 2) << k.what;
        EXPECT_NEAR(double(ink.maxRow), 60 - baseline + 0.24 * size, 2) << k.what;
    }
}

TEST(CGTextTest, DrawsInTheFillColourWithFullCoverageInsideStrokes) {
    auto c = context(60, 40, false, kCGImageAlphaPremultipliedLast);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    // The trailing true is the bold flag, as in the regular/bold comparison below.
    CGContextShowTextAtPoint(c, 5, 10, "I", 30, true);
    const std::vector<uint8_t> rgba = CGImageCopyRGBA(CGBitmapContextCreateImage(c));
    const size_t stride = CGImageRGBAStride(60);
    int solid = 0;
    // Scans all 40 rows in 4-byte steps. Only fully opaque pixels are checked, because partly
    // covered edge pixels can hold lower channel values.
    for (size_t i = 0; i < 40 * stride; i += 4)
        if (rgba[i + 3] == 255) {
            EXPECT_EQ(rgba[i], 0);
            EXPECT_EQ(rgba[i + 2], 255);
            ++solid;
        }
    EXPECT_GT(solid, 20) << "the stem of a bold I is solid blue";
}

TEST(CGTextTest, BoldIsHeavierAndWiderAndAdvancesScaleWithSize) {
    const std::string text = "Merging images";
    auto regular = context(300, 40, false, kCGImageAlphaPremultipliedLast);
    auto bold = context(300, 40, false, kCGImageAlphaPremultipliedLast);
    CGContextShowTextAtPoint(regular, 4, 12, text, 20, false);
    CGContextShowTextAtPoint(bold, 4, 12, text, 20, true);
    const long light = inkOf(regular).total, heavy = inkOf(bold).total;
    // Integer arithmetic: light*5/4 rounds down, so heavy must exceed 125% of light.
    EXPECT_GT(heavy, light * 5 / 4) << "bold strokes carry at least a quarter more ink";
    EXPECT_GT(vb::textAdvance(text, 20, true), vb::textAdvance(text, 20, false));
    // Doubling the size must double the advance to within 1e-6. Empty text and a zero size must
    // both give exactly 0.
    EXPECT_NEAR(vb::textAdvance(text, 40), 2 * vb::textAdvance(text, 20), 1e-6) << "unhinted metrics scale exactly";
    EXPECT_EQ(vb::textAdvance("", 20), 0);
    EXPECT_EQ(vb::textAdvance("abc", 0), 0);
}

TEST(CGTextTest, FollowsTheTransformAndTheClip) {
    const double natural = vb::textAdvance("WWWW", 20);
    // Squeezed to half its width by the CTM.
    auto squeezed = context(120, 40, false, kCGImageAlphaPremultipliedLast);
    CGContextTranslateCTM(squeezed, 10, 10);
    // After the translation by (10,10) and an x scale of 0.5, ink should start at x 10 or later.
    // Its width should be half the natural advance, within 3 px.
    CGContextScaleCTM(squeezed, 0.5, 1);
    CGContextShowTextAtPoint(squeezed, 0, 0, "WWWW", 20);
    const Ink half = inkOf(squeezed);
    ASSERT_TRUE(half.any());
    EXPECT_GE(half.minX, 10u);
    EXPECT_NEAR(double(half.maxX - half.minX + 1), natural / 2, 3);
    // Upside down when the CTM flips y: the tops of the letters now point at the bottom row.
    auto flipped = context(120, 40, false, kCGImageAlphaPremultipliedLast);
    CGContextTranslateCTM(flipped, 10, 30);
    // After the translation to y 30 and the flip, baseline y 0 maps to device y 30, which is
    // memory row 40 - 30 = 10. The glyph tops then run down the rows to about 10 + 14.6.
    CGContextScaleCTM(flipped, 1, -1);
    CGContextShowTextAtPoint(flipped, 0, 0, "WWWW", 20);
    const Ink down = inkOf(flipped);
    EXPECT_NEAR(double(down.minRow), 10, 1.5) << "baseline at row 10, glyphs hanging below it";
    EXPECT_NEAR(double(down.maxRow), 10 + 0.73 * 20, 2);
    // Clipped to the left half.
    auto clipped = context(120, 40, false, kCGImageAlphaPremultipliedLast);
    // The clip keeps x 0..30, so no inked column may reach 30, although size-20 text starting at x
    // 10 would run past it.
    CGContextClipToRect(clipped, CGRectMake(0, 0, 30, 40));
    CGContextShowTextAtPoint(clipped, 10, 10, "WWWW", 20);
    const Ink left = inkOf(clipped);
    ASSERT_TRUE(left.any());
    EXPECT_LT(left.maxX, 30u);
}

TEST(CGTextTest, BadTextNeverCostsTheContextItsClipOrPath) {
    auto c = context(60, 30, false, kCGImageAlphaPremultipliedLast);
    // Recording makes the context log each operation as a string, which is inspected at the end.
    CGContextSetRecording(c, true);
    CGContextClipToRect(c, CGRectMake(0, 0, 40, 30));
    CGContextMoveToPoint(c, 1, 1);
    CGContextAddLineToPoint(c, 5, 5);
    // Each malformed byte string is drawn in turn at the same point. The clip and path set up
    // above must come through all of them.
    for (const char* bad : {"\xff\xfe", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "ok\xe2\x82"})
        CGContextShowTextAtPoint(c, 2, 8, bad, 12);
    EXPECT_FALSE(CGContextIsPathEmpty(c)) << "text leaves the current path alone";
    EXPECT_TRUE(inkOf(c).any()) << "invalid bytes are drawn as replacement marks";
    EXPECT_LT(inkOf(c).maxX, 40u);
    // Empty text and a negative size are both accepted without touching the clip or the path.
    CGContextShowTextAtPoint(c, 2, 8, "", 12);
    CGContextShowTextAtPoint(c, 2, 8, "x", -3);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    // With the clip intact, a fill over the whole context must stop at column 39.
    CGContextFillRect(c, CGRectMake(0, 0, 60, 30));
    EXPECT_EQ(inkOf(c).maxX, 39u) << "the clip survived";
    // Entry 3 is the first ShowTextAtPoint, after the clip, the move and the line. It records x
    // 8-independent of its position: x 2, y 8, size 12, followed by two more values from the
    // recorder.
    EXPECT_EQ(CGContextRecordedOperations(c)[3], "ShowTextAtPoint 2 8 12 0 2");
    // A null context must be accepted without a crash.
    CGContextShowTextAtPoint(nullptr, 0, 0, "x", 12);
}

}  // namespace
