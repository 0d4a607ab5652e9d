// 64-float Haar-wavelet descriptors on the integral image, and the Hessian-trace sign of each keypoint.
#include <cmath>
#include <cstdlib>

#include "integral.h"
#include "reglib/keypoints.h"

// For each keypoint, given relative to the integral image, sets the sign of its code and writes
// its descriptor. The descriptor covers a 32 x 32 patch around the point, cut into 4 x 4
// subregions of 8 x 8 pixels, and each subregion sums the Haar responses of its four 4 x 4
// windows. Returns count unchanged.
int32_t build_descriptors(int32_t count, int32_t width, const int32_t* x, const int32_t* y, int32_t* code,
                          const uint32_t* integral, float* descriptorOut) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t cx = x[i], cy = y[i];
        const HessianBoxes h = hessian_boxes(integral, width, cx, cy, 15);
        // Keeps the code's magnitude and makes it negative when the Hessian trace dxx + dyy is
        // negative, otherwise positive.
        code[i] = (h.dxx + h.dyy < 0) ? -std::abs(code[i]) : std::abs(code[i]);

        // Each keypoint owns kDescriptorLength floats. The 16 subregions with four sums each fill
        // 64 of them.
        float* d = descriptorOut + static_cast<int64_t>(i) * kDescriptorLength;
        double norm2 = 0.0;
        for (int32_t sy = 0; sy < 4; ++sy)
            for (int32_t sx = 0; sx < 4; ++sx) {
                int64_t sdx = 0, sadx = 0, sdy = 0, sady = 0;
                for (int32_t w = 0; w < 4; ++w) {
                    // Bit 0 of w picks the left or right 4-column window and bit 1 the upper or
                    // lower one. For example, sx = 1 and w = 3 give wx = cx - 16 + 8 + 4 = cx - 4.
                    const int32_t wx = cx - 16 + sx * 8 + (w & 1) * 4;
                    const int32_t wy = cy - 16 + sy * 8 + (w >> 1) * 4;
                    // The two column halves (wx..wx+1 and wx+2..wx+3) give dx, and the two row
                    // halves give dy, all over the same 4 x 4 window.
                    const int64_t left = box_sum(integral, width, wx, wy, wx + 1, wy + 3);
                    const int64_t right = box_sum(integral, width, wx + 2, wy, wx + 3, wy + 3);
                    const int64_t top = box_sum(integral, width, wx, wy, wx + 3, wy + 1);
                    const int64_t bottom = box_sum(integral, width, wx, wy + 2, wx + 3, wy + 3);
                    const int64_t dx = left - right, dy = top - bottom;
                    sdx += dx;
                    sadx += dx < 0 ? -dx : dx;
                    sdy += dy;
                    sady += dy < 0 ? -dy : dy;
                }
                // Subregion (sy, sx) is stored at (sy * 4 + sx) * 4 as: sum of dx, sum of |dx|,
                // sum of dy, sum of |dy|.
                float* v = d + (sy * 4 + sx) * 4;
                v[0] = static_cast<float>(sdx);
                v[1] = static_cast<float>(sadx);
                v[2] = static_cast<float>(sdy);
                v[3] = static_cast<float>(sady);
                for (int k = 0; k < 4; ++k) norm2 += static_cast<double>(v[k]) * v[k];
            }
        // A zero norm means every entry is zero, so the descriptor is left as it is rather than
        // divided by zero.
        if (norm2 > 0.0) {
            const double f = 1.0 / std::sqrt(norm2);
            for (int32_t k = 0; k < kDescriptorLength; ++k) d[k] = static_cast<float>(d[k] * f);
        }
    }
    return count;
}
