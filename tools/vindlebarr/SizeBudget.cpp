#include "SizeBudget.h"

#include <stdexcept>
#include <string>

#include "ImageFiles.h"
#include "app/BracketPlan.h"
#include "device/SyntheticScene.h"
#include "device/VirtualCamera.h"

namespace cli {
namespace {

constexpr int32_t kSmallestSize = 16;

uint64_t heldPixels(int32_t photos, const app::SourceSize& each) {
    return uint64_t(photos) * uint64_t(each.width) * uint64_t(each.height);
}

}  // namespace

void checkSizeBudget(int32_t size, int32_t photos, const char* verb, const SizeAt& at) {
    const app::SourceSize each = at(size);
    const uint64_t held = heldPixels(photos, each);
    if (held <= kMaxMergedPixels) return;
    // The largest size within the budget: the pixels held grow with the size.
    int32_t fits = kSmallestSize, over = size;
    while (over - fits > 1) {
        const int32_t mid = fits + (over - fits) / 2;
        (heldPixels(photos, at(mid)) <= kMaxMergedPixels ? fits : over) = mid;
    }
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
