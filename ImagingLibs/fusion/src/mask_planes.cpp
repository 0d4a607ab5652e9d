// Selection-mask planes of the in-memory fusion: 1-bit mask to weight planes, box blur, remainder plane.
#include <cstring>

#include "fusion/fusion.h"

namespace {

// Turns n bit-planes, each w x h bits packed most significant bit first, into one full-or-zero
// sample plane each; a pixel gets full only in the first plane whose bit is set.
template <typename T>
void expand_mask(int32_t w, int32_t h, int32_t n, const uint8_t* mask, T* planes, T full) {
    const size_t plane = static_cast<size_t>(w) * h;
    for (size_t pixel = 0; pixel < plane; ++pixel) {
        for (int32_t p = 0; p < n; ++p) {
            // The bit index runs across all planes in turn: pixel 10 of plane 0 is bit 10, so byte
            // 1 under mask 0x80 >> 2 = 0x20.
            const size_t bit = static_cast<size_t>(p) * plane + pixel;
            const bool set = (mask[bit >> 3] & (0x80u >> (bit & 7))) != 0;
            planes[static_cast<size_t>(p) * plane + pixel] = set ? full : 0;
            if (set) break;  // later planes keep what the caller zeroed
        }
    }
}

// Literal in-place passes: with scratch == data the passes read samples they have already rewritten.
template <typename T>
void blur(int32_t r, int32_t w, int32_t h, T* scratch, T* data) {
    // Each pass averages 2r + 1 samples and truncates: r = 2 gives a factor of 1/5, so samples 10,
    // 20, 30, 40, 50 give 30. Only samples at least r from every edge are written.
    const float factor = 1.0f / static_cast<float>(2 * r + 1);
    const size_t W = static_cast<size_t>(w);
    for (int32_t y = r; y < h - r; ++y)
        for (int32_t x = r; x < w - r; ++x) {
            int64_t sum = 0;
            for (int32_t k = -r; k <= r; ++k) sum += data[y * W + x + k];
            scratch[y * W + x] = static_cast<T>(static_cast<float>(sum) * factor);
        }
    // The vertical pass reads the horizontal results from scratch and writes its averages back
    // into data.
    for (int32_t y = r; y < h - r; ++y)
        for (int32_t x = r; x < w - r; ++x) {
            int64_t sum = 0;
            for (int32_t k = -r; k <= r; ++k) sum += scratch[(y + k) * W + x];
            data[y * W + x] = static_cast<T>(static_cast<float>(sum) * factor);
        }
}

// Sets the last of n planes to what the other planes leave of the 2^bits scale.
template <typename T>
void remainder(int32_t w, int32_t h, int32_t bits, int32_t n, T* planes) {
    const size_t plane = static_cast<size_t>(w) * h;
    const int64_t full = int64_t{1} << bits;
    T* last = planes + static_cast<size_t>(n - 1) * plane;
    for (size_t i = 0; i < plane; ++i) {
        int64_t sum = 0;
        for (int32_t p = 0; p + 1 < n; ++p) sum += planes[static_cast<size_t>(p) * plane + i];
        // With 8 bits, full is 256: earlier planes summing to 100 give 155, and a sum of 256 or
        // more gives 0.
        last[i] = static_cast<T>(sum < full ? full - 1 - sum : 0);
    }
}

}  // namespace

// Returns h, or 0 with nothing written when the size is empty or bits is neither 8 nor 16.
int32_t expand_bit_mask(int32_t w, int32_t h, int32_t bits, int32_t n, const uint8_t* mask, void* planes) {
    if (w <= 0 || h <= 0) return 0;
    if (bits == 8)
        expand_mask(w, h, n, mask, static_cast<uint8_t*>(planes), uint8_t{255});
    else if (bits == 16)
        expand_mask(w, h, n, mask, static_cast<uint16_t*>(planes), uint16_t{65535});
    else
        return 0;
    return h;
}

// planeOffset counts samples of the chosen width, not bytes, since it is added after the cast;
// scratch gets no offset.
int32_t box_blur(int32_t r, int32_t w, int32_t h, int32_t bits, size_t planeOffset, void* scratch, void* data) {
    if (bits == 8)
        blur(r, w, h, static_cast<uint8_t*>(scratch), static_cast<uint8_t*>(data) + planeOffset);
    else if (bits == 16)
        blur(r, w, h, static_cast<uint16_t*>(scratch), static_cast<uint16_t*>(data) + planeOffset);
    else
        return 0;
    // Returns r when the row is too narrow for any column to be blurred, else one past the last
    // blurred column.
    return w <= 2 * r ? r : w - r;
}

int32_t fill_remainder_plane(int32_t w, int32_t h, int32_t bits, int32_t n, void* planes) {
    if (w <= 0 || h <= 0 || n < 1) return 0;
    if (bits == 8)
        remainder(w, h, bits, n, static_cast<uint8_t*>(planes));
    else if (bits == 16)
        remainder(w, h, bits, n, static_cast<uint16_t*>(planes));
    else
        return 0;
    // Returns the number of pixels in one plane.
    return w * h;
}
