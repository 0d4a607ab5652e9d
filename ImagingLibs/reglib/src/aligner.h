// The registration driver's working state and its stages, shared by the files of the driver:
//   detect_all.cpp      keypoints of every shot, tile by tile, over the threads
//   pair_pass.cpp       matches and one transform per neighbouring pair
//   repair_passes.cpp   link and refine passes over the pairs that kept their matches (perspective model)
//   common_area.cpp     chaining back to the reference, corner bounds and the crop-rectangle fit
//   warp_all.cpp        the warp of every shot and the packing at the output size
//   rt_align.cpp        the entry points and the acceptance of the crop
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "batch_pool.h"
#include "pooled_stages.h"
#include "reglib/reglib.h"

namespace reglib_internal {

// Keypoints of one detection, structure of arrays, room for kKeypointCapacity.
struct KeySet {
    std::vector<int32_t> x, y, code;
    std::vector<float> desc;
    int32_t count = 0;
    KeypointView view() const { return {count, x.data(), y.data(), code.data(), desc.data()}; }
    void reserve(int32_t n) {
        x.resize(n);
        y.resize(n);
        code.resize(n);
        desc.resize(static_cast<size_t>(n) * kDescriptorLength);
    }
};

// Pixel rectangle [x0, x1) x [y0, y1) of the source set read for one tile.
struct Window {
    int32_t x0, y0, x1, y1;
};

// Pixels read for tile t: the tile plus a 20-pixel overlap on every side that has room for it.
Window tile_window(const TileGrid& g, int32_t t, int32_t width, int32_t height);

// Match list under construction (five parallel arrays, count entries in use).
struct Matches {
    std::vector<int32_t> x1, y1, x2, y2;
    std::vector<float> score;
    int32_t count = 0;
    void reserve(int32_t n) {
        x1.resize(n);
        y1.resize(n);
        x2.resize(n);
        y2.resize(n);
        score.resize(n);
    }
};

inline constexpr float kIdentity8[8] = {1, 0, 0, 0, 1, 0, 0, 0};

// One alignment call: the tables of every stage, filled in the order rt_align runs them.
class Aligner {
public:
    Aligner(int32_t nThreads, int32_t wx, int32_t wy, int32_t perspective, int32_t n, int32_t width, int32_t height,
            int32_t spp, int32_t bps, const uint8_t* images, const progressCallback& progress)
        : nThreads_(clamp_thread_count(nThreads)), wx_(wx), wy_(wy), persp_(perspective != 0), n_(n), w_(width),
          h_(height), spp_(spp), bps_(bps), images_(images), progress_(progress),
          search_(std::max((width + height) >> 4, 20)) {}

    // Fitting half: everything up to the output size; the images are only read.
    int32_t estimate(bool keepFullSize, alignEstimate* out);
    // Warps every shot into the cropped frame of `e` and packs them at the start of `images`.
    int32_t warpAll(const alignEstimate& e, uint8_t* images);
    // The first step of estimate alone, for benchmarks: the tile grid and every shot's keypoints. Returns 0;
    // -1 for an empty image, -4 when memory runs out.
    int32_t detectKeypoints();

private:
    int32_t detectAll();
    int32_t pairPass();
    int32_t linkPass();
    int32_t refinePass();
    void chain();
    void bounds();
    void fitCropRectangle();
    bool stopRequested(float fraction) { return report_progress(progress_, fraction) == 0; }
    int32_t stride() const { return persp_ ? 8 : 6; }
    float* entry(int32_t image) { return table_.data() + static_cast<size_t>(image) * stride(); }
    void setIdentity(int32_t image) { std::copy(kIdentity8, kIdentity8 + stride(), entry(image)); }
    void keepMatches(pairFit& rec, const Matches& m);
    // find_at9 on pair k's kept matches, with the call's match cap, random sequence and threads.
    float fitPair(int32_t k, const float* guess, bool refine, float* params, int32_t* flag);
    // Workers of the brightness order, the detection, the matching and the warp, started on first use and
    // kept until the call ends.
    BatchPool& pool();

    const int32_t nThreads_, wx_, wy_;
    const bool persp_;
    const int32_t n_, w_, h_, spp_, bps_;
    const uint8_t* images_;
    const progressCallback& progress_;
    ModelSearchState search_;  // the call's match cap and random sequence, shared by its model searches

    TileGrid grid_{};
    std::vector<int32_t> order_;
    std::vector<float> meanLuma_, table_;
    std::vector<pairFit> pairs_;
    std::vector<float> cornerX_[4], cornerY_[4];  // TL, TR, BL, BR per brightness rank
    float minShiftX_ = 0, maxShiftX_ = 0, minShiftY_ = 0, maxShiftY_ = 0;
    std::vector<std::vector<KeySet>> keys_;  // per image, per tile
    std::unique_ptr<BatchPool> pool_;
};

}  // namespace reglib_internal
