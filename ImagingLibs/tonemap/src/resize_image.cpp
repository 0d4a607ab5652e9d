// Bilinear resize of the editor's previews and renderings in five sample formats.
#include "bilinear.h"
#include "tonemap/rgbe_encode.h"
#include "tonemap/pixel_ops.h"

using namespace tonemap_detail;

int32_t resize_image(int32_t srcWidth, int32_t srcHeight, int32_t srcStride, int32_t dstWidth,
                     int32_t dstHeight, int32_t dstStride, int32_t samplesPerPixel, int32_t format,
                     const void* src, void* dst) {
    if (!is_resample_format(format)) return 0;
    // Degenerate sizes would index before the buffers; nothing is written for them.
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 2 || dstHeight < 2) return 0;
    resample_format<encode_rgbe>(format, false, srcWidth, srcHeight, srcStride, dstWidth, dstHeight, dstStride,
                                 samplesPerPixel, src, dst);
    return dstHeight - 1;
}
