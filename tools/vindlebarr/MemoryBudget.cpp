#include "MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "Adjustments/EffectPresets.h"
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

std::string formatted(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string memoryInWords(uint64_t bytes) {
    const double mb = static_cast<double>(bytes) / 1e6;
    if (mb < 1000) return formatted("%.0f MB", mb);
    return formatted(mb < 9995 ? "%.2f GB" : "%.1f GB", mb / 1000);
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
    const std::pair<uint64_t, const char*> limits[] = {{controlGroup, "this process's control group limit of "},
                                                       {addressSpace, "this process's address space limit of "},
                                                       {data, "this process's data limit of "}};
    for (const auto& [limit, what] : limits)
        if (limit != 0 && limit < budget.bytes) budget = {limit, what + memoryInWords(limit)};
    budget.bytes = budget.bytes / 4 * 3;
    return budget;
}

MemoryBudget memoryBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    const uint64_t physical = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    // The control group of this process: "0::/path" under cgroup v2 (its memory.max), "N:memory:/path" under v1
    // (its memory.limit_in_bytes, or the hierarchy's own where a container hides the path). "max", a value
    // beyond the machine's memory or no file means no limit.
    uint64_t group = 0;
    auto readLimit = [&group](const std::string& file) {
        std::ifstream in(file);
        std::string value;
        if (!(in >> value)) return false;
        if (value != "max") group = std::strtoull(value.c_str(), nullptr, 10);
        return true;
    };
    std::ifstream self("/proc/self/cgroup");
    for (std::string line; std::getline(self, line);) {
        if (line.rfind("0::", 0) == 0 && readLimit("/sys/fs/cgroup" + line.substr(3) + "/memory.max")) break;
        const std::size_t at = line.find(":memory:");
        if (at != std::string::npos && !readLimit("/sys/fs/cgroup/memory" + line.substr(at + 8) + "/memory.limit_in_bytes"))
            readLimit("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    }
    auto limitOf = [](int resource) -> uint64_t {
        struct rlimit r {};
        return getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY ? uint64_t(r.rlim_cur) : 0;
    };
    return memoryBudgetOf(physical, group, limitOf(RLIMIT_AS), limitOf(RLIMIT_DATA));
}

int32_t largestFittingSize(int32_t known, int32_t over, const std::function<bool(int32_t size)>& fits) {
    while (over - known > 1) {
        const int32_t mid = known + (over - known) / 2;
        (fits(mid) ? known : over) = mid;
    }
    return known;
}

void checkMemoryBudget(const MergeLoad& load, const MemoryBudget& budget, const LoadAt& at) {
    const uint64_t need = estimatePeakBytes(load);
    if (need <= budget.bytes) return;
    // The largest long side within the budget: the estimate grows with the size.
    const int32_t asked = std::max(load.merged.width, load.merged.height);
    const int32_t fits =
        largestFittingSize(0, asked, [&](int32_t side) { return estimatePeakBytes(at(side)) <= budget.bytes; });
    const std::string names = load.presets.size() == 1 ? "\"" + load.presets[0].displayName() + "\""
                                                        : std::to_string(load.presets.size()) + " presets";
    const std::string advice = fits >= kSmallestSize ? "give --size " + std::to_string(fits) + " or less"
                                                     : "no size of these photos fits; merge fewer of them";
    throw std::runtime_error("merging " + std::to_string(load.photos) + " photos of " +
                             std::to_string(load.merged.width) + " x " + std::to_string(load.merged.height) +
                             " pixels with " + names + " needs about " + memoryInWords(need) +
                             " of memory, more than this run's budget of " + memoryInWords(budget.bytes) +
                             " (three quarters of " + budget.source + "); " + advice);
}

}  // namespace cli
