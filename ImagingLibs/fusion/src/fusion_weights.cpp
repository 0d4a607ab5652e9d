// Weight maps of the fusion pass: per-image exposure statistics and order, well-exposedness tables, exposure
// factors and a contrast curve, then normalised per-pixel weights on worker threads over bands of rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "core/brightness_key.h"
#include "core/diagnostics.h"
#include "fusion/fusion.h"
#include "row_bands.h"
#include "row_clones.h"
#include "settings_views.h"

namespace {

constexpr float kWellExposedSpread = 12.499999f;

// Adds the luma histogram of pixels [from, to) of one image of In samples to hist and its saturated pixels to
// *saturated.
// The luma bins of n pixels and how many of them are saturated, as a loop that vectorises.
template <typename In, int Spp>
FUSION_ROW_CLONES int32_t luma_bins(const In* __restrict src, int32_t n, int32_t spp, uint32_t satLimit,
                                    uint8_t* __restrict bins) {
    constexpr int shift = sizeof(In) == 2 ? 8 : 0;
    const int32_t c = Spp > 0 ? Spp : spp;
    const int32_t gs = (c - 1) / 2, bs = c - 1;
    int32_t sat = 0;
    for (int32_t j = 0; j < n; ++j) {
        const uint32_t r = src[j * c], g = src[j * c + gs], b = src[j * c + bs];
        bins[j] = static_cast<uint8_t>(imaging_core::luma_bin(r >> shift, g >> shift, b >> shift));
        sat += r > satLimit && g > satLimit && b > satLimit;
    }
    return sat;
}

template <typename In>
void histogram_rows_of(const In* image, int64_t from, int64_t to, int32_t spp, uint32_t satLimit, uint64_t* hist,
                       int64_t* saturated) {
    // Bins a block at a time, then counted with four counters per bin taken in turn: neighbouring pixels mostly
    // fall in the same bin, and one counter would make each increment wait for the one before.
    constexpr int32_t kBlock = 256;
    uint8_t bins[kBlock];
    uint32_t counts[4][256] = {};
    int64_t sat = 0, sinceFlush = 0;
    for (int64_t p = from; p < to; p += kBlock) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlock, to - p));
        const In* src = image + static_cast<size_t>(p) * spp;
        sat += spp == 3 ? luma_bins<In, 3>(src, n, spp, satLimit, bins) : luma_bins<In, 0>(src, n, spp, satLimit, bins);
        int32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            ++counts[0][bins[j]];
            ++counts[1][bins[j + 1]];
            ++counts[2][bins[j + 2]];
            ++counts[3][bins[j + 3]];
        }
        for (; j < n; ++j) ++counts[0][bins[j]];
        // No counter passes 2^32.
        if ((sinceFlush += n) >= (int64_t{1} << 30) || p + kBlock >= to) {
            for (int32_t b = 0; b < 256; ++b) {
                hist[b] += static_cast<uint64_t>(counts[0][b]) + counts[1][b] + counts[2][b] + counts[3][b];
                counts[0][b] = counts[1][b] = counts[2][b] = counts[3][b] = 0;
            }
            sinceFlush = 0;
        }
    }
    *saturated += sat;
}

void histogram_rows(const uint8_t* image, int64_t from, int64_t to, int32_t spp, int32_t bitsIn, uint32_t satLimit,
                    uint64_t* hist, int64_t* saturated) {
    if (bitsIn == 16)
        histogram_rows_of(reinterpret_cast<const uint16_t*>(image), from, to, spp, satLimit, hist, saturated);
    else
        histogram_rows_of(image, from, to, spp, satLimit, hist, saturated);
}

}  // namespace

namespace {

// As exposure_statistics, with the images' histograms counted in row bands over the workers (the counts are
// integers, so the merge order does not matter), in one hand-over with the `alongside` stages.
int32_t statistics_threaded(int32_t threads, int32_t n, int32_t w, int32_t h, int32_t spp, int32_t bitsIn,
                            const uint8_t* images, int32_t* darkPercent, int32_t* brightPercent,
                            int32_t* saturatedCount, int32_t* exposureKey, int32_t* order,
                            const std::vector<fusion_detail::RowJob>& alongside = {}) {
    const int64_t pixels = static_cast<int64_t>(w) * h;
    const size_t imageSamples = static_cast<size_t>(pixels) * spp;
    const uint32_t satLimit = bitsIn == 16 ? 64000u : 250u;
    std::vector<uint64_t> hist(static_cast<size_t>(n) * 256, 0);
    std::vector<int64_t> saturated(static_cast<size_t>(n), 0);
    std::mutex merge;
    std::vector<fusion_detail::RowJob> jobs = alongside;
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* image = images + static_cast<size_t>(k) * imageSamples * (bitsIn == 16 ? 2 : 1);
        jobs.push_back({h, static_cast<size_t>(w) * spp, [&, k, image](int32_t first, int32_t count) {
                            uint64_t bandHist[256] = {};
                            int64_t bandSaturated = 0;
                            histogram_rows(image, static_cast<int64_t>(first) * w,
                                           static_cast<int64_t>(first + count) * w, spp, bitsIn, satLimit, bandHist,
                                           &bandSaturated);
                            const std::lock_guard<std::mutex> lock(merge);
                            for (int32_t b = 0; b < 256; ++b) hist[static_cast<size_t>(k) * 256 + b] += bandHist[b];
                            saturated[static_cast<size_t>(k)] += bandSaturated;
                            return count;
                        }});
    }
    fusion_detail::run_row_jobs(threads, jobs);
    for (int32_t k = 0; k < n; ++k) {
        const uint64_t* hk = hist.data() + static_cast<size_t>(k) * 256;
        int64_t dark = 0, bright = 0;
        for (int32_t b = 0; b <= 15; ++b) dark += hk[b];
        for (int32_t b = 233; b <= 255; ++b) bright += hk[b];
        darkPercent[k] = pixels > 0 ? static_cast<int32_t>(dark * 100 / pixels) : 0;
        brightPercent[k] = pixels > 0 ? static_cast<int32_t>(bright * 100 / pixels) : 0;
        saturatedCount[k] = static_cast<int32_t>(saturated[static_cast<size_t>(k)]);
        exposureKey[k] = imaging_core::brightness_key(hk, static_cast<uint64_t>(pixels));
    }
    std::vector<char> used(static_cast<size_t>(n), 0);
    for (int32_t pos = 0; pos < n; ++pos) {
        int32_t best = -1;
        for (int32_t k = 0; k < n; ++k)
            if (!used[k] && (best < 0 || exposureKey[k] > exposureKey[best])) best = k;
        used[best] = 1;
        order[pos] = best;
    }
    return 0;
}

}  // namespace

int32_t exposure_statistics(int32_t n, int32_t w, int32_t h, int32_t spp, int32_t bitsIn, const uint8_t* images,
                            int32_t* darkPercent, int32_t* brightPercent, int32_t* saturatedCount,
                            int32_t* exposureKey, int32_t* order) {
    return statistics_threaded(1, n, w, h, spp, bitsIn, images, darkPercent, brightPercent, saturatedCount,
                               exposureKey, order);
}

namespace {

// One band of fusion_weight_rows.
struct WeightRowsJob {
    int32_t n, w, rows, firstRow, h, spp, bitsIn, bitsOut;
    const float* tables;
    const float* curve;
    const float* factors;
    bool readFromFile;
    FILE* stream;
    uint8_t* rowBuffer;
    const uint8_t* images;
    const int32_t* maskIndex;
    const uint8_t* maskBits;
    void* weights;
};

// Reads row y of every shot from the source file into the row buffer. Returns false when it cannot.
bool read_source_rows(const WeightRowsJob& j, int32_t y, size_t bytesPerSample, const uint8_t** rowPtr) {
    const size_t rowSamples = static_cast<size_t>(j.w) * j.spp;
    const size_t imageSamples = static_cast<size_t>(j.w) * j.h * j.spp;
    for (int32_t k = 0; k < j.n; ++k) {
        const off_t at = static_cast<off_t>((static_cast<size_t>(y) * rowSamples + k * imageSamples) * bytesPerSample);
        uint8_t* dst = j.rowBuffer + k * rowSamples * bytesPerSample;
        if (fseeko(j.stream, at, SEEK_SET) != 0) return false;
        const size_t got = fread(dst, rowSamples, bytesPerSample, j.stream);
        if (got != bytesPerSample) {
            imaging_core::diagnostic_err("could not read fpSource - returned %d instead of %d  at  %d\n",
                                         static_cast<int>(got), static_cast<int>(bytesPerSample), y);
            return false;
        }
        rowPtr[k] = dst;
    }
    return true;
}

// One shot's weights along a row: the table-mapped luma of each pixel looked up on the curve, times the shot's
// factor when it has one.
template <typename In>
FUSION_ROW_CLONES void shot_row_weights(const In* __restrict src, int32_t w, int32_t spp, const float* __restrict T,
                                        const float* __restrict curve, float factor, float* __restrict out) {
    const int32_t gs = (spp - 1) / 2, bs = spp - 1;
    for (int32_t x = 0; x < w; ++x) {
        const size_t si = static_cast<size_t>(x) * spp;
        const float e = 13107.2f * T[src[si]] + 45875.2f * T[src[si + gs]] + 6553.6f * T[src[si + bs]];
        const int32_t i = e >= 65536.0f ? 65535 : static_cast<int32_t>(e);
        out[x] = curve[i];
    }
    if (factor > 0.0f)
        for (int32_t x = 0; x < w; ++x) out[x] *= factor;
}

// One shot's share of the row's weight sum, as a fraction or rounded to fixed point.
template <typename Out>
FUSION_ROW_CLONES void normalise_row(const float* __restrict W, const float* __restrict sum, int32_t w,
                                     Out* __restrict out) {
    constexpr float fullScale = sizeof(Out) == 2 ? 65536.0f : 256.0f;
    constexpr int32_t maxOut = sizeof(Out) == 2 ? 65535 : 255;
    // A row without weight divides by 1 and takes 0: selects instead of a branch around the division.
    for (int32_t x = 0; x < w; ++x) {
        const bool weighed = sum[x] > 0.0f;
        const float by = weighed ? sum[x] : 1.0f;
        if constexpr (std::is_same_v<Out, float>) {
            const float share = W[x] / by;
            out[x] = weighed ? share : 0.0f;
        } else {
            const float scaled = W[x] * fullScale / by;
            const float q = weighed ? scaled : 0.0f;
            int32_t v = static_cast<int32_t>(q);
            v += q - static_cast<float>(v) > 0.5f ? 1 : 0;
            v = v > maxOut ? maxOut : v;
            out[x] = static_cast<Out>(v);
        }
    }
}

// The weight rows with the sample types chosen once: In the shots' samples, Out the weights' (uint8_t or
// uint16_t fixed point, float fractions). Each shot's row of weights is made whole, then the row's sums, then
// each shot's share, so that every pass is a plain loop over the row.
template <typename In, typename Out>
int32_t weight_rows(const WeightRowsJob& j) {
    const int32_t n = j.n, w = j.w, spp = j.spp;
    const size_t tableSize = static_cast<size_t>(1) << j.bitsIn;
    const size_t planeSamples = static_cast<size_t>(w) * j.h;
    const size_t imageSamples = planeSamples * spp;
    const size_t rowSamples = static_cast<size_t>(w) * spp;
    const size_t row = static_cast<size_t>(w);
    const bool masked = j.maskIndex != nullptr && j.maskBits != nullptr && n > 0 && j.maskIndex[0] >= 0;
    Out* weights = static_cast<Out*>(j.weights);
    std::vector<float> W(static_cast<size_t>(n) * row), sum(row);
    std::vector<const uint8_t*> rowPtr(static_cast<size_t>(n));

    for (int32_t r = 0; r < j.rows; ++r) {
        const int32_t y = j.firstRow + r;
        if (j.readFromFile) {
            if (!read_source_rows(j, y, sizeof(In), rowPtr.data())) return -3;
        } else {
            for (int32_t k = 0; k < n; ++k)
                rowPtr[k] = j.images + (k * imageSamples + static_cast<size_t>(r) * rowSamples) * sizeof(In);
        }
        for (int32_t k = 0; k < n; ++k)
            shot_row_weights(reinterpret_cast<const In*>(rowPtr[k]), w, spp, j.tables + k * tableSize, j.curve,
                             j.factors[k], W.data() + k * row);
        if (masked) {
            for (int32_t x = 0; x < w; ++x) {
                const size_t pixel = static_cast<size_t>(y) * w + x;
                for (int32_t p = 0; p < n; ++p) {
                    const size_t bit = static_cast<size_t>(p) * planeSamples + pixel;
                    if (j.maskBits[bit >> 3] & (0x80u >> (bit & 7))) {
                        for (int32_t k = 0; k < n; ++k) W[k * row + x] = 0.0f;
                        if (j.maskIndex[p] >= 0 && j.maskIndex[p] < n) W[j.maskIndex[p] * row + x] = 1.0f;
                        break;
                    }
                }
            }
        }
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int32_t k = 0; k < n; ++k) {
            const float* __restrict Wk = W.data() + k * row;
            float* __restrict S = sum.data();
            for (int32_t x = 0; x < w; ++x) S[x] += Wk[x];
        }
        for (int32_t k = 0; k < n; ++k)
            normalise_row(W.data() + k * row, sum.data(), w, weights + k * planeSamples + static_cast<size_t>(r) * w);
    }
    return j.rows;
}

template <typename In>
int32_t weight_rows_out(const WeightRowsJob& j) {
    if (j.bitsOut == 32) return weight_rows<In, float>(j);
    if (j.bitsOut == 16) return weight_rows<In, uint16_t>(j);
    return weight_rows<In, uint8_t>(j);
}

int32_t weight_rows_job(const WeightRowsJob& j) {
    if (j.rows <= 0) return 0;
    return j.bitsIn == 16 ? weight_rows_out<uint16_t>(j) : weight_rows_out<uint8_t>(j);
}

}  // namespace

int32_t fusion_weight_rows(int32_t n, int32_t w, int32_t rows, int32_t firstRow, int32_t h, int32_t spp,
                           int32_t bitsIn, int32_t bitsOut, const float* tables, const float* curve,
                           const float* factors, int32_t readFromFile, FILE* stream, uint8_t* rowBuffer,
                           const uint8_t* images, const int32_t* maskIndex, const uint8_t* maskBits, void* weights) {
    return weight_rows_job(WeightRowsJob{n, w, rows, firstRow, h, spp, bitsIn, bitsOut, tables, curve, factors,
                                         readFromFile != 0, stream, rowBuffer, images, maskIndex, maskBits, weights});
}

namespace {

// The contrast curve of the last exponent the weights were made with: a run of fusions with the same settings
// would otherwise take the same 65536 powers each time, the largest fixed cost of a small picture's weights.
struct KeptCurve {
    std::mutex lock;
    double E = 0.0;
    std::shared_ptr<const std::vector<float>> curve;
};

KeptCurve& kept_curve_slot() {
    static KeptCurve kept;
    return kept;
}

std::shared_ptr<const std::vector<float>> kept_curve(double E) {
    KeptCurve& k = kept_curve_slot();
    const std::lock_guard<std::mutex> lock(k.lock);
    return k.curve && k.E == E ? k.curve : nullptr;
}

void keep_curve(double E, std::shared_ptr<const std::vector<float>> curve) {
    KeptCurve& k = kept_curve_slot();
    const std::lock_guard<std::mutex> lock(k.lock);
    k.E = E;
    k.curve = std::move(curve);
}

}  // namespace

int32_t compute_fusion_weights(int32_t nThreads, const methodSettings* settings, int32_t n, int32_t w, int32_t h,
                               int32_t spp, int32_t bitsIn, int32_t bitsOut, int32_t linearCurve, int32_t /*unused*/,
                               int32_t readFromFile, FILE* fpSource, uint8_t* rowBuffer, const uint8_t* images,
                               const int32_t* maskIndex, const uint8_t* maskBits, int32_t /*unused2*/,
                               int32_t* darkestIndex, void* weights) {
    const size_t tableSize = static_cast<size_t>(1) << bitsIn;
    const double pixels = static_cast<double>(w) * h;
    const fusion_detail::WeightSettings named = fusion_detail::WeightSettings::of(*settings);
    const float s0 = named.contrast;
    const double E = std::pow(2.0, (s0 < 0 ? s0 / 10.0 : s0 / 5.0) + 0.5);
    std::shared_ptr<const std::vector<float>> kept = linearCurve ? nullptr : kept_curve(E);
    std::shared_ptr<std::vector<float>> made;  // the curve to compute, when none is kept for E
    std::vector<float> tables, factors;
    std::vector<int32_t> dark, bright, saturated, key, order;
    try {
        tables.resize(tableSize * n);
        if (!kept) made = std::make_shared<std::vector<float>>(65536);
        factors.resize(static_cast<size_t>(n));
        dark.resize(n);
        bright.resize(n);
        saturated.resize(n);
        key.resize(n);
        order.resize(n);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    float s1 = named.exposureBias;
    // The contrast curve's 65536 powers go to the workers with the statistics: each entry is computed alone.
    const float* curve = kept ? kept->data() : made->data();
    float* const fill = made ? made->data() : nullptr;
    constexpr int32_t kCurveBlock = 1024;
    const fusion_detail::RowJob curveJob{made ? 65536 / kCurveBlock : 0, kCurveBlock * 8, [&](int32_t first, int32_t count) {
                                             for (int32_t i = first * kCurveBlock; i < (first + count) * kCurveBlock; ++i) {
                                                 if (linearCurve) {
                                                     fill[i] = static_cast<float>(i) / 65536.0f;
                                                 } else {
                                                     // Capped so that weights, factors and their sum stay finite
                                                     // for any contrast setting.
                                                     const double base = std::max(0.0, 1.0 - i / 65536.0) + 0.000001;
                                                     fill[i] = static_cast<float>(std::min(1e30, std::pow(base, -E)));
                                                 }
                                             }
                                             return count;
                                         }};
    if (readFromFile) curveJob.work(0, curveJob.rows);
    if (statistics_threaded(readFromFile ? 1 : clamp_thread_count(nThreads), n, w, h, spp, bitsIn, images,
                            dark.data(), bright.data(), saturated.data(), key.data(), order.data(),
                            readFromFile ? std::vector<fusion_detail::RowJob>{} : std::vector{curveJob}) < 0)
        s1 = 0.0f;
    if (made && !linearCurve) keep_curve(E, made);
    if (darkestIndex != nullptr) *darkestIndex = order[n - 1];

    // Well-exposedness: a Gaussian around mid-scale, optionally reshaped by how much of the image is saturated.
    const float s2 = named.saturationShaping;
    const int32_t half = static_cast<int32_t>(tableSize / 2);
    const float size = static_cast<float>(tableSize);
    for (int32_t k = 0; k < n; ++k) {
        float* T = tables.data() + k * tableSize;
        for (size_t v = 0; v < tableSize; ++v) {
            const float x = (static_cast<float>(v) - static_cast<float>(half)) / size;
            T[v] = std::exp(-kWellExposedSpread * x * x);
        }
        if (s2 > 0.0f) {
            const double f = pixels > 0 ? saturated[k] / pixels : 0.0;
            const double d = s2 - 1.0;
            const double p = f < 0.2 ? 2.0 + d : 2.0 + d / 2.0;
            const double q = f < 0.05 ? 2.0 : (f > 0.2 ? s2 + 1.0 : 2.0 + d * (f - 0.05) / 0.15);
            for (size_t v = 0; v < tableSize; ++v) {
                double t;
                if (static_cast<int32_t>(v) < half)
                    t = 1.0 - std::pow(1.0 - 2.0 * static_cast<double>(v) / size, q);
                else
                    t = 1.0 - std::pow((2.0 * static_cast<double>(v) / size - 1.0) / 0.640625, p);
                T[v] = t > 0.0 ? static_cast<float>(t) : 0.0f;
            }
        }
    }

    // Exposure factors favour the brighter images (positive slot 1) or the darker ones (negative); the floor
    // of 0.1 keeps every image in play.
    if (static_cast<int32_t>(s1) != 0) {
        const int32_t halfN = n / 2;
        for (int32_t pos = 0; pos < n; ++pos) {
            const double exponent = 0.25 * s1 * static_cast<double>(halfN - pos) / static_cast<double>(halfN);
            double F = std::pow(std::pow(2.0, exponent), 2.0);
            if (F < 0.1) F = 0.1;
            factors[order[pos]] = static_cast<float>(F);
        }
    }

    dark = {};
    bright = {};
    saturated = {};
    key = {};
    order = {};

    const size_t bytesPerSample = static_cast<size_t>(bitsIn / 8);
    const size_t weightBytes = bitsOut == 32 ? 4 : static_cast<size_t>(bitsOut / 8);
    if (nThreads < 2 || readFromFile)
        return fusion_weight_rows(n, w, h, 0, h, spp, bitsIn, bitsOut, tables.data(), curve, factors.data(),
                                  readFromFile, fpSource, rowBuffer, images, maskIndex, maskBits, weights);
    const int32_t threads = clamp_thread_count(nThreads);
    const int32_t r = fusion_detail::run_large_row_bands(
        threads, h, static_cast<size_t>(w) * spp * n, [&](int32_t first, int32_t count) {
            return fusion_weight_rows(n, w, count, first, h, spp, bitsIn, bitsOut, tables.data(), curve,
                                      factors.data(), 0, nullptr, nullptr,
                                      images + static_cast<size_t>(first) * w * spp * bytesPerSample, maskIndex,
                                      maskBits,
                                      static_cast<uint8_t*>(weights) + static_cast<size_t>(first) * w * weightBytes);
        },
        0);
    // Callers have always been handed the rows of the last of `threads` equal shares.
    return r < 0 ? r : h - (threads - 1) * (h / threads);
}
