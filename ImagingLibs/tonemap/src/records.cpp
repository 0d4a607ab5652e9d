// Initialisers, method defaults, progress reporting, RGBE tables and pyramid sizing.
#include "tonemap/records.h"

#include <cmath>
#include <cstring>

// Sets each field by name rather than clearing the whole record, so any field not listed here
// keeps whatever value it had.
void init_optim_param(optimParam* p) {
    p->nThreads = 0;
    p->useFiles = 0;
    p->sourceFile = nullptr;
    p->pixelFile = nullptr;
    p->tempPath1 = nullptr;
    p->tempPath2 = nullptr;
    p->tempPath3 = nullptr;
    p->tempPath4 = nullptr;
    p->tempPath5 = nullptr;
    p->mode = 0;
}

void init_image_info(imageInfo* info) {
    // Every field starts at zero; only the sample layout gets nonzero defaults: 3 samples per
    // pixel at 8 bits, in and out.
    std::memset(info, 0, sizeof *info);
    info->samplesPerPixel = 3;
    info->bitsPerSample = 8;
    info->bitsPerSampleOut = 8;
}

int32_t default_method_settings(int32_t method, methodSettings* settings) {
    methodSettings& s = *settings;
    // All slots are cleared first, so a method with no case here gets an all-zero record and still
    // returns 0.
    for (float& v : s.slot) v = 0.0f;
    switch (method) {
    case 1:
        s[1] = 70.0f;   // Strength
        s[2] = 46.0f;   // ColorSaturation
        s[3] = 0.25f;   // WhiteClip
        s[5] = 1.0f;    // Smoothing
        s[7] = 2.0f;    // NoiseSmoothing
        s[8] = 50.0f;   // Gamma (rescaled: 50 is gamma 1)
        s[16] = 1.0f;   // SmoothingMode "Slider"
        break;
    case 3:
        s[0] = 50.0f;   // Strength
        s[2] = 20.0f;   // LightingEffect
        s[3] = 0.6f;    // WhiteClip
        s[4] = 0.25f;   // BlackClip
        break;
    case 10:
        s[8] = 2.0f;    // Sharpness
        break;
    case 11:
        s[2] = 70.0f;   // Radius
        break;
    case 12:
        s[8] = 2.0f;
        s[9] = 1.0f;
        break;
    case 15:
        s[8] = 2.0f;    // LocalContrast
        s[9] = 1.0f;    // two-stage fusion
        break;
    default:
        break;
    }
    return 0;
}

int32_t default_effect_settings(int32_t method, int32_t variant, methodSettings* settings) {
    default_method_settings(method, settings);
    // Variants 0 and below keep the Strength of 70; variant 1 and above lower it to 40. Other
    // methods ignore the variant.
    if (method == 1) (*settings)[1] = variant < 1 ? 70.0f : 40.0f;
    return 0;
}

int32_t report_progress(const progressCallback& cb, float fraction) {
    // With no callback the work simply goes on (1). Otherwise the callback may set stop, and any
    // nonzero value returns 0 so the caller can halt.
    if (!cb) return 1;
    int32_t stop = 0;
    cb(&stop, fraction);
    return stop == 0 ? 1 : 0;
}

int32_t rgbe_exponent_table(float table[256], int32_t k) {
    // Entry e is 2^(e - 128 + k); with k = 0, e = 128 gives 1 and e = 129 gives 2.
    for (int e = 0; e < 256; ++e) table[e] = static_cast<float>(std::ldexp(1.0, e - 128 + k));
    return 256;
}

uint32_t pyramid_size(int32_t width, int32_t height) {
    // The product wraps like the 32-bit multiply it stands for; unsigned arithmetic keeps that defined.
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
    // 1.5 times the pixel count, rounded by adding 0.5 before truncation: 100 x 100 gives 15000.5,
    // which converts to 15000.
    const float scaled = static_cast<float>(static_cast<double>(static_cast<float>(n)) * 1.5 + 0.5);
    // A wrapped negative product makes scaled negative, and NaN fails this test as well; both
    // return 0 instead of a conversion out of range.
    if (!(scaled >= 0.0f)) return 0;
    return static_cast<uint32_t>(scaled);
}
