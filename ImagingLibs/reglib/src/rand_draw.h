// Rank draws of the random model searches, from the process-wide rand() sequence.
#pragma once

#include <cstdint>
#include <cstdlib>

// u = rand() * 2^-31 in single precision (a draw near RAND_MAX rounds to 1.0).
inline float rand_unit() { return static_cast<float>(std::rand()) * (1.0f / 2147483648.0f); }

// trunc(maxMatches * u), limited to maxMatches - 1.
inline int32_t rank_from_unit(int32_t maxMatches, float u) {
    int32_t r = static_cast<int32_t>(static_cast<float>(maxMatches) * u);
    if (r > maxMatches - 1) r = maxMatches - 1;
    if (r < 0) r = 0;
    return r;
}
