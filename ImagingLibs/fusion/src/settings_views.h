// Named readings of the methodSettings slots of exposure fusion. Each stage builds its view once from the
// record it is given, so the code says which setting a number is rather than which slot holds it.
#pragma once

#include "fusion/fusion.h"

namespace fusion_detail {

// The weight maps: contrast curve, exposure factors and saturation shaping.
struct WeightSettings {
    float contrast;           // 0: exponent of the contrast curve
    float exposureBias;       // 1: favours brighter (positive) or darker (negative) shots
    float saturationShaping;  // 2: reshapes the well-exposedness curve by each shot's saturated share

    static WeightSettings of(const methodSettings& s) { return {s[0], s[1], s[2]}; }
};

// The finish of the one-pass picture; the two-stage variant leaves colour and clipping to its second pass.
struct FinishSettings {
    bool twoStage;     // 9 at 1
    float saturation;  // 3
    float whiteClip;   // 4: percent of the scale clipped at the top
    float blackClip;   // 5: percent clipped at the bottom
    float midtones;    // 6

    static FinishSettings of(const methodSettings& s) { return {s[9] == 1.0f, s[3], s[4], s[5], s[6]}; }
};

// Detail boost of the collapse. The collapse rewrites the slot level by level; the caller sees its last value.
constexpr std::size_t kSharpnessSlot = 8;

// The two-stage variant: what its first pass is given and what its second pass is given back.
struct TwoStageSettings {
    bool on;              // 9 at 1
    float contrast;       // 0: becomes the brightening exponent of the darkest shot
    float exposureBias;   // 1: the first pass weighs shots by the shaping instead; restored for the second
    float shaping;        // 2

    static TwoStageSettings of(const methodSettings& s) { return {s[9] == 1.0f, s[0], s[1], s[2]}; }
};

// Slots the two-stage variant rewrites in the record its stages read.
enum TwoStageSlot : std::size_t {
    kContrastSlot = 0,
    kExposureBiasSlot = 1,
    kShapingSlot = 2,
    kBandBlendSlot = 10,
    kLumaSourceSlot = 18,
};

// The in-memory fusion of two exposures (the second stage).
struct InMemorySettings {
    float exposureBias;   // 1: tone pre-adjustment of one image
    float saturation;     // 3
    float midtones;       // 6
    bool bandBlend;       // 10 at 0 or above: Laplacian levels blended with the luma-band references
    bool paintedMask;     // 16 at 1: weights from a painted selection instead of the tables
    bool variantTables;   // 17 above 0: the second form of the well-exposedness tables
    bool lumaFromImage1;  // 18 not 0: the band interpolation reads image 1's luma

    static InMemorySettings of(const methodSettings& s) {
        return {s[1], s[3], s[6], s[10] >= 0.0f, static_cast<int32_t>(s[16]) == 1, s[17] > 0.0f,
                static_cast<int32_t>(s[18]) != 0};
    }
};

}  // namespace fusion_detail
