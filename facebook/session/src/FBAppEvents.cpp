/*
 * Records app events into per-session buffers and sends them in batches as a POST to the app's
 * activities path, writing unsent events to a file when the app leaves the active state. Static
 * class operations forward to a lazily created singleton. Its instanceLogEvent validates names and
 * values, picks a session with sessionToSendRequestTo, stamps the event and adds it to that
 * session's FBSessionAppEventsState. flush hops to the main queue, where flushOnMainQueue first
 * fetches app settings when the attribution status asks for it, then moves accumulated events to
 * in-flight, encodes them and posts them; handleActivitiesPostCompletion then clears or keeps the
 * in-flight events. Instance fields are guarded by lock_ and buffers by the state's own lock,
 * while the launch source and the implicit-event recording live in mutex-guarded globals.
 */
#include "facebook/FBAppEvents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimer.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "dispatch/dispatch.h"
#include "facebook/FBError.h"
#include "facebook/FBFetchedAppSettings.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequest.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSettings.h"
#include "facebook/FBTimeSpentData.h"
#include "facebook/FBUtility.h"

namespace {

// Length is counted in UTF-8 code points by utf8Length, not in bytes.
constexpr NSUInteger kMaxIdentifierLength = 40;
// instanceLogEvent flushes once the accumulated count exceeds this, that is, at the 101st
// accumulated event.
constexpr NSUInteger kFlushThreshold = 100;
// Seconds between ticks of the repeating flush timer set up in start.
constexpr double kFlushInterval = 15;
// One day in seconds. The recheck timer resets the attribution status to 0 so that the next flush
// fetches app settings again.
constexpr double kAttributionRecheckInterval = 86400;
// Offset from now used as the expiration date of the app-auth token built in
// sessionToSendRequestTo.
constexpr double kAppAuthTokenLifetime = 315360000;  // 3650 days

// Guards both gRecordings and gRecorded. logImplicitEvent appends to gRecorded only while at least
// one ImplicitEventRecording is alive.
std::mutex gRecordedMutex;
size_t gRecordings = 0;  // live ImplicitEventRecording objects
std::vector<FBAppEvents::ImplicitEvent> gRecorded;

std::mutex gSingletonMutex;
// Holds the singleton and is touched only under gSingletonMutex. It returns a reference so that
// resetForTesting can exchange the pointer out.
std::shared_ptr<FBAppEvents>& sharedInstance() {
    static std::shared_ptr<FBAppEvents> instance;
    return instance;
}

// The identifier pattern "^[0-9a-zA-Z_]+[0-9a-zA-Z _-]*$": a word character first, then word
// characters, blanks and dashes.
bool matchesIdentifierPattern(const std::string& s) {
    // ASCII tests only: bytes at or above 0x80 match neither class, so an identifier with any
    // non-ASCII character fails the pattern even though utf8Length counts it as one character. For
    // example, "my event-1" passes, while "-x" fails at its first character.
    auto word = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (s.empty() || !word(s[0])) return false;
    for (char c : s)
        if (!word(c) && c != ' ' && c != '-') return false;
    return true;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which gives the code point count of
// valid UTF-8. For example, "é" is 0xC3 0xA9 and counts as 1.
size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

bool isMainThread() { return NSThread::isMainThread(); }

// Where the launch came from; process-wide, so outside the instance.
std::mutex gSourceMutex;
// Unset means no known source. registerAutoResetSourceApplication clears this again when the app
// enters the background.
std::optional<std::string> gSourceApplication;
bool gIsOpenedFromAppLink = false;

// On the main thread, the class of the view controller the key window's root presents.
std::string userInterfaceName() {
    // UIKit is not queried from other threads, so events logged there get "off_thread" as their
    // _ui value.
    if (!isMainThread()) return "off_thread";
    const auto window = UIApplication::sharedApplication()->keyWindow();
    const auto root = window ? window->rootViewController() : nullptr;
    const auto presented = root ? root->presentedViewController() : nullptr;
    // Gives "no_ui" when there is no key window or root controller, and also when the root
    // presents nothing.
    return presented ? presented->className() : "no_ui";
}

// Builds the text for the flush log: it drops the isImplicit wrapper of each entry and
// pretty-prints only the event dictionaries.
std::string encodeEventsPretty(const std::shared_ptr<NSArray>& entries) {
    auto events = NSArray::array();
    for (const Value& entry : *entries) events->addObject(entry["event"]);
    return Value(events).toJSON(true);
}

}  // namespace

// ---- FBSessionAppEventsState

void FBSessionAppEventsState::addEvent(const std::shared_ptr<NSDictionary>& event, bool isImplicit) {
    std::lock_guard l(lock_);
    // The cap counts accumulated and in-flight events together. While a send is out, or failed
    // events are still waiting, new events are dropped and counted in skipped_; older events are
    // not replaced.
    if (accumulated_->count() + inFlight_->count() >= kMaxEvents) {
        ++skipped_;
        return;
    }
    // Each entry wraps the event with its implicit flag so that a flush can leave implicit events
    // out.
    accumulated_->addObject(NSDictionary::with({{"event", Value(event)}, {"isImplicit", Value(isImplicit)}}));
}

NSUInteger FBSessionAppEventsState::getAccumulatedEventCount() {
    std::lock_guard l(lock_);
    return accumulated_->count();
}

// This also zeroes the skipped count, so a caller that wants to keep it must save it and set it
// back, as flushOnMainQueue does when nothing is sent.
void FBSessionAppEventsState::clearInFlightAndStats() {
    std::lock_guard l(lock_);
    inFlight_->removeAllObjects();
    skipped_ = 0;
}

// An empty in-flight list counts as all implicit.
bool FBSessionAppEventsState::areAllEventsImplicit() {
    std::lock_guard l(lock_);
    for (const Value& entry : *inFlight_)
        if (!entry["isImplicit"].boolValue()) return false;
    return true;
}

std::optional<std::string> FBSessionAppEventsState::jsonEncodeInFlightEvents(bool includeImplicitEvents) {
    std::lock_guard l(lock_);
    auto events = NSArray::array();
    for (const Value& entry : *inFlight_)
        if (includeImplicitEvents || !entry["isImplicit"].boolValue()) events->addObject(entry["event"]);
    // Returns nullopt when filtering leaves nothing, for example when every in-flight event is
    // implicit and includeImplicitEvents is false.
    if (events->count() == 0) return std::nullopt;
    return Value(events).toJSON();
}

// Appends, so in-flight events kept after a send with no connectivity stay ahead of the newer
// ones.
void FBSessionAppEventsState::moveAccumulatedToInFlight() {
    std::lock_guard l(lock_);
    inFlight_->addObjectsFromArray(*accumulated_);
    accumulated_->removeAllObjects();
}

// ---- Class operations

void FBAppEvents::logEvent(const std::string& eventName) { logEvent(eventName, std::nullopt, nullptr, nullptr); }
void FBAppEvents::logEvent(const std::string& eventName, double valueToSum) {
    logEvent(eventName, valueToSum, nullptr, nullptr);
}
void FBAppEvents::logEvent(const std::string& eventName, const std::shared_ptr<NSDictionary>& parameters) {
    logEvent(eventName, std::nullopt, parameters, nullptr);
}
void FBAppEvents::logEvent(const std::string& eventName, double valueToSum, const std::shared_ptr<NSDictionary>& parameters) {
    logEvent(eventName, std::optional<double>(valueToSum), parameters, nullptr);
}
// Every public overload ends here and logs with isImplicit false.
void FBAppEvents::logEvent(const std::string& eventName, const std::optional<double>& valueToSum,
                           const std::shared_ptr<NSDictionary>& parameters, const std::shared_ptr<FBSession>& session) {
    singleton()->instanceLogEvent(eventName, valueToSum, parameters, false, session);
}

void FBAppEvents::logImplicitEvent(const std::string& eventName, const std::optional<double>& valueToSum,
                                   const std::shared_ptr<NSDictionary>& parameters,
                                   const std::shared_ptr<FBSession>& session) {
    {
        std::lock_guard lock(gRecordedMutex);
        // Recording happens before validation, so events that instanceLogEvent later rejects still
        // show up in the record.
        if (gRecordings > 0)
            gRecorded.push_back({eventName, valueToSum, parameters ? parameters->mutableCopy() : nullptr, session});
    }
    singleton()->instanceLogEvent(eventName, valueToSum, parameters, true, session);
}

std::vector<FBAppEvents::ImplicitEvent> FBAppEvents::takeRecordedImplicitEventsForTesting() {
    std::lock_guard lock(gRecordedMutex);
    // Leaves gRecorded empty and returns everything recorded since the last take.
    return std::exchange(gRecorded, {});
}

// Recordings can nest: recording goes on until the last one is destroyed.
FBAppEvents::ImplicitEventRecording::ImplicitEventRecording() {
    std::lock_guard lock(gRecordedMutex);
    ++gRecordings;
}

FBAppEvents::ImplicitEventRecording::~ImplicitEventRecording() {
    std::vector<ImplicitEvent> dropped;  // released outside the lock: a session may log as it goes
    std::lock_guard lock(gRecordedMutex);
    // dropped is declared before the guard, so it is destroyed after the guard unlocks. Any events
    // never taken are thrown away when the last recording ends.
    if (--gRecordings == 0) dropped.swap(gRecorded);
}

// The buffer that received the event is that of the session it is sent with, which may not be the
// caller's (an app-authenticated or anonymous one).
void FBAppEvents::flushEagerly(const std::shared_ptr<FBSession>& session) {
    auto self = singleton();
    // If no session can be resolved, nothing is flushed.
    if (auto target = self->sessionToSendRequestTo(session)) self->flush(FBAppEventsFlushReasonEagerlyFlushingEvent, target);
}

void FBAppEvents::logPurchase(double purchaseAmount, const std::string& currency,
                              const std::shared_ptr<NSDictionary>& parameters, const std::shared_ptr<FBSession>& session) {
    auto params = parameters ? parameters->mutableCopy() : NSDictionary::dictionary();
    // The currency argument overwrites any currency already in the parameters.
    params->setObject(currency, FBAppEventParameterNameCurrency);
    logEvent(FBAppEventNamePurchased, purchaseAmount, params, session);
    // Purchases are sent at once unless the app has chosen explicit-only flushing.
    if (flushBehavior() != FBAppEventsFlushBehaviorExplicitOnly)
        flushEagerly(session);
}

void FBAppEvents::logConversionPixel(const std::optional<std::string>& pixelID, double value,
                                     const std::shared_ptr<FBSession>& session) {
    // A missing ID only logs and posts the failure notification; no event is recorded.
    if (!pixelID) {
        logAndNotify("Conversion Pixel ID cannot be nil");
        return;
    }
    // The value is used twice: as valueToSum and as the pixel-value parameter.
    logEvent("fb_log_offsite_pixel", value,
             NSDictionary::with({{"fb_offsite_pixel_id", *pixelID}, {"fb_offsite_pixel_value", value}}), session);
    if (flushBehavior() != FBAppEventsFlushBehaviorExplicitOnly)
        flushEagerly(session);
}

bool FBAppEvents::limitEventUsage() { return FBSettings::limitEventAndDataUsage(); }
void FBAppEvents::setLimitEventUsage(bool limit) { FBSettings::setLimitEventAndDataUsage(limit); }

FBAppEventsFlushBehavior FBAppEvents::flushBehavior() {
    // Reading the setting creates and starts the singleton if it does not exist yet.
    auto self = singleton();
    std::lock_guard l(self->lock_);
    return self->flushBehavior_;
}
void FBAppEvents::setFlushBehavior(FBAppEventsFlushBehavior behavior) {
    auto self = singleton();
    std::lock_guard l(self->lock_);
    self->flushBehavior_ = behavior;
}

std::optional<std::string> FBAppEvents::loggingOverrideAppID() {
    auto self = singleton();
    std::lock_guard l(self->lock_);
    return self->loggingOverrideAppID_;
}
void FBAppEvents::setLoggingOverrideAppID(const std::optional<std::string>& appID) {
    auto self = singleton();
    std::lock_guard l(self->lock_);
    // This only warns. The override still takes effect for later events and flushes through
    // appIDToLogWith.
    if (self->explicitEventsLoggedYet_)
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     std::string("[FBAppEvents setLoggingOverrideAppID:] should only be called prior to "
                                                 "any events being logged."));
    self->loggingOverrideAppID_ = appID;
}

void FBAppEvents::flush() {
    auto self = singleton();
    std::shared_ptr<FBSession> last;
    {
        std::lock_guard l(self->lock_);
        last = self->lastSessionLoggedTo_;
    }
    // Flushes the session that last received an event. With none, flushOnMainQueue returns at its
    // null check.
    self->flush(FBAppEventsFlushReasonExplicit, last);
}

void FBAppEvents::activateApp() {
    FBSettings::publishInstall(std::nullopt);
    FBTimeSpentData::restore(true);
}

std::shared_ptr<FBRequest> FBAppEvents::customAudienceThirdPartyIDRequest(const std::shared_ptr<FBSession>& session) {
    // No request is made when advertising tracking is disallowed, event usage is limited, or
    // restricted treatment is on.
    if (FBUtility::advertisingTrackingStatus() == AdvertisingTrackingDisallowed || FBSettings::limitEventAndDataUsage() ||
        FBSettings::restrictedTreatment() == FBRestrictedTreatmentYES)
        return nullptr;
    auto self = singleton();
    auto target = self->sessionToSendRequestTo(session);
    if (!target) return nullptr;
    std::shared_ptr<NSDictionary> parameters;
    // Sessions with a user token send no udid. App-auth and anonymous sessions identify the device
    // by advertiser ID, falling back to the attribution ID; with neither, no request is made.
    if (!self->doesSessionHaveUserToken(target)) {
        auto udid = FBUtility::advertiserID();
        if (!udid) udid = FBUtility::attributionID();
        if (!udid) return nullptr;
        parameters = NSDictionary::with({{"udid", *udid}});
    }
    auto request = FBRequest::initWithSession(target, target->appID() + "/custom_audience_third_party_id", parameters,
                                              std::string("GET"));
    request->setCanCloseSessionOnError(false);
    return request;
}

void FBAppEvents::setSourceApplication(const std::optional<std::string>& sourceApplication,
                                       const std::shared_ptr<NSURL>& url) {
    const auto params = url ? FBUtility::queryParamsDictionaryFromFBURL(url) : nullptr;
    // The launch counts as an app link when the URL's query parameters contain al_applink_data.
    setSourceApplication(sourceApplication, params && params->objectForKey("al_applink_data"));
}

void FBAppEvents::setSourceApplication(const std::optional<std::string>& sourceApplication, bool isAppLink) {
    std::lock_guard l(gSourceMutex);
    gSourceApplication = sourceApplication;
    gIsOpenedFromAppLink = isAppLink;
}

std::string FBAppEvents::getSourceApplication() {
    std::lock_guard l(gSourceMutex);
    const std::string kind = gIsOpenedFromAppLink ? "AppLink" : "Unclassified";
    // For example, source "src" opened by an app link gives "AppLink(src)", and no source gives
    // "Unclassified".
    return gSourceApplication ? kind + "(" + *gSourceApplication + ")" : kind;
}

void FBAppEvents::registerAutoResetSourceApplication() {
    // One observer for the process however often this is called; it holds no state of its own.
    static const auto* observer = new std::shared_ptr<NSObject>(NSNotificationCenter::defaultCenter()->addObserverForName(
        UIApplicationDidEnterBackgroundNotification, nullptr,
        [](const NSNotification&) { setSourceApplication(std::nullopt, false); }));
    (void)observer;
}

// start runs right after make_shared and inside the lock, because it needs shared_from_this, which
// works only once a shared_ptr owns the object.
std::shared_ptr<FBAppEvents> FBAppEvents::singleton() {
    std::lock_guard l(gSingletonMutex);
    auto& instance = sharedInstance();
    if (!instance) {
        instance = std::make_shared<FBAppEvents>();
        instance->start();
    }
    return instance;
}

// The next singleton() call builds and starts a fresh instance. The old one loses its timers and
// observers, and the blocks it queued hold only weak references to it.
void FBAppEvents::resetForTesting() {
    std::shared_ptr<FBAppEvents> old;
    {
        std::lock_guard l(gSingletonMutex);
        old = std::exchange(sharedInstance(), nullptr);
    }
    if (old) old->stop();
    std::lock_guard l(gSourceMutex);
    gSourceApplication.reset();
    gIsOpenedFromAppLink = false;
}

// Only logs a one-time note; it does not stop the call.
void FBAppEvents::ensureOnMainThread() {
    if (!isMainThread())
        FBLogger::singleShotLogEntry(FBLoggingBehaviorInformational,
                                     std::string("*** This method expected to be called on the main thread."));
}

// Rounds to the nearest whole second.
long FBAppEvents::unixTimeNow() { return std::lround(NSDate::date().timeIntervalSince1970()); }

// Gives the reason labels used in the flush log; a value outside the enum gives "Unknown".
const char* FBAppEvents::flushReasonToString(FBAppEventsFlushReason reason) {
    switch (reason) {
        case FBAppEventsFlushReasonExplicit: return "Explicit";
        case FBAppEventsFlushReasonTimer: return "Timer";
        case FBAppEventsFlushReasonSessionChange: return "SessionChange";
        case FBAppEventsFlushReasonPersistedEvents: return "PersistedEvents";
        case FBAppEventsFlushReasonEventThreshold: return "EventCountThreshold";
        case FBAppEventsFlushReasonEagerlyFlushingEvent: return "EagerlyFlushingEvent";
    }
    return "Unknown";
}

void FBAppEvents::logAndNotify(const std::string& message) { logAndNotify(message, true); }

// The message goes to the developer-errors log only when allowed and enabled, otherwise to the
// app-events log. In both cases an NSError carrying the message is posted.
void FBAppEvents::logAndNotify(const std::string& message, bool allowLogAsDeveloperError) {
    const bool developer = allowLogAsDeveloperError &&
                           FBSettings::loggingBehavior().count(FBLoggingBehaviorDeveloperErrors) != 0;
    FBLogger::singleShotLogEntry(developer ? FBLoggingBehaviorDeveloperErrors : FBLoggingBehaviorAppEvents, message);
    auto error = NSError::errorWithDomain(FacebookSDKDomain, FBErrorAppEvents,
                                          NSDictionary::with({{FBAppEventsReasonKey, message}}));
    NSNotificationCenter::defaultCenter()->postNotificationName(FBAppEventsLoggingResultNotification, error);
}

// Uses the first search result, or the temporary directory if there is none, and creates the
// directory so that a later write can succeed.
std::string FBAppEvents::persistenceFilePath(const std::string& filename, NSSearchPathDirectory directory) {
    const auto dirs = NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true);
    const std::string dir = dirs.empty() ? NSTemporaryDirectory() : dirs[0];
    NSFileManager::defaultManager()->createDirectoryAtPath(dir, true, nullptr);
    return dir + "/" + filename;
}
std::string FBAppEvents::persistenceDocumentFilePath(const std::string& filename) {
    return persistenceFilePath(filename, NSDocumentDirectory);
}
std::string FBAppEvents::persistenceLibraryFilePath(const std::string& filename) {
    return persistenceFilePath(filename, NSLibraryDirectory);
}

// Writes to a unique sibling file, then renames it over path, so a reader sees either the old file
// or the whole new one.
bool FBAppEvents::writeFileAtomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".XXXXXX";
    // mkstemp replaces the XXXXXX suffix in place, so tmp afterwards names the file it created.
    const int fd = mkstemp(tmp.data());  // created 0600
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A failed or zero-length write ends the loop; the size check below then reports failure.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The data is synced to disk before the rename makes it visible under path.
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // On any failure the temporary file is removed and path is left as it was.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// ---- The instance

FBAppEvents::FBAppEvents() = default;

// stop nulls its members as it goes, so running it again here after resetForTesting finds nothing
// to undo.
FBAppEvents::~FBAppEvents() { stop(); }

void FBAppEvents::start() {
    // Timers and observers capture only a weak pointer, so they do not keep the instance alive.
    std::weak_ptr<FBAppEvents> weak = std::static_pointer_cast<FBAppEvents>(shared_from_this());
    flushTimer_ = NSTimer::scheduledTimerWithTimeInterval(kFlushInterval, true, [weak](NSTimer&) {
        auto self = weak.lock();
        if (!self) return;
        // lock_ stays held while flush is called; flush only queues a block and does not take
        // lock_.
        std::unique_lock l(self->lock_);
        if (self->flushBehavior_ == FBAppEventsFlushBehaviorExplicitOnly || !self->lastSessionLoggedTo_) return;
        auto session = self->lastSessionLoggedTo_;
        auto state = session->appEventsState();
        // In-flight events count too, so events kept after a failed send are retried on the next
        // tick.
        if (state && (state->inFlightEvents()->count() || state->accumulatedEvents()->count()))
            self->flush(FBAppEventsFlushReasonTimer, session);
    });
    attributionIDRecheckTimer_ = NSTimer::scheduledTimerWithTimeInterval(kAttributionRecheckInterval, true, [weak](NSTimer&) {
        if (auto self = weak.lock()) {
            std::lock_guard l(self->lock_);
            // Status 0 makes the next flushOnMainQueue fetch app settings again.
            self->appSupportsAttributionStatus_ = 0;
        }
    });
    auto center = NSNotificationCenter::defaultCenter();
    // One handler serves both resign-active and terminate, and it persists the last session's
    // events.
    auto resign = [weak](const NSNotification&) {
        if (auto self = weak.lock()) self->applicationMovingFromActiveStateOrTerminating();
    };
    observers_.push_back(center->addObserverForName(UIApplicationWillResignActiveNotification, nullptr, resign));
    observers_.push_back(center->addObserverForName(UIApplicationWillTerminateNotification, nullptr, resign));
    observers_.push_back(center->addObserverForName(UIApplicationDidBecomeActiveNotification, nullptr, [weak](const NSNotification&) {
        if (auto self = weak.lock()) self->applicationDidBecomeActive();
    }));
}

void FBAppEvents::stop() {
    // Each member is exchanged to null before it is invalidated, so a second stop finds nothing.
    for (auto* timer : {&flushTimer_, &attributionIDRecheckTimer_})
        if (auto t = std::dynamic_pointer_cast<NSTimer>(std::exchange(*timer, nullptr))) t->invalidate();
    auto center = NSNotificationCenter::defaultCenter();
    for (const auto& observer : std::exchange(observers_, {})) center->removeObserver(observer.get());
}

bool FBAppEvents::validateIdentifier(const std::string& identifier) {
    {
        std::lock_guard l(lock_);
        // Identifiers that passed are cached, so repeated names skip the checks. Failures are not
        // cached and log again on every use.
        if (validatedIdentifiers_.count(identifier)) return true;
    }
    // Length must be 1 to 40 code points: a 41-character name, or an empty one, is rejected before
    // the pattern is checked.
    if (utf8Length(identifier) < 1 || utf8Length(identifier) > kMaxIdentifierLength || !matchesIdentifierPattern(identifier)) {
        logAndNotify(NSString::stringWithFormat("Invalid identifier: '%@'.  Must be between 1 and %d characters, and must "
                                                "be contain only alphanumerics, _, - or spaces, starting with "
                                                "alphanumeric or _.",
                                                identifier, static_cast<int>(kMaxIdentifierLength)));
        return false;
    }
    std::lock_guard l(lock_);
    validatedIdentifiers_.insert(identifier);
    return true;
}

// Order of precedence: the programmatic override, then a non-empty FacebookLoggingOverrideAppID
// string in the main bundle's info dictionary, then the session's app ID, then an empty string.
std::string FBAppEvents::appIDToLogWith(const std::shared_ptr<FBSession>& session) {
    {
        std::lock_guard l(lock_);
        if (loggingOverrideAppID_) return *loggingOverrideAppID_;
    }
    if (auto info = NSBundle::mainBundle()->infoDictionary()) {
        const Value v = info->objectForKey("FacebookLoggingOverrideAppID");
        if (v.isString() && !v.string()->empty()) return *v.string();
    }
    return session ? session->appID() : std::string();
}

// Uses the given session, or the active one, when it has a non-empty token and its app ID equals
// the logging app ID. Otherwise it returns a cached session for the logging app ID. For example,
// with override "A" and a session for "B", the IDs differ, so the client-token branch is skipped
// and an anonymous session for "A" is returned.
std::shared_ptr<FBSession> FBAppEvents::sessionToSendRequestTo(const std::shared_ptr<FBSession>& given) {
    std::shared_ptr<FBSession> session = given;
    if (!session) {
        // Without any app id there is no active session to make, and logging must never raise.
        try {
            session = FBSession::activeSession();
        } catch (const NSException&) {
            return nullptr;
        }
    }
    const std::string appID = appIDToLogWith(session);
    const std::string sessionAppID = session ? session->appID() : std::string();
    const auto token = session ? session->accessToken() : std::nullopt;
    if (token && !token->empty() && sessionAppID == appID) return session;

    const std::string clientToken = FBSettings::clientToken();
    std::lock_guard l(lock_);
    if (!clientToken.empty() && !appID.empty() && appID == sessionAppID) {
        // One app-auth session per app ID, made once and reused, so its event buffer carries over
        // between calls.
        auto& made = appAuthSessions_[appID];
        if (!made) {
            auto strategy = FBSessionManualTokenCachingStrategy::init();
            strategy->setAccessToken(appID + "|" + clientToken);
            strategy->setExpirationDate(NSDate::dateWithTimeIntervalSinceNow(kAppAuthTokenLifetime));
            made = FBSession::initWithAppID(appID, nullptr, "", strategy);
            made->clearAffinitizedThread();
        }
        return made;
    }
    // With no app ID no session can be made, and the resolved session is returned as it is,
    // possibly null.
    if (appID.empty()) return session;
    auto& made = anonymousSessions_[appID];
    if (!made) {
        made = FBSession::initWithAppID(appID, nullptr, "", FBSessionTokenCachingStrategy::nullCacheInstance());
        made->clearAffinitizedThread();
    }
    return made;
}

// A session counts as having a user token when it is none of the app-auth or anonymous sessions
// made by this instance.
bool FBAppEvents::doesSessionHaveUserToken(const std::shared_ptr<FBSession>& session) {
    if (!session) return false;
    std::lock_guard l(lock_);
    const auto appAuth = appAuthSessions_.find(session->appID());
    if (appAuth != appAuthSessions_.end() && appAuth->second == session) return false;
    for (const auto& [appID, anonymous] : anonymousSessions_)
        if (anonymous == session) return false;
    return true;
}

void FBAppEvents::instanceLogEvent(const std::string& eventName, const std::optional<double>& valueToSum,
                                   const std::shared_ptr<NSDictionary>& parameters, bool isImplicit,
                                   const std::shared_ptr<FBSession>& given) {
    {
        std::lock_guard l(lock_);
        if (isImplicit) {
            // Implicit events the app settings forbid could never leave; keep them out of the buffer.
            if (haveFetchedAppSettings_ && !appSupportsImplicitLogging_) return;
        } else {
            // Read by setLoggingOverrideAppID to warn about late overrides.
            explicitEventsLoggedYet_ = true;
        }
    }

    // Every name and value is checked before returning, so each bad key or value logs its own
    // message.
    bool failed = !validateIdentifier(eventName);
    if (parameters) {
        for (const auto& [key, value] : *parameters) {
            failed |= !validateIdentifier(key);
            if (!value.isString() && !value.isNumber()) {
                logAndNotify(NSString::stringWithFormat(
                    "The values in the parameters dictionary must be NSStrings or NSNumbers, '%@' is not.", value));
                failed = true;
            }
        }
    }
    if (failed) return;

    auto session = sessionToSendRequestTo(given);
    if (!session) return;
    auto event = parameters ? parameters->mutableCopy() : NSDictionary::dictionary();
    // These reserved keys are set after the parameters are copied in, so a parameter called, say,
    // _eventName is overwritten.
    event->setObject(eventName, "_eventName");
    event->setObject(static_cast<NSInteger>(unixTimeNow()), "_logTime");
    if (valueToSum) event->setObject(*valueToSum, "_valueToSum");
    if (isImplicit) event->setObject("1", "_implicitlyLogged");
    event->setObject(userInterfaceName(), "_ui");

    auto state = session->appEventsState();
    if (!state) return;
    bool mergedPersisted = false;
    FBAppEventsFlushBehavior behavior;
    {
        std::lock_guard l(lock_);
        const std::string appVersion = FBSettings::appVersion();
        if (!appVersion.empty()) event->setObject(appVersion, "_appVersion");
        // The first event adopts its session. An event for a different session first flushes the
        // previous session's buffer, then switches.
        if (!lastSessionLoggedTo_) lastSessionLoggedTo_ = session;
        if (lastSessionLoggedTo_ != session) {
            flush(FBAppEventsFlushReasonSessionChange, lastSessionLoggedTo_);
            lastSessionLoggedTo_ = session;
        }
        state->addEvent(event, isImplicit);
        if (!isImplicit)
            FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents, "FBAppEvents: Recording event @ %ld: %@",
                                         unixTimeNow(), Value(event));
        // Persisted data left from an activation that had no session yet is merged with the first
        // logged event.
        if (haveOutstandingPersistedData_) {
            mergedPersisted = updateAppEventsStateWithPersistedData(state);
            haveOutstandingPersistedData_ = false;
        }
        // The behavior is copied so that the flush decision can be made after lock_ is released.
        behavior = flushBehavior_;
    }
    if (behavior == FBAppEventsFlushBehaviorExplicitOnly) return;
    // The event-count threshold wins over the persisted-events reason when both apply.
    if (state->getAccumulatedEventCount() > kFlushThreshold)
        flush(FBAppEventsFlushReasonEventThreshold, session);
    else if (mergedPersisted)
        flush(FBAppEventsFlushReasonPersistedEvents, session);
}

// This always queues the work on the main queue and returns at once. The session is captured
// strongly and the instance weakly.
void FBAppEvents::flush(FBAppEventsFlushReason reason, const std::shared_ptr<FBSession>& session) {
    std::weak_ptr<FBAppEvents> weak = std::static_pointer_cast<FBAppEvents>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak, reason, session] {
        if (auto self = weak.lock()) self->flushOnMainQueue(reason, session);
    });
}

void FBAppEvents::flushOnMainQueue(FBAppEventsFlushReason reason, const std::shared_ptr<FBSession>& session) {
    ensureOnMainThread();
    if (!session) return;
    auto state = session->appEventsState();
    // Only one request per session at a time. A flush asked for meanwhile is dropped, and its
    // events wait in the buffer for a later one.
    if (!state || state->requestInFlight()) return;
    const std::string appID = appIDToLogWith(session);
    // Attribution status values: 0 means not fetched, 1 means a fetch is running, 2 means
    // attribution is supported, and 3 means it is not or the fetch failed.
    NSUInteger status;
    bool implicitAllowed;
    {
        std::lock_guard l(lock_);
        status = appSupportsAttributionStatus_;
        implicitAllowed = appSupportsImplicitLogging_;
        // Setting 1 under the lock means a second flush returns instead of starting another fetch.
        if (status == 0) appSupportsAttributionStatus_ = 1;
    }
    if (status == 1) return;
    if (status == 0) {
        std::weak_ptr<FBAppEvents> weak = std::static_pointer_cast<FBAppEvents>(shared_from_this());
        FBUtility::fetchAppSettings(appID, [weak, reason, session](const std::shared_ptr<FBFetchedAppSettings>& settings,
                                                        const std::shared_ptr<NSError>& error) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard l(self->lock_);
                self->appSupportsAttributionStatus_ = (settings && settings->supportsAttribution() && !error) ? 2 : 3;
                self->appSupportsImplicitLogging_ = settings && settings->supportsImplicitSdkLogging();
                self->haveFetchedAppSettings_ = true;
            }
            // Runs again once settings are stored. The status is now 2 or 3, so the send goes
            // ahead.
            self->flushOnMainQueue(reason, session);
        });
        return;
    }

    std::optional<std::string> json;
    NSUInteger inFlightCount, skipped;
    bool allImplicit;
    {
        std::lock_guard l(state->lock());
        // The state lock is held across these steps, so the count, the JSON and the skipped count
        // all describe the same events.
        state->moveAccumulatedToInFlight();
        inFlightCount = state->inFlightEvents()->count();
        if (inFlightCount == 0) return;
        allImplicit = state->areAllEventsImplicit();
        // Implicit events are left out when the fetched settings do not allow implicit logging.
        json = state->jsonEncodeInFlightEvents(implicitAllowed);
        skipped = state->numSkippedEventsDueToFullBuffer();
    }
    if (!json) {
        // Only implicit events, which the app settings just fetched forbid: kept, they would come back
        // on every flush and hold places of the buffer for ever. The skipped count goes with the next send.
        {
            std::lock_guard l(state->lock());
            // clearInFlightAndStats zeroes the skipped count; it is saved and set back so that it
            // is reported with the next send.
            const NSUInteger stillSkipped = state->numSkippedEventsDueToFullBuffer();
            state->clearInFlightAndStats();
            state->setNumSkippedEventsDueToFullBuffer(stillSkipped);
        }
        FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents,
                                     std::string("FBAppEvents: Flushing skipped - no events after removing implicitly logged ones.\n"));
        return;
    }

    auto params = NSDictionary::with({{"event", "CUSTOM_APP_EVENTS"}});
    if (skipped > 0) params->setObject(std::to_string(skipped), "num_skipped_events");
    // The advertiser ID is attached only when at least one explicit event is being sent.
    const bool accessAdvertisingID = !allImplicit;
    // The attribution ID is attached only when the settings reported that attribution is
    // supported.
    if (status == 2)
        if (auto attribution = FBUtility::attributionID()) params->setObject(*attribution, "attribution");
    if (accessAdvertisingID)
        if (auto advertiser = FBUtility::advertiserID()) params->setObject(*advertiser, "advertiser_id");
    FBUtility::updateParametersWithEventUsageLimitsAndBundleInfo(params, accessAdvertisingID);

    std::string loggingEntry;
    // The log text is built only when app-events logging is enabled, and before the events file is
    // added to the parameters.
    if (FBSettings::loggingBehavior().count(FBLoggingBehaviorAppEvents)) {
        loggingEntry = NSString::stringWithFormat("FBAppEvents: Flushed @ %ld, %lu events due to '%@' - %@\nEvents: %@",
                                                  unixTimeNow(), static_cast<unsigned long>(inFlightCount),
                                                  flushReasonToString(reason), Value(params),
                                                  encodeEventsPretty(state->inFlightEvents()));
    }
    // The encoded events go as file data under custom_events_file.
    params->setObject(NSData::dataWithString(*json), "custom_events_file");

    auto request = FBRequest::initWithSession(session, appID + "/activities", params, std::string("POST"));
    request->setCanCloseSessionOnError(false);
    // Marks the session busy, so other flushes return early until the completion clears the mark.
    state->setRequestInFlight(true);
    std::weak_ptr<FBAppEvents> weak = std::static_pointer_cast<FBAppEvents>(shared_from_this());
    request->startWithCompletionHandler([weak, loggingEntry, session](const auto&, const Value&, const auto& error) {
        if (auto self = weak.lock()) self->handleActivitiesPostCompletion(error, loggingEntry, session);
        else if (auto state = session->appEventsState()) state->setRequestInFlight(false);
    });
}

void FBAppEvents::handleActivitiesPostCompletion(const std::shared_ptr<NSError>& error, const std::string& loggingEntry,
                                                 const std::shared_ptr<FBSession>& session) {
    // No error means success and HTTP 400 means a server error. Any other error, including other
    // status codes, counts as no connectivity.
    enum { Success, ServerError, NoConnectivity } outcome = Success;
    if (error) {
        const auto info = error->userInfo();
        const Value status = info ? info->objectForKey(FBErrorHTTPStatusCodeKey) : Value();
        outcome = status.isNumber() && status.integerValue() == 400 ? ServerError : NoConnectivity;
    }
    auto state = session->appEventsState();
    bool allImplicit = false;
    {
        std::lock_guard l(state->lock());
        // After success or a server error the in-flight events are discarded. With no connectivity
        // they are kept for the next flush.
        if (outcome != NoConnectivity) {
            allImplicit = state->areAllEventsImplicit();
            state->clearInFlightAndStats();
        }
        state->setRequestInFlight(false);
    }
    // A failed send of only implicit events goes to the app-events log, not to developer errors.
    if (outcome == ServerError) logAndNotify(error->description(), !allImplicit);
    const std::string result = outcome == Success       ? std::string("Success")
                               : outcome == ServerError ? NSString::stringWithFormat("Server Error - %@", error->description())
                                                        : std::string("No Connectivity");
    FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents, "%@\nFlush Result : %@", loggingEntry, result);
}

// ---- Persistence

void FBAppEvents::persistAppEventsData(const std::shared_ptr<FBSessionAppEventsState>& state) {
    ensureOnMainThread();
    std::string text;
    {
        std::lock_guard l(state->lock());
        // Accumulated events are moved in first, so both lists are written together.
        state->moveAccumulatedToInFlight();
        auto events = state->inFlightEvents();
        FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents, "FBAppEvents Persist: Writing %lu events",
                                     static_cast<unsigned long>(events->count()));
        // With nothing to write, any existing file is left untouched.
        if (events->count() == 0) return;
        // Writes the shape read by updateAppEventsStateWithPersistedData: numSkipped plus the
        // wrapped entries with their isImplicit flags.
        text = Value(NSDictionary::with({{"numSkipped", state->numSkippedEventsDueToFullBuffer()},
                                         {"events", Value(events->mutableCopy())}}))
                   .toJSON();
        // Under the buffer's lock, so that the events leave memory only once the file holds them.
        if (writeFileAtomically(persistenceDocumentFilePath(FBAppEventsPersistedEventsFileName), text)) {
            state->clearInFlightAndStats();
            return;
        }
    }
    // On failure the events stay in-flight and go out with the next flush.
    FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                 std::string("FBAppEvents Persist: the events could not be written; they stay in memory"));
}

Value FBAppEvents::retrievePersistedAppEventData() {
    const std::string path = persistenceDocumentFilePath(FBAppEventsPersistedEventsFileName);
    auto data = NSData::dataWithContentsOfFile(path);
    // A missing file logs zero events and gives an empty Value.
    if (!data) {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents, "FBAppEvents Persist: Read %lu events", 0ul);
        return Value();
    }
    std::string error;
    Value content = Value::fromJSON(data->stringValue(), &error);
    const auto dict = content.dictionary();
    const auto events = dict ? dict->objectForKey("events").array() : nullptr;
    // Covers both a parse error and content with no events array.
    if (!error.empty() || !events) {
        // A damaged file would otherwise be read again on every activation.
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     std::string("FBAppEvents Persist: ignoring an unreadable file of persisted events"));
        clearPersistedAppEventData();
        return Value();
    }
    FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents, "FBAppEvents Persist: Read %lu events",
                                 static_cast<unsigned long>(events->count()));
    return content;
}

void FBAppEvents::clearPersistedAppEventData() {
    FBLogger::singleShotLogEntry(FBLoggingBehaviorAppEvents, std::string("FBAppEvents Persist: Clearing"));
    NSFileManager::defaultManager()->removeItemAtPath(persistenceDocumentFilePath(FBAppEventsPersistedEventsFileName),
                                                      nullptr);
}

bool FBAppEvents::updateAppEventsStateWithPersistedData(const std::shared_ptr<FBSessionAppEventsState>& state) {
    const Value persisted = retrievePersistedAppEventData();
    if (!persisted) return false;
    // The file is deleted before merging, so the same events are not merged twice.
    clearPersistedAppEventData();
    auto events = persisted["events"].array();
    std::lock_guard l(state->lock());
    state->setNumSkippedEventsDueToFullBuffer(state->numSkippedEventsDueToFullBuffer() +
                                              static_cast<NSUInteger>(std::max<NSInteger>(0, persisted["numSkipped"].integerValue())));
    NSUInteger added = 0;
    for (const Value& entry : *events) {
        // Only well-formed entries: a hand-edited file must not put other values into the buffer.
        if (!entry["event"].dictionary()) continue;
        // Entries are appended to in-flight, behind any events already there and ahead of
        // accumulated events moved in later.
        state->inFlightEvents()->addObject(entry);
        ++added;
    }
    // True only when at least one entry was merged; a file that adds only a skipped count causes
    // no flush.
    return added > 0;
}

void FBAppEvents::applicationMovingFromActiveStateOrTerminating() {
    std::shared_ptr<FBSession> last;
    {
        std::lock_guard l(lock_);
        last = lastSessionLoggedTo_;
    }
    // Persisting is skipped while a request is out, and those events stay in memory.
    if (last && last->appEventsState() && !last->appEventsState()->requestInFlight())
        persistAppEventsData(last->appEventsState());
    FBTimeSpentData::suspend();
}

void FBAppEvents::applicationDidBecomeActive() {
    std::shared_ptr<FBSession> last;
    FBAppEventsFlushBehavior behavior;
    {
        std::lock_guard l(lock_);
        last = lastSessionLoggedTo_;
        behavior = flushBehavior_;
        // With no session yet, the persisted file is merged when the first event is logged.
        if (!last) haveOutstandingPersistedData_ = true;
    }
    // A flush follows only when entries were merged and the behavior is not explicit-only.
    if (last && last->appEventsState() && updateAppEventsStateWithPersistedData(last->appEventsState()) &&
        behavior != FBAppEventsFlushBehaviorExplicitOnly)
        flush(FBAppEventsFlushReasonPersistedEvents, last);
    FBTimeSpentData::restore(false);
}
