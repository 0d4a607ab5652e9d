#include "MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <tuple>

#include "Adjustments/EffectPresets.h"
#include "ControlGroupLimit.h"
#include "Heap.h"
#include "Options.h"

namespace cli {
namespace {

// The program, its libraries and its threads' stacks.
constexpr uint64_t kBaseBytes = uint64_t{48} << 20;
// Decoded photos at most this large stay resident once packed (Heap.h gives larger ones back); the job's
// buffers do not fit in their blocks, so they add to the rendering's peak.
constexpr uint64_t kKeptDecodedBytes = uint64_t{128} << 20;

// Bytes per merged pixel of one photo, measured on brackets of 2 to 5 photos from 6 to 24 megapixels a photo
// and rounded up (the heap's free blocks between the buffers included).
constexpr uint64_t kDecodedPerStoredPixel = 4;    // RGBA as decoded
constexpr uint64_t kScalingPerStoredPixel = 2;    // the scaler's rows and a photo being scaled
constexpr uint64_t kSetPerPhoto = 3;              // RGB, every photo of the set
constexpr uint64_t kHdrData = 4;                  // RGBE, kept through every rendering once merged
constexpr uint64_t kRendering = 4;                // the rendering in RGBA
constexpr uint64_t kKeptRendering = 7;            // each rendering made before, waiting to be written
constexpr uint64_t kAlignment = 5;                // the registration's planes while the set is aligned

// Pixels of the local-Laplacian tone mapper's pyramids of a w x h picture: levels 0 to L + 1, L the whole
// log2 of the shorter side, each half the one before, rounded up.
uint64_t laplacianPyramidPixels(uint64_t w, uint64_t h) {
    const int levels = std::bit_width(std::min(w, h)) + 1;
    uint64_t total = 0;
    for (int k = 0; k < levels; ++k, w = (w + 1) / 2, h = (h + 1) / 2) total += w * h;
    return total;
}

// The local-Laplacian tone mapper's (method 3) own work in bytes, counted from its buffers: the HDR data its
// front copies, its output plane, its float pyramid with two planes, the int16 pyramids of at most 8 knots, and
// each worker's scratch: a float pyramid without its level 0, and four rows (a knot's while the knots are
// built, one worker per knot; later an exact coefficient's window, at most that large, and smaller the more
// bands of rows share a level).
uint64_t laplacianWork(const app::SourceSize& merged, int32_t threads) {
    constexpr uint64_t kMostKnots = 8;
    const uint64_t w = static_cast<uint64_t>(merged.width), h = static_cast<uint64_t>(merged.height), n = w * h;
    const uint64_t pyramid = laplacianPyramidPixels(w, h);
    const uint64_t workers = std::min<uint64_t>(static_cast<uint64_t>(std::max(threads, 1)), kMostKnots);
    return 4 * n + 4 * n + 4 * (pyramid + 2 * n) + 2 * kMostKnots * pyramid + workers * 4 * (pyramid - n + 4 * w);
}

// The engine's own work for one preset in bytes, besides the set and the HDR data.
uint64_t engineWork(const EffectPreset& preset, uint64_t photos, const app::SourceSize& merged, int32_t threads) {
    const uint64_t n = static_cast<uint64_t>(merged.width) * static_cast<uint64_t>(merged.height);
    switch (preset.methodNumber()) {
    case 1: return 26 * n;                        // local tone mapping
    case 3: return laplacianWork(merged, threads);
    case 10: return (20 + 3 * (photos - 1)) * n;  // fusion: pyramids, an accumulator and a weight plane per photo
    case 15: return (32 + 3 * (photos - 1)) * n;  // two-stage fusion: the above and its second pass's pair
    default: return (42 + 8 * (photos - 1)) * n;  // gradient-domain tone mapping, and any other method
    }
}

std::string formatted(const char* format, int decimals, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, decimals, value);
    return text;
}

// What an address space or data limit counts that the resident estimate leaves out, besides the mappings the
// budget reads: per merged pixel, the fusion's work block, reserved whole and filled in part. Measured under
// such a limit as the process's largest mapped size over the estimate and those mappings, on brackets of 2 to
// 5 photos of 6 and 24 megapixels (at most 33 for the two-stage fusion), and rounded up; the tone mappers
// fill what they reserve.
uint64_t unresidentPerPixel(const EffectPreset& preset) {
    switch (preset.methodNumber()) {
    case 10: return 4;
    case 15: return 40;
    default: return 0;
    }
}
// The threads a run starts besides its own, at most: measured 2 to 38 for 1 to 32 threads and 2 to 9 photos
// (the decoders, one a photo, and the engines' workers, which nested operations lend out again).
uint64_t threadsStarted(int32_t threads, int32_t photos) {
    return uint64_t(std::max(threads, 1)) + uint64_t(std::max(photos, 1)) + 6;
}
}  // namespace

std::string memoryInWords(uint64_t bytes, int extraDigits) {
    const double mb = static_cast<double>(bytes) / 1e6;
    // Megabytes while they stay below 1000 as shown ("999.6 MB" is "1000 MB" without a decimal).
    if (std::round(mb * std::pow(10.0, extraDigits)) < 1000 * std::pow(10.0, extraDigits))
        return formatted("%.*f MB", extraDigits, mb);
    return formatted("%.*f GB", (mb < 9995 ? 2 : 1) + extraDigits, mb / 1000);
}

std::pair<std::string, std::string> memoriesInWords(uint64_t a, uint64_t b) {
    // Nine more decimals show single bytes of either unit.
    for (int extra = 0;; ++extra) {
        std::pair<std::string, std::string> words{memoryInWords(a, extra), memoryInWords(b, extra)};
        if (a == b || words.first != words.second || extra == 9) return words;
    }
}

uint64_t estimatePeakBytes(const MergeLoad& load) {
    const uint64_t n = static_cast<uint64_t>(std::max(load.photos, 1));
    const uint64_t merged = static_cast<uint64_t>(load.merged.width) * static_cast<uint64_t>(load.merged.height);
    const bool scaled = load.storedPixels != n * merged;
    const uint64_t decoded = kDecodedPerStoredPixel * load.storedPixels;

    const uint64_t decoding = decoded + (scaled ? kScalingPerStoredPixel * load.storedPixels : 0) + kSetPerPhoto * n * merged;

    const bool hdr = std::any_of(load.presets.begin(), load.presets.end(), adjustments::isToneMapping);
    uint64_t rendering = 0;
    for (std::size_t i = 0; i < load.presets.size(); ++i) {
        const uint64_t perPixel = kSetPerPhoto * n + (hdr ? kHdrData : 0) + kRendering + kKeptRendering * i +
                                  (load.align ? kAlignment : 0);
        rendering = std::max(rendering, perPixel * merged + engineWork(load.presets[i], n, load.merged, load.threads));
    }
    rendering += std::min(decoded, kKeptDecodedBytes);
    return kBaseBytes + std::max(decoding, rendering);
}

MemoryBudget memoryBudgetOf(uint64_t physical, uint64_t controlGroup, uint64_t addressSpace, uint64_t data) {
    MemoryBudget budget{physical, "the machine's " + memoryInWords(physical)};
    using Counts = MemoryBudget::Counts;
    const std::tuple<uint64_t, const char*, Counts> limits[] = {
        {controlGroup, "this process's control group limit of ", Counts::Resident},
        {addressSpace, "this process's address space limit of ", Counts::AddressSpace},
        {data, "this process's data limit of ", Counts::Data}};
    for (const auto& [limit, what, counts] : limits)
        if (limit != 0 && limit < budget.bytes) budget = {limit, what + memoryInWords(limit), counts};
    budget.bytes = budget.bytes / 4 * 3;
    return budget;
}

namespace {

// A figure of /proc/self/status ("VmSize", "VmData") in bytes; 0 when it cannot be read.
uint64_t statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10) * 1024;
    return 0;
}

}  // namespace

MemoryBudget memoryBudget(int32_t otherThreads) {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    const uint64_t physical = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    auto limitOf = [](int resource) -> uint64_t {
        struct rlimit r {};
        return getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY ? uint64_t(r.rlim_cur) : 0;
    };
    const uint64_t addressSpace = limitOf(RLIMIT_AS), data = limitOf(RLIMIT_DATA);
    MemoryBudget budget = memoryBudgetOf(physical, controlGroupMemoryLimit(), addressSpace, data);
    budget.otherThreads = otherThreads;
    if (budget.counts != MemoryBudget::Counts::Resident) {
        // What the limit counts now that is not resident (the estimate holds the rest), and the stacks to come.
        const bool dataLimit = budget.counts == MemoryBudget::Counts::Data;
        const uint64_t counted = statusBytes(dataLimit ? "VmData" : "VmSize");
        const uint64_t resident = statusBytes(dataLimit ? "RssAnon" : "VmRSS");
        budget.mapped = counted > resident ? counted - resident : 0;
        budget.stackBytes = threadStackBytes();
    }
    return budget;
}

uint64_t unresidentPeakBytes(const MergeLoad& load) {
    uint64_t perPixel = 0;
    for (const EffectPreset& preset : load.presets) perPixel = std::max(perPixel, unresidentPerPixel(preset));
    return perPixel * uint64_t(load.merged.width) * uint64_t(load.merged.height);
}

uint64_t neededBytes(const MergeLoad& load, const MemoryBudget& budget) {
    if (budget.counts == MemoryBudget::Counts::Resident) return estimatePeakBytes(load) + budget.besides;
    const uint64_t stacks = threadsStarted(load.threads + budget.otherThreads, load.photos) * budget.stackBytes;
    return estimatePeakBytes(load) + budget.besides + budget.mapped + stacks + unresidentPeakBytes(load);
}

int32_t largestFittingSize(int32_t known, int32_t over, const std::function<bool(int32_t size)>& fits) {
    while (over - known > 1) {
        const int32_t mid = known + (over - known) / 2;
        (fits(mid) ? known : over) = mid;
    }
    return known;
}

namespace {

// "merging 3 photos of 1080 x 720 pixels with "Natural""
std::string mergingInWords(const MergeLoad& load) {
    const std::string names = load.presets.size() == 1 ? "\"" + load.presets[0].displayName() + "\""
                                                        : std::to_string(load.presets.size()) + " presets";
    return "merging " + std::to_string(load.photos) + " photos of " + std::to_string(load.merged.width) + " x " +
           std::to_string(load.merged.height) + " pixels with " + names;
}

// "give --size N or less" for the largest long side below the load's own at which `fits` holds: what fits
// shrinks as the size and the thread count grow. Where no size fits at the load's threads, the largest that fits
// on one thread, with the most threads it fits at. `advice.noneFits` (or the default) when even that fails.
std::string sizeAdvice(const MergeLoad& load, const std::function<bool(const MergeLoad&)>& fits, const LoadAt& at,
                       const Advice& advice) {
    const int32_t asked = std::max(load.merged.width, load.merged.height), smallest = advice.smallest;
    const bool sized = asked >= smallest;  // photos smaller than the smallest --size can be given fewer threads only
    const auto fitsAt = [&](int32_t side, int32_t threads) {
        MergeLoad l = sized ? at(side) : load;
        l.threads = threads;
        return fits(l);
    };
    const auto largestSide = [&](int32_t threads) {
        return largestFittingSize(smallest, asked, [&](int32_t s) { return fitsAt(s, threads); });
    };
    if (asked > smallest && fitsAt(smallest, load.threads))
        return "give --size " + std::to_string(largestSide(load.threads)) + " or less";
    if (advice.threads && load.threads > 1 && fitsAt(smallest, 1)) {
        const int32_t side = !sized || fitsAt(asked, 1) ? asked : largestSide(1);
        const int32_t threads = largestFittingSize(1, load.threads, [&](int32_t t) { return fitsAt(side, t); });
        return "give --threads " + std::to_string(threads) +
               (sized ? " --size " + std::to_string(side) + " or less" : "");
    }
    if (!advice.noneFits.empty()) return advice.noneFits;
    // The photos are decoded at their own size whatever the size merged: fewer of them may fit.
    MergeLoad one = at(smallest);
    one.storedPixels /= uint64_t(std::max(one.photos, 1));
    one.photos = 1;
    return fits(one) ? "no size of these photos fits; merge fewer of them" : "no size of these photos fits";
}

}  // namespace

void checkMemoryBudget(const MergeLoad& load, const MemoryBudget& budget, const LoadAt& at, const Advice& advice) {
    const uint64_t need = neededBytes(load, budget);
    if (need <= budget.bytes) return;
    const auto [needWords, budgetWords] = memoriesInWords(need, budget.bytes);
    // What the process has mapped when it reads its budget varies a little from run to run: the size advised
    // leaves room for that, so that a run at it is admitted.
    const uint64_t advised = budget.bytes - budget.bytes / 64;
    throw std::runtime_error(mergingInWords(load) + " needs about " + needWords +
                             " of memory, more than this run's budget of " + budgetWords + " (three quarters of " +
                             budget.source + "); " +
                             sizeAdvice(load, [&](const MergeLoad& l) { return neededBytes(l, budget) <= advised; },
                                        at, advice));
}

std::string memoryProgress(const MergeLoad& load, const MemoryBudget& budget) {
    const auto [need, most] = memoriesInWords(neededBytes(load, budget), budget.bytes);
    return "Memory: about " + need + " of a budget of " + most;
}

std::string outOfMemoryInWords(const std::string& what, const MergeLoad& load, const MemoryBudget& budget,
                               const LoadAt& at, const Advice& advice) {
    const std::string ran = what + " ran out of memory " + mergingInWords(load) + " (this run's budget is " +
                            memoryInWords(budget.bytes) + ", three quarters of " + budget.source + "); ";
    // Each photo is decoded whole, whatever the size merged.
    if (what.rfind("decoding", 0) == 0) return ran + "merge fewer photos, or smaller ones";
    // The run needed more than it could have, though the check found it within the budget: how much more is not
    // known, so the advice is a size that needs half as much of what grows with the size.
    const uint64_t floor = estimatePeakBytes(at(advice.smallest)), peak = estimatePeakBytes(load);
    const uint64_t most = floor + (peak > floor ? (peak - floor) / 2 : 0);
    const auto fits = [&](const MergeLoad& l) {
        return estimatePeakBytes(l) <= most && neededBytes(l, budget) <= budget.bytes - budget.bytes / 64;
    };
    return ran + sizeAdvice(load, fits, at, advice);
}

}  // namespace cli
