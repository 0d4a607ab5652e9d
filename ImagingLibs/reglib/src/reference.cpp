// Brightness of each shot and the brightness order of the bracket.
#include <cstdlib>
#include <new>
#include <vector>

#include "reglib/reglib.h"

namespace {
struct LumaSum {
    int32_t index;
    int64_t sum;
};

template <typename Sample, int Shift>
int64_t luma_sum(const Sample* s, int64_t pixels, int32_t spp) {
    const int32_t g = (spp - 1) / 2, b = spp - 1;
    int64_t sum = 0;  // a white 4000 x 3000 shot already passes 2^31
    for (int64_t i = 0; i < pixels; ++i, s += spp)
        sum += (54 * (s[0] >> Shift) + 183 * (s[g] >> Shift) + 19 * (s[b] >> Shift)) >> 8;
    return sum;
}
}  // namespace

int compare_luma_sums(const void* a, const void* b) {
    const auto* p = static_cast<const LumaSum*>(a);
    const auto* q = static_cast<const LumaSum*>(b);
    if (p->sum != q->sum) return p->sum > q->sum ? -1 : 1;
    return (p->index > q->index) - (p->index < q->index);  // equal brightness: index order, so runs repeat
}

int32_t choose_reference_image(int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel,
                               int32_t bitsPerSample, const uint8_t* images, float* meanLuma, int32_t* order) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int64_t imageSamples = pixels * samplesPerPixel;
    std::vector<LumaSum> sums(numImages > 0 ? numImages : 0);
    for (int32_t i = 0; i < numImages; ++i) {
        int64_t sum = 0;
        if (bitsPerSample == 8)
            sum = luma_sum<uint8_t, 0>(images + i * imageSamples, pixels, samplesPerPixel);
        else if (bitsPerSample == 16)
            sum = luma_sum<uint16_t, 8>(reinterpret_cast<const uint16_t*>(images) + i * imageSamples, pixels,
                                        samplesPerPixel);
        sums[i] = {i, sum};
        meanLuma[i] = pixels > 0 ? static_cast<float>(static_cast<double>(sum) / static_cast<double>(pixels)) : 0.0f;
    }
    std::qsort(sums.data(), sums.size(), sizeof(LumaSum), compare_luma_sums);
    for (int32_t i = 0; i < numImages; ++i) order[i] = sums[i].index;
    return numImages;
}
