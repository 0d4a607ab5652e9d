// How much a merge may hold at once. Before any work a merge estimates its peak memory from the photos' sizes
// and the presets it renders, and a run that would not fit in this machine's budget is refused in one line.
//
//   MergeLoad load{.photos = 3, .storedPixels = 72'000'000, .merged = {6000, 4000}, .presets = presets};
//   checkMemoryBudget(load, memoryBudget(), [&](int32_t s) { return loadAt(s); });
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Options.h"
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

// What a run may hold: three quarters of the machine's memory, or of the limit set on this process (the memory
// limit of its control group or of one above it, or its address space or data limit) when that is lower.
struct MemoryBudget {
    uint64_t bytes = 0;
    std::string source;  // what it is three quarters of ("the machine's 24 GB")
    // What the limit counts: resident pages (the machine's memory, a control group), or every mapping, resident
    // or not (an address space limit), or every private writable one (a data limit).
    enum class Counts { Resident, AddressSpace, Data } counts = Counts::Resident;
    // Under a limit that counts mappings, what it counts beyond the estimate: what the process has mapped but
    // not resident when the budget is read, and each thread's stack (0 under a limit of resident pages).
    uint64_t mapped = 0;
    uint64_t stackBytes = 0;
    // What the program holds besides the merge, under any limit (the app's screens and views), and the threads
    // it starts besides the merge's.
    uint64_t besides = 0;
    int32_t otherThreads = 0;
};
// The budget of this run, read from the machine and the limits set on the process (its control group and every
// group above it included), for a program that starts `otherThreads` threads besides its merge's.
MemoryBudget memoryBudget(int32_t otherThreads = 0);
// The budget from the numbers read, each 0 when not set; for tests.
MemoryBudget memoryBudgetOf(uint64_t physical, uint64_t controlGroup, uint64_t addressSpace, uint64_t data);

// What an address space or data limit counts of a merge beyond its resident peak: the blocks its engines
// reserve whole and fill only in part. Measured, rounded up.
uint64_t unresidentPeakBytes(const MergeLoad& load);

// What `load` needs of `budget`: its estimated peak, what the program holds besides and what the budget's limit
// counts beyond them (the stacks of the threads the load's thread count starts among them).
uint64_t neededBytes(const MergeLoad& load, const MemoryBudget& budget);

// The load at --size `longSide`, for the largest size that fits.
using LoadAt = std::function<MergeLoad(int32_t longSide)>;

// What a refusal may advise: sizes from `smallest` (found through a LoadAt, the load growing with the size),
// fewer threads where the run takes --threads, and `noneFits` (when given, else that fewer photos must be
// merged) where nothing fits.
struct Advice {
    int32_t smallest = kSmallestSize;
    std::string noneFits;
    bool threads = true;
};

// Throws std::runtime_error with one line when neededBytes(load, budget) exceeds the budget, naming both and the
// largest --size that fits at the load's thread count; where none does but one fits at fewer threads, the most
// threads at which the largest such size fits as well ("give --threads 1 --size 137 or less"); else that none does.
void checkMemoryBudget(const MergeLoad& load, const MemoryBudget& budget, const LoadAt& at, const Advice& advice = {});

// "Memory: about 103 MB of a budget of 154 MB", for the progress before the work.
std::string memoryProgress(const MergeLoad& load, const MemoryBudget& budget);

// The one line of a run the check admitted that then ran out of memory in `what` ("the exposure fusion"): the
// largest --size that needs at most half of what this run needed beyond the smallest size (with fewer threads
// where only they make one fit; fewer photos when decoding them ran out), or that none does.
std::string outOfMemoryInWords(const std::string& what, const MergeLoad& load, const MemoryBudget& budget,
                               const LoadAt& at, const Advice& advice = {});

// The largest size above `known` and below `over` for which `fits` holds, found by bisection: what fits must shrink
// as the size grows. `known` when none does (the caller knows, or has checked, whether `known` itself fits).
int32_t largestFittingSize(int32_t known, int32_t over, const std::function<bool(int32_t size)>& fits);

// Bytes in words for the budget's messages: "1.40 GB", "620 MB"; `extraDigits` more decimals.
std::string memoryInWords(uint64_t bytes, int extraDigits = 0);
// Two amounts in words, with as many more decimals as it takes to tell them apart when they differ:
// 1'153'000'000 and 1'152'000'000 bytes read "1.153 GB" and "1.152 GB".
std::pair<std::string, std::string> memoriesInWords(uint64_t a, uint64_t b);

}  // namespace cli
