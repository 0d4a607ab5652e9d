#include <CoreGraphics/CoreGraphics.h>

#include <gtest/gtest.h>
#include <support/test_paths.h>
#include <Foundation/NSLog.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using RGBA = std::array<int, 4>;

CGContextRef rgbaContext(size_t w, size_t h) {
    return CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
}

// Pixel at column x, memory row y (row 0 is the top of the picture).
RGBA pixel(const CGContextRef& c, size_t x, size_t y) {
    const std::vector<uint8_t> rgba = CGImageCopyRGBA(CGBitmapContextCreateImage(c));
    const uint8_t* p = rgba.data() + y * CGImageRGBAStride(CGBitmapContextGetWidth(c)) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

const RGBA kClear{0, 0, 0, 0};
const RGBA kRed{255, 0, 0, 255};
const RGBA kBlue{0, 0, 255, 255};

TEST(CGBitmapContextTest, AcceptsOnlySupportedLayouts) {
    struct Case {
        const char* what;
        size_t bitsPerComponent, bytesPerRow;
        bool gray;
        CGBitmapInfo info;
        bool ok;
    };
    const Case cases[] = {
        {"RGBA premultiplied last", 8, 0, false, kCGImageAlphaPremultipliedLast, true},
        {"BGRA little-endian", 8, 0, false, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, true},
        {"RGBX", 8, 0, false, kCGImageAlphaNoneSkipLast, true},
        {"XRGB big-endian", 8, 0, false, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big, true},
        {"grey", 8, 0, true, kCGImageAlphaNone, true},
        {"straight alpha", 8, 0, false, kCGImageAlphaLast, false},
        {"RGB without padding", 8, 0, false, kCGImageAlphaNone, false},
        {"16 bits", 16, 0, false, kCGImageAlphaPremultipliedLast, false},
        {"float", 8, 0, false, kCGImageAlphaPremultipliedLast | kCGBitmapFloatComponents, false},
        {"16-bit byte order", 8, 0, false, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder16Little, false},
        {"row too short", 8, 39, false, kCGImageAlphaPremultipliedLast, false},
    };
    for (const Case& c : cases) {
        const CGContextRef ctx = CGBitmapContextCreate(
            nullptr, 10, 4, c.bitsPerComponent, c.bytesPerRow,
            c.gray ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB(), c.info);
        EXPECT_EQ(ctx != nullptr, c.ok) << c.what;
    }
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 0, 4, 8, 0, CGColorSpaceCreateDeviceRGB(), 1), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 4, 4, 8, 0, nullptr, 1), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 100000, 100000, 8, 0, CGColorSpaceCreateDeviceRGB(), 1), nullptr);
    // Grey contexts draw colours as their luminance.
    std::vector<uint8_t> grey(16 * 2, 0);
    const CGContextRef g = CGBitmapContextCreate(grey.data(), 4, 2, 8, 16, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    CGContextSetRGBFillColor(g, 0.5, 0.5, 0.5, 1);
    CGContextFillRect(g, CGRectMake(0, 0, 2, 1));  // bottom row, left half
    EXPECT_EQ(grey[16 + 0], 128);
    EXPECT_EQ(grey[16 + 2], 0);
    EXPECT_EQ(grey[0], 0);
    // A chosen row length is rounded up to 16 bytes.
    EXPECT_EQ(CGBitmapContextGetBytesPerRow(rgbaContext(5, 2)), 32u);
}

// The same drawing lands identically in every layout, in the caller's memory and byte order.
TEST(CGBitmapContextTest, DrawsIntoCallerMemoryInItsLayout) {
    struct Case {
        CGBitmapInfo info;
        std::array<int, 4> redBytes;  // memory bytes of opaque red
    };
    const Case cases[] = {
        {kCGImageAlphaPremultipliedLast, {255, 0, 0, 255}},
        {kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, {255, 0, 0, 255}},
        {kCGImageAlphaPremultipliedFirst, {255, 255, 0, 0}},
        {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {0, 0, 255, 255}},
        {kCGImageAlphaNoneSkipLast, {255, 0, 0, 255}},
        {kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, {0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> memory(8 * 4 * 4, 0);
        const CGContextRef ctx = CGBitmapContextCreate(memory.data(), 8, 4, 8, 32, CGColorSpaceCreateDeviceRGB(),
                                                       c.info);
        ASSERT_NE(ctx, nullptr) << c.info;
        // Caller writes before drawing must survive: mark the top-right pixel.
        memory[7 * 4 + 0] = 9;
        CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
        CGContextFillRect(ctx, CGRectMake(0, 0, 2, 2));  // bottom-left corner in user space
        const uint8_t* bottomLeft = memory.data() + 3 * 32;
        EXPECT_EQ((std::array<int, 4>{bottomLeft[0], bottomLeft[1], bottomLeft[2], bottomLeft[3]}), c.redBytes)
            << c.info;
        EXPECT_EQ(memory[7 * 4 + 0], 9) << c.info;
        EXPECT_EQ(pixel(ctx, 1, 2), kRed) << c.info;
        EXPECT_EQ(pixel(ctx, 2, 2)[0], pixel(ctx, 2, 1)[0]) << c.info;  // outside stays as it was
    }
}

TEST(CGContextDrawingTest, FillsStrokesAndShapes) {
    const CGContextRef c = rgbaContext(40, 40);
    // Half-transparent blue is stored premultiplied.
    CGContextSetRGBFillColor(c, 0, 0, 1, 0.5);
    CGContextFillRect(c, CGRectMake(0, 30, 10, 10));
    EXPECT_EQ(pixel(c, 5, 5), (RGBA{0, 0, 128, 128}));

    // A 1-pixel line on a half-pixel offset covers exactly one column.
    CGContextSetRGBStrokeColor(c, 1, 0, 0, 1);
    CGContextSetLineWidth(c, 1);
    CGContextMoveToPoint(c, 20.5, 0);
    CGContextAddLineToPoint(c, 20.5, 20);
    CGContextStrokePath(c);
    EXPECT_EQ(pixel(c, 20, 30), kRed);
    EXPECT_EQ(pixel(c, 19, 30), kClear);
    EXPECT_EQ(pixel(c, 21, 30), kClear);
    EXPECT_TRUE(CGContextIsPathEmpty(c));

    // Ellipse: centre filled, bounding-box corner not.
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextFillEllipseInRect(c, CGRectMake(24, 24, 16, 16));
    EXPECT_EQ(pixel(c, 32, 8), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(pixel(c, 24, 0), kClear);

    // Rounded rectangle of radius 6: the corner pixel stays empty, the edge middle is filled.
    const CGContextRef r = rgbaContext(20, 20);
    CGContextSetRGBFillColor(r, 1, 0, 0, 1);
    CGContextAddPath(r, CGPathCreateWithRoundedRect(CGRectMake(0, 0, 20, 20), 6, 6, nullptr));
    CGContextFillPath(r);
    EXPECT_EQ(pixel(r, 0, 0), kClear);
    EXPECT_EQ(pixel(r, 10, 0), kRed);
    EXPECT_EQ(pixel(r, 10, 10), kRed);
}

TEST(CGContextDrawingTest, ArcDirectionEvenOddAndClipping) {
    // Pie slice from 0 to a quarter turn about the centre: counter-clockwise (0) covers the upper-right
    // quadrant of the y-up page, clockwise (1) the other three.
    for (int clockwise : {0, 1}) {
        const CGContextRef c = rgbaContext(20, 20);
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextMoveToPoint(c, 10, 10);
        CGContextAddArc(c, 10, 10, 9, 0, M_PI / 2, clockwise);
        CGContextClosePath(c);
        CGContextFillPath(c);
        const bool upperRight = pixel(c, 14, 5) == kRed;  // memory row 5 is y = 14.5 in user space
        const bool lowerLeft = pixel(c, 5, 14) == kRed;
        EXPECT_EQ(upperRight, clockwise == 0);
        EXPECT_EQ(lowerLeft, clockwise == 1);
    }

    // Even-odd leaves a hole where two rectangles overlap; the default rule does not.
    const CGContextRef e = rgbaContext(20, 20);
    CGContextSetRGBFillColor(e, 0, 0, 1, 1);
    CGContextAddRect(e, CGRectMake(0, 0, 20, 20));
    CGContextAddRect(e, CGRectMake(5, 5, 10, 10));
    CGContextEOFillPath(e);
    EXPECT_EQ(pixel(e, 10, 10), kClear);
    EXPECT_EQ(pixel(e, 2, 2), kBlue);

    // A clip limits painting until the state is restored; clear-rect punches through.
    const CGContextRef k = rgbaContext(20, 20);
    CGContextSaveGState(k);
    CGContextClipToRect(k, CGRectMake(0, 0, 10, 20));
    EXPECT_TRUE(CGRectEqualToRect(CGContextGetClipBoundingBox(k), CGRectMake(0, 0, 10, 20)));
    CGContextSetRGBFillColor(k, 1, 0, 0, 1);
    CGContextFillRect(k, CGRectMake(0, 0, 20, 20));
    EXPECT_EQ(pixel(k, 5, 5), kRed);
    EXPECT_EQ(pixel(k, 15, 5), kClear);
    CGContextRestoreGState(k);
    CGContextFillRect(k, CGRectMake(0, 0, 20, 20));
    // Restored: no clip, and the fill colour is black again.
    EXPECT_EQ(pixel(k, 15, 5), (RGBA{0, 0, 0, 255}));
    CGContextClearRect(k, CGRectMake(0, 0, 2, 2));
    EXPECT_EQ(pixel(k, 0, 19), kClear);
}

TEST(CGContextDrawingTest, TransformsAndScaledImages) {
    // A quarter turn of the CTM is exact: a unit square lands on whole pixels.
    const CGContextRef c = rgbaContext(20, 20);
    CGContextTranslateCTM(c, 10, 0);
    CGContextRotateCTM(c, M_PI / 2);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 2));  // becomes x 8..10, y 0..4
    EXPECT_EQ(pixel(c, 8, 19), kRed);
    EXPECT_EQ(pixel(c, 9, 16), kRed);
    EXPECT_EQ(pixel(c, 10, 19), kClear);
    EXPECT_EQ(pixel(c, 8, 15), kClear);

    // A 1 x 2 image (red on top) drawn over a whole context stays upright and solid to the edges.
    std::vector<uint8_t> twoRows(2 * 16, 0);
    twoRows[0] = 255, twoRows[3] = 255;         // top: red
    twoRows[16 + 2] = 255, twoRows[16 + 3] = 255;  // bottom: blue
    const CGImageRef image = CGImageCreateRGBA(1, 2, 16, twoRows);
    ASSERT_NE(image, nullptr);
    const CGContextRef d = rgbaContext(10, 40);
    CGContextDrawImage(d, CGRectMake(0, 0, 10, 40), image);
    EXPECT_EQ(pixel(d, 0, 0), kRed);
    EXPECT_EQ(pixel(d, 9, 39), kBlue);
    const RGBA middle = pixel(d, 5, 20);  // bilinear blend at the seam
    EXPECT_GT(middle[0], 60);
    EXPECT_GT(middle[2], 60);

    // Drawn at its own size the image copies exactly.
    const CGContextRef same = rgbaContext(1, 2);
    CGContextDrawImage(same, CGRectMake(0, 0, 1, 2), image);
    EXPECT_EQ(CGImageCopyRGBA(CGBitmapContextCreateImage(same)), CGImageCopyRGBA(image));
}

TEST(CGContextDrawingTest, RecordsOperationsAndWritesSnapshots) {
    const CGContextRef c = rgbaContext(16, 16);
    CGContextSetRecording(c, true);
    CGContextSetLineWidth(c, 2);
    CGContextAddArc(c, 8, 8, 6, M_PI, 0, 1);
    CGContextStrokePath(c);
    const std::vector<std::string> expected = {"SetLineWidth 2", "AddArc 8 8 6 3.14159 0 1", "DrawPath 2"};
    EXPECT_EQ(CGContextRecordedOperations(c), expected);

    vb::test::TempDir dir;
    const std::string png = dir.file("snap.png");
    ASSERT_TRUE(CGContextWritePNGSnapshot(c, png));
    struct stat st {};
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 50);
    errno = 0;
    EXPECT_FALSE(CGContextWritePNGSnapshot(c, dir.file("missing/folder/x.png")));
    EXPECT_EQ(errno, ENOENT) << "the system's reason is kept for the caller";
    EXPECT_NE(stat(dir.file("missing/folder/x.png.partial").c_str(), &st), 0);
    if (access("/dev/full", W_OK) == 0) {
        // Written through a link to a device that takes no byte: the write itself fails, not the open.
        std::filesystem::create_symlink("/dev/full", dir.file("full.png.partial"));
        errno = 0;
        EXPECT_FALSE(CGContextWritePNGSnapshot(c, dir.file("full.png")));
        EXPECT_EQ(errno, ENOSPC);
    }
}

}  // namespace

namespace {

void countRelease(void* info, const void*, size_t) { ++*static_cast<int*>(info); }

TEST(CGImageTest, ProvidersReleaseOnceAndImagesShareOrCopy) {
    int released = 0;
    std::vector<uint8_t> pixels(16 * 2, 7);
    {
        const CGImageRef image = CGImageCreate(
            3, 2, 8, 32, 16, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast,
            CGDataProviderCreateWithData(&released, pixels.data(), pixels.size(), countRelease), nullptr, false,
            kCGRenderingIntentDefault);
        ASSERT_NE(image, nullptr);
        const CGImageRef part = CGImageCreateWithImageInRect(image, CGRectMake(1, 1, 5, 5));  // clipped to 2 x 1
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(CGImageGetWidth(part), 2u);
        EXPECT_EQ(CGImageGetHeight(part), 1u);
        const auto copy = CGDataProviderCopyData(CGImageGetDataProvider(image));
        EXPECT_EQ(copy->length(), 32u);
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
    // A provider too short for its rows, or an unsupported layout, makes no image.
    auto shortData = CGDataProviderCreateWithBytes(std::vector<uint8_t>(20));
    EXPECT_EQ(CGImageCreate(3, 2, 8, 32, 16, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast,
                            shortData, nullptr, false, kCGRenderingIntentDefault),
              nullptr);
    EXPECT_EQ(CGImageCreate(1, 1, 16, 64, 16, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast,
                            CGDataProviderCreateWithBytes(std::vector<uint8_t>(16)), nullptr, false,
                            kCGRenderingIntentDefault),
              nullptr);
}

}  // namespace

namespace {

// Draws a mix of small operations; used to compare a converted layout with cairo's own.
void drawScene(const CGContextRef& c) {
    CGContextSetRGBFillColor(c, 0.2, 0.4, 0.8, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 64, 64));
    CGContextSetRGBStrokeColor(c, 1, 0.5, 0, 0.8);
    CGContextSetLineWidth(c, 6);
    CGContextSetLineJoin(c, kCGLineJoinMiter);
    CGContextMoveToPoint(c, 10, 30);
    CGContextAddLineToPoint(c, 32, 34);  // a sharp mitre
    CGContextAddLineToPoint(c, 10, 38);
    CGContextStrokePath(c);
    CGContextSetLineCap(c, kCGLineCapSquare);
    CGContextSetLineJoin(c, kCGLineJoinRound);
    CGContextMoveToPoint(c, 50, 5);
    CGContextAddLineToPoint(c, 50, 6);
    CGContextStrokePath(c);
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, 40, 40);
    CGContextScaleCTM(c, 3, 3);
    CGContextSetRGBFillColor(c, 0, 1, 0, 0.5);
    CGContextFillEllipseInRect(c, CGRectMake(0, 0, 6, 4));
    CGContextRestoreGState(c);
    CGContextClearRect(c, CGRectMake(2, 60, 5, 3));
}

TEST(CGBitmapContextTest, ConvertedLayoutsMatchCairosOwn) {
    const CGContextRef native = CGBitmapContextCreate(nullptr, 64, 64, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                                      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    const CGContextRef rgba = rgbaContext(64, 64);
    drawScene(native);
    drawScene(rgba);
    EXPECT_EQ(CGImageCopyRGBA(CGBitmapContextCreateImage(rgba)), CGImageCopyRGBA(CGBitmapContextCreateImage(native)));
    CGContextWritePNGSnapshot(rgba, vb::test::outputDir("CoreGraphics") + "/scene.png");
}

}  // namespace

namespace {

TEST(CGPathTest, ArcToPointIsTangentToBothLegs) {
    const CGMutablePathRef p = CGPathCreateMutable();
    CGPathMoveToPoint(p, nullptr, 0, 0);
    CGPathAddArcToPoint(p, nullptr, 10, 0, 10, 10, 5);
    // A line to the first tangent point (5, 0), then a quarter circle about (5, 5) ending at (10, 5).
    ASSERT_GE(p->elements.size(), 3u);
    EXPECT_EQ(p->elements[1].type, kCGPathElementAddLineToPoint);
    EXPECT_NEAR(p->elements[1].points[0].x, 5, 1e-9);
    EXPECT_NEAR(p->elements[1].points[0].y, 0, 1e-9);
    const CGPoint end = CGPathGetCurrentPoint(p);
    EXPECT_NEAR(end.x, 10, 1e-9);
    EXPECT_NEAR(end.y, 5, 1e-9);
    const CGRect box = CGPathGetBoundingBox(p);
    EXPECT_LE(CGRectGetMaxX(box), 10 + 1e-9);
    // Collinear legs and a zero radius degrade to a line to the corner.
    CGPathAddArcToPoint(p, nullptr, 10, 20, 10, 30, 5);
    EXPECT_EQ(CGPathGetCurrentPoint(p), CGPointMake(10, 20));
}

TEST(CGContextDrawingTest, RadialGradientDrawsPastItsEndOnlyWhenAsked) {
    const CGFloat components[] = {1, 0, 0, 1, 0, 0, 1, 1};  // red at the centre, blue at the rim
    const CGGradientRef g = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, nullptr, 2);
    ASSERT_NE(g, nullptr);
    for (bool past : {false, true}) {
        const CGContextRef c = rgbaContext(40, 40);
        CGContextDrawRadialGradient(c, g, CGPointMake(20, 20), 0, CGPointMake(20, 20), 10,
                                    past ? kCGGradientDrawsAfterEndLocation : 0);
        const RGBA centre = pixel(c, 20, 20), corner = pixel(c, 1, 1);
        EXPECT_GT(centre[0], 200);
        EXPECT_EQ(corner, past ? kBlue : kClear) << "past " << past;
    }
}

}  // namespace

namespace {

TEST(CGContextDrawingTest, BadParametersNeverStopLaterDrawing) {
    const CGContextRef c = rgbaContext(10, 10);
    vb::LogCapture log;
    CGContextRestoreGState(c);  // unbalanced: ignored
    CGContextSaveGState(c);
    const CGFloat badDash[] = {-1, 2};
    CGContextSetLineDash(c, 0, badDash, 2);
    CGContextScaleCTM(c, 0, 1);  // singular: nothing can be drawn through it
    CGContextFillRect(c, CGRectMake(0, 0, 10, 10));
    CGContextStrokeRect(c, CGRectMake(1, 1, 5, 5));
    CGContextScaleCTM(c, 1e300, 1e300);
    CGContextScaleCTM(c, 1e300, 1e300);  // overflows to infinity
    CGContextFillRect(c, CGRectMake(1, 1, 5, 5));
    CGContextStrokeRect(c, CGRectMake(1, 1, 5, 5));
    CGContextRestoreGState(c);
    EXPECT_GE(log.lines().size(), 2u);

    // The same context still draws, and the refused dash left a solid line.
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 10, 10));
    EXPECT_EQ(pixel(c, 5, 5), kBlue);
    CGContextSetLineDash(c, 0, badDash, 2);
    CGContextSetRGBStrokeColor(c, 1, 0, 0, 1);
    CGContextSetLineWidth(c, 2);
    CGContextStrokeRect(c, CGRectMake(2, 2, 6, 6));
    EXPECT_EQ(pixel(c, 2, 5), kRed);
}

}  // namespace
