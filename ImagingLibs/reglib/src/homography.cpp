// Perspective transforms: corner mapping, corner-angle geometry and penalty, the lmmin residuals, the
// four-point fit and the inverse.
#include <cmath>
#include <vector>

#include "reglib/perspective.h"
#include "reglib/reglib.h"
#include "stoppable_fit.h"
#include "trace.h"

// Maps the four corners of the rectangle left..right by top..bottom through T: x' = (T0 x + T1 y +
// T2) / w and y' = (T3 x + T4 y + T5) / w, with w = g x + h y + 1. With T = {1, 0, 0, 0, 1, 0, 0,
// 0} every corner maps to itself.
void map_rect_corners_d(const double* T, float left, float top, float right, float bottom, float* tlx, float* tly,
                        float* trx, float* try_, float* blx, float* bly, float* brx, float* bry) {
    // T[6] and T[7] hold the perspective terms 100000 times larger, so a stored 5 gives g =
    // 0.00005. homography_residuals uses the same scale, so fitted parameters can be passed here
    // as they are.
    const double g = T[6] / 100000.0, h = T[7] / 100000.0;
    auto map = [&](double x, double y, float* ox, float* oy) {
        const double w = g * x + h * y + 1.0;
        *ox = static_cast<float>((T[0] * x + T[1] * y + T[2]) / w);
        *oy = static_cast<float>((T[3] * x + T[4] * y + T[5]) / w);
    };
    map(left, top, tlx, tly);
    map(right, top, trx, try_);
    map(left, bottom, blx, bly);
    map(right, bottom, brx, bry);
}

void map_rect_corners(const float* T, float left, float top, float right, float bottom, float* tlx, float* tly,
                      float* trx, float* try_, float* blx, float* bly, float* brx, float* bry) {
    double d[8];
    for (int i = 0; i < 8; ++i) d[i] = T[i];
    map_rect_corners_d(d, left, top, right, bottom, tlx, tly, trx, try_, blx, bly, brx, bry);
}

// Angle in degrees at vertex (x0, y0) between the rays to (x1, y1) and (x2, y2), from the law of
// cosines on the three side lengths. For (0, 0), (1, 0), (0, 1): a = b = 1, c = sqrt 2, cosine 0,
// result 90.
float angle_between(float x0, float y0, float x1, float y1, float x2, float y2) {
    const float a = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    const float b = std::sqrt((x2 - x0) * (x2 - x0) + (y2 - y0) * (y2 - y0));
    const float c = std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
    if (!(a > 0.0f) || !(b > 0.0f)) return 0.0f;  // degenerate corner: no direction to measure
    double cosine = (static_cast<double>(a) * a + static_cast<double>(b) * b - static_cast<double>(c) * c) /
                    (2.0 * a * b);
    // Rounding can push the cosine just past plus or minus 1 on nearly straight corners, where
    // acos would return NaN.
    if (cosine > 1.0) cosine = 1.0;
    if (cosine < -1.0) cosine = -1.0;
    return static_cast<float>(std::acos(cosine) * 180.0 / M_PI);
}

namespace {

struct Quad {
    float tlx, tly, trx, try_, blx, bly, brx, bry;
};

// Edge angles E1..E4 of a quadrilateral against the axis directions.
void edge_angles(const Quad& q, int32_t width, int32_t height, float e[4]) {
    // E1 is the left edge at the bottom-left corner against +x, E2 the right edge at the
    // bottom-right corner against -x, E3 the bottom edge at the bottom-left corner against -y, and
    // E4 the top edge at the top-left corner against +y. An axis-aligned rectangle gives 90 for
    // each.
    e[0] = angle_between(q.blx, q.bly, q.tlx, q.tly, static_cast<float>(width), q.bly);
    e[1] = angle_between(q.brx, q.bry, q.trx, q.try_, 0.0f, q.bry);
    e[2] = angle_between(q.blx, q.bly, q.brx, q.bry, q.blx, 0.0f);
    e[3] = angle_between(q.tlx, q.tly, q.trx, q.try_, q.tlx, static_cast<float>(height));
}

}  // namespace

// Compares the current transform's image of the width x height frame with the previous transform's
// image, or with the unmapped frame when previous is null. shift gets each corner's squared
// displacement (TL, TR, BL, BR), and angleChange gets the change of the top, bottom, left and
// right edge angles. The optional outputs receive the current quad's interior angles, built from
// its edge angles.
void corner_geometry(int32_t width, int32_t height, const float* previous, const double* current, float shift[4],
                     float angleChange[4], float* angleTL, float* angleTR, float* angleBR, float* angleBL) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    Quad p{0, 0, w, 0, 0, h, w, h}, c;
    float ep[4] = {90, 90, 90, 90}, ec[4];
    if (previous) {
        map_rect_corners(previous, 0, 0, w, h, &p.tlx, &p.tly, &p.trx, &p.try_, &p.blx, &p.bly, &p.brx, &p.bry);
        edge_angles(p, width, height, ep);
    }
    map_rect_corners_d(current, 0, 0, w, h, &c.tlx, &c.tly, &c.trx, &c.try_, &c.blx, &c.bly, &c.brx, &c.bry);
    edge_angles(c, width, height, ec);
    auto sq = [](float dx, float dy) { return dx * dx + dy * dy; };
    shift[0] = sq(p.tlx - c.tlx, p.tly - c.tly);
    shift[1] = sq(p.trx - c.trx, p.try_ - c.try_);
    shift[2] = sq(p.blx - c.blx, p.bly - c.bly);
    shift[3] = sq(p.brx - c.brx, p.bry - c.bry);
    angleChange[0] = std::fabs(ep[3] - ec[3]);
    angleChange[1] = std::fabs(ep[2] - ec[2]);
    angleChange[2] = std::fabs(ep[0] - ec[0]);
    angleChange[3] = std::fabs(ep[1] - ec[1]);
    const float E1 = ec[0], E2 = ec[1], E3 = ec[2], E4 = ec[3];
    // For a rectangle each interior angle comes out as 90, for example TL = 90 - 90 + 90.
    if (angleTL) *angleTL = E4 - E1 + 90.0f;
    if (angleTR) *angleTR = (180.0f - E2) - E4 + 90.0f;
    if (angleBR) *angleBR = (180.0f - E3) - (180.0f - E2) + 90.0f;
    if (angleBL) *angleBL = E1 - (180.0f - E3) + 90.0f;
}

// Adds up how far each corner's squared shift exceeds maxShift squared, plus each edge-angle
// change beyond maxAngle weighted by 30000. With maxShift 200 the limit is 40000, so a corner
// moved by 210 pixels adds 4100. An angle change of 1.5 against a 1-degree limit adds 15000.
float corner_penalty(int32_t width, int32_t height, const float* previous, const double* current, float maxShift,
                     float maxAngle) {
    float shift[4], change[4];
    corner_geometry(width, height, previous, current, shift, change, nullptr, nullptr, nullptr, nullptr);
    const float limit = maxShift * maxShift;
    float penalty = 0.0f;
    for (float s : shift)
        if (s > limit) penalty += s - limit;
    for (float a : change)
        if (a > maxAngle) penalty += (a - maxAngle) * 30000.0f;
    return penalty;
}

// Residuals for lmmin: for each of the m_dat / 2 pairs, the target minus the mapped source, with x
// going into the even slot and y into the odd one.
void homography_residuals(const double* par, int32_t m_dat, const void* data, double* fvec, int32_t* /*info*/) {
    const auto* d = static_cast<const homographyData*>(data);
    const double g = par[6] / 100000.0, h = par[7] / 100000.0;
    for (int32_t i = 0; i < m_dat / 2; ++i) {
        const double x = d->x1[i], y = d->y1[i];
        const double w = x * g + y * h + 1.0;
        fvec[2 * i] = d->x2[i] - (par[0] * x + par[1] * y + par[2]) / w;
        fvec[2 * i + 1] = d->y2[i] - (par[3] * x + par[4] * y + par[5]) / w;
    }
    // An odd count leaves the last slot without a pair; it is zeroed so the norm stays defined.
    if (m_dat % 2) fvec[m_dat - 1] = 0.0;
}

// Plain residuals scaled by one factor that starts at 1/1000. A reference multiplies it by P / 100
// + 1 for a corner penalty P against limits of 200 pixels and 1 degree. Any interior angle off 90
// by more than angleTolerance multiplies it by 10 plus the summed deviation: angles 92, 88, 91 and
// 89 with tolerance 1.5 give a further factor of 16.
void homography_residuals_penalised(const double* par, int32_t m_dat, const void* data, double* fvec,
                                    int32_t* info) {
    const auto* d = static_cast<const homographyData*>(data);
    homography_residuals(par, m_dat, data, fvec, info);
    double factor = 1.0 / 1000.0;
    if (d->reference) {
        const float P = corner_penalty(d->width, d->height, d->reference, par, 200.0f, 1.0f);
        if (P > 0) factor *= P / 100.0 + 1.0;
    }
    float shift[4], change[4], a[4];
    corner_geometry(d->width, d->height, nullptr, par, shift, change, &a[0], &a[1], &a[2], &a[3]);
    bool off = false;
    double total = 0.0;
    for (float v : a) {
        const double dev = std::fabs(v - 90.0);
        total += dev;
        if (dev > d->angleTolerance) off = true;
    }
    if (off) factor *= 10.0 + total;
    for (int32_t i = 0; i < m_dat; ++i) fvec[i] *= factor;
}

namespace {

struct StoppableData {
    homographyData points;
    const FitStop* stop;
};

// On a reported stop, info becomes -1 and fvec is left unwritten; lmmin's trampoline turns the
// negative info into a user stop.
void stoppable_residuals(const double* par, int32_t m_dat, const void* data, double* fvec, int32_t* info) {
    const auto* d = static_cast<const StoppableData*>(data);
    if (d->stop->stopped && d->stop->stopped(d->stop->context)) {
        *info = -1;
        return;
    }
    homography_residuals(par, m_dat, &d->points, fvec, info);
}

}  // namespace

int32_t fit_homography(float* params, float xA, float yA, float XA, float YA, float xB, float yB, float XB,
                       float YB, float xC, float yC, float XC, float YC, float xD, float yD, float XD, float YD) {
    return fit_homography_until(FitStop{}, params, FourPairs{{xA, xB, xC, xD}, {yA, yB, yC, yD}, {XA, XB, XC, XD},
                                                             {YA, YB, YC, YD}});
}

// Seeds the fit with the exact affine through the first three pairs, returning that code when
// those pairs are degenerate. It then fits all eight parameters to the eight residuals of the four
// pairs. With maxcall 150, lmmin allows 150 x 9 = 1350 evaluations. The result is 1 when the
// residual norm is at most 10, otherwise -1.
int32_t fit_homography_until(const FitStop& stop, float* params, const FourPairs& f) {
    float seed[6];
    const int32_t rc = affine_from_3_points(seed, f.x[0], f.y[0], f.X[0], f.Y[0], f.x[1], f.y[1], f.X[1], f.Y[1],
                                            f.x[2], f.y[2], f.X[2], f.Y[2]);
    if (rc < 1) return rc;
    const float in[16] = {f.x[0], f.y[0], f.X[0], f.Y[0], f.x[1], f.y[1], f.X[1], f.Y[1],
                          f.x[2], f.y[2], f.X[2], f.Y[2], f.x[3], f.y[3], f.X[3], f.Y[3]};
    int32_t v[16];
    for (int i = 0; i < 16; ++i) {
        v[i] = to_int32_or(in[i], INT32_MIN);
        if (v[i] == INT32_MIN) return -1;  // a coordinate that is no number or does not fit: no fit
    }
    const int32_t x1[4] = {v[0], v[4], v[8], v[12]}, y1[4] = {v[1], v[5], v[9], v[13]};
    const int32_t x2[4] = {v[2], v[6], v[10], v[14]}, y2[4] = {v[3], v[7], v[11], v[15]};
    const StoppableData data{{x1, y1, x2, y2, nullptr, 0, 0, 0.0f}, &stop};
    // The affine seed fills the first six parameters in the order map_rect_corners reads them; the
    // perspective terms start at zero.
    double par[8] = {seed[0], seed[1], seed[2], seed[3], seed[4], seed[5], 0.0, 0.0};
    lm_control_struct control = lm_control_double;
    control.maxcall = 150;
    lm_status_struct status;
    if (stop.stopped) lmmin(8, par, 8, &data, stoppable_residuals, &control, &status, lm_printout_std);
    else lmmin(8, par, 8, &data.points, homography_residuals, &control, &status, lm_printout_std);
    // Parameters are written back even when the fit is reported as failed.
    for (int i = 0; i < 8; ++i) params[i] = static_cast<float>(par[i]);
    if (status.info == LM_USER_STOP) return -1;
    return status.fnorm <= 10.0 ? 1 : -1;
}

// Maps the corners of a 1000 x 1000 square through T, then fits the transform taking those images
// back onto the square's corners. The result and return code follow fit_homography.
int32_t invert_homography(const float* T, float* inverse) {
    float tlx, tly, trx, try_, blx, bly, brx, bry;
    map_rect_corners(T, 0, 0, 1000, 1000, &tlx, &tly, &trx, &try_, &blx, &bly, &brx, &bry);
    return fit_homography(inverse, tlx, tly, 0, 0, trx, try_, 1000, 0, blx, bly, 0, 1000, brx, bry, 1000, 1000);
}

void print_homography(const float* p) {
    reglib_trace("x'=(%1.6fx + %1.6fy + %1.2f) / (%1.6fx + %1.6fy + 1)\ny'=(%1.6fx + %1.6fy + %1.2f) / (%1.6fx + "
                 "%1.6fy + 1)\n",
                 p[0], p[1], p[2], p[6], p[7], p[3], p[4], p[5], p[6], p[7]);
}
