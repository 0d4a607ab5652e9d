/*
 * Checks CMTime arithmetic. Scaling by a float keeps the timescale and rounds to the nearest step.
 * Comparison and subtraction work exactly across different timescales. The special values
 * (invalid, indefinite and the two infinities) either propagate or sort in a fixed order. Each
 * result is checked on its value, its timescale and the HasBeenRounded flag.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CoreMedia/CMTime.h"

namespace {

// True when the operation had to drop precision; an exact result must leave this flag clear.
bool rounded(const CMTime& t) { return (t.flags & kCMTimeFlags_HasBeenRounded) != 0; }

TEST(CMTime, MultiplyKeepsTheTimescaleAndRoundsHalvesAwayFromZero) {
    // A third of a stop either way: 2^(1/3) ≈ 1.26 and 2^(-1/3) ≈ 0.794. So 3/20 × 1.26 = 3.78 →
    // 4, 3/20 × 0.794 = 2.38 → 2, and 50000000 × 1.2599 = 62996052.49 → 62996052.
    const double up = std::exp2(1.0 / 3), down = std::exp2(-1.0 / 3);
    struct Case {
        CMTimeValue value;
        CMTimeScale timescale;
        double multiplier;
        CMTimeValue expected;
        bool rounded;
    } cases[] = {
        // Timescale 20 (a 1/20 s cap): a third of a stop cannot move one step.
        {1, 20, up, 1, true},
        {1, 20, down, 1, true},
        {3, 20, up, 4, true},
        {3, 20, down, 2, true},
        // Timescale 1e9: nanosecond steps.
        {50000000, 1000000000, up, 62996052, true},
        {50000000, 1000000000, down, 39685026, true},
        {1, 1000000000, up, 1, true},
        // Exact products are not flagged; halves go away from zero.
        {5, 20, 2.0, 10, false},
        {5, 20, 0.5, 3, true},
        {-5, 20, 0.5, -3, true},
    };
    // Every case also requires the timescale to be unchanged, so scaling never moves to a finer
    // timescale to gain precision.
    for (const Case& c : cases) {
        CMTime t = CMTimeMultiplyByFloat64(CMTimeMake(c.value, c.timescale), c.multiplier);
        EXPECT_EQ(t.value, c.expected) << c.value << "/" << c.timescale << " x " << c.multiplier;
        EXPECT_EQ(t.timescale, c.timescale);
        EXPECT_TRUE(CMTIME_IS_NUMERIC(t));
        EXPECT_EQ(rounded(t), c.rounded) << c.value << "/" << c.timescale << " x " << c.multiplier;
    }
    // INT64_MAX / 2 × 4 cannot fit in 64 bits, so the product goes to positive infinity instead of
    // wrapping.
    EXPECT_TRUE(CMTIME_IS_POSITIVE_INFINITY(CMTimeMultiplyByFloat64(CMTimeMake(INT64_MAX / 2, 1), 4.0)));
    EXPECT_TRUE(CMTIME_IS_INDEFINITE(CMTimeMultiplyByFloat64(CMTimeMake(1, 1), std::nan(""))));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMultiplyByFloat64(kCMTimeInvalid, 2.0)));
}

TEST(CMTime, CompareSubtractAndMinimumAcrossTimescales) {
    // 1/20 s and 50000000 ns are the same instant, so they compare equal.
    const CMTime twentieth = CMTimeMake(1, 20), nanos = CMTimeMake(50000000, 1000000000);
    EXPECT_EQ(CMTimeCompare(twentieth, nanos), 0);
    // 1/3 s is 333333333.33 ns, so it is larger by a third of a nanosecond.
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 3), CMTimeMake(333333333, 1000000000)), 1);  // exact, not by doubles
    EXPECT_EQ(CMTimeCompare(CMTimeMake(-1, 2), kCMTimeZero), -1);

    // Ordering of the special times.
    const CMTime order[] = {kCMTimeNegativeInfinity, CMTimeMake(-7, 1), kCMTimeZero, CMTimeMake(9, 1),
                            kCMTimePositiveInfinity, kCMTimeIndefinite, kCMTimeInvalid};
    // Each adjacent pair is checked both ways, plus each time against itself. This fixes the
    // order: negative infinity, numeric times, positive infinity, indefinite, invalid.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_EQ(CMTimeCompare(order[i], order[i + 1]), -1) << i;
        EXPECT_EQ(CMTimeCompare(order[i + 1], order[i]), 1) << i;
        EXPECT_EQ(CMTimeCompare(order[i], order[i]), 0) << i;
    }

    // 1/4 − 1/6 = 3/12 − 2/12 = 1/12, with no rounding flag.
    CMTime d = CMTimeSubtract(CMTimeMake(1, 4), CMTimeMake(1, 6));  // exact at the common timescale 12
    EXPECT_EQ(d.value, 1);
    EXPECT_EQ(d.timescale, 12);
    EXPECT_FALSE(rounded(d));
    CMTime same = CMTimeSubtract(CMTimeMake(70, 1000000000), CMTimeMake(20, 1000000000));
    EXPECT_EQ(same.value, 50);
    EXPECT_EQ(same.timescale, 1000000000);
    // Coprime large timescales: the larger one, rounded and flagged.
    CMTime r = CMTimeSubtract(CMTimeMake(1, 1000000000), CMTimeMake(1, 999999999));
    // The exact difference, −1/(1e9 × 999999999) s, is far below one nanosecond, so it cannot be
    // held without rounding.
    EXPECT_EQ(r.timescale, 1000000000);
    EXPECT_TRUE(rounded(r));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeSubtract(kCMTimeInvalid, kCMTimeZero)));
    // Infinity minus infinity has no defined value, hence indefinite.
    EXPECT_TRUE(CMTIME_IS_INDEFINITE(CMTimeSubtract(kCMTimePositiveInfinity, kCMTimePositiveInfinity)));

    // 3/20 s is 0.15 s and 140000000 ns is 0.14 s, so the second wins and keeps its own timescale.
    EXPECT_EQ(CMTimeMinimum(CMTimeMake(3, 20), CMTimeMake(140000000, 1000000000)).value, 140000000);
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMinimum(kCMTimeInvalid, kCMTimeZero)));
    EXPECT_FLOAT_EQ(static_cast<float>(CMTimeGetSeconds(CMTimeMake(1, 8))), 0.125f);
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMake(1, 0)));
    // 1/3 s at timescale 1e9 is 333333333.33 steps, so the value rounds to 333333333 and is
    // flagged.
    CMTime s = CMTimeMakeWithSeconds(1.0 / 3, 1000000000);
    EXPECT_EQ(s.value, 333333333);
    EXPECT_TRUE(rounded(s));
}

}  // namespace
