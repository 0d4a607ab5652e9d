// Conversion of input pixels to the natural-log luminance plane, with the global statistics 0..2.
#include <cmath>

#include "tonemap/luminance_pass.h"

namespace {

constexpr float kEmpty = -1e9f;

}  // namespace

int32_t luminance_rows(int32_t kind, int32_t samplesPerPixel, int32_t width, int32_t /*reserved*/,
                       int32_t rowStride, int32_t regionWidth, int32_t regionHeight, int32_t /*planeWidth*/,
                       int32_t /*planeHeight*/, lumStats* stats, const float* expTable, const float* gammaTable,
                       const void* input, float* out) {
    if (kind < 0) return 1;
    if (kind > 2) return 0;
    const int32_t w = regionWidth, h = regionHeight;
    if (w < 10 || h < 10 || width < 10) return -1;

    double sum = 0.0;
    uint64_t count = 0;
    float lmin = 1e9f, lmax = -1e9f;
    bool anyEmpty = false;
    // Every counted pixel feeds the mean, the minimum and the maximum log-luminance.
    auto add_to_stats = [&](float v) {
        sum += v;
        ++count;
        if (v < lmin) lmin = v;
        if (v > lmax) lmax = v;
    };

    if (kind == 0) {
        const uint8_t* px = static_cast<const uint8_t*>(input);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* R = px + 4 * static_cast<uint64_t>(w) * y;
            const uint8_t* G = R + w;
            const uint8_t* B = G + w;
            const uint8_t* E = B + w;
            float* o = out + static_cast<uint64_t>(w) * y;
            for (int32_t x = 0; x < w; ++x) {
                const float Y = 0.2126f * R[x] + 0.7152f * G[x] + 0.0722f * B[x];
                if (E[x] == 0 || !(Y > 0.0f)) {
                    o[x] = kEmpty;
                    anyEmpty = true;
                    continue;
                }
                const float v = static_cast<float>(std::log(static_cast<double>(Y) * expTable[E[x]]));
                o[x] = v;
                add_to_stats(v);
            }
        }
    } else {
        const int32_t spp = samplesPerPixel;
        const int32_t gi = (spp - 1) / 2, bi = spp - 1;
        const double maxValue = kind == 1 ? 65535.0 : 255.0;
        // The darkest luminance a code can stand for: maximum x (1 / maximum)^2.2.
        const float floorY = static_cast<float>(maxValue * std::pow(1.0 / maxValue, 2.2));
        for (int32_t y = 0; y < h; ++y) {
            float* o = out + static_cast<uint64_t>(w) * y;
            for (int32_t x = 0; x < w; ++x) {
                float r, g, b;
                if (kind == 1) {
                    const uint16_t* p = static_cast<const uint16_t*>(input) + static_cast<uint64_t>(rowStride) * y +
                                        static_cast<uint64_t>(x) * spp;
                    r = gammaTable[p[0]];
                    g = gammaTable[p[gi]];
                    b = gammaTable[p[bi]];
                } else {
                    const uint8_t* p = static_cast<const uint8_t*>(input) + static_cast<uint64_t>(rowStride) * y +
                                       static_cast<uint64_t>(x) * spp;
                    r = gammaTable[p[0]];
                    g = gammaTable[p[gi]];
                    b = gammaTable[p[bi]];
                }
                float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
                if (!(Y >= floorY)) Y = floorY;
                const float v = static_cast<float>(std::log(static_cast<double>(Y)));
                o[x] = v;
                add_to_stats(v);
            }
        }
    }

    // Empty pixels take the mean log-luminance; with nothing counted they become 0 and the statistics keep
    // their values rather than turning into infinities.
    const double meanLog = count > 0 ? sum / static_cast<double>(static_cast<float>(count)) : 0.0;
    const float mean = static_cast<float>(meanLog);
    if (anyEmpty) {
        const uint64_t n = static_cast<uint64_t>(w) * h;
        for (uint64_t i = 0; i < n; ++i)
            if (out[i] < -99999999.0f) out[i] = mean;
    }
    if (count > 0) {
        (*stats)[0] = static_cast<float>(std::exp(meanLog));
        if ((*stats)[0] > 0.0f) (*stats)[1] = static_cast<float>(std::exp(static_cast<double>(lmax)) / (*stats)[0]);
        (*stats)[2] = static_cast<float>(std::exp(static_cast<double>(lmin)));
    }
    return h;
}
