// Four-point perspective fit that gives up as soon as its result is no longer wanted: the model search judges
// candidates ahead of their turn and drops those that turn out to lie beyond the end of an anchor.
#pragma once

#include <cstdint>

// Polled between evaluations; true stops the fit.
struct FitStop {
    bool (*stopped)(const void* context) = nullptr;
    const void* context = nullptr;
};

// Four point pairs (x, y) -> (X, Y), in fit_homography's order A, B, C, D.
struct FourPairs {
    float x[4], y[4], X[4], Y[4];
};

// fit_homography with a stop: returns -1 when stopped (params then hold no usable model).
int32_t fit_homography_until(const FitStop& stop, float* params, const FourPairs& pairs);
