// Reading a photo's exposure from its image properties, as the camera and the photo files deliver them.
//
//   std::vector<float> dt = calculateDeltaT(document.allMetadata);   // one relative exposure per photo
#pragma once

#include <memory>
#include <vector>

#include "Adjustments/RelativeExposure.h"

class NSDictionary;

namespace adjustments {

// The "{Exif}" entries "ExposureTime", the first element of "ISOSpeedRatings" and "ApertureValue" of one
// photo's properties; entries that are absent or not numbers stay empty. A null dictionary gives all empty.
ExposureReading exposureReading(const NSDictionary* properties);

// calculateDeltaT over each photo's properties, in bracket order; throws std::invalid_argument naming the
// first photo whose exposure cannot be read.
std::vector<float> calculateDeltaT(const std::vector<std::shared_ptr<NSDictionary>>& allMetadata);

}  // namespace adjustments
