// Stages of the public interface with their work spread over the alignment's workers. Each gives the results
// of its plain entry point, whatever the pool; a null pool runs everything on the calling thread.
#pragma once

#include <cstdint>

#include "batch_pool.h"

namespace reglib_internal {

// match_keypoints (matching.h), the nearest-neighbour search of blocks of A keypoints on the pool.
int32_t match_keypoints_pooled(BatchPool* pool, int32_t maxMatches, int32_t windowX, int32_t windowY,
                               int32_t countA, const int32_t* Ax, const int32_t* Ay, const int32_t* Acode,
                               const float* Adesc, int32_t countB, const int32_t* Bx, const int32_t* By,
                               const int32_t* Bcode, const float* Bdesc, int32_t* x1, int32_t* y1, int32_t* x2,
                               int32_t* y2, float* score);

// choose_reference_image (reglib.h), the luma sums of parts of every shot on the pool.
int32_t choose_reference_image_pooled(BatchPool* pool, int32_t numImages, int32_t width, int32_t height,
                                      int32_t samplesPerPixel, int32_t bitsPerSample, const uint8_t* images,
                                      float* meanLuma, int32_t* order);

}  // namespace reglib_internal
