// Where a perspective model (8 floats, the last two scaled by 1e5) sends an integer point, truncated to int.
#pragma once

#include <climits>
#include <cstdint>

#include "trace.h"

// False when the predicted position is not representable as int32.
inline bool predict_point(const float* p, int32_t x, int32_t y, int32_t* px, int32_t* py) {
    const double w = x * (p[6] / 100000.0) + y * (p[7] / 100000.0) + 1.0;
    const double X = (p[0] * static_cast<double>(x) + p[1] * static_cast<double>(y) + p[2]) / w;
    const double Y = (p[3] * static_cast<double>(x) + p[4] * static_cast<double>(y) + p[5]) / w;
    const int32_t ix = to_int32_or(X, INT32_MIN), iy = to_int32_or(Y, INT32_MIN);
    if (ix == INT32_MIN || iy == INT32_MIN) return false;
    *px = ix;
    *py = iy;
    return true;
}
