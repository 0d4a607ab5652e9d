// 2-D affine transforms: [x' y' 1] = [x y 1] * [a b 0; c d 0; tx ty 1], as the platform defines them.
//
//   CGAffineTransform t = CGAffineTransformMakeScale(2, 2);
//   t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(10, 0));  // scale first, then move
//   CGPoint p = CGPointApplyAffineTransform(CGPointMake(1, 1), t);            // (12, 2)
#pragma once

#include <CoreGraphics/CGGeometry.h>

struct CGAffineTransform {
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const CGAffineTransform&) const = default;
};

inline constexpr CGAffineTransform CGAffineTransformIdentity{1, 0, 0, 1, 0, 0};

inline CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
    return CGAffineTransform{a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
// Angle in radians; positive turns +x towards +y. Whole quarter turns give exact 0/±1 entries.
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);

// t1 then t2.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2);
// The operation first, then t (the platform's order for these three).
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy);
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle);
// The inverse; a singular transform is returned unchanged, as the platform does.
CGAffineTransform CGAffineTransformInvert(CGAffineTransform t);

bool CGAffineTransformIsIdentity(CGAffineTransform t);
bool CGAffineTransformEqualToTransform(CGAffineTransform t1, CGAffineTransform t2);

CGPoint CGPointApplyAffineTransform(CGPoint point, CGAffineTransform t);
// Sizes ignore the translation and may come out negative.
CGSize CGSizeApplyAffineTransform(CGSize size, CGAffineTransform t);
// Bounding box of the four transformed corners; the null rectangle stays null.
CGRect CGRectApplyAffineTransform(CGRect rect, CGAffineTransform t);
