/*
 * Manages a login session as a state machine. Construction loads a cached token when it still
 * suits the app and permissions. Opening then logs in, reuses that token or fails, and closing
 * moves to a terminal state. Every change goes through transitionToState, which enforces the
 * allowed moves, replaces or drops the token record, and announces state, open and token changes
 * before and after. A flag makes re-entrant changes throw. transitionAndCallHandlerWithState adds
 * auth logging and the state-change handler. A process-wide active session, guarded by a mutex, is
 * set, replaced and opened through static helpers that post notifications.
 */
#include "facebook/FBSession.h"

#include <algorithm>
#include <mutex>

#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBDataDiskCache.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSessionAuthLogger.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSessionUtility.h"
#include "facebook/FBSettings.h"
#include "facebook/FBSystemAccountStoreAdapter.h"
#include "facebook/FBUtility.h"

namespace {

constexpr const char* kNoAppIDReason =
    "FBSession: No AppID provided; either pass an AppID to init, or add a string valued key with the appropriate id "
    "named FacebookAppID to the bundle *.plist";
constexpr const char* kAlreadyOpenedReason =
    "FBSession: an attempt was made to open an already opened or closed session";
constexpr const char* kInFlightReason =
    "FBSession: An attempt to change an FBSession object was made while a change was in flight; this is most likely "
    "due to a KVO observer calling a method on FBSession while handling a NSKeyValueObservingOptionPrior notification";
constexpr const char* kOpenFromTokenReason = "FBSession: cannot open a session from token data from its current state";
constexpr const char* kHandlerOverwritten =
    "An existing state change handler was assigned to the session and will be overwritten.";

// Keys whose observers the transitions notify themselves.
constexpr const char* kKeyIsOpen = "isOpen";
constexpr const char* kKeyAccessToken = "accessToken";
constexpr const char* kKeyAccessTokenData = "accessTokenData";
constexpr const char* kKeyExpirationDate = "expirationDate";
constexpr const char* kKeyState = "state";

// The process-wide active session. Sessions are used from their own thread; the lock only keeps the
// reference itself whole when a connection thread reads it.
std::mutex gActiveSessionMutex;
std::shared_ptr<FBSession> gActiveSession;

// States encode open and terminal as bits, so every open variant tests the same way.
bool isOpenState(NSUInteger state) { return (state & FB_SESSIONSTATEOPENBIT) != 0; }
bool isClosedState(NSUInteger state) { return (state & FB_SESSIONSTATETERMINALBIT) != 0; }

// A whitelist keyed on the target state. The two created states are reachable only from Created.
// Open is reachable only from the token-loaded or opening state. Token extension and Closed are
// reachable only from an open state. Login failure is reachable only before opening completes.
// Every other target is rejected.
bool isAllowedTransition(FBSessionState from, FBSessionState to) {
    switch (to) {
    case FBSessionStateCreatedTokenLoaded:
    case FBSessionStateCreatedOpening: return from == FBSessionStateCreated;
    case FBSessionStateOpen: return from == FBSessionStateCreatedTokenLoaded || from == FBSessionStateCreatedOpening;
    case FBSessionStateOpenTokenExtended: return isOpenState(from);
    case FBSessionStateClosedLoginFailed:
        return from == FBSessionStateCreated || from == FBSessionStateCreatedTokenLoaded ||
               from == FBSessionStateCreatedOpening;
    case FBSessionStateClosed: return isOpenState(from);
    default: return false;
    }
}

std::string stateName(NSUInteger state) { return FBSessionUtility::sessionStateDescription(state); }

// Clears the in-transition flag however the transition ends, so an observer's exception cannot leave the
// session refusing every later change.
class TransitionFlag {
public:
    explicit TransitionFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~TransitionFlag() { flag_ = false; }
    TransitionFlag(const TransitionFlag&) = delete;
    TransitionFlag& operator=(const TransitionFlag&) = delete;

private:
    // Refers to the session's own flag, so the guard must not outlive the session.
    bool& flag_;
};

}  // namespace

FBSession::FBSession() = default;
FBSession::~FBSession() = default;

// ---- Construction

std::shared_ptr<FBSession> FBSession::init() {
    // The empty app ID and suffix and the null strategy fall back to the settings defaults in
    // initialize.
    return initWithAppID("", nullptr, FBSessionDefaultAudienceNone, "", nullptr);
}

std::shared_ptr<FBSession> FBSession::initWithPermissions(const std::shared_ptr<NSArray>& permissions) {
    return initWithAppID("", permissions, FBSessionDefaultAudienceNone, "", nullptr);
}

std::shared_ptr<FBSession> FBSession::initWithAppID(
    const std::string& appID, const std::shared_ptr<NSArray>& permissions, const std::string& urlSchemeSuffix,
    const std::shared_ptr<FBSessionTokenCachingStrategy>& tokenCachingStrategy) {
    return initWithAppID(appID, permissions, FBSessionDefaultAudienceNone, urlSchemeSuffix, tokenCachingStrategy);
}

std::shared_ptr<FBSession> FBSession::initWithAppID(
    const std::string& appID, const std::shared_ptr<NSArray>& permissions, FBSessionDefaultAudience defaultAudience,
    const std::string& urlSchemeSuffix, const std::shared_ptr<FBSessionTokenCachingStrategy>& tokenCachingStrategy) {
    auto session = std::make_shared<FBSession>();
    session->initialize(appID, permissions, defaultAudience, urlSchemeSuffix, tokenCachingStrategy);
    return session;
}

void FBSession::initialize(const std::string& appID, const std::shared_ptr<NSArray>& permissions,
                           FBSessionDefaultAudience defaultAudience, const std::string& urlSchemeSuffix,
                           const std::shared_ptr<FBSessionTokenCachingStrategy>& tokenCachingStrategy) {
    // Each empty argument falls back to a settings default. Only a still-empty app ID is fatal,
    // and it throws before any member is set.
    std::string id = appID.empty() ? FBSettings::defaultAppID() : appID;
    auto requested = permissions ? permissions : NSArray::array();
    const std::string suffix = urlSchemeSuffix.empty() ? FBSettings::defaultUrlSchemeSuffix() : urlSchemeSuffix;
    auto strategy = tokenCachingStrategy ? tokenCachingStrategy : FBSessionTokenCachingStrategy::defaultInstance();
    if (id.empty()) throw NSException(FBInvalidOperationException, kNoAppIDReason);

    appID_ = std::move(id);
    initializedPermissions_ = requested->mutableCopy();
    urlSchemeSuffix_ = suffix;
    tokenCachingStrategy_ = strategy;
    isInStateTransition_ = false;
    loginTypeOfPendingOpenUrlCallback_ = FBSessionLoginTypeNone;
    defaultDefaultAudience_ = defaultAudience;
    appEventsState_ = std::make_shared<FBSessionAppEventsState>();
    attemptedRefreshDate_ = NSDate::distantPast();
    attemptedPermissionsRefreshDate_ = NSDate::distantPast();
    state_ = FBSessionStateCreated;
    affinitizedThread_ = NSThread::currentThread();
    FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, timestampTag());
    loginBehavior_ = FBSessionLoginBehaviorAppSwitchWithWebFallback;

    // A cached token that cannot be loaded, for example one for another app or one already
    // expired, is cleared from the cache so it is not tried again.
    if (auto cached = tokenCachingStrategy_->fetchFBAccessTokenData();
        cached && !initializeFromCachedToken(cached, requested)) {
        tokenCachingStrategy_->clearToken();
    }
    FBSettings::autoPublishInstall(appID_);
}

bool FBSession::initializeFromCachedToken(const std::shared_ptr<FBAccessTokenData>& cachedToken,
                                          const std::shared_ptr<NSArray>& permissions) {
    // Loading is possible only from the fresh Created state. Each later check rejects a token that
    // does not fit this session.
    if (!cachedToken || state_ != FBSessionStateCreated) return false;
    if (!FBSessionUtility::areRequiredPermissions(permissions, cachedToken->permissions())) return false;
    const auto& tokenAppID = cachedToken->appID();
    // A token with no app ID or an empty one is accepted; one naming a different app is not.
    if (tokenAppID && !tokenAppID->empty() && *tokenAppID != appID_) return false;
    const auto& expiration = cachedToken->expirationDate();
    // A token without an expiration date, or expiring now or earlier, is rejected.
    if (!expiration || *expiration <= NSDate::date()) return false;
    // Entering CreatedTokenLoaded stores the token as the held record without writing it back to
    // the cache.
    transitionToState(FBSessionStateCreatedTokenLoaded, cachedToken, false);
    return true;
}

// ---- The state machine

bool FBSession::transitionToState(FBSessionState state, const std::shared_ptr<FBAccessTokenData>& tokenData,
                                  bool shouldCache) {
    // A disallowed move returns false with only a log entry. The in-flight check comes after it,
    // so an invalid move made during a change is logged rather than thrown.
    const FBSessionState previous = state_;
    if (!isAllowedTransition(previous, state)) {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorSessionStateTransitions,
                                     "FBSession **INVALID** transition from %@ to %@", stateName(previous),
                                     stateName(state));
        return false;
    }
    // A change requested from an observer callback of another change throws instead of nesting.
    if (isInStateTransition_) throw NSException(FBInvalidOperationException, kInFlightReason);

    const std::string entry =
        NSString::stringWithFormat("FBSession transition from %@ to %@ ", stateName(previous), stateName(state));
    FBLogger::singleShotLogEntry(FBLoggingBehaviorSessionStateTransitions, entry);
    FBLogger::singleShotLogEntry(FBLoggingBehaviorPerformanceCharacteristics, timestampTag(), "%@", entry);
    // Restarting the timestamp makes each performance entry measure time since the previous
    // transition or construction.
    FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, timestampTag());

    // A record with a token and an expiration date replaces the held one; leaving the open states drops
    // it; anything else keeps it.
    const bool openChanged = isOpenState(state) != isOpenState(previous);
    // For example, a token with an empty access string or no expiration date does not replace the
    // held record, so moving between two open states with it keeps the old token.
    const bool tokenReplaced = tokenData && !tokenData->accessToken().empty() && tokenData->expirationDate();
    const bool tokenChanged = tokenReplaced || (!isOpenState(state) && isOpenState(previous));

    {
        // The will-change announcements and the writes run under the flag. The did-change
        // announcements come after it is cleared, so observers reacting to them may start a new
        // transition.
        TransitionFlag inTransition(isInStateTransition_);
        announceWillChange(kKeyState);
        if (openChanged) announceWillChange(kKeyIsOpen);
        if (tokenChanged) {
            announceWillChange(kKeyAccessToken);
            announceWillChange(kKeyAccessTokenData);
            announceWillChange(kKeyExpirationDate);
            std::shared_ptr<FBAccessTokenData> record;
            if (tokenReplaced) {
                // The new record takes the incoming login type only when entering
                // CreatedTokenLoaded or Open with a known type. Otherwise it keeps the held
                // record's type, or None.
                const bool keepsNewLoginType =
                    (state == FBSessionStateCreatedTokenLoaded || state == FBSessionStateOpen) &&
                    tokenData->loginType() != FBSessionLoginTypeNone;
                const FBSessionLoginType loginType =
                    keepsNewLoginType ? tokenData->loginType()
                                      : (accessTokenData_ ? accessTokenData_->loginType() : FBSessionLoginTypeNone);
                record = FBAccessTokenData::createTokenFromString(
                    tokenData->accessToken(), tokenData->permissions(), tokenData->declinedPermissions(),
                    tokenData->expirationDate(), loginType, tokenData->refreshDate(),
                    openChanged ? std::optional<NSDate>(NSDate::distantPast()) : tokenData->permissionsRefreshDate(),
                    tokenData->appID(), tokenData->userID());
            }
            // When the token changed only because the session left the open states, the record
            // stays null and the token is dropped.
            accessTokenData_ = record;
        }
        state_ = state;
    }
    if (tokenChanged) {
        // Caching happens after the record is set and before the did-change observers run. A
        // dropped token is not removed from the cache here.
        if (shouldCache && accessTokenData_) tokenCachingStrategy_->cacheFBAccessTokenData(accessTokenData_);
        announceDidChange(kKeyExpirationDate);
        announceDidChange(kKeyAccessToken);
        announceDidChange(kKeyAccessTokenData);
    }

    // When the open state flips, did-change for state is sent after isOpen. In both branches it is
    // sent exactly once.
    if (openChanged) {
        announceDidChange(kKeyIsOpen);
        announceDidChange(kKeyState);
        // The became-open or became-closed notification is posted only when this session is the
        // active one.
        if (activeSessionIfExists().get() == this) {
            NSNotificationCenter::defaultCenter()->postNotificationName(
                isOpenState(state) ? FBSessionDidBecomeOpenActiveSessionNotification
                                   : FBSessionDidBecomeClosedActiveSessionNotification,
                self());
        }
    } else {
        announceDidChange(kKeyState);
    }
    return true;
}

void FBSession::transitionAndCallHandlerWithState(FBSessionState state, const std::shared_ptr<NSError>& error,
                                                  const std::shared_ptr<FBAccessTokenData>& tokenData,
                                                  bool shouldCache) {
    // The handler is still called when the transition is refused. It then sees the unchanged state
    // and no error.
    const bool ok = transitionToState(state, tokenData, shouldCache);

    std::string result;
    if (error) {
        const Value reason = error->userInfo() ? error->userInfo()->objectForKey(FBErrorLoginFailedReason) : Value();
        // An error whose login-failed reason is the user-cancelled value counts as cancelled, and
        // any other error counts as an error. Without an error, ClosedLoginFailed counts as
        // cancelled and every other state as success.
        result = reason.string() && *reason.string() == FBErrorLoginFailedReasonUserCancelledValue
                     ? FBSessionAuthLoggerResultCancelled
                     : FBSessionAuthLoggerResultError;
    } else {
        result = state == FBSessionStateClosedLoginFailed ? FBSessionAuthLoggerResultCancelled
                                                          : FBSessionAuthLoggerResultSuccess;
    }
    if (authLogger_) authLogger_->logEndAuthWithResult(result, error);
    // The auth logger reports once per attempt and is then dropped.
    authLogger_ = nullptr;

    // The handler is copied before being cleared, so a closing session still delivers the final
    // state to it while later changes no longer call it.
    FBSessionStateHandler handler = loginHandler_;
    if (ok && isClosedState(state)) {
        loginHandler_ = nullptr;
        // Closing also passes a session-closed reauthorize failure to
        // callReauthorizeHandlerAndClearState.
        callReauthorizeHandlerAndClearState(
            errorLoginFailedWithReason(FBErrorReauthorizeFailedReasonSessionClosed, "", nullptr), false);
    }
    if (handler) handler(self<FBSession>(), state_, ok ? error : nullptr);
}

// Builds a login-failed error whose user info holds only the parts given: the reason under two
// keys, the original code, the inner error and the description. The session itself is always
// added.
std::shared_ptr<NSError> FBSession::errorLoginFailedWithReason(const std::string& reason, const std::string& errorCode,
                                                               const std::shared_ptr<NSError>& innerError,
                                                               const std::string& localizedDescription) {
    auto info = NSDictionary::dictionary();
    if (!reason.empty()) {
        info->setObject(reason, FBErrorLoginFailedReason);
        info->setObject(reason, NSLocalizedFailureReasonErrorKey);
    }
    if (!errorCode.empty()) info->setObject(errorCode, FBErrorLoginFailedOriginalErrorCode);
    if (innerError) info->setObject(innerError, FBErrorInnerErrorKey);
    if (!localizedDescription.empty()) info->setObject(localizedDescription, NSLocalizedDescriptionKey);
    // The error keeps a strong reference to the session.
    info->setObject(std::static_pointer_cast<FBSession>(shared_from_this()), FBErrorSessionKey);
    return NSError::errorWithDomain(FacebookSDKDomain, FBErrorLoginFailedOrCancelled, info);
}

void FBSession::checkThreadAffinity() {
    if (!affinitizedThread_) affinitizedThread_ = NSThread::currentThread();
}

// ---- Change announcements

void FBSession::addPriorObserver(const NSObject* observer, const std::string& key, KeyObserver handler) {
    // A null handler is ignored. One observer may register several keys, and removePriorObserver
    // drops all of its entries at once.
    if (handler) priorObservers_.push_back({observer, key, std::move(handler)});
}

void FBSession::removePriorObserver(const NSObject* observer) {
    std::erase_if(priorObservers_, [observer](const PriorObserver& o) { return o.observer == observer; });
}

// These keys are announced by hand in the transitions, so automatic notification is turned off for
// them to avoid duplicate notices.
bool FBSession::automaticallyNotifiesObserversForKey(const std::string& key) const {
    if (key == kKeyIsOpen || key == kKeyAccessToken || key == kKeyAccessTokenData || key == kKeyExpirationDate ||
        key == kKeyState)
        return false;
    return NSObject::automaticallyNotifiesObserversForKey(key);
}

void FBSession::announceWillChange(const std::string& key) {
    // The standard will-change notice goes first, then the prior observers registered for this
    // key, in registration order.
    willChangeValueForKey(key);
    // A copy: an observer may add or remove observers while it is told.
    const std::vector<PriorObserver> observers = priorObservers_;
    for (const PriorObserver& o : observers)
        if (o.key == key) o.handler(key, *this);
}

void FBSession::announceDidChange(const std::string& key) { didChangeValueForKey(key); }

// ---- Opening and closing

void FBSession::openWithCompletionHandler(FBSessionStateHandler handler) {
    openWithBehavior(FBSessionLoginBehaviorAppSwitchWithWebFallback, std::move(handler));
}

void FBSession::openWithBehavior(FBSessionLoginBehavior behavior, FBSessionStateHandler handler) {
    // Permission validation runs first, even for a call that is then ignored or rejected.
    FBSessionUtility::validateRequestForPermissions(
        initializedPermissions_, defaultDefaultAudience_, behavior == FBSessionLoginBehaviorSystemAccountFirst,
        FBUtility::areAllPermissionsReadPermissions(initializedPermissions_));
    checkThreadAffinity();
    // Behaviors past SafariOnly are logged and ignored, leaving the state and handler untouched.
    if (behavior > FBSessionLoginBehaviorSafariOnly) {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "%lu is not a valid FBSessionLoginBehavior. Ignoring open call.",
                                     static_cast<unsigned long>(behavior));
        return;
    }
    // Only a fresh session or one holding a loaded token can open; any other state throws.
    if (state_ != FBSessionStateCreated && state_ != FBSessionStateCreatedTokenLoaded)
        throw NSException(FBInvalidOperationException, kAlreadyOpenedReason);
    loginBehavior_ = behavior;
    // A null handler keeps any handler already set.
    if (handler) {
        if (loginHandler_) FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, kHandlerOverwritten);
        loginHandler_ = std::move(handler);
    }

    // Under restricted treatment, the session goes straight to ClosedLoginFailed from either
    // allowed state, and the handler gets a restricted-treatment error.
    if (FBSettings::restrictedTreatment() == FBRestrictedTreatmentYES) {
        transitionAndCallHandlerWithState(FBSessionStateClosedLoginFailed,
                                          errorLoginFailedWithReason(FBErrorLoginFailedReasonOtherError,
                                                                     FBErrorRestrictedTreatmentOriginalCode, nullptr),
                                          nullptr, false);
        return;
    }
    // With no token, the session moves to opening and authorization starts; the handler is not
    // called here.
    if (state_ == FBSessionStateCreated) {
        transitionToState(FBSessionStateCreatedOpening, nullptr, false);
        authorizeWithPermissions(initializedPermissions_, behavior, defaultDefaultAudience_, false);
        return;
    }
    if (!accessTokenData_) {
        // The loaded token was cleared (closeAndClearTokenInformation before opening): there is nothing to
        // open on, and no login was asked for.
        transitionAndCallHandlerWithState(
            FBSessionStateClosedLoginFailed,
            errorLoginFailedWithReason(FBErrorLoginFailedReasonLoginNotCancelled, "", nullptr), nullptr, false);
        return;
    }
    // With a loaded token, no login is needed: the session moves straight to Open and the handler
    // is called with no error.
    transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, nullptr, false);
}

// Opens from supplied token data without login. The data must pass the same checks as a cached
// token, and then the session opens with the app-switch-only behavior. The token is cached whether
// or not opening succeeded, and the return value says whether the session ended up open.
bool FBSession::openFromAccessTokenData(const std::shared_ptr<FBAccessTokenData>& accessTokenData,
                                        FBSessionStateHandler handler, bool raiseExceptionIfInvalidState) {
    if (!accessTokenData) return false;
    if (state_ != FBSessionStateCreated) {
        if (raiseExceptionIfInvalidState) throw NSException(FBInvalidOperationException, kOpenFromTokenReason);
        return false;
    }
    if (!initializeFromCachedToken(accessTokenData, nullptr)) return false;
    openWithBehavior(FBSessionLoginBehaviorAppSwitchOnly, std::move(handler));
    const bool open = isOpen();
    tokenCachingStrategy_->cacheFBAccessTokenData(accessTokenData);
    return open;
}

void FBSession::close() {
    checkThreadAffinity();
    // A session still opening ends as a failed login. Any other state asks for Closed, which the
    // table refuses unless the session is open, though the handler is still called.
    transitionAndCallHandlerWithState(
        state_ == FBSessionStateCreatedOpening ? FBSessionStateClosedLoginFailed : FBSessionStateClosed, nullptr,
        nullptr, false);
}

void FBSession::closeAndClearTokenInformation(const std::shared_ptr<NSError>& error) {
    checkThreadAffinity();
    // The disk cache and the token cache are cleared first, even when the session is already
    // closed.
    FBDataDiskCache::sharedCache()->removeDataForSession(
        accessTokenData_ ? std::optional<std::string>(accessTokenData_->accessToken()) : std::nullopt);
    if (tokenCachingStrategy_) tokenCachingStrategy_->clearToken();
    // A loaded but unopened token cannot be dropped by a transition, since Closed is reachable
    // only from open states, so it is forgotten directly.
    if (state_ == FBSessionStateCreatedTokenLoaded) forgetLoadedToken();
    if (!isClosedState(state_)) transitionAndCallHandlerWithState(FBSessionStateClosed, error, nullptr, false);
}

// Drops the token record with the same re-entrancy check and announcements as a transition, but
// leaves the state unchanged.
void FBSession::forgetLoadedToken() {
    if (!accessTokenData_) return;
    if (isInStateTransition_) throw NSException(FBInvalidOperationException, kInFlightReason);
    {
        TransitionFlag inTransition(isInStateTransition_);
        announceWillChange(kKeyAccessToken);
        announceWillChange(kKeyAccessTokenData);
        announceWillChange(kKeyExpirationDate);
        accessTokenData_ = nullptr;
    }
    announceDidChange(kKeyExpirationDate);
    announceDidChange(kKeyAccessToken);
    announceDidChange(kKeyAccessTokenData);
}

void FBSession::setStateChangeHandler(FBSessionStateHandler handler) {
    // Null is ignored. Replacing an existing handler is allowed but logged as a developer error.
    if (!handler) return;
    if (loginHandler_) FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, kHandlerOverwritten);
    loginHandler_ = std::move(handler);
}

// ---- Reading

const std::string& FBSession::urlSchemeSuffix() {
    checkThreadAffinity();
    return urlSchemeSuffix_;
}

std::optional<std::string> FBSession::accessToken() const {
    return accessTokenData_ ? std::optional<std::string>(accessTokenData_->accessToken()) : std::nullopt;
}

std::optional<NSDate> FBSession::expirationDate() const {
    return accessTokenData_ ? accessTokenData_->expirationDate() : std::nullopt;
}

std::optional<NSDate> FBSession::refreshDate() const {
    return accessTokenData_ ? accessTokenData_->refreshDate() : std::nullopt;
}

std::shared_ptr<NSArray> FBSession::permissions() const {
    // Before a token exists, the permissions asked for at construction are reported.
    return accessTokenData_ ? accessTokenData_->permissions() : initializedPermissions_;
}

std::shared_ptr<NSArray> FBSession::declinedPermissions() const {
    auto declined = accessTokenData_ ? accessTokenData_->declinedPermissions() : nullptr;
    // Never null: no token or no declined list gives an empty array.
    return declined ? declined : NSArray::array();
}

FBSessionLoginType FBSession::loginType() const {
    return accessTokenData_ ? accessTokenData_->loginType() : FBSessionLoginTypeNone;
}

bool FBSession::hasGranted(const std::string& permission) const {
    return accessTokenData_ && accessTokenData_->permissions() &&
           accessTokenData_->permissions()->containsObject(Value(permission));
}

std::string FBSession::appBaseUrl() { return FBUtility::stringAppBaseUrlFromAppId(appID_, urlSchemeSuffix()); }

std::string FBSession::description() const {
    auto date = [](const std::optional<NSDate>& d) { return d ? d->description() : std::string("(null)"); };
    auto permissions = accessTokenData_ ? accessTokenData_->permissions() : nullptr;
    // The handler field shows only whether a handler is set, as the member's address or null.
    return NSString::stringWithFormat(
        "<%@: %p, state: %@, loginHandler: %p, appID: %@, urlSchemeSuffix: %@, tokenCachingStrategy:%@, "
        "expirationDate: %@, refreshDate: %@, attemptedRefreshDate: %@, permissions:%@>",
        className(), static_cast<const void*>(this), stateName(state_),
        static_cast<const void*>(loginHandler_ ? &loginHandler_ : nullptr), appID_, urlSchemeSuffix_,
        NSObjectDescription(tokenCachingStrategy_.get()), date(expirationDate()), date(refreshDate()),
        attemptedRefreshDate_.description(), NSObjectDescription(permissions.get()));
}

// ---- The active session

std::shared_ptr<FBSession> FBSession::activeSession() {
    // Creates and installs a default session on first use. Creating it throws if no default app ID
    // is configured.
    if (auto session = activeSessionIfExists()) return session;
    return setActiveSession(init());
}

std::shared_ptr<FBSession> FBSession::setActiveSession(const std::shared_ptr<FBSession>& session) {
    return setActiveSession(session, nullptr);
}

std::shared_ptr<FBSession> FBSession::setActiveSession(const std::shared_ptr<FBSession>& session,
                                                       const std::shared_ptr<NSDictionary>& userInfo) {
    // Setting the same session again does nothing. Otherwise the old session is closed before the
    // swap, and its unset notification is posted after.
    std::shared_ptr<FBSession> old = activeSessionIfExists();
    if (old == session) return session;
    // The old session is closed while still active, so its became-closed notification is posted if
    // it was open.
    if (old) old->close();
    {
        // Only the pointer swap is locked. Closing and notifications run outside the lock, so
        // observers can call activeSessionIfExists without blocking on the non-recursive mutex.
        std::lock_guard lock(gActiveSessionMutex);
        gActiveSession = session;
    }
    auto center = NSNotificationCenter::defaultCenter();
    if (old) center->postNotificationName(FBSessionDidUnsetActiveSessionNotification, old);
    if (session) {
        center->postNotificationName(FBSessionDidSetActiveSessionNotification, session, userInfo);
        // An already open session also gets the became-open notification as it becomes active.
        if (session->isOpen())
            center->postNotificationName(FBSessionDidBecomeOpenActiveSessionNotification, session, userInfo);
    }
    return session;
}

std::shared_ptr<FBSession> FBSession::activeSessionIfExists() {
    std::lock_guard lock(gActiveSessionMutex);
    return gActiveSession;
}

std::shared_ptr<FBSession> FBSession::activeSessionIfOpen() {
    auto session = activeSessionIfExists();
    return session && session->isOpen() ? session : nullptr;
}

void FBSession::resetActiveSessionForTesting() {
    std::lock_guard lock(gActiveSessionMutex);
    gActiveSession = nullptr;
}

// Every other overload ends here. Without login UI, a session that did not load a cached token is
// discarded and false is returned, leaving the current active session in place.
bool FBSession::openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions, bool allowLoginUI,
                                                 FBSessionLoginBehavior loginBehavior, bool,
                                                 FBSessionDefaultAudience defaultAudience,
                                                 FBSessionStateHandler handler) {
    auto session = initWithAppID("", permissions, defaultAudience, "", nullptr);
    if (!allowLoginUI && session->state() != FBSessionStateCreatedTokenLoaded) return false;
    // The user info tells observers that this session is being set while it opens.
    setActiveSession(session, NSDictionary::with({{FBSessionDidSetActiveSessionNotificationUserInfoIsOpening, true}}));
    session->openWithBehavior(loginBehavior, std::move(handler));
    // True only when opening finished at once, as with a loaded token; a login still in progress
    // returns false.
    return session->isOpen();
}

bool FBSession::openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions, bool allowLoginUI,
                                                 bool allowSystemAccount, bool isRead,
                                                 FBSessionDefaultAudience defaultAudience,
                                                 FBSessionStateHandler handler) {
    return openActiveSessionWithPermissions(
        permissions, allowLoginUI,
        allowSystemAccount ? FBSessionLoginBehaviorSystemAccountFirst : FBSessionLoginBehaviorAppSwitchWithWebFallback,
        isRead, defaultAudience, std::move(handler));
}

bool FBSession::openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions, bool allowLoginUI,
                                                 FBSessionStateHandler handler) {
    return openActiveSessionWithPermissions(permissions, allowLoginUI, FBSessionDefaultAudienceNone,
                                            std::move(handler));
}

bool FBSession::openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions, bool allowLoginUI,
                                                 FBSessionDefaultAudience defaultAudience,
                                                 FBSessionStateHandler handler) {
    return openActiveSessionWithPermissions(permissions, allowLoginUI, false, false, defaultAudience,
                                            std::move(handler));
}

bool FBSession::openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions,
                                                 FBSessionLoginBehavior loginBehavior, bool isRead,
                                                 FBSessionDefaultAudience defaultAudience,
                                                 FBSessionStateHandler handler) {
    // This variant always allows login UI.
    return openActiveSessionWithPermissions(permissions, true, loginBehavior, isRead, defaultAudience,
                                            std::move(handler));
}

bool FBSession::openActiveSessionWithAllowLoginUI(bool allowLoginUI) {
    // Opens with an empty permission list and no handler.
    return openActiveSessionWithPermissions(nullptr, allowLoginUI, false, true, FBSessionDefaultAudienceNone, nullptr);
}

bool FBSession::openActiveSessionWithReadPermissions(const std::shared_ptr<NSArray>& readPermissions, bool allowLoginUI,
                                                     FBSessionStateHandler handler) {
    return openActiveSessionWithPermissions(readPermissions, allowLoginUI, false, true, FBSessionDefaultAudienceNone,
                                            std::move(handler));
}

bool FBSession::openActiveSessionWithPublishPermissions(const std::shared_ptr<NSArray>& publishPermissions,
                                                        FBSessionDefaultAudience defaultAudience, bool allowLoginUI,
                                                        FBSessionStateHandler handler) {
    return openActiveSessionWithPermissions(publishPermissions, allowLoginUI, false, false, defaultAudience,
                                            std::move(handler));
}

// These static accessors only forward to the settings, so they change the defaults for every
// session created afterward.
void FBSession::setDefaultAppID(const std::string& appID) { FBSettings::setDefaultAppID(appID); }
std::string FBSession::defaultAppID() { return FBSettings::defaultAppID(); }
void FBSession::setDefaultUrlSchemeSuffix(const std::string& urlSchemeSuffix) {
    FBSettings::setDefaultUrlSchemeSuffix(urlSchemeSuffix);
}
std::string FBSession::defaultUrlSchemeSuffix() { return FBSettings::defaultUrlSchemeSuffix(); }

void FBSession::renewSystemCredentials(FBSessionRenewSystemCredentialsHandler handler) {
    FBSystemAccountStoreAdapter::sharedInstance()->renewSystemAuthorization(std::move(handler));
}
