#include "SizeBudget.h"

#include <stdexcept>
#include <string>

#include "ImageFiles.h"
#include "MemoryBudget.h"
#include "Options.h"
#include "Adjustments/EffectPresets.h"
#include "Roads.h"
#include "app/BracketPlan.h"
#include "core/band_runner.h"
#include "device/SyntheticScene.h"
#include "device/SimulatedCamera.h"
#include "device/VirtualCamera.h"

namespace cli {
namespace {

// Threads the app starts besides the merge's: measured 22 in all on 8 processors.
constexpr int32_t kAppThreads = 12;
// What the app holds besides its merge (its screens, views and drawing): measured up to 8 MB over the merge's
// estimate at --size 64 to 512, rounded up.
constexpr uint64_t kAppScreensBytes = uint64_t{16} << 20;

uint64_t heldPixels(int32_t photos, const app::SourceSize& each) {
    return uint64_t(photos) * uint64_t(each.width) * uint64_t(each.height);
}

}  // namespace

void checkSizeBudget(int32_t size, int32_t photos, const char* verb, const SizeAt& at) {
    const app::SourceSize each = at(size);
    const uint64_t held = heldPixels(photos, each);
    if (held <= kMaxMergedPixels) return;
    // The largest size within the budget: the pixels held grow with the size.
    const int32_t fits = largestFittingSize(kSmallestSize, size, [&](int32_t s) {
        return heldPixels(photos, at(s)) <= kMaxMergedPixels;
    });
    throw std::runtime_error("--size " + std::to_string(size) + " would " + verb + " " + std::to_string(photos) +
                             " photos of " + std::to_string(each.width) + " x " + std::to_string(each.height) +
                             " pixels (" + megapixels(held) + " megapixels); at most " + megapixels(kMaxMergedPixels) +
                             " megapixels are merged at once (give --size " + std::to_string(fits) + " or less)");
}

std::string checkAppMemory(int32_t size) {
    const int32_t count = builtInBracketCount();
    std::vector<EffectPreset> presets;
    try {
        presets = adjustments::loadEffectPresets(presetFolder());
    } catch (const std::exception&) {
        presets = {adjustments::naturalPreset()};  // the app says what is wrong with its presets itself
    }
    const auto loadOf = [&](app::SourceSize still, int32_t longSide) {
        MergeLoad load{count, uint64_t(count) * uint64_t(still.width) * uint64_t(still.height),
                       app::sourceSetSize(still.width, still.height, longSide), presets, true,
                       imaging_core::processor_count()};
        return load;
    };
    // The camera's stills are 4:3 at the size asked, and the set is merged at that size.
    const LoadAt at = [&](int32_t side) { return loadOf({side, side * 3 / 4}, side); };
    const device::CameraLimits own;
    const MergeLoad load = size > 0 ? at(size) : loadOf({own.stillWidth, own.stillHeight}, app::kSourceLongSide);
    // The app's own threads (the camera's frames, the dispatch queues' workers) come besides the merge's.
    MemoryBudget budget = memoryBudget(kAppThreads);
    budget.besides = kAppScreensBytes;
    // The app's editor merges on every processor: it takes no --threads to advise.
    checkMemoryBudget(load, budget, at, {kSmallestAppSize, "not even --size " + std::to_string(kSmallestAppSize) + " fits", false});
    return memoryProgress(load, budget);
}

int32_t builtInBracketCount() {
    const device::RadianceMap scene = device::makeInteriorScene(96, 72);
    const device::ExposureRange range = device::VirtualCamera().meter(scene);
    return app::planBracket(range.shortest, range.longest).count;
}

}  // namespace cli
