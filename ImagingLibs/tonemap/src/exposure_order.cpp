// Exposure order, brightness keys and exposure estimation for HDR generation.
#include <cmath>
#include <vector>

#include "core/brightness_key.h"
#include "tonemap/hdr_generate.h"

namespace {

// n selections of the largest remaining value; passes that find nothing repeat the previous index, and
// repeats are then replaced by the indices that never occurred, in ascending order.
template <typename T>
std::vector<int32_t> select_descending(int32_t n, std::vector<T> v, T floor, T used) {
    // Each pass takes the largest value above floor and marks it with used, which must not exceed
    // floor so it is never picked again. Example: v = {5, below floor, 2} picks 0, then 2, then
    // nothing and repeats 2, giving {0, 2, 2}. The repeat is then replaced by the unseen index 1,
    // giving {0, 2, 1}.
    std::vector<int32_t> picks(static_cast<size_t>(n));
    int32_t prev = -1;
    for (int32_t pass = 0; pass < n; ++pass) {
        int32_t cand = -1;
        for (int32_t i = 0; i < n; ++i)
            if (v[i] > floor && (cand < 0 || v[i] > v[cand])) cand = i;
        if (cand >= 0) v[cand] = used;
        picks[pass] = cand >= 0 ? cand : prev;
        prev = picks[pass];
    }
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (int32_t p : picks)
        if (p >= 0) seen[p] = true;
    int32_t next = 0;
    std::vector<int32_t> out = picks;
    for (int32_t pass = 0; pass < n; ++pass) {
        const bool repeat = picks[pass] < 0 || (pass > 0 && picks[pass] == picks[pass - 1]);
        if (!repeat) continue;
        while (next < n && seen[next]) ++next;
        if (next < n) {
            out[pass] = next;
            seen[next] = true;
        }
    }
    return out;
}


}  // namespace

// Fills order with indices from smallest value to largest, so values {2, 0.5, 8} give {1, 0, 2}.
// Returns n, or 0 when n < 1.
int32_t sort_exposure_order(int32_t n, const float* values, int32_t* order) {
    if (n < 1) return 0;
    const std::vector<int32_t> picks =
        select_descending<float>(n, std::vector<float>(values, values + n), -99999999.0f, -1e8f);
    for (int32_t k = 0; k < n; ++k) order[k] = picks[n - 1 - k];
    return n;
}

// Builds a 256-bin luma_bin histogram of each image and turns it into a brightness key, using the
// high byte of 16-bit samples. Pixels are walked as one run of width x height, stepping
// samplesPerPixel, and rowLength only sets where each image starts. With four samples per pixel,
// colour is read from samples 0, 1 and 2 and the fourth is skipped. Returns half the pixel count.
int32_t exposure_histogram(int32_t n, int32_t width, int32_t height, int32_t rowLength, int32_t samplesPerPixel,
                           int32_t bitsPerSample, const void* images, int32_t* keys) {
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const double area = static_cast<double>(width) * static_cast<double>(height);
    const int32_t spp = samplesPerPixel == 4 ? 3 : samplesPerPixel;
    const int32_t gi = spp <= 2 ? 0 : (spp - 1) / 2;
    const int32_t bi = spp <= 2 ? 0 : spp - 1;
    const uint64_t step = static_cast<uint64_t>(samplesPerPixel);
    for (int32_t k = 0; k < n; ++k) {
        uint64_t hist[256] = {};
        const uint64_t base = static_cast<uint64_t>(rowLength) * static_cast<uint64_t>(height) * k;
        if (bitsPerSample == 16) {
            const uint16_t* p = static_cast<const uint16_t*>(images) + base;
            for (uint64_t i = 0; i < pixels; ++i, p += step)
                ++hist[imaging_core::luma_bin(p[0] >> 8, p[gi] >> 8, p[bi] >> 8)];
        } else {
            const uint8_t* p = static_cast<const uint8_t*>(images) + base;
            for (uint64_t i = 0; i < pixels; ++i, p += step) ++hist[imaging_core::luma_bin(p[0], p[gi], p[bi])];
        }
        keys[k] = imaging_core::brightness_key(hist, pixels);
    }
    return static_cast<int32_t>(area * 0.5);
}

int32_t estimate_exposure_ratios(int32_t logOutput, int32_t n, int32_t* keys, float* exposures, float ratioStart) {
    if (n < 1) return 0;
    // Stops per unit of log key, interpolated between knots over the key scale.
    static const int32_t knotKey[9] = {0, 2048, 3584, 15360, 23040, 32000, 40960, 48640, 65280};
    static const float knotRatio[9] = {1.1f, 1.2f, 1.3f, 1.5f, 1.8f, 2.3f, 3.3f, 4.7f, 6.0f};
    std::vector<float> table(65537, 0.0f);
    // Linear interpolation between knots: key 2816 lies halfway from 2048 to 3584 and gets 1.25.
    for (int s = 0; s < 8; ++s)
        for (int32_t v = knotKey[s]; v < knotKey[s + 1]; ++v)
            table[v] = knotRatio[s] + (knotRatio[s + 1] - knotRatio[s]) * static_cast<float>(v - knotKey[s]) /
                                          static_cast<float>(knotKey[s + 1] - knotKey[s]);
    table[65280] = 6.0f;

    // order lists image indices from brightest key to darkest, and the middle rank gets 0 stops.
    const std::vector<int32_t> order =
        select_descending<int32_t>(n, std::vector<int32_t>(keys, keys + n), -999998, -999999);
    const int32_t mid = n / 2;
    std::vector<float> lg(static_cast<size_t>(n), 0.0f);
    if (ratioStart > 0.0f) {
        // Fixed spacing: n = 3 with ratioStart 2 gives {2, 0, -2} stops in rank order.
        for (int32_t k = 0; k < n; ++k) lg[k] = ratioStart * static_cast<float>(mid - k);
    } else {
        std::vector<float> key(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            float v = static_cast<float>(keys[order[k]]);
            if (v > 65535.0f) v = 65535.0f;
            // A key of 0 (an almost black photo) would give an infinite ratio; 1 is the darkest usable key.
            if (v < 1.0f) v = 1.0f;
            key[k] = v;
        }
        auto step = [&](int32_t from, int32_t to) {
            const int32_t idx = static_cast<int32_t>((key[from] + key[to]) / 2.0f);
            // The step between neighbours is minus log2 of their key ratio times the table's
            // factor at their mean key. Keys 20000 and 10000 meet at 15000, where the factor is
            // about 1.494, so the darker image lies about 1.49 stops below.
            return std::log(key[from] / key[to]) * table[idx] * -1.442695f;
        };
        for (int32_t k = mid + 1; k < n; ++k) lg[k] = lg[k - 1] + step(k - 1, k);
        for (int32_t k = mid - 1; k >= 0; --k) lg[k] = lg[k + 1] + step(k + 1, k);
    }
    for (int32_t k = 0; k < n; ++k) {
        if (logOutput != 0 && ratioStart <= 0.0f)
            exposures[k] = lg[k];  // log2 values in rank order
        else
            exposures[order[k]] = std::exp2(lg[k]);
    }
    // Unless log values were returned, keys is overwritten with the rank order, so the caller no
    // longer holds the brightness keys.
    if (!(logOutput != 0 && ratioStart <= 0.0f))
        for (int32_t k = 0; k < n; ++k) keys[k] = order[k];
    return n;
}
