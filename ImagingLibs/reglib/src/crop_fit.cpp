// Chained mapping of reference points and the residual of the crop-rectangle fit.
#include <algorithm>

#include "reglib/reglib.h"

void map_through_chain(int32_t k, const float* table, const int32_t* order, double* outX, double* outY, double x,
                       double y) {
    for (int32_t i = (k == 0 ? 0 : 1); i <= k; ++i) {
        const float* p = table + static_cast<int64_t>(order[i]) * 8;
        const double w = x * (p[6] / 100000.0) + y * (p[7] / 100000.0) + 1.0;
        const double nx = (p[0] * x + p[1] * y + p[2]) / w;
        const double ny = (p[3] * x + p[4] * y + p[5]) / w;
        x = nx;
        y = ny;
    }
    *outX = x;
    *outY = y;
}

void global_fit_residual(const double* par, int32_t m, const void* data, double* fvec, int32_t* /*info*/) {
    const auto* d = static_cast<const cropFitData*>(data);
    const double W = d->width, H = d->height;
    const double cx[4] = {-par[0], par[2] - par[0], -par[0], par[2] - par[0]};
    const double cy[4] = {-par[1], -par[1], par[3] - par[1], par[3] - par[1]};
    double s = 0.0;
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
    fvec[m - 1] = s < 0.01 ? (W * H - par[2] * par[3]) / 100000.0 : s + W * H / 100000.0;
}
