// Multi-level Poisson solver of method 1 (SmoothingMode not 0): conjugate gradients on the Neumann
// 5-point Laplacian, warm-started level by level from coarse to fine.
//
//   run_tm20_levels(&info, nLevels - 1, &settings, &optim, cb, work);   // work[0 .. w*h) = exp(u)
#pragma once

#include <cstdint>

#include "tonemap/records.h"

// Integrates the per-level divergences that the tm20 luminance pass left in `work` (level 0 first, each
// coarser level ceil(w/2) x ceil(h/2) while both sides are at least 4) from the coarsest of `levelCount`
// levels to level 0, and leaves exp(u) of level 0 in work[0 .. width*height). Out of core (useFiles, at
// least 3 levels) the pyramid and the result also go to tempPath1. Returns 1, or a negative code.
int32_t run_tm20_levels(const imageInfo* info, int32_t levelCount, const methodSettings* settings,
                        const optimParam* optim, const progressCallback& cb, float* work);

// Solves L x = f on one level by conjugate gradients, x holding the initial guess on entry. fileMode 0
// works in memory and overwrites f (it becomes the search direction); fileMode 1 or 2 keeps x, p, r, q in
// tempPath2..5 and reads f from tempPath1 at `levelOffset` floats, in 2 or 1 chunks (f unused). Returns the
// iterations completed, or a negative code (-4 memory, -20 open/seek, -21 short read, -22 short write).
int32_t tm20(int32_t width, int32_t height, int32_t maxIter, int32_t pano, int32_t workers, int32_t fileMode,
             const progressCallback& cb, const char* tempPath1, const char* tempPath2, const char* tempPath3,
             const char* tempPath4, const char* tempPath5, uint64_t levelOffset, float* f, float* x, float tol);

// Smooth 2x expansion of a coarse plane onto a fine plane (weights 0.5626 / 0.09375 / 0.0156 around
// even cells); cells beyond the coarse border clamp, or wrap left/right with `pano`. Returns fineHeight.
int32_t upsample_level(int32_t fineWidth, int32_t fineHeight, int32_t coarseWidth, int32_t coarseHeight,
                       int32_t pano, const float* coarse, float* fine);

// out = L u over rows [y0, y1) of a width x height level (sum of the neighbours minus n times the cell).
void laplacian_band(int32_t width, int32_t height, int32_t pano, int32_t y0, int32_t y1, const float* u,
                    float* out);

// out[i] = x[i] + a * y[i] for n elements, split over `workers` threads in chunks that are multiples of 4.
void tm20a_threaded(int32_t workers, uint64_t n, float a, const float* x, const float* y, float* out);

// Sum of x[i] * y[i]; with workers the partial sums of the chunks are added in worker order.
double tm20_dot_threaded(int32_t workers, uint64_t n, const float* x, const float* y);

// Iteration limit per level: (int)(3^(Smoothing / 10) * 50), Smoothing = slot 17.
int32_t tm20_max_iterations(const methodSettings* settings);

// Stopping tolerance of a level: base chosen by slot 18 times 1e-4 (coarsest), 1, or 20 ln((w+h)/2)/1000.
float tm20_tolerance(const methodSettings* settings, int32_t width, int32_t height, bool coarsest);
