/*
 * Converts between NSDate, the process clock and UTC text. The current time is vb::Clock::now()
 * shifted by NSTimeIntervalSince1970. Output goes through gmtime_r and strftime, and parsing
 * through sscanf and timegm. All text is UTC with whole seconds.
 */
#include "Foundation/NSDate.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "Foundation/Clock.h"

NSDate NSDate::date() { return NSDate(vb::Clock::now() - NSTimeIntervalSince1970); }

NSDate NSDate::dateWithTimeIntervalSinceNow(NSTimeInterval seconds) { return date().dateByAddingTimeInterval(seconds); }

NSTimeInterval NSDate::timeIntervalSinceNow() const { return timeIntervalSinceDate(date()); }

NSTimeInterval CFAbsoluteTimeGetCurrent() { return vb::Clock::now() - NSTimeIntervalSince1970; }

namespace {

// Floors first so fractional and negative times go to the earlier second: -0.5 becomes -1, which
// is 23:59:59 on the previous day.
std::string formatUTC(double unixSeconds, const char* pattern) {
    time_t secs = static_cast<time_t>(std::floor(unixSeconds));
    struct tm parts;
    gmtime_r(&secs, &parts);
    char text[64];
    std::strftime(text, sizeof text, pattern, &parts);
    return text;
}

}  // namespace

std::string NSDate::description() const { return formatUTC(timeIntervalSince1970(), "%Y-%m-%d %H:%M:%S +0000"); }

std::string NSDate::iso8601() const { return formatUTC(timeIntervalSince1970(), "%Y-%m-%dT%H:%M:%SZ"); }

// Accepts only the exact form YYYY-MM-DDTHH:MM:SSZ, and %n with consumed == size rejects trailing
// text. out is untouched on failure. Second 60 passes and timegm carries it into the next minute.
// The day is not checked against the month, so day 31 of February normalizes into March.
bool NSDate::fromISO8601(const std::string& text, NSDate& out) {
    struct tm parts = {};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
        consumed != static_cast<int>(text.size()))
        return false;
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 60)
        return false;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    out = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(timegm(&parts)));
    return true;
}
