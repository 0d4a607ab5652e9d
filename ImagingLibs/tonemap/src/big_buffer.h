// The imaging core's scratch planes, under the names the tone-mapping stages use.
#pragma once

#include "core/big_buffer.h"

namespace tonemap_detail {
using namespace imaging_core;
}  // namespace tonemap_detail
