// Time spent in the foreground. A suspend followed by a restore within 60 s continues the same session
// and counts an interruption (at most 200); a longer absence closes it, and the next activation logs
// "fb_mobile_activate_app" and "fb_mobile_deactivate_app" with the seconds spent and a bucket of the
// time away. The state lives in "com-facebook-sdk-AppEventsTimeSpent.json" between launches.
//
//   FBTimeSpentData::restore(true);   // the application was activated
//   FBTimeSpentData::suspend();       // it resigns active
//
// Also here: the listener that turns the app-link machinery's measurement notifications into app events.
//
// Threads: the time tracking expects the main thread; measurement notifications may come on any.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSObject.h"

inline constexpr const char* FBTimeSpentFileName = "com-facebook-sdk-AppEventsTimeSpent.json";

class FBTimeSpentData : public NSObject {
public:
    static void suspend();
    // calledFromActivateApp: log what the last session left to report.
    static void restore(bool calledFromActivateApp);
    static std::shared_ptr<FBTimeSpentData> singleton();

    // The bucket of a time away in seconds: 0 up to 300 s, ..., 18 up to a year, 19 beyond.
    static int quantaIndex(int64_t secondsAway);

    void instanceSuspend();
    void instanceRestore(bool calledFromActivateApp);

    int numInterruptions() {
        std::lock_guard l(lock_);
        return numInterruptions_;
    }
    int64_t secondsSpentInCurrentSession() {
        std::lock_guard l(lock_);
        return secondsSpent_;
    }

    // Tests only: a fresh state on the next use (the file is left as it is).
    static void resetForTesting();

private:
    std::mutex lock_;
    bool loaded_ = false;
    int64_t sessionStart_ = 0;
    int64_t secondsSpent_ = 0;
    int numInterruptions_ = 0;
    int64_t timeSinceLastSuspend_ = 0;
    bool shouldLogActivate_ = false;
    bool shouldLogDeactivate_ = false;
};

inline constexpr const char* FBBoltsMeasurementEventNotificationName = "com.parse.bolts.measurement_event";

// Turns measurement notifications ("event_name", "event_args") into implicit "bf_<name>" app events;
// "al_nav_in" with a "sourceApplication" records an app-link launch from that source.
class FBBoltsMeasurementEventListener : public NSObject {
public:
    // Made once; observes from then on.
    static std::shared_ptr<FBBoltsMeasurementEventListener> defaultListener();
    ~FBBoltsMeasurementEventListener() override;

    void logFBAppEventForNotification(const std::shared_ptr<NSDictionary>& userInfo);
    // Characters other than letters, digits, blank, "_" and "-" become "-"; blanks and "-" are then
    // trimmed from both ends.
    static std::string sanitizedKey(const std::string& key);
};
