// A sample search's four-point candidate passes only when its homography fit ends with a residual norm of at
// most 10 and within the judge's limits on the coefficients. Most candidates of a large image cannot: an
// outlier among the four points leaves no homography within the limits that fits them. Their fits are the
// long ones, so proving that first, from the points alone, saves most of the search without changing a verdict.
#pragma once

#include <cstdint>

namespace reglib_internal {

// True only when no parameters p (the fit's 8, p[6] and p[7] scaled by 1e-5 as in homography_residuals)
// satisfy both: every residual of the pairs (x[i], y[i]) -> (X[i], Y[i]) is at most 10 in magnitude, as a
// norm of at most 10 requires, and 0.7 <= |p0|, |p4| <= 1.3, |p1|, |p3| < 0.3, |p2|, |p5| <= 0.2 * width
// (each with a margin for the float rounding of the judged parameters and of the residuals). So a fit of such
// a sample is never judged valid, whatever path the minimiser takes. False when it cannot tell.
bool four_point_fit_excluded(const int32_t x[4], const int32_t y[4], const int32_t X[4], const int32_t Y[4],
                             int32_t width, int32_t height);

}  // namespace reglib_internal
