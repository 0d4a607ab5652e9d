// Media time arithmetic. Values are compared and combined exactly in 128-bit integers; only a change of
// timescale or a float multiply rounds, always to nearest with halves away from zero.
#include "CoreMedia/CMTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace {

using i128 = __int128;

constexpr CMTimeFlags kSpecial = kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity | kCMTimeFlags_Indefinite;

// A time from an exact or rounded 128-bit value; ±infinity when it does not fit.
CMTime fromWide(i128 value, CMTimeScale scale, bool rounded, CMTimeEpoch epoch) {
    // Saturates: a result beyond the int64 range becomes an infinity instead of wrapping.
    if (value > std::numeric_limits<int64_t>::max()) return kCMTimePositiveInfinity;
    if (value < std::numeric_limits<int64_t>::min()) return kCMTimeNegativeInfinity;
    CMTime t{static_cast<CMTimeValue>(value), scale, kCMTimeFlags_Valid, epoch};
    if (rounded) t.flags |= kCMTimeFlags_HasBeenRounded;
    return t;
}

// value x num / den rounded to nearest, halves away from zero (den > 0).
i128 scaleRounded(i128 value, i128 num, i128 den, bool* rounded) {
    // The product is exact in 128 bits. Converting 2/3 to 1000: p is 2000, q is 666 and r is 2,
    // and since 4 is at least 3, the result is 667, marked rounded.
    i128 p = value * num;
    i128 q = p / den, r = p % den;
    if (r != 0) *rounded = true;
    // Division truncates toward zero, so r carries p's sign. A half, such as -1 over 2, steps away
    // from zero to -1.
    if (2 * (r < 0 ? -r : r) >= den) q += p < 0 ? -1 : 1;
    return q;
}

// Comparison order: negative infinity, numeric, positive infinity, indefinite, then invalid
// highest.
int rank(const CMTime& t) {
    if (!CMTIME_IS_VALID(t)) return 4;
    if (t.flags & kCMTimeFlags_Indefinite) return 3;
    if (t.flags & kCMTimeFlags_PositiveInfinity) return 2;
    if (t.flags & kCMTimeFlags_NegativeInfinity) return 0;
    return 1;
}

// Both numeric: a - b (sign -1 for a + b negated b handled by caller).
CMTime combine(CMTime a, CMTime b, int sign) {
    if (!CMTIME_IS_VALID(a) || !CMTIME_IS_VALID(b)) return kCMTimeInvalid;
    if (!CMTIME_IS_NUMERIC(a) || !CMTIME_IS_NUMERIC(b)) {
        // Indefinite wins over any infinity.
        if (CMTIME_IS_INDEFINITE(a) || CMTIME_IS_INDEFINITE(b)) return kCMTimeIndefinite;
        // infinity - infinity of the same sign has no answer.
        bool aPos = CMTIME_IS_POSITIVE_INFINITY(a), aNeg = CMTIME_IS_NEGATIVE_INFINITY(a);
        bool bPos = CMTIME_IS_POSITIVE_INFINITY(b), bNeg = CMTIME_IS_NEGATIVE_INFINITY(b);
        // Subtraction flips b's infinity, so +inf minus -inf is +inf and +inf minus +inf is
        // indefinite.
        if (sign < 0) std::swap(bPos, bNeg);
        if ((aPos && bNeg) || (aNeg && bPos)) return kCMTimeIndefinite;
        return (aPos || bPos) ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    const bool wasRounded = ((a.flags | b.flags) & kCMTimeFlags_HasBeenRounded) != 0;
    // With equal timescales the result is exact; it is marked rounded only when an operand already
    // was.
    if (a.timescale == b.timescale)
        return fromWide(static_cast<i128>(a.value) + sign * static_cast<i128>(b.value), a.timescale, wasRounded, a.epoch);
    // Example: 1/3 plus 1/2 uses the lcm 6, giving 2 + 3 = 5/6 exactly. Above kCMTimeMaxTimescale,
    // both operands are rounded onto the larger timescale instead.
    const int64_t lcm = std::lcm(static_cast<int64_t>(a.timescale), static_cast<int64_t>(b.timescale));
    bool rounded = wasRounded;
    CMTimeScale scale;
    i128 av, bv;
    if (lcm <= kCMTimeMaxTimescale) {
        scale = static_cast<CMTimeScale>(lcm);
        av = static_cast<i128>(a.value) * (lcm / a.timescale);
        bv = static_cast<i128>(b.value) * (lcm / b.timescale);
    } else {
        scale = std::max(a.timescale, b.timescale);
        av = scaleRounded(a.value, scale, a.timescale, &rounded);
        bv = scaleRounded(b.value, scale, b.timescale, &rounded);
    }
    // The result takes a's epoch; b's epoch is ignored.
    return fromWide(av + sign * bv, scale, rounded, a.epoch);
}

}  // namespace

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) {
    // A timescale of zero or below gives an invalid time.
    if (timescale <= 0) return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(Float64 seconds, CMTimeScale preferredTimescale) {
    if (preferredTimescale <= 0) return kCMTimeInvalid;
    // NaN gives indefinite; infinite seconds reach the bound checks and become the matching
    // infinity.
    if (std::isnan(seconds)) return kCMTimeIndefinite;
    const long double v = static_cast<long double>(seconds) * preferredTimescale;
    // The bound is 2^63, so any product that cannot fit an int64 saturates before rounding.
    if (v >= 9.2233720368547758e18L) return kCMTimePositiveInfinity;
    if (v <= -9.2233720368547758e18L) return kCMTimeNegativeInfinity;
    const long double r = std::round(v);
    // Example: 1.5 seconds at 1000000000 is exactly 1500000000, while 0.1 seconds at 3 rounds 0.3
    // to 0 and is marked rounded.
    return fromWide(static_cast<i128>(r), preferredTimescale, r != v, 0);
}

Float64 CMTimeGetSeconds(CMTime time) {
    if (!CMTIME_IS_VALID(time) || CMTIME_IS_INDEFINITE(time)) return std::numeric_limits<double>::quiet_NaN();
    if (CMTIME_IS_POSITIVE_INFINITY(time)) return std::numeric_limits<double>::infinity();
    if (CMTIME_IS_NEGATIVE_INFINITY(time)) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(time.value) / time.timescale;
}

int32_t CMTimeCompare(CMTime a, CMTime b) {
    const int ra = rank(a), rb = rank(b);
    // Different ranks compare by rank, and two non-numeric times of the same rank are equal; only
    // two numeric times compare by value.
    if (ra != rb || ra != 1) return ra < rb ? -1 : (ra > rb ? 1 : 0);
    // Cross-multiplication is exact: 1/3 against 333/1000 compares 1000 with 999, so a is greater.
    const i128 l = static_cast<i128>(a.value) * b.timescale, r = static_cast<i128>(b.value) * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

CMTime CMTimeMinimum(CMTime a, CMTime b) {
    if (!CMTIME_IS_VALID(a) || !CMTIME_IS_VALID(b)) return kCMTimeInvalid;
    // On a tie, a is returned; CMTimeMaximum does the same.
    return CMTimeCompare(a, b) <= 0 ? a : b;
}

CMTime CMTimeMaximum(CMTime a, CMTime b) {
    if (!CMTIME_IS_VALID(a) || !CMTIME_IS_VALID(b)) return kCMTimeInvalid;
    return CMTimeCompare(a, b) >= 0 ? a : b;
}

CMTime CMTimeSubtract(CMTime a, CMTime b) { return combine(a, b, -1); }

CMTime CMTimeAdd(CMTime a, CMTime b) { return combine(a, b, 1); }

CMTime CMTimeMultiplyByFloat64(CMTime time, Float64 multiplier) {
    if (!CMTIME_IS_VALID(time)) return kCMTimeInvalid;
    if (std::isnan(multiplier) || CMTIME_IS_INDEFINITE(time)) return kCMTimeIndefinite;
    if (!CMTIME_IS_NUMERIC(time)) {
        // An infinity times zero has no answer, so it gives indefinite.
        if (multiplier == 0) return kCMTimeIndefinite;
        // A negative multiplier flips the sign of the infinity.
        bool positive = CMTIME_IS_POSITIVE_INFINITY(time) == (multiplier > 0);
        return positive ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    // The timescale is kept: 3/2 times 0.5 is 1.5, which rounds to 2/2 and is marked rounded.
    const long double v = static_cast<long double>(time.value) * multiplier;
    if (v >= 9.2233720368547758e18L) return kCMTimePositiveInfinity;
    if (v <= -9.2233720368547758e18L) return kCMTimeNegativeInfinity;
    const long double r = std::round(v);  // halves away from zero
    const bool rounded = (time.flags & kCMTimeFlags_HasBeenRounded) != 0 || r != v;
    return fromWide(static_cast<i128>(r), time.timescale, rounded, time.epoch);
}

CMTime CMTimeConvertScale(CMTime time, CMTimeScale newTimescale) {
    if (!CMTIME_IS_VALID(time) || newTimescale <= 0) return kCMTimeInvalid;
    // Infinite and indefinite times pass through unchanged, timescale included.
    if (!CMTIME_IS_NUMERIC(time)) return time;
    bool rounded = (time.flags & kCMTimeFlags_HasBeenRounded) != 0;
    // Example: 1/3 converted to 1000 becomes 333/1000, marked rounded.
    return fromWide(scaleRounded(time.value, newTimescale, time.timescale, &rounded), newTimescale, rounded, time.epoch);
}
