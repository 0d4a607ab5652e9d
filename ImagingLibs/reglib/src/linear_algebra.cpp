// Small dense solvers: Gaussian elimination, the exact affine through three point pairs, matrix product.
#include <cmath>
#include <utility>

#include "reglib/matching.h"

int32_t gauss_solve(int32_t n, double* A, double* b, double* x) {
    if (n < 1) return -1;
    for (int32_t k = 0; k < n - 1; ++k) {
        int32_t p = k;
        double best = std::fabs(A[k * n + k]);
        for (int32_t i = k + 1; i < n; ++i) {
            const double v = std::fabs(A[i * n + k]);
            if (v > best) {  // strict: on equal values the upper row stays
                best = v;
                p = i;
            }
        }
        if (p != k) {
            for (int32_t j = k; j < n; ++j) std::swap(A[k * n + j], A[p * n + j]);
            std::swap(b[k], b[p]);
        }
        const double pivot = A[k * n + k];
        if (pivot == 0.0) return -1;
        for (int32_t i = k + 1; i < n; ++i) {
            const double f = -A[i * n + k] / pivot;
            for (int32_t j = k; j < n; ++j) A[i * n + j] += f * A[k * n + j];
            b[i] += f * b[k];
        }
    }
    // A zero last pivot would put Inf or NaN into the solution; it is a singular system like any other.
    if (A[(n - 1) * n + (n - 1)] == 0.0) return -1;
    for (int32_t i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int32_t j = i + 1; j < n; ++j) s -= A[i * n + j] * x[j];
        x[i] = s / A[i * n + i];
    }
    return 1;
}

int32_t affine_from_3_points(float* params, float xa, float ya, float Xa, float Ya, float xb, float yb, float Xb,
                             float Yb, float xc, float yc, float Xc, float Yc) {
    // Unknowns (a, b, c, d, e, f): a x + b y + e = X and c x + d y + f = Y.
    const float px[3] = {xa, xb, xc}, py[3] = {ya, yb, yc}, pX[3] = {Xa, Xb, Xc}, pY[3] = {Ya, Yb, Yc};
    double A[36] = {}, rhs[6], s[6];
    for (int i = 0; i < 3; ++i) {
        double* r0 = A + (2 * i) * 6;
        double* r1 = A + (2 * i + 1) * 6;
        r0[0] = px[i];
        r0[1] = py[i];
        r0[4] = 1.0;
        rhs[2 * i] = pX[i];
        r1[2] = px[i];
        r1[3] = py[i];
        r1[5] = 1.0;
        rhs[2 * i + 1] = pY[i];
    }
    if (gauss_solve(6, A, rhs, s) < 1) return -1;
    params[0] = static_cast<float>(s[0]);
    params[1] = static_cast<float>(s[1]);
    params[2] = static_cast<float>(s[4]);
    params[3] = static_cast<float>(s[2]);
    params[4] = static_cast<float>(s[3]);
    params[5] = static_cast<float>(s[5]);
    return 1;
}

int32_t matrix_multiply(int32_t n, const float* A, const float* B, float* R) {
    if (n < 1) return 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            float s = 0.0f;
            for (int32_t k = 0; k < n; ++k) s += A[i * n + k] * B[k * n + j];
            R[i * n + j] = s;
        }
    return n;
}
