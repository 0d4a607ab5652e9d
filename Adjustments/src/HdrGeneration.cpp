#include "Adjustments/HdrGeneration.h"

#include <new>
#include <stdexcept>

#include "Adjustments/RelativeExposure.h"
#include "Foundation/NSException.h"
#include "tonemap/hdr_generate.h"

namespace adjustments {

std::vector<uint8_t> generateHdr(const app::SourceSet& set, const std::vector<float>& exposures,
                                 const MergeMessage& message) {
    if (static_cast<int32_t>(exposures.size()) != set.numImages || set.numImages < 1)
        throw std::invalid_argument("one relative exposure per photo is needed to merge");
    if (message) message("Merging images to HDR");
    return generateHdrWithFractions(set, exposures, [&message](float fraction) {
        if (message) message(hdrProgressMessage(fraction));
    });
}

std::vector<uint8_t> generateHdrWithFractions(const app::SourceSet& set, const std::vector<float>& exposures,
                                              const std::function<void(float)>& fraction, int32_t threads) {
    if (static_cast<int32_t>(exposures.size()) != set.numImages || set.numImages < 1)
        throw std::invalid_argument("one relative exposure per photo is needed to merge");
    std::vector<float> curve, dt(exposures);
    std::vector<uint8_t> hdr;
    try {
        curve.assign(256, 0.0f);
        hdr.assign(static_cast<std::size_t>(set.width) * static_cast<std::size_t>(set.height) * 4, 0);
    } catch (const std::bad_alloc&) {
        throw NSException("CorvantineException", "Out of memory during HDR generation");
    }
    progressCallback progress = [&fraction](int32_t*, float f) {
        if (fraction) fraction(f);
    };
    float statistics[3] = {0.0f, 0.0f, 0.0f};  // luminance figures the editor does not use
    int32_t rc = generate_hdr_threaded(threads, progress, 0, set.numImages, set.width, set.height, 3, 8, 0, curve.data(),
                                       dt.data(), set.bytes.data(), statistics, hdr.data(), -1.0f);
    if (rc < 0) NSException::raise("CorvantineException", "HDR generation failed with error code %d", rc);
    return hdr;
}

}  // namespace adjustments
