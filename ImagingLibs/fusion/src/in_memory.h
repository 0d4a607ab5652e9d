// The second stage's entries with the two-stage mode given by the caller, as the driver runs them; the public
// fuse_in_memory and analyse_luma_bands read it from the calling thread's flag instead.
#pragma once

#include <cstddef>
#include <functional>

#include "fusion/fusion.h"
#include "pyramid_levels.h"

namespace fusion_detail {

// One measured luma band of the second stage: its threshold and the two images' mean weights inside it.
struct BandBlend {
    int32_t T;
    int32_t weight1;
    int32_t weight0;
};

// Level-0 pixels [firstPixel, endPixel) of a band's reference: the two images blended with the band's mean
// weights (their own weights far from T), on the 15-bit scale, written from `out` on.
void band_reference_rows(const BandBlend& band, int32_t spp, const int16_t* weights0, const int16_t* weights1,
                         const uint8_t* img0, const uint8_t* img1, size_t firstPixel, size_t endPixel, int16_t* out);

// One row of the band interpolation: each pixel between the rows of the two bands whose thresholds bracket
// its luma (bandRow[i] is band i's row of the level).
void interpolate_band_row(int32_t levelW, int32_t spp, const uint8_t* luma, const int32_t T[4],
                          const int16_t* const bandRow[4], int16_t* out);

// The luma-band references of the second stage without their finest level: level 0 of a reference is a
// per-pixel blend of the two images' level 0, so the blend is built where its levels are needed and never
// kept, which leaves a quarter of a pyramid per band.
struct BandReferences {
    int32_t count = 0;                // measured bands, one reference each
    int32_t slotOfBand[4] = {};       // the reference a band reads (an unmeasured band reads its neighbour's)
    BandBlend blend[4] = {};          // per reference
    int32_t levels = 0;               // Laplacian levels 0 .. levels - 1, then the residual level `levels`
    size_t tailSamples = 0;           // samples of levels 1 .. levels of one reference
    int16_t* tails = nullptr;         // count x tailSamples

    // Geometry and the band-to-reference map from the analysis; `tails` is still to be given.
    static BandReferences of(const PyramidLevels& lv, int32_t levels, int32_t spp, const int32_t T[4],
                             const lumaBandMeans& means1, const lumaBandMeans& means0, const lumaBandRefs& refs,
                             size_t P);
    int16_t* tail(int32_t slot) const { return tails + static_cast<size_t>(slot) * tailSamples; }
};

// What the band references are built from: the two 8-bit image pyramids and the two weight pyramids (image i
// at i x P samples per channel), all still Gaussian.
struct BandSources {
    int32_t w, h, spp, wrap, threads;
    size_t P;
    const PyramidLevels* lv;
    const int16_t* weightPyramids;
    const uint8_t* imagePyramids;
};

// Level 1 of references firstSlot .. firstSlot + slots - 1, reduced from their level 0, whose rows are made as
// the reduce reads them and never kept; one hand-over to the workers for all of them.
void build_reference_level1(const BandSources& src, const BandReferences& refs, int32_t firstSlot, int32_t slots);
// Every level of the blend into `out` (a packed pyramid like the images'): for every pixel, the references'
// Laplacians (level 0's computed on the spot from the blend and their level 1) interpolated by the luma of
// `luma` (one image's pyramid). Turns the references' stored levels into Laplacians on the way, and calls
// levelDone(k) for k = 0, 1, ... as level k of the blend is done.
void blend_band_levels(const BandSources& src, const BandReferences& refs, const int32_t T[4], const uint8_t* luma,
                       int16_t* out, const std::function<void(int32_t level)>& levelDone);

// The band thresholds, means and reference offsets of the two images' pyramids, counted on `threads` threads.
// Negative when its work area cannot be had.
int32_t analyse_luma_bands(bool twoStage, int32_t threads, int32_t levels, int32_t w, int32_t h, int32_t spp,
                           const int16_t* weightPyramids, const uint8_t* imagePyramids, int32_t markLevel, int32_t T[4],
                           lumaBandMeans* means1, lumaBandMeans* means0, lumaBandRefs* refs);

int32_t fuse_in_memory(bool twoStage, int32_t n, const imageInfo* info, const optimParam* options,
                       const progressCallback& progress, const methodSettings* settings, int32_t wrap,
                       uint8_t* images, const uint8_t* maskBits, int16_t* accumulator, size_t workSize, uint8_t* work,
                       uint8_t* output, bool imagesAreScratch = false);

}  // namespace fusion_detail
