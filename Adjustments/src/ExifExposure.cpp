/*
 * Reads exposure time, ISO speed and aperture from a picture's Exif properties, and turns a list
 * of dictionaries into readings for the reading-based calculateDeltaT, which works out the
 * relative exposures.
 */
#include "Adjustments/ExifExposure.h"

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"

namespace adjustments {
namespace {

std::optional<float> number(const Value& v) {
    if (std::optional<NSNumber> n = v.number()) return n->floatValue();
    return std::nullopt;
}

}  // namespace

ExposureReading exposureReading(const NSDictionary* properties) {
    ExposureReading r;
    // A missing dictionary or Exif block leaves every field empty instead of failing.
    if (!properties) return r;
    std::shared_ptr<NSDictionary> exif = properties->objectForKey("{Exif}").dictionary();
    if (!exif) return r;
    // Each value is read as a float when it is a number and is otherwise left empty.
    r.exposureTime = number(exif->objectForKey("ExposureTime"));
    Value iso = exif->objectForKey("ISOSpeedRatings");
    // A single number instead of the list is what some writers store; read it the same way.
    r.isoSpeed = iso.array() ? number(iso.array()->firstObject()) : number(iso);
    r.apertureValue = number(exif->objectForKey("ApertureValue"));
    return r;
}

std::vector<float> calculateDeltaT(const std::vector<std::shared_ptr<NSDictionary>>& allMetadata) {
    std::vector<ExposureReading> readings;
    // One reading per dictionary, in the same order; a null entry gives an empty reading.
    for (const auto& m : allMetadata) readings.push_back(exposureReading(m.get()));
    return calculateDeltaT(readings);
}

}  // namespace adjustments
