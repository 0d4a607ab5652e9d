// The common area: pair transforms chained back to the reference, the reference corners mapped into every
// shot, the shift bounds and (perspective model) the least-squares fit of the crop rectangle.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "aligner.h"
#include "trace.h"

namespace reglib_internal {

// Builds the transform table per rank k ≥ 1 from pair k's fit. The identity is used when the
// pair's error, through to_int32_or with -1, is negative. The reference's own entry, order_[0], is
// not written here.
void Aligner::chain() {
    for (int32_t k = 1; k < n_; ++k) {
        const pairFit& rec = pairs_[k];
        float p[8];
        if (to_int32_or(rec.error, -1) < 0)
            std::copy(kIdentity8, kIdentity8 + 8, p);
        else
            std::copy(rec.params, rec.params + 8, p);
        // Perspective entries stay pair transforms; map_through_chain composes them later. In the
        // affine case, rank 1's pair transform already maps from the reference.
        if (persp_ || k == 1) {
            std::copy(p, p + stride(), entry(order_[k]));
            continue;
        }
        const float* prev = entry(order_[k - 1]);
        // Affine entries are made 3 x 3 with a 0 0 1 bottom row, so that composing with the
        // previous rank's entry maps the reference straight to shot k. For example, translations
        // of 3 and then 2 give an entry with a translation of 5.
        const float A[9] = {p[0], p[1], p[2], p[3], p[4], p[5], 0, 0, 1};
        const float B[9] = {prev[0], prev[1], prev[2], prev[3], prev[4], prev[5], 0, 0, 1};
        float R[9];
        matrix_multiply(3, A, B, R);
        std::copy(R, R + 6, entry(order_[k]));
    }
}

void Aligner::bounds() {
    const double W = w_, H = h_;
    const double cx[4] = {0, W, 0, W}, cy[4] = {0, 0, H, H};
    for (int32_t k = 0; k < n_; ++k) {
        for (int c = 0; c < 4; ++c) {
            double x, y;
            if (persp_) {
                map_through_chain(k, table_.data(), order_.data(), &x, &y, cx[c], cy[c]);
            } else {
                const float* p = entry(order_[k]);
                x = p[0] * cx[c] + p[1] * cy[c] + p[2];
                y = p[3] * cx[c] + p[4] * cy[c] + p[5];
            }
            cornerX_[c][k] = static_cast<float>(x);
            cornerY_[c][k] = static_cast<float>(y);
        }
    }
    for (int32_t k = 1; k < n_; ++k) {
        const float TLx = cornerX_[0][k], TLy = cornerY_[0][k], TRx = cornerX_[1][k], TRy = cornerY_[1][k];
        const float BLx = cornerX_[2][k], BLy = cornerY_[2][k], BRx = cornerX_[3][k], BRy = cornerY_[3][k];
        // Left insets come from TL.x and BL.x, right from TR.x - W, top from TL.y and TR.y, bottom
        // from BL.y - H. The bounds start at 0 and only widen. For example, TL at (3,-2) gives
        // maxShiftX 3 and minShiftY -2.
        const float xs[4] = {TLx, BLx, TRx - w_, BRx - w_}, ys[4] = {TLy, TRy, BLy - h_, BRy - h_};
        for (int i = 0; i < 4; ++i) {
            maxShiftX_ = std::max(maxShiftX_, xs[i]);
            minShiftX_ = std::min(minShiftX_, xs[i]);
            maxShiftY_ = std::max(maxShiftY_, ys[i]);
            minShiftY_ = std::min(minShiftY_, ys[i]);
        }
        reglib_trace("Bounds: TL (%.1f,%.1f) TR (%.1f,%.1f) BR(%.1f,%.1f) BL(%.1f,%.1f)\n", TLx, TLy, TRx, TRy, BRx,
                     BRy, BLx, BLy);
        reglib_trace("top=%.0f bottom=%.0f left=%.0f right=%.0f\n", std::max(TLy, TRy), std::min(BLy, BRy),
                     std::max(TLx, BLx), std::min(TRx, BRx));
    }
    reglib_trace("minShiftX=%f maxShiftX=%f minShiftY=%f maxShiftY=%f\n", minShiftX_, maxShiftX_, minShiftY_,
                 maxShiftY_);
}

void Aligner::fitCropRectangle() {
    cropFitData data{w_, h_, n_, table_.data(), order_.data(), cornerX_[0].data(), cornerX_[1].data(),
                     cornerY_[0].data(), cornerY_[1].data(), cornerX_[2].data(), cornerY_[2].data(),
                     cornerX_[3].data(), cornerY_[3].data()};
    // The reference's own corners.
    data.tlX[0] = 0;
    data.tlY[0] = 0;
    data.trX[0] = static_cast<float>(w_);
    data.trY[0] = 0;
    data.blX[0] = 0;
    data.blY[0] = static_cast<float>(h_);
    data.brX[0] = static_cast<float>(w_);
    data.brY[0] = static_cast<float>(h_);
    // The starting rectangle is the shift box. For example, W = 1000, minShiftX = -2 and maxShiftX
    // = 3 give left -2 and width 995.
    double par[4] = {minShiftX_, minShiftY_, w_ + minShiftX_ - maxShiftX_, h_ + minShiftY_ - maxShiftY_};
    lm_control_struct control = lm_control_double;
    control.ftol = control.xtol = control.gtol = control.epsilon = 30 * DBL_EPSILON;
    control.stepbound = 100;
    control.maxcall = 150;
    control.scale_diag = 1;
    control.printflags = 0;
    lm_status_struct status;
    // There are four corner residuals per image plus one area term.
    const int32_t m = 4 * n_ + 1;
    lmmin(4, par, m, &data, global_fit_residual, &control, &status, lm_printout_std);

    const double boxW = w_ - std::ceil(maxShiftX_ - minShiftX_), boxH = h_ - std::ceil(maxShiftY_ - minShiftY_);
    // The fit is kept only if its area exceeds the box's, with the box spread rounded up. The
    // negated comparison also rejects NaN.
    if (!(par[2] * par[3] > boxW * boxH)) return;
    // Adopted only when every shot covers the fitted rectangle: a larger area with corners outside some shot
    // would paint white borders into the result.
    std::vector<double> fvec(m);
    int32_t info = 0;
    global_fit_residual(par, m, &data, fvec.data(), &info);
    double outside = 0.0;
    // The last residual, the area term, is left out of the coverage sum.
    for (int32_t i = 0; i < m - 1; ++i) outside += fvec[i];
    if (!(outside < 0.01)) return;
    minShiftX_ = static_cast<float>(par[0]);
    minShiftY_ = static_cast<float>(par[1]);
    // The rectangle is converted back to shift form: maxShiftX = W + left - width.
    maxShiftX_ = static_cast<float>(w_ + par[0] - par[2]);
    maxShiftY_ = static_cast<float>(h_ + par[1] - par[3]);
}

}  // namespace reglib_internal
