// tm20's in-memory solve on caller-provided residual and product planes, so the level driver can use
// one pair of level-0 planes for every level.
#pragma once

#include <cstdint>

#include "tonemap/records.h"

namespace tonemap_detail {

// As tm20 with file mode 0; r and q hold at least width x height floats each.
int32_t tm20_in_memory(int32_t width, int32_t height, int32_t maxIter, int32_t pano, int32_t workers,
                       const progressCallback& cb, float* f, float* x, float tol, float* r, float* q);

}  // namespace tonemap_detail
