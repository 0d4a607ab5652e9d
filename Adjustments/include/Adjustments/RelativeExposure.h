// Relative exposure of each photo of a bracket, from what its EXIF data says, as the HDR merge needs it.
//
//   std::vector<float> dt = calculateDeltaT({{0.01f, 100.0f, 2.0f}, {0.04f, 100.0f, 2.0f}});  // 5.16129, 20.64516
//   std::string text = hdrProgressMessage(0.5f);                                            // "Merging images to HDR: 50%"
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace adjustments {

// The three EXIF entries the merge reads from one photo; an entry the photo lacks is empty.
struct ExposureReading {
    std::optional<float> exposureTime;   // seconds ("ExposureTime")
    std::optional<float> isoSpeed;       // first element of "ISOSpeedRatings"
    std::optional<float> apertureValue;  // APEX "ApertureValue" (not the f-number)
};

// A photo whose exposure cannot be weighed: what() reads "photo N: <problem>" (N counted from 1).
class UnusableExposure : public std::invalid_argument {
public:
    UnusableExposure(std::size_t photoIndex, const std::string& problem)
        : std::invalid_argument("photo " + std::to_string(photoIndex + 1) + ": " + problem),
          photoIndex_(photoIndex), problem_(problem) {}
    std::size_t photoIndex() const { return photoIndex_; }    // from 0
    const std::string& problem() const { return problem_; }   // e.g. "exposure time is missing from its EXIF data"

private:
    std::size_t photoIndex_;
    std::string problem_;
};

// ((t x s) x 20.64516) / (a x a) in single precision, in that order.
float relativeExposure(float exposureTime, float isoSpeed, float apertureValue);

// One relative exposure per photo, in order. A photo whose exposure time or ISO is missing or not above 0, or
// whose aperture value is missing or 0, cannot be weighed: throws UnusableExposure naming the photo and the
// entry, since the merge would otherwise receive 0 or a non-finite exposure.
std::vector<float> calculateDeltaT(const std::vector<ExposureReading>& photos);

// Relative exposures from exposure offsets in stops (2^ev each), for photos without EXIF. Throws
// UnusableExposure for a non-finite offset or one whose power of two is not a positive float.
std::vector<float> exposuresFromStops(const std::vector<double>& stops);

// Progress text while merging: the fraction as a whole percentage, truncated (0.999 shows 99).
std::string hdrProgressMessage(float fraction);

}  // namespace adjustments
