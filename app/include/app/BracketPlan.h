// How a bracket is spaced between the metered shortest and longest exposure.
//
//   BracketPlan plan = planBracket(1.0 / 200, 1.0 / 20);   // 3 stills: 1/200, ~1/63, 1/20 s
//   for (double t : plan.exposures) camera.shoot(t, iso);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Stops between two neighbouring metering steps; a bracket takes one still per such step, plus one.
constexpr float kBracketStopStep = 2.0f;

struct BracketPlan {
    float stops = 0.0f;              // log2(longest / shortest), single precision
    int32_t count = 0;               // ceil(stops / 2) + 1; 1 when shortest equals longest
    float spacing = 0.0f;            // stops between neighbouring stills (1.0 for a single still)
    std::vector<double> exposures;   // seconds, shortest first; the last is exactly the longest
};

// Plans the stills from shortest to longest (seconds). Throws std::invalid_argument when either time is not a
// positive finite number or longest is below shortest.
BracketPlan planBracket(double shortestSeconds, double longestSeconds);

// The note appended to the "Photos taken" message when metering met a limit of the camera ("" for none).
std::string bracketNote(bool didntCaptureHighlights, bool didntCaptureShadows);

// The message of the "Photos taken" alert for `taken` stills.
std::string photosTakenMessage(int32_t taken, const std::string& note);

}  // namespace app
