// Input side of the method-1 driver over the Radiance reader and the input resample.
#include "driver_input.h"

#include "tonemap/input_conversion.h"

namespace tonemap_detail {

int32_t read_radiance(const char* path, int32_t width, int32_t height, uint8_t* out) {
    return qv_io_read_rgbe(width, height, path, out);
}

int32_t resample(const imageInfo& info, int32_t dstWidth, int32_t dstHeight, int32_t format, const uint8_t* src,
                 uint8_t* dst) {
    const int32_t spp = info.samplesPerPixel;
    const bool rgbeOut = format == 32 || format == 323;
    const int32_t dstRow = rgbeOut ? 4 * dstWidth : dstWidth * spp;
    const int32_t srcRow = format == 32 ? 4 * info.width : info.rowStrideIn;
    return resample_input(info.width, info.height, srcRow, dstWidth, dstHeight, dstRow, spp, format, src, dst);
}

}  // namespace tonemap_detail
