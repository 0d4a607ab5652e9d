// The merge of a bracket as one job: pack the decoded photos, align them, merge them to HDR data when a
// tone-mapping preset asks for it, and render every preset. The command-line driver and the editor run the
// same job; reading the files before it and writing the pictures after it are theirs.
//
//   MergeJob job{.photos = stills, .exposures = exposuresFromStops({-1, 0, 1}), .presets = presets};
//   MergeResult r = runMergeJob(job, [](const MergeProgress& p) { show(p.step, p.fraction); });
//   // r.renderings[i] is presets[i] at r.width x r.height
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Adjustments/EditorImage.h"
#include "app/SourceSet.h"
#include "tonemap/effect_preset.h"

namespace adjustments {

enum class MergeStep { Packing, Aligning, MergingHdr, Rendering };

// One progress report: the step, how far it is (0 when it starts .. 1 when it is done), and for Rendering the
// preset's name.
struct MergeProgress {
    MergeStep step = MergeStep::Packing;
    float fraction = 0.0f;
    std::string preset;
};

// Receives the job's progress; may be called from the engines' worker threads, one call at a time per step.
using MergeProgressSink = std::function<void(const MergeProgress&)>;

struct MergeJob {
    std::vector<app::StillPixels> photos;  // the bracket, decoded; borrowed until `packed` is called
    std::function<void()> packed;          // called once the photos are copied into the job's own set (may be null)
    // When set, gives the photos already packed at `size` (a caller that packs each photo as it is decoded),
    // and the job packs nothing; it is called once, where the job would pack.
    std::function<app::SourceSet()> packedSet;
    std::vector<float> exposures;          // relative exposure per photo (larger = brighter)
    int32_t threadCount = 0;               // workers of every engine; 0 takes the processor count (at most 32)
    int32_t size = app::kSourceLongSide;   // long side of the merged photo
    bool align = true;
    std::vector<EffectPreset> presets;     // rendered in this order
};

struct MergeResult {
    int32_t width = 0;  // size of every rendering: the aligned, cropped photos
    int32_t height = 0;
    std::vector<EditorImage> renderings;  // one per preset, in the job's order
};

// Runs the job on the caller's thread. Throws std::invalid_argument for a job without photos or presets or
// with a different number of exposures than photos, and what the steps throw (alignment and HDR failures as
// NSException "CorvantineException", a preset that cannot be rendered as std::runtime_error).
MergeResult runMergeJob(const MergeJob& job, const MergeProgressSink& progress);

}  // namespace adjustments
