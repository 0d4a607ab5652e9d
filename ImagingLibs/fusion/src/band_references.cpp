// The second stage's luma-band references, kept from level 1 on: level 0 of each is rebuilt row by row where
// the blend reads it.
#include <vector>

#include "in_memory.h"
#include "pyramid_levels.h"
#include "row_bands.h"

namespace fusion_detail {

BandReferences BandReferences::of(const PyramidLevels& lv, int32_t levels, int32_t spp, const int32_t T[4],
                                  const lumaBandMeans& means1, const lumaBandMeans& means0, const lumaBandRefs& refs,
                                  size_t P) {
    BandReferences r;
    r.levels = levels;
    r.tailSamples = (lv.offset[levels + 1] - lv.offset[1]) * spp;
    const size_t pyramid = P * spp;
    for (int32_t i = 0; i < 4; ++i) {
        // The analysis numbers the references in band order, one pyramid apart.
        r.slotOfBand[i] = static_cast<int32_t>(static_cast<size_t>(refs.offset[i][0]) / pyramid);
        if (means0.value[i][0] >= 0 && means1.value[i][0] >= 0) {
            r.blend[r.slotOfBand[i]] = {T[i], means1.value[i][0], means0.value[i][0]};
            ++r.count;
        }
    }
    return r;
}

namespace {

int16_t* tail_level(const BandSources& src, const BandReferences& refs, int32_t slot, int32_t k) {
    return refs.tail(slot) + (src.lv->offset[k] - src.lv->offset[1]) * src.spp;
}

}  // namespace

void build_reference_level1(const BandSources& src, const BandReferences& refs, int32_t slot, int16_t* scratch) {
    const size_t w = static_cast<size_t>(src.w), rowSamples = w * src.spp;
    const uint8_t* img1 = src.imagePyramids + src.P * src.spp;
    run_large_row_bands(src.threads, src.h, rowSamples, [&](int32_t first, int32_t count) {
        band_reference_rows(refs.blend[slot], src.spp, src.weightPyramids, src.weightPyramids + src.P,
                            src.imagePyramids, img1, first * w, (first + count) * w, scratch + first * rowSamples);
        return count;
    });
    const PyramidLevels& lv = *src.lv;
    pyramid_reduce_into_threaded(src.threads, lv.w[0], lv.h[0], lv.w[1], lv.h[1], src.spp, src.wrap, scratch,
                                 tail_level(src, refs, slot, 1));
}

void interpolate_band_level0(const BandSources& src, const BandReferences& refs, const int32_t T[4],
                             const uint8_t* luma, int16_t* out) {
    const PyramidLevels& lv = *src.lv;
    const size_t w = static_cast<size_t>(src.w), rowSamples = w * src.spp;
    const uint8_t* img1 = src.imagePyramids + src.P * src.spp;
    run_large_row_bands(src.threads, src.h, rowSamples * refs.count, [&](int32_t first, int32_t count) {
        std::vector<int16_t> rows(static_cast<size_t>(refs.count) * rowSamples);
        const int16_t* bandRow[4];
        for (int32_t i = 0; i < 4; ++i) bandRow[i] = rows.data() + static_cast<size_t>(refs.slotOfBand[i]) * rowSamples;
        for (int32_t y = first; y < first + count; ++y) {
            for (int32_t slot = 0; slot < refs.count; ++slot) {
                int16_t* row = rows.data() + static_cast<size_t>(slot) * rowSamples;
                band_reference_rows(refs.blend[slot], src.spp, src.weightPyramids, src.weightPyramids + src.P,
                                    src.imagePyramids, img1, y * w, (y + 1) * w, row);
                subtract_expanded_row(lv.w[0], lv.w[1], lv.h[1], src.spp, src.wrap, tail_level(src, refs, slot, 1), y,
                                      row);
            }
            interpolate_band_row(src.w, src.spp, luma + y * rowSamples, T, bandRow, out + y * rowSamples);
        }
        return count;
    });
}

void finish_reference_tails(const BandSources& src, const BandReferences& refs) {
    const PyramidLevels& lv = *src.lv;
    for (int32_t slot = 0; slot < refs.count; ++slot)
        for (int32_t k = 1; k < refs.levels; ++k) {
            int16_t* fine = tail_level(src, refs, slot, k);
            int16_t* coarse = tail_level(src, refs, slot, k + 1);
            pyramid_reduce_into_threaded(src.threads, lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], src.spp, src.wrap,
                                         fine, coarse);
            pyramid_subtract_expanded_threaded(src.threads, lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], src.spp,
                                               src.wrap, coarse, fine);
        }
}

void interpolate_band_level_k(const BandSources& src, const BandReferences& refs, int32_t k, const int32_t T[4],
                              const uint8_t* luma, int16_t* out) {
    const PyramidLevels& lv = *src.lv;
    const size_t rowSamples = static_cast<size_t>(lv.w[k]) * src.spp;
    run_large_row_bands(src.threads, lv.h[k], rowSamples, [&](int32_t first, int32_t count) {
        for (int32_t y = first; y < first + count; ++y) {
            const size_t row = static_cast<size_t>(y) * rowSamples;
            const int16_t* bandRow[4];
            for (int32_t i = 0; i < 4; ++i) bandRow[i] = tail_level(src, refs, refs.slotOfBand[i], k) + row;
            interpolate_band_row(lv.w[k], src.spp, luma + row, T, bandRow, out + row);
        }
        return count;
    });
}

}  // namespace fusion_detail
