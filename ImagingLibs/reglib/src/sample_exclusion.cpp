// Why the test holds. Write g = p6 / 1e5, h = p7 / 1e5, w_i = 1 + g x_i + h y_i and N_i = p0 x_i + p1 y_i + p2.
// A residual r_i = X_i - N_i / w_i multiplied out is linear in p:  N_i - X_i (w_i - 1) = X_i - w_i r_i, and the
// same for Y. So the eight parameters solve A u = b - q, with A the exact four-point system and q_i = w_i r_i
// (plus the rounding of the evaluation) bounded by 10 |w_i|. A valid fit's u lies within |A^-1| |q| of the exact
// solution A^-1 b, and |w_i| is bounded twice over: by w at the exact solution plus the deviation of g and h
// (which this same bound limits: a fixed point), and by |N_i| / (|X_i| - 10), as the limits bound N_i. When
// that box around the exact solution misses the limits, no fit can pass. The unknowns are scaled by a power of
// two, so A and b are exact in double; the computed inverse is checked against A and its error taken in.
#include "sample_exclusion.h"

#include <algorithm>
#include <cmath>

namespace reglib_internal {

namespace {

constexpr double kResidual = 10.001;  // a computed residual when the norm is at most 10, with rounding
constexpr double kRound = 1e-15;      // relative rounding of a few double operations, generously
constexpr double kLow = 0.6999, kHigh = 1.3001, kShear = 0.3001, kShift = 0.2001;  // limits with margins

bool disjoint(double lo, double hi, double a, double b) { return hi < a || lo > b; }

}  // namespace

bool four_point_fit_excluded(const int32_t x[4], const int32_t y[4], const int32_t X[4], const int32_t Y[4],
                             int32_t width, int32_t height) {
    double S = 1.0;
    while (S < std::max({width, height, 1})) S *= 2.0;
    for (int i = 0; i < 4; ++i)
        if (std::max({std::abs(static_cast<double>(x[i])), std::abs(static_cast<double>(y[i])),
                      std::abs(static_cast<double>(X[i])), std::abs(static_cast<double>(Y[i]))}) > 4.0 * S)
            return false;  // far outside the image: not worth a proof
    // u = (p0, p1, p2 / S, p3, p4, p5 / S, g S, h S); rows: the x residuals, then the y residuals.
    double A[8][8] = {}, b[8];
    for (int i = 0; i < 4; ++i) {
        const double xs = x[i] / S, ys = y[i] / S;
        double* rx = A[i];
        double* ry = A[4 + i];
        rx[0] = ry[3] = xs;
        rx[1] = ry[4] = ys;
        rx[2] = ry[5] = 1.0;
        rx[6] = -static_cast<double>(X[i]) * x[i] / (S * S);
        rx[7] = -static_cast<double>(X[i]) * y[i] / (S * S);
        ry[6] = -static_cast<double>(Y[i]) * x[i] / (S * S);
        ry[7] = -static_cast<double>(Y[i]) * y[i] / (S * S);
        b[i] = X[i] / S;
        b[4 + i] = Y[i] / S;
    }
    // Gauss-Jordan inverse with partial pivoting.
    double M[8][8], Mi[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            M[r][c] = A[r][c];
            Mi[r][c] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 8; ++c) {
        int p = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
        if (!(M[p][c] != 0.0)) return false;
        std::swap(M[p], M[c]);
        std::swap(Mi[p], Mi[c]);
        const double inv = 1.0 / M[c][c];
        for (int k = 0; k < 8; ++k) {
            M[c][k] *= inv;
            Mi[c][k] *= inv;
        }
        for (int r = 0; r < 8; ++r) {
            if (r == c || M[r][c] == 0.0) continue;
            const double f = M[r][c];
            for (int k = 0; k < 8; ++k) {
                M[r][k] -= f * M[c][k];
                Mi[r][k] -= f * Mi[c][k];
            }
        }
    }
    // E = Mi A - I, with the rounding of its own computation: the exact inverse is (I + E)^-1 Mi.
    double e = 0.0, absProduct = 0.0, normMi = 0.0, normU = 0.0, roundU = 0.0, u[8];
    for (int k = 0; k < 8; ++k) {
        double rowE = 0.0, rowAbs = 0.0, rowMi = 0.0, s = 0.0, sAbs = 0.0;
        for (int j = 0; j < 8; ++j) {
            double v = 0.0, vAbs = 0.0;
            for (int l = 0; l < 8; ++l) {
                v += Mi[k][l] * A[l][j];
                vAbs += std::fabs(Mi[k][l] * A[l][j]);
            }
            rowE += std::fabs(v - (k == j ? 1.0 : 0.0));
            rowAbs += vAbs;
            rowMi += std::fabs(Mi[k][j]);
            s += Mi[k][j] * b[j];
            sAbs += std::fabs(Mi[k][j] * b[j]);
        }
        e = std::max(e, rowE);
        absProduct = std::max(absProduct, rowAbs);
        normMi = std::max(normMi, rowMi);
        u[k] = s;
        normU = std::max(normU, std::fabs(s));
        roundU = std::max(roundU, kRound * sAbs);
    }
    e += kRound * absProduct;
    if (!(e < 0.01)) return false;
    const double kappa = e / (1.0 - e);
    const double errU = kappa * normU + (1.0 + kappa) * roundU;  // |exact solution - u|, per component
    const double G = std::max(std::fabs(u[6]), std::fabs(u[7])) + errU;
    const double W = width;

    // Bounds on a valid fit's |w_i r_i| plus rounding for point i, given D >= the deviation of its g S and h S
    // from the exact solution: each an affine function of D (the bound of |w_i| through that deviation, and the
    // one through N_i, which exists when the point's X or Y is far enough from 0). z takes the smaller.
    struct Piece {
        double at0, slope;
    };
    Piece viaDeviation[4], viaLimits[4];
    bool limited[4];
    for (int i = 0; i < 4; ++i) {
        const double ax = std::fabs(static_cast<double>(x[i])), ay = std::fabs(static_cast<double>(y[i]));
        const double aX = std::fabs(static_cast<double>(X[i])), aY = std::fabs(static_cast<double>(Y[i]));
        const double reach = (ax + ay) / S;
        // Rounding of one residual evaluation: relative to |X|, to the terms of w, and to those of N.
        const Piece eps{kRound * ((1.0 + reach * G) * (std::max(aX, aY) + 11.0) + 2.0 * (ax + ay + W)),
                        kRound * reach * (std::max(aX, aY) + 11.0)};
        const double w0 = std::fabs(1.0 + (x[i] * u[6] + y[i] * u[7]) / S) + reach * errU;
        viaDeviation[i] = {kResidual * w0 + eps.at0, kResidual * reach + eps.slope};
        double over = HUGE_VAL;  // 1 / (|X_i| - 10) or 1 / (|Y_i| - 10), and the bound of |N_i| it goes with
        double n = 0.0;
        if (aX > kResidual) {
            over = 1.0 / (aX - kResidual);
            n = kHigh * ax + kShear * ay + kShift * W;
        }
        if (aY > kResidual && (over == HUGE_VAL || (kShear * ax + kHigh * ay + kShift * W) / (aY - kResidual) <
                                                       n * over)) {
            over = 1.0 / (aY - kResidual);
            n = kShear * ax + kHigh * ay + kShift * W;
        }
        limited[i] = over != HUGE_VAL;
        if (limited[i])
            viaLimits[i] = {kResidual * (n + eps.at0) * over + eps.at0, (kResidual * over + 1.0) * eps.slope};
    }
    auto z = [&](int i, double D, int choice) {  // choice 0: the smaller; 1: via the limits when there; 2: deviation
        const double a = viaDeviation[i].at0 + viaDeviation[i].slope * D;
        if (!limited[i] || choice == 2) return a;
        const double c = viaLimits[i].at0 + viaLimits[i].slope * D;
        return choice == 1 ? c : std::min(a, c);
    };
    // The deviation bound of unknown k for per-point bounds zs (exact inverse = Mi + ((I + E)^-1 - I) Mi).
    auto deviation = [&](int k, const double zs[4]) {
        double s = 0.0, zmax = 0.0;
        for (int j = 0; j < 8; ++j) s += std::fabs(Mi[k][j]) * zs[j % 4];
        for (int i = 0; i < 4; ++i) zmax = std::max(zmax, zs[i]);
        return (1.0 + 1e-12) * (s + kappa * normMi * zmax) / S;
    };
    auto perspectiveDeviation = [&](double D, int choice) {
        double zs[4];
        for (int i = 0; i < 4; ++i) zs[i] = z(i, D, choice);
        return std::max(deviation(6, zs), deviation(7, zs));
    };
    // The true deviation D satisfies D <= f(D) for f = perspectiveDeviation, which is nondecreasing, and f is
    // at most f(0) plus the per-point slopes' bound times D for either choice of pieces: so D <= f(0) / (1 -
    // slope) when the slope is below 1, and applying f to an upper bound gives another.
    double D = HUGE_VAL;
    for (int choice = 1; choice <= 2; ++choice) {
        double slopes[4];
        for (int i = 0; i < 4; ++i)
            slopes[i] = choice == 1 && limited[i] ? viaLimits[i].slope : viaDeviation[i].slope;
        const double slope = std::max(deviation(6, slopes), deviation(7, slopes));
        if (slope < 0.9) D = std::min(D, perspectiveDeviation(0.0, choice) / (1.0 - slope));
    }
    if (!(D < HUGE_VAL)) return false;
    for (int it = 0; it < 4; ++it) D = std::min(D, perspectiveDeviation(D, 0));
    if (!std::isfinite(D)) return false;

    double zs[4];
    for (int i = 0; i < 4; ++i) zs[i] = z(i, D, 0);
    double lo[6], hi[6];
    for (int k = 0; k < 6; ++k) {
        const double d = deviation(k, zs) + errU;
        lo[k] = u[k] - d;
        hi[k] = u[k] + d;
    }
    const double shiftLimit = kShift * W / S;
    return (disjoint(lo[0], hi[0], kLow, kHigh) && disjoint(lo[0], hi[0], -kHigh, -kLow)) ||
           (disjoint(lo[4], hi[4], kLow, kHigh) && disjoint(lo[4], hi[4], -kHigh, -kLow)) ||
           disjoint(lo[1], hi[1], -kShear, kShear) || disjoint(lo[3], hi[3], -kShear, kShear) ||
           disjoint(lo[2], hi[2], -shiftLimit, shiftLimit) || disjoint(lo[5], hi[5], -shiftLimit, shiftLimit);
}

}  // namespace reglib_internal
