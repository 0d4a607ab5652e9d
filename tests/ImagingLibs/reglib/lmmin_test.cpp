/*
 * Tests the Levenberg–Marquardt minimiser lmmin on a least-squares line, the Rosenbrock function,
 * a tight call budget, too few residuals and a callback that asks to stop. Each callback fills
 * fvec with m residuals for the given par. Its last argument is a flag the callback may set, which
 * stop_at_once uses to end the run.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "reglib/lmmin.h"

namespace {

struct LineData {
    const double* x;
    const double* y;
};

// data must point to a LineData whose x and y hold at least m values.
void line_residuals(const double* par, int32_t m, const void* data, double* fvec, int32_t*) {
    const auto* d = static_cast<const LineData*>(data);
    for (int32_t i = 0; i < m; ++i) fvec[i] = d->y[i] - (par[0] + par[1] * d->x[i]);
}

// The squared norm is 100(p1 - p0²)² + (1 - p0)², which is zero only at (1, 1).
void rosenbrock(const double* par, int32_t, const void*, double* fvec, int32_t*) {
    fvec[0] = 10.0 * (par[1] - par[0] * par[0]);
    fvec[1] = 1.0 - par[0];
}

void stop_at_once(const double*, int32_t m, const void*, double* fvec, int32_t* info) {
    // A negative *info makes lmmin stop and report LM_USER_STOP.
    for (int32_t i = 0; i < m; ++i) fvec[i] = 1.0;
    *info = -1;
}

TEST(Lmmin, DefaultsAreLmfits) {
    EXPECT_EQ(lm_control_double.ftol, 30 * DBL_EPSILON);
    EXPECT_EQ(lm_control_double.epsilon, 30 * DBL_EPSILON);
    EXPECT_EQ(lm_control_double.stepbound, 100.0);
    EXPECT_EQ(lm_control_double.maxcall, 100);
    EXPECT_EQ(lm_control_double.scale_diag, 1);
    EXPECT_EQ(lm_control_double.printflags, 0);
}

// Straight line through (1,6), (2,5), (3,7), (4,10): y = 3.5 + 1.4 x, residual sum of squares 4.2.
TEST(Lmmin, FitsTheTextbookLine) {
    // Here x̄ = 2.5 and ȳ = 7, Sxy = 7 and Sxx = 5, so the slope is 1.4 and the intercept is 7 -
    // 3.5 = 3.5. The residuals 1.1, -1.3, -0.7 and 0.9 square to 4.2.
    const double x[] = {1, 2, 3, 4}, y[] = {6, 5, 7, 10};
    LineData data{x, y};
    double par[2] = {0, 0};
    lm_status_struct status;
    lmmin(2, par, 4, &data, line_residuals, &lm_control_double, &status, lm_printout_std);
    EXPECT_NEAR(par[0], 3.5, 1e-7);
    EXPECT_NEAR(par[1], 1.4, 1e-7);
    EXPECT_NEAR(status.fnorm, std::sqrt(4.2), 1e-12);
    EXPECT_GE(status.info, 1);
    EXPECT_LE(status.info, 4);
    EXPECT_GT(status.nfev, 0);
    EXPECT_EQ(status.outcome(), status.info);
    EXPECT_STREQ(status.message(), lm_infmsg[status.info]);
}

TEST(Lmmin, FindsTheRosenbrockMinimumWithinTheCallBudget) {
    double par[2] = {-1.2, 1.0};
    lm_status_struct status;
    lmmin(2, par, 2, nullptr, rosenbrock, &lm_control_double, &status, nullptr);
    EXPECT_NEAR(par[0], 1.0, 1e-8);
    EXPECT_NEAR(par[1], 1.0, 1e-8);
    EXPECT_LT(status.fnorm, 1e-8);

    lm_control_struct tight = lm_control_double;
    tight.maxcall = 2;
    double again[2] = {-1.2, 1.0};
    lmmin(2, again, 2, nullptr, rosenbrock, &tight, &status, nullptr);
    // maxcall x (n_par + 1), checked between iterations, so one Jacobian (n_par calls) may run over.
    EXPECT_LE(status.nfev, 2 * 3 + 2);
    EXPECT_EQ(status.info, LM_CALL_LIMIT);
}

TEST(Lmmin, FewerResidualsThanParametersLeavesParametersAndDefinesTheNorm) {
    const double x[] = {1, 2}, y[] = {6, 5};
    LineData data{x, y};
    double par[3] = {1, 1, 7};
    // The -1 start values show that lmmin writes fnorm and info even for improper input.
    lm_status_struct status{-1, -1, -1};
    lmmin(3, par, 2, &data, line_residuals, &lm_control_double, &status, nullptr);
    EXPECT_EQ(par[0], 1);
    EXPECT_EQ(par[1], 1);
    EXPECT_EQ(par[2], 7);
    EXPECT_EQ(status.info, LM_IMPROPER_INPUT);
    // With par (1, 1) the residuals are 6 - 2 = 4 and 5 - 3 = 2.
    EXPECT_NEAR(status.fnorm, std::sqrt(4.0 * 4.0 + 2.0 * 2.0), 1e-12);

    lmmin(3, par, 0, &data, line_residuals, &lm_control_double, &status, nullptr);
    // With no residuals, the norm is 0.
    EXPECT_EQ(status.fnorm, 0.0);
    EXPECT_EQ(status.info, LM_IMPROPER_INPUT);
}

TEST(Lmmin, EvaluationCanStopTheMinimiser) {
    double par[1] = {3};
    lm_status_struct status;
    lmmin(1, par, 2, nullptr, stop_at_once, &lm_control_double, &status, nullptr);
    EXPECT_EQ(status.info, LM_USER_STOP);
}

}  // namespace
