/*
 * Geometry for the final edit of an RGBA editor picture: quarter turns, mirrors and crops given as
 * fractions of the picture, and the pixel sizes these lead to. A rotation history is a list of
 * step codes; rotationSum counts clockwise as +90 and counter-clockwise as -90 and ignores
 * mirrors. When the sum is not a multiple of 180, crop rectangles and sizes swap axes.
 * croppedPixels is the one rounding rule shared by the save menu's size, the render size for a
 * save and the crop itself, so that all three agree.
 */
#include "Adjustments/FinalEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace adjustments {
namespace {

EditorImage blank(int32_t width, int32_t height) {
    EditorImage out;
    out.width = width;
    out.height = height;
    out.stride = rgbaRowStride(width);
    // Rows are rgbaRowStride(width) bytes apart and start zeroed; each pixel takes 4 bytes from
    // the row's start.
    out.bytes.assign(static_cast<std::size_t>(out.stride) * height, 0);
    return out;
}

const uint8_t* pixelAt(const EditorImage& img, int32_t x, int32_t y) {
    return img.bytes.data() + static_cast<std::size_t>(y) * img.stride + static_cast<std::size_t>(x) * 4;
}

// Far above what single-precision fractions of a few thousand pixels are off by, far below a pixel.
constexpr double kPixelAllowance = 1e-3;

}  // namespace

int32_t croppedPixels(double side, double fraction) {
    // Rounds up, forgiving a thousandth of a pixel: 1000 x 0.5004 = 500.4 gives 501, while
    // 500.0005 still gives 500.
    return static_cast<int32_t>(std::ceil(side * fraction - kPixelAllowance));
}

int32_t rotationSum(const std::vector<int32_t>& history) {
    int32_t sum = 0;
    // Mirror codes and unknown codes add nothing.
    for (int32_t step : history) sum += step == kTurnClockwise ? 90 : step == kTurnCounterClockwise ? -90 : 0;
    return sum;
}

CropRect rotatedCropRectangle(const CropRect& crop, const std::vector<int32_t>& history) {
    const int32_t sum = rotationSum(history);
    // No turns, or whole half turns, leave the fractions as they are.
    if (history.empty() || sum == 0 || sum % 180 == 0) return crop;
    // Width and height swap; for example {0.1, 0.2, 0.3, 0.4} becomes {1 - 0.2 - 0.4, 0.1, 0.4,
    // 0.3} = {0.4, 0.1, 0.4, 0.3}.
    if (sum > 0) return {1.0 - crop.y - crop.height, crop.x, crop.height, crop.width};
    return {crop.y, 1.0 - crop.x - crop.width, crop.height, crop.width};
}

CropRect unrotatedCropRectangle(const CropRect& turned, const std::vector<int32_t>& history) {
    const int32_t sum = rotationSum(history);
    if (history.empty() || sum == 0 || sum % 180 == 0) return turned;
    // This undoes rotatedCropRectangle: {0.4, 0.1, 0.4, 0.3} after a clockwise turn goes back to
    // {0.1, 0.2, 0.3, 0.4}.
    if (sum > 0) return {turned.y, 1.0 - turned.x - turned.width, turned.height, turned.width};
    return {1.0 - turned.y - turned.height, turned.x, turned.height, turned.width};
}

OutputSize saveMenuSize(int32_t width, int32_t height, const std::vector<int32_t>& history, bool isCropped,
                        const CropRect& crop, int32_t cropType) {
    double w = width, h = height;
    const int32_t sum = rotationSum(history);
    // The size is reported for the picture as turned.
    if (!history.empty() && sum != 0 && sum % 180 != 0) std::swap(w, h);
    if (isCropped) {
        const CropRect turned = rotatedCropRectangle(crop, history);
        w = croppedPixels(w, turned.width);
        h = croppedPixels(h, turned.height);
        // Crop type 0 makes both sides equal: both take the width when the crop spans the full
        // width, and the height otherwise.
        if (cropType == 0) w = h = turned.width == 1.0 ? w : h;
    }
    return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

OutputSize renderSizeForSave(int32_t pickedWidth, int32_t pickedHeight, bool isCropped, const CropRect& crop,
                             int32_t documentWidth, int32_t documentHeight) {
    OutputSize s{pickedWidth, pickedHeight};
    if (isCropped) {
        // The render crops croppedPixels of the size found here; truncating the plain quotient would lose
        // the pixel that a fraction a hair over the whole one takes away.
        s.width = static_cast<int32_t>((pickedWidth + kPixelAllowance) / crop.width);
        s.height = static_cast<int32_t>((pickedHeight + kPixelAllowance) / crop.height);
    }
    // The sides swap whenever the result's landscape-ness differs from the document's; equal sides
    // count as not landscape.
    if ((s.width > s.height) != (documentWidth > documentHeight)) std::swap(s.width, s.height);
    return s;
}

EditorImage turnQuarter(const EditorImage& image, bool clockwise) {
    // The output's width is the input's height, and its height is the input's width.
    EditorImage out = blank(image.height, image.width);
    for (int32_t y = 0; y < out.height; ++y) {
        uint8_t* row = out.bytes.data() + static_cast<std::size_t>(y) * out.stride;
        for (int32_t x = 0; x < out.width; ++x)
            // Clockwise: output (x, y) shows input (y, H - 1 - x); counter-clockwise: (W - 1 - y, x).
            std::memcpy(row + x * 4,
                        clockwise ? pixelAt(image, y, image.height - 1 - x) : pixelAt(image, image.width - 1 - y, x), 4);
    }
    return out;
}

EditorImage mirror(const EditorImage& image, bool leftRight) {
    EditorImage out = blank(image.width, image.height);
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = out.bytes.data() + static_cast<std::size_t>(y) * out.stride;
        // leftRight reverses the columns and keeps the rows; otherwise the rows are reversed and
        // the columns kept.
        const int32_t sy = leftRight ? y : image.height - 1 - y;
        for (int32_t x = 0; x < image.width; ++x)
            std::memcpy(row + x * 4, pixelAt(image, leftRight ? image.width - 1 - x : x, sy), 4);
    }
    return out;
}

EditorImage applyRotationHistory(const EditorImage& image, const std::vector<int32_t>& history) {
    EditorImage out = image;
    // Steps replay in recorded order, each on the result of the one before; unknown codes are
    // skipped.
    for (int32_t step : history) {
        switch (step) {
        case kTurnCounterClockwise: out = turnQuarter(out, false); break;
        case kTurnClockwise: out = turnQuarter(out, true); break;
        case kMirrorLeftRight: out = mirror(out, true); break;
        case kMirrorTopBottom: out = mirror(out, false); break;
        default: break;
        }
    }
    return out;
}

EditorImage cropToFractions(const EditorImage& image, const CropRect& crop) {
    // Each side: the origin rounded up may push a rectangle that ends at the edge one pixel past it; it
    // moves back rather than lose a pixel of the size picked. Anything further past is clipped.
    auto side = [](double origin, double fraction, int32_t whole, int32_t& start) {
        // The origin is rounded up: x = 0.25 on 1001 pixels starts at ceil(250.25) = 251.
        start = std::clamp(static_cast<int32_t>(std::ceil(origin * whole)), 0, whole);
        const int32_t length = std::min(croppedPixels(whole, fraction), whole);
        // For example, 1001 wide with x 0.5 and width 0.5: start ceil(500.5) = 501 and length
        // ceil(500.5 - 0.001) = 501 would end at 1002, so the start moves back to 500.
        if (start > 0 && start + length == whole + 1) --start;
        return std::min(length, whole - start);
    };
    int32_t x0 = 0, y0 = 0;
    const int32_t w = side(crop.x, crop.width, image.width, x0);
    const int32_t h = side(crop.y, crop.height, image.height, y0);
    // A crop that rounds to no pixels on either side is refused.
    if (w <= 0 || h <= 0) throw std::invalid_argument("the crop leaves nothing of the picture");
    EditorImage out = blank(w, h);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(out.bytes.data() + static_cast<std::size_t>(y) * out.stride, pixelAt(image, x0, y0 + y),
                    static_cast<std::size_t>(w) * 4);
    return out;
}

}  // namespace adjustments
