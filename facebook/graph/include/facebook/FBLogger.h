// The client's diagnostic log. Every entry belongs to a logging behaviour and is written (to the system
// log, prefixed "FBSDKLog: ") only when FBSettings enables that behaviour; registered strings (access
// tokens) are replaced before anything is written. Safe from any thread; one logger instance belongs to
// one caller at a time.
//
//   auto logger = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
//   logger->appendFormat("FBRequest <#%lu>:\n", logger->loggerSerialNumber());
//   logger->appendKey("URL", url);  logger->emitToNSLog();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSString.h"

class FBLogger : public NSObject {
public:
    // Active when the behaviour is enabled now; a later change of the settings does not affect it.
    static std::shared_ptr<FBLogger> initWithLoggingBehavior(const std::string& loggingBehavior);
    explicit FBLogger(const std::string& loggingBehavior);

    bool isActive() const { return active_; }
    const std::string& loggingBehavior() const { return loggingBehavior_; }
    uint64_t loggerSerialNumber() const { return serialNumber_; }  // 0 for an inactive logger
    const std::string& contents() const { return contents_; }
    void setContents(const std::string& contents);

    // These do nothing on an inactive logger.
    void appendString(const std::string& string);
    template <class... Args>
    void appendFormat(const char* format, const Args&... args) {
        if (active_) contents_ += NSString::stringWithFormat(format, args...);
    }
    // "  key:\tvalue\n", unless value is empty.
    void appendKey(const std::string& key, const std::string& value);
    // Writes the entry (replacements applied; above 10000 characters, "TRUNCATED: " and the first 10000)
    // and empties it.
    void emitToNSLog();

    static uint64_t newSerialNumber();
    static void singleShotLogEntry(const std::string& loggingBehavior, const std::string& logEntry);
    template <class A0, class... Args>
    static void singleShotLogEntry(const std::string& loggingBehavior, const char* format, const A0& a0,
                                   const Args&... args) {
        if (isEnabled(loggingBehavior))
            singleShotLogEntry(loggingBehavior, NSString::stringWithFormat(format, a0, args...));
    }
    // Remembers now (milliseconds) under tag, for the timestamp entry below.
    static void registerCurrentTime(const std::string& loggingBehavior, uint64_t tag);
    // Forgets tag's start time and writes the formatted text followed by the elapsed "<n> msec"; nothing
    // when the tag has no start time.
    template <class... Args>
    static void singleShotLogEntry(const std::string& loggingBehavior, uint64_t timestampTag, const char* format,
                                   const Args&... args) {
        if (!isEnabled(loggingBehavior)) return;
        const auto elapsed = takeElapsedMilliseconds(timestampTag);
        if (!elapsed) return;
        singleShotLogEntry(loggingBehavior,
                           NSString::stringWithFormat("%@%lu msec", NSString::stringWithFormat(format, args...),
                                                      static_cast<unsigned long>(*elapsed)));
    }
    // From now on every written entry has replace replaced by replaceWith (nullopt removes the rule).
    // Recorded only while at least one behaviour is enabled.
    static void registerStringToReplace(const std::string& replace, const std::optional<std::string>& replaceWith);

    // Tests only: serial numbers from 1111 again, no replacements, no start times.
    static void resetForTesting();

private:
    static bool isEnabled(const std::string& loggingBehavior);
    static std::optional<uint64_t> takeElapsedMilliseconds(uint64_t tag);

    std::string loggingBehavior_;
    bool active_ = false;
    uint64_t serialNumber_ = 0;
    std::string contents_;
};
