// The geometry of saving an edit: the rotation and flip steps of the history, the crop, the size the save
// menu offers and the size the picture is rendered at, and the pixel steps that replay them.
//
//   CropRect turned = rotatedCropRectangle(crop, history);               // crop in the turned frame
//   OutputSize offered = saveMenuSize(docW, docH, history, true, crop, cropType);
//   EditorImage out = applyRotationHistory(rendered, history);           // then cropToFractions(out, turned)
#pragma once

#include <cstdint>
#include <vector>

#include "Adjustments/EditorImage.h"

namespace adjustments {

// History step codes of rotations and flips.
enum RotationStep : int32_t {
    kTurnCounterClockwise = 0,
    kTurnClockwise = 1,
    kMirrorLeftRight = 2,
    kMirrorTopBottom = 3,
};

// A crop as fractions (0..1) of a picture's width and height.
struct CropRect {
    double x = 0, y = 0, width = 1, height = 1;
};

struct OutputSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Degrees the history turns the picture: +90 per clockwise step, -90 per counter-clockwise step.
int32_t rotationSum(const std::vector<int32_t>& history);

// The crop of the unturned picture expressed in the frame after the history's turns. An odd number of quarter
// turns rewrites it: (1 - y - h, x, h, w) for a clockwise sum, (y, 1 - x - w, h, w) for a counter-clockwise one;
// otherwise it is the same rectangle.
CropRect rotatedCropRectangle(const CropRect& crop, const std::vector<int32_t>& history);
// The inverse of rotatedCropRectangle: the rectangle it turns into `turned` for the same history.
CropRect unrotatedCropRectangle(const CropRect& turned, const std::vector<int32_t>& history);

// A side times a crop fraction, rounded up to whole pixels. The fractions went through single-precision
// reciprocals, so a whole side comes back a hair over the whole number; that hair is not a pixel.
int32_t croppedPixels(double side, double fraction);

// The size the save menu offers for a document of width x height: turned with the history, then, when cropped,
// each side's croppedPixels; a square crop (cropType 0) offers the width twice when the
// crop spans the whole width, else the height twice.
OutputSize saveMenuSize(int32_t width, int32_t height, const std::vector<int32_t>& history, bool isCropped,
                        const CropRect& crop, int32_t cropType);

// The size to render at for the size picked in the menu: the largest size whose croppedPixels give back the
// size picked (the cropped size divided by the crop fractions, truncated with the same allowance), then turned
// to the document's own orientation (landscape or portrait like the document).
OutputSize renderSizeForSave(int32_t pickedWidth, int32_t pickedHeight, bool isCropped, const CropRect& crop,
                             int32_t documentWidth, int32_t documentHeight);

// A quarter turn of the picture (clockwise or not): a W x H picture becomes H x W.
EditorImage turnQuarter(const EditorImage& image, bool clockwise);

// A mirror image: left-right (columns reversed) or top-bottom (rows reversed).
EditorImage mirror(const EditorImage& image, bool leftRight);

// Replays the history's steps in order; unknown codes are skipped.
EditorImage applyRotationHistory(const EditorImage& image, const std::vector<int32_t>& history);

// Cuts (ceil(x W), ceil(y H), croppedPixels(W, w), croppedPixels(H, h)) out of the picture. A rectangle that
// rounding pushes one pixel past an edge moves back inside with its size kept; one reaching further is
// clipped, so nothing outside the picture is read. Throws std::invalid_argument for an empty result.
EditorImage cropToFractions(const EditorImage& image, const CropRect& crop);

}  // namespace adjustments
