// 4x4 layer transforms in the row-vector convention (translation in m41..m43), as the platform defines them.
//
//   CATransform3D t = CATransform3DMakeScale(0.5, 0.5, 1);
//   t = CATransform3DConcat(t, CATransform3DMakeTranslation(10, 0, 0));  // scale first, then move
//   bool flat = CATransform3DIsAffine(t);                                 // true
#pragma once

#include <CoreGraphics/CGAffineTransform.h>

struct CATransform3D {
    CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    bool operator==(const CATransform3D&) const = default;
};

inline constexpr CATransform3D CATransform3DIdentity{};

CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz);
// Rotation by `angle` radians about the axis (x, y, z); about z it matches CGAffineTransformMakeRotation.
// A zero-length axis gives the identity.
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z);

// a then b.
CATransform3D CATransform3DConcat(CATransform3D a, CATransform3D b);
// The operation first, then t.
CATransform3D CATransform3DTranslate(CATransform3D t, CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DScale(CATransform3D t, CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DRotate(CATransform3D t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z);

bool CATransform3DIsIdentity(CATransform3D t);
bool CATransform3DEqualToTransform(CATransform3D a, CATransform3D b);

// Conversions to and from the 2-D transform; IsAffine tells whether the conversion back loses nothing.
CATransform3D CATransform3DMakeAffineTransform(CGAffineTransform m);
bool CATransform3DIsAffine(CATransform3D t);
CGAffineTransform CATransform3DGetAffineTransform(CATransform3D t);
