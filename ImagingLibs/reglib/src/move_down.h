// memmove toward lower addresses, split over workers: the packing of warped shots moves megabytes by a few
// kilobytes.
#pragma once

#include <cstdint>

#include "batch_pool.h"

namespace reglib_internal {

// Moves `bytes` bytes from src to dst (dst <= src, the ranges may overlap) as memmove would, on the pool.
void move_down(BatchPool& pool, uint8_t* dst, const uint8_t* src, int64_t bytes);

}  // namespace reglib_internal
