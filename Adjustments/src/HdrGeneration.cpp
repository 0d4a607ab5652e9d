/*
 * Merges a set of exposures into one HDR picture of 4 bytes per pixel. generateHdr and
 * generateHdrWithFractions adapt progress reporting, as text messages or as bare fractions, to the
 * engine's progressCallback. generateHdrFromPhotos checks the input, allocates the output and a
 * 256-entry curve, and calls either an injected merge function or generate_hdr_threaded. Running
 * out of memory and negative engine codes both become NSExceptions.
 */
#include "Adjustments/HdrGeneration.h"

#include <new>
#include <stdexcept>

#include "Adjustments/RelativeExposure.h"
#include "Foundation/NSException.h"
#include "tonemap/hdr_generate.h"

namespace adjustments {

std::vector<uint8_t> generateHdr(const app::SourceSet& set, const std::vector<float>& exposures,
                                 const MergeMessage& message) {
    // Exactly one exposure per photo; generateHdrFromPhotos repeats this check for callers that
    // reach it directly.
    if (static_cast<int32_t>(exposures.size()) != set.numImages || set.numImages < 1)
        throw std::invalid_argument("one relative exposure per photo is needed to merge");
    if (message) message("Merging images to HDR");
    return generateHdrWithFractions(set, exposures, [&message](float fraction) {
        if (message) message(hdrProgressMessage(fraction));
    });
}

std::vector<uint8_t> generateHdrWithFractions(const app::SourceSet& set, const std::vector<float>& exposures,
                                              const std::function<void(float)>& fraction, int32_t threads) {
    // The engine's int32_t* argument is dropped; an empty fraction function leaves progress
    // silent.
    progressCallback progress = [&fraction](int32_t*, float f) {
        if (fraction) fraction(f);
    };
    return generateHdrFromPhotos(set.bytes.data(), set.numImages, set.width, set.height, exposures, progress, threads);
}

std::vector<uint8_t> generateHdrFromPhotos(const uint8_t* photos, int32_t numImages, int32_t width, int32_t height,
                                           const std::vector<float>& exposures, const progressCallback& progress,
                                           int32_t threads, const HdrMergeCall& call) {
    if (static_cast<int32_t>(exposures.size()) != numImages || numImages < 1)
        throw std::invalid_argument("one relative exposure per photo is needed to merge");
    if (!photos || width < 1 || height < 1) throw std::invalid_argument("there are no photos to merge");
    // dt is a copy, so the engine gets a writable array without touching the caller's exposures.
    std::vector<float> curve, dt(exposures);
    std::vector<uint8_t> hdr;
    // Only allocation failures are converted here; a 1000 x 1000 merge needs 4,000,000 bytes of
    // output.
    try {
        curve.assign(256, 0.0f);
        hdr.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        throw NSException("CorvantineException", "Out of memory during HDR generation");
    }
    float statistics[3] = {0.0f, 0.0f, 0.0f};  // luminance figures the editor does not use
    const int32_t rc =
        call ? call(progress, numImages, width, height, curve.data(), dt.data(), photos, statistics, hdr.data())
             : generate_hdr_threaded(threads, progress, 0, numImages, width, height, 3, 8, 0, curve.data(), dt.data(),
                                     photos, statistics, hdr.data(), -1.0f);
    // Only negative codes count as failures; the code is put into the message.
    if (rc < 0) NSException::raise("CorvantineException", "HDR generation failed with error code %d", rc);
    return hdr;
}

}  // namespace adjustments
