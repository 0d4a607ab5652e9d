// Bilinear resample of the method-1 input for the reduced pre-pass, and the planar rearrangement of
// interleaved output.
#include <cstring>

#include "bilinear.h"
#include "tonemap/rgbe_encode.h"
#include "tonemap/input_conversion.h"
#include "tonemap/pixel_ops.h"

using namespace tonemap_detail;

int32_t resample_input(int32_t srcWidth, int32_t srcHeight, int32_t srcRowLength, int32_t dstWidth,
                       int32_t dstHeight, int32_t dstRowLength, int32_t samplesPerPixel, int32_t format,
                       const void* src, void* dst) {
    // An unsupported format returns 0 with nothing written.
    if (!is_resample_format(format)) return 0;
    // A destination below 2 x 2 has no previous column or row to copy.
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 2 || dstHeight < 2) return -1;
    // Uses encode_rgbe_direct and passes true, where resize_image uses encode_rgbe and passes
    // false.
    resample_format<encode_rgbe_direct>(format, true, srcWidth, srcHeight, srcRowLength, dstWidth, dstHeight,
                                        dstRowLength, samplesPerPixel, src, dst);
    // Returns one less than the destination height; bad sizes give -1, which keeps them apart from
    // the 0 of an unsupported format.
    return dstHeight - 1;
}

namespace {

template <typename T>
void planarise(const imageInfo& info, T* scratch, T* pixels) {
    const int32_t spp = info.samplesPerPixel;
    const uint64_t n = static_cast<uint64_t>(info.width) * info.height;
    // The planes are written over the buffer they are read from, so the interleaved pixels are
    // copied first; scratch must hold n x spp samples.
    std::memcpy(scratch, pixels, sizeof(T) * n * spp);
    // channelOrder 0 keeps sample order; any other value reverses it. With spp 4, plane 0 takes
    // sample 3, plane 1 sample 1 and plane 2 sample 0.
    const int32_t first = info.channelOrder == 0 ? 0 : spp - 1;
    const int32_t mid = (spp - 1) / 2;
    const int32_t last = info.channelOrder == 0 ? spp - 1 : 0;
    // Only three planes are written, so past the first 3n samples the buffer still holds its old
    // interleaved data.
    T* p0 = pixels;
    T* p1 = pixels + n;
    T* p2 = pixels + 2 * n;
    for (uint64_t i = 0; i < n; ++i) {
        const T* s = scratch + i * spp;
        p0[i] = s[first];
        p1[i] = s[mid];
        p2[i] = s[last];
    }
}

}  // namespace

int32_t interleaved_to_planar(const imageInfo* info, void* scratch, void* pixels) {
    // Only 8- and 16-bit output is rearranged; any other depth returns 0 and leaves the pixels as
    // they were.
    if (info->bitsPerSampleOut == 8)
        planarise(*info, static_cast<uint8_t*>(scratch), static_cast<uint8_t*>(pixels));
    else if (info->bitsPerSampleOut == 16)
        planarise(*info, static_cast<uint16_t*>(scratch), static_cast<uint16_t*>(pixels));
    else
        return 0;
    return info->height;
}
