// The metering search: histogram thresholds, third-stop steps, and the ISO moved at the limits.
#include "app/Metering.h"

#include <cmath>
#include <cstdio>

namespace app {
namespace {

// A direction below zero stops once the share of pixels in bins 250..255 falls under this share,
// that is, under 3 pixels per 1000.
constexpr float kHighlightShare = 0.003f;    // of the pixels in the six brightest bins
// Moving the other way, the search stops only when both shadow tests pass: this count and
// kShadowShare below.
constexpr uint32_t kShadowPixels = 5;        // at most in bins 0..29
constexpr float kShadowShare = 0.001f;       // of the pixels in bins 0..44
constexpr float kMinDurationSlack = 0.00001f;
constexpr float kCapSlack = 0.001f;
constexpr float kISOSlack = 0.001f;
constexpr float kISOChange = 5.0f;

// Both bounds are inclusive, so binSum(h, 0, 255) counts every pixel.
uint64_t binSum(const Histogram& h, int from, int to) {
    uint64_t sum = 0;
    for (int i = from; i <= to; ++i) sum += h[i];
    return sum;
}

// Fills in up to four doubles, and formats that use fewer simply ignore the extra ones. Text
// longer than 255 characters is cut off.
std::string format(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, a, b, c, d);
    return text;
}

// A step's request always carries the current exposure together with the ISO selected so far.
void request(MeteringStep& step, const MeteringState& state) {
    step.request = state.currExp;
    step.requestISO = state.selectedISO;
}

}  // namespace

float meteringSeconds(CMTime t) {
    // A zero timescale gives 0 seconds instead of a division by zero.
    return t.timescale == 0 ? 0.0f : static_cast<float>(t.value) / static_cast<float>(t.timescale);
}

void lumaHistogram(const uint8_t* bgra, int32_t width, int32_t height, std::size_t bytesPerRow, Histogram& out) {
    // Four partial histograms, so neighbouring pixels of one value do not wait on one counter.
    uint32_t part[4][256] = {};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = bgra + static_cast<std::size_t>(y) * bytesPerRow;
        int32_t x = 0;
        for (; x + 4 <= width; x += 4, p += 16) {
            // The weights sum to 256, so shifting right by 8 keeps the result in 0..255. A white
            // pixel gives (256 × 255) >> 8 = 255. Bytes 2, 1 and 0 are read as red, green and
            // blue, in the BGRA order.
            ++part[0][(54u * p[2] + 183u * p[1] + 19u * p[0]) >> 8];
            ++part[1][(54u * p[6] + 183u * p[5] + 19u * p[4]) >> 8];
            ++part[2][(54u * p[10] + 183u * p[9] + 19u * p[8]) >> 8];
            ++part[3][(54u * p[14] + 183u * p[13] + 19u * p[12]) >> 8];
        }
        // Leftover pixels when the width is not a multiple of 4 all go into the first partial
        // histogram.
        for (; x < width; ++x, p += 4) ++part[0][(54u * p[2] + 183u * p[1] + 19u * p[0]) >> 8];
    }
    for (int i = 0; i < 256; ++i) out[i] = part[0][i] + part[1][i] + part[2][i] + part[3][i];
}

MeteringStep foundShortestExposure(MeteringState& state) {
    MeteringStep step;
    step.outcome = MeteringOutcome::FoundShortest;
    step.log.push_back(format("FOUND SHORTEST EXPOSURE: %.0f/%.0f %f\n", static_cast<double>(state.currExp.value),
                              state.currExp.timescale, meteringSeconds(state.currExp)));
    // The exposure goes back to the starting value, so the next request measures from there.
    state.foundShortest = true;
    state.shortestExp = state.currExp;
    state.currExp = state.origExp;
    request(step, state);
    return step;
}

MeteringStep foundLongestExposure(MeteringState& state) {
    MeteringStep step;
    step.outcome = MeteringOutcome::FoundLongest;
    step.log.push_back(format("FOUND LONGEST EPOSURE: %.0f/%.0f %f\n", static_cast<double>(state.currExp.value),
                              state.currExp.timescale, meteringSeconds(state.currExp)));
    // Zeroing the direction records that the upward search has ended.
    state.exposureChangeDirection = 0;
    state.foundLongest = true;
    state.longestExp = state.currExp;
    return step;
}

MeteringStep meteringStep(const Histogram& h, MeteringState& state, float deviceISO, const MeteringLimits& limits) {
    // With an empty histogram both shares come out as zero. A downward step then finds the
    // shortest exposure at once, and any other direction finds the longest.
    const uint64_t total = binSum(h, 0, 255);
    const int32_t direction = state.exposureChangeDirection;
    // A direction below zero searches down for highlights; zero or above searches up for shadows.
    if (direction < 0) {
        const float highlights = total ? static_cast<float>(binSum(h, 250, 255)) / static_cast<float>(total) : 0.0f;
        if (highlights < kHighlightShare) return foundShortestExposure(state);
    } else {
        const float shadows = total ? static_cast<float>(binSum(h, 0, 44)) / static_cast<float>(total) : 0.0f;
        // For example, with 10000 pixels, 4 of them in bins 0..29 and 9 in bins 0..44 pass both
        // tests (4 < 5 and 0.0009 < 0.001), so this is the longest exposure.
        if (binSum(h, 0, 29) < kShadowPixels && shadows < kShadowShare) return foundLongestExposure(state);
    }

    std::vector<std::string> log;
    // Joins this step's log lines in front of those of the step that ends the search.
    auto finish = [&](MeteringStep step) {
        log.insert(log.end(), step.log.begin(), step.log.end());
        step.log = std::move(log);
        return step;
    };
    float iso = deviceISO;
    const CMTime prevExp = state.currExp;
    state.currExp = CMTimeMultiplyByFloat64(state.currExp, direction < 0 ? kThirdStopDown : kThirdStopUp);

    if (direction < 0) {
        const CMTime minDur = limits.minExposureDuration;
        if (CMTimeCompare(state.currExp, minDur) < 0) {
            // If the last exposure was at least 10 microseconds above the minimum, the exposure is
            // clamped to the minimum. Otherwise it is already at the minimum, so the ISO drops a
            // third stop instead.
            if (meteringSeconds(CMTimeSubtract(prevExp, minDur)) >= kMinDurationSlack) {
                state.currExp = minDur;
            } else {
                state.currExp = prevExp;
                iso = iso / static_cast<float>(kThirdStopUp);
                if (iso < limits.minISO) {
                    // When the selected ISO is still above the minimum, the ISO is pinned to the
                    // minimum; only once it is there does the search give up on highlights.
                    if (state.selectedISO - limits.minISO >= kISOSlack) {
                        iso = limits.minISO;
                    } else {
                        log.push_back("Warning: Min exposure and ISO reached, without covering highlights");
                        state.didntCaptureHighlights = true;
                        return finish(foundShortestExposure(state));
                    }
                }
            }
        }
    } else {
        // The usable maximum is the smaller of the fixed cap and the device's own longest
        // duration.
        const CMTime maxDur = CMTimeMinimum(kMeteringExposureCap, limits.maxExposureDuration);
        if (CMTimeCompare(state.currExp, maxDur) > 0) {
            const float diff = meteringSeconds(maxDur) - meteringSeconds(prevExp);
            log.push_back(format("At max duration - diff between maxDuration and prevExp = %f\n", diff));
            // A gap of at least a millisecond means there is room to clamp up to the maximum. A
            // smaller gap means the exposure is already there, so it is kept and the ISO is raised
            // instead.
            if (std::fabs(diff) >= kCapSlack) {
                state.currExp = maxDur;
                log.push_back("Setting exp to max duration\n");
            } else {
                state.currExp = prevExp;
                // An ISO more than 5 below its base means it was lowered earlier for highlights,
                // so it is not raised again here.
                if (state.baseISO - state.selectedISO > kISOChange) {
                    log.push_back(format("Warning: Max exposure reached, and already had to lower exposure to capture "
                                         "highlights: BaseISO=%f selectedISO=%f\n",
                                         state.baseISO, state.selectedISO));
                    state.didntCaptureShadows = true;
                    return finish(foundLongestExposure(state));
                }
                const float raised = iso * static_cast<float>(kThirdStopUp);
                log.push_back(format("Increasing ISO from %f to %f\n", iso, raised));
                iso = raised;
                if (iso > limits.maxISO) {
                    log.push_back("ISO too high\n");
                    // A selected ISO short of the maximum gets pinned to it; only at the maximum
                    // does the search give up on shadows.
                    if (limits.maxISO - state.selectedISO >= kISOSlack) {
                        log.push_back(format("Setting ISO to max ISO: was %f now is %f\n", iso, limits.maxISO));
                        iso = limits.maxISO;
                    } else {
                        log.push_back("Warning: Max exposure and ISO reached, without covering shadows");
                        state.didntCaptureShadows = true;
                        return finish(foundLongestExposure(state));
                    }
                }
            }
        }
        // A higher ISO brightens the shortest still too: shorten it by the same factor.
        if (std::fabs(iso - state.selectedISO) > kISOChange) {
            // The shortest exposure scales by old ISO / new ISO. For example, going from ISO 100
            // to 200 halves it.
            const CMTime newShortest = CMTimeMultiplyByFloat64(state.shortestExp, state.selectedISO / iso);
            log.push_back(format("Changed ISO from %f to %f.  Now changing shortest exposure from %f to %f\n",
                                 state.selectedISO, iso, meteringSeconds(state.shortestExp),
                                 meteringSeconds(newShortest)));
            // If the rescaled shortest exposure would fall below the device minimum, the
            // highlights could no longer be covered, so the search stops here.
            if (CMTimeCompare(newShortest, limits.minExposureDuration) < 0) {
                log.push_back("Warning: Max exposure reached without covering shadows, and can't increase ISO or the "
                              "highlights won't be covered");
                state.didntCaptureShadows = true;
                return finish(foundLongestExposure(state));
            }
            state.shortestExp = newShortest;
        }
    }

    // The ISO is committed only when the search goes on; the stopping paths above leave
    // selectedISO as it was.
    state.selectedISO = iso;
    log.push_back(format("---Exposure: %f  ISO: %f\n", meteringSeconds(state.currExp), state.selectedISO));
    MeteringStep step;
    request(step, state);
    step.log = std::move(log);
    return step;
}

}  // namespace app
