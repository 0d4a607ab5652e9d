// Merging a capture's aligned source set into HDR data, as the editor does when it opens.
//
//   std::vector<uint8_t> hdr = generateHdr(set, calculateDeltaT(allMetadata), showMessage);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/SourceSet.h"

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

}  // namespace adjustments
