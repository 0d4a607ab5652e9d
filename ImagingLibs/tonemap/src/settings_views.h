// Named readings of the methodSettings slots of the two tone-mapping methods. Each stage builds its view once
// from the record it is given, so the code says which setting a number is rather than which slot holds it.
#pragma once

#include "tonemap/records.h"

namespace tonemap_detail {

// Method 1 (detail enhancement): the tone reproduction, the luminance pass and the two local operators.
struct DetailSettings {
    float luminosity;            // 0: attenuation exponent of the gradients
    float strength;              // 1
    float colorSaturation;       // 2
    float whiteClip;             // 3
    float blackClip;             // 4
    float smoothingWord;         // 5: "Very High" 0 .. "Very Low" 4, used when smoothingMode is 0
    float microcontrast;         // 6
    float noiseSmoothing;        // 7
    float gamma;                 // 8: 50 is gamma 1; negative selects the linear mode
    float highlightsSmoothing;   // 9
    float shadowsSmoothing;      // 10
    float shadowsClipping;       // 11
    float colorTemperature;      // 12
    float saturationHighlights;  // 13
    float saturationShadows;     // 14
    bool pano;                   // 15: left and right edges wrap
    float smoothingMode;         // 16: 0 multigrid operator ("Light"), above 0 the Poisson solver ("Slider")
    float smoothingSlider;       // 17: the solver's iteration limit
    float solverPrecision;       // 18: the solver's tolerance class (no preset key)

    static DetailSettings of(const methodSettings& s) {
        return {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
                s[10], s[11], s[12], s[13], s[14], s[15] != 0.0f, s[16], s[17], s[18]};
    }
};

// Method 3 (local Laplacian): the settings the operator reads.
struct LaplacianSettings {
    float strength;          // 0
    float toneCompression;   // 1
    float lightingEffect;    // 2
    float whiteClip;         // 3 (rescaled)
    float blackClip;         // 4 (rescaled)
    float midtone;           // 8
    float colorTemperature;  // 12
    float saturation;        // 13
    bool pano;               // 15: left and right edges wrap

    static LaplacianSettings of(const methodSettings& s) {
        return {s[0], s[1], s[2], s[3], s[4], s[8], s[12], s[13], s[15] != 0.0f};
    }
};

// Slots method 3 writes into the caller's record while it runs; the caller sees them afterwards.
enum LaplacianRunSlot : std::size_t {
    kBandTerm = 5,             // per level: t x LightingEffect x 0.015
    kSlopeTerm = 7,            // per level: t x (2^(LightingEffect x 0.04) - 1)
    kKnotClass = 10,           // knot spacing class; -1 turns the knot interpolation off
    kLargestCoefficient = 11,  // largest magnitude of the level-0 Laplacian
    kMidtoneCorrection = 18,   // from level 1's percentile spread
};

}  // namespace tonemap_detail
