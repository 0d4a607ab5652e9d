// Extrema of the middle response plane over a band of rows, with their sub-pixel Newton steps. The responses
// of a band live in a ring of three rows per plane, so a band needs no plane-sized memory.
#include <algorithm>

#include "detector.h"
#include "reglib/matching.h"

namespace reglib_internal {

namespace {

constexpr float kThreshold = 10000.0f;

// p[s][k]: row py - 1 + k of plane s (filter sizes 9, 15, 21).
using RowWindow = const float* [3][3];

bool is_extremum(const RowWindow& p, int32_t px) {
    const float r = p[1][1][px];
    const bool maxi = r >= kThreshold, mini = r <= -kThreshold;
    if (!maxi && !mini) return false;
    for (int s = 0; s < 3; ++s)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (s == 1 && dx == 0 && dy == 0) continue;
                const float v = p[s][dy + 1][px + dx];
                if (maxi ? !(r > v) : !(r < v)) return false;
            }
    return true;
}

// Sub-pixel offset (x, y, scale) of the extremum at px; false when the 3 x 3 system is singular. The mixed
// differences are taken in float before the division, as the scan's tolerances were tuned with.
bool subpixel_offset(const RowWindow& p, int32_t px, double o[3]) {
    const float* up = p[1][0];
    const float* mid = p[1][1];
    const float* down = p[1][2];
    const double r = mid[px];
    const double xp = mid[px + 1], xm = mid[px - 1], yp = down[px], ym = up[px];
    const double sp = p[2][1][px], sm = p[0][1][px];
    double g[3] = {(xp - xm) / 2, (yp - ym) / 2, (sp - sm) / 2};
    const double hxx = xp + xm - 2 * r, hyy = yp + ym - 2 * r, hss = sp + sm - 2 * r;
    const double hxy = (down[px + 1] - down[px - 1] + up[px - 1] - up[px + 1]) / 4.0;
    const double hxs = (p[2][1][px + 1] - p[2][1][px - 1] + p[0][1][px - 1] - p[0][1][px + 1]) / 4.0;
    const double hys = (p[2][2][px] - p[2][0][px] + p[0][0][px] - p[0][2][px]) / 4.0;
    double H[9] = {hxx, hxy, hxs, hxy, hyy, hys, hxs, hys, hss};
    for (double& v : g) v = -v;
    return gauss_solve(3, H, g, o) >= 1;
}

// flags[i] = 1 where the middle row's pixel i passes the threshold and beats its 8 neighbours in the plane
// (up, mid, down: rows py - 1, py, py + 1, starting one pixel right of the first neighbour column).
void flag_plane_extrema(const float* __restrict up, const float* __restrict mid, const float* __restrict down,
                        int32_t n, uint8_t* __restrict flags) {
    for (int32_t i = 0; i < n; ++i) {
        const float r = mid[i];
        const bool above = (r >= kThreshold) & (r > up[i - 1]) & (r > up[i]) & (r > up[i + 1]) & (r > mid[i - 1]) &
                           (r > mid[i + 1]) & (r > down[i - 1]) & (r > down[i]) & (r > down[i + 1]);
        const bool below = (r <= -kThreshold) & (r < up[i - 1]) & (r < up[i]) & (r < up[i + 1]) & (r < mid[i - 1]) &
                           (r < mid[i + 1]) & (r < down[i - 1]) & (r < down[i]) & (r < down[i + 1]);
        flags[i] = static_cast<uint8_t>(above | below);
    }
}

}  // namespace

std::vector<Band> plan_bands(int32_t width, int32_t height, int32_t octaves, int32_t rows) {
    std::vector<Band> bands;
    rows = std::max(rows, 1);
    for (int32_t o = 0; o < octaves && (width >> o) >= kMinPlaneSide && (height >> o) >= kMinPlaneSide; ++o) {
        const int32_t end = (height >> o) - kScanMargin;
        for (int32_t first = kScanMargin; first < end; first += rows)
            bands.push_back({o, first, std::min(end, first + rows)});
    }
    return bands;
}

void find_band_extrema(const uint32_t* I, int32_t w, int32_t h, const Band& b, BandScratch& scratch,
                       std::vector<Extremum>& found) {
    found.clear();
    const int32_t pw = w >> b.octave;
    scratch.ring.resize(static_cast<size_t>(9) * pw);
    // Plane s, row r lives in slot s * 3 + r % 3.
    auto slot = [&](int32_t s, int32_t r) { return scratch.ring.data() + static_cast<int64_t>(s * 3 + r % 3) * pw; };
    auto compute = [&](int32_t r) {
        float* const rows[3] = {slot(0, r), slot(1, r), slot(2, r)};
        response_row(I, w, h, b.octave, r, rows);
    };
    compute(b.first - 1);
    compute(b.first);
    for (int32_t py = b.first; py < b.end; ++py) {
        compute(py + 1);
        RowWindow p;
        for (int s = 0; s < 3; ++s)
            for (int k = 0; k < 3; ++k) p[s][k] = slot(s, py - 1 + k);
        // A flat, branch-free sweep over the row keeps the pixels that pass the threshold and beat their eight
        // neighbours in their own plane; only those take the full 26-neighbour test.
        const int32_t n = pw - 2 * kScanMargin;
        scratch.flags.resize(static_cast<size_t>(n));
        flag_plane_extrema(p[1][0] + kScanMargin, p[1][1] + kScanMargin, p[1][2] + kScanMargin, n,
                           scratch.flags.data());
        for (int32_t i = 0; i < n; ++i) {
            if (!scratch.flags[i]) continue;
            const int32_t px = kScanMargin + i;
            if (!is_extremum(p, px)) continue;
            Extremum e{px, py, false, {0.0, 0.0, 0.0}};
            e.solved = subpixel_offset(p, px, e.off);
            found.push_back(e);
        }
    }
}

}  // namespace reglib_internal
