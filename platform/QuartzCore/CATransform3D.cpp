// 4x4 transforms; products are row-vector style, so Concat(a, b) applies a first.
#include <QuartzCore/CATransform3D.h>

#include <cmath>

namespace {
using Rows = CGFloat[4][4];

// Copies the named fields into m[row][col] in row-major order. For example, i = 5 lands in
// m[1][1], which is m22.
void toRows(const CATransform3D& t, Rows& m) {
    const CGFloat v[16] = {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
                           t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
}

CATransform3D fromRows(const Rows& m) {
    return {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
            m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]};
}
}  // namespace

// This starts from the identity given by the struct's defaults. Only the bottom row's translation
// entries change, as the row-vector convention puts translation there.
CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
    CATransform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
    CATransform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // A zero axis, or one with a NaN or infinite component, returns the identity before the
    // division by length.
    if (length == 0 || !std::isfinite(length)) return CATransform3DIdentity;
    x /= length;
    y /= length;
    z /= length;
    // The z rotation's entries come from the 2-D transform, which is exact for quarter turns.
    const CGAffineTransform r2 = CGAffineTransformMakeRotation(angle);
    // c and s are the cosine and sine read from the 2-D rotation, and k = 1 − c. With the axis (0,
    // 0, 1), m11 = c, m12 = s, m21 = −s and m22 = c, the affine rotation's a, b, c and d.
    const double c = r2.a, s = r2.b, k = 1 - c;
    CATransform3D t;
    t.m11 = c + k * x * x;
    t.m12 = k * x * y + s * z;
    t.m13 = k * x * z - s * y;
    t.m21 = k * x * y - s * z;
    t.m22 = c + k * y * y;
    t.m23 = k * y * z + s * x;
    t.m31 = k * x * z + s * y;
    t.m32 = k * y * z - s * x;
    t.m33 = c + k * z * z;
    return t;
}

// Computes the row-vector product out = a·b, so a point p maps to p·a·b and a acts first.
CATransform3D CATransform3DConcat(CATransform3D a, CATransform3D b) {
    Rows ma, mb, out;
    toRows(a, ma);
    toRows(b, mb);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            CGFloat sum = 0;
            for (int k = 0; k < 4; ++k) sum += ma[i][k] * mb[k][j];
            out[i][j] = sum;
        }
    return fromRows(out);
}

CATransform3D CATransform3DTranslate(CATransform3D t, CGFloat tx, CGFloat ty, CGFloat tz) {
    // The translation goes on the left, so it acts before t. With t a scale by 2 and tx = 10, the
    // point (0, 0) becomes (10, 0) and then (20, 0).
    return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}
CATransform3D CATransform3DScale(CATransform3D t, CGFloat sx, CGFloat sy, CGFloat sz) {
    return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}
CATransform3D CATransform3DRotate(CATransform3D t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    return CATransform3DConcat(CATransform3DMakeRotation(angle, x, y, z), t);
}

// This is exact field-by-field equality with no tolerance, so rounding left over from rotations
// makes a transform count as non-identity.
bool CATransform3DIsIdentity(CATransform3D t) { return t == CATransform3DIdentity; }
bool CATransform3DEqualToTransform(CATransform3D a, CATransform3D b) { return a == b; }

// a, b, c and d fill the upper-left 2×2 block, and tx and ty fill m41 and m42. Every other entry
// keeps its identity value.
CATransform3D CATransform3DMakeAffineTransform(CGAffineTransform m) {
    CATransform3D t;
    t.m11 = m.a;
    t.m12 = m.b;
    t.m21 = m.c;
    t.m22 = m.d;
    t.m41 = m.tx;
    t.m42 = m.ty;
    return t;
}

// Checks each entry that the affine conversion drops, against its identity value. Only m11, m12,
// m21, m22, m41 and m42 may vary.
bool CATransform3DIsAffine(CATransform3D t) {
    return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 &&
           t.m34 == 0 && t.m43 == 0 && t.m44 == 1;
}

// The other entries are dropped without a check. CATransform3DIsAffine tells whether anything is
// lost.
CGAffineTransform CATransform3DGetAffineTransform(CATransform3D t) {
    return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}
