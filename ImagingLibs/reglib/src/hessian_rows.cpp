// Determinant-of-Hessian responses of the three box-filter sizes, one plane row at a time, on an integral image.
#include <algorithm>
#include <vector>

#include "detector.h"
#include "integral.h"

namespace reglib_internal {

namespace {

constexpr int32_t kSizes[3] = {9, 15, 21};
constexpr double kNorm[3] = {1.0, 7.72, 29.64};

// Box sum over columns x0+i .. x1+i of rows y0 .. y1, for i in 0 .. n-1, into out[i]. Unsigned wrap-around
// keeps the sums exact (see integral.h); the loop is flat so that it vectorises.
void box_row(const uint32_t* I, int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t n,
             int32_t* __restrict out) {
    const uint32_t* __restrict a = I + static_cast<int64_t>(y0 - 1) * stride;
    const uint32_t* __restrict b = I + static_cast<int64_t>(y1) * stride;
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<int32_t>(b[x1 + i] - b[x0 - 1 + i] - a[x1 + i] + a[x0 - 1 + i]);
}

// Octave 0, a row with room for every filter: columns kResponseBorder .. w-1-kResponseBorder, whole rows of
// box sums at a time.
void inside_row(const uint32_t* I, int32_t w, int32_t y, float* const rows[3], std::vector<int32_t>& scratch) {
    const int32_t x0 = kResponseBorder, n = w - 2 * kResponseBorder;
    scratch.resize(static_cast<size_t>(n) * 8);
    int32_t* t = scratch.data();
    int32_t *whole = t, *mid = t + n, *wholeY = t + 2 * n, *midY = t + 3 * n;
    int32_t *q1 = t + 4 * n, *q2 = t + 5 * n, *q3 = t + 6 * n, *q4 = t + 7 * n;
    for (int s = 0; s < 3; ++s) {
        const int32_t l = kSizes[s] / 3, b = (kSizes[s] - 1) / 2, m = (l - 1) / 2;
        box_row(I, w, x0 - b, y - l + 1, x0 + b, y + l - 1, n, whole);
        box_row(I, w, x0 - m, y - l + 1, x0 + m, y + l - 1, n, mid);
        box_row(I, w, x0 - l + 1, y - b, x0 + l - 1, y + b, n, wholeY);
        box_row(I, w, x0 - l + 1, y - m, x0 + l - 1, y + m, n, midY);
        box_row(I, w, x0 - l, y - l, x0 - 1, y - 1, n, q1);
        box_row(I, w, x0 + 1, y + 1, x0 + l, y + l, n, q2);
        box_row(I, w, x0 + 1, y - l, x0 + l, y - 1, n, q3);
        box_row(I, w, x0 - l, y + 1, x0 - 1, y + l, n, q4);
        float* __restrict out = rows[s] + x0;
        const double norm = kNorm[s];
        // Box sums of at most 21 x 13 bytes: the derivatives fit int32 and convert exactly to double.
        for (int32_t i = 0; i < n; ++i) {
            const double dxx = static_cast<double>(whole[i] - 3 * mid[i]);
            const double dyy = static_cast<double>(wholeY[i] - 3 * midY[i]);
            const double dxy = static_cast<double>(q1[i] + q2[i] - q3[i] - q4[i]);
            out[i] = static_cast<float>((dxx * dyy - 0.81 * dxy * dxy) / norm);
        }
    }
}

}  // namespace

void build_integral(const uint8_t* luma, int32_t w, int32_t h, uint32_t* I) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = luma + static_cast<int64_t>(y) * w;
        uint32_t* row = I + static_cast<int64_t>(y) * w;
        const uint32_t* above = y > 0 ? row - w : nullptr;
        uint32_t run = 0;
        for (int32_t x = 0; x < w; ++x) {
            run += src[x];
            row[x] = above ? above[x] + run : run;
        }
    }
}

void response_row(const uint32_t* I, int32_t w, int32_t h, int32_t octave, int32_t py, float* const rows[3],
                  std::vector<int32_t>& scratch) {
    const int32_t pw = w >> octave;
    const int32_t Y = py << octave;
    const bool rowInside = Y >= kResponseBorder && Y <= h - 1 - kResponseBorder;
    if (octave == 0 && rowInside) {
        for (int s = 0; s < 3; ++s) {
            std::fill(rows[s], rows[s] + kResponseBorder, 0.0f);
            std::fill(rows[s] + w - kResponseBorder, rows[s] + w, 0.0f);
        }
        inside_row(I, w, Y, rows, scratch);
        return;
    }
    for (int32_t px = 0; px < pw; ++px) {
        const int32_t X = px << octave;
        if (!rowInside || X < kResponseBorder || X > w - 1 - kResponseBorder) {
            rows[0][px] = rows[1][px] = rows[2][px] = 0.0f;
            continue;
        }
        for (int s = 0; s < 3; ++s) {
            const HessianBoxes hb = hessian_boxes(I, w, X, Y, kSizes[s]);
            const double r = (static_cast<double>(hb.dxx) * static_cast<double>(hb.dyy) -
                              0.81 * static_cast<double>(hb.dxy) * static_cast<double>(hb.dxy)) /
                             kNorm[s];
            rows[s][px] = static_cast<float>(r);
        }
    }
}

}  // namespace reglib_internal
