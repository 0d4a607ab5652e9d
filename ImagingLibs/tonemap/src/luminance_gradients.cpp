// Per-level gradient magnitudes, their attenuation factors (threaded over row bands) and the flux-form
// divergence of the attenuated field.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "band_runner.h"
#include "luminance_internal.h"

namespace tonemap_detail {

namespace {

// Treats a difference beyond 100 in magnitude as 0, not as 100: 150 gives 0, while -100 stays
// -100.
inline float limited(float g) { return std::fabs(g) > 100.0f ? 0.0f : g; }

// Returns null instead of throwing when the allocation fails; callers turn that into -4.
std::unique_ptr<float[]> scratch(uint64_t n) { return std::unique_ptr<float[]>(new (std::nothrow) float[n]); }

}  // namespace

// Replaces each sample by scale times its gradient magnitude, using undivided central differences;
// e.g. the row 1, 4, 9 gives gx = 9 - 1 = 8 at the middle cell.
int32_t gradient_level(float* level, int32_t w, int32_t h, float scale, bool pano) {
    // Rows y - 1 and y as they were before row y is overwritten; row y + 1 is still intact in place.
    std::unique_ptr<float[]> window = scratch(2 * static_cast<uint64_t>(w));
    if (!window) return -4;
    float* prev = window.get();
    float* cur = prev + w;
    // The pano top row's upper neighbour is the middle top-row sample. It is read before row 0 is
    // overwritten, matching neighbour_sum's pole.
    const float poleMid = level[w / 2];
    for (int32_t y = 0; y < h; ++y) {
        float* row = level + static_cast<uint64_t>(y) * w;
        std::memcpy(cur, row, sizeof(float) * static_cast<size_t>(w));
        const float* next = y + 1 < h ? row + w : nullptr;
        const bool topOrBottom = y == 0 || y == h - 1;
        for (int32_t x = 0; x < w; ++x) {
            const bool leftOrRight = x == 0 || x == w - 1;
            const bool corner = topOrBottom && leftOrRight;
            float gx, gy;
            // At a side the difference is one-sided, or with pano it wraps to the opposite side;
            // corners never wrap.
            if (x == 0)
                gx = pano && !corner ? cur[1] - cur[w - 1] : cur[1] - cur[0];
            else if (x == w - 1)
                gx = pano && !corner ? cur[0] - cur[w - 2] : cur[w - 1] - cur[w - 2];
            else
                gx = cur[x + 1] - cur[x - 1];
            if (y == 0)
                gy = pano && !corner ? next[x] - poleMid : next[x] - cur[x];
            else if (y == h - 1)
                gy = cur[x] - prev[x];
            else
                gy = next[x] - prev[x];
            gx = limited(gx);
            gy = limited(gy);
            row[x] = scale * std::sqrt(gx * gx + gy * gy);
        }
        // After the swap, prev holds the untouched copy of row y for the next row.
        float* t = prev;
        prev = cur;
        cur = t;
    }
    return 0;
}

// Derives the attenuation from the level's mean gradient, summed in double. Microcontrast and
// noise smoothing map piecewise and are continuous at 2 and 11. Microcontrast 2 gives m = 0.8 and
// alpha ≈ 0.174 * mean; smoothing 11 gives offset ≈ 0.733 * mean. Luminosity 0 gives exponent
// -(10*0.6 + 1)/100 = -0.07.
Attenuation attenuation_for(const float* g, int32_t w, int32_t h, const methodSettings& s) {
    const uint64_t n = static_cast<uint64_t>(w) * h;
    double sum = 0.0;
    for (uint64_t i = 0; i < n; ++i) sum += g[i];
    const float mean = static_cast<float>(sum / static_cast<double>(n));
    const DetailSettings d = DetailSettings::of(s);
    const float micro = d.microcontrast;
    const float m = micro <= 2.0f ? micro / 2.5f : (micro - 2.0f) * 0.125f + 0.8f;
    const float smooth = d.noiseSmoothing;
    const float b = smooth <= 11.0f ? smooth / 15.0f : (smooth - 11.0f) / 10.0f + 0.7333f;
    Attenuation a;
    a.alpha = 0.1f * std::pow(2.0f, m) * mean;
    a.offset = b * mean;
    a.exponent = -static_cast<float>((static_cast<double>(d.luminosity) + 10.0) * 0.6 + 1.0) / 100.0f;
    return a;
}

// Each band covers height/bands rows, and the last band also takes the remainder: 100 rows in 3
// bands give rows 0-33, 33-66 and 66-100. Each gradient g becomes ((offset + g)/alpha)^exponent; g
// at or below 1e-5 gives 0.
void attenuation_band(AttenuationBand* b) {
    const int32_t rows = b->height / b->bands;
    const int32_t y0 = b->band * rows;
    const int32_t y1 = b->band == b->bands - 1 ? b->height : y0 + rows;
    float* p = b->pyramid + b->levelOffset + static_cast<uint64_t>(y0) * b->width;
    const uint64_t n = static_cast<uint64_t>(y1 - y0) * b->width;
    const float alpha = b->alpha, e = b->exponent, offset = b->offset;
    for (uint64_t i = 0; i < n; ++i) {
        const float g = p[i];
        p[i] = g > 1e-5f ? std::pow((offset + g) / alpha, e) : 0.0f;
    }
    b->rowsDone = y1 - y0;
}

void attenuate_level(float* pyramid, const LumLevel& level, const Attenuation& a, int32_t threads) {
    if (!(a.alpha > 0.0f)) return;  // a flat level: every gradient is 0 and stays so
    // A band gets at least kMinBand samples (about a millisecond of powers): starting a thread costs a
    // tenth of that, so smaller levels run whole on the calling thread. Each sample is computed on its own,
    // so the banding never changes a result.
    constexpr uint64_t kMinBand = 65536;
    const uint64_t samples = static_cast<uint64_t>(level.w) * level.h;
    // E.g. 1000 x 500 = 500000 samples allow at most 7 bands, so 8 threads still use 7.
    const uint64_t most = std::max<uint64_t>(1, samples / kMinBand);
    const int32_t bands = threads >= 2 ? static_cast<int32_t>(std::min<uint64_t>(clamp_thread_count(threads), most)) : 1;
    AttenuationBand records[kMaxThreads];
    for (int32_t i = 0; i < bands; ++i)
        records[i] = AttenuationBand{level.w, level.h, level.offset, pyramid, a.alpha, a.exponent, a.offset, i, bands, 0};
    if (bands == 1)
        attenuation_band(&records[0]);
    else
        run_bands(bands, [&](int32_t i) { attenuation_band(&records[i]); });
}

// Overwrites phi with a flux divergence: each cell sums phi times (H of the neighbour - H of the
// cell) over its four edges. The cell's own phi serves the right and down edges, the neighbour's
// phi the left and up edges. Edges outside the grid are left out, with no pano wrapping. It keeps
// copies of phi rows y-1 and y, and of H rows y-1 to y+1 taken from H.row.
int32_t divergence_level(float* phi, int32_t w, int32_t h, RowSource& H, bool limit) {
    std::unique_ptr<float[]> window = scratch(5 * static_cast<uint64_t>(w));
    if (!window) return -4;
    float* phiPrev = window.get();
    float* phiCur = phiPrev + w;
    float* hPrev = phiCur + w;
    float* hCur = hPrev + w;
    float* hNext = hCur + w;
    int32_t rc = H.row(0, hCur);
    if (rc < 0) return rc;
    if (h > 1 && (rc = H.row(1, hNext)) < 0) return rc;

    for (int32_t y = 0; y < h; ++y) {
        float* row = phi + static_cast<uint64_t>(y) * w;
        std::memcpy(phiCur, row, sizeof(float) * static_cast<size_t>(w));
        const bool up = y > 0, down = y + 1 < h;
        for (int32_t x = 0; x < w; ++x) {
            const float c = hCur[x];
            float d = 0.0f;
            if (x + 1 < w) d += phiCur[x] * (hCur[x + 1] - c);
            if (down) d += phiCur[x] * (hNext[x] - c);
            if (x > 0) d += phiCur[x - 1] * (hCur[x - 1] - c);
            if (up) d += phiPrev[x] * (hPrev[x] - c);
            // limit zeroes a value beyond ±100, as limited does for gradients.
            if (limit && (d > 100.0f || d < -100.0f)) d = 0.0f;
            row[x] = d;
        }
        float* t = phiPrev;
        phiPrev = phiCur;
        phiCur = t;
        t = hPrev;
        hPrev = hCur;
        hCur = hNext;
        hNext = t;
        // The freed H buffer is refilled with row y + 2 for the next row; a negative code from H
        // is returned at once.
        if (y + 2 < h && (rc = H.row(y + 2, hNext)) < 0) return rc;
    }
    return 0;
}

}  // namespace tonemap_detail
