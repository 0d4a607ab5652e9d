// A boxed number, a value type: integer, floating point or boolean (JSON true/false, property-list <true/>).
//
//   NSNumber n = NSNumber::numberWithInteger(42);
//   n.description();   // "42"; reals print in the shortest form that reads back
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "Foundation/NSObject.h"

// A boxed number: integer, floating point or boolean (JSON true/false, property-list <true/>).
class NSNumber {
public:
    enum class Kind { Integer, Unsigned, Real, Boolean };
    NSNumber() = default;
    NSNumber(bool b) : kind_(Kind::Boolean), i_(b ? 1 : 0) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    NSNumber(T v) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
            if (v > static_cast<uint64_t>(INT64_MAX)) {
                kind_ = Kind::Unsigned;
                u_ = v;
                return;
            }
        }
        kind_ = Kind::Integer;
        i_ = static_cast<int64_t>(v);
    }
    NSNumber(double d) : kind_(Kind::Real), d_(d) {}
    NSNumber(float f) : kind_(Kind::Real), d_(f) {}
    static NSNumber numberWithBool(bool b) { return NSNumber(b); }
    static NSNumber numberWithInteger(NSInteger i) { return NSNumber(i); }
    static NSNumber numberWithDouble(double d) { return NSNumber(d); }

    Kind kind() const { return kind_; }
    bool isBoolean() const { return kind_ == Kind::Boolean; }
    bool isInteger() const { return kind_ != Kind::Real; }
    int intValue() const { return static_cast<int>(longLongValue()); }
    NSInteger integerValue() const { return longLongValue(); }
    int64_t longLongValue() const;
    uint64_t unsignedLongLongValue() const;
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    bool boolValue() const { return kind_ == Kind::Real ? d_ != 0 : (kind_ == Kind::Unsigned ? u_ != 0 : i_ != 0); }

    // Decimal text: integers exactly, booleans "1"/"0", reals in the shortest form that reads back.
    std::string description() const;
    std::string stringValue() const { return description(); }
    NSComparisonResult compare(const NSNumber& other) const;
    bool operator==(const NSNumber& other) const { return compare(other) == NSOrderedSame; }

private:
    Kind kind_ = Kind::Integer;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double d_ = 0;
};
