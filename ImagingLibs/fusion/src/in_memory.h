// The second stage's entries with the two-stage mode given by the caller, as the driver runs them; the public
// fuse_in_memory and analyse_luma_bands read it from the calling thread's flag instead.
#pragma once

#include "fusion/fusion.h"

namespace fusion_detail {

int32_t analyse_luma_bands(bool twoStage, int32_t levels, int32_t w, int32_t h, int32_t spp,
                           const int16_t* weightPyramids, const uint8_t* imagePyramids, int32_t markLevel, int32_t T[4],
                           lumaBandMeans* means1, lumaBandMeans* means0, lumaBandRefs* refs);

int32_t fuse_in_memory(bool twoStage, int32_t n, const imageInfo* info, const optimParam* options,
                       const progressCallback& progress, const methodSettings* settings, int32_t wrap,
                       uint8_t* images, const uint8_t* maskBits, int16_t* accumulator, size_t workSize, uint8_t* work,
                       uint8_t* output);

}  // namespace fusion_detail
