// The integral image, and determinant-of-Hessian responses of the three box-filter sizes on it, one plane row
// at a time.
#include <algorithm>
#include <vector>

#include "detector.h"
#include "integral.h"
#include "row_clones.h"

namespace reglib_internal {

namespace {

constexpr int32_t kSizes[3] = {9, 15, 21};
constexpr double kNorm[3] = {1.0, 7.72, 29.64};

// Responses of filter size S along row y, columns x0 .. x0+n-1, into out. Each box sum is the four-corner
// difference of two integral rows; unsigned wrap-around keeps the sums exact (see integral.h), and the
// derivatives, at most 21 x 13 bytes a lobe, fit int32 and convert exactly to double. One flat loop per size
// so that it vectorises.
template <int S>
inline __attribute__((always_inline)) void size_row(const uint32_t* I, int32_t w, int32_t y, int32_t x0, int32_t n,
                                                    double norm, float* __restrict out) {
    constexpr int32_t l = S / 3, b = (S - 1) / 2, m = (l - 1) / 2;
    auto row = [&](int32_t r) -> const uint32_t* { return I + static_cast<int64_t>(r) * w + x0; };
    // Rows just above and at the bottom of: the dxx lobes, the dyy box, the dyy middle lobe, the upper and
    // the lower dxy lobes.
    const uint32_t *__restrict xxTop = row(y - l), *__restrict xxBot = row(y + l - 1);
    const uint32_t *__restrict yyTop = row(y - b - 1), *__restrict yyBot = row(y + b);
    const uint32_t *__restrict ymTop = row(y - m - 1), *__restrict ymBot = row(y + m);
    const uint32_t *__restrict upTop = row(y - l - 1), *__restrict upBot = row(y - 1);
    const uint32_t *__restrict loTop = row(y), *__restrict loBot = row(y + l);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t whole = xxBot[i + b] - xxBot[i - b - 1] - xxTop[i + b] + xxTop[i - b - 1];
        const uint32_t mid = xxBot[i + m] - xxBot[i - m - 1] - xxTop[i + m] + xxTop[i - m - 1];
        const uint32_t wholeY = yyBot[i + l - 1] - yyBot[i - l] - yyTop[i + l - 1] + yyTop[i - l];
        const uint32_t midY = ymBot[i + l - 1] - ymBot[i - l] - ymTop[i + l - 1] + ymTop[i - l];
        const uint32_t q1 = upBot[i - 1] - upBot[i - l - 1] - upTop[i - 1] + upTop[i - l - 1];
        const uint32_t q2 = loBot[i + l] - loBot[i] - loTop[i + l] + loTop[i];
        const uint32_t q3 = upBot[i + l] - upBot[i] - upTop[i + l] + upTop[i];
        const uint32_t q4 = loBot[i - 1] - loBot[i - l - 1] - loTop[i - 1] + loTop[i - l - 1];
        const double dxx = static_cast<double>(static_cast<int32_t>(whole - 3 * mid));
        const double dyy = static_cast<double>(static_cast<int32_t>(wholeY - 3 * midY));
        const double dxy = static_cast<double>(static_cast<int32_t>(q1 + q2 - q3 - q4));
        out[i] = static_cast<float>((dxx * dyy - 0.81 * dxy * dxy) / norm);
    }
}

// Octave 0, a row with room for every filter: columns kResponseBorder .. w-1-kResponseBorder.
REGLIB_ROW_CLONES void inside_row(const uint32_t* I, int32_t w, int32_t y, float* const rows[3]) {
    const int32_t x0 = kResponseBorder, n = w - 2 * kResponseBorder;
    size_row<9>(I, w, y, x0, n, kNorm[0], rows[0] + x0);
    size_row<15>(I, w, y, x0, n, kNorm[1], rows[1] + x0);
    size_row<21>(I, w, y, x0, n, kNorm[2], rows[2] + x0);
}

}  // namespace

void integral_row_sums(const uint8_t* luma, int32_t w, uint32_t* row) {
    uint32_t run = 0;
    for (int32_t x = 0; x < w; ++x) {
        run += luma[x];
        row[x] = run;
    }
}

void integral_add_columns(uint32_t* I, int32_t w, int32_t h, int32_t x0, int32_t x1) {
    for (int32_t y = 1; y < h; ++y) {
        uint32_t* __restrict row = I + static_cast<int64_t>(y) * w;
        const uint32_t* __restrict above = row - w;
        for (int32_t x = x0; x < x1; ++x) row[x] += above[x];
    }
}

void build_integral(const uint8_t* luma, int32_t w, int32_t h, uint32_t* I) {
    for (int32_t y = 0; y < h; ++y)
        integral_row_sums(luma + static_cast<int64_t>(y) * w, w, I + static_cast<int64_t>(y) * w);
    integral_add_columns(I, w, h, 0, w);
}

void response_row(const uint32_t* I, int32_t w, int32_t h, int32_t octave, int32_t py, float* const rows[3]) {
    const int32_t pw = w >> octave;
    const int32_t Y = py << octave;
    const bool rowInside = Y >= kResponseBorder && Y <= h - 1 - kResponseBorder;
    if (octave == 0 && rowInside) {
        for (int s = 0; s < 3; ++s) {
            std::fill(rows[s], rows[s] + kResponseBorder, 0.0f);
            std::fill(rows[s] + w - kResponseBorder, rows[s] + w, 0.0f);
        }
        inside_row(I, w, Y, rows);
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
