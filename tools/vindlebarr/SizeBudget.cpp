#include "SizeBudget.h"

#include <stdexcept>
#include <string>

#include "ImageFiles.h"
#include "MemoryBudget.h"
#include "Options.h"
#include "app/BracketPlan.h"
#include "device/SyntheticScene.h"
#include "device/VirtualCamera.h"

namespace cli {
namespace {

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

int32_t builtInBracketCount() {
    const device::RadianceMap scene = device::makeInteriorScene(96, 72);
    const device::ExposureRange range = device::VirtualCamera().meter(scene);
    return app::planBracket(range.shortest, range.longest).count;
}

}  // namespace cli
