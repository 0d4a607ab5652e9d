// Resampling of one shot into the cropped reference frame.
#pragma once

#include <cstdint>

// Fills output rows firstRow .. endRow - 1 (output points at row firstRow; rows of newW pixels, same sample
// layout as the input) of shot j: output (x, y) is reference point (x - shiftX, y - shiftY), mapped through
// the chain order[1] .. order[j] of 8-float pair transforms (perspective) or through the 6-float entry j
// (affine), read bilinearly; points outside the shot are white. The shot starts at sample imageOffset of
// `source`. Returns endRow; firstRow when firstRow >= endRow; 0 when bitsPerSample is neither 8 nor 16.
int32_t warp_image(int32_t width, int32_t height, int32_t newW, int32_t firstRow, int32_t endRow,
                   int32_t samplesPerPixel, int32_t bitsPerSample, int32_t shiftX, int32_t shiftY,
                   int32_t perspective, const int32_t* order, const float* table, int32_t j, int64_t imageOffset,
                   const uint8_t* source, uint8_t* output);

// One thread's share of a warp: a horizontal stripe of the output.
struct warpStripeJob {
    int32_t width, height, newW, newH, samplesPerPixel, bitsPerSample, shiftX, shiftY, perspective, j;
    int64_t imageOffset;
    const int32_t* order;
    const float* table;
    const uint8_t* source;
    uint8_t* output;  // the whole output image
    int32_t threadIndex, threadCount;
    int32_t result;
};

// Thread start: warps rows i * band .. (i + 1) * band (band = newH / threadCount, the last thread to newH)
// and keeps warp_image's result in the job.
void* warp_stripe_thread(void* job);

// Warps a whole image over nThreads (1..32) threads, one stripe each; the stripes of a thread that cannot
// start are warped by the calling thread. Returns newH; 0 when bitsPerSample is neither 8 nor 16.
int32_t warp_image_threaded(int32_t nThreads, const warpStripeJob& shape);
