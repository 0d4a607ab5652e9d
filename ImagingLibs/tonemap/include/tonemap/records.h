// Records shared by the whole imaging core (tone mapping, registration, fusion).
//
//   optimParam opt;  init_optim_param(&opt);  opt.nThreads = clamp_thread_count(processor_count());
//   methodSettings s; default_method_settings(1, &s);
//
// The core is plain functions over caller-owned buffers. Every engine function returns an int32: 0 or a
// positive value on success, a negative value on failure; -4 always means the engine's own scratch
// allocation failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/band_runner.h"

// Option block of the engine entry points. Holds no ownership: the paths belong to the caller.
struct optimParam {
    int32_t nThreads;        // worker threads the threaded stages may start (clamped to 1..32 where used)
    int32_t useFiles;        // non-zero: keep large intermediate planes in temp files
    const char* sourceFile;  // tone mapping: Radiance .hdr input; fusion: temp file of the source images
    const char* pixelFile;   // raw input rows read by the out-of-core final reproduction
    const char* tempPath1;
    const char* tempPath2;
    const char* tempPath3;
    const char* tempPath4;
    const char* tempPath5;
    int32_t mode;            // 0 direct, 1 reduced pre-pass then full size, 9 size query
};

// Image descriptor: ten int32 fields. Strides are in samples.
struct imageInfo {
    int32_t width;
    int32_t height;
    int32_t samplesPerPixel;   // of interleaved input and output (3 for RGB)
    int32_t bitsPerSample;     // input: 8, 16, or 32 for RGBE
    int32_t bitsPerSampleOut;  // output: 8 or 16
    int32_t rowStrideIn;
    int32_t rowStrideOut;
    int32_t channelOrder;      // 0: R, G, B; otherwise B, G, R (first and third samples swap)
    int32_t outputLayout;      // 3: three planes of width x height; otherwise interleaved
    int32_t formatVariant;     // 0 ordinary; 10: 32-bit float input ("format 323")
};

// Twenty float32 parameters of one processing method; a slot's meaning depends on the method number.
struct methodSettings {
    float slot[20];
    float& operator[](std::size_t i) { return slot[i]; }
    const float& operator[](std::size_t i) const { return slot[i]; }
};
constexpr int kMethodSettingsCount = 20;

// Seven luminance statistics, filled by the luminance pass and read by the final reproduction.
//   0 log-average luminance          1 maximum luminance / [0]       2 minimum luminance
//   3 key quantile (ln Y)            4, 5 half-way quantiles below and above [3] (ln Y)
//   6 WhiteClip quantile (ln Y)
struct lumStats {
    float value[7];
    float& operator[](std::size_t i) { return value[i]; }
    const float& operator[](std::size_t i) const { return value[i]; }
};

// Progress callback of the whole core: (stop flag, fraction 0..1). The engine clears *stop to 0 before each
// call; a callback that sets it non-zero asks the engine to stop at its next check. An empty one is allowed
// everywhere.
using progressCallback = std::function<void(int32_t* stop, float fraction)>;

// The engines' thread limits live in the base library: kMaxThreads (32), clamp_thread_count, processor_count.
using imaging_core::clamp_thread_count;
using imaging_core::kMaxThreads;
using imaging_core::processor_count;

// Sets every field to zero or null.
void init_optim_param(optimParam* p);

// Width and height 0, 3 samples per pixel, 8 bits in and out, every other field 0.
void init_image_info(imageInfo* info);

// Sets all twenty slots to 0, then the defaults of `method` (1..15; other methods stay all 0). Returns 0.
int32_t default_method_settings(int32_t method, methodSettings* settings);

// As default_method_settings, except method 1's Strength (slot 1) is 70 for variant < 1 and 40 otherwise.
int32_t default_effect_settings(int32_t method, int32_t variant, methodSettings* settings);

// Calls `cb` with a cleared stop flag. Returns 1 to go on, 0 when the callback asked to stop;
// an empty callback returns 1 at once.
int32_t report_progress(const progressCallback& cb, float fraction);

// Fills table[e] = 2^(e - 128 + k) for e = 0..255 (double, stored as float). k = -8 gives the RGBE
// decoding factors 2^(e - 136). Returns 256.
int32_t rgbe_exponent_table(float table[256], int32_t k);

// Decodes the RGBE pixel whose R mantissa is at buf[index] and whose G, B, E lie at index + offsetG,
// + offsetB, + offsetE (planar HDR rows: width, 2 width, 3 width). Exponent 0 gives black.
inline void rgbe_to_float(const uint8_t* buf, const float table[256], uint64_t offsetG, uint64_t offsetB,
                          uint64_t offsetE, uint64_t index, float* r, float* g, float* b) {
    const uint8_t e = buf[index + offsetE];
    if (e == 0) {
        *r = *g = *b = 0.0f;
        return;
    }
    const float f = table[e];
    *r = static_cast<float>(buf[index]) * f;
    *g = static_cast<float>(buf[index + offsetG]) * f;
    *b = static_cast<float>(buf[index + offsetB]) * f;
}

// Samples in one plane of a packed pyramid (a full-size level followed by its reduced levels):
// trunc(float(float(w * h) * 1.5 + 0.5)).
uint32_t pyramid_size(int32_t width, int32_t height);
