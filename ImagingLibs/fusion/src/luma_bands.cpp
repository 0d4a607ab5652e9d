// Luma-band blend of two exposures: four luma bands, the mean weight of each image inside each band, one
// blended reference pyramid per band, and per-pixel interpolation between the references that bracket a
// pixel's luma.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "fusion/fusion.h"
#include "in_memory.h"
#include "pyramid_levels.h"
#include "row_bands.h"
#include "row_clones.h"
#include "settings_views.h"

namespace {

inline int32_t band_luma(const uint8_t* p, int32_t spp) {
    const int32_t v = (51 * p[0] + 179 * p[(spp - 1) / 2] + 25 * p[spp - 1]) >> 8;
    return v > 255 ? 255 : v;
}

// The band luma of n pixels, as a loop that vectorises.
template <int Spp>
FUSION_ROW_CLONES void band_lumas(const uint8_t* __restrict px, size_t n, int32_t spp, uint8_t* __restrict out) {
    const int32_t c = Spp > 0 ? Spp : spp;
    const int32_t gs = (c - 1) / 2, bs = c - 1;
    for (size_t p = 0; p < n; ++p) {
        const int32_t v = (51 * px[p * c] + 179 * px[p * c + gs] + 25 * px[p * c + bs]) >> 8;
        out[p] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

// w / 32767.0, the same double, from a table for the weights the pass makes (0 .. 32767): a division's throughput
// would bound the band sums.
inline double weight_fraction(int16_t w) {
    static const std::vector<double> table = [] {
        std::vector<double> t(32768);
        for (int32_t v = 0; v < 32768; ++v) t[static_cast<size_t>(v)] = v / 32767.0;
        return t;
    }();
    return w >= 0 ? table[static_cast<size_t>(w)] : w / 32767.0;
}

// Whether any of the n bytes lies strictly between lo and hi.
FUSION_ROW_CLONES bool any_in_window(const uint8_t* __restrict v, size_t n, int32_t lo, int32_t hi) {
    int32_t any = 0;
    for (size_t j = 0; j < n; ++j) any |= (v[j] > lo) & (v[j] < hi);
    return any != 0;
}

}  // namespace

int32_t analyse_luma_bands(int32_t levels, int32_t w, int32_t h, int32_t spp, uint8_t* /*scratch*/,
                           const int16_t* weightPyramids, const uint8_t* imagePyramids, int32_t markLevel,
                           int32_t T[4], lumaBandMeans* means1, lumaBandMeans* means0, lumaBandRefs* refs) {
    return fusion_detail::analyse_luma_bands(fusion_two_stage_mode() != 0, 1, levels, w, h, spp, weightPyramids,
                                             imagePyramids, markLevel, T, means1, means0, refs);
}

int32_t fusion_detail::analyse_luma_bands(bool twoStage, int32_t threads, int32_t levels, int32_t w, int32_t h,
                                          int32_t spp, const int16_t* weightPyramids, const uint8_t* imagePyramids,
                                          int32_t markLevel, int32_t T[4], lumaBandMeans* means1,
                                          lumaBandMeans* means0, lumaBandRefs* refs) {
    const int32_t window = twoStage ? 255 : 120;
    const int32_t step = twoStage ? 85 : 40;
    const size_t P = pyramid_size(w, h);
    fusion_detail::PyramidLevels lv;
    fusion_detail::pyramid_levels(w, h, levels, &lv);
    const uint8_t* image1 = imagePyramids + P * spp;
    const int16_t* weights0 = weightPyramids;
    const int16_t* weights1 = weightPyramids + P;
    if (levels < 1) levels = 0;

    // Image 1's band luma of every pixel of the levels measured, and each level's histogram of it: the levels
    // lie one after another, so the pixels are cut into chunks that may span levels. The counts are integers,
    // so the merge order does not matter.
    const size_t total = lv.offset[levels];
    std::unique_ptr<uint8_t[]> luma(new (std::nothrow) uint8_t[total > 0 ? total : 1]);
    if (!luma) return -4;
    std::vector<int64_t> hist(static_cast<size_t>(levels) * 256, 0);
    std::mutex histLock;
    constexpr size_t kChunk = size_t{1} << 14;
    const int32_t chunks = static_cast<int32_t>((total + kChunk - 1) / kChunk);
    fusion_detail::run_large_row_bands(threads, chunks, kChunk * spp, [&](int32_t first, int32_t count) {
        const size_t from = static_cast<size_t>(first) * kChunk, to = std::min(total, (first + count) * kChunk);
        if (from >= to) return count;
        std::vector<int64_t> local(static_cast<size_t>(levels) * 256, 0);
        int32_t k = 0;
        while (lv.offset[k + 1] <= from) ++k;
        // Four counters per bin, taken in turn: neighbouring pixels mostly share a bin.
        uint32_t counts[4][256];
        for (size_t p = from; p < to; ++k) {
            const size_t end = std::min(to, lv.offset[k + 1]);
            std::memset(counts, 0, sizeof counts);
            if (spp == 3)
                band_lumas<3>(image1 + p * spp, end - p, spp, luma.get() + p);
            else
                band_lumas<0>(image1 + p * spp, end - p, spp, luma.get() + p);
            for (; p + 4 <= end; p += 4)
                for (int32_t j = 0; j < 4; ++j) ++counts[j][luma[p + j]];
            for (; p < end; ++p) ++counts[0][luma[p]];
            int64_t* lh = local.data() + static_cast<size_t>(k) * 256;
            for (int32_t b = 0; b < 256; ++b)
                lh[b] += static_cast<int64_t>(counts[0][b]) + counts[1][b] + counts[2][b] + counts[3][b];
        }
        std::lock_guard<std::mutex> lock(histLock);
        for (size_t b = 0; b < local.size(); ++b) hist[b] += local[b];
        return count;
    });

    // Thresholds: each level's key is the start of the luma window that holds most of image 1's pixels; the
    // bands start at the key that at least half of the levels reach.
    int32_t keyCount[256] = {};
    for (int32_t k = 0; k < levels; ++k) {
        const int64_t* lh = hist.data() + static_cast<size_t>(k) * 256;
        int64_t cum[256];
        int64_t run = 0;
        for (int32_t t = 0; t < 256; ++t) cum[t] = run += lh[t];
        int32_t key = 0;
        int64_t best = -1;
        for (int32_t t = 0; t <= 255 - window; ++t)
            if (cum[t + window] - cum[t] > best) best = cum[t + window] - cum[t], key = t;
        ++keyCount[key];
    }
    int32_t m = 0;
    for (int32_t run = 0; m < 256; ++m) {
        run += keyCount[m];
        if (run >= levels / 2) break;
    }
    if (m > 255) m = 255;
    for (int32_t i = 0; i < 4; ++i) T[i] = m + i * step;

    // Each band's weight sums over each level, its pixels added in pixel order (the bands' windows do not
    // overlap, so the sums are those of one pass over the level). The sums are of doubles and their order
    // decides the last bits, so a level's band is never split: one task per band for level 0, one per band
    // for all the smaller levels.
    struct BandSums {
        int64_t n = 0;
        double s0 = 0.0, s1 = 0.0;
    };
    std::vector<BandSums> sums(static_cast<size_t>(levels) * 4);
    fusion_detail::run_tasks(threads, levels < 1 ? 0 : (levels > 1 ? 8 : 4), [&](int32_t task) {
        const int32_t i = task % 4;
        const int32_t lo = T[i] - 10, hi = T[i] + 10;
        for (int32_t k = task < 4 ? 0 : 1; k < (task < 4 ? 1 : levels); ++k) {
            BandSums b;
            const auto add = [&](size_t p) {
                if (luma[p] > lo && luma[p] < hi) {
                    ++b.n;
                    b.s0 += weight_fraction(weights0[p]);
                    b.s1 += weight_fraction(weights1[p]);
                }
            };
            // Blocks without a pixel of the band are passed over by a test that vectorises.
            constexpr size_t kBlock = 64;
            size_t p = lv.offset[k];
            const size_t end = lv.offset[k + 1];
            for (; p + kBlock <= end; p += kBlock)
                if (any_in_window(luma.get() + p, kBlock, lo, hi))
                    for (size_t q = p; q < p + kBlock; ++q) add(q);
            for (; p < end; ++p) add(p);
            sums[static_cast<size_t>(k) * 4 + i] = b;
        }
    });

    // Band means: level 0 gives each band's mean; later levels that differ by more than 0.15 give its
    // changedMean, and all later levels give the final mean.
    int64_t sum0[4] = {}, sum1[4] = {};
    int32_t count[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        means0->value[i][0] = means1->value[i][0] = -1;
        means0->value[i][1] = means1->value[i][1] = 0;
    }
    for (int32_t k = 0; k < levels; ++k) {
        for (int32_t i = 0; i < 4; ++i) {
            const BandSums& b = sums[static_cast<size_t>(k) * 4 + i];
            const int64_t n = b.n;
            const double s0 = b.s0, s1 = b.s1;
            if (n < 2) {
                if (k == markLevel) means0->value[i][0] = means1->value[i][0] = -1;
                continue;
            }
            const int32_t mean0 = std::min<int32_t>(32767, static_cast<int32_t>(s0 * 32767.0 / static_cast<double>(n)));
            const int32_t mean1 = std::min<int32_t>(32767, static_cast<int32_t>(s1 * 32767.0 / static_cast<double>(n)));
            if (k == 0) {
                means0->value[i][0] = static_cast<int16_t>(mean0);
                means1->value[i][0] = static_cast<int16_t>(mean1);
                continue;
            }
            if (std::abs(mean0 - means0->value[i][0]) / 32767.0 > 0.15) means0->value[i][1] = static_cast<int16_t>(mean0);
            if (std::abs(mean1 - means1->value[i][0]) / 32767.0 > 0.15) means1->value[i][1] = static_cast<int16_t>(mean1);
            sum0[i] += mean0;
            sum1[i] += mean1;
            ++count[i];
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (means1->value[i][0] == -1) {
            means1->value[i][1] = -1;
            continue;
        }
        means0->value[i][0] = static_cast<int16_t>(count[i] > 0 ? sum0[i] / count[i] : 0);
        means1->value[i][0] = static_cast<int16_t>(count[i] > 0 ? sum1[i] / count[i] : 0);
    }

    int32_t r = 0;
    int64_t previousLo = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (means0->value[i][0] >= 0 && means1->value[i][0] >= 0) {
            refs->offset[i][0] = static_cast<int64_t>(r) * static_cast<int64_t>(P) * spp;
            ++r;
            refs->offset[i][1] = means0->value[i][1] > 0 && means1->value[i][1] > 0
                                     ? static_cast<int64_t>(r) * static_cast<int64_t>(P) * spp
                                     : 0;
        } else {
            refs->offset[i][0] = previousLo;
            refs->offset[i][1] = 0;
        }
        previousLo = refs->offset[i][0];
    }
    return r;
}

namespace {

// band_reference_rows with the samples per pixel fixed at compile time, so the loop vectorises.
template <int Spp>
FUSION_ROW_CLONES void band_reference_pixels(int32_t T, int32_t bandWeight0, int32_t bandWeight1, int32_t spp,
                                             const int16_t* __restrict weights0, const int16_t* __restrict weights1,
                                             const uint8_t* __restrict img0, const uint8_t* __restrict img1,
                                             size_t count, int16_t* __restrict out) {
    const int32_t c = Spp > 0 ? Spp : spp;
    const int32_t t15 = T * 128;
    const int32_t gs = (c - 1) / 2, bs = c - 1;
    for (size_t p = 0; p < count; ++p) {
        const uint8_t* a = img0 + p * c;
        const uint8_t* b = img1 + p * c;
        // Pixels far from the band's luma keep their own weights.
        const int32_t dist = std::abs(b[0] * 128 - t15) + std::abs(b[gs] * 128 - t15) + std::abs(b[bs] * 128 - t15);
        const int32_t own0 = weights0[p], own1 = weights1[p];  // read always, so the choice needs no branch
        const int32_t w0 = dist >= 39169 ? own0 : bandWeight0;
        const int32_t w1 = dist >= 39169 ? own1 : bandWeight1;
        for (int32_t s = 0; s < c; ++s) {
            const int32_t v = (a[s] * 128 * w0 + b[s] * 128 * w1) >> 15;
            out[p * c + s] = static_cast<int16_t>(v > 32767 ? 32767 : v);
        }
    }
}

}  // namespace

void fusion_detail::band_reference_rows(const BandBlend& band, int32_t spp, const int16_t* weights0,
                                        const int16_t* weights1, const uint8_t* img0, const uint8_t* img1,
                                        size_t firstPixel, size_t endPixel, int16_t* out) {
    if (endPixel <= firstPixel) return;
    const size_t n = endPixel - firstPixel, at = firstPixel * spp;
    const auto run = [&](auto kernel) {
        kernel(band.T, band.weight0, band.weight1, spp, weights0 + firstPixel, weights1 + firstPixel, img0 + at,
               img1 + at, n, out);
    };
    if (spp == 3)
        run(band_reference_pixels<3>);
    else if (spp == 1)
        run(band_reference_pixels<1>);
    else
        run(band_reference_pixels<0>);
}

int32_t build_band_reference(const imageInfo* info, int32_t levels, int32_t /*unused*/, int32_t wrap,
                             const int16_t* weightMaps, const uint8_t* images, int32_t T, int32_t weight1,
                             int32_t weight0, int16_t* reference) {
    const int32_t w = info->width, h = info->height, spp = info->samplesPerPixel;
    const size_t P = pyramid_size(w, h);
    fusion_detail::band_reference_rows({T, weight1, weight0}, spp, weightMaps, weightMaps + P, images, images + P * spp,
                                       0, static_cast<size_t>(w) * h, reference);
    fusion_detail::PyramidLevels lv;
    fusion_detail::pyramid_levels(w, h, levels, &lv);
    for (int32_t k = 0; k < levels; ++k) {
        const size_t fineAt = lv.offset[k] * spp, coarseAt = lv.offset[k + 1] * spp;
        pyramid_reduce(lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], spp, wrap, fineAt, coarseAt, reference);
        pyramid_subtract_expanded(lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], spp, wrap, reference + coarseAt,
                                  reference + fineAt);
    }
    return levels;
}

namespace {

// interpolate_band_row with the samples per pixel fixed at compile time. The bracketing references are picked
// by selects over all four rows instead of pointers, so the loop vectorises.
template <int Spp>
FUSION_ROW_CLONES void interpolate_band_pixels(int32_t levelW, int32_t spp, const uint8_t* __restrict luma,
                                               int32_t T0, int32_t T1, int32_t T2, int32_t T3,
                                               const int16_t* __restrict b0, const int16_t* __restrict b1,
                                               const int16_t* __restrict b2, const int16_t* __restrict b3,
                                               int16_t* __restrict out) {
    const int32_t c = Spp > 0 ? Spp : spp;
    const int32_t gs = (c - 1) / 2, bs = c - 1;
    for (int32_t x = 0; x < levelW; ++x) {
        const size_t i = static_cast<size_t>(x) * c;
        const uint8_t* q = luma + i;
        const int32_t l = (6528 * q[0] + 22912 * q[gs] + 3200 * q[bs]) >> 15;
        // The first reference above l (from 1 to 3), clamped to the ends up to T0 and from T3.
        const int32_t above1 = l >= T1, above2 = above1 & (l >= T2);
        const int32_t mid = 1 + above1 + above2;
        const int32_t hi = l <= T0 ? 0 : (l >= T3 ? 3 : mid);
        const int32_t lo = l <= T0 ? 0 : (l >= T3 ? 3 : mid - 1);
        const int32_t Thi = hi == 0 ? T0 : (hi == 1 ? T1 : (hi == 2 ? T2 : T3));
        const int32_t Tlo = lo == 0 ? T0 : (lo == 1 ? T1 : (lo == 2 ? T2 : T3));
        const int32_t span = Thi - Tlo;
        const float ratio = static_cast<float>(Thi - l) / static_cast<float>(span < 1 ? 1 : span);
        const float t = span < 1 ? 1.0f : ratio;
        for (int32_t s = 0; s < c; ++s) {
            const int32_t r0 = b0[i + s], r1 = b1[i + s], r2 = b2[i + s], r3 = b3[i + s];
            const int32_t refLo = lo == 0 ? r0 : (lo == 1 ? r1 : (lo == 2 ? r2 : r3));
            const int32_t refHi = hi == 0 ? r0 : (hi == 1 ? r1 : (hi == 2 ? r2 : r3));
            out[i + s] = static_cast<int16_t>(static_cast<int32_t>(t * static_cast<float>(refLo) +
                                                                   (1.0f - t) * static_cast<float>(refHi)));
        }
    }
}

}  // namespace

void fusion_detail::interpolate_band_row(int32_t levelW, int32_t spp, const uint8_t* luma, const int32_t T[4],
                                         const int16_t* const bandRow[4], int16_t* out) {
    if (spp == 3)
        interpolate_band_pixels<3>(levelW, spp, luma, T[0], T[1], T[2], T[3], bandRow[0], bandRow[1], bandRow[2],
                                   bandRow[3], out);
    else if (spp == 1)
        interpolate_band_pixels<1>(levelW, spp, luma, T[0], T[1], T[2], T[3], bandRow[0], bandRow[1], bandRow[2],
                                   bandRow[3], out);
    else
        interpolate_band_pixels<0>(levelW, spp, luma, T[0], T[1], T[2], T[3], bandRow[0], bandRow[1], bandRow[2],
                                   bandRow[3], out);
}

int32_t interpolate_band_level(const imageInfo* info, int32_t levelW, int32_t levelH, int32_t firstRow,
                               int32_t endRow, const methodSettings* settings, size_t levelOffset,
                               const uint8_t* lumaSource, const int32_t T[4], const lumaBandRefs* refs,
                               const int16_t* references, int16_t* outLevel) {
    const int32_t spp = info->samplesPerPixel;
    const size_t levelSamples = static_cast<size_t>(levelW) * levelH * spp;
    const uint8_t* luma =
        fusion_detail::InMemorySettings::of(*settings).lumaFromImage1 ? lumaSource + levelSamples : lumaSource;
    for (int32_t y = firstRow; y < endRow; ++y) {
        const size_t row = static_cast<size_t>(y) * levelW * spp;
        const int16_t* bandRow[4];
        for (int32_t i = 0; i < 4; ++i) bandRow[i] = references + refs->offset[i][0] + levelOffset + row;
        fusion_detail::interpolate_band_row(levelW, spp, luma + row, T, bandRow, outLevel + row);
    }
    return endRow;
}

int32_t interpolate_band_level_threaded(const optimParam* options, const imageInfo* info, int32_t levelW,
                                        int32_t levelH, const methodSettings* settings, size_t levelOffset,
                                        const uint8_t* lumaSource, const int32_t T[4], const lumaBandRefs* refs,
                                        const int16_t* references, int16_t* outLevel) {
    int32_t threads = options->useFiles ? 1 : clamp_thread_count(options->nThreads);
    // Bands of fewer than 100 rows are not worth a thread: halve the count once, else stay on this thread.
    if (threads >= 2 && levelH / threads < 100) threads = (threads >= 4 && levelH / (threads / 2) >= 100) ? threads / 2 : 1;
    return fusion_detail::run_row_bands(threads, levelH, [&](int32_t first, int32_t count) {
        return interpolate_band_level(info, levelW, levelH, first, first + count, settings, levelOffset, lumaSource,
                                      T, refs, references, outLevel);
    });
}
