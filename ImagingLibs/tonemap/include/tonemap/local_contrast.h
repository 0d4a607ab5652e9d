// Multigrid local-contrast operator of method 1 (SmoothingMode 0): solves Laplacian(u) = divergence with
// red-black Gauss-Seidel V-cycles and hands back exp(u).
//
//   local_contrast_operator(&info, w >> n, h >> n, samples, regionSize, n, &s, &optim, nullptr, cb, work);
#pragma once

#include <cstdint>
#include <cstdio>

#include "tonemap/records.h"

// Progress position of one operator run: the base fraction and its step (0.4 / (10 x cycles)). It lives
// in the call, so two renders can run at the same time. Only level-0 relaxations report.
struct blurProgress {
    const progressCallback* cb;  // null or empty: no reports
    float base;
    float step;
};

// Solves the Poisson equation for the level-0 divergence f and writes exp(u) of level 0 over f's level 0.
// In memory with optim->mode 1, u starts as the caller's estimate at work[0] and f lies at fOffsetBytes;
// otherwise u is allocated here and f starts at work. Out of core (useFiles), u lives in work and f in
// `fFile` (opened "wb+" by the caller at tempPath1, level 0 written; closed here), and the result also
// goes to tempPath1. Returns the image height, -2 for nLevels < 1, -4 out of memory, -1/-2 file errors.
int32_t local_contrast_operator(const imageInfo* info, int32_t coarseWidth, int32_t coarseHeight,
                                uint64_t pyramidSamples, uint64_t fOffsetBytes, int32_t nLevels,
                                const methodSettings* settings, const optimParam* optim, FILE* fFile,
                                const progressCallback& cb, float* work);

// `sweeps` red-black relaxation sweeps over one level (offset `levelOffset` floats into u and f) on the
// calling thread. With useFiles the f rows are read from `fFile` at the level offset into the one-row
// buffer `fOrRow`; otherwise `fOrRow` is the f pyramid. Returns 0, or -1 (seek) / -2 (short read).
int32_t blur1(int32_t width, int32_t height, int32_t sweeps, int32_t pano, blurProgress* progress,
              uint64_t levelOffset, float* u, int32_t useFiles, FILE* fFile, float* fOrRow, float h2);

// The same sweeps in memory with the interior rows split over `workers` threads (bands of at least 80
// rows); the top and bottom rows are relaxed on the calling thread. Same result for any worker count.
void blur_threaded(int32_t workers, int32_t width, int32_t height, int32_t sweeps, int32_t pano,
                   blurProgress* progress, uint64_t levelOffset, float* u, const float* f, float h2);
