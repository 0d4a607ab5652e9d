// The second stage's luma-band references, kept from level 1 on: level 0 of each is rebuilt row by row where
// the blend reads it.
#include <algorithm>
#include <functional>
#include <vector>

#include "in_memory.h"
#include "pyramid_levels.h"
#include "row_bands.h"

namespace fusion_detail {

// Builds per-band references for a blend over luma bands, in three steps. `of` maps each of the
// four bands to a reference slot and keeps blend parameters for the bands that have usable means.
// `build_reference_level1` then fills each reference's stored level 1 from level-0 rows that are
// computed and never stored. `blend_band_levels` finishes each reference's pyramid, interpolates
// the bands at every level into `out` and reports each level through `levelDone`. All three
// address a reference's levels 1 to `levels` through `tail_level`, as offsets from level 1 within
// that reference's tail.
BandReferences BandReferences::of(const PyramidLevels& lv, int32_t levels, int32_t spp, const int32_t T[4],
                                  const lumaBandMeans& means1, const lumaBandMeans& means0, const lumaBandRefs& refs,
                                  size_t P) {
    BandReferences r;
    r.levels = levels;
    // Samples from level 1 through level `levels`: with level 1 at offset 100, level `levels + 1`
    // at offset 130 and spp 3, the tail holds 90 samples.
    r.tailSamples = (lv.offset[levels + 1] - lv.offset[1]) * spp;
    const size_t pyramid = P * spp;
    for (int32_t i = 0; i < 4; ++i) {
        // The analysis numbers the references in band order, one pyramid apart.
        r.slotOfBand[i] = static_cast<int32_t>(static_cast<size_t>(refs.offset[i][0]) / pyramid);
        // A band with a negative mean in either image gets no blend entry and does not add to
        // `count`.
        if (means0.value[i][0] >= 0 && means1.value[i][0] >= 0) {
            r.blend[r.slotOfBand[i]] = {T[i], means1.value[i][0], means0.value[i][0]};
            ++r.count;
        }
    }
    return r;
}

namespace {

int16_t* tail_level(const BandSources& src, const BandReferences& refs, int32_t slot, int32_t k) {
    // Level-1 storage starts the tail, so level k lies at its pyramid offset less level 1's.
    return refs.tail(slot) + (src.lv->offset[k] - src.lv->offset[1]) * src.spp;
}

}  // namespace

void build_reference_level1(const BandSources& src, const BandReferences& refs, int32_t firstSlot, int32_t slots) {
    const PyramidLevels& lv = *src.lv;
    const size_t w = static_cast<size_t>(src.w), rowSamples = w * src.spp;
    const uint8_t* img1 = src.imagePyramids + src.P * src.spp;
    std::vector<RowJob> jobs;
    for (int32_t slot = firstSlot; slot < firstSlot + slots; ++slot) {
        int16_t* level1 = tail_level(src, refs, slot, 1);
        // One job per slot over the level-1 rows; `slot` and `level1` are copied so that each job
        // keeps its own reference.
        jobs.push_back({lv.h[1], static_cast<size_t>(lv.w[1]) * src.spp * 8, [&, slot, level1](int32_t first, int32_t count) {
                            // The band's level-0 rows, made as the reduce reads them.
                            const auto make = [&](int32_t y, int16_t* row) {
                                band_reference_rows(refs.blend[slot], src.spp, src.weightPyramids,
                                                    src.weightPyramids + src.P, src.imagePyramids, img1, y * w,
                                                    (y + 1) * w, row);
                            };
                            FineRows<int16_t, decltype(make)> fine(rowSamples, make);
                            for (int32_t y = first; y < first + count; ++y) {
                                // Level-1 row y reads level-0 rows 2y-1, 2y and 2y+1, clamped at
                                // the edges: y = 0 reads rows 0, 0 and 1, and with h = 5, y = 2
                                // reads rows 3, 4 and 4.
                                const int32_t yc = 2 * y, yn = yc > 0 ? yc - 1 : 0, ys = yc + 1 < src.h ? yc + 1 : yc;
                                const int16_t* rowN = fine.row(yn);
                                const int16_t* rowM = fine.row(yc);
                                const int16_t* rowS = fine.row(ys);
                                reduce_row_i16(lv.w[0], lv.h[0], lv.w[1], src.spp, src.wrap, y, rowN, rowM, rowS,
                                               level1 + static_cast<size_t>(y) * lv.w[1] * src.spp);
                            }
                            return count;
                        }});
    }
    run_row_jobs(src.threads, jobs);
}

void blend_band_levels(const BandSources& src, const BandReferences& refs, const int32_t T[4], const uint8_t* luma,
                       int16_t* out, const std::function<void(int32_t level)>& levelDone) {
    const PyramidLevels& lv = *src.lv;
    const int32_t top = refs.levels, spp = src.spp;
    const size_t w = static_cast<size_t>(src.w), rowSamples = w * spp;
    const uint8_t* img1 = src.imagePyramids + src.P * spp;
    // Level 0 of the blend: each row of each reference made on the spot from the two images and turned into its
    // Laplacian with the reference's level 1, still Gaussian.
    const RowJob level0{src.h, rowSamples * refs.count, [&](int32_t first, int32_t count) {
                            // One row per reference, allocated once for the band of rows and
                            // reused for every y.
                            std::vector<int16_t> rows(static_cast<size_t>(refs.count) * rowSamples);
                            const int16_t* bandRow[4];
                            for (int32_t i = 0; i < 4; ++i)
                                bandRow[i] = rows.data() + static_cast<size_t>(refs.slotOfBand[i]) * rowSamples;
                            for (int32_t y = first; y < first + count; ++y) {
                                for (int32_t slot = 0; slot < refs.count; ++slot) {
                                    int16_t* row = rows.data() + static_cast<size_t>(slot) * rowSamples;
                                    band_reference_rows(refs.blend[slot], spp, src.weightPyramids,
                                                        src.weightPyramids + src.P, src.imagePyramids, img1, y * w,
                                                        (y + 1) * w, row);
                                    // Level 1 must still be Gaussian here, so the level-0 job has
                                    // to run before level 1 is made into its Laplacian.
                                    subtract_expanded_row(lv.w[0], lv.w[1], lv.h[1], spp, src.wrap,
                                                          tail_level(src, refs, slot, 1), y, row);
                                }
                                interpolate_band_row(src.w, spp, luma + y * rowSamples, T, bandRow, out + y * rowSamples);
                            }
                            return count;
                        }};
    const auto interpolate = [&](int32_t k) {
        const size_t levelRow = static_cast<size_t>(lv.w[k]) * spp;
        const uint8_t* lumaK = luma + lv.offset[k] * spp;
        int16_t* outK = out + lv.offset[k] * spp;
        return RowJob{lv.h[k], levelRow, [&, k, levelRow, lumaK, outK](int32_t first, int32_t count) {
                          for (int32_t y = first; y < first + count; ++y) {
                              const size_t row = static_cast<size_t>(y) * levelRow;
                              const int16_t* bandRow[4];
                              // From level 1 up, the bands are read straight from each reference's
                              // stored level.
                              for (int32_t i = 0; i < 4; ++i) bandRow[i] = tail_level(src, refs, refs.slotOfBand[i], k) + row;
                              interpolate_band_row(lv.w[k], spp, lumaK + row, T, bandRow, outK + row);
                          }
                          return count;
                      }};
    };
    // Hand-over s reduces level s of every reference and turns level s - 1 into its Laplacian (level s is then
    // whole, and level 0 has read level 1 in the first hand-over). A level is blended in the hand-over after its
    // Laplacian is done; the coarsest stays Gaussian and is blended once reduced. Levels are reported in order.
    const auto readyAt = [top](int32_t k) { return k == 0 ? 1 : (k < top ? k + 2 : std::max(1, top)); };
    // With top = 3, readyAt gives level 0 at hand-over 1, level 1 at 3, level 2 at 4 and level 3
    // at 3. With top = 1, levels 0 and 1 are both ready at hand-over 1, and no reduce or subtract
    // is run.
    std::vector<char> queued(static_cast<size_t>(top) + 1, 0), done(static_cast<size_t>(top) + 1, 0);
    int32_t reported = 0;
    // Hand-overs continue until every level has been reported, which takes top + 1 of them when
    // top ≥ 2.
    for (int32_t s = 1; reported <= top; ++s) {
        std::vector<RowJob> jobs;
        std::vector<int32_t> blending;
        for (int32_t slot = 0; slot < refs.count; ++slot) {
            // The coarsest level is never reduced further.
            if (s < top)
                jobs.push_back(reduce_into_job(lv.w[s], lv.h[s], lv.w[s + 1], lv.h[s + 1], spp, src.wrap,
                                               tail_level(src, refs, slot, s), tail_level(src, refs, slot, s + 1)));
            // Level 0 is never made into a Laplacian in storage. Level s - 1 needs level s whole,
            // which the previous hand-over's reduce has made.
            if (s - 1 >= 1 && s - 1 < top)
                jobs.push_back(subtract_expanded_job(lv.w[s - 1], lv.h[s - 1], lv.w[s], lv.h[s], spp, src.wrap,
                                                     tail_level(src, refs, slot, s), tail_level(src, refs, slot, s - 1)));
        }
        for (int32_t k = 0; k <= top; ++k)
            if (!queued[k] && readyAt(k) <= s) {
                jobs.push_back(k == 0 ? level0 : interpolate(k));
                queued[k] = 1;
                blending.push_back(k);
            }
        run_row_jobs(src.threads, jobs);
        // A level counts as done only after the whole batch has run. Reporting then advances over
        // the contiguous run of done levels, so levels are reported in order even when they are
        // blended out of order.
        for (int32_t k : blending) done[k] = 1;
        while (reported <= top && done[reported]) levelDone(reported++);
    }
}

}  // namespace fusion_detail
