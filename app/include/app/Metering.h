// Exposure metering on live frames: a luma histogram per frame and one step of the search for the shortest
// exposure (almost nothing in the brightest bins) and the longest (almost nothing in the darkest bins),
// one third of a stop per completed exposure change, moving the ISO at the camera's limits.
//
//   Histogram h;  lumaHistogram(bgra, width, height, bytesPerRow, h);
//   MeteringStep step = meteringStep(h, state, deviceISO, limits);   // state moves on; apply step.request
#pragma once

#include <CoreMedia/CMTime.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

// One counter per luma value, luma = (54 R + 183 G + 19 B) >> 8.
using Histogram = std::array<uint32_t, 256>;

// Counts every pixel of a BGRA frame whose rows are bytesPerRow apart (the padding is not read).
void lumaHistogram(const uint8_t* bgra, int32_t width, int32_t height, std::size_t bytesPerRow, Histogram& out);

// Longest exposure the search goes to, whatever the camera allows: 1/20 s.
inline constexpr CMTime kMeteringExposureCap{1, 20, kCMTimeFlags_Valid, 0};
// One third of a stop down and up.
inline constexpr double kThirdStopDown = 0.7937005259840997;
inline constexpr double kThirdStopUp = 1.2599210498948732;

// The active format's limits.
struct MeteringLimits {
    CMTime minExposureDuration = kCMTimeZero;
    CMTime maxExposureDuration = kCMTimeZero;
    float minISO = 0;
    float maxISO = 0;
};

// The search's state between frames.
struct MeteringState {
    int32_t exposureChangeDirection = 0;  // -1 shortest, +1 longest, 0 idle
    float baseISO = -1.0f;                // ISO when metering began
    float selectedISO = 0;                // ISO of the next exposure change
    CMTime currExp = kCMTimeZero;
    CMTime origExp = kCMTimeZero;         // the automatic exposure when metering began
    CMTime shortestExp = kCMTimeZero, longestExp = kCMTimeZero;
    bool foundShortest = false, foundLongest = false;
    bool didntCaptureHighlights = false, didntCaptureShadows = false;
};

enum class MeteringOutcome {
    ChangeExposure,  // ask the camera for request at requestISO
    FoundShortest,   // the shortest end is found; ask for request (the original exposure) at requestISO
    FoundLongest,    // both ends found: take the bracket from shortestExp to longestExp
};

struct MeteringStep {
    MeteringOutcome outcome = MeteringOutcome::ChangeExposure;
    CMTime request = kCMTimeZero;
    float requestISO = 0;
    std::vector<std::string> log;  // the warnings and traces of this step, in order
};

// One step over a frame's histogram for a search already under way (direction -1 or +1) with the camera
// at deviceISO. Updates state as the search moves: the exposure and ISO to ask for, or the found ends.
MeteringStep meteringStep(const Histogram& histogram, MeteringState& state, float deviceISO, const MeteringLimits& limits);

// Ends the shortest search at the current exposure and restarts from the original one (the next frame
// turns the direction to +1).
MeteringStep foundShortestExposure(MeteringState& state);
// Ends the longest search: metering goes idle with both ends set.
MeteringStep foundLongestExposure(MeteringState& state);

// Seconds of a time in single precision, as the metering compares them.
float meteringSeconds(CMTime t);

}  // namespace app
