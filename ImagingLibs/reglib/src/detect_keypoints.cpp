// Keypoint detector: determinant-of-Hessian responses of three box-filter sizes, 26-neighbour extrema of the
// middle size, a sub-pixel Newton step, and tolerances that tighten while the scan runs ahead of its share.
#include <algorithm>
#include <cmath>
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

// Responses of one octave: plane pixel (px, py) samples tile pixel (px, py) << octave.
void compute_responses(const uint32_t* I, int32_t w, int32_t h, int32_t octave, float* planes[3]) {
    const int32_t pw = w >> octave, ph = h >> octave;
    for (int32_t py = 0; py < ph; ++py) {
        const int32_t Y = py << octave;
        const bool rowInside = Y >= kBorder && Y <= h - 1 - kBorder;
        for (int32_t px = 0; px < pw; ++px) {
            const int32_t X = px << octave;
            const int64_t at = static_cast<int64_t>(py) * pw + px;
            if (!rowInside || X < kBorder || X > w - 1 - kBorder) {
                planes[0][at] = planes[1][at] = planes[2][at] = 0.0f;
                continue;
            }
            for (int s = 0; s < 3; ++s) {
                const HessianBoxes hb = hessian_boxes(I, w, X, Y, kSizes[s]);
                const double r = (static_cast<double>(hb.dxx) * static_cast<double>(hb.dyy) -
                                  0.81 * static_cast<double>(hb.dxy) * static_cast<double>(hb.dxy)) /
                                 kNorm[s];
                planes[s][at] = static_cast<float>(r);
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
    std::vector<uint32_t> integral;
    std::vector<float> planeStore;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    try {
        integral.resize(pixels);
        planeStore.resize(3 * pixels);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    build_integral(luma, width, height, integral.data());

    float validArea = 0.0f;
    for (int32_t o = 0; o < octaves; ++o)
        validArea += static_cast<float>((width >> o) - 42) * static_cast<float>((height >> o) - 42);

    double offsetTol = 0.6, scaleTol = 0.5;
    int32_t count = 0;
    int64_t visited = 0;
    bool full = false;
    for (int32_t o = 0; o < octaves && !full && (width >> o) >= 43 && (height >> o) >= 43; ++o) {
        if (count > limit) break;
        const int32_t pw = width >> o, ph = height >> o;
        float* planes[3] = {planeStore.data(), planeStore.data() + pixels, planeStore.data() + 2 * pixels};
        compute_responses(integral.data(), width, height, o, planes);
        const int32_t first = count;
        for (int32_t py = 21; py <= ph - 22 && !full; ++py) {
            for (int32_t px = 21; px <= pw - 22; ++px) {
                const int64_t at = static_cast<int64_t>(py) * pw + px;
                if (is_extremum(planes, at, pw)) {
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
                if (++visited % 50 == 0) {
                    const float foundShare = static_cast<float>(count) / static_cast<float>(limit > 0 ? limit : 1);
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
    build_descriptors(count, width, xOut, yOut, codeOut, integral.data(), descriptorOut);
    for (int32_t i = 0; i < count; ++i) {
        xOut[i] += xOffset;
        yOut[i] += yOffset;
    }
    return count;
}
