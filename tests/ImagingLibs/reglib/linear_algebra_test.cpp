/*
 * Tests the small solvers in reglib/matching.h: Gaussian elimination with partial pivoting, the
 * affine transform through three point pairs, and square matrix products. Each case has an answer
 * known by hand, and the failure cases also check that the outputs keep their old values after a
 * -1 or 0 return.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "reglib/matching.h"

namespace {

TEST(GaussSolve, SolvesWithPartialPivoting) {
    // First pivot is 0 before the row swap.
    double A[9] = {0, 2, 1, 1, 1, 1, 2, 1, 3};
    double b[3];
    const double x0[3] = {1, 2, 3};
    const double M[9] = {0, 2, 1, 1, 1, 1, 2, 1, 3};
    // b = M·x0 gives a right side whose exact solution is (1, 2, 3); row 0, for instance, is 0·1 +
    // 2·2 + 1·3 = 7.
    for (int i = 0; i < 3; ++i) b[i] = M[3 * i] * x0[0] + M[3 * i + 1] * x0[1] + M[3 * i + 2] * x0[2];
    double x[3];
    ASSERT_EQ(gauss_solve(3, A, b, x), 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], x0[i], 1e-12);
}

TEST(GaussSolve, SingularSystemsFailWithoutWritingASolution) {
    struct Case {
        const char* what;
        double A[9];
    } cases[] = {
        {"first column all zero", {0, 1, 2, 0, 3, 4, 0, 5, 7}},
        // Elimination leaves a zero only in the last pivot, which used to pass Inf/NaN on.
        {"last pivot zero", {1, 0, 0, 0, 1, 0, 1, 1, 0}},
        {"last pivot zero, already triangular", {1, 1, 1, 0, 1, 1, 0, 0, 0}},
    };
    for (auto& c : cases) {
        double b[3] = {1, 2, 3};
        double x[3] = {42, 42, 42};
        EXPECT_EQ(gauss_solve(3, c.A, b, x), -1) << c.what;
        for (double v : x) EXPECT_EQ(v, 42) << c.what;
    }
    // The smallest size, a 1 x 1 zero matrix, is singular too.
    double one[1] = {0}, b1[1] = {1}, x1[1] = {42};
    EXPECT_EQ(gauss_solve(1, one, b1, x1), -1);
}

TEST(AffineFrom3Points, RecoversTheHandCase) {
    // (1, 0, 5, 0, 1, 7): a shift by (5, 7).
    float p[6];
    ASSERT_EQ(affine_from_3_points(p, 0, 0, 5, 7, 10, 0, 15, 7, 0, 10, 5, 17), 1);
    const float want[6] = {1, 0, 5, 0, 1, 7};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[i], want[i], 1e-5) << i;

    // A rotation-scale with shear: x' = 2x + 0.5y + 3, y' = -x + 1.5y - 4.
    auto X = [](float x, float y) { return 2 * x + 0.5f * y + 3; };
    auto Y = [](float x, float y) { return -x + 1.5f * y - 4; };
    ASSERT_EQ(affine_from_3_points(p, 1, 2, X(1, 2), Y(1, 2), 7, -3, X(7, -3), Y(7, -3), -4, 9, X(-4, 9), Y(-4, 9)),
              1);
    // The parameters run x' = p0·x + p1·y + p2, y' = p3·x + p4·y + p5; for (1, 2), X = 2 + 1 + 3 =
    // 6 and Y = -1 + 3 - 4 = -2.
    const float want2[6] = {2, 0.5f, 3, -1, 1.5f, -4};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[i], want2[i], 1e-5) << i;
}

TEST(AffineFrom3Points, CollinearPointsLeaveParamsUntouched) {
    float p[6] = {9, 9, 9, 9, 9, 9};
    // The source points (0,0), (1,1) and (2,2) lie on one line, so no single affine transform fits
    // them.
    EXPECT_EQ(affine_from_3_points(p, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3), -1);
    for (float v : p) EXPECT_EQ(v, 9);
}

TEST(MatrixMultiply, ComposesTransformsAndRejectsEmptySize) {
    const float A[9] = {1, 0, 5, 0, 1, 7, 0, 0, 1};  // shift (5, 7)
    const float B[9] = {2, 0, 1, 0, 3, 2, 0, 0, 1};  // scale, then shift (1, 2)
    float R[9];
    // R = A·B and the return is the size; R[2] = 1·1 + 0·2 + 5·1 = 6, so B's shift (1, 2) is
    // applied first, then A's (5, 7).
    ASSERT_EQ(matrix_multiply(3, A, B, R), 3);
    const float want[9] = {2, 0, 6, 0, 3, 9, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(R[i], want[i]);
    float untouched[1] = {4};
    EXPECT_EQ(matrix_multiply(0, A, B, untouched), 0);
    EXPECT_EQ(untouched[0], 4);
}

}  // namespace
