// Affine transforms in the row-vector convention: a point is multiplied from the left.
#include <CoreGraphics/CGAffineTransform.h>

#include <algorithm>
#include <cmath>

namespace {
// cos and sin that are exact for whole quarter turns, so 90-degree rotations of pixels stay on the grid.
void exactCosSin(double angle, double& c, double& s) {
    // Counts quarter turns, so an angle of π gives 2 and 3π/2 gives 3; a count within 1e-12 of a
    // whole number is treated as an exact quarter turn.
    const double quarters = angle / (M_PI / 2);
    const double rounded = std::nearbyint(quarters);
    if (std::fabs(quarters - rounded) < 1e-12) {
        static const double kCos[4] = {1, 0, -1, 0};
        static const double kSin[4] = {0, 1, 0, -1};
        // Brings the count into 0..3 even when it is negative: -1 gives fmod -1, then -1 % 4 = -1,
        // then (-1 + 4) % 4 = 3, so a -90 degree turn takes cos 0 and sin -1.
        const long q = ((static_cast<long>(std::fmod(rounded, 4.0)) % 4) + 4) % 4;
        c = kCos[q];
        s = kSin[q];
        return;
    }
    // Any angle that is not a whole quarter turn uses the library's cos and sin unchanged.
    c = std::cos(angle);
    s = std::sin(angle);
}
}  // namespace

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    double c = 1, s = 0;
    exactCosSin(angle, c, s);
    // In the row-vector form a point (x, y) maps to (c·x − s·y, s·x + c·y), so positive angles
    // turn counterclockwise when y points up.
    return {c, s, -s, c, 0, 0};
}

// The product t1·t2: a point passes through t1 first and then through t2.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    return {t1.a * t2.a + t1.b * t2.c,          t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,          t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

// The translation is the left factor, so it acts in t's input coordinates before t; if t scales by
// 2, translating by (1, 0) moves output points by 2.
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

// Inverts the 2x2 part as the adjugate over the determinant, then sends the old translation back
// through the new part and negates it; a singular or non-finite determinant returns t unchanged.
CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    const double det = t.a * t.d - t.b * t.c;
    if (det == 0 || !std::isfinite(det)) return t;
    const double a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
    return {a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

// Exact comparison with no tolerance, which is why rotations use exact quarter-turn values.
bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
bool CGAffineTransformEqualToTransform(CGAffineTransform t1, CGAffineTransform t2) { return t1 == t2; }

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// A size is a vector, so the translation is ignored.
CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

// The null rect stays null; the others are standardized so negative sizes work, then boxed by
// their four mapped corners. Rotating (0, 0, 2, 1) by 90 degrees gives corners (0,0), (0,2),
// (-1,0), (-1,2), which gives the box (-1, 0, 1, 2).
CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    if (CGRectIsNull(r)) return CGRectNull;
    const CGRect s = CGRectStandardize(r);
    const CGPoint corners[4] = {
        CGPointApplyAffineTransform(s.origin, t),
        CGPointApplyAffineTransform({s.origin.x + s.size.width, s.origin.y}, t),
        CGPointApplyAffineTransform({s.origin.x, s.origin.y + s.size.height}, t),
        CGPointApplyAffineTransform({s.origin.x + s.size.width, s.origin.y + s.size.height}, t),
    };
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const CGPoint& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}
