// Geometry of a packed pyramid and the smoothing expansion shared by accumulation and collapse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "fusion/fusion.h"
#include "row_bands.h"

namespace fusion_detail {

constexpr int32_t kMaxLevels = 40;

// Level sizes by ceiling halving and their offsets in samples of one channel (multiply by c for c channels).
struct PyramidLevels {
    int32_t w[kMaxLevels] = {};
    int32_t h[kMaxLevels] = {};
    size_t offset[kMaxLevels] = {};
};

inline void pyramid_levels(int32_t w, int32_t h, int32_t L, PyramidLevels* lv) {
    size_t off = 0;
    for (int32_t k = 0; k <= L && k < kMaxLevels; ++k) {
        lv->w[k] = w;
        lv->h[k] = h;
        lv->offset[k] = off;
        off += static_cast<size_t>(w) * h;
        w = w / 2 + w % 2;
        h = h / 2 + h % 2;
    }
}

// Fine rows made on the spot for a reduce, which reads rows 2y - 1, 2y and 2y + 1 for coarse row y: three rows
// held in turn, the oldest replaced, so that the row two coarse rows share is made once. make(y, row) writes
// fine row y.
template <typename T, class Make>
class FineRows {
public:
    FineRows(size_t rowSamples, const Make& make) : rowSamples_(rowSamples), rows_(3 * rowSamples), make_(make) {}

    const T* row(int32_t y) {
        int32_t oldest = 0;
        for (int32_t i = 0; i < 3; ++i) {
            if (held_[i] == y) return rows_.data() + i * rowSamples_;
            if (held_[i] < held_[oldest]) oldest = i;
        }
        T* r = rows_.data() + oldest * rowSamples_;
        make_(y, r);
        held_[oldest] = y;
        return r;
    }

private:
    size_t rowSamples_;
    std::vector<T> rows_;
    const Make& make_;
    int32_t held_[3] = {-1, -1, -1};
};

// Writes into out[x * c + s] the smoothing expansion of the unsigned 16-bit coarse level at fine row y, for
// fine columns 0..fw-1 (truncated to unsigned integers).
void smooth_expand_row(const uint16_t* coarse, int32_t cw, int32_t ch, int32_t c, int32_t wrap, int32_t y,
                       int32_t fw, int32_t* out);

// The steps of the fusion pass with a worker count: each splits its output rows over up to `threads` workers
// when the level is large enough (row results do not depend on the split); the public functions of the
// same names run them with one.
int32_t reduce_any_threaded(int32_t threads, int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH,
                            int32_t c, int32_t bits, int32_t wrap, size_t fineOffset, size_t coarseOffset,
                            void* buffer);
// The reduce of reduce_any_threaded as a stage of rows (bits 8, 16 or 32), for run_row_jobs.
RowJob reduce_any_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t bits,
                      int32_t wrap, size_t fineOffset, size_t coarseOffset, void* buffer);
// `rows` rows of 8- or 16-bit samples onto the 15-bit scale of the image pyramid.
void scale_shot_rows(int32_t bitsIn, size_t rowSamples, const uint8_t* src, uint16_t* dst, int32_t rows);
// The first reduce of a shot's 15-bit pyramid read from the shot's own 8- or 16-bit rows, scaled as they are
// read: the same coarse level as from the scaled level 0, which is never written.
RowJob reduce_shot_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t bitsIn,
                       int32_t wrap, const uint8_t* shot, uint16_t* coarse);
// The pass of all n shots in memory, the last shot first. Shot i's weight plane (at plane i of weightPlanes, each
// w x h weights) is level 0 of its weight pyramid, which reduces in place from it over the next plane; the image
// pyramid's level 0 is the shot's own 8- or 16-bit rows, read scaled (with no band level, L = 0, it is scaled
// into `pyramids`, which holds one pyramid of w x h x c samples). `prepare` holds stages that touch neither
// pyramid (the accumulator's fill): they run in the first hand-over. Each stage of a shot reduces both pyramids
// by a level and accumulates the band level below as soon as it exists; the stages of several shots share a
// hand-over to the workers, each accumulator level still receiving the shots in order. shotDone(i) follows shot
// i's residual, in the order the shots are taken.
int32_t accumulate_shots_in_memory(int32_t threads, int32_t n, int32_t L, int32_t w, int32_t h, int32_t c,
                                   int32_t bitsIn, int32_t weightBits, int32_t wrap, const uint8_t* shots,
                                   const std::vector<RowJob>& prepare, void* weightPlanes, uint16_t* pyramids,
                                   uint16_t* accumulator, const std::function<void(int32_t shot)>& shotDone);
int32_t build_weight_pyramid_threaded(int32_t threads, int32_t L, int32_t w, int32_t h, int32_t weightBits,
                                      int32_t wrap, void* buffer);
int32_t accumulate_image_threaded(int32_t threads, int32_t L, int32_t w, int32_t h, int32_t c,
                                  int32_t accumulatorBits, int32_t weightBits, int32_t wrap, const void* weightPyramid,
                                  FILE* fpPyramPoids, uint8_t* readBuffer, uint16_t* imagePyramid, void* accumulator);
// The detail boost tables of a collapse over L levels: one per distinct positive gain, made ahead of the
// collapse so that filling them can share a hand-over with other work.
struct BoostTables {
    float sharpness = 0.0f;  // the sharpness they are for
    int32_t L = -1;
    std::vector<int32_t> tableOf;  // per level, its table, or -1 for none
    std::vector<float> gains;      // per table
    std::vector<std::vector<int32_t>> tables;
};
// Sizes the tables for `sharpness` over L levels; false when out of memory.
bool size_boost_tables(float sharpness, int32_t L, BoostTables* tables);
// Fills sized tables, as a stage of rows.
RowJob fill_boost_tables_job(BoostTables* tables);
// `made`: tables filled ahead, used when they are for this sharpness and L; otherwise the collapse makes its own.
int32_t collapse_and_finish_threaded(int32_t threads, methodSettings* settings, int32_t L, int32_t w, int32_t h,
                                     int32_t spp, int32_t outputBits, int32_t accumulatorBits, int32_t rowStrideOut,
                                     int32_t channelOrder, int32_t wrap, void* accumulator, void* output,
                                     const BoostTables* made = nullptr);

// Coarse row y of the 16-bit signed reduce from its fine rows 2y - 1, 2y and 2y + 1 (the edge rows repeated at
// the top and bottom), wherever those rows lie.
void reduce_row_i16(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t c, int32_t wrap, int32_t y,
                    const int16_t* rowN, const int16_t* rowM, const int16_t* rowS, int16_t* out);
// Fine row y of the coarse level's expansion into `row` (c is 1 or 3; other layouts are left alone, as by the
// whole-level step).
void expand_row_i16(int32_t fineW, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap, const int16_t* coarse,
                    int32_t y, int16_t* row);
// The 16-bit signed and 8-bit reduces and the subtraction of the expansion as stages of rows for run_row_jobs.
RowJob reduce_into_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                       const int16_t* fine, int16_t* coarse);
RowJob reduce_u8_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                     uint8_t* fine, uint8_t* coarse);
RowJob subtract_expanded_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                             const int16_t* coarse, int16_t* fine);
// Subtracts fine row y of the coarse level's expansion from `row` (fineW x c samples; c is 1 or 3), as
// pyramid_subtract_expanded does for that row.
void subtract_expanded_row(int32_t fineW, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                           const int16_t* coarse, int32_t y, int16_t* row);
int32_t pyramid_expand_threaded(int32_t threads, int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH,
                                int32_t c, int32_t wrap, const int16_t* coarse, int16_t* fine);
int32_t pyramid_subtract_expanded_u8_threaded(int32_t threads, int32_t fineW, int32_t fineH, int32_t coarseW,
                                              int32_t coarseH, int32_t c, int32_t wrap, const uint8_t* coarse,
                                              uint8_t* fine);

}  // namespace fusion_detail
