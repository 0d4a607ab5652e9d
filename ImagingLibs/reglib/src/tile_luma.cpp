// 8-bit luma of a tile of interleaved RGB samples.
#include "reglib/keypoints.h"

namespace {
template <typename Sample, int Shift>
void luma_rows(int64_t pixels, int32_t spp, const Sample* s, uint8_t* out) {
    // Green and blue sit at sample offsets (spp - 1) / 2 and spp - 1, so one sample per pixel
    // reads offset 0 three times and four samples read offsets 0, 1 and 3.
    const int32_t g = (spp - 1) / 2, b = spp - 1;
    for (int64_t i = 0; i < pixels; ++i, s += spp) {
        // Shift 8 keeps the high byte of a 16-bit sample, so every channel is 0..255 before it is
        // weighted.
        const uint32_t R = s[0] >> Shift, G = s[g] >> Shift, B = s[b] >> Shift;
        // The weights sum to 256, so white stays white: 256 x 255 >> 8 = 255.
        out[i] = static_cast<uint8_t>((54 * R + 183 * G + 19 * B) >> 8);
    }
}
}  // namespace

int32_t tile_luma(int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample, int64_t first,
                  const void* samples, uint8_t* luma) {
    if ((bitsPerSample != 8 && bitsPerSample != 16) || height < 1 || width < 1 || samplesPerPixel < 1) return 0;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // `first` counts samples of the chosen width, not bytes, because it is added to the typed
    // pointer.
    if (bitsPerSample == 8)
        luma_rows<uint8_t, 0>(pixels, samplesPerPixel, static_cast<const uint8_t*>(samples) + first, luma);
    else
        luma_rows<uint16_t, 8>(pixels, samplesPerPixel, static_cast<const uint16_t*>(samples) + first, luma);
    return height;
}
