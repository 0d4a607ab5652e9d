// Chained mapping of reference points and the residual of the crop-rectangle fit.
#include <algorithm>

#include "chain_map.h"
#include "reglib/reglib.h"

// Hands x and y to chain_point for shot k with the shared table and order, then writes the x and y
// that follow that call to outX and outY.
void map_through_chain(int32_t k, const float* table, const int32_t* order, double* outX, double* outY, double x,
                       double y) {
    chain_point(k, table, order, x, y);
    *outX = x;
    *outY = y;
}

// Residual of a crop rectangle whose corner is (par[0], par[1]) and whose size is par[2] by
// par[3]. Each of the four corners, taken relative to that corner, is mapped through each shot's
// chain. Its entry is how far it lands outside the W x H frame, counting only the sides that
// corner faces. fvec holds four entries per shot, then one last entry for the whole rectangle.
void global_fit_residual(const double* par, int32_t m, const void* data, double* fvec, int32_t* /*info*/) {
    const auto* d = static_cast<const cropFitData*>(data);
    const double W = d->width, H = d->height;
    const double cx[4] = {-par[0], par[2] - par[0], -par[0], par[2] - par[0]};
    const double cy[4] = {-par[1], -par[1], par[3] - par[1], par[3] - par[1]};
    double s = 0.0;
    // The second bound keeps each shot's four entries below the last slot. For example, with m = 9
    // only k = 0 and k = 1 run, filling fvec[0..7].
    for (int32_t k = 0; k < d->numImages && 4 * k + 3 < m - 1; ++k) {
        for (int c = 0; c < 4; ++c) {
            double x, y;
            map_through_chain(k, d->table, d->order, &x, &y, cx[c], cy[c]);
            const bool left = c == 0 || c == 2, top = c < 2;
            double out = 0.0;
            if (left && x < 0) out += -x;
            if (!left && x > W) out += x - W;
            if (top && y < 0) out += -y;
            if (!top && y > H) out += y - H;
            fvec[4 * k + c] = out;
            s += out;
        }
    }
    // When no corner sticks out, the last entry shrinks as the crop grows: W = 1000, H = 800 and a
    // 900 x 700 crop give (800000 - 630000) / 100000 = 1.7. Otherwise it is the overshoot plus W *
    // H / 100000, which is at least as large as any area term with a non-negative crop size.
    fvec[m - 1] = s < 0.01 ? (W * H - par[2] * par[3]) / 100000.0 : s + W * H / 100000.0;
}
