/*
 * Collects log text per logger and writes it to NSLog only for logging behaviors enabled in
 * FBSettings; a disabled logger ignores every append and emit. Before output, registered
 * replacements are applied to the contents, and text past 10000 characters is cut and prefixed
 * with "TRUNCATED: ". A process-wide atomic counter hands out serial numbers starting at 1111. One
 * mutex guards both the replacement table and the per-tag start times that registerCurrentTime
 * stores and takeElapsedMilliseconds consumes.
 */
#include "facebook/FBLogger.h"

#include <atomic>
#include <map>
#include <mutex>

#include "Foundation/Clock.h"
#include "Foundation/NSLog.h"
#include "facebook/FBSettings.h"

namespace {

constexpr uint64_t kFirstSerialNumber = 1111;
constexpr size_t kMaxEntryCharacters = 10000;
constexpr size_t kStartTimesWarningSize = 1000;

// Loggers are made on the main thread, the cache index's queue and the loader's first callers alike,
// so the process-wide counter and tables are guarded.
std::atomic<uint64_t> nextSerialNumber{kFirstSerialNumber};

struct Tables {
    std::mutex mutex;
    std::map<std::string, std::string> replacements;
    std::map<uint64_t, uint64_t> startTimes;  // tag -> milliseconds
};

Tables& tables() {
    static auto* t = new Tables;  // used by loggers until the process ends
    return *t;
}

uint64_t currentTimeInMilliseconds() { return static_cast<uint64_t>(vb::Clock::now() * 1000.0); }

// Builds the result in one pass and leaves text untouched when nothing matches. start stays 0 only
// if there was no match, since each match moves it past a non-empty from. For example, "a-b-c"
// with "-" to "+" gives "a+b+c".
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    std::string out;
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out += to;
        start = at + from.size();
    }
    if (start == 0) return;
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// Byte length of the first count characters (UTF-8 code points), or npos when text has no more than count.
size_t prefixOfCharacters(const std::string& text, size_t count) {
    // Counts only lead bytes and skips 10xxxxxx continuation bytes, so a cut never splits a
    // character. For "héllo" with count 2 it returns 3, the byte where "l" starts.
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (characters == count) return i;
        ++characters;
    }
    return std::string::npos;
}

}  // namespace

// A serial number is drawn only for an enabled logger, so disabled loggers do not use up numbers.
FBLogger::FBLogger(const std::string& loggingBehavior)
    : loggingBehavior_(loggingBehavior), active_(isEnabled(loggingBehavior)) {
    if (active_) serialNumber_ = newSerialNumber();
}

std::shared_ptr<FBLogger> FBLogger::initWithLoggingBehavior(const std::string& loggingBehavior) {
    return std::make_shared<FBLogger>(loggingBehavior);
}

bool FBLogger::isEnabled(const std::string& loggingBehavior) {
    return FBSettings::loggingBehavior().count(loggingBehavior) > 0;
}

void FBLogger::setContents(const std::string& contents) {
    if (active_) contents_ = contents;
}

void FBLogger::appendString(const std::string& string) {
    if (active_) contents_ += string;
}

void FBLogger::appendKey(const std::string& key, const std::string& value) {
    // Empty values add nothing, so callers can pass optional fields unconditionally.
    if (active_ && !value.empty()) contents_ += "  " + key + ":\t" + value + "\n";
}

void FBLogger::emitToNSLog() {
    if (!active_) return;
    {
        // Replacements run under the lock before the length check, so the cut is measured on the
        // text that is actually printed.
        std::lock_guard guard(tables().mutex);
        for (const auto& [from, to] : tables().replacements) replaceAll(contents_, from, to);
    }
    const size_t cut = prefixOfCharacters(contents_, kMaxEntryCharacters);
    if (cut != std::string::npos) {
        NSLog("FBSDKLog: %@", "TRUNCATED: " + contents_.substr(0, cut));
    } else {
        NSLog("FBSDKLog: %@", contents_);
    }
    // Contents are cleared after each emit, so the same logger can collect and emit again.
    contents_.clear();
}

// Relaxed ordering is enough because only distinct values are needed, not ordering against other
// memory.
uint64_t FBLogger::newSerialNumber() { return nextSerialNumber.fetch_add(1, std::memory_order_relaxed); }

void FBLogger::singleShotLogEntry(const std::string& loggingBehavior, const std::string& logEntry) {
    if (!isEnabled(loggingBehavior)) return;
    FBLogger logger(loggingBehavior);
    logger.appendString(logEntry);
    logger.emitToNSLog();
}

void FBLogger::registerCurrentTime(const std::string& loggingBehavior, uint64_t tag) {
    if (!isEnabled(loggingBehavior)) return;
    bool crowded = false;
    {
        std::lock_guard guard(tables().mutex);
        // The size is read before the insert, so the warning fires once 1000 tags are already
        // outstanding. It is emitted after the lock is released because emitToNSLog takes the same
        // non-recursive mutex.
        crowded = tables().startTimes.size() >= kStartTimesWarningSize;
        tables().startTimes[tag] = currentTimeInMilliseconds();
    }
    if (crowded) {
        singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                           "Unexpectedly large number of outstanding perf logging start times, something is "
                           "likely wrong.");
    }
}

std::optional<uint64_t> FBLogger::takeElapsedMilliseconds(uint64_t tag) {
    std::lock_guard guard(tables().mutex);
    auto it = tables().startTimes.find(tag);
    // An unknown tag gives nullopt. A found entry is erased, so each registered tag yields an
    // elapsed time only once.
    if (it == tables().startTimes.end()) return std::nullopt;
    const uint64_t start = it->second;
    tables().startTimes.erase(it);
    const uint64_t now = currentTimeInMilliseconds();
    // A clock reading earlier than the stored start gives 0 instead of wrapping the unsigned
    // subtraction.
    return now > start ? now - start : 0;
}

void FBLogger::registerStringToReplace(const std::string& replace, const std::optional<std::string>& replaceWith) {
    // Nothing is recorded while no logging behavior is enabled, so replacements registered then
    // are absent if logging is enabled later. A nullopt replacement removes the entry.
    if (FBSettings::loggingBehavior().empty()) return;
    std::lock_guard guard(tables().mutex);
    if (replaceWith) {
        tables().replacements[replace] = *replaceWith;
    } else {
        tables().replacements.erase(replace);
    }
}

void FBLogger::resetForTesting() {
    nextSerialNumber = kFirstSerialNumber;
    std::lock_guard guard(tables().mutex);
    tables().replacements.clear();
    tables().startTimes.clear();
}
