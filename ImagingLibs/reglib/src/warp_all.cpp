// The driver's warp: every shot resampled into the cropped reference frame, band by band on the alignment's
// threads, and copied to its place in the packed output; with more than three samples a pixel, into its slot of
// the source set, and the slots packed at the output size at the end.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "aligner.h"
#include "move_down.h"
#include "trace.h"
#include "warp_band.h"

namespace reglib_internal {

int32_t Aligner::warpAll(const alignEstimate& e, uint8_t* images) {
    const int32_t newW = e.newWidth, newH = e.newHeight;
    const int64_t pixelBytes = static_cast<int64_t>(bps_ / 8) * spp_;
    const int64_t inBytes = pixelBytes * w_ * h_, outBytes = pixelBytes * newW * newH, rowBytes = pixelBytes * newW;
    // A shot's warp reads its own slot, which its result then overwrites: the result waits in `out` until
    // every band is done. The warp writes every sample but, with more than three samples a pixel, those of a
    // white pixel between its first, middle and last: they keep what `out` held, zero before the first shot.
    std::unique_ptr<uint8_t[]> out(new uint8_t[outBytes]);
    const bool clearFirst = spp_ > 3;
    BatchPool& pool = this->pool();
    // A few bands per thread even out the bands whose source rows are slower to reach.
    const int32_t bandRows = std::max(8, (newH + 4 * pool.threads() - 1) / (4 * pool.threads()));
    const int32_t bands = (newH + bandRows - 1) / bandRows;
    const int32_t shiftX = static_cast<int32_t>(e.minShiftX), shiftY = static_cast<int32_t>(e.minShiftY);
    // With three samples or fewer a shot's warp writes every sample of `out`, so no shot depends on the one
    // before: they go in index order, each straight to its packed place, which lies over its own slot and the
    // slots of the shots already done. That saves packing all but the first once more at the end.
    const bool packed = !persp_ || !clearFirst;
    std::vector<int32_t> rank(n_);
    for (int32_t j = 0; j < n_; ++j) rank[persp_ ? e.order[j] : j] = j;
    for (int32_t k = 0; k < n_; ++k) {
        const int32_t j = packed ? rank[k] : k;
        const int32_t image = persp_ ? e.order[j] : j;
        reglib_trace("image: %d: ", image);
        warpStripeJob shape{};
        shape.width = w_;
        shape.height = h_;
        shape.newW = newW;
        shape.newH = newH;
        shape.samplesPerPixel = spp_;
        shape.bitsPerSample = bps_;
        shape.shiftX = shiftX;
        shape.shiftY = shiftY;
        shape.perspective = persp_ ? 1 : 0;
        shape.j = j;
        shape.imageOffset = static_cast<int64_t>(image) * w_ * h_ * spp_;
        shape.order = e.order.data();
        shape.table = e.table.data();
        shape.source = images;
        if (bps_ == 8) reglib_trace("----------------> 8 BIT\n");
        auto warpBand = [&](int32_t b) {
            const int32_t r0 = b * bandRows, r1 = std::min(newH, r0 + bandRows);
            if (j == 0 && clearFirst)
                std::memset(out.get() + r0 * rowBytes, 0, static_cast<size_t>((r1 - r0) * rowBytes));
            warp_band(shape, r0, r1, out.get() + r0 * rowBytes);
        };
        pool.run(bands, warpBand);
        uint8_t* dst = images + (packed ? image * outBytes : image * inBytes);
        auto copyBand = [&](int32_t b) {
            const int64_t r0 = int64_t{b} * bandRows, r1 = std::min<int64_t>(newH, r0 + bandRows);
            std::memcpy(dst + r0 * rowBytes, out.get() + r0 * rowBytes, static_cast<size_t>((r1 - r0) * rowBytes));
        };
        pool.run(bands, copyBand);
        if (stopRequested(static_cast<float>((k + 1.0) / n_ * 0.1 + 0.9))) return -1000;
    }
    if (!packed && n_ >= 2 && (newW != w_ || newH != h_)) {
        for (int32_t i = 1; i < n_; ++i) {
            reglib_trace("Moving image %d\n", i);
            move_down(pool, images + i * outBytes, images + i * inBytes, outBytes);
            reglib_trace("Done moving image %d\n", i);
        }
    }
    return 0;
}

}  // namespace reglib_internal
