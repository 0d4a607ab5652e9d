/*
 * Plans an exposure bracket and writes the messages shown once the stills are taken. planBracket
 * turns the shortest and longest metered times into a stop count, a number of stills, their
 * spacing in stops and each exposure time. bracketNote picks a note from the two camera-limit
 * flags, and photosTakenMessage appends it to the count of photos taken.
 */
#include "app/BracketPlan.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace app {

BracketPlan planBracket(double shortestSeconds, double longestSeconds) {
    // Zero, negative, infinite or NaN times and a longest below the shortest all throw before
    // anything is computed.
    if (!std::isfinite(shortestSeconds) || !std::isfinite(longestSeconds) || !(shortestSeconds > 0.0) ||
        longestSeconds < shortestSeconds)
        throw std::invalid_argument("a bracket needs 0 < shortest <= longest exposure time");

    BracketPlan plan;
    // Single precision on purpose: the stop count decides the number of stills and must match the camera's.
    plan.stops = std::log2(static_cast<float>(longestSeconds) / static_cast<float>(shortestSeconds));
    // Stops are divided into steps, rounded up, and one still is added for the start; equal times
    // give 0 stops and one still.
    plan.count = static_cast<int32_t>(std::ceil(plan.stops / kBracketStopStep) + 1.0f);
    // A single still would make the divisor count - 1 zero, so its spacing is set to 1.
    plan.spacing = plan.count == 1 ? 1.0f : plan.stops / static_cast<float>(plan.count - 1);

    double exposure = shortestSeconds;
    // Each step multiplies the time by 2 to the spacing: 4 stops over 3 stills give spacing 2 and
    // factor 4, so 1/1000 s, 4/1000 s, and then exactly the longest time.
    const double factor = std::exp2(static_cast<double>(plan.spacing));
    // With one still, only the shortest time is pushed, since i never equals count - 2.
    for (int32_t i = 0; i < plan.count; ++i) {
        plan.exposures.push_back(exposure);
        // The last still is taken at exactly the longest time, whatever the rounding of the steps before it.
        exposure = i == plan.count - 2 ? longestSeconds : exposure * factor;
    }
    return plan;
}

std::string bracketNote(bool didntCaptureHighlights, bool didntCaptureShadows) {
    // When both limits apply, a single combined note replaces the two separate ones; no flag gives
    // an empty note.
    if (didntCaptureHighlights && didntCaptureShadows)
        return "\nNote: Due to limitations of the camera, the photos taken may not represent the full range of "
               "exposures you need.";
    if (didntCaptureShadows)
        return "\nNote: Due to limitations of the camera, the longest exposure may not sufficiently capture the "
               "shadows of your scene.";
    if (didntCaptureHighlights)
        return "\nNote: Due to limitations of the camera, the shortest exposure may not sufficiently capture the "
               "highlights of your scene.";
    return "";
}

std::string photosTakenMessage(int32_t taken, const std::string& note) {
    char head[64];
    std::snprintf(head, sizeof head, "Took %d photos.", taken);
    // The note starts with its own newline, so it follows the fixed text directly; with 5 photos
    // and no note the text starts "Took 5 photos.".
    return std::string(head) +
           "\nBefore saving the merged image, you can change the effect and adjust its brightness, contrast or "
           "saturation." + note;
}

}  // namespace app
