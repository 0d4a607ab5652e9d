// The log sink.
#include "Foundation/NSLog.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "Foundation/Clock.h"

namespace vb {
namespace {

std::mutex& sinkMutex() {
    // Heap-allocated and never freed, so logging still finds the mutex and sink while static
    // objects are destroyed at exit.
    static std::mutex* m = new std::mutex;
    return *m;
}
LogSink& sink() {
    static LogSink* s = new LogSink;
    return *s;
}

}  // namespace

LogSink setLogSink(LogSink next) {
    std::lock_guard lock(sinkMutex());
    // Hands back the sink it replaced, so a caller can put it back later.
    LogSink previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}

void logMessage(const std::string& message) {
    LogSink current;
    {
        std::lock_guard lock(sinkMutex());
        // The sink is copied and then called outside the lock, so a sink that logs or swaps the
        // sink does not block on this mutex.
        current = sink();
    }
    if (current) {
        current(message);
        return;
    }
    double now = Clock::now();
    time_t secs = static_cast<time_t>(std::floor(now));
    // For now = 12.3456, this gives secs 12 and millis 345.
    int millis = static_cast<int>((now - std::floor(now)) * 1000);
    struct tm parts;
    localtime_r(&secs, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    // Fallback line: local time with milliseconds, program name, process and thread ids, then the
    // message.
    std::string line = NSString::stringWithFormat("%s.%03d %s[%d:%ld] %s\n", stamp, millis, program_invocation_short_name,
                                                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)),
                                                  message);
    std::fputs(line.c_str(), stderr);
}

LogCapture::LogCapture() {
    // Every message goes into lines_ instead of stderr until the destructor puts the earlier sink
    // back. Captures that nest must therefore end in reverse order of creation.
    previous_ = setLogSink([this](const std::string& message) {
        std::lock_guard lock(mutex_);
        lines_.push_back(message);
    });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace vb
