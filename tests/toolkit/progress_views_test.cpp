// The round and bar indicators' paths, checked as recorded operations and as pixels of real bitmaps.
#include "toolkit/OVProgressDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using RGBA = std::array<int, 4>;

// A bitmap whose user space is a view's: origin top-left, y down.
CGContextRef viewContext(size_t w, size_t h) {
    CGContextRef c =
        CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    CGContextTranslateCTM(c, 0, static_cast<CGFloat>(h));
    CGContextScaleCTM(c, 1, -1);
    return c;
}

RGBA pixel(const CGContextRef& c, size_t x, size_t y) {
    const std::vector<uint8_t> rgba = CGImageCopyRGBA(CGBitmapContextCreateImage(c));
    const uint8_t* p = rgba.data() + y * CGImageRGBAStride(CGBitmapContextGetWidth(c)) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

bool recorded(const CGContextRef& c, const std::string& op) {
    const auto& ops = CGContextRecordedOperations(c);
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}

const CGColorRef kWhite = CGColorCreateGenericGray(1, 1);
const CGColorRef kFaintWhite = CGColorCreateGenericGray(1, 0.1);
const CGColorRef kClearColor = CGColorCreateGenericGray(0, 0);
const RGBA kOpaqueWhite{255, 255, 255, 255};
const RGBA kNothing{0, 0, 0, 0};
const RGBA kFaint{25, 25, 25, 25};  // white at 0.1, premultiplied

TEST(RoundProgressView, PieWedgeGrowsClockwiseFromTheTop) {
    // Background disc at 0.1 white, the wedge opaque white: the top-right quadrant fills first.
    struct Case {
        float progress;
        RGBA topRight, bottomRight, bottomLeft, topLeft;
    } cases[] = {
        {0.0f, kFaint, kFaint, kFaint, kFaint},
        {0.25f, kOpaqueWhite, kFaint, kFaint, kFaint},
        {0.7f, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kFaint},
        {1.0f, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        CGContextRef ctx = viewContext(37, 37);
        OVDrawRoundProgress(ctx, CGRectMake(0, 0, 37, 37), c.progress, false, kWhite, kFaintWhite);
        EXPECT_EQ(pixel(ctx, 25, 11), c.topRight);
        EXPECT_EQ(pixel(ctx, 25, 25), c.bottomRight);
        EXPECT_EQ(pixel(ctx, 11, 25), c.bottomLeft);
        EXPECT_EQ(pixel(ctx, 11, 11), c.topLeft);
        EXPECT_EQ(pixel(ctx, 18, 0), kNothing);      // outside the disc and its outline
        EXPECT_EQ(pixel(ctx, 18, 1), kOpaqueWhite);  // the outline (width 2 about y = 2), in the progress tint
    }
}

TEST(RoundProgressView, RingStrokesAQuarterFromTheTop) {
    CGContextRef ctx = viewContext(37, 37);
    CGContextSetRecording(ctx, true);
    OVDrawRoundProgress(ctx, CGRectMake(0, 0, 37, 37), 0.25f, true, kWhite, kFaintWhite);
    // Background ring all round, then the progress arc from -pi/2 to 0, both of radius 16 and width 5.
    EXPECT_TRUE(recorded(ctx, "SetLineWidth 5"));
    EXPECT_TRUE(recorded(ctx, "AddArc 18.5 18.5 16 -1.5708 4.71239 0"));
    EXPECT_TRUE(recorded(ctx, "AddArc 18.5 18.5 16 -1.5708 0 0"));
    EXPECT_EQ(pixel(ctx, 34, 18), kOpaqueWhite);  // the arc's end at angle 0 (right)
    EXPECT_EQ(pixel(ctx, 18, 34)[3], 25);         // bottom of the ring: background tint only
    EXPECT_EQ(pixel(ctx, 18, 18), kNothing);      // the ring has a hole
}

TEST(BarProgressView, FillCaseFollowsTheAmount) {
    // A 120 x 20 bar: r = 8, r2 = 6, so the left cap ends at 10 and the right cap starts at 110.
    struct Case {
        CGFloat w, h;
        float progress;
        OVBarFill fill;
    } cases[] = {
        {120, 20, 0.0f, OVBarFill::None},       {120, 20, 0.05f, OVBarFill::LeftCap},
        {120, 20, 0.5f, OVBarFill::Middle},     {120, 20, 0.95f, OVBarFill::RightEnd},
        {120, 20, 1.0f, OVBarFill::RightEnd},   {120, 20, -0.1f, OVBarFill::None},
        // Edges of the middle band belong to it.
        {100, 20, 0.1f, OVBarFill::Middle},     {100, 20, 0.9f, OVBarFill::Middle},
        // On a bar too short for a middle band, the amount at the cap's end fills nothing.
        {15, 20, 10.0f / 15.0f, OVBarFill::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.progress);
        EXPECT_EQ(OVBarProgressFillCase(c.w, c.h, c.progress), c.fill);
    }
}

TEST(BarProgressView, DrawsOutlineAndFill) {
    struct Case {
        float progress;
        int filledUpTo;  // a column of the centre row filled white; -1 for none
        int emptyAt;     // the first empty column after the fill
    } cases[] = {{0.0f, -1, 4}, {0.05f, 9, 11}, {0.5f, 59, 61}, {0.95f, 113, 115}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        CGContextRef ctx = viewContext(120, 20);
        CGContextSetRecording(ctx, true);
        OVDrawBarProgress(ctx, CGRectMake(0, 0, 120, 20), c.progress, kWhite, kClearColor, kWhite);
        EXPECT_EQ(pixel(ctx, 60, 2), kOpaqueWhite);  // top edge of the outline (line width 2 about y = 2)
        EXPECT_EQ(pixel(ctx, 60, 17), kOpaqueWhite);
        EXPECT_EQ(pixel(ctx, 2, 10)[3], 255);        // left end of the outline
        if (c.filledUpTo >= 0) {
            EXPECT_EQ(pixel(ctx, c.filledUpTo, 10), kOpaqueWhite);
        }
        EXPECT_EQ(pixel(ctx, c.emptyAt, 10), kNothing);
    }
    // The right end is cut by the cap's curve: an arc about (110, 10) of radius 6 from pi to -acos(2/3).
    CGContextRef ctx = viewContext(120, 20);
    CGContextSetRecording(ctx, true);
    OVDrawBarProgress(ctx, CGRectMake(0, 0, 120, 20), 0.95f, kWhite, kClearColor, kWhite);
    EXPECT_TRUE(recorded(ctx, "AddArc 110 10 6 3.14159 -0.841069 0"));
    EXPECT_TRUE(recorded(ctx, "AddArc 110 10 6 -3.14159 0.841069 1"));
    EXPECT_TRUE(recorded(ctx, "AddArcToPoint 2 2 10 2 8"));
}

TEST(ProgressHUDBox, RoundedBoxAndDimming) {
    const CGColorRef none;
    CGContextRef ctx = viewContext(200, 100);
    CGContextSetRecording(ctx, true);
    OVDrawHUDBox(ctx, CGRectMake(0, 0, 200, 100), CGSizeMake(101, 41), 0, 0, none, 0.8f, true);
    // Halves truncated: (200 - 101) / 2 = 49.5 -> 49, (100 - 41) / 2 = 29.5 -> 29.
    EXPECT_TRUE(recorded(ctx, "MoveToPoint 59 29"));
    EXPECT_TRUE(recorded(ctx, "AddArc 140 39 10 4.71239 0 0"));
    EXPECT_TRUE(recorded(ctx, "DrawRadialGradient 100 50 0 100 50 100 2"));
    // Outside the rounded corner only the gradient: 53.2 points from the centre gives 0.75 x 0.532.
    EXPECT_EQ(pixel(ctx, 50, 30)[3], 102);
    EXPECT_EQ(pixel(ctx, 100, 50)[3], 204);   // 0.8 over a clear centre
    EXPECT_EQ(pixel(ctx, 0, 0)[3], 191);      // beyond the gradient's end: 0.75
    EXPECT_EQ(OVHUDBoxRect(CGRectMake(0, 0, 200, 100), CGSizeMake(101, 41), 2.5f, -3),
              CGRectMake(51.5, 26, 101, 41));
}

}  // namespace
