// Rank draws of the random model searches, from the search state's sequence.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "reglib/matching.h"

// u = v * 2^-31 in single precision for a rand() value v (a value near RAND_MAX rounds to 1.0).
inline float unit_from_rand(int v) { return static_cast<float>(v) * (1.0f / 2147483648.0f); }

// unit_from_rand of the state's next value.
inline float rand_unit(ModelSearchState& state) { return unit_from_rand(state.next()); }

// trunc(maxMatches * u), limited to maxMatches - 1.
inline int32_t rank_from_unit(int32_t maxMatches, float u) {
    int32_t r = static_cast<int32_t>(static_cast<float>(maxMatches) * u);
    if (r > maxMatches - 1) r = maxMatches - 1;
    if (r < 0) r = 0;
    return r;
}
