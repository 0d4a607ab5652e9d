// Band accumulation of the fusion pass: each shot's Laplacian levels, multiplied by the weights of the same
// level, are added to the accumulator (band levels offset by 32767); the residual level is a plain weighted
// sum. Weights come from memory or from the weight-pyramid temp file.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "fusion/fusion.h"
#include "pyramid_levels.h"
#include "row_bands.h"
#include "row_clones.h"

namespace {

inline float weight_fraction(const void* weights, size_t i, int32_t weightBits) {
    switch (weightBits) {
        case 8: return static_cast<const uint8_t*>(weights)[i] * (1.0f / 256.0f);
        case 16: return static_cast<const uint16_t*>(weights)[i] * (1.0f / 65536.0f);
        default: return static_cast<const float*>(weights)[i];
    }
}

size_t weight_bytes(int32_t weightBits) { return weightBits == 32 ? 4 : static_cast<size_t>(weightBits / 8); }

// Reads `count` weights at element offset `at` of the weight-pyramid file.
int32_t read_weights(FILE* fp, size_t at, size_t count, int32_t weightBits, void* dst, const char* what) {
    const size_t eb = weight_bytes(weightBits);
    if (fseeko(fp, static_cast<off_t>(at * eb), SEEK_SET) != 0) return -3;
    const size_t got = fread(dst, eb, count, fp);
    if (got != count) {
        imaging_core::diagnostic_err("could not read fpPyramPoids%s - returned %d instead of %d\n", what,
                     static_cast<int>(got), static_cast<int>(count));
        return -3;
    }
    return 0;
}

template <int Channels, typename T, typename ToFraction>
FUSION_ROW_CLONES void spread_fractions(const T* __restrict w, int32_t n, int32_t channels, ToFraction frac,
                                       float* __restrict out) {
    const int32_t c = Channels > 0 ? Channels : channels;
    for (int32_t x = 0; x < n; ++x) {
        const float f = frac(w[x]);
        for (int32_t s = 0; s < c; ++s) out[static_cast<size_t>(x) * c + s] = f;
    }
}

template <typename T, typename ToFraction>
void spread_fractions(const void* weights, int32_t n, int32_t c, ToFraction frac, float* out) {
    const T* w = static_cast<const T*>(weights);
    if (c == 1)
        spread_fractions<1>(w, n, c, frac, out);
    else if (c == 3)
        spread_fractions<3>(w, n, c, frac, out);
    else
        spread_fractions<0>(w, n, c, frac, out);
}

// Each sample's weight as a fraction, repeated over the pixel's channels; the bit depth is chosen once per row
// so that the per-sample loops stay free of branches and vectorise.
void row_fractions(const void* weights, int32_t n, int32_t c, int32_t weightBits, float* out) {
    switch (weightBits) {
        case 8:
            return spread_fractions<uint8_t>(weights, n, c, [](uint8_t v) { return v * (1.0f / 256.0f); }, out);
        case 16:
            return spread_fractions<uint16_t>(weights, n, c, [](uint16_t v) { return v * (1.0f / 65536.0f); }, out);
        default:
            return spread_fractions<float>(weights, n, c, [](float v) { return v; }, out);
    }
}

// acc += frac * (fine - expanded) per sample, clamped to 16 bits.
FUSION_ROW_CLONES void add_band_row(size_t n, const float* __restrict frac, const uint16_t* __restrict f,
                              const int32_t* __restrict e, uint16_t* __restrict a) {
    for (size_t i = 0; i < n; ++i) {
        const int32_t band = static_cast<int32_t>(f[i]) - e[i];
        int32_t v = a[i] + static_cast<int32_t>(frac[i] * static_cast<float>(band));
        v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
        a[i] = static_cast<uint16_t>(v);
    }
}

// Rows [first, first + count) of one band level; the whole level when `first` is 0 and `count` fineH.
// Without `fine`, the fine rows are the shot's own 8- or 16-bit rows in `shot`, scaled as they are read.
int32_t band_level_rows(int32_t fineW, int32_t coarseW, int32_t coarseH, int32_t c, int32_t weightBits,
                        int32_t wrap, const void* weights, FILE* fp, uint8_t* rowBuffer, const uint16_t* fine,
                        const uint16_t* coarse, uint16_t* acc, int32_t first, int32_t count,
                        const uint8_t* shot = nullptr, int32_t bitsIn = 8) {
    const size_t n = static_cast<size_t>(fineW) * c;
    std::vector<int32_t> expanded;
    std::vector<float> fractions;
    std::vector<uint16_t> scaled;
    try {
        expanded.resize(n);
        fractions.resize(n);
        if (fine == nullptr) scaled.resize(n);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    const size_t eb = weight_bytes(weightBits);
    for (int32_t y = first; y < first + count; ++y) {
        const void* rowWeights;
        if (weights != nullptr) {
            rowWeights = static_cast<const uint8_t*>(weights) + static_cast<size_t>(y) * fineW * eb;
        } else {
            if (read_weights(fp, static_cast<size_t>(y) * fineW, static_cast<size_t>(fineW), weightBits, rowBuffer, "") < 0)
                return -3;
            rowWeights = rowBuffer;
        }
        fusion_detail::smooth_expand_row(coarse, coarseW, coarseH, c, wrap, y, fineW, expanded.data());
        row_fractions(rowWeights, fineW, c, weightBits, fractions.data());
        const size_t base = static_cast<size_t>(y) * n;
        const uint16_t* row = scaled.data();
        if (fine != nullptr)
            row = fine + base;
        else
            fusion_detail::scale_shot_rows(bitsIn, n, shot + base * (bitsIn / 8), scaled.data(), 1);
        add_band_row(n, fractions.data(), row, expanded.data(), acc + base);
    }
    return count;
}

// The residual level: a plain weighted sum of the shot's coarsest level into the accumulator's, which starts
// `at` samples in.
void add_residual(size_t pixels, int32_t c, int32_t accumulatorBits, int32_t weightBits, const void* weights,
                  const uint16_t* image, void* accumulator, size_t at) {
    if (accumulatorBits == 32) {
        float* acc = static_cast<float*>(accumulator) + at;
        for (size_t p = 0; p < pixels; ++p) {
            const float frac = weight_fraction(weights, p, weightBits);
            for (int32_t s = 0; s < c; ++s) acc[p * c + s] += frac * image[p * c + s];
        }
    } else {
        uint16_t* acc = static_cast<uint16_t*>(accumulator) + at;
        for (size_t p = 0; p < pixels; ++p) {
            const float frac = weight_fraction(weights, p, weightBits);
            for (int32_t s = 0; s < c; ++s) {
                int32_t add = static_cast<int32_t>(frac * image[p * c + s]);
                add = add < 0 ? 0 : (add > 65535 ? 65535 : add);
                acc[p * c + s] = static_cast<uint16_t>(acc[p * c + s] + add);  // wraps modulo 65536
            }
        }
    }
}

// One band level over row bands; rows read from the weight file stay on the calling thread.
int32_t band_level(int32_t threads, int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c,
                   int32_t weightBits, int32_t wrap, const void* weights, FILE* fp, uint8_t* rowBuffer,
                   const uint16_t* fine, const uint16_t* coarse, uint16_t* acc) {
    if (weights == nullptr) threads = 1;
    const int32_t r = fusion_detail::run_large_row_bands(
        threads, fineH, static_cast<size_t>(fineW) * c, [&](int32_t first, int32_t count) {
            return band_level_rows(fineW, coarseW, coarseH, c, weightBits, wrap, weights, fp, rowBuffer, fine, coarse,
                                   acc, first, count);
        });
    return r < 0 ? r : fineH;
}

}  // namespace

int32_t accumulate_band_level(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c,
                              int32_t weightBits, int32_t wrap, const void* weights, FILE* fp, uint8_t* rowBuffer,
                              const uint16_t* fine, const uint16_t* coarse, uint16_t* acc) {
    return band_level(1, fineW, fineH, coarseW, coarseH, c, weightBits, wrap, weights, fp, rowBuffer, fine, coarse,
                      acc);
}

int32_t accumulate_image(int32_t L, int32_t w, int32_t h, int32_t c, int32_t accumulatorBits, int32_t weightBits,
                         int32_t wrap, const void* weightPyramid, FILE* fpPyramPoids, uint8_t* readBuffer,
                         uint16_t* imagePyramid, void* accumulator) {
    return fusion_detail::accumulate_image_threaded(1, L, w, h, c, accumulatorBits, weightBits, wrap, weightPyramid,
                                                    fpPyramPoids, readBuffer, imagePyramid, accumulator);
}

int32_t fusion_detail::accumulate_image_threaded(int32_t threads, int32_t L, int32_t w, int32_t h, int32_t c,
                                                int32_t accumulatorBits, int32_t weightBits, int32_t wrap,
                                                const void* weightPyramid, FILE* fpPyramPoids, uint8_t* readBuffer,
                                                uint16_t* imagePyramid, void* accumulator) {
    if (weightPyramid == nullptr && fpPyramPoids == nullptr) return -1;
    fusion_detail::PyramidLevels lv;
    fusion_detail::pyramid_levels(w, h, L, &lv);
    const size_t eb = weight_bytes(weightBits);

    // Whole weight levels from the file need a buffer of their own; level 1 is the largest of them and the
    // residual level never exceeds it (level 0 is read row by row).
    std::vector<uint8_t> levelBuffer;
    if (weightPyramid == nullptr) {
        const size_t largest = L >= 1 ? static_cast<size_t>(lv.w[1]) * lv.h[1] : static_cast<size_t>(w) * h;
        try {
            levelBuffer.resize(largest * eb);
        } catch (const std::bad_alloc&) {
            return -4;
        }
    }
    uint16_t* acc16 = static_cast<uint16_t*>(accumulator);

    for (int32_t k = 0; k < L; ++k) {
        const size_t fineAt = lv.offset[k] * c, coarseAt = lv.offset[k + 1] * c;
        fusion_detail::reduce_any_threaded(threads, lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], c, 16, wrap, fineAt,
                                           coarseAt, imagePyramid);
        const void* levelWeights = nullptr;
        if (weightPyramid != nullptr) {
            levelWeights = static_cast<const uint8_t*>(weightPyramid) + lv.offset[k] * eb;
        } else if (k >= 1) {
            if (read_weights(fpPyramPoids, lv.offset[k], static_cast<size_t>(lv.w[k]) * lv.h[k], weightBits,
                             levelBuffer.data(), " fusion22") < 0)
                return -3;
            levelWeights = levelBuffer.data();
        }
        const int32_t r = band_level(threads, lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], c, weightBits, wrap,
                                     levelWeights, fpPyramPoids, readBuffer, imagePyramid + fineAt,
                                     imagePyramid + coarseAt, acc16 + fineAt);
        if (r < 0) return r;
    }

    const size_t pixels = static_cast<size_t>(lv.w[L]) * lv.h[L];
    const void* residualWeights;
    if (weightPyramid != nullptr) {
        residualWeights = static_cast<const uint8_t*>(weightPyramid) + lv.offset[L] * eb;
    } else {
        if (read_weights(fpPyramPoids, lv.offset[L], pixels, weightBits, levelBuffer.data(), " low pass") < 0) return -3;
        residualWeights = levelBuffer.data();
    }
    add_residual(pixels, c, accumulatorBits, weightBits, residualWeights, imagePyramid + lv.offset[L] * c,
                 accumulator, lv.offset[L] * c);
    return static_cast<int32_t>(pixels * c);
}

namespace {

// When each shot's first hand-over comes, in the order the shots are taken. A shot starts two hand-overs after
// the one before it: its weight pyramid grows over the plane of that shot, which is read until that shot's
// second hand-over. Stage k of a shot writes image level k + 1 and reads levels k - 1 and k (its residual, level
// L, is read right after its last stage), so a shot may take over the image levels' region of an earlier shot
// three hand-overs after that shot started; without band levels, one hand-over after.
std::vector<int32_t> shot_starts(int32_t n, int32_t L, int32_t regions) {
    std::vector<int32_t> start(static_cast<size_t>(n), 0);
    const int32_t gap = L == 0 ? 1 : 2, reuse = L == 0 ? 1 : 3;
    for (int32_t j = 1; j < n; ++j) {
        int32_t s = start[static_cast<size_t>(j - 1)] + gap;
        if (j >= regions) s = std::max(s, start[static_cast<size_t>(j - regions)] + reuse);
        start[static_cast<size_t>(j)] = s;
    }
    return start;
}

}  // namespace

int32_t fusion_detail::accumulate_shots_in_memory(int32_t threads, int32_t n, int32_t L, int32_t w, int32_t h,
                                                  int32_t c, int32_t bitsIn, int32_t weightBits, int32_t wrap,
                                                  const uint8_t* shots, const std::vector<RowJob>& prepare,
                                                  void* weightPlanes, uint16_t* pyramids, uint16_t* accumulator,
                                                  const std::function<void(int32_t shot)>& shotDone) {
    fusion_detail::PyramidLevels lv;
    fusion_detail::pyramid_levels(w, h, L, &lv);
    const size_t eb = weight_bytes(weightBits);
    const size_t pixels = static_cast<size_t>(w) * h, samples = pixels * c;
    const size_t shotBytes = samples * static_cast<size_t>(bitsIn / 8);
    // A shot's image levels 1 .. L take `upper` samples. Level 0 is read from the shot itself, so the buffer's
    // level-0 part is free and holds further sets of those levels, one per shot in flight. Without band levels
    // the shot's level 0 is its residual, kept scaled there, and the shots go one at a time.
    const size_t upper = L == 0 ? samples : (lv.offset[L] + static_cast<size_t>(lv.w[L]) * lv.h[L] - pixels) * c;
    const int32_t regions =
        L == 0 ? 1 : static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), 1 + samples / upper));
    const auto region = [&](int32_t j) {
        const int32_t r = j % regions;
        return L == 0 ? pyramids : r == 0 ? pyramids + samples : pyramids + static_cast<size_t>(r - 1) * upper;
    };
    const auto upperAt = [&](int32_t k) { return (lv.offset[k] - lv.offset[1]) * c; };  // level k >= 1 in a region
    const auto weightsOf = [&](int32_t i) {  // shot i's weight plane, level 0 of its weight pyramid
        return static_cast<uint8_t*>(weightPlanes) + static_cast<size_t>(i) * pixels * eb;
    };

    // Shot j of the order taken is shot n - 1 - j: the weight pyramid grows in place from each shot's own plane
    // over the plane of the shot taken before it, which that shot has consumed.
    const std::vector<int32_t> start = shot_starts(n, L, regions);
    const int32_t last = start[static_cast<size_t>(n - 1)] + L;
    int32_t finished = 0;
    int32_t r = 0;
    for (int32_t t = 0; t <= last; ++t) {
        std::vector<RowJob> jobs;
        if (t == 0) jobs = prepare;
        for (int32_t j = finished; j < n; ++j) {
            const int32_t k = t - start[static_cast<size_t>(j)];
            if (k < 0) break;
            const int32_t i = n - 1 - j;
            const uint8_t* shot = shots + static_cast<size_t>(i) * shotBytes;
            uint8_t* weights = weightsOf(i);
            uint16_t* levels = region(j);
            if (L == 0) {
                const size_t rowSamples = static_cast<size_t>(w) * c, rowBytes = rowSamples * (bitsIn / 8);
                jobs.push_back({h, rowSamples, [=](int32_t from, int32_t count) {
                                    scale_shot_rows(bitsIn, rowSamples, shot + static_cast<size_t>(from) * rowBytes,
                                                    levels + static_cast<size_t>(from) * rowSamples, count);
                                    return count;
                                }});
                continue;
            }
            // Stage k reduces level k of both pyramids and accumulates band level k - 1, which reads levels
            // k - 1 and k only, both made in the shot's earlier stages. Shots in flight at once touch different
            // accumulator levels, and each level receives the shots in order.
            if (k < L) {
                jobs.push_back(k == 0 ? reduce_shot_job(lv.w[0], lv.h[0], lv.w[1], lv.h[1], c, bitsIn, wrap, shot, levels)
                                      : reduce_any_job(lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], c, 16, wrap,
                                                       upperAt(k), upperAt(k + 1), levels));
                jobs.push_back(reduce_any_job(lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], 1, weightBits, wrap,
                                              lv.offset[k], lv.offset[k + 1], weights));
            }
            if (k >= 1) {
                const int32_t b = k - 1;
                const void* levelWeights = weights + lv.offset[b] * eb;
                const uint16_t* fine = b == 0 ? nullptr : levels + upperAt(b);
                const uint16_t* coarse = levels + upperAt(k);
                uint16_t* acc = accumulator + lv.offset[b] * c;
                jobs.push_back(RowJob{lv.h[b], static_cast<size_t>(lv.w[b]) * c, [=, &lv](int32_t from, int32_t count) {
                                          return band_level_rows(lv.w[b], lv.w[k], lv.h[k], c, weightBits, wrap,
                                                                 levelWeights, nullptr, nullptr, fine, coarse, acc,
                                                                 from, count, shot, bitsIn);
                                      }});
            }
        }
        r = fusion_detail::run_row_jobs(threads, jobs);
        if (r < 0) return r;
        // Residuals in the order taken, each as soon as its shot's last stage is done (before its levels'
        // region is handed to a later shot).
        for (; finished < n && start[static_cast<size_t>(finished)] + L == t; ++finished) {
            const int32_t i = n - 1 - finished;
            const uint8_t* weights = weightsOf(i);
            const uint16_t* residual = L == 0 ? region(finished) : region(finished) + upperAt(L);
            add_residual(static_cast<size_t>(lv.w[L]) * lv.h[L], c, 16, weightBits, weights + lv.offset[L] * eb,
                         residual, accumulator, lv.offset[L] * c);
            shotDone(i);
        }
    }
    return static_cast<int32_t>(static_cast<size_t>(lv.w[L]) * lv.h[L] * c);
}
