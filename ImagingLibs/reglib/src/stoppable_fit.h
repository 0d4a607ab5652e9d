// Four-point perspective fit that gives up as soon as its result is no longer wanted: the model search judges
// candidates ahead of their turn and drops those that turn out to lie beyond the end of an anchor.
#pragma once

#include <cstdint>

// Polled between evaluations; true stops the fit.
struct FitStop {
    bool (*stopped)(const void* context) = nullptr;
    const void* context = nullptr;
};

// fit_homography with a stop: returns -1 when stopped (params then hold no usable model).
int32_t fit_homography_until(const FitStop& stop, float* params, float xA, float yA, float XA, float YA, float xB,
                             float yB, float XB, float YB, float xC, float yC, float XC, float YC, float xD, float yD,
                             float XD, float YD);
