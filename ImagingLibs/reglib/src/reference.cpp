// Brightness of each shot and the brightness order of the bracket.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pooled_stages.h"
#include "reglib/reglib.h"

namespace {
// An image index with its total luma, sorted to give the brightness order.
struct LumaSum {
    int32_t index;
    int64_t sum;
};

// Luma sum of `pixels` pixels; Spp is the sample count when known at compile time, else 0. The sum is
// exact, so any split of an image into parts adds up to the same value.
template <typename Sample, int Shift, int Spp>
int64_t luma_sum(const Sample* s, int64_t pixels, int32_t spp) {
    if (Spp) spp = Spp;
    // Sample offsets of the green and blue weights. With spp 3 they are 1 and 2. With spp 1 both
    // are 0, so a grey sample is weighted by itself. With spp 4 they are 1 and 3.
    const int32_t g = (spp - 1) / 2, b = spp - 1;
    int64_t sum = 0;  // a white 4000 x 3000 shot already passes 2^31
    constexpr int64_t kRun = 1 << 16;  // pixels whose lumas of at most 255 fit a 32-bit sum
    for (int64_t done = 0; done < pixels; done += kRun) {
        const int32_t n = static_cast<int32_t>(std::min(kRun, pixels - done));
        const Sample* p = s + done * spp;
        uint32_t run = 0;
        for (int32_t i = 0; i < n; ++i) {
            const Sample* q = p + static_cast<int64_t>(i) * spp;
            // The weights add up to 256, so the shift keeps each luma within 0..255 once Shift has
            // reduced 16-bit samples to their high byte.
            run += (54u * (q[0] >> Shift) + 183u * (q[g] >> Shift) + 19u * (q[b] >> Shift)) >> 8;
        }
        sum += run;
    }
    return sum;
}

// firstSample counts samples, not bytes, so for 16-bit data it is added after the cast. Bit depths
// other than 8 and 16 give 0.
int64_t luma_sum(const uint8_t* images, int32_t bitsPerSample, int32_t spp, int64_t firstSample, int64_t pixels) {
    if (bitsPerSample == 8)
        return spp == 3 ? luma_sum<uint8_t, 0, 3>(images + firstSample, pixels, spp)
                        : luma_sum<uint8_t, 0, 0>(images + firstSample, pixels, spp);
    if (bitsPerSample == 16) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(images) + firstSample;
        return spp == 3 ? luma_sum<uint16_t, 8, 3>(s, pixels, spp) : luma_sum<uint16_t, 8, 0>(s, pixels, spp);
    }
    return 0;
}

// A 4000 x 3000 shot has 12,000,000 pixels, which split into 92 jobs: 91 full ones and a shorter
// last one.
constexpr int64_t kPartPixels = 1 << 17;  // pixels of one job
}  // namespace

// Brightest first. Equal sums fall back to the lower index first.
int compare_luma_sums(const void* a, const void* b) {
    const auto* p = static_cast<const LumaSum*>(a);
    const auto* q = static_cast<const LumaSum*>(b);
    if (p->sum != q->sum) return p->sum > q->sum ? -1 : 1;
    return (p->index > q->index) - (p->index < q->index);  // equal brightness: index order, so runs repeat
}

namespace reglib_internal {

// Each job sums one part of one image into its own slot of partSums, so jobs never share a slot.
// The parts are then added per image in part order, which makes the result independent of
// scheduling. Returns numImages. A negative count is treated as zero images.
int32_t choose_reference_image_pooled(BatchPool* pool, int32_t numImages, int32_t width, int32_t height,
                                      int32_t samplesPerPixel, int32_t bitsPerSample, const uint8_t* images,
                                      float* meanLuma, int32_t* order) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int64_t imageSamples = pixels * samplesPerPixel;
    const int32_t n = numImages > 0 ? numImages : 0;
    const int64_t parts = (pixels + kPartPixels - 1) / kPartPixels;
    std::vector<int64_t> partSums(static_cast<size_t>(n * parts));
    auto sumPart = [&](int32_t job) {
        // Jobs are numbered image-major: job = image * parts + part.
        const int64_t image = job / parts, part = job % parts;
        const int64_t first = part * kPartPixels;
        partSums[job] = luma_sum(images, bitsPerSample, samplesPerPixel,
                                 image * imageSamples + first * samplesPerPixel, std::min(kPartPixels, pixels - first));
    };
    if (pool)
        pool->run(static_cast<int32_t>(partSums.size()), sumPart);
    else
        for (int32_t job = 0; job < static_cast<int32_t>(partSums.size()); ++job) sumPart(job);
    std::vector<LumaSum> sums(n);
    for (int32_t i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (int64_t p = 0; p < parts; ++p) sum += partSums[i * parts + p];
        sums[i] = {i, sum};
        // An empty image gets a mean luma of 0 instead of a division by zero.
        meanLuma[i] = pixels > 0 ? static_cast<float>(static_cast<double>(sum) / static_cast<double>(pixels)) : 0.0f;
    }
    // order[0] ends up as the brightest shot.
    std::qsort(sums.data(), sums.size(), sizeof(LumaSum), compare_luma_sums);
    for (int32_t i = 0; i < n; ++i) order[i] = sums[i].index;
    return numImages;
}

}  // namespace reglib_internal

int32_t choose_reference_image(int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel,
                               int32_t bitsPerSample, const uint8_t* images, float* meanLuma, int32_t* order) {
    // With a null pool every part is summed on the calling thread.
    return reglib_internal::choose_reference_image_pooled(nullptr, numImages, width, height, samplesPerPixel,
                                                          bitsPerSample, images, meanLuma, order);
}
