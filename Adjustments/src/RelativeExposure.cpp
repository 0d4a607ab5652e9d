/*
 * Turns the EXIF readings of a set of shots into relative exposures for an HDR merge, either from
 * time, ISO and APEX aperture or from stop offsets; the first unusable entry throws
 * UnusableExposure with its index and a reason.
 */
#include "Adjustments/RelativeExposure.h"

#include <cmath>
#include <stdexcept>

namespace adjustments {
namespace {

[[noreturn]] void unusable(std::size_t index, const char* entry, const char* problem) {
    throw UnusableExposure(index, std::string(entry) + " " + problem);
}

float require(const std::optional<float>& v, std::size_t index, const char* entry, bool positive) {
    if (!v) unusable(index, entry, "is missing from its EXIF data");
    if (!std::isfinite(*v) || (positive ? !(*v > 0.0f) : *v == 0.0f)) unusable(index, entry, "is not usable");
    return *v;
}

}  // namespace

float relativeExposure(float exposureTime, float isoSpeed, float apertureValue) {
    // The aperture enters squared, so its sign does not matter: t 0.01, ISO 100 and aperture 2
    // give 1 × 20.64516 / 4 ≈ 5.161.
    return ((exposureTime * isoSpeed) * 20.64516f) / (apertureValue * apertureValue);
}

std::vector<float> calculateDeltaT(const std::vector<ExposureReading>& photos) {
    std::vector<float> out;
    out.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        float t = require(photos[i].exposureTime, i, "exposure time", true);
        float s = require(photos[i].isoSpeed, i, "ISO speed", true);
        // APEX 0 is f/1.0 and would divide by zero; negative values are legal (faster than f/1).
        float a = require(photos[i].apertureValue, i, "aperture value", false);
        float dt = relativeExposure(t, s, a);
        // Finite inputs can still overflow to infinity or underflow to zero here.
        if (!std::isfinite(dt) || !(dt > 0.0f)) unusable(i, "exposure", "is out of range");
        out.push_back(dt);
    }
    return out;
}

std::vector<float> exposuresFromStops(const std::vector<double>& stops) {
    std::vector<float> out;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        // Stop -1 gives 0.5 and stop 2 gives 4; a non-finite stop becomes 0 so that the check
        // below rejects it.
        float v = std::isfinite(stops[i]) ? static_cast<float>(std::exp2(stops[i])) : 0.0f;
        if (!std::isfinite(v) || !(v > 0.0f)) unusable(i, "exposure offset", "is out of range");
        out.push_back(v);
    }
    return out;
}

std::string hdrProgressMessage(float fraction) {
    char text[64];
    // The percentage is truncated, so 0.456 shows 45%.
    std::snprintf(text, sizeof text, "Merging images to HDR: %d%%", static_cast<int>(fraction * 100.0));
    return text;
}

}  // namespace adjustments
