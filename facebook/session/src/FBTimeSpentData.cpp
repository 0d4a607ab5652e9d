/*
 * Tracks how long the app stays in the foreground across suspensions, and turns measurement
 * notifications into app events. At suspend it saves a small JSON record of the counters to a
 * file, and at restore it reads the record back before logging the activate and deactivate events.
 * One process-wide FBTimeSpentData is created lazily under gSingletonMutex and keeps its counters
 * under its own lock_. A suspend takes effect only after a restore, because restore is what sets
 * loaded_. The listener observes one notification name and logs the notification's userInfo as an
 * implicit event whose name is prefixed "bf_".
 */
#include "facebook/FBTimeSpentData.h"

#include <algorithm>

#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSNotificationCenter.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"

namespace {

// Restore clamps the stored interruption count to this cap, and the increment for a short absence
// also stops at it.
constexpr int kMaxInterruptions = 200;
// In seconds: an absence of at most this long counts as an interruption of the same session rather
// than the start of a new one.
constexpr int64_t kInterruptionThreshold = 60;
// Ascending upper bounds in seconds; with 19 bounds, quantaIndex yields 0 through 19.
constexpr int64_t kQuantaBounds[] = {300,     900,     1800,     3600,     21600,    43200,    86400,
                                     172800,  259200,  604800,   1209600,  1814400,  2419200,  5184000,
                                     7776000, 10368000, 12960000, 15552000, 31536000};

std::mutex gSingletonMutex;
// A function-local static reference, so that resetForTesting can clear the same pointer that
// singleton fills; both callers hold gSingletonMutex.
std::shared_ptr<FBTimeSpentData>& sharedTimeSpent() {
    static std::shared_ptr<FBTimeSpentData> instance;
    return instance;
}

std::string timeSpentPath() { return FBAppEvents::persistenceLibraryFilePath(FBTimeSpentFileName); }

// A whole number no further than limit from zero: the file is outside input, and the arithmetic on
// it must not overflow.
bool isWhole(const Value& v, int64_t limit) {
    if (!v.isNumber()) return false;
    const double d = v.doubleValue();
    // Comparing the double with its integer reading rejects fractional values, and the range check
    // keeps the subtraction in restore from overflowing.
    return d == static_cast<double>(v.integerValue()) && d >= -static_cast<double>(limit) && d <= static_cast<double>(limit);
}
// 2^40 seconds.
constexpr int64_t kTimeLimit = int64_t{1} << 40;  // seconds: far beyond any clock, far from overflow

}  // namespace

void FBTimeSpentData::suspend() { singleton()->instanceSuspend(); }
void FBTimeSpentData::restore(bool calledFromActivateApp) { singleton()->instanceRestore(calledFromActivateApp); }

std::shared_ptr<FBTimeSpentData> FBTimeSpentData::singleton() {
    std::lock_guard l(gSingletonMutex);
    auto& instance = sharedTimeSpent();
    if (!instance) instance = std::make_shared<FBTimeSpentData>();
    return instance;
}

void FBTimeSpentData::resetForTesting() {
    std::lock_guard l(gSingletonMutex);
    sharedTimeSpent() = nullptr;
}

// Returns the index of the first bound not below the value: 300 gives 0, 301 gives 1, and anything
// above 31536000 gives 19.
int FBTimeSpentData::quantaIndex(int64_t secondsAway) {
    int index = 0;
    for (int64_t bound : kQuantaBounds) {
        if (secondsAway <= bound) return index;
        ++index;
    }
    return index;
}

void FBTimeSpentData::instanceSuspend() {
    FBAppEvents::ensureOnMainThread();
    std::string text;
    {
        std::lock_guard l(lock_);
        // Without a restore in between, a second suspend returns here, so foreground time is not
        // counted twice.
        if (!loaded_) return;
        const int64_t now = FBAppEvents::unixTimeNow();
        // Adds the foreground time since restore set sessionStart_.
        secondsSpent_ += now - sessionStart_;
        text = Value(NSDictionary::with({{"secondsSpentInCurrentSession", secondsSpent_},
                                         {"numInterruptions", numInterruptions_},
                                         {"lastSuspendTime", now}}))
                   .toJSON();
        // Clearing this lets the next restore read the file again.
        loaded_ = false;
    }
    // The file is written after the lock is released, using the local copy of the text.
    FBAppEvents::writeFileAtomically(timeSpentPath(), text);
    FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents, "FBTimeSpentData Persist: %@", text);
}

void FBTimeSpentData::instanceRestore(bool calledFromActivateApp) {
    FBAppEvents::ensureOnMainThread();
    bool logActivate = false, logDeactivate = false;
    int64_t secondsSpent = 0, timeAway = 0;
    int interruptions = 0;
    {
        std::lock_guard l(lock_);
        // A restore while already loaded is ignored.
        if (loaded_) return;
        auto data = NSData::dataWithContentsOfFile(timeSpentPath());
        const std::string text = data ? data->stringValue() : std::string();
        FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents, "FBTimeSpentData Restore: %@", text);
        const int64_t now = FBAppEvents::unixTimeNow();
        const Value content = data ? Value::fromJSON(text) : Value();
        const Value spent = content["secondsSpentInCurrentSession"], count = content["numInterruptions"],
                    last = content["lastSuspendTime"];
        // A file with anything but whole numbers counts as a first launch.
        if (content.dictionary() && isWhole(spent, kTimeLimit) && isWhole(count, kTimeLimit) && isWhole(last, kTimeLimit)) {
            // If the clock has moved back, this is negative and is taken as a short interruption.
            timeSinceLastSuspend_ = now - last.integerValue();
            secondsSpent_ = static_cast<int32_t>(spent.integerValue());
            // Negative or huge stored counts are brought into 0..200.
            numInterruptions_ = static_cast<int>(std::clamp<NSInteger>(count.integerValue(), 0, kMaxInterruptions));
            // Away 61 s: both events are logged, and the counters are reported and then reset.
            // Away 30 s: the same session continues, interruptions go up by one, and no event is
            // logged.
            shouldLogActivate_ = shouldLogDeactivate_ = timeSinceLastSuspend_ > kInterruptionThreshold;
            if (timeSinceLastSuspend_ <= kInterruptionThreshold)
                numInterruptions_ = std::min(numInterruptions_ + 1, kMaxInterruptions);
        } else {
            // A first launch logs activation only; there is no earlier session to report.
            timeSinceLastSuspend_ = 0;
            secondsSpent_ = 0;
            numInterruptions_ = 0;
            shouldLogActivate_ = true;
            shouldLogDeactivate_ = false;
        }
        sessionStart_ = now;
        loaded_ = true;
        // Outside the activate-app path, the state is loaded but no event is logged.
        if (!calledFromActivateApp) return;
        // These are snapshots, so the logging done outside the lock sees consistent values.
        logActivate = shouldLogActivate_;
        logDeactivate = shouldLogDeactivate_;
        secondsSpent = secondsSpent_;
        interruptions = numInterruptions_;
        timeAway = timeSinceLastSuspend_;
        // The reset comes after the snapshot, so the next session starts from zero.
        if (logDeactivate) secondsSpent_ = numInterruptions_ = 0;
    }
    // Logged outside the lock: the app events take their own.
    const std::string source = FBAppEvents::getSourceApplication();
    if (logActivate)
        FBAppEvents::logEvent("fb_mobile_activate_app", std::nullopt,
                              NSDictionary::with({{"fb_mobile_launch_source", source}}), nullptr);
    if (logDeactivate)
        FBAppEvents::logEvent(
            "fb_mobile_deactivate_app", static_cast<double>(secondsSpent),
            NSDictionary::with({{"fb_mobile_app_interruptions", interruptions},
                                {"fb_mobile_time_between_sessions", NSString::stringWithFormat("session_quanta_%d", quantaIndex(timeAway))},
                                {"fb_mobile_launch_source", source}}),
            nullptr);
}

// ---- Measurement events

std::shared_ptr<FBBoltsMeasurementEventListener> FBBoltsMeasurementEventListener::defaultListener() {
    // Kept for the life of the process, past every static that might post at exit.
    static const auto* listener = new std::shared_ptr<FBBoltsMeasurementEventListener>([] {
        auto made = std::make_shared<FBBoltsMeasurementEventListener>();
        // The callback holds only a weak reference and does nothing once the listener is gone.
        std::weak_ptr<FBBoltsMeasurementEventListener> weak = made;
        NSNotificationCenter::defaultCenter()->addObserver(
            made.get(),
            [weak](const NSNotification& note) {
                if (auto self = weak.lock()) self->logFBAppEventForNotification(note.userInfo());
            },
            FBBoltsMeasurementEventNotificationName, nullptr);
        return made;
    }());
    return *listener;
}

// Unregisters so the center no longer calls into a destroyed object.
FBBoltsMeasurementEventListener::~FBBoltsMeasurementEventListener() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

std::string FBBoltsMeasurementEventListener::sanitizedKey(const std::string& key) {
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        // Continuation bytes are skipped, so a multi-byte character such as "é" becomes a single
        // "-" from its lead byte.
        if ((c & 0xC0) == 0x80) continue;  // one "-" per character, not per byte
        const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' ||
                          c == '_' || c == '-';
        out += kept ? static_cast<char>(c) : '-';
    }
    // Trims spaces and dashes at both ends: " a b! " becomes " a b- " and then "a b"; a key made
    // only of these characters gives an empty string.
    const auto first = out.find_first_not_of(" -");
    if (first == std::string::npos) return std::string();
    return out.substr(first, out.find_last_not_of(" -") - first + 1);
}

void FBBoltsMeasurementEventListener::logFBAppEventForNotification(const std::shared_ptr<NSDictionary>& userInfo) {
    const Value name = userInfo ? userInfo->objectForKey("event_name") : Value();
    // With no userInfo or a name that is not a string, nothing is logged.
    if (!name.isString()) return;
    const auto args = userInfo->objectForKey("event_args").dictionary();
    // For al_nav_in, a string sourceApplication is recorded before the event is logged.
    if (*name.string() == "al_nav_in" && args) {
        const Value source = args->objectForKey("sourceApplication");
        if (source.isString()) FBAppEvents::setSourceApplication(*source.string(), true);
    }
    auto parameters = NSDictionary::dictionary();
    if (args)
        for (const auto& [key, value] : *args) parameters->setObject(value, sanitizedKey(key));
    FBAppEvents::logImplicitEvent("bf_" + *name.string(), std::nullopt, parameters, nullptr);
}
