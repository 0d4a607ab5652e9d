// Coarse-to-fine integration of the per-level divergences with tm20, and the smooth 2x expansion that
// warm-starts a full-size run from a reduced one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "band_runner.h"
#include "big_buffer.h"
#include "settings_views.h"
#include "tm20_internal.h"
#include "tonemap/tm20.h"

namespace {

struct Level {
    int32_t w, h;
    uint64_t offset;  // floats from the start of the pyramid
};

// Level 0 is width x height; each coarser level halves (ceiling) while both sides of the previous one
// are at least 4, else the size repeats.
std::vector<Level> level_list(int32_t width, int32_t height, int32_t count) {
    std::vector<Level> levels;
    int32_t w = width, h = height;
    uint64_t offset = 0;
    for (int32_t k = 0; k < count; ++k) {
        levels.push_back({w, h, offset});
        offset += static_cast<uint64_t>(w) * h;
        if (w >= 4 && h >= 4) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    }
    return levels;
}

// Coarse solution expanded onto the finer level: even cells copy, odd cells average their coarse
// neighbours; the missing neighbour past an even-sized last column wraps with pano or is left out.
void expand_solution(const float* coarse, int32_t cw, int32_t ch, float* fine, int32_t fw, int32_t fh, bool pano) {
    if (cw == fw && ch == fh) {
        std::memcpy(fine, coarse, sizeof(float) * static_cast<uint64_t>(fw) * fh);
        return;
    }
    for (int32_t y = 0; y < fh; ++y) {
        const int32_t cy0 = std::min(y / 2, ch - 1);
        const bool oddY = (y & 1) != 0;
        const bool hasY1 = oddY && cy0 + 1 < ch;
        const float* r0 = coarse + static_cast<uint64_t>(cy0) * cw;
        const float* r1 = hasY1 ? r0 + cw : nullptr;
        float* out = fine + static_cast<uint64_t>(y) * fw;
        for (int32_t x = 0; x < fw; ++x) {
            const int32_t cx0 = std::min(x / 2, cw - 1);
            const bool oddX = (x & 1) != 0;
            int32_t cx1 = -1;
            if (oddX) {
                if (cx0 + 1 < cw)
                    cx1 = cx0 + 1;
                else if (pano)
                    cx1 = 0;
            }
            float s = r0[cx0];
            int32_t n = 1;
            if (cx1 >= 0) s += r0[cx1], ++n;
            if (r1) {
                s += r1[cx0], ++n;
                if (cx1 >= 0) s += r1[cx1], ++n;
            }
            out[x] = n == 1 ? s : n == 2 ? s * 0.5f : n == 4 ? s * 0.25f : s / static_cast<float>(n);
        }
    }
}

int32_t write_plane(const char* path, const float* data, uint64_t n) {
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) {
        imaging_core::diagnostic_out("can not open temporary file %s\n", path ? path : "(null)");
        return -1;
    }
    const bool ok = std::fwrite(data, sizeof(float), n, f) == n;
    std::fclose(f);
    if (!ok) {
        imaging_core::diagnostic_out("could not write to temporary file tempPath1");
        return -2;
    }
    return 0;
}

}  // namespace

int32_t run_tm20_levels(const imageInfo* info, int32_t levelCount, const methodSettings* settings,
                        const optimParam* optim, const progressCallback& cb, float* work) {
    const int32_t w0 = info->width, h0 = info->height;
    const uint64_t n0 = static_cast<uint64_t>(w0) * h0;
    if (levelCount < 1 || w0 < 1 || h0 < 1) return -1;
    const bool pano = tonemap_detail::DetailSettings::of(*settings).pano;
    const bool files = optim->useFiles != 0 && levelCount >= 3;
    const int32_t nThreads = optim->useFiles != 0 ? 0 : clamp_thread_count(optim->nThreads);
    const int32_t maxIter = tm20_max_iterations(settings);
    std::vector<Level> levels;
    try {
        levels = level_list(w0, h0, levelCount);
    } catch (const std::bad_alloc&) {
        return -4;
    }

    // Each level's divergence is read once, by its own solve, so the solver works on it in place (it becomes
    // the search direction). In memory the solutions live in a level-0 plane of their own; out of core the
    // pyramid goes to tempPath1 first and work[0 .. n0) is the solution area (levels 0 and 1 are then read
    // back from the file, coarser ones stay in work past n0).
    tonemap_detail::BigPtr<float> solutionOwned;
    float* solution = nullptr;
    if (files) {
        uint64_t total = levels.back().offset + static_cast<uint64_t>(levels.back().w) * levels.back().h;
        int32_t rc = write_plane(optim->tempPath1, work, total);
        if (rc < 0) return rc;
        std::memset(work, 0, sizeof(float) * n0);
        solution = work;
    } else {
        solutionOwned = tonemap_detail::big_alloc<float>(n0);
        if (!solutionOwned) return -4;
        solution = solutionOwned.get();
    }
    // Residual and product planes of the in-memory solves, shared by all levels.
    const uint64_t memoryPlane = files ? static_cast<uint64_t>(levels[2].w) * levels[2].h : n0;
    tonemap_detail::BigPtr<float> rPlane = tonemap_detail::big_alloc<float>(memoryPlane);
    tonemap_detail::BigPtr<float> qPlane = tonemap_detail::big_alloc<float>(memoryPlane);
    if (!rPlane || !qPlane) return -4;

    const Level* coarser = nullptr;
    for (int32_t k = levelCount - 1; k >= 0; --k) {
        const Level& lv = levels[k];
        const uint64_t n = static_cast<uint64_t>(lv.w) * lv.h;
        float* x = solution + (n0 - n);  // each level's solution sits at the end of the area
        if (!coarser) {
            std::memset(x, 0, sizeof(float) * n);
        } else {
            // The coarse solution lies inside the finer one's place: expand from a copy (in the free product
            // plane when it is large enough).
            const uint64_t cn = static_cast<uint64_t>(coarser->w) * coarser->h;
            std::vector<float> spare;
            float* copy = qPlane.get();
            if (cn > memoryPlane) {
                try {
                    spare.resize(cn);
                } catch (const std::bad_alloc&) {
                    return -4;
                }
                copy = spare.data();
            }
            std::memcpy(copy, solution + (n0 - cn), sizeof(float) * cn);
            expand_solution(copy, coarser->w, coarser->h, x, lv.w, lv.h, pano);
        }
        const int32_t workers = nThreads >= 2 && lv.h / nThreads > 80 ? nThreads : 0;
        const float tol = tm20_tolerance(settings, lv.w, lv.h, k == levelCount - 1);
        const int32_t fileMode = files && k <= 1 ? (k == 0 ? 1 : 2) : 0;
        const progressCallback none;
        const int32_t rc =
            fileMode == 0
                ? tonemap_detail::tm20_in_memory(lv.w, lv.h, maxIter, pano ? 1 : 0, workers, k == 0 ? cb : none,
                                                 work + lv.offset, x, tol, rPlane.get(), qPlane.get())
                : tm20(lv.w, lv.h, maxIter, pano ? 1 : 0, workers, fileMode, k == 0 ? cb : none, optim->tempPath1,
                       optim->tempPath2, optim->tempPath3, optim->tempPath4, optim->tempPath5, lv.offset,
                       work + lv.offset, x, tol);
        if (rc < 0) return rc;
        coarser = &lv;
    }
    if (solution != work) std::memcpy(work, solution, sizeof(float) * n0);
    // About a millisecond of exponentials per thread at least.
    tonemap_detail::run_chunks(nThreads, n0, 131072, [&](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) work[i] = static_cast<float>(std::exp(static_cast<double>(work[i])));
    });
    if (files) {
        const int32_t rc = write_plane(optim->tempPath1, work, n0);
        if (rc < 0) return rc;
    }
    return 1;
}

int32_t upsample_level(int32_t fineWidth, int32_t fineHeight, int32_t coarseWidth, int32_t coarseHeight,
                       int32_t pano, const float* coarse, float* fine) {
    const int32_t cw = coarseWidth, ch = coarseHeight;
    auto col = [&](int32_t cx) {
        if (cx < 0) return pano ? cw - 1 : 0;
        if (cx >= cw) return pano ? 0 : cw - 1;
        return cx;
    };
    auto row = [&](int32_t cy) { return std::clamp(cy, 0, ch - 1); };
    auto at = [&](int32_t cx, int32_t cy) { return coarse[static_cast<uint64_t>(row(cy)) * cw + col(cx)]; };
    for (int32_t y = 0; y < fineHeight; ++y) {
        float* out = fine + static_cast<uint64_t>(y) * fineWidth;
        const int32_t cy = y / 2;
        for (int32_t x = 0; x < fineWidth; ++x) {
            const int32_t cx = x / 2;
            float v;
            if (!(x & 1) && !(y & 1)) {
                v = 0.5626f * at(cx, cy) +
                    0.09375f * (at(cx - 1, cy) + at(cx + 1, cy) + at(cx, cy - 1) + at(cx, cy + 1)) +
                    0.0156f * (at(cx - 1, cy - 1) + at(cx + 1, cy - 1) + at(cx - 1, cy + 1) + at(cx + 1, cy + 1));
            } else if (!(y & 1)) {
                v = 0.375f * (at(cx, cy) + at(cx + 1, cy)) +
                    0.0625f * (at(cx, cy - 1) + at(cx + 1, cy - 1) + at(cx, cy + 1) + at(cx + 1, cy + 1));
            } else if (!(x & 1)) {
                v = 0.375f * (at(cx, cy) + at(cx, cy + 1)) +
                    0.0625f * (at(cx - 1, cy) + at(cx + 1, cy) + at(cx - 1, cy + 1) + at(cx + 1, cy + 1));
            } else {
                v = 0.25f * (at(cx, cy) + at(cx + 1, cy) + at(cx, cy + 1) + at(cx + 1, cy + 1));
            }
            out[x] = v;
        }
    }
    return fineHeight;
}
