// Input side of the method-1 driver over the pixel operations and the Radiance reader.
#include "driver_input.h"

#include "tonemap/pixel_ops.h"

namespace tonemap_detail {

int32_t read_radiance(const char* path, int32_t width, int32_t height, uint8_t* out) {
    (void)path;
    (void)width;
    (void)height;
    (void)out;
    return -1;
}

int32_t resample(const imageInfo& info, int32_t dstWidth, int32_t dstHeight, int32_t format, const uint8_t* src,
                 uint8_t* dst) {
    const int32_t spp = info.samplesPerPixel;
    const int32_t dstStride = format == kFormatRgbe || format == kFormatFloatRgbe ? 4 * dstWidth : dstWidth * spp;
    return resize_image(info.width, info.height, info.rowStrideIn, dstWidth, dstHeight, dstStride, spp, format, src, dst);
}

}  // namespace tonemap_detail
