// The chained mapping of a reference point through the pair transforms, inline for the warp's pixel loop.
#pragma once

#include <cstdint>

// Maps (x, y) in place through the transforms of order[1] .. order[k] (order[0] when k = 0), 8 floats per
// image in table, the two perspective terms stored x 100000.
inline void chain_point(int32_t k, const float* table, const int32_t* order, double& x, double& y) {
    for (int32_t i = (k == 0 ? 0 : 1); i <= k; ++i) {
        const float* p = table + static_cast<int64_t>(order[i]) * 8;
        const double w = x * (p[6] / 100000.0) + y * (p[7] / 100000.0) + 1.0;
        const double nx = (p[0] * x + p[1] * y + p[2]) / w;
        const double ny = (p[3] * x + p[4] * y + p[5]) / w;
        x = nx;
        y = ny;
    }
}
