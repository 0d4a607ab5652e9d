/*
 * Stores an integer, boolean, unsigned or real value and converts between these kinds on request.
 * description picks the shortest spelling of a real that reads back exactly. compare avoids lossy
 * conversions between signed and unsigned values.
 */
#include "Foundation/NSNumber.h"

#include <cmath>
#include <cstdio>

int64_t NSNumber::longLongValue() const {
    switch (kind_) {
        case Kind::Real:
            // NaN has no integer value and gives 0, and reals at or past the int64 range clamp to
            // its ends. Everything else truncates toward zero, so -2.9 gives -2.
            if (std::isnan(d_)) return 0;
            if (d_ >= 9.2233720368547758e18) return INT64_MAX;
            if (d_ <= -9.2233720368547758e18) return INT64_MIN;
            return static_cast<int64_t>(d_);
        case Kind::Unsigned: return static_cast<int64_t>(u_);
        default: return i_;
    }
}

uint64_t NSNumber::unsignedLongLongValue() const {
    if (kind_ == Kind::Unsigned) return u_;
    // Reals at or below zero give 0.
    if (kind_ == Kind::Real) return d_ <= 0 ? 0 : static_cast<uint64_t>(d_);
    return static_cast<uint64_t>(i_);
}

double NSNumber::doubleValue() const {
    if (kind_ == Kind::Real) return d_;
    if (kind_ == Kind::Unsigned) return static_cast<double>(u_);
    return static_cast<double>(i_);
}

std::string NSNumber::description() const {
    switch (kind_) {
        case Kind::Integer:
        case Kind::Boolean: return std::to_string(i_);
        case Kind::Unsigned: return std::to_string(u_);
        case Kind::Real: break;
    }
    if (std::isnan(d_)) return "nan";
    if (std::isinf(d_)) return d_ > 0 ? "inf" : "-inf";
    char text[40];
    // Tries 1 to 17 significant digits and keeps the first that parses back to the same double:
    // 0.1 stops at precision 1, while 1.0/3 needs more.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, d_);
        if (std::strtod(text, nullptr) == d_) break;
    }
    return text;
}

NSComparisonResult NSNumber::compare(const NSNumber& other) const {
    if (kind_ != Kind::Real && other.kind_ != Kind::Real) {
        if (kind_ == Kind::Unsigned || other.kind_ == Kind::Unsigned) {
            // One side is above INT64_MAX; a negative signed side is always smaller.
            if (kind_ != Kind::Unsigned && i_ < 0) return NSOrderedAscending;
            if (other.kind_ != Kind::Unsigned && other.i_ < 0) return NSOrderedDescending;
            uint64_t a = unsignedLongLongValue(), b = other.unsignedLongLongValue();
            return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
        }
        return i_ < other.i_ ? NSOrderedAscending : (i_ > other.i_ ? NSOrderedDescending : NSOrderedSame);
    }
    // If either side is real, both compare as doubles; a NaN is neither less nor greater, so it
    // yields NSOrderedSame.
    double a = doubleValue(), b = other.doubleValue();
    return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
}
