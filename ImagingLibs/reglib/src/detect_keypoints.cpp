// Keypoint detector: determinant-of-Hessian responses of three box-filter sizes, 26-neighbour extrema of the
// middle size, a sub-pixel Newton step, and tolerances that tighten while the scan runs ahead of its share.
// Here on the caller's thread, band after band, so that a scan that fills up early skips the remaining rows.
#include <memory>
#include <new>
#include <vector>

#include "detector.h"
#include "reglib/keypoints.h"

using namespace reglib_internal;

namespace {
constexpr int32_t kBandRows = 64;
}

int32_t detect_keypoints(int32_t octaves, int32_t width, int32_t height, int32_t limit, int32_t xOffset,
                         int32_t yOffset, const uint8_t* luma, int32_t /*reserved*/, int32_t* xOut, int32_t* yOut,
                         int32_t* codeOut, float* descriptorOut) {
    if (octaves < 1 || width < 2 * kResponseBorder + 3 || height < 2 * kResponseBorder + 3 || limit < 0) return 0;
    std::unique_ptr<uint32_t[]> integral;
    int32_t count = 0;
    try {
        // Every entry is written before it is read: no need to clear it.
        integral.reset(new uint32_t[static_cast<int64_t>(width) * height]);
        build_integral(luma, width, height, integral.get());
        KeypointScan scan(width, height, octaves, limit, xOut, yOut, codeOut);
        BandScratch scratch;
        std::vector<Extremum> found;
        for (const Band& b : plan_bands(width, height, octaves, kBandRows)) {
            find_band_extrema(integral.get(), width, height, b, scratch, found);
            if (!scan.visit(b, found)) break;
        }
        count = scan.finish();
    } catch (const std::bad_alloc&) {
        return -4;
    }
    build_descriptors(count, width, xOut, yOut, codeOut, integral.get(), descriptorOut);
    for (int32_t i = 0; i < count; ++i) {
        xOut[i] += xOffset;
        yOut[i] += yOffset;
    }
    return count;
}
