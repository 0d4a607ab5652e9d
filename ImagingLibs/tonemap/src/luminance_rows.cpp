// Conversion of input pixels to the natural-log luminance plane, with the global statistics 0..2.
#include <algorithm>
#include <cmath>

#include "band_runner.h"
#include "luminance_internal.h"
#include "tonemap/luminance_pass.h"

namespace {

constexpr float kEmpty = -1e9f;

// Log-luminance of one pixel of kind 0 (RGBE rows), kEmpty for a pixel without light.
inline float rgbe_log_luminance(const uint8_t* R, uint64_t x, int32_t w, const float* expTable) {
    const uint8_t* G = R + w;
    const uint8_t* B = G + w;
    const uint8_t* E = B + w;
    const float Y = 0.2126f * R[x] + 0.7152f * G[x] + 0.0722f * B[x];
    if (E[x] == 0 || !(Y > 0.0f)) return kEmpty;
    return static_cast<float>(std::log(static_cast<double>(Y) * expTable[E[x]]));
}

// Log-luminance of one pixel of kind 1 (16-bit) or 2 (8-bit) samples, never below the darkest code.
inline float coded_log_luminance(int32_t kind, int32_t spp, int32_t rowStride, int32_t x, int32_t y, float floorY,
                                 const float* gammaTable, const void* input) {
    const int32_t gi = (spp - 1) / 2, bi = spp - 1;
    const uint64_t at = static_cast<uint64_t>(rowStride) * y + static_cast<uint64_t>(x) * spp;
    float r, g, b;
    if (kind == 1) {
        const uint16_t* p = static_cast<const uint16_t*>(input) + at;
        r = gammaTable[p[0]];
        g = gammaTable[p[gi]];
        b = gammaTable[p[bi]];
    } else {
        const uint8_t* p = static_cast<const uint8_t*>(input) + at;
        r = gammaTable[p[0]];
        g = gammaTable[p[gi]];
        b = gammaTable[p[bi]];
    }
    float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    if (!(Y >= floorY)) Y = floorY;
    return static_cast<float>(std::log(static_cast<double>(Y)));
}

// The darkest luminance a code can stand for: maximum x (1 / maximum)^2.2.
float coded_floor(int32_t kind) {
    const double maxValue = kind == 1 ? 65535.0 : 255.0;
    return static_cast<float>(maxValue * std::pow(1.0 / maxValue, 2.2));
}

// Rows [y0, y1) of the plane, without statistics.
void plane_rows(int32_t kind, int32_t spp, int32_t w, int32_t rowStride, int32_t y0, int32_t y1,
                const float* expTable, const float* gammaTable, const void* input, float* out) {
    const float floorY = kind == 0 ? 0.0f : coded_floor(kind);
    for (int32_t y = y0; y < y1; ++y) {
        float* o = out + static_cast<uint64_t>(w) * y;
        if (kind == 0) {
            const uint8_t* R = static_cast<const uint8_t*>(input) + 4 * static_cast<uint64_t>(w) * y;
            for (int32_t x = 0; x < w; ++x) o[x] = rgbe_log_luminance(R, static_cast<uint64_t>(x), w, expTable);
        } else {
            for (int32_t x = 0; x < w; ++x)
                o[x] = coded_log_luminance(kind, spp, rowStride, x, y, floorY, gammaTable, input);
        }
    }
}

// Running log-luminance statistics, fed in pixel order (the sum's rounding depends on that order).
struct LogStats {
    double sum = 0.0;
    uint64_t count = 0;
    float lmin = 1e9f, lmax = -1e9f;
    bool anyEmpty = false;

    void add(float v) {
        if (v == kEmpty) {
            anyEmpty = true;
            return;
        }
        sum += v;
        ++count;
        if (v < lmin) lmin = v;
        if (v > lmax) lmax = v;
    }

    // Statistics 0..2 from the counted sum and extremes; the empty pixels of out's n become the mean.
    void finish(uint64_t n, lumStats* stats, float* out) const {
        // With nothing counted empty pixels become 0 and the statistics keep their values rather than turning
        // into infinities.
        const double meanLog = count > 0 ? sum / static_cast<double>(static_cast<float>(count)) : 0.0;
        const float mean = static_cast<float>(meanLog);
        if (anyEmpty) {
            for (uint64_t i = 0; i < n; ++i)
                if (out[i] < -99999999.0f) out[i] = mean;
        }
        if (count > 0) {
            (*stats)[0] = static_cast<float>(std::exp(meanLog));
            if ((*stats)[0] > 0.0f)
                (*stats)[1] = static_cast<float>(std::exp(static_cast<double>(lmax)) / (*stats)[0]);
            (*stats)[2] = static_cast<float>(std::exp(static_cast<double>(lmin)));
        }
    }
};

}  // namespace

int32_t luminance_rows(int32_t kind, int32_t samplesPerPixel, int32_t width, int32_t /*reserved*/,
                       int32_t rowStride, int32_t regionWidth, int32_t regionHeight, int32_t /*planeWidth*/,
                       int32_t /*planeHeight*/, lumStats* stats, const float* expTable, const float* gammaTable,
                       const void* input, float* out) {
    if (kind < 0) return 1;
    if (kind > 2) return 0;
    const int32_t w = regionWidth, h = regionHeight;
    if (w < 10 || h < 10 || width < 10) return -1;

    LogStats st;
    // Every counted pixel feeds the mean, the minimum and the maximum log-luminance.
    const float floorY = kind == 0 ? 0.0f : coded_floor(kind);
    for (int32_t y = 0; y < h; ++y) {
        float* o = out + static_cast<uint64_t>(w) * y;
        const uint8_t* R = kind == 0 ? static_cast<const uint8_t*>(input) + 4 * static_cast<uint64_t>(w) * y : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const float v = kind == 0 ? rgbe_log_luminance(R, static_cast<uint64_t>(x), w, expTable)
                                      : coded_log_luminance(kind, samplesPerPixel, rowStride, x, y, floorY,
                                                            gammaTable, input);
            o[x] = v;
            st.add(v);
        }
    }
    st.finish(static_cast<uint64_t>(w) * h, stats, out);
    return h;
}

namespace tonemap_detail {

int32_t luminance_rows_banded(int32_t kind, int32_t samplesPerPixel, int32_t rowStride, int32_t width,
                              int32_t height, int32_t threads, lumStats* stats, const float* expTable,
                              const float* gammaTable, const void* input, float* out) {
    const int32_t bands = std::min(threads, height / 64);
    if (bands < 2 || kind < 0 || kind > 2)
        return luminance_rows(kind, samplesPerPixel, width, 0, rowStride, width, height, width, height, stats,
                              expTable, gammaTable, input, out);
    if (width < 10 || height < 10) return -1;
    // The logarithms run in row bands; the statistics then add the plane up in pixel order, so the sums
    // are those of the single pass.
    const int32_t rows = height / bands;
    run_bands(bands, [&](int32_t b) {
        const int32_t y0 = b * rows, y1 = b == bands - 1 ? height : y0 + rows;
        plane_rows(kind, samplesPerPixel, width, rowStride, y0, y1, expTable, gammaTable, input, out);
    });
    LogStats st;
    const uint64_t n = static_cast<uint64_t>(width) * height;
    for (uint64_t i = 0; i < n; ++i) st.add(out[i]);
    st.finish(n, stats, out);
    return height;
}

}  // namespace tonemap_detail
