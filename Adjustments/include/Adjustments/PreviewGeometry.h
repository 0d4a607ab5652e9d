// Sizes of the editor's preview and effect thumbnails, and the centre cut of HDR rows for a thumbnail.
//
//   OutputSize preview = previewImageSize(320, 300, portrait, doc.width, doc.height);   // 1024 x 683 -> 320 x 213
//   ThumbnailSquare t = thumbnailSquare(preview.width, preview.height);                 // resample, then cut
#pragma once

#include <cstdint>

#include "Adjustments/FinalEdit.h"

// Cuts an outWidth x outHeight window at (x0, y0) out of RGBE rows of srcWidth pixels (each row four channel
// sub-rows) into dst. Negative offsets count as 0. Returns outHeight, or 0 (nothing copied) when outHeight < 1.
int32_t crop_channel_rows(int32_t srcWidth, int32_t outWidth, int32_t outHeight, int32_t x0, int32_t y0,
                          const uint8_t* src, uint8_t* dst);

namespace adjustments {

// A size of the same proportions as width x height that fits boxWidth x boxHeight, truncated, never larger
// than the source (a small photo is not enlarged).
OutputSize GetProportionalSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

// The preview size for an image view of frameWidth x frameHeight; a portrait document (shown turned a quarter)
// fits the box with the frame's sides swapped.
OutputSize previewImageSize(int32_t frameWidth, int32_t frameHeight, bool portrait, int32_t documentWidth,
                            int32_t documentHeight);

// Effect thumbnails: the preview resampled to fit 450 x 450 (width x height), then the centred square of
// side `side` at (x0, y0).
struct ThumbnailSquare {
    int32_t width = 0, height = 0;
    int32_t side = 0;
    int32_t x0 = 0, y0 = 0;
};
ThumbnailSquare thumbnailSquare(int32_t previewWidth, int32_t previewHeight);

// The preset selected when the editor opens, from the stored "StartWithEffect" value: that index when it
// names one of `presetCount` presets, else 0 (the settings may offer more start effects than there are).
int32_t startEffectIndex(int64_t storedValue, int32_t presetCount);

}  // namespace adjustments
