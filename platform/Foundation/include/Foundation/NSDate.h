// A point in time as seconds since the reference date 2001-01-01 00:00:00 UTC, read from the one clock.
//
//   NSDate start = NSDate::date();                       // real or virtual clock (vb::Clock)
//   if (NSDate::date().timeIntervalSinceDate(start) > 60) ...
//   double unix = start.timeIntervalSince1970();         // = reference seconds + 978307200
#pragma once

#include <string>

#include "Foundation/NSObject.h"

constexpr NSTimeInterval NSTimeIntervalSince1970 = 978307200.0;

class NSDate {
public:
    NSDate() = default;  // the reference date itself
    static NSDate date();
    static NSDate dateWithTimeIntervalSinceNow(NSTimeInterval seconds);
    static NSDate dateWithTimeIntervalSince1970(NSTimeInterval seconds) {
        return NSDate(seconds - NSTimeIntervalSince1970);
    }
    static NSDate dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds) { return NSDate(seconds); }
    static NSDate distantPast() { return NSDate(-63114076800.0); }   // year 1
    static NSDate distantFuture() { return NSDate(63113904000.0); }  // year 4001

    NSTimeInterval timeIntervalSinceReferenceDate() const { return seconds_; }
    NSTimeInterval timeIntervalSince1970() const { return seconds_ + NSTimeIntervalSince1970; }
    NSTimeInterval timeIntervalSinceNow() const;
    NSTimeInterval timeIntervalSinceDate(const NSDate& other) const { return seconds_ - other.seconds_; }
    NSDate dateByAddingTimeInterval(NSTimeInterval seconds) const { return NSDate(seconds_ + seconds); }
    NSComparisonResult compare(const NSDate& other) const {
        return seconds_ < other.seconds_ ? NSOrderedAscending
                                         : (seconds_ > other.seconds_ ? NSOrderedDescending : NSOrderedSame);
    }
    auto operator<=>(const NSDate&) const = default;

    // "2001-01-01 00:00:00 +0000"
    std::string description() const;
    // "2001-01-01T00:00:00Z" (property lists); fractions of a second are dropped.
    std::string iso8601() const;
    // Parses the ISO 8601 form above; false when the text is not one.
    static bool fromISO8601(const std::string& text, NSDate& out);

private:
    explicit NSDate(NSTimeInterval seconds) : seconds_(seconds) {}
    NSTimeInterval seconds_ = 0;
};

// Seconds since the reference date, from the same clock.
NSTimeInterval CFAbsoluteTimeGetCurrent();
