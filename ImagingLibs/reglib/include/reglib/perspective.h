// The eight-parameter (perspective) model: a random-sample search refined by lmmin, and its geometry.
#pragma once

#include <cstdint>

#include "reglib/matching.h"

// One perspective search: a pair's matches (x1, y1 in the first shot, x2, y2 in the second, score; count
// entries), brightness the mean luma of the pair's second shot, records/current/numImages the other pairs'
// models, refine the final pass, guess null or a reference transform. The sample fits run on up to nThreads
// threads; the result does not depend on the thread count. state gives the match cap and the random draws
// (null: a fresh state of MAX_MATCHES for this call alone).
struct PerspectiveSearch {
    int32_t width = 0, height = 0, count = 0;
    const int32_t *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr;
    const float* score = nullptr;
    float brightness = 0.0f;
    const pairFit* records = nullptr;
    int32_t current = 0, numImages = 0;
    bool refine = false;
    const float* guess = nullptr;
    int32_t nThreads = 1;
    ModelSearchState* state = nullptr;
};

// Fits the perspective transform of the search's matches (params: 8 floats out). *flag is cleared, then set
// when the result is doubtful. Returns the error per point; -1 on failure (params the identity); -4 when memory
// runs out (params untouched).
float find_at9(const PerspectiveSearch& search, float* params, int32_t* flag);

// The same search from its parts, with a fresh state of MAX_MATCHES.
float find_at9(int32_t width, int32_t height, int32_t count, const int32_t* x1, const int32_t* y1,
               const int32_t* x2, const int32_t* y2, const float* score, float brightness, float* params,
               const pairFit* records, int32_t current, int32_t numImages, int32_t refine, const float* guess,
               int32_t* flag, int32_t nThreads = 1);

// Perspective transform through four point pairs (x, y) -> (X, Y), written to params. Returns 1 when the
// residual norm is at most 10, -1 when larger (params still written); -1 with params untouched when the first
// three points are collinear.
int32_t fit_homography(float* params, float xA, float yA, float XA, float YA, float xB, float yB, float XB,
                       float YB, float xC, float yC, float XC, float YC, float xD, float yD, float XD, float YD);

// Inverse of T by a four-point fit of the square (0,0)-(1000,1000). Returns fit_homography's result.
int32_t invert_homography(const float* T, float* inverse);

// Images of (left, top), (right, top), (left, bottom), (right, bottom) under T.
void map_rect_corners(const float* T, float left, float top, float right, float bottom, float* tlx, float* tly,
                      float* trx, float* try_, float* blx, float* bly, float* brx, float* bry);
void map_rect_corners_d(const double* T, float left, float top, float right, float bottom, float* tlx, float* tly,
                        float* trx, float* try_, float* blx, float* bly, float* brx, float* bry);

// Angle in degrees at (x0, y0) between the directions to (x1, y1) and (x2, y2).
float angle_between(float x0, float y0, float x1, float y1, float x2, float y2);

// Corner shifts and edge-angle changes of current's quadrilateral against previous's (the plain
// width x height rectangle when previous is null): squared shifts TL, TR, BL, BR; angle changes E4, E3, E1,
// E2; and, for each non-null pointer, the corner angles TL, TR, BR, BL of current.
void corner_geometry(int32_t width, int32_t height, const float* previous, const double* current, float shift[4],
                     float angleChange[4], float* angleTL, float* angleTR, float* angleBR, float* angleBL);

// Penalty of current against previous: excess squared corner shifts over maxShift^2 plus 30000 per degree of
// edge-angle change over maxAngle. 0 when current stays within both limits.
float corner_penalty(int32_t width, int32_t height, const float* previous, const double* current, float maxShift,
                     float maxAngle);

// Point set and penalties handed to lmmin by the homography fits.
struct homographyData {
    const int32_t* x1;
    const int32_t* y1;
    const int32_t* x2;
    const int32_t* y2;
    const float* reference;  // null or 8 floats
    int32_t width, height;
    float angleTolerance;    // degrees
};

// lmmin evaluations: residuals x2 - x', y2 - y' per pair (m_dat = 2 pairs); the penalised form scales them by
// 1/1000 and by the corner penalty against the reference and the corner-angle tolerance.
void homography_residuals(const double* par, int32_t m_dat, const void* data, double* fvec, int32_t* info);
void homography_residuals_penalised(const double* par, int32_t m_dat, const void* data, double* fvec,
                                    int32_t* info);
