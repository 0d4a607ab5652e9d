// The warp of a band of output rows, for the driver, which runs many bands per shot on its own workers.
#pragma once

#include <cstdint>

#include "reglib/warp.h"

namespace reglib_internal {

// warp_image's work without its trace: output rows firstRow .. endRow-1 of the shot `shape` describes
// (width .. table, imageOffset and source; bitsPerSample 8 or 16; newH at least endRow) into output, which
// points at row firstRow.
void warp_band(const warpStripeJob& shape, int32_t firstRow, int32_t endRow, uint8_t* output);

}  // namespace reglib_internal
