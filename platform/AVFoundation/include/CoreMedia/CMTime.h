// Rational media time: value / timescale seconds, with flags for invalid, infinite and rounded times.
//
//   CMTime t = CMTimeMakeWithSeconds(1.0 / 60, 1000000000);     // device durations carry timescale 1e9
//   CMTime longer = CMTimeMultiplyByFloat64(t, std::exp2(1.0 / 3));
//   if (CMTimeCompare(longer, t) > 0) ...;  double s = CMTimeGetSeconds(longer);
#pragma once

#include <cstdint>

typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef int64_t CMTimeEpoch;
typedef uint32_t CMTimeFlags;
typedef double Float64;
typedef float Float32;

enum : CMTimeFlags {
    kCMTimeFlags_Valid = 1u << 0,
    kCMTimeFlags_HasBeenRounded = 1u << 1,
    kCMTimeFlags_PositiveInfinity = 1u << 2,
    kCMTimeFlags_NegativeInfinity = 1u << 3,
    kCMTimeFlags_Indefinite = 1u << 4,
};

struct CMTime {
    CMTimeValue value = 0;
    CMTimeScale timescale = 0;
    CMTimeFlags flags = 0;
    CMTimeEpoch epoch = 0;
};

inline constexpr CMTimeScale kCMTimeMaxTimescale = 0x7fffffff;
inline constexpr CMTime kCMTimeInvalid{0, 0, 0, 0};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};

inline bool CMTIME_IS_VALID(const CMTime& t) { return (t.flags & kCMTimeFlags_Valid) != 0; }
inline bool CMTIME_IS_INVALID(const CMTime& t) { return !CMTIME_IS_VALID(t); }
inline bool CMTIME_IS_POSITIVE_INFINITY(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_PositiveInfinity) != 0;
}
inline bool CMTIME_IS_NEGATIVE_INFINITY(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_NegativeInfinity) != 0;
}
inline bool CMTIME_IS_INDEFINITE(const CMTime& t) { return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_Indefinite) != 0; }
// Valid and neither infinite nor indefinite.
inline bool CMTIME_IS_NUMERIC(const CMTime& t) {
    return (t.flags & (kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity |
                       kCMTimeFlags_Indefinite)) == kCMTimeFlags_Valid;
}

// Invalid when timescale <= 0.
CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale);
// value = seconds x timescale rounded to nearest, halves away from zero (flagged rounded when inexact);
// invalid for a timescale <= 0, ±infinity past the range, indefinite for NaN.
CMTime CMTimeMakeWithSeconds(Float64 seconds, CMTimeScale preferredTimescale);
// value / timescale; NaN when invalid or indefinite, ±inf for the infinities.
Float64 CMTimeGetSeconds(CMTime time);
// -1, 0 or 1, exact across timescales. Order: -infinity < numeric times < +infinity < indefinite < invalid.
int32_t CMTimeCompare(CMTime a, CMTime b);
// The earlier of the two; invalid when either is.
CMTime CMTimeMinimum(CMTime a, CMTime b);
CMTime CMTimeMaximum(CMTime a, CMTime b);
// a - b. The same timescale stays; otherwise the least common multiple when it fits (exact), else the larger
// timescale with the value rounded and flagged. Invalid in, invalid out; overflow gives ±infinity.
CMTime CMTimeSubtract(CMTime a, CMTime b);
CMTime CMTimeAdd(CMTime a, CMTime b);
// Keeps the operand's timescale: value = value x multiplier rounded to nearest, halves away from zero
// (flagged rounded when that changed it). So at timescale 20 a multiply by 2^(1/3) can give back the same
// value; durations in timescale 1e9 keep nanosecond steps. NaN multiplier gives indefinite; overflow ±infinity.
CMTime CMTimeMultiplyByFloat64(CMTime time, Float64 multiplier);
// The same time at another timescale, rounded as above.
CMTime CMTimeConvertScale(CMTime time, CMTimeScale newTimescale);
