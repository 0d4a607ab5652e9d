// Workers for short batches of independent jobs inside one alignment: the imaging core's pool, started on
// construction and joined on destruction. A batch returns only when every worker has left it, so the caller
// may reuse its buffers.
#pragma once

#include "core/band_runner.h"

using BatchPool = imaging_core::WorkerPool;
