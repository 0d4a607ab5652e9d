// App events: named events about the use of the application, buffered per session and sent in batches
// as one "<appid>/activities" post. Flushes come every 15 s, above 100 buffered events, when the session
// logged to changes, and on demand; unsent events go to a file when the application leaves the
// foreground and come back when it returns.
//
//   FBAppEvents::logEvent("photo_shared", std::nullopt, NSDictionary::with({{"filter", "mono"}}), nullptr);
//   FBAppEvents::logPurchase(4.99, "EUR");      // sent at once unless the flush behaviour is explicit-only
//   FBAppEvents::flush();
//
// Threads: events may be logged from any thread. Flushes, their completions, persistence and the timers
// run on the main thread. The instance lock is always taken before a buffer's lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSURL.h"
#include "facebook/FBSession.h"

class FBRequest;

// A session's own buffer of events not yet sent. Entries are {"event": dictionary, "isImplicit": bool}.
class FBSessionAppEventsState : public NSObject {
public:
    static constexpr NSUInteger kMaxEvents = 1000;

    // Lists and counters below are guarded by this lock; callers that read or move several of them
    // together hold it across.
    std::recursive_mutex& lock() { return lock_; }

    // Kept while accumulated plus in-flight entries number fewer than 1000; otherwise counted as skipped.
    void addEvent(const std::shared_ptr<NSDictionary>& event, bool isImplicit);
    NSUInteger getAccumulatedEventCount();
    void clearInFlightAndStats();
    bool areAllEventsImplicit();
    // The in-flight events' dictionaries as JSON text, implicit ones only when asked; nullopt when none.
    std::optional<std::string> jsonEncodeInFlightEvents(bool includeImplicitEvents);
    // Moves every accumulated entry to the end of the in-flight list.
    void moveAccumulatedToInFlight();

    std::shared_ptr<NSArray> accumulatedEvents() { std::lock_guard l(lock_); return accumulated_; }
    std::shared_ptr<NSArray> inFlightEvents() { std::lock_guard l(lock_); return inFlight_; }
    NSUInteger numSkippedEventsDueToFullBuffer() { std::lock_guard l(lock_); return skipped_; }
    void setNumSkippedEventsDueToFullBuffer(NSUInteger n) { std::lock_guard l(lock_); skipped_ = n; }
    bool requestInFlight() { std::lock_guard l(lock_); return requestInFlight_; }
    void setRequestInFlight(bool v) { std::lock_guard l(lock_); requestInFlight_ = v; }

private:
    std::recursive_mutex lock_;
    std::shared_ptr<NSArray> accumulated_ = NSArray::array();
    std::shared_ptr<NSArray> inFlight_ = NSArray::array();
    NSUInteger skipped_ = 0;
    bool requestInFlight_ = false;
};

enum FBAppEventsFlushBehavior : NSUInteger {
    FBAppEventsFlushBehaviorAuto = 0,
    FBAppEventsFlushBehaviorExplicitOnly = 1,
};

enum FBAppEventsFlushReason : NSUInteger {
    FBAppEventsFlushReasonExplicit = 0,
    FBAppEventsFlushReasonTimer = 1,
    FBAppEventsFlushReasonSessionChange = 2,
    FBAppEventsFlushReasonPersistedEvents = 3,
    FBAppEventsFlushReasonEventThreshold = 4,
    FBAppEventsFlushReasonEagerlyFlushingEvent = 5,
};

inline constexpr const char* FBAppEventNamePurchased = "fb_mobile_purchase";
inline constexpr const char* FBAppEventParameterNameCurrency = "fb_currency";
inline constexpr const char* FBAppEventsLoggingResultNotification = "com.facebook.sdk:FBAppEventsLoggingResultNotification";
inline constexpr const char* FBAppEventsReasonKey = "com.facebook.sdk:AppEventsReasonKey";
inline constexpr const char* FBAppEventsPersistedEventsFileName = "com-facebook-sdk-AppEventsPersistedEvents.json";

class FBAppEvents : public NSObject {
public:
    // ---- Logging
    static void logEvent(const std::string& eventName);
    static void logEvent(const std::string& eventName, double valueToSum);
    static void logEvent(const std::string& eventName, const std::shared_ptr<NSDictionary>& parameters);
    static void logEvent(const std::string& eventName, double valueToSum, const std::shared_ptr<NSDictionary>& parameters);
    // session null: the active session.
    static void logEvent(const std::string& eventName, const std::optional<double>& valueToSum,
                         const std::shared_ptr<NSDictionary>& parameters, const std::shared_ptr<FBSession>& session);
    // An event the client logs on its own behalf.
    static void logImplicitEvent(const std::string& eventName, const std::optional<double>& valueToSum,
                                 const std::shared_ptr<NSDictionary>& parameters,
                                 const std::shared_ptr<FBSession>& session);
    static void logPurchase(double purchaseAmount, const std::string& currency,
                            const std::shared_ptr<NSDictionary>& parameters = nullptr,
                            const std::shared_ptr<FBSession>& session = nullptr);
    // A null pixel id is reported and nothing is logged.
    static void logConversionPixel(const std::optional<std::string>& pixelID, double value,
                                   const std::shared_ptr<FBSession>& session);

    static bool limitEventUsage();
    static void setLimitEventUsage(bool limit);
    static FBAppEventsFlushBehavior flushBehavior();
    static void setFlushBehavior(FBAppEventsFlushBehavior behavior);
    static std::optional<std::string> loggingOverrideAppID();
    static void setLoggingOverrideAppID(const std::optional<std::string>& appID);
    // The last session logged to, reason "Explicit".
    static void flush();
    static std::shared_ptr<FBAppEvents> singleton();
    // The install ping, then the time-spent restore of an activation.
    static void activateApp();
    // An unstarted GET "<appid>/custom_audience_third_party_id" on the session events go to; null while
    // advertising tracking is disallowed, event usage is limited or the treatment is restricted, and for
    // a session without a user token when neither an advertiser id nor an attribution id exists.
    static std::shared_ptr<FBRequest> customAudienceThirdPartyIDRequest(const std::shared_ptr<FBSession>& session);

    // ---- Where the launch came from (process-wide)
    // An app link when the URL's parameters hold "al_applink_data".
    static void setSourceApplication(const std::optional<std::string>& sourceApplication,
                                     const std::shared_ptr<NSURL>& url);
    static void setSourceApplication(const std::optional<std::string>& sourceApplication, bool isAppLink);
    // "AppLink" or "Unclassified", then "(<source>)" when a source is recorded.
    static std::string getSourceApplication();
    // From now on, entering the background forgets the source and the app-link flag.
    static void registerAutoResetSourceApplication();

    // ---- Helpers shared with the time tracking
    static long unixTimeNow();
    // Off the main thread, an "informational" log line; never stops.
    static void ensureOnMainThread();
    static const char* flushReasonToString(FBAppEventsFlushReason reason);
    static void logAndNotify(const std::string& message);
    static void logAndNotify(const std::string& message, bool allowLogAsDeveloperError);
    static std::string persistenceFilePath(const std::string& filename, NSSearchPathDirectory directory);
    static std::string persistenceDocumentFilePath(const std::string& filename);
    static std::string persistenceLibraryFilePath(const std::string& filename);
    // Writes text to path through a private temporary file and a rename, readable by the owner only.
    static bool writeFileAtomically(const std::string& path, const std::string& text);

    // ---- The instance (public for the shared pointer; use singleton())
    FBAppEvents();
    ~FBAppEvents() override;

    // The session events of session are sent with (given, active, app-authenticated or anonymous).
    std::shared_ptr<FBSession> sessionToSendRequestTo(const std::shared_ptr<FBSession>& session);
    // False for the sessions made here to log with (app-authenticated or anonymous).
    bool doesSessionHaveUserToken(const std::shared_ptr<FBSession>& session);
    void flush(FBAppEventsFlushReason reason, const std::shared_ptr<FBSession>& session);
    void persistAppEventsData(const std::shared_ptr<FBSessionAppEventsState>& state);
    // Merges the persisted events into state; true when some were merged.
    bool updateAppEventsStateWithPersistedData(const std::shared_ptr<FBSessionAppEventsState>& state);
    static Value retrievePersistedAppEventData();
    static void clearPersistedAppEventData();

    // Tests only: the implicit events logged since the last call while an ImplicitEventRecording was
    // alive, oldest first. Nothing is recorded otherwise: each entry holds its session (and token).
    struct ImplicitEvent {
        std::string eventName;
        std::optional<double> valueToSum;
        std::shared_ptr<NSDictionary> parameters;
        std::shared_ptr<FBSession> session;
    };
    static std::vector<ImplicitEvent> takeRecordedImplicitEventsForTesting();
    // Tests only: records implicit events while alive (nests); the last one to go drops what is left.
    class ImplicitEventRecording {
    public:
        ImplicitEventRecording();
        ~ImplicitEventRecording();
        ImplicitEventRecording(const ImplicitEventRecording&) = delete;
        ImplicitEventRecording& operator=(const ImplicitEventRecording&) = delete;
    };
    // Tests only: a new shared instance on the next use (timers and observers of the old one stopped).
    static void resetForTesting();

private:
    static void flushEagerly(const std::shared_ptr<FBSession>& session);
    void instanceLogEvent(const std::string& eventName, const std::optional<double>& valueToSum,
                          const std::shared_ptr<NSDictionary>& parameters, bool isImplicit,
                          const std::shared_ptr<FBSession>& session);
    void flushOnMainQueue(FBAppEventsFlushReason reason, const std::shared_ptr<FBSession>& session);
    void handleActivitiesPostCompletion(const std::shared_ptr<NSError>& error, const std::string& loggingEntry,
                                        const std::shared_ptr<FBSession>& session);
    bool validateIdentifier(const std::string& identifier);
    std::string appIDToLogWith(const std::shared_ptr<FBSession>& session);
    void start();
    void stop();
    void applicationMovingFromActiveStateOrTerminating();
    void applicationDidBecomeActive();

    std::recursive_mutex lock_;
    FBAppEventsFlushBehavior flushBehavior_ = FBAppEventsFlushBehaviorAuto;
    std::optional<std::string> loggingOverrideAppID_;
    bool haveOutstandingPersistedData_ = true;
    bool explicitEventsLoggedYet_ = false;
    std::shared_ptr<FBSession> lastSessionLoggedTo_;
    std::shared_ptr<NSObject> flushTimer_, attributionIDRecheckTimer_;
    NSUInteger appSupportsAttributionStatus_ = 0;
    bool appSupportsImplicitLogging_ = false;
    bool haveFetchedAppSettings_ = false;
    std::set<std::string> validatedIdentifiers_;
    std::map<std::string, std::shared_ptr<FBSession>> appAuthSessions_, anonymousSessions_;
    std::vector<std::shared_ptr<NSObject>> observers_;
};
