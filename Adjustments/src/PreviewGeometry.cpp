/*
 * Sizes and crops editor previews. GetProportionalSize fits a document into a box without
 * enlarging it, and previewImageSize and thumbnailSquare build on it. crop_channel_rows copies a
 * window out of rows that hold their four channels as consecutive runs, and startEffectIndex turns
 * a stored setting into a preset index.
 */
#include "Adjustments/PreviewGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int32_t crop_channel_rows(int32_t srcWidth, int32_t outWidth, int32_t outHeight, int32_t x0, int32_t y0,
                          const uint8_t* src, uint8_t* dst) {
    if (outHeight < 1) return 0;
    // Negative origins start the crop at the source's edge instead.
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    for (int32_t r = 0; r < outHeight; ++r) {
        const uint8_t* in = src + static_cast<std::size_t>(y0 + r) * srcWidth * 4;
        uint8_t* out = dst + static_cast<std::size_t>(r) * outWidth * 4;
        // Each row holds its four channels one after another, each run as long as the row width,
        // so channel k starts k widths into the row in both source and destination.
        for (int32_t k = 0; k < 4; ++k)
            std::memcpy(out + static_cast<std::size_t>(k) * outWidth, in + static_cast<std::size_t>(k) * srcWidth + x0,
                        static_cast<std::size_t>(outWidth));
    }
    return outHeight;
}

namespace adjustments {

OutputSize GetProportionalSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
    const float r = static_cast<float>(height) / static_cast<float>(width);
    float nw, nh;
    // Example: 4000×3000 into 450×450 gives nw 450, r 0.75 and nh trunc(337.5) = 337; a side is
    // never enlarged past the document's own.
    if (width > height) {
        nw = std::trunc(static_cast<float>(std::min(boxWidth, width)));
        if (r * nw > static_cast<float>(boxHeight)) {
            nh = std::trunc(static_cast<float>(std::min(boxHeight, height)));
            nw = std::trunc((1.0f / r) * nh);
        } else {
            nh = std::trunc(r * nw);
        }
    } else {
        nh = std::trunc(static_cast<float>(std::min(boxHeight, height)));
        nw = std::trunc((1.0f / r) * nh);
        if (nw > static_cast<float>(boxWidth)) {
            nw = std::trunc(static_cast<float>(std::min(boxWidth, width)));
            nh = std::trunc(r * nw);
        }
    }
    return {static_cast<int32_t>(nw), static_cast<int32_t>(nh)};
}

OutputSize previewImageSize(int32_t frameWidth, int32_t frameHeight, bool portrait, int32_t documentWidth,
                            int32_t documentHeight) {
    return portrait ? GetProportionalSize(documentWidth, documentHeight, frameHeight, frameWidth)
                    : GetProportionalSize(documentWidth, documentHeight, frameWidth, frameHeight);
}

ThumbnailSquare thumbnailSquare(int32_t previewWidth, int32_t previewHeight) {
    ThumbnailSquare t;
    OutputSize fit = GetProportionalSize(previewWidth, previewHeight, 450, 450);
    t.width = fit.width;
    t.height = fit.height;
    t.side = std::min(fit.width, fit.height);
    // With 450×337, side is 337 and the square starts at x0 56, y0 0.
    t.x0 = (fit.width - t.side) / 2;
    t.y0 = (fit.height - t.side) / 2;
    return t;
}

int32_t startEffectIndex(int64_t storedValue, int32_t presetCount) {
    const int32_t low = static_cast<int32_t>(storedValue);  // the low 32 bits, as the editor reads it
    // Out-of-range values, such as 7 with five presets or any negative, fall back to the first
    // preset.
    return low >= 0 && low < presetCount ? low : 0;
}

}  // namespace adjustments
