// The crop tool's geometry and pixels: the five presets, the corner and move drags, the shaded overlay with its
// rule-of-thirds grid, and the cut. Rectangles are in pixels of the picture as shown, origin top left; the
// stored pixels carry an orientation beside them (a portrait capture is stored landscape and shown turned), and
// the functions taking an orientation map shown rectangles onto the stored pixels exactly.
//
//   CGRect r = cropPresetRectangle(kCrop4x3, 683, 1024);               // full width, centred
//   int32_t point = cropHitPoint(r, touch, 1.0f);                      // 0-3 corners, 10 move, -1 nothing
//   r = dragCropRectangle(r, point, q, offset, cropDragRatio(kCrop4x3), CGSizeMake(683, 1024));
//   EditorImage shown = drawCropOverlay(stored, r, UIImageOrientationRight);
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <vector>

#include "Adjustments/EditorImage.h"
#include "Adjustments/FinalEdit.h"

namespace adjustments {

enum CropPreset : int32_t { kCropSquare = 0, kCrop4x3 = 1, kCrop6x4 = 2, kCrop16x9 = 3, kCropFree = 4 };

// What a crop drag moves.
enum CropDragPoint : int32_t {
    kCropDragNothing = -1,
    kCropTopLeft = 0,
    kCropTopRight = 1,
    kCropBottomRight = 2,
    kCropBottomLeft = 3,
    kCropMove = 10,
};

// Distance in points within which a touch takes a corner.
constexpr double kCropHitRadius = 30.0;
// A corner drag keeps the rectangle at least 40 k wide and 40 high.
constexpr float kCropMinimumSide = 40.0f;

// Tags outside 0..4 behave as the square.
int32_t cropPresetTag(int32_t tag);
// Width / height kept while dragging: 1, 4:3, 3:2, 16:9 in single precision; 1 for free.
float cropDragRatio(int32_t cropType);
// The preset's starting rectangle, centred in a picture of width x height: the whole picture for free, else the
// largest rectangle of the preset's ratio (width at least height) with whole-pixel sides.
CGRect cropPresetRectangle(int32_t tag, double width, double height);

// What a drag starting at p (shown points, the rectangle scaled by `scale`) takes: the last corner within the hit
// radius in the order top-left, top-right, bottom-right, bottom-left; else the whole rectangle when p lies
// strictly inside it; else nothing. Non-finite points take nothing.
int32_t cropHitPoint(const CGRect& rect, CGPoint p, float scale);

// The rectangle after dragging `point` to q (picture pixels); offset is the touch position minus the
// rectangle's origin when the drag began, k the ratio kept (1 for free: any shape). Corners keep the opposite
// corner and the minimum size; the move keeps the size. The result never leaves the picture. A non-finite q or
// an unknown point leaves the rectangle as it was.
CGRect dragCropRectangle(const CGRect& rect, int32_t point, CGPoint q, CGPoint offset, float k, bool freeShape,
                         CGSize image);

// ---- Orientation: stored pixels shown turned or mirrored.

// The steps (rotation step codes) that turn stored pixels into the picture as shown; none for up.
std::vector<int32_t> orientationSteps(int64_t orientation);
// The size shown for stored pixels of width x height.
CGSize shownSize(double width, double height, int64_t orientation);
// A rectangle of a width x height picture after one step; the size after a turn is height x width.
CropRect stepRectangle(const CropRect& r, int32_t step, double width = 1, double height = 1);
// The rectangle through the steps in order, and back through their inverses in reverse order.
CropRect replayRectangle(CropRect r, const std::vector<int32_t>& steps, double width = 1, double height = 1);
CropRect unreplayRectangle(CropRect r, const std::vector<int32_t>& steps, double width = 1, double height = 1);
// The shown rectangle `shown` as a rectangle of the stored pixels (storedWidth x storedHeight).
CGRect storedRectangle(const CGRect& shown, int64_t orientation, double storedWidth, double storedHeight);
// The step to apply to the stored pixels so that the picture shown takes step `shownStep`: a mirror on a
// picture shown turned a quarter is the other mirror of the stored pixels; a turn of a mirrored one turns back.
int32_t storedStepForShown(int32_t shownStep, int64_t orientation);

// ---- Pixels.

// The picture as shown with the crop overlay: every pixel outside `shownRect` darkened by black at 0.7 (each
// channel 0.3 of itself, rounded), then the border and the third lines, one pixel wide, in white 0.7. The
// rectangle is truncated to whole pixels and mapped onto the stored pixels, which the result keeps.
EditorImage drawCropOverlay(const EditorImage& stored, const CGRect& shownRect, int64_t orientation);
// The part of `image` inside rect (stored pixels, truncated to whole pixels) in a new zero-padded picture;
// what lies outside the picture stays zero. Throws std::invalid_argument when rect has no whole pixel.
EditorImage cropImage(const EditorImage& image, const CGRect& rect);

// The shown rectangle clipped to a picture of width x height with whole-pixel edges; the whole picture when
// nothing of it is left or a field is not finite.
CGRect clampCropRectangle(const CGRect& rect, double width, double height);

}  // namespace adjustments
