// The imaging core's worker bands, under the names the tone-mapping stages use.
#pragma once

#include "core/band_runner.h"

namespace tonemap_detail {
using namespace imaging_core;
}  // namespace tonemap_detail
