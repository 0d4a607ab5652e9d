/*
 * Checks the crop tool's pure functions against hand-worked numbers: preset rectangles and drag
 * ratios, which corner or the inside a touch takes, and how corner and move drags keep the ratio,
 * a minimum side of 40 and the picture bounds. It also covers the darkening overlay with its
 * border and thirds grid, pixel cuts with padded rows, and the mapping of rectangles and steps
 * between stored and shown orientations. Helpers build a picture in which every pixel differs and
 * compare rectangles to within 1e-4. The orientation tests check applyRotationHistory and
 * orientationSteps against drawCropOverlay, cropImage and storedRectangle by round trips, not by
 * fixed bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "Adjustments/CropTool.h"

namespace {

using namespace adjustments;

// Every pixel unique, so a wrong permutation or a wrong pixel shows.
EditorImage pattern(int w, int h) {
    EditorImage img;
    img.width = w;
    img.height = h;
    img.stride = rgbaRowStride(w);
    // Rows are rgbaRowStride bytes apart, which can exceed width×4. The padding bytes are left
    // zero, so comparing whole buffers also compares them.
    img.bytes.assign(size_t(img.stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img.bytes[size_t(y) * img.stride + x * 4];
            // Red steps 20 per column and green 20 per row, so red gives x and green gives y. For
            // the sizes used here, up to 12×9, no channel wraps past 255 and no two pixels are
            // equal.
            p[0] = uint8_t(20 * x + 1);
            p[1] = uint8_t(20 * y + 3);
            p[2] = uint8_t(x * 7 + y * 13);
            p[3] = 255;
        }
    return img;
}
// Address of pixel (x, y), using the stride rather than assuming width×4 bytes per row.
const uint8_t* at(const EditorImage& img, int x, int y) { return &img.bytes[size_t(y) * img.stride + x * 4]; }

// The 1e-4 tolerance absorbs single-precision ratios such as 16/9 held as 1.7777778f.
void expectRect(const CGRect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.origin.x, x, 1e-4);
    EXPECT_NEAR(r.origin.y, y, 1e-4);
    EXPECT_NEAR(r.size.width, w, 1e-4);
    EXPECT_NEAR(r.size.height, h, 1e-4);
}

TEST(CropTool, PresetsAreCentredWithTheirRatio) {
    // Worked case: 4:3 on 600×800 keeps the width 600 and makes the height 600/(4/3) = 450,
    // centred at y (800 − 450)/2 = 175. 16:9 on 1024×500 keeps the height 500, and 500·16/9 ≈
    // 888.9 is expected as 888, so x = (1024 − 888)/2 = 68.
    const struct { const char* name; int32_t tag; double w, h, x0, y0, rw, rh; } cases[] = {
        {"4:3 on a portrait preview: full width", kCrop4x3, 600, 800, 0, 175, 600, 450},
        {"16:9 on a wider one: full height", kCrop16x9, 1024, 500, 68, 0, 888, 500},
        {"free: the whole picture", kCropFree, 300, 200, 0, 0, 300, 200},
        {"square on landscape", kCropSquare, 1024, 683, 170.5, 0, 683, 683},
        {"6:4 with the single-precision two thirds", kCrop6x4, 1024, 683, 0, 0.5, 1024, 682},
        {"an unknown tag is the square", 9, 400, 300, 50, 0, 300, 300},
        {"a negative tag is the square", -3, 300, 400, 0, 50, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CGRect r = cropPresetRectangle(c.tag, c.w, c.h);
        expectRect(r, c.x0, c.y0, c.rw, c.rh);
        // Every preset except free is expected to be at least as wide as tall; for free, the 1e9
        // slack switches the check off.
        EXPECT_GE(r.size.width, r.size.height - (c.tag == kCropFree ? 1e9 : 0));
    }
    // Drag ratios are floats compared exactly, and both free and an unknown tag give 1.
    EXPECT_EQ(cropDragRatio(kCrop4x3), 1.3333334f);
    EXPECT_EQ(cropDragRatio(kCrop16x9), 1.7777778f);
    EXPECT_EQ(cropDragRatio(kCropFree), 1.0f);
    EXPECT_EQ(cropDragRatio(12), 1.0f);
}

TEST(CropTool, ADragTakesTheLastCornerInReachOrTheInside) {
    const CGRect rect = CGRectMake(100, 100, 200, 100);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rectangle is scaled by the factor before the test, and a touch takes a corner in reach
    // or the strict inside. (300,150) lies on the right edge far from any corner, so it takes
    // nothing, and a NaN coordinate takes nothing.
    const struct { double px, py; float scale; int32_t taken; } cases[] = {
        {110, 110, 1, kCropTopLeft},    {290, 105, 1, kCropTopRight}, {305, 205, 1, kCropBottomRight},
        {95, 195, 1, kCropBottomLeft},  {200, 150, 1, kCropMove},     {50, 50, 1, kCropDragNothing},
        {300, 150, 1, kCropDragNothing},  // on the edge, far from corners: not strictly inside
        {nan, 150, 1, kCropDragNothing},
        // The rectangle is scaled to the view: (100, 100) is its top-left corner at scale 2 from (50, 50).
        {100, 100, 0.5f, kCropDragNothing}, {100, 100, 1, kCropTopLeft},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cropHitPoint(rect, CGPointMake(c.px, c.py), c.scale), c.taken) << c.px << "," << c.py;
    // Scale 2 turns (50,50,100,50) into (100,100,200,100), so (305,205) lands by the bottom-right
    // corner.
    EXPECT_EQ(cropHitPoint(CGRectMake(50, 50, 100, 50), CGPointMake(305, 205), 2), kCropBottomRight);
    // Two corners in reach: the later one in the order wins.
    EXPECT_EQ(cropHitPoint(CGRectMake(100, 100, 40, 40), CGPointMake(120, 100), 1), kCropTopRight);
    // At (120,140) both bottom corners are 20 away along x and bottom-left is expected, so
    // bottom-left is checked after bottom-right.
    EXPECT_EQ(cropHitPoint(CGRectMake(100, 100, 40, 40), CGPointMake(120, 140), 1), kCropBottomLeft);
    // At (121,121) all four corners are 19 to 21 away on each axis, so all are in reach, and
    // bottom-left, the last, wins over the nearer bottom-right.
    EXPECT_EQ(cropHitPoint(CGRectMake(100, 100, 40, 40), CGPointMake(121, 121), 1), kCropBottomLeft);
}

TEST(CropTool, CornerAndMoveDragsKeepTheRatioTheMinimumAndThePicture) {
    const CGSize image = CGSizeMake(400, 300);
    const CGRect r = CGRectMake(100, 100, 200, 100);
    const float k169 = cropDragRatio(kCrop16x9);
    // qx, qy is the touch and ox, oy the second point passed in. k is the width-to-height ratio,
    // free says whether the ratio is ignored, and the last four fields are the expected rectangle.
    // Free top-left rounds the touch up to whole numbers, 50.2 to 51 and 60.7 to 61, and keeps the
    // far corner at (300,200). A move sets the origin to touch minus offset and then clamps it:
    // (500,−5) − (50,20) = (450,−25) becomes (200,0) on the 400×300 picture.
    const struct {
        const char* name;
        CGRect rect;
        int32_t point;
        double qx, qy, ox, oy;
        float k;
        bool free;
        double x, y, w, h;
    } cases[] = {
        {"free top-left", r, kCropTopLeft, 50.2, 60.7, 0, 0, 1, true, 51, 61, 249, 139},
        {"free top-left past the far corner: minimum, far corner kept", r, kCropTopLeft, 390, 290, 0, 0, 1, true,
         260, 160, 40, 40},
        {"free top-right", r, kCropTopRight, 350, 80, 200, 0, 1, true, 100, 80, 250, 120},
        {"free top-right past the picture", r, kCropTopRight, 500, -20, 200, 0, 1, true, 100, 0, 300, 200},
        {"free bottom-right under the minimum", r, kCropBottomRight, 130, 110, 0, 0, 1, true, 100, 100, 40, 40},
        {"free bottom-left past the picture", r, kCropBottomLeft, -30, 500, 0, 100, 1, true, 0, 100, 300, 200},
        {"16:9 top-left inwards", r, kCropTopLeft, 120.3, 140, 0, 0, k169, false, 121, 111.8125, 179, 88.1875},
        {"16:9 top-left outwards stops at the left edge", r, kCropTopLeft, -500, -500, 0, 0, k169, false, 0, 43.75,
         300, 156.25},
        {"16:9 top-left outwards stops at the top edge", CGRectMake(100, 20, 200, 100), kCropTopLeft, -500, -500, 0,
         0, k169, false, 65, 0.3125, 235, 119.6875},
        {"16:9 top-left past the far corner: 40k x 40", r, kCropTopLeft, 399, 299, 0, 0, k169, false, 228.88889, 160,
         71.11111, 40},
        {"16:9 bottom-right past the picture", r, kCropBottomRight, 600, 400, 0, 0, k169, false, 100, 100, 300,
         156.25},
        {"square top-right outwards", CGRectMake(100, 100, 100, 100), kCropTopRight, 250, 50, 100, 0, 1, false, 100,
         50, 150, 150},
        {"square bottom-left outwards", CGRectMake(100, 100, 100, 100), kCropBottomLeft, 50, 250, 0, 100, 1, false,
         50, 100, 150, 150},
        {"move past the right and top edges", r, kCropMove, 500, -5, 50, 20, 1, false, 200, 0, 200, 100},
        {"move past the left and bottom edges", r, kCropMove, 10, 390, 50, 20, 1, false, 0, 200, 200, 100},
        {"an unknown point moves nothing", r, 5, 10, 10, 0, 0, 1, true, 100, 100, 200, 100},
        {"a point that is not a number moves nothing", r, kCropMove, std::nan(""), 10, 0, 0, 1, true, 100, 100, 200,
         100},
    };
    // Traced 16:9 top-left inwards: 120.3 rounds up to 121, so the left edge moves 21 and the top
    // moves 21/k = 11.8125. That gives y 111.8125, width 179 and height 88.1875, and the touch's y
    // is unused. Outwards the drag stops at the first edge reached: from top 20, a move of 35
    // lifts the top by 19.6875 to 0.3125. Past the far corner the minimum is 40 high and 40k ≈
    // 71.11 wide, anchored at (300,200).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(dragCropRectangle(c.rect, c.point, CGPointMake(c.qx, c.qy), CGPointMake(c.ox, c.oy), c.k, c.free,
                                     image),
                   c.x, c.y, c.w, c.h);
    }
    // On a picture smaller than the minimum the picture wins.
    const CGRect tiny = dragCropRectangle(CGRectMake(0, 0, 30, 20), kCropBottomRight, CGPointMake(1, 1),
                                          CGPointZero, 1, true, CGSizeMake(30, 20));
    // The 30×20 picture is below the 40 minimum, so shrinking towards (1,1) yields the whole
    // picture rather than 40×40.
    expectRect(tiny, 0, 0, 30, 20);
}

TEST(CropTool, OverlayDarkensOutsideAndDrawsTheGrid) {
    const EditorImage img = pattern(12, 9);
    // x0 1, y0 1, w 9, h 6: borders at x 1 and 9, y 1 and 6; thirds at x 4 and 7, y 3 and 5.
    const EditorImage out = drawCropOverlay(img, CGRectMake(1.7, 1.2, 9.9, 6.5), 0);
    ASSERT_EQ(out.bytes.size(), img.bytes.size());
    // Outside pixels keep alpha 255 and have each colour scaled by 0.3 and rounded; the 1e-9
    // pushes exact halves upwards.
    for (auto [x, y] : {std::pair{0, 0}, {11, 8}, {10, 4}, {5, 7}, {5, 0}}) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(at(out, x, y)[c], int(std::lround(0.3 * at(img, x, y)[c] + 1e-9))) << x << "," << y;
        EXPECT_EQ(at(out, x, y)[3], 255);
    }
    // Points on the border (x 1 or 9, y 1 or 6) and on the thirds lines become opaque grey 179 on
    // every colour channel.
    for (auto [x, y] : {std::pair{1, 1}, {9, 6}, {4, 4}, {7, 2}, {2, 3}, {8, 5}, {9, 2}, {3, 6}})
        for (int c = 0; c < 4; ++c) EXPECT_EQ(at(out, x, y)[c], c == 3 ? 255 : 179) << x << "," << y;
    // Inside points that lie on no line are left byte for byte.
    for (auto [x, y] : {std::pair{2, 2}, {8, 4}, {5, 2}, {6, 4}})
        EXPECT_EQ(std::memcmp(at(out, x, y), at(img, x, y), 4), 0) << x << "," << y;
    // Nothing to keep: all darkened. A rectangle that is not a number draws nothing.
    EXPECT_EQ(at(drawCropOverlay(img, CGRectMake(3, 3, 0, 5), 0), 4, 4)[0], (at(img, 4, 4)[0] * 3 + 5) / 10);
    EXPECT_EQ(drawCropOverlay(img, CGRectMake(std::nan(""), 0, 4, 4), 0).bytes, img.bytes);
}

TEST(CropTool, OverlayOnTurnedOrMirroredPixelsLooksTheSameAsShown) {
    // Stored pixels shown through an orientation: the overlay drawn on them, shown, is the overlay drawn on the
    // picture as shown.
    const EditorImage stored = pattern(10, 7);
    // Each of the eight orientation values 0 to 7 is checked.
    for (int64_t o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        const EditorImage shown = applyRotationHistory(stored, orientationSteps(o));
        // shownSize must agree with the dimensions that applyRotationHistory actually produces.
        const CGSize size = shownSize(10, 7, o);
        EXPECT_EQ(size.width, shown.width);
        EXPECT_EQ(size.height, shown.height);
        // The inset rectangle is given in shown coordinates to both calls; with orientation o,
        // drawCropOverlay maps it onto the stored pixels itself.
        const CGRect rect = CGRectMake(1, 2, size.width - 3, size.height - 4);
        EXPECT_EQ(applyRotationHistory(drawCropOverlay(stored, rect, o), orientationSteps(o)).bytes,
                  drawCropOverlay(shown, rect, 0).bytes);
        // The cut of the matching stored rectangle is the cut of the shown one.
        EXPECT_EQ(applyRotationHistory(cropImage(stored, storedRectangle(rect, o, 10, 7)), orientationSteps(o)).bytes,
                  cropImage(shown, rect).bytes);
    }
}

TEST(CropTool, CutKeepsRowsPaddedAndZeroOutsideThePicture) {
    const EditorImage img = pattern(8, 6);
    // Origin and size go down to whole pixels: 2.9 to 2, 1.2 to 1, 5.8 to 5 and 3.5 to 3.
    const EditorImage cut = cropImage(img, CGRectMake(2.9, 1.2, 5.8, 3.5));  // (2, 1, 5, 3)
    EXPECT_EQ(cut.width, 5);
    EXPECT_EQ(cut.height, 3);
    // Five pixels take 20 bytes, yet the cut's rows are 32 apart, so it keeps the rgbaRowStride
    // padding.
    EXPECT_EQ(cut.stride, 32);
    EXPECT_EQ(std::memcmp(at(cut, 0, 0), at(img, 2, 1), 4), 0);
    EXPECT_EQ(std::memcmp(at(cut, 4, 2), at(img, 6, 3), 4), 0);
    // The 4×4 cut from (6,4) reaches past the 8×6 picture: (1,1) is the last pixel (7,5), and
    // pixels beyond it, such as (2,1) and (0,3), are zero.
    const EditorImage edge = cropImage(img, CGRectMake(6, 4, 4, 4));
    EXPECT_EQ(std::memcmp(at(edge, 1, 1), at(img, 7, 5), 4), 0);
    EXPECT_EQ(at(edge, 2, 1)[3], 0);
    EXPECT_EQ(at(edge, 0, 3)[3], 0);
    // A width of 0.5 rounds down to nothing and an infinite width has no pixel size; both throw.
    EXPECT_THROW(cropImage(img, CGRectMake(0, 0, 0.5, 4)), std::invalid_argument);
    EXPECT_THROW(cropImage(img, CGRectMake(0, 0, INFINITY, 4)), std::invalid_argument);

    // Clamping trims (−5, 2.5, 20, 3.9) to the picture and to whole pixels, giving (0, 2, 8, 3). A
    // rectangle wholly outside, or one with NaN, falls back to the whole 8×6 picture.
    expectRect(clampCropRectangle(CGRectMake(-5, 2.5, 20, 3.9), 8, 6), 0, 2, 8, 3);
    expectRect(clampCropRectangle(CGRectMake(9, 9, 4, 4), 8, 6), 0, 0, 8, 6);
    expectRect(clampCropRectangle(CGRectMake(1, 1, std::nan(""), 4), 8, 6), 0, 0, 8, 6);
}

TEST(CropTool, StepsNamedOnTheScreenBecomeStepsOfTheStoredPixels) {
    // A step named on the screen is rewritten for the stored pixels: under some orientations the
    // two mirrors trade places, or a turn reverses direction.
    const struct { int64_t orientation; int32_t shown, stored; } cases[] = {
        {0, kMirrorLeftRight, kMirrorLeftRight}, {0, kTurnClockwise, kTurnClockwise},
        {1, kMirrorLeftRight, kMirrorLeftRight}, {3, kMirrorLeftRight, kMirrorTopBottom},
        {3, kMirrorTopBottom, kMirrorLeftRight}, {2, kMirrorLeftRight, kMirrorTopBottom},
        {3, kTurnClockwise, kTurnClockwise},     {4, kTurnClockwise, kTurnCounterClockwise},
        {7, kMirrorLeftRight, kMirrorTopBottom}, {7, kTurnCounterClockwise, kTurnClockwise},
    };
    const EditorImage stored = pattern(6, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + " " + std::to_string(c.shown));
        EXPECT_EQ(storedStepForShown(c.shown, c.orientation), c.stored);
        // Shown after the stored step = the named step applied to the picture shown.
        const std::vector<int32_t> o = orientationSteps(c.orientation);
        // Also checked on pixels: the stored step followed by the orientation must equal the
        // orientation followed by the named step.
        EXPECT_EQ(applyRotationHistory(applyRotationHistory(stored, {c.stored}), o).bytes,
                  applyRotationHistory(applyRotationHistory(stored, o), {c.shown}).bytes);
    }
}

TEST(CropTool, TheSavesRewriteOfACropIsUndoneExactly) {
    // Every field is an exact binary fraction, so the round trip can be compared with
    // EXPECT_DOUBLE_EQ.
    const CropRect crop{0.125, 0.25, 0.5, 0.375};
    for (const std::vector<int32_t>& history : std::vector<std::vector<int32_t>>{
             {}, {1}, {0}, {1, 1}, {0, 0, 0}, {2}, {1, 3}, {1, 1, 1, 1, 0}}) {
        // For each step list, unrotating and then rotating must give back the crop.
        const CropRect back = rotatedCropRectangle(unrotatedCropRectangle(crop, history), history);
        EXPECT_DOUBLE_EQ(back.x, crop.x);
        EXPECT_DOUBLE_EQ(back.y, crop.y);
        EXPECT_DOUBLE_EQ(back.width, crop.width);
        EXPECT_DOUBLE_EQ(back.height, crop.height);
    }
    // Replaying a rectangle through steps and back is the identity; through a clockwise turn it follows the pixels.
    const CropRect turned = replayRectangle(crop, {1});
    // A clockwise turn makes the new x 1 − y − height = 0.375 and the new y the old x, 0.125.
    EXPECT_DOUBLE_EQ(turned.x, 1 - 0.25 - 0.375);
    EXPECT_DOUBLE_EQ(turned.y, 0.125);
    // unreplayRectangle undoes replayRectangle over a mixed list of five steps.
    const CropRect again = unreplayRectangle(replayRectangle(crop, {1, 2, 0, 3, 1}), {1, 2, 0, 3, 1});
    EXPECT_DOUBLE_EQ(again.x, crop.x);
    EXPECT_DOUBLE_EQ(again.y, crop.y);
}

}  // namespace
