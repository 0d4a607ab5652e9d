// Integral image and box filters shared by the detector and the descriptors.
#pragma once

#include <cstdint>

// Sum of luma over columns x0..x1 and rows y0..y1 (inclusive, x0, y0 >= 1). The entries are 32-bit and may
// wrap on very large tiles; unsigned wrap-around keeps every box sum exact as long as the box itself
// sums below 2^32, which a box of at most 21 x 21 bytes always does.
inline int64_t box_sum(const uint32_t* I, int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t a = static_cast<int64_t>(y0 - 1) * stride, b = static_cast<int64_t>(y1) * stride;
    const uint32_t s = I[b + x1] - I[b + x0 - 1] - I[a + x1] + I[a + x0 - 1];
    return static_cast<int64_t>(s);
}

struct HessianBoxes {
    int64_t dxx, dyy, dxy;
};

// Box-filter second derivatives at (x, y) for filter size s (9, 15, 21): lobes l = s / 3.
inline HessianBoxes hessian_boxes(const uint32_t* I, int32_t stride, int32_t x, int32_t y, int32_t s) {
    const int32_t l = s / 3, b = (s - 1) / 2, m = (l - 1) / 2;
    HessianBoxes h;
    // Three lobes l wide, 2l-1 tall, weights 1, -2, 1: the whole box once, the middle lobe -3 times.
    h.dxx = box_sum(I, stride, x - b, y - l + 1, x + b, y + l - 1) -
            3 * box_sum(I, stride, x - m, y - l + 1, x + m, y + l - 1);
    h.dyy = box_sum(I, stride, x - l + 1, y - b, x + l - 1, y + b) -
            3 * box_sum(I, stride, x - l + 1, y - m, x + l - 1, y + m);
    // Four l x l lobes in the quadrants, one pixel clear of the centre row and column.
    h.dxy = box_sum(I, stride, x - l, y - l, x - 1, y - 1) + box_sum(I, stride, x + 1, y + 1, x + l, y + l) -
            box_sum(I, stride, x + 1, y - l, x + l, y - 1) - box_sum(I, stride, x - l, y + 1, x - 1, y + l);
    return h;
}
