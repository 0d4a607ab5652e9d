// Registration driver: brightness order, keypoints per tile, matches per neighbouring pair, one transform per
// pair with repair passes, chaining back to the reference, the common area, then warp and crop in place.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "aligner.h"
#include "pooled_stages.h"
#include "trace.h"

namespace reglib_internal {

// The pool is created on first use with nThreads_ and then reused by every later stage of this
// aligner.
BatchPool& Aligner::pool() {
    if (!pool_) pool_ = std::make_unique<BatchPool>(nThreads_);
    return *pool_;
}

// Sizes all per-image state, starts every image at the identity, and finds the brightness order
// and the tile grid. It then fits the pairs, chains them to the reference and derives the crop.
// Returns 0 on success, -1 when the tile grid fails, a negative pass result, or -4 on any
// allocation failure.
int32_t Aligner::estimate(bool keepFullSize, alignEstimate* out) {
    try {
        order_.resize(n_);
        meanLuma_.resize(n_);
        table_.assign(static_cast<size_t>(n_) * stride(), 0.0f);
        pairs_.resize(n_);
        for (auto& c : cornerX_) c.assign(n_, 0.0f);
        for (auto& c : cornerY_) c.assign(n_, 0.0f);
        // Starting every image at the identity means an image that is never fitted stays unmoved.
        for (int32_t i = 0; i < n_; ++i) setIdentity(i);

        choose_reference_image_pooled(&pool(), n_, w_, h_, spp_, bps_, images_, meanLuma_.data(), order_.data());
        setIdentity(order_[0]);
        reglib_trace("--------> REF IMG=%d\n", order_[0]);
        if (make_tile_grid(w_, h_, &grid_) < 1) return -1;

        // A single image has no pairs and goes straight to chaining.
        if (n_ >= 2) {
            int32_t rc = pairPass();
            // The link and refine passes run only for the perspective model, and each runs only if
            // the step before it returned 0.
            if (rc == 0 && persp_) rc = linkPass();
            if (rc == 0 && persp_) rc = refinePass();
            if (rc < 0) return rc;
        }
        chain();
        pairs_.clear();  // matches and keypoint scratch are not needed past the chaining
        pairs_.shrink_to_fit();
        keys_ = {};
        bounds();
        if (persp_ && n_ >= 2) fitCropRectangle();

        // The crop is the span of the shifts rounded up. Shifts from -3.2 to 5.1 give ceil(8.3) =
        // 9.
        double cropW = std::ceil(static_cast<double>(maxShiftX_) - minShiftX_);
        double cropH = std::ceil(static_cast<double>(maxShiftY_) - minShiftY_);
        // The negated test also catches NaN. If the crop would leave less than 30% of the width or
        // height, every non-reference image is reset to the identity and nothing is cropped. For
        // example, width 1000 with a crop of 701 leaves 299, which is below 300.
        if (!(cropW >= 0 && cropH >= 0 && w_ - cropW >= 0.3 * w_ && h_ - cropH >= 0.3 * h_)) {
            for (int32_t k = 1; k < n_; ++k) setIdentity(order_[k]);
            minShiftX_ = maxShiftX_ = minShiftY_ = maxShiftY_ = 0;
            cropW = cropH = 0;
        }
        reglib_trace("maxShiftX: %1.2f   maxShiftY: %1.2f\n", maxShiftX_, maxShiftY_);
        reglib_trace("minShiftX: %1.2f   minShiftY: %1.2f\n", minShiftX_, minShiftY_);
        out->order = order_;
        out->meanLuma = meanLuma_;
        out->table = table_;
        out->perspective = persp_ ? 1 : 0;
        out->minShiftX = minShiftX_;
        out->maxShiftX = maxShiftX_;
        out->minShiftY = minShiftY_;
        out->maxShiftY = maxShiftY_;
        // keepFullSize reports the original size, even though the shifts are still returned.
        out->newWidth = keepFullSize ? w_ : w_ - static_cast<int32_t>(cropW);
        out->newHeight = keepFullSize ? h_ : h_ - static_cast<int32_t>(cropH);
        return 0;
    } catch (const std::bad_alloc&) {
        return -4;
    }
}

// Only 8- and 16-bit samples are accepted, matching what the luma sum handles.
bool valid_arguments(int32_t numImages, int32_t width, int32_t height, int32_t spp, int32_t bps, const void* images) {
    return width >= 1 && height >= 1 && numImages >= 1 && spp >= 1 && (bps == 8 || bps == 16) && images;
}

}  // namespace reglib_internal

using reglib_internal::Aligner;
using reglib_internal::valid_arguments;

// Estimates only and leaves the images untouched. Returns -1 for bad arguments or a null out.
int32_t rt_align_estimate(int32_t nThreads, int32_t shiftWindowX, int32_t shiftWindowY, int32_t perspective,
                          int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel,
                          int32_t bitsPerSample, int32_t keepFullSize, const uint8_t* images,
                          const progressCallback& progress, alignEstimate* out) {
    if (!valid_arguments(numImages, width, height, samplesPerPixel, bitsPerSample, images) || !out) return -1;
    Aligner aligner(nThreads, shiftWindowX, shiftWindowY, perspective, numImages, width, height, samplesPerPixel,
                    bitsPerSample, images, progress);
    return aligner.estimate(keepFullSize != 0, out);
}

int32_t rt_align(int32_t nThreads, int32_t shiftWindowX, int32_t shiftWindowY, int32_t perspective,
                 int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample,
                 int32_t sizeOut[2], uint8_t* images, const progressCallback& progress) {
    if (!sizeOut) return -1;
    if (!valid_arguments(numImages, width, height, samplesPerPixel, bitsPerSample, images)) return -1;
    // One aligner for both halves, so that the detection's workers also do the warp.
    Aligner aligner(nThreads, shiftWindowX, shiftWindowY, perspective, numImages, width, height, samplesPerPixel,
                    bitsPerSample, images, progress);
    alignEstimate e;
    // On input, sizeOut[0] == 1 asks to keep the full size. On output, sizeOut holds the new width
    // and height.
    const int32_t rc = aligner.estimate(sizeOut[0] == 1, &e);
    if (rc < 0) return rc;
    try {
        // warpAll rewrites images in place using the estimate.
        const int32_t wrc = aligner.warpAll(e, images);
        if (wrc < 0) return wrc;
    } catch (const std::bad_alloc&) {
        return -4;
    }
    sizeOut[0] = e.newWidth;
    sizeOut[1] = e.newHeight;
    reglib_trace("rt_align: %d  from %d x %d  to  %d x %d\n", numImages, width, height, e.newWidth, e.newHeight);
    // Returns the sum of both shift spans, truncated toward zero. Spans of 8.3 and 2.5 give 10.
    return static_cast<int32_t>((e.maxShiftX - e.minShiftX) + (e.maxShiftY - e.minShiftY));
}
