// Merge of an aligned bracket into planar RGBE rows: per-image weight tables indexed by a 16-bit luma
// code, a power-law response curve and saturation cut-offs that tighten from the darkest photo to the
// brightest.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "tonemap/hdr_generate.h"

namespace {

constexpr float kSaturated = 1e9f;

// Grey of luminance v: R = G = B = trunc(f x 256), E = e + 128 (limited), from frexp(v).
void write_grey(double v, uint8_t* R, uint8_t* G, uint8_t* B, uint8_t* E) {
    int e = 0;
    const double f = std::frexp(v, &e);
    const int m = static_cast<int>(f * 256.0);
    *R = *G = *B = static_cast<uint8_t>(m < 0 ? 0 : (m > 255 ? 255 : m));
    *E = static_cast<uint8_t>(e < -128 ? 0 : (e + 128 > 255 ? 255 : e + 128));
}

void encode(float r, float g, float b, uint8_t* R, uint8_t* G, uint8_t* B, uint8_t* E) {
    float m = r > g ? r : g;
    if (b > m) m = b;
    if (m <= 1e-32f) {
        *R = *G = *B = *E = 0;
        return;
    }
    if (m >= 999999999.0f) {
        *R = *G = *B = *E = 255;
        return;
    }
    int e = 0;
    const double f = std::frexp(static_cast<double>(m), &e);
    const float scale = static_cast<float>(f * 256.0 / static_cast<double>(m));
    auto mant = [scale](float c) -> uint8_t {
        const float v = c * scale;
        return v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<uint8_t>(v));
    };
    *R = mant(r);
    *G = mant(g);
    *B = mant(b);
    *E = static_cast<uint8_t>(e < -128 ? 0 : (e + 128 > 255 ? 255 : e + 128));
}

// The weight of each 16-bit luma code of one photo: a bump around mid-scale that falls to 0 at the photo's
// cut-off (65536 entries).
void fill_weight_table(int32_t cutoff, float* t) {
    const double s = 0.5 - cutoff / 65535.0;
    const double upper = 1.0 / (s * s);
    for (int32_t v = 0; v < 65536; ++v) {
        if (v > cutoff) {
            t[v] = 0.0f;
            continue;
        }
        const double x = v / 65536.0 - 0.5;
        const double c = v <= 32768 ? 4.0 : upper;
        const double a = 1.0 - c * x * x;
        t[v] = static_cast<float>(a * a);
    }
}

// What the merge of every row shares: the bracket, its order, weights and response.
struct MergeShape {
    int32_t n, width, height, spp;
    const float* curve;
    const int32_t* order;
    const float* inverse;
    const int32_t* cutoff;
    const float* weights;
    const void* images;
    uint8_t* rgbe;
};

// Luminance figures of a band of rows.
struct LumaFigures {
    double sum = 0.0, maxY = 0.0, minY = 1e9;
    uint64_t count = 0;
};

// Merges rows [first, end), reporting progress as the share of these rows done (null progress: none).
template <typename Sample, int Shift>
void merge_rows(const MergeShape& m, const progressCallback* progress, int32_t first, int32_t end, LumaFigures* f) {
    const int32_t n = m.n, spp = m.spp;
    const float* curve = m.curve;
    const int32_t* order = m.order;
    const float* inverse = m.inverse;
    const int32_t* cutoff = m.cutoff;
    const float* weights = m.weights;
    const Sample* images = static_cast<const Sample*>(m.images);
    const uint64_t w = static_cast<uint64_t>(m.width);
    const uint64_t imageSamples = w * static_cast<uint64_t>(m.height) * static_cast<uint64_t>(spp);
    const int32_t gi = (spp - 1) / 2, bi = spp - 1;
    // A sixteenth below 1 would divide by zero; such small images simply report nothing.
    const int32_t sixteenth = m.height / 16 > 0 ? m.height / 16 : 1;
    double* sum = &f->sum;
    uint64_t* count = &f->count;
    double* maxY = &f->maxY;
    double* minY = &f->minY;
    for (int32_t y = first; y < end; ++y) {
        if (progress && y % sixteenth == 50)
            report_progress(*progress, static_cast<float>(y - first) / static_cast<float>(end - first));
        uint8_t* R = m.rgbe + 4 * w * static_cast<uint64_t>(y);
        uint8_t* G = R + w;
        uint8_t* B = G + w;
        uint8_t* E = B + w;
        const uint64_t rowStart = w * static_cast<uint64_t>(y) * static_cast<uint64_t>(spp);
        for (uint64_t x = 0; x < w; ++x) {
            float wsum = 0.0f, sr = 0.0f, sg = 0.0f, sb = 0.0f;
            int32_t saturated = 0;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t j = order[k];
                const Sample* p = images + imageSamples * static_cast<uint64_t>(j) + rowStart + x * spp;
                const int32_t L = 54 * (p[0] >> Shift) + 183 * (p[gi] >> Shift) + 19 * (p[bi] >> Shift);
                if (L > cutoff[j]) ++saturated;
                const float wt = weights[static_cast<uint64_t>(j) * 65536 + L];
                wsum += wt;
                const float f = wt * inverse[j];
                sr += f * curve[p[0]];
                sg += f * curve[p[gi]];
                sb += f * curve[p[bi]];
            }
            float r, g, b;
            if (saturated == n) {
                r = g = b = kSaturated;
            } else if (wsum > 0.0f) {
                r = sr / wsum;
                g = sg / wsum;
                b = sb / wsum;
            } else {
                r = g = b = 0.0f;
            }
            const double Y = 0.2 * r + 0.7 * g + 0.1 * b;
            if (Y < 999999999.0) {
                *sum += Y;
                ++*count;
                if (Y > *maxY) *maxY = Y;
            }
            if (Y > 0.0 && Y < *minY) *minY = Y;
            encode(r, g, b, R + x, G + x, B + x, E + x);
        }
    }
}

}  // namespace

int32_t generate_hdr(const progressCallback& progress, int32_t keepMarkers, int32_t n, int32_t width, int32_t height,
                     int32_t samplesPerPixel, int32_t bitsPerSample, int32_t curveMode, float* curve,
                     float* exposures, const void* images, float stats[3], uint8_t* rgbe, float ratioStart) {
    return generate_hdr_threaded(1, progress, keepMarkers, n, width, height, samplesPerPixel, bitsPerSample, curveMode,
                                 curve, exposures, images, stats, rgbe, ratioStart);
}

int32_t generate_hdr_threaded(int32_t nThreads, const progressCallback& progress, int32_t keepMarkers, int32_t n,
                              int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample,
                              int32_t curveMode, float* curve, float* exposures, const void* images, float stats[3],
                              uint8_t* rgbe, float ratioStart) {
    if (n < 1 || width < 1 || height < 1 || samplesPerPixel < 1 || (bitsPerSample != 8 && bitsPerSample != 16))
        return -1;
    std::vector<int32_t> order, keys, cutoff;
    std::vector<float> inverse, weights;
    try {
        order.resize(static_cast<size_t>(n));
        keys.resize(static_cast<size_t>(n));
        cutoff.resize(static_cast<size_t>(n));
        inverse.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return -4;
    }

    const int32_t N = 1 << bitsPerSample;
    const double exponent = curveMode == 1 ? static_cast<double>(curve[0]) : static_cast<double>(2.2f);
    for (int32_t i = 1; i < N; ++i)
        curve[i] = static_cast<float>(std::pow(static_cast<double>(i) / N, exponent));
    curve[0] = curve[1];

    if (n >= 2 && ratioStart > -0.5f) {
        exposure_histogram(n, width, height, width * samplesPerPixel, samplesPerPixel, bitsPerSample, images,
                           keys.data());
        estimate_exposure_ratios(0, n, keys.data(), exposures, ratioStart);
    }

    if (n == 1) {
        order[0] = 0;
        inverse[0] = 1.0f;
        cutoff[0] = 64000;
    } else {
        // Exposures that are zero, negative or not finite would make the cut-offs meaningless.
        for (int32_t i = 0; i < n; ++i)
            if (!(exposures[i] > 0.0f) || !std::isfinite(exposures[i])) return -1;
        sort_exposure_order(n, exposures, order.data());
        auto log2f = [](float e) { return static_cast<float>(std::log(static_cast<double>(e)) / std::log(2.0)); };
        const float lmin = log2f(exposures[order[0]]);
        const float lmax = log2f(exposures[order[n - 1]]);
        for (int32_t i = 0; i < n; ++i) {
            inverse[i] = 1.0f / exposures[i];
            cutoff[i] = lmax > lmin ? static_cast<int32_t>((log2f(exposures[i]) - lmin) / (lmax - lmin) * -3840.0f +
                                                           64000.0f)
                                    : 64000;
        }
    }

    try {
        weights.resize(static_cast<size_t>(n) * 65536);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    for (int32_t i = 0; i < n; ++i) fill_weight_table(cutoff[i], weights.data() + static_cast<size_t>(i) * 65536);

    // Row bands, at least 64 rows each; band 0 reports the progress. The bands' figures are combined in
    // band order: the extremes are those of one pass, the mean may differ from it in its last bits.
    const int32_t bands = std::max(1, std::min(clamp_thread_count(nThreads), height / 64));
    std::vector<LumaFigures> figures(static_cast<size_t>(bands));
    const MergeShape shape{n, width, height, samplesPerPixel, curve, order.data(), inverse.data(), cutoff.data(),
                           weights.data(), images, rgbe};
    const auto band_rows = [&](int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(height) * b / bands); };
    const auto merge_band = bitsPerSample == 8 ? merge_rows<uint8_t, 0> : merge_rows<uint16_t, 8>;
    imaging_core::run_bands(bands, [&](int32_t b) {
        merge_band(shape, b == 0 ? &progress : nullptr, band_rows(b), band_rows(b + 1),
                   &figures[static_cast<size_t>(b)]);
    });
    double sum = 0.0, maxY = 0.0, minY = 1e9;
    uint64_t count = 0;
    for (const LumaFigures& f : figures) {
        sum += f.sum;
        count += f.count;
        maxY = std::max(maxY, f.maxY);
        minY = std::min(minY, f.minY);
    }

    // An all-black bracket has no positive luminance: its pixels stay black instead of becoming a grey of
    // the 1e9 starting value; likewise an all-saturated one keeps its markers.
    const bool anyPositive = minY < 1e9;
    stats[0] = anyPositive ? static_cast<float>(minY * 256.0) : 0.0f;
    stats[1] = static_cast<float>(maxY * 256.0);
    stats[2] = count > 0 ? static_cast<float>(sum / static_cast<double>(count) * 256.0) : 0.0f;

    if (keepMarkers != 2) {
        const uint64_t w = static_cast<uint64_t>(width);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* R = rgbe + 4 * w * static_cast<uint64_t>(y);
            uint8_t* G = R + w;
            uint8_t* B = G + w;
            uint8_t* E = B + w;
            for (uint64_t x = 0; x < w; ++x) {
                if (E[x] == 255 && count > 0)
                    write_grey(maxY, R + x, G + x, B + x, E + x);
                else if (E[x] == 0 && anyPositive)
                    write_grey(minY, R + x, G + x, B + x, E + x);
            }
        }
    }
    return height;
}
