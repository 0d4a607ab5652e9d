// How much a merge may hold at once. Before any work a merge estimates its peak memory from the photos' sizes
// and the presets it renders, and a run that would not fit in this machine's budget is refused in one line.
//
//   MergeLoad load{.photos = 3, .storedPixels = 72'000'000, .merged = {6000, 4000}, .presets = presets};
//   checkMemoryBudget(load, memoryBudget(), [&](int32_t s) { return loadAt(s); });
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/SourceSet.h"
#include "tonemap/effect_preset.h"

namespace cli {

// What a merge holds: the bracket as stored, the size it merges each photo at and what it renders.
struct MergeLoad {
    int32_t photos = 0;
    uint64_t storedPixels = 0;         // every photo at its stored size, together
    app::SourceSize merged;            // each photo at the size merged
    std::vector<EffectPreset> presets;  // rendered one after another, every rendering kept until written
    bool align = true;
    int32_t threads = 1;                // the workers of alignment, merge, tone mapping and fusion
};

// The most a merge of `load` holds at once, in bytes: the larger of the decoding (the photos as decoded and the
// set they are packed into) and the rendering (the set, the engine's work of the costliest preset, the HDR data
// and the renderings made before it). Measured coefficients, rounded up.
uint64_t estimatePeakBytes(const MergeLoad& load);

// What a run may hold: three quarters of the machine's memory, or of the limit set on this process (its control
// group's memory limit, or its address space or data limit) when that is lower.
struct MemoryBudget {
    uint64_t bytes = 0;
    std::string source;  // what it is three quarters of ("the machine's 24 GB")
};
MemoryBudget memoryBudget();
// The budget from the numbers read, each 0 when not set; for tests.
MemoryBudget memoryBudgetOf(uint64_t physical, uint64_t controlGroup, uint64_t addressSpace, uint64_t data);

// The load at --size `longSide`, for the largest size that fits.
using LoadAt = std::function<MergeLoad(int32_t longSide)>;

// Throws std::runtime_error with one line when estimatePeakBytes(load) exceeds the budget, naming both and the
// largest --size that fits (found through `at`, the load growing with the size), or saying that none does.
void checkMemoryBudget(const MergeLoad& load, const MemoryBudget& budget, const LoadAt& at);

// The largest size above `known` and below `over` for which `fits` holds, found by bisection: what fits must shrink
// as the size grows. `known` when none does (the caller knows, or has checked, whether `known` itself fits).
int32_t largestFittingSize(int32_t known, int32_t over, const std::function<bool(int32_t size)>& fits);

// Bytes in words for the budget's messages: "1.4 GB", "620 MB".
std::string memoryInWords(uint64_t bytes);

}  // namespace cli
