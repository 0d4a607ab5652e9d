// Merging a capture's aligned source set into HDR data, as the editor does when it opens.
//
//   std::vector<uint8_t> hdr = generateHdr(set, calculateDeltaT(allMetadata), showMessage);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/SourceSet.h"
#include "tonemap/records.h"

namespace adjustments {

// Receives "Merging images to HDR", then "Merging images to HDR: %d%%" per progress report.
using MergeMessage = std::function<void(const std::string&)>;

// Merges set.numImages photos with one relative exposure each into width x height RGBE pixels (rows of four
// channel sub-rows). Raises "CorvantineException" with "Out of memory during HDR generation" or "HDR generation
// failed with error code %d"; throws std::invalid_argument when the exposures do not match the photos.
std::vector<uint8_t> generateHdr(const app::SourceSet& set, const std::vector<float>& exposures,
                                 const MergeMessage& message);

// As above, reporting the merge's progress as a fraction from 0 to 1 (null: none) instead of texts, with the
// rows merged over `threads` workers (1..32; the pixels are those of one thread).
std::vector<uint8_t> generateHdrWithFractions(const app::SourceSet& set, const std::vector<float>& exposures,
                                              const std::function<void(float)>& fraction, int32_t threads = 1);

// generate_hdr's own arguments that vary from call to call, for a test to stand in for the merge.
using HdrMergeCall = std::function<int32_t(const progressCallback& progress, int32_t numImages, int32_t width,
                                           int32_t height, float* curve, float* exposures, const uint8_t* photos,
                                           float* statistics, uint8_t* hdr)>;

// The merge over numImages packed photos of width x height x 3 bytes (a document's source set), as
// generateHdrWithFractions does it; `call` null runs generate_hdr on `threads` workers.
std::vector<uint8_t> generateHdrFromPhotos(const uint8_t* photos, int32_t numImages, int32_t width, int32_t height,
                                           const std::vector<float>& exposures, const progressCallback& progress,
                                           int32_t threads = 1, const HdrMergeCall& call = {});

}  // namespace adjustments
