/*
 * Runs a whole merge, from source photos to one rendered picture per requested preset, reporting
 * progress at each step. Photos are packed, or taken from job.packedSet, then aligned in place
 * when asked, and merged to HDR only when some preset tone-maps. Each preset is then rendered at
 * the packed set's size with no adjustments. Progress goes out as a step, a fraction from 0 to 1
 * and, while rendering, the preset's name, with each step reporting 0 at its start and 1 at its
 * end.
 */
#include "Adjustments/MergeJob.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "Adjustments/HdrGeneration.h"
#include "app/Alignment.h"
#include "tonemap/records.h"

namespace adjustments {

MergeResult runMergeJob(const MergeJob& job, const MergeProgressSink& progress) {
    if (job.photos.empty()) throw std::invalid_argument("a merge needs at least one photo");
    if (job.presets.empty()) throw std::invalid_argument("a merge needs at least one preset to render");
    if (job.exposures.size() != job.photos.size())
        throw std::invalid_argument("one relative exposure per photo is needed to merge");
    // The requested count is turned into the one thread count every step uses.
    const int32_t threads = imaging_core::requested_thread_count(job.threadCount);
    auto report = [&progress](MergeStep step, float fraction, const std::string& preset = {}) {
        if (progress) progress({step, fraction, preset});
    };

    report(MergeStep::Packing, 0.0f);
    app::SourceSet set = job.packedSet ? job.packedSet() : app::packSourceSet(job.photos, job.size, threads);
    // The packed set must hold one photo per job photo, since exposures are matched to photos by
    // position.
    if (set.numImages != static_cast<int32_t>(job.photos.size()))
        throw std::invalid_argument("the packed set holds " + std::to_string(set.numImages) + " photos, not " +
                                    std::to_string(job.photos.size()));
    // Called once packing has succeeded, before any alignment.
    if (job.packed) job.packed();
    report(MergeStep::Packing, 1.0f);

    if (job.align) {
        report(MergeStep::Aligning, 0.0f);
        app::alignSourceSet(set, threads, [&report](float f) { report(MergeStep::Aligning, f); });
        report(MergeStep::Aligning, 1.0f);
    }

    std::vector<uint8_t> hdr;
    // Fusion presets need no HDR, so a job made only of fusion presets skips the merge.
    const bool needsHdr = std::any_of(job.presets.begin(), job.presets.end(), isToneMapping);
    if (needsHdr) {
        report(MergeStep::MergingHdr, 0.0f);
        hdr = generateHdrWithFractions(
            set, job.exposures, [&report](float f) { report(MergeStep::MergingHdr, f); }, threads);
        report(MergeStep::MergingHdr, 1.0f);
    }

    MergeResult result;
    result.width = set.width;
    result.height = set.height;
    // hdr is passed only when it was made; capture points at set and hdr, which outlive the loop.
    const CaptureData capture{&set, needsHdr ? &hdr : nullptr, set.width, set.height};
    for (const EffectPreset& preset : job.presets) {
        report(MergeStep::Rendering, 0.0f, preset.displayName());
        // Renderings come out in the order of job.presets; the capture is already at the rendering
        // size, so nothing is resized.
        result.renderings.push_back(finalProcessing(capture, preset, set.width, set.height, AdjustmentValues{}, threads));
        report(MergeStep::Rendering, 1.0f, preset.displayName());
    }
    return result;
}

}  // namespace adjustments
