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

#include "reglib/matching.h"

namespace reglib_internal {

namespace {

constexpr double kResidual = 10.001;  // a computed residual when the norm is at most 10, with rounding
constexpr double kRound = 1e-15;      // relative rounding of a few double operations, generously
constexpr double kLow = 0.6999, kHigh = 1.3001, kShear = 0.3001, kShift = 0.2001;  // limits with margins

bool disjoint(double lo, double hi, double a, double b) { return hi < a || lo > b; }

// Whether an affine motion well within the limits fits the sample with a norm well under 10. Then the sample
// has passing parameters and the proof cannot succeed, so it is not tried: the common case of four good
// matches costs a few products. Only a shortcut: its rounding can at worst leave a provable sample unproved.
bool affine_fits(const int32_t x[4], const int32_t y[4], const int32_t X[4], const int32_t Y[4], int32_t width) {
    double m[4][3];
    for (int i = 0; i < 4; ++i) {
        m[i][0] = x[i];
        m[i][1] = y[i];
        m[i][2] = 1.0;
    }
    auto det3 = [&](int a, int b, int c) {
        return m[a][0] * (m[b][1] - m[c][1]) - m[b][0] * (m[a][1] - m[c][1]) + m[c][0] * (m[a][1] - m[b][1]);
    };
    // The least-squares affine leaves the residuals c (c . X) / |c|^2 and c (c . Y) / |c|^2.
    const double c[4] = {-det3(1, 2, 3), det3(0, 2, 3), -det3(0, 1, 3), det3(0, 1, 2)};
    double cc = 0.0, cX = 0.0, cY = 0.0;
    int drop = 0;
    for (int i = 0; i < 4; ++i) {
        cc += c[i] * c[i];
        cX += c[i] * X[i];
        cY += c[i] * Y[i];
        if (std::fabs(c[i]) > std::fabs(c[drop])) drop = i;
    }
    if (!(cc > 0.0) || !(cX * cX + cY * cY <= 90.0 * cc)) return false;
    // Its coefficients, from the three rows other than `drop` and the fitted values there.
    int r[3], n = 0;
    for (int i = 0; i < 4; ++i)
        if (i != drop) r[n++] = i;
    double vx[3], vy[3];
    for (int k = 0; k < 3; ++k) {
        vx[k] = X[r[k]] - c[r[k]] * cX / cc;
        vy[k] = Y[r[k]] - c[r[k]] * cY / cc;
    }
    const double det = det3(r[0], r[1], r[2]);
    if (!(det != 0.0)) return false;
    auto solve = [&](const double v[3], double p[3]) {  // Cramer's rule on rows r
        for (int col = 0; col < 3; ++col) {
            double a[3][3];
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) a[k][j] = j == col ? v[k] : m[r[k]][j];
            p[col] = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                      a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                      a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
                     det;
        }
    };
    double px[3], py[3];
    solve(vx, px);
    solve(vy, py);
    const double W = width;
    return std::fabs(px[0]) >= 0.71 && std::fabs(px[0]) <= 1.29 && std::fabs(py[1]) >= 0.71 &&
           std::fabs(py[1]) <= 1.29 && std::fabs(px[1]) < 0.29 && std::fabs(py[0]) < 0.29 &&
           std::fabs(px[2]) <= 0.19 * W && std::fabs(py[2]) <= 0.19 * W;
}

// An approximate inverse of the four-point system from its structure: c spans the null space of the rows
// (x, y, 1), which gives g and h from a 2 x 2 system; three of the rows give the affine part. Its error is
// measured afterwards, so it need not be accurate, only cheap; false when a pivot is zero.
bool structured_inverse(const int32_t x[4], const int32_t y[4], const int32_t X[4], const int32_t Y[4], double S,
                        double Mi[8][8]) {
    double m[4][3];
    for (int i = 0; i < 4; ++i) {
        m[i][0] = x[i] / S;
        m[i][1] = y[i] / S;
        m[i][2] = 1.0;
    }
    auto det3 = [&](int a, int b2, int c2) {
        return m[a][0] * (m[b2][1] - m[c2][1]) - m[b2][0] * (m[a][1] - m[c2][1]) + m[c2][0] * (m[a][1] - m[b2][1]);
    };
    // c_i = (-1)^i det(rows without i): sum_i c_i (x_i, y_i, 1) = 0.
    const double c[4] = {-det3(1, 2, 3), det3(0, 2, 3), -det3(0, 1, 3), det3(0, 1, 2)};
    int drop = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[drop])) drop = i;
    if (!(c[drop] != 0.0)) return false;
    // L: a left inverse of the rows (x, y, 1), from the three rows other than `drop`.
    int r[3], n = 0;
    for (int i = 0; i < 4; ++i)
        if (i != drop) r[n++] = i;
    const double (&a)[3] = m[r[0]];
    const double (&b)[3] = m[r[1]];
    const double (&d)[3] = m[r[2]];
    const double det = a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                       a[2] * (b[0] * d[1] - b[1] * d[0]);
    if (!(det != 0.0)) return false;
    const double inv3[3][3] = {{(b[1] * d[2] - b[2] * d[1]) / det, (a[2] * d[1] - a[1] * d[2]) / det,
                                (a[1] * b[2] - a[2] * b[1]) / det},
                               {(b[2] * d[0] - b[0] * d[2]) / det, (a[0] * d[2] - a[2] * d[0]) / det,
                                (a[2] * b[0] - a[0] * b[2]) / det},
                               {(b[0] * d[1] - b[1] * d[0]) / det, (a[1] * d[0] - a[0] * d[1]) / det,
                                (a[0] * b[1] - a[1] * b[0]) / det}};
    double L[3][4] = {};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) L[k][r[j]] = inv3[k][j];
    // The perspective columns of the x and y rows, and K = (c' PX; c' PY).
    double px[4][2], py[4][2];
    for (int i = 0; i < 4; ++i) {
        px[i][0] = -static_cast<double>(X[i]) * x[i] / (S * S);
        px[i][1] = -static_cast<double>(X[i]) * y[i] / (S * S);
        py[i][0] = -static_cast<double>(Y[i]) * x[i] / (S * S);
        py[i][1] = -static_cast<double>(Y[i]) * y[i] / (S * S);
    }
    double K[2][2] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            K[0][j] += c[i] * px[i][j];
            K[1][j] += c[i] * py[i][j];
        }
    const double dk = K[0][0] * K[1][1] - K[0][1] * K[1][0];
    if (!(dk != 0.0)) return false;
    const double G[2][2] = {{K[1][1] / dk, -K[0][1] / dk}, {-K[1][0] / dk, K[0][0] / dk}};
    // Rows 6, 7: (g S, h S) = G (c' r_x, c' r_y).
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) {
            Mi[6 + k][i] = G[k][0] * c[i];
            Mi[6 + k][4 + i] = G[k][1] * c[i];
        }
    // Rows 0-2 and 3-5: p = L (r - P (g S, h S)).
    for (int axis = 0; axis < 2; ++axis) {
        const double (*P)[2] = axis == 0 ? px : py;
        for (int k = 0; k < 3; ++k) {
            double lp[2] = {0.0, 0.0};
            for (int i = 0; i < 4; ++i) {
                lp[0] += L[k][i] * P[i][0];
                lp[1] += L[k][i] * P[i][1];
            }
            double* row = Mi[3 * axis + k];
            for (int j = 0; j < 8; ++j) row[j] = -(lp[0] * Mi[6][j] + lp[1] * Mi[7][j]);
            for (int i = 0; i < 4; ++i) row[4 * axis + i] += L[k][i];
        }
    }
    return true;
}

// The inverse column by column with the library's elimination, for the systems the structured inverse gets too
// wrong. Its error is measured afterwards, as the structured inverse's is.
bool eliminated_inverse(const double A[8][8], double Mi[8][8]) {
    for (int c = 0; c < 8; ++c) {
        double M[64], unit[8] = {}, column[8];
        std::copy(&A[0][0], &A[0][0] + 64, M);
        unit[c] = 1.0;
        if (gauss_solve(8, M, unit, column) != 1) return false;
        for (int r = 0; r < 8; ++r) Mi[r][c] = column[r];
    }
    return true;
}

}  // namespace

bool four_point_fit_excluded(const int32_t x[4], const int32_t y[4], const int32_t X[4], const int32_t Y[4],
                             int32_t width, int32_t height) {
    if (affine_fits(x, y, X, Y, width)) return false;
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
    // E = Mi A - I, with the rounding of its own computation: the exact inverse is (I + E)^-1 Mi. Also the
    // solution u = Mi b and the norms the bounds below take.
    double absRowA[8];
    for (int l = 0; l < 8; ++l) {
        absRowA[l] = 0.0;
        for (int j = 0; j < 8; ++j) absRowA[l] += std::fabs(A[l][j]);
    }
    double Mi[8][8], e, normMi, normU, roundU, u[8];
    auto measure = [&] {
        double absProduct = 0.0;
        e = normMi = normU = roundU = 0.0;
        for (int k = 0; k < 8; ++k) {
            double v[8] = {};
            double rowAbs = 0.0, rowMi = 0.0, s = 0.0, sAbs = 0.0;
            for (int l = 0; l < 8; ++l) {
                const double m = Mi[k][l];
                const int from = l < 4 ? 0 : 3;  // the x rows are zero in columns 3-5, the y rows in 0-2
                for (int j = from; j < from + 3; ++j) v[j] += m * A[l][j];
                v[6] += m * A[l][6];
                v[7] += m * A[l][7];
                rowAbs += std::fabs(m) * absRowA[l];
                rowMi += std::fabs(m);
                s += m * b[l];
                sAbs += std::fabs(m * b[l]);
            }
            double rowE = 0.0;
            for (int j = 0; j < 8; ++j) rowE += std::fabs(v[j] - (k == j ? 1.0 : 0.0));
            e = std::max(e, rowE);
            absProduct = std::max(absProduct, rowAbs);
            normMi = std::max(normMi, rowMi);
            u[k] = s;
            normU = std::max(normU, std::fabs(s));
            roundU = std::max(roundU, kRound * sAbs);
        }
        e = e * (1.0 + 1e-12) + kRound * absProduct;
        return e;
    };
    // The structured inverse mostly does; Gauss-Jordan takes the samples it leaves too inexact.
    if (!(structured_inverse(x, y, X, Y, S, Mi) && measure() < 1e-9) &&
        !(eliminated_inverse(A, Mi) && measure() < 0.01))
        return false;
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
