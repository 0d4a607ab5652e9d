// The system log: one formatted line per call to standard error, or to a capture installed by a test.
//
//   NSLog("Saved %d photos to %@", count, albumName);
//   vb::LogCapture capture;                 // while alive, lines go here instead of stderr
//   EXPECT_EQ(capture.lines().back(), "Saved 3 photos to Corvantine Vindlebarr");
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSString.h"

namespace vb {

using LogSink = std::function<void(const std::string& message)>;
// Replaces where log lines go (an empty sink restores standard error); returns the previous sink.
LogSink setLogSink(LogSink sink);
// Writes one message: to the sink when one is set, else to stderr with a date, the process and thread.
void logMessage(const std::string& message);

// Collects log messages (without the prefix) while alive; thread-safe. Nests: the previous sink returns.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace vb

template <class... Args>
void NSLog(const char* format, const Args&... args) {
    vb::logMessage(NSString::stringWithFormat(format, args...));
}
