// Keypoint detector: determinant-of-Hessian responses of three box-filter sizes, 26-neighbour extrema of the
// middle size, a sub-pixel Newton step, and tolerances that tighten while the scan runs ahead of its share.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "integral.h"
#include "reglib/keypoints.h"
#include "reglib/matching.h"
#include "trace.h"

namespace {

constexpr int32_t kBorder = 20;  // responses need this margin for the largest filter
constexpr float kThreshold = 10000.0f;
constexpr int32_t kSizes[3] = {9, 15, 21};
constexpr double kNorm[3] = {1.0, 7.72, 29.64};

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

// Box sum over columns x0+i .. x1+i of rows y0 .. y1, for i in 0 .. n-1, into out[i]. Unsigned wrap-around
// keeps the sums exact (see integral.h); the loop is flat so that it vectorises.
void box_row(const uint32_t* I, int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t n,
             int32_t* __restrict out) {
    const uint32_t* __restrict a = I + static_cast<int64_t>(y0 - 1) * stride;
    const uint32_t* __restrict b = I + static_cast<int64_t>(y1) * stride;
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<int32_t>(b[x1 + i] - b[x0 - 1 + i] - a[x1 + i] + a[x0 - 1 + i]);
}

// Responses of octave 0 for one row y (columns kBorder .. w-1-kBorder), written into the three plane rows.
void response_row(const uint32_t* I, int32_t w, int32_t y, float* rows[3], std::vector<int32_t>& scratch) {
    const int32_t x0 = kBorder, n = w - 2 * kBorder;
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
        float* out = rows[s] + x0;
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

// Responses of one octave: plane pixel (px, py) samples tile pixel (px, py) << octave; zero outside the
// margin the largest filter needs.
void compute_responses(const uint32_t* I, int32_t w, int32_t h, int32_t octave, float* planes[3], int32_t firstRow,
                       int32_t endRow) {
    const int32_t pw = w >> octave;
    std::vector<int32_t> scratch;
    for (int32_t py = firstRow; py < endRow; ++py) {
        const int32_t Y = py << octave;
        const bool rowInside = Y >= kBorder && Y <= h - 1 - kBorder;
        float* rows[3];
        for (int s = 0; s < 3; ++s) rows[s] = planes[s] + static_cast<int64_t>(py) * pw;
        if (octave == 0 && rowInside) {
            for (int s = 0; s < 3; ++s) {
                std::fill(rows[s], rows[s] + kBorder, 0.0f);
                std::fill(rows[s] + w - kBorder, rows[s] + w, 0.0f);
            }
            response_row(I, w, Y, rows, scratch);
            continue;
        }
        for (int32_t px = 0; px < pw; ++px) {
            const int32_t X = px << octave;
            if (!rowInside || X < kBorder || X > w - 1 - kBorder) {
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
}

bool is_extremum(float* const planes[3], int64_t at, int32_t pw) {
    const float r = planes[1][at];
    const bool maxi = r >= kThreshold, mini = r <= -kThreshold;
    if (!maxi && !mini) return false;
    for (int s = 0; s < 3; ++s)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (s == 1 && dx == 0 && dy == 0) continue;
                const float v = planes[s][at + static_cast<int64_t>(dy) * pw + dx];
                if (maxi ? !(r > v) : !(r < v)) return false;
            }
    return true;
}

// Sub-pixel offset (x, y, scale) of the extremum at `at`; false when the 3 x 3 system is singular.
bool subpixel_offset(float* const planes[3], int64_t at, int32_t pw, double o[3]) {
    const float* p9 = planes[0];
    const float* p15 = planes[1];
    const float* p21 = planes[2];
    const double r = p15[at];
    const double xp = p15[at + 1], xm = p15[at - 1], yp = p15[at + pw], ym = p15[at - pw];
    const double sp = p21[at], sm = p9[at];
    double g[3] = {(xp - xm) / 2, (yp - ym) / 2, (sp - sm) / 2};
    const double hxx = xp + xm - 2 * r, hyy = yp + ym - 2 * r, hss = sp + sm - 2 * r;
    const double hxy = (p15[at + pw + 1] - p15[at + pw - 1] + p15[at - pw - 1] - p15[at - pw + 1]) / 4.0;
    const double hxs = (p21[at + 1] - p21[at - 1] + p9[at - 1] - p9[at + 1]) / 4.0;
    const double hys = (p21[at + pw] - p21[at - pw] + p9[at - pw] - p9[at + pw]) / 4.0;
    double H[9] = {hxx, hxy, hxs, hxy, hyy, hys, hxs, hys, hss};
    for (double& v : g) v = -v;
    return gauss_solve(3, H, g, o) >= 1;
}

// Hundredths back to whole pixels, rounded to the nearest.
int32_t from_hundredths(int32_t v) { return static_cast<int32_t>(std::floor((v + 50) / 100.0)); }

}  // namespace

int32_t detect_keypoints(int32_t octaves, int32_t width, int32_t height, int32_t limit, int32_t xOffset,
                         int32_t yOffset, const uint8_t* luma, int32_t /*reserved*/, int32_t* xOut, int32_t* yOut,
                         int32_t* codeOut, float* descriptorOut) {
    if (octaves < 1 || width < 2 * kBorder + 3 || height < 2 * kBorder + 3 || limit < 0) return 0;
    // Every entry is written before it is read: no need to clear the buffers.
    std::unique_ptr<uint32_t[]> integral;
    std::unique_ptr<float[]> planeStore;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    try {
        integral.reset(new uint32_t[pixels]);
        planeStore.reset(new float[3 * pixels]);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    build_integral(luma, width, height, integral.get());

    float validArea = 0.0f;
    for (int32_t o = 0; o < octaves; ++o)
        validArea += static_cast<float>((width >> o) - 42) * static_cast<float>((height >> o) - 42);

    double offsetTol = 0.6, scaleTol = 0.5;
    int32_t count = 0;
    int64_t visited = 0;
    int32_t untilAdapt = 50;  // the tolerances adapt after every 50th pixel visited
    bool full = false;
    for (int32_t o = 0; o < octaves && !full && (width >> o) >= 43 && (height >> o) >= 43; ++o) {
        if (count > limit) break;
        const int32_t pw = width >> o, ph = height >> o;
        float* planes[3] = {planeStore.get(), planeStore.get() + pixels, planeStore.get() + 2 * pixels};
        // Rows are computed just ahead of the scan, which may stop at the limit long before the last row.
        compute_responses(integral.get(), width, height, o, planes, 0, 22);
        const int32_t first = count;
        for (int32_t py = 21; py <= ph - 22 && !full; ++py) {
            compute_responses(integral.get(), width, height, o, planes, py + 1, py + 2);
            const float* row = planes[1] + static_cast<int64_t>(py) * pw;
            // Pixels go in runs up to the next tolerance adaptation; most of them fail the threshold at once.
            for (int32_t px = 21; px <= pw - 22 && !full;) {
                const int32_t runStart = px, runEnd = std::min(pw - 21, px + untilAdapt);
                for (; px < runEnd; ++px) {
                    if (row[px] < kThreshold && row[px] > -kThreshold) continue;
                    const int64_t at = static_cast<int64_t>(py) * pw + px;
                    if (!is_extremum(planes, at, pw)) continue;
                    double off[3];
                    if (!subpixel_offset(planes, at, pw, off)) {
                        reglib_trace("%d  %d rejete - resolution impossible\n", py, px);
                    } else if (std::fabs(off[0]) <= offsetTol && std::fabs(off[1]) <= offsetTol &&
                               std::fabs(off[2]) <= scaleTol) {  // written so that a NaN offset fails
                        xOut[count] = (100 * px + static_cast<int32_t>(100 * off[0])) << o;
                        yOut[count] = (100 * py + static_cast<int32_t>(100 * off[1])) << o;
                        codeOut[count] = 100 * o + static_cast<int32_t>(100 * off[2]);
                        ++count;
                        if (count - 1 >= limit) {
                            full = true;
                            break;
                        }
                    }
                }
                if (full) break;
                untilAdapt -= runEnd - runStart;
                if (untilAdapt == 0) {
                    untilAdapt = 50;
                    const float foundShare = static_cast<float>(count) / static_cast<float>(limit > 0 ? limit : 1);
                    visited += 50;
                    const float areaShare = static_cast<float>(visited) / validArea;
                    if (foundShare > areaShare) {
                        offsetTol = std::max(0.2, offsetTol - 0.001);
                        scaleTol = std::max(0.2, scaleTol - 0.001);
                    } else if (foundShare < areaShare) {
                        offsetTol = std::min(0.8, offsetTol + 0.1);
                        scaleTol = std::min(0.7, scaleTol + 0.1);
                    }
                }
            }
        }
        for (int32_t i = first; i < count; ++i) {
            xOut[i] = from_hundredths(xOut[i]);
            yOut[i] = from_hundredths(yOut[i]);
        }
    }
    build_descriptors(count, width, xOut, yOut, codeOut, integral.get(), descriptorOut);
    for (int32_t i = 0; i < count; ++i) {
        xOut[i] += xOffset;
        yOut[i] += yOffset;
    }
    return count;
}
