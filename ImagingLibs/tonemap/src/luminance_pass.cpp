// The two variants of the luminance pass: conversion, pyramid, key statistics, the log pyramid copy (in
// memory or in the temp file at tempPath2), attenuation factors, their coarse-to-fine product and the
// divergence that the solvers take.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "luminance_internal.h"
#include "tonemap/luminance_pass.h"

using namespace tonemap_detail;

namespace {

struct Pyramid {
    int32_t count = 0;
    LumLevel level[kMaxLuminanceLevels];
    uint64_t samples() const { return level[count - 1].offset + uint64_t(level[count - 1].w) * level[count - 1].h; }
    float* at(float* base, int32_t k) const { return base + level[k].offset; }
};

// Key statistics 3..6 from a 65536-bin histogram of level 0 between the minimum and maximum log-luminance.
void key_statistics(const float* level0, uint64_t n, const methodSettings& s, lumStats* stats) {
    const float lo = static_cast<float>(std::log(static_cast<double>((*stats)[2])));
    const float hi = static_cast<float>(std::log(static_cast<double>((*stats)[1] * (*stats)[0])));
    std::unique_ptr<uint64_t[]> cum(new (std::nothrow) uint64_t[65536]());
    if (!cum) return;  // the statistics keep their values and the pass goes on
    if (lo < hi) {
        const float scale = 65535.0f / (hi - lo);
        for (uint64_t i = 0; i < n; ++i) {
            const float b = scale * (level0[i] - lo);
            const int32_t bin = b <= 0.0f ? 0 : (b >= 65535.0f ? 65535 : static_cast<int32_t>(b));
            ++cum[bin];
        }
        for (int i = 1; i < 65536; ++i) cum[i] += cum[i - 1];
    }
    const float N = static_cast<float>(n);
    // First bin whose running count exceeds N x f; 65536 when none does.
    auto q = [&](float f) {
        const uint64_t t = static_cast<uint64_t>(N * f);
        return static_cast<int32_t>(std::upper_bound(cum.get(), cum.get() + 65536, t) - cum.get());
    };
    auto value = [&](int32_t i) { return lo + static_cast<float>(i) * (hi - lo) / 65536.0f; };

    float p = 0.5f;
    for (int adjustments = 0;; ++adjustments) {
        const int32_t i = q(p);
        if (adjustments == 40) break;
        if (i >= 58983)
            p *= 0.99f;
        else if (i >= 16384)
            break;
        else
            p *= 1.01f;
    }
    (*stats)[4] = value(q(p * 0.5f));
    (*stats)[5] = value(q(1.0f - (1.0f - p) * 0.5f));
    (*stats)[3] = value(q(p));
    (*stats)[6] = value(q((100.0f - DetailSettings::of(s).whiteClip) / 100.0f));
}

// Log-luminance rows of one level, from the in-memory copy.
class MemoryRows : public RowSource {
public:
    MemoryRows(const float* level, int32_t w) : p_(level), w_(w) {}
    int32_t row(int32_t y, float* dst) override {
        std::memcpy(dst, p_ + static_cast<uint64_t>(y) * w_, sizeof(float) * static_cast<size_t>(w_));
        return 0;
    }

private:
    const float* p_;
    int32_t w_;
};

// Log-luminance rows of one level, read in order from the temp file: three rows first, then one per row.
class FileRows : public RowSource {
public:
    FileRows(FILE* f, int32_t w, int32_t h, bool wideCounts) : f_(f), w_(w), h_(h), wide_(wideCounts) {}
    int32_t row(int32_t y, float* dst) override {
        const size_t w = static_cast<size_t>(w_);
        if (y < 3) {
            if (first_.empty()) {
                const size_t rows = static_cast<size_t>(std::min(h_, 3));
                first_.resize(rows * w);
                const size_t got = std::fread(first_.data(), 4, rows * w, f_);
                if (got != rows * w) {
                    if (wide_)
                        imaging_core::diagnostic_out("can not read temporary file at 0 - returned %zu instead of 4\n", got);
                    else
                        imaging_core::diagnostic_out("can not read temporary file at 0 - returned %d instead of 4\n", static_cast<int>(got));
                    return -2;
                }
            }
            std::memcpy(dst, first_.data() + static_cast<size_t>(y) * w, sizeof(float) * w);
            return 0;
        }
        const size_t got = std::fread(dst, 4, w, f_);
        if (got != w) {
            if (wide_)
                imaging_core::diagnostic_out("can not read temporary file at %zu - returned %d instead of 4\n", static_cast<size_t>(y),
                            static_cast<int>(got));
            else
                imaging_core::diagnostic_out("can not read temporary file at %d - returned %d instead of 4\n", y, static_cast<int>(got));
            return -2;
        }
        return 0;
    }

private:
    FILE* f_;
    int32_t w_, h_;
    bool wide_;
    std::vector<float> first_;
};

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Stages shared by both variants, up to and including the attenuation factors of every level.
int32_t prepare(int32_t kind, const imageInfo* info, const methodSettings* settings, int32_t maxReductions,
                lumStats* stats, const float* expTable, const float* gammaTable, const optimParam* optim,
                const progressCallback& cb, void* input, float* work, Pyramid* pyr) {
    const bool files = optim->useFiles != 0;
    if (files && kind != 0) return -1;
    if (kind > 2) return -1;
    const int32_t w = info->width, h = info->height;
    // Smaller images would leave the plane unwritten; refuse them instead of running on stale memory.
    if (w < 10 || h < 10) return -3;
    const DetailSettings d = DetailSettings::of(*settings);
    const bool pano = d.pano;
    const int32_t threads = files ? 0 : optim->nThreads;

    if (kind >= 0)
        luminance_rows_banded(kind, info->samplesPerPixel, info->rowStrideOut, w, h, threads, stats, expTable,
                              gammaTable, input, work);

    int32_t widths[kMaxLuminanceLevels], heights[kMaxLuminanceLevels];
    uint64_t offsets[kMaxLuminanceLevels];
    pyr->count = luminance_pyramid_levels(w, h, maxReductions, widths, heights, offsets);
    for (int32_t k = 0; k < pyr->count; ++k) pyr->level[k] = LumLevel{widths[k], heights[k], offsets[k]};
    for (int32_t k = 0; k + 1 < pyr->count; ++k)
        reduce_level(pyr->at(work, k), widths[k], heights[k], pano, pyr->at(work, k + 1));
    report_progress(cb, 0.06f);

    key_statistics(work, static_cast<uint64_t>(w) * h, *settings, stats);

    // The gradient stage overwrites the pyramid in work; the divergence needs the log-luminance back.
    const uint64_t samples = pyr->samples();
    if (!files) {
        std::memcpy(input, work, sizeof(float) * samples);
    } else {
        File f(optim->tempPath2 ? std::fopen(optim->tempPath2, "wb") : nullptr);
        if (!f) {
            imaging_core::diagnostic_out("can not open temporary file\n");
            return -1;
        }
        if (std::fwrite(work, 4, samples, f.get()) != samples) {
            imaging_core::diagnostic_out("could not write to temporary file\n");
            return -2;
        }
        if (std::fclose(f.release()) != 0) {
            imaging_core::diagnostic_out("could not write to temporary file\n");
            return -2;
        }
    }

    for (int32_t k = 0; k < pyr->count; ++k) {
        const LumLevel& L = pyr->level[k];
        float* level = pyr->at(work, k);
        const int32_t rc = gradient_level(level, L.w, L.h, 0.5f / static_cast<float>(1u << std::min(k, 30)), pano);
        if (rc < 0) return rc;
        if (k == 0) report_progress(cb, 0.18f);
        attenuate_level(work, L, attenuation_for(level, L.w, L.h, *settings), threads);
        if (k == 0) report_progress(cb, 0.30f);
    }
    return 0;
}

// Divergence of level k from the log-luminance copy: `input` in memory, or tempPath2 at the level's offset.
int32_t level_divergence(const Pyramid& pyr, int32_t k, const optimParam* optim, const void* input, float* work,
                         bool limit, bool wideMessages) {
    const LumLevel& L = pyr.level[k];
    float* phi = work + L.offset;
    if (!optim->useFiles) {
        MemoryRows rows(static_cast<const float*>(input) + L.offset, L.w);
        return divergence_level(phi, L.w, L.h, rows, limit);
    }
    File f(optim->tempPath2 ? std::fopen(optim->tempPath2, "rb") : nullptr);
    if (!f) {
        imaging_core::diagnostic_out("can not open temporary file\n");
        return -1;
    }
    if (L.offset > 0 && std::fseek(f.get(), static_cast<long>(L.offset * 4), SEEK_SET) != 0) return -1;
    FileRows rows(f.get(), L.w, L.h, wideMessages);
    return divergence_level(phi, L.w, L.h, rows, limit);
}

}  // namespace

int32_t luminance_pass_local(int32_t kind, const imageInfo* info, const methodSettings* settings, lumStats* stats,
                             const float* expTable, const float* gammaTable, const optimParam* optim,
                             const progressCallback& cb, void* input, float* work) {
    Pyramid pyr;
    int32_t rc = prepare(kind, info, settings, 4, stats, expTable, gammaTable, optim, cb, input, work, &pyr);
    if (rc < 0) return rc;
    const DetailSettings d = DetailSettings::of(*settings);
    const bool pano = d.pano;
    // Phi0 = phi0 x up(phi1 x up(phi2 x ...)), coarsest first, each level in place.
    for (int32_t k = pyr.count - 2; k >= 0; --k) {
        const LumLevel& c = pyr.level[k + 1];
        const LumLevel& f = pyr.level[k];
        multiply_expanded(work + c.offset, c.w, c.h, work + f.offset, work + f.offset, f.w, f.h, pano);
    }
    report_progress(cb, 0.36f);
    rc = level_divergence(pyr, 0, optim, input, work, true, true);
    return rc < 0 ? rc : 0;
}

int32_t luminance_pass_tm20(int32_t kind, const imageInfo* info, const methodSettings* settings, int32_t nLevels,
                            lumStats* stats, const float* expTable, const float* gammaTable,
                            const optimParam* optim, const progressCallback& cb, void* input, float* work) {
    Pyramid pyr;
    int32_t rc = prepare(kind, info, settings, std::max(nLevels, 0) + 3, stats, expTable, gammaTable, optim, cb,
                         input, work, &pyr);
    if (rc < 0) return rc;
    const DetailSettings d = DetailSettings::of(*settings);
    const bool pano = d.pano;
    const int32_t chain = d.solverPrecision > 0.0f ? 4 : 5;
    const int32_t lastTarget = std::min(std::max(nLevels - 2, 0), pyr.count - 1);

    // Products of the levels between a target and the top of its chain go to two level-1-sized buffers, so
    // that the factors of the levels above the target stay as they are for the next target.
    std::unique_ptr<float[]> scratch;
    if (pyr.count > 2) {
        const uint64_t n1 = static_cast<uint64_t>(pyr.level[1].w) * pyr.level[1].h;
        scratch.reset(new (std::nothrow) float[2 * n1]);
        if (!scratch) return -4;
    }
    for (int32_t L = 0; L <= lastTarget; ++L) {
        const int32_t top = std::min(L + chain, pyr.count - 1);
        if (top > L) {
            const float* product = work + pyr.level[top].offset;
            for (int32_t k = top - 1; k > L; --k) {
                const LumLevel& c = pyr.level[k + 1];
                const LumLevel& f = pyr.level[k];
                float* out = scratch.get() + ((top - k) % 2 == 1 ? 0 : static_cast<uint64_t>(pyr.level[1].w) * pyr.level[1].h);
                multiply_expanded(product, c.w, c.h, work + f.offset, out, f.w, f.h, pano);
                product = out;
            }
            const LumLevel& c = pyr.level[L + 1];
            const LumLevel& f = pyr.level[L];
            multiply_expanded(product, c.w, c.h, work + f.offset, work + f.offset, f.w, f.h, pano);
        }
        rc = level_divergence(pyr, L, optim, input, work, false, false);
        if (rc < 0) return rc;
    }
    return 0;
}
