/*
 * Checks how CATransform3D values are built, the identity and affine tests, and the order in which
 * CATransform3DConcat applies its two arguments.
 */
#include <QuartzCore/CATransform3D.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CATransform3DTest, MakeAndIdentity) {
    EXPECT_TRUE(CATransform3DIsIdentity(CATransform3DIdentity));
    EXPECT_TRUE(CATransform3DIsIdentity(CATransform3DMakeScale(1, 1, 1)));
    EXPECT_FALSE(CATransform3DIsIdentity(CATransform3DMakeScale(0.5, 1, 1)));
    const CATransform3D t = CATransform3DMakeTranslation(1, 2, 3);
    EXPECT_EQ(t.m41, 1);
    EXPECT_EQ(t.m42, 2);
    EXPECT_EQ(t.m43, 3);
    // A rotation about a zero-length axis gives back the identity.
    EXPECT_TRUE(CATransform3DIsIdentity(CATransform3DMakeRotation(1.0, 0, 0, 0)));
}

TEST(CATransform3DTest, ZRotationMatchesAffineAndConcatOrder) {
    // The axis (0, 0, 5) rotates like the unit z axis, so the result equals the affine quarter
    // turn.
    const CATransform3D r = CATransform3DMakeRotation(M_PI / 2, 0, 0, 5);
    EXPECT_TRUE(CATransform3DIsAffine(r));
    EXPECT_EQ(CATransform3DGetAffineTransform(r), CGAffineTransformMakeRotation(M_PI / 2));

    const CATransform3D r30 = CATransform3DMakeRotation(M_PI / 6, 0, 0, 1);
    const CGAffineTransform a30 = CGAffineTransformMakeRotation(M_PI / 6);
    EXPECT_DOUBLE_EQ(r30.m11, a30.a);
    EXPECT_DOUBLE_EQ(r30.m12, a30.b);
    EXPECT_DOUBLE_EQ(r30.m21, a30.c);

    // Scale first, then translate: the translation is not scaled.
    const CATransform3D st =
        CATransform3DConcat(CATransform3DMakeScale(2, 2, 2), CATransform3DMakeTranslation(10, 0, 0));
    // Concat(a, b) applies a first and b second. Scaling by 2 and then translating leaves the
    // translation at 10; in the reverse order below, the translation is scaled to 20.
    EXPECT_EQ(st.m11, 2);
    EXPECT_EQ(st.m41, 10);
    const CATransform3D ts =
        CATransform3DConcat(CATransform3DMakeTranslation(10, 0, 0), CATransform3DMakeScale(2, 2, 2));
    EXPECT_EQ(ts.m41, 20);
    // CATransform3DScale(t, ...) applies the scale before t, which is the same as concatenating
    // the scale with t.
    EXPECT_TRUE(CATransform3DEqualToTransform(CATransform3DScale(CATransform3DMakeTranslation(10, 0, 0), 2, 2, 2), st));

    // A quarter turn about x sends +y to +z.
    const CATransform3D rx = CATransform3DMakeRotation(M_PI / 2, 1, 0, 0);
    // A turn about x mixes y into z, so the matrix is not affine.
    EXPECT_EQ(rx.m22, 0);
    EXPECT_EQ(rx.m23, 1);
    EXPECT_FALSE(CATransform3DIsAffine(rx));
}

}  // namespace
