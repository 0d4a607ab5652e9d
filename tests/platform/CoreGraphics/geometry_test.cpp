/*
 * Checks the rectangle and affine-transform helpers against exact expected values. Each test
 * builds small rectangles with CGRectMake and passes them through intersection, containment,
 * offset, inset, union, integral, divide or transform calls, then compares the results. Several
 * cases pin down edge rules. Shared edges don't count as intersecting, point containment leaves
 * out the max edges, CGRectNull acts as the empty set, and negative sizes are normalised before
 * use.
 */
#include <CoreGraphics/CGAffineTransform.h>
#include <CoreGraphics/CGGeometry.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each case runs both ways round and also through CGRectIntersection. The predicate and the
// computed intersection must therefore agree that a null result means no overlap.
TEST(CGRectTest, IntersectionRuleIsStrictOverlap) {
    struct Case {
        const char* what;
        CGRect a, b;
        bool intersects;
    };
    // The box spans 0..10 on both axes, so a rectangle that starts at 10 only shares an edge with
    // it.
    const CGRect box = CGRectMake(0, 0, 10, 10);
    // The negative-size case (12,12,-4,-4) normalises to origin (8,8) with size 4x4, which
    // overlaps the box over 8..10 on each axis. Zero-width and zero-size rectangles count as not
    // intersecting even when they lie inside the box.
    const Case cases[] = {
        {"overlap", box, CGRectMake(5, 5, 10, 10), true},
        {"inside", box, CGRectMake(2, 2, 1, 1), true},
        {"touching right edge", box, CGRectMake(10, 0, 5, 5), false},
        {"touching bottom edge", box, CGRectMake(0, 10, 5, 5), false},
        {"touching corner", box, CGRectMake(10, 10, 5, 5), false},
        {"zero width inside", box, CGRectMake(5, 0, 0, 10), false},
        {"zero size inside", box, CGRectMake(5, 5, 0, 0), false},
        {"negative size overlaps", box, CGRectMake(12, 12, -4, -4), true},
        {"null", box, CGRectNull, false},
        {"disjoint", box, CGRectMake(20, 20, 1, 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CGRectIntersectsRect(c.a, c.b), c.intersects) << c.what;
        EXPECT_EQ(CGRectIntersectsRect(c.b, c.a), c.intersects) << c.what;
        EXPECT_EQ(!CGRectIsNull(CGRectIntersection(c.a, c.b)), c.intersects) << c.what;
    }
    // b spans x 5..15 and y -5..5. Clipped to the box, that leaves x 5..10 and y 0..5, which is
    // (5,0,5,5).
    EXPECT_TRUE(CGRectEqualToRect(CGRectIntersection(box, CGRectMake(5, -5, 10, 10)), CGRectMake(5, 0, 5, 5)));
}

// Point containment is half-open: the min edges are in and the max edges are out. Rect containment
// is closed.
TEST(CGRectTest, ContainsPointIsHalfOpenAndContainsRectClosed) {
    const CGRect box = CGRectMake(0, 0, 10, 10);
    EXPECT_TRUE(CGRectContainsPoint(box, CGPointMake(0, 0)));
    EXPECT_TRUE(CGRectContainsPoint(box, CGPointMake(9.999, 5)));
    EXPECT_FALSE(CGRectContainsPoint(box, CGPointMake(10, 5)));
    EXPECT_FALSE(CGRectContainsPoint(box, CGPointMake(5, 10)));
    EXPECT_FALSE(CGRectContainsPoint(CGRectNull, CGPointMake(0, 0)));
    EXPECT_TRUE(CGRectContainsRect(box, box));
    // (10,10,0,0) sits on the far corner of the box. Contains-rect accepts it even though the
    // point (10,10) itself is not contained.
    EXPECT_TRUE(CGRectContainsRect(box, CGRectMake(10, 10, 0, 0)));
    // This rect spans x 5..11, so it reaches one unit past the right edge.
    EXPECT_FALSE(CGRectContainsRect(box, CGRectMake(5, 5, 6, 1)));
    EXPECT_FALSE(CGRectContainsRect(box, CGRectNull));
}

TEST(CGRectTest, NullEmptyAndNegativeSizes) {
    EXPECT_TRUE(CGRectIsNull(CGRectNull));
    // Null counts as empty, but a zero-size rect is empty without being null.
    EXPECT_TRUE(CGRectIsEmpty(CGRectNull));
    EXPECT_TRUE(CGRectIsEmpty(CGRectZero));
    EXPECT_FALSE(CGRectIsNull(CGRectZero));
    EXPECT_TRUE(CGRectIsEmpty(CGRectMake(0, 0, 5, 0)));

    // Width -4 from x 10 covers 6..10, and height -6 from y 20 covers 14..20. Mid Y is therefore
    // 17, and the width and height getters report positive values.
    const CGRect flipped = CGRectMake(10, 20, -4, -6);
    EXPECT_EQ(CGRectGetMinX(flipped), 6);
    EXPECT_EQ(CGRectGetMaxX(flipped), 10);
    EXPECT_EQ(CGRectGetMinY(flipped), 14);
    EXPECT_EQ(CGRectGetMidY(flipped), 17);
    EXPECT_EQ(CGRectGetWidth(flipped), 4);
    EXPECT_EQ(CGRectGetHeight(flipped), 6);
    EXPECT_TRUE(CGRectEqualToRect(flipped, CGRectMake(6, 14, 4, 6)));
    // == compares the stored fields, so (10,20,-4,-6) differs from its normalised form even though
    // CGRectEqualToRect treats them as equal.
    EXPECT_FALSE(flipped == CGRectMake(6, 14, 4, 6));
    EXPECT_TRUE(CGRectEqualToRect(CGRectNull, CGRectNull));
    EXPECT_FALSE(CGRectEqualToRect(CGRectNull, CGRectZero));
    // CGRectInfinite must contain even a rectangle placed at -1e300.
    EXPECT_TRUE(CGRectContainsRect(CGRectInfinite, CGRectMake(-1e300, 0, 1, 1)));
}

TEST(CGRectTest, OffsetInsetUnionIntegral) {
    EXPECT_EQ(CGRectOffset(CGRectMake(1, 2, 3, 4), 10, -2), CGRectMake(11, 0, 3, 4));
    EXPECT_TRUE(CGRectIsNull(CGRectOffset(CGRectNull, 1, 1)));

    // Inset moves each edge inward by dx and dy. For 10x20 inset by (2,3), the origin becomes
    // (2,3) and the size 6x14. Negative insets grow the rect instead.
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 20), 2, 3), CGRectMake(2, 3, 6, 14));
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 20), -1, -1), CGRectMake(-1, -1, 12, 22));
    // Insetting by exactly half the width leaves a zero-width rect. One more unit (6 on a width of
    // 10) gives null rather than a negative width.
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 20), 5, 0), CGRectMake(5, 0, 0, 20));
    EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 10, 20), 6, 0)));

    // Union spans from the min to the max on each axis. Here that is x 0..6 and y -5..1, giving
    // (0,-5,6,6).
    EXPECT_EQ(CGRectUnion(CGRectMake(0, 0, 1, 1), CGRectMake(5, -5, 1, 1)), CGRectMake(0, -5, 6, 6));
    EXPECT_EQ(CGRectUnion(CGRectNull, CGRectMake(1, 1, 2, 2)), CGRectMake(1, 1, 2, 2));
    EXPECT_EQ(CGRectUnion(CGRectMake(1, 1, 2, 2), CGRectNull), CGRectMake(1, 1, 2, 2));
    // An empty, non-null rectangle still stretches the union.
    EXPECT_EQ(CGRectUnion(CGRectZero, CGRectMake(1, 1, 2, 2)), CGRectMake(0, 0, 3, 3));

    // Integral floors the min edges and ceils the max edges. x 0.5..1.7 becomes 0..2, and y
    // -0.5..0.5 becomes -1..1.
    EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, -0.5, 1.2, 1.0)), CGRectMake(0, -1, 2, 2));
    EXPECT_EQ(CGRectIntegral(CGRectMake(1, 2, 3, 4)), CGRectMake(1, 2, 3, 4));
    EXPECT_TRUE(CGRectIsNull(CGRectIntegral(CGRectNull)));

    CGRect slice, rest;
    // Dividing at CGRectMaxYEdge takes the slice from the high-y side. The 3-unit slice covers y
    // 7..10, and the rest keeps 0..7.
    CGRectDivide(CGRectMake(0, 0, 10, 10), &slice, &rest, 3, CGRectMaxYEdge);
    EXPECT_EQ(slice, CGRectMake(0, 7, 10, 3));
    EXPECT_EQ(rest, CGRectMake(0, 0, 10, 7));
}

TEST(CGAffineTransformTest, ConcatOrderApplyAndInvert) {
    // Scale first, then translate.
    const CGAffineTransform t =
        CGAffineTransformConcat(CGAffineTransformMakeScale(2, 3), CGAffineTransformMakeTranslation(10, 20));
    // t scales first and then translates: (1,1) becomes (2,3) and then (12,23).
    EXPECT_EQ(CGPointApplyAffineTransform(CGPointMake(1, 1), t), CGPointMake(12, 23));
    // The "Translate" helper applies its translation before the existing transform.
    const CGAffineTransform u = CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 3), 10, 20);
    // The point is translated first, to (11,21), and then scaled to (22,63).
    EXPECT_EQ(CGPointApplyAffineTransform(CGPointMake(1, 1), u), CGPointMake(22, 63));

    const CGAffineTransform inv = CGAffineTransformInvert(t);
    const CGPoint back = CGPointApplyAffineTransform(CGPointMake(12, 23), inv);
    EXPECT_DOUBLE_EQ(back.x, 1);
    EXPECT_DOUBLE_EQ(back.y, 1);
    const CGAffineTransform singular = CGAffineTransformMakeScale(0, 1);
    // Inverting a singular matrix (x scale 0) gives back the input unchanged.
    EXPECT_EQ(CGAffineTransformInvert(singular), singular);

    // Applying a transform to a size ignores the translation: (4,5) scaled by (2,3) is (8,15).
    EXPECT_EQ(CGSizeApplyAffineTransform(CGSizeMake(4, 5), t), CGSizeMake(8, 15));
    // The check passes on an exact identity or on a tx left below 1e-12 by floating-point
    // rounding.
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformConcat(t, inv)) ||
                std::fabs(CGAffineTransformConcat(t, inv).tx) < 1e-12);
}

// Quarter and half turns are compared with EXPECT_EQ. The rotation must therefore produce exact 0
// and ±1 terms, not the small residue that cos(M_PI/2) yields.
TEST(CGAffineTransformTest, QuarterTurnsAreExact) {
    const CGAffineTransform r90 = CGAffineTransformMakeRotation(M_PI / 2);
    EXPECT_EQ(CGPointApplyAffineTransform(CGPointMake(1, 0), r90), CGPointMake(0, 1));
    EXPECT_EQ(CGPointApplyAffineTransform(CGPointMake(3, 2), CGAffineTransformMakeRotation(M_PI)), CGPointMake(-3, -2));
    EXPECT_EQ(CGPointApplyAffineTransform(CGPointMake(1, 0), CGAffineTransformMakeRotation(-M_PI / 2)),
              CGPointMake(0, -1));
    const CGAffineTransform r30 = CGAffineTransformMakeRotation(M_PI / 6);
    // A 30-degree turn is not a quarter turn, so only near-equality with sqrt(3)/2 and 0.5 is
    // required.
    EXPECT_DOUBLE_EQ(r30.a, std::sqrt(3.0) / 2);
    EXPECT_DOUBLE_EQ(r30.b, 0.5);

    // Bounding box of a rotated rectangle: 10x4 turned a quarter becomes 4x10 left of the origin.
    EXPECT_EQ(CGRectApplyAffineTransform(CGRectMake(0, 0, 10, 4), r90), CGRectMake(-4, 0, 4, 10));
    // A null rect stays null under the transform.
    EXPECT_TRUE(CGRectIsNull(CGRectApplyAffineTransform(CGRectNull, r90)));
}

}  // namespace
