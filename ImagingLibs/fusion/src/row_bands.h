// Worker threads over bands of rows, shared by the threaded fusion stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fusion_detail {

// Work on rows [first, first + count); returns the band's result.
using BandWork = std::function<int32_t(int32_t first, int32_t count)>;

// Splits `rows` over `threads` bands (band b = rows / threads, the last band also takes the remainder) and
// returns the last band's result. With threads < 2 the calling thread does all rows. Inside a WorkerCrewScope
// the bands go to the scope's workers, elsewhere to threads started for the call; the bands of a thread that
// cannot be started run on the calling thread, each band once.
int32_t run_row_bands(int32_t threads, int32_t rows, const BandWork& work);

// Runs tasks 0..count-1 on `threads` threads, each task once on one thread, in any order: on the scope's
// workers inside a WorkerCrewScope, else on at most `threads` threads started for the call; on the calling
// thread in task order when threads < 2.
void run_tasks(int32_t threads, int32_t count, const std::function<void(int32_t task)>& task);

// Splits `rows` into bands over `threads` workers when the stage holds at least `minSamples` samples
// (`rowSamples` per row) and has two rows per thread; smaller stages run on the calling thread, where handing
// over would cost more than the work. The bands are taken as threads come free and shrink towards the end of the
// stage, so that a thread that wakes late or shares its processor holds the stage up by a small band only.
// Inside a WorkerCrewScope the bands go to the scope's workers (the calling thread takes bands too); elsewhere,
// or in a nested call, the call starts threads of its own. Bands whose thread cannot be started run on the
// calling thread, so each row is done exactly once (the work need not be repeatable). Returns the lowest band
// result.
int32_t run_large_row_bands(int32_t threads, int32_t rows, size_t rowSamples, const BandWork& work,
                            size_t minSamples = size_t{1} << 15);

// One stage of rows for run_row_jobs.
struct RowJob {
    int32_t rows;
    size_t rowSamples;
    BandWork work;
};

// Runs independent stages in one hand-over to the workers, each split as run_large_row_bands would split it
// alone (a small stage is one item), the largest items handed out first: stages that may run at the same time
// cost one wake-up instead of one each. On the calling thread, stage after stage, when nothing is worth a
// worker. Returns the lowest band result.
int32_t run_row_jobs(int32_t threads, const std::vector<RowJob>& jobs, size_t minSamples = size_t{1} << 15);

// Clearing `bytes` bytes from p, as a stage of 64 KiB blocks.
RowJob clear_job(void* p, size_t bytes);

// Keeps one set of worker threads for the stages of one fusion call: made by the entry point on its own
// thread, joined when the outermost scope ends, so no thread outlives the call. Nested scopes share it.
class WorkerCrewScope {
public:
    WorkerCrewScope();
    ~WorkerCrewScope();
    WorkerCrewScope(const WorkerCrewScope&) = delete;
    WorkerCrewScope& operator=(const WorkerCrewScope&) = delete;

private:
    bool owner_ = false;
};

}  // namespace fusion_detail
