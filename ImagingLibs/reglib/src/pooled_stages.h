// Stages of the public interface with their work spread over the alignment's workers. Each gives the results
// of its plain entry point, whatever the pool; a null pool runs everything on the calling thread.
#pragma once

#include <cstdint>

#include "batch_pool.h"

namespace reglib_internal {

// One keypoint set as the matcher reads it: count entries of x, y, code and 64 descriptor floats each.
struct KeypointView {
    int32_t count = 0;
    const int32_t *x = nullptr, *y = nullptr, *code = nullptr;
    const float* desc = nullptr;
};

// One matching of keypoint set a against b (match_keypoints' arguments): at most maxMatches matches within the
// window, written to x1, y1 (a), x2, y2 (b) and score, which have room for maxMatches.
struct MatchJob {
    int32_t maxMatches = 0, windowX = 0, windowY = 0;
    KeypointView a, b;
    int32_t *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr;
    float* score = nullptr;
};

// match_keypoints (matching.h), the nearest-neighbour search of blocks of A keypoints on the pool.
int32_t match_keypoints_pooled(BatchPool* pool, const MatchJob& job);

// choose_reference_image (reglib.h), the luma sums of parts of every shot on the pool.
int32_t choose_reference_image_pooled(BatchPool* pool, int32_t numImages, int32_t width, int32_t height,
                                      int32_t samplesPerPixel, int32_t bitsPerSample, const uint8_t* images,
                                      float* meanLuma, int32_t* order);

}  // namespace reglib_internal
