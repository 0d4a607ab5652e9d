// The Facebook client's login session: the app id, the permissions asked for, the token record and the
// state machine every login, extension and close passes through; and the process-wide active session.
//
//   auto session = FBSession::initWithPermissions(NSArray::with({"user_photos"}));
//   session->openWithBehavior(FBSessionLoginBehaviorSystemAccountFirst,
//       [](std::shared_ptr<FBSession> s, FBSessionState state, std::shared_ptr<NSError> error) { ... });
//   if (session->isOpen()) use(session->accessTokenData()->accessToken());
//
// Threads: a session belongs to the thread that made it (normally the main thread); nothing in it is
// locked. A change of state announces will/did changes of "state", "isOpen", "accessToken",
// "accessTokenData" and "expirationDate"; an observer that starts another change while one is being
// written gets FBInvalidOperationException.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts/Accounts.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "facebook/FBAccessTokenData.h"
#include "facebook/FBError.h"
#include "facebook/FBLoginDialog.h"

class FBAppCall;
class FBSession;
class FBSessionTokenCachingStrategy;
class FBSessionAuthLogger;
class FBSessionAppEventsState;
class FBSystemAccountStoreAdapter;

// Bit 0x200 marks the open states, bit 0x100 the closed ones.
enum FBSessionState : NSUInteger {
    FBSessionStateCreated = 0,
    FBSessionStateCreatedTokenLoaded = 1,
    FBSessionStateCreatedOpening = 2,
    FBSessionStateOpen = 513,
    FBSessionStateOpenTokenExtended = 514,
    FBSessionStateClosedLoginFailed = 257,
    FBSessionStateClosed = 258,
};
inline constexpr NSUInteger FB_SESSIONSTATEOPENBIT = 0x200;
inline constexpr NSUInteger FB_SESSIONSTATETERMINALBIT = 0x100;

enum FBSessionLoginBehavior : NSUInteger {
    FBSessionLoginBehaviorAppSwitchWithWebFallback = 0,
    FBSessionLoginBehaviorAppSwitchOnly = 1,
    FBSessionLoginBehaviorWebViewOnly = 2,
    FBSessionLoginBehaviorSystemAccountFirst = 3,
    FBSessionLoginBehaviorSafariOnly = 4,
};

enum FBSessionDefaultAudience : NSUInteger {
    FBSessionDefaultAudienceNone = 0,
    FBSessionDefaultAudienceJustMe = 10,
    FBSessionDefaultAudienceFriends = 20,
    FBSessionDefaultAudienceEveryone = 30,
};

inline constexpr const char* FBInvalidOperationException = "com.facebook.sdk:InvalidOperationException";

// Reasons of a failed login (code 2) that the session itself gives.
inline constexpr const char* FBErrorLoginFailedReasonOtherError = "com.facebook.sdk:UserLoginOtherError";
inline constexpr const char* FBErrorLoginFailedReasonLoginNotCancelled = "com.facebook.sdk:ErrorLoginNotCancelled";
inline constexpr const char* FBErrorReauthorizeFailedReasonSessionClosed =
    "com.facebook.sdk:ErrorReauthorizeFailedReasonSessionClosed";
inline constexpr const char* FBErrorReauthorizeFailedReasonWrongUser =
    "com.facebook.sdk:ErrorReauthorizeFailedReasonWrongUser";
// The original code of a login refused under restricted treatment.
inline constexpr const char* FBErrorRestrictedTreatmentOriginalCode = "14";

// Active-session notifications (object: the session).
inline constexpr const char* FBSessionDidSetActiveSessionNotification =
    "com.facebook.sdk:FBSessionDidSetActiveSessionNotification";
inline constexpr const char* FBSessionDidUnsetActiveSessionNotification =
    "com.facebook.sdk:FBSessionDidUnsetActiveSessionNotification";
inline constexpr const char* FBSessionDidBecomeOpenActiveSessionNotification =
    "com.facebook.sdk:FBSessionDidBecomeOpenActiveSessionNotification";
inline constexpr const char* FBSessionDidBecomeClosedActiveSessionNotification =
    "com.facebook.sdk:FBSessionDidBecomeClosedActiveSessionNotification";
// YES in the user info of the set notification when an openActiveSession... operation made the session.
inline constexpr const char* FBSessionDidSetActiveSessionNotificationUserInfoIsOpening =
    "com.facebook.sdk:FBSessionDidSetActiveSessionNotificationUserInfoIsOpening";

using FBSessionStateHandler =
    std::function<void(std::shared_ptr<FBSession> session, FBSessionState state, std::shared_ptr<NSError> error)>;
using FBSessionRequestPermissionResultHandler =
    std::function<void(std::shared_ptr<FBSession> session, std::shared_ptr<NSError> error)>;
using FBSessionRenewSystemCredentialsHandler =
    std::function<void(ACAccountCredentialRenewResult result, std::shared_ptr<NSError> error)>;

class FBSession : public NSObject, public FBSessionTokenLoginTypeSource, public FBLoginDialogDelegate {
public:
    // ---- Construction. Every factory runs the designated initialiser: defaults from FBSettings (app id,
    // URL scheme suffix) and the default token cache, then a cached token that fits (same or no app id,
    // the permissions asked for, not expired) moves the session to FBSessionStateCreatedTokenLoaded; one
    // that does not is cleared from the cache. Raises FBInvalidOperationException without any app id.
    // An empty string or a null pointer means "none".
    static std::shared_ptr<FBSession> init();
    static std::shared_ptr<FBSession> initWithPermissions(const std::shared_ptr<NSArray>& permissions);
    static std::shared_ptr<FBSession> initWithAppID(
        const std::string& appID, const std::shared_ptr<NSArray>& permissions, const std::string& urlSchemeSuffix,
        const std::shared_ptr<FBSessionTokenCachingStrategy>& tokenCachingStrategy);
    static std::shared_ptr<FBSession> initWithAppID(
        const std::string& appID, const std::shared_ptr<NSArray>& permissions, FBSessionDefaultAudience defaultAudience,
        const std::string& urlSchemeSuffix, const std::shared_ptr<FBSessionTokenCachingStrategy>& tokenCachingStrategy);
    // A bare object with nothing initialised (no app id, no cache): the factories above make sessions.
    FBSession();
    ~FBSession() override;

    // ---- Opening and closing.
    // Behaviours above 4 are logged and ignored. Raises outside FBSessionStateCreated and
    // FBSessionStateCreatedTokenLoaded. From Created a login starts; from TokenLoaded the session opens on
    // the loaded token without one. The handler is kept and called on every later change of state that
    // goes through it, for the last time when the session closes.
    void openWithBehavior(FBSessionLoginBehavior behavior, FBSessionStateHandler handler);
    void openWithCompletionHandler(FBSessionStateHandler handler);
    // Opens on a token obtained elsewhere and caches it; answers whether the session is open afterwards.
    // Raises (when asked) outside FBSessionStateCreated; NO for a token that does not fit the session.
    bool openFromAccessTokenData(const std::shared_ptr<FBAccessTokenData>& accessTokenData,
                                 FBSessionStateHandler handler, bool raiseExceptionIfInvalidState = true);
    // To FBSessionStateClosedLoginFailed during a login, else to FBSessionStateClosed; refused (logged, the
    // handler sees the unchanged state) before an open and after a close.
    void close();
    // Deletes the session's cached answers and its cached token, then closes it with error. A session
    // holding a token it has not opened on yet forgets that token too.
    void closeAndClearTokenInformation(const std::shared_ptr<NSError>& error = nullptr);
    // A null handler is ignored.
    void setStateChangeHandler(FBSessionStateHandler handler);

    // ---- Reading.
    bool isOpen() const { return (state_ & FB_SESSIONSTATEOPENBIT) != 0; }
    FBSessionState state() const { return state_; }
    const std::string& appID() const { return appID_; }
    void setAppID(std::string appID) { appID_ = std::move(appID); }
    // "" when none.
    const std::string& urlSchemeSuffix();
    void setUrlSchemeSuffix(const std::string& urlSchemeSuffix) { urlSchemeSuffix_ = urlSchemeSuffix; }
    // The token's values; none without a token.
    std::optional<std::string> accessToken() const;
    std::optional<NSDate> expirationDate() const;
    std::optional<NSDate> refreshDate() const;
    // The token's permissions, else the permissions the session was made with.
    std::shared_ptr<NSArray> permissions() const;
    // The token's declined permissions, else an empty list.
    std::shared_ptr<NSArray> declinedPermissions() const;
    FBSessionLoginType loginType() const;
    FBSessionLoginType accessTokenLoginType() const override { return loginType(); }
    const std::shared_ptr<FBAccessTokenData>& accessTokenData() const { return accessTokenData_; }
    // Sets the record without a change of state (permission refresh and reauthorisation bookkeeping).
    void setAccessTokenData(const std::shared_ptr<FBAccessTokenData>& accessTokenData) {
        accessTokenData_ = accessTokenData;
    }
    bool hasGranted(const std::string& permission) const;
    const std::shared_ptr<NSArray>& initializedPermissions() const { return initializedPermissions_; }
    // "fb<appID><suffix>://authorize".
    std::string appBaseUrl();
    std::string description() const override;

    FBSessionDefaultAudience lastRequestedSystemAudience() const { return lastRequestedSystemAudience_; }
    void setLastRequestedSystemAudience(FBSessionDefaultAudience audience) { lastRequestedSystemAudience_ = audience; }
    FBSessionDefaultAudience defaultDefaultAudience() const { return defaultDefaultAudience_; }
    FBSessionLoginBehavior loginBehavior() const { return loginBehavior_; }
    FBSessionLoginType loginTypeOfPendingOpenUrlCallback() const { return loginTypeOfPendingOpenUrlCallback_; }
    void setLoginTypeOfPendingOpenUrlCallback(FBSessionLoginType loginType) {
        loginTypeOfPendingOpenUrlCallback_ = loginType;
    }
    const std::shared_ptr<NSArray>& requestedReauthPermissions() const { return requestedReauthPermissions_; }
    void setRequestedReauthPermissions(const std::shared_ptr<NSArray>& permissions) {
        requestedReauthPermissions_ = permissions;
    }
    bool isRepairing() const { return isRepairing_.load(); }
    void setIsRepairing(bool repairing) { isRepairing_.store(repairing); }
    const std::shared_ptr<FBSessionTokenCachingStrategy>& tokenCachingStrategy() const { return tokenCachingStrategy_; }
    void setTokenCachingStrategy(const std::shared_ptr<FBSessionTokenCachingStrategy>& strategy) {
        tokenCachingStrategy_ = strategy;
    }
    const NSDate& attemptedRefreshDate() const { return attemptedRefreshDate_; }
    void setAttemptedRefreshDate(const NSDate& date) { attemptedRefreshDate_ = date; }
    const NSDate& attemptedPermissionsRefreshDate() const { return attemptedPermissionsRefreshDate_; }
    void setAttemptedPermissionsRefreshDate(const NSDate& date) { attemptedPermissionsRefreshDate_ = date; }
    const FBSessionStateHandler& loginHandler() const { return loginHandler_; }
    void setLoginHandler(FBSessionStateHandler handler) { loginHandler_ = std::move(handler); }
    const FBSessionRequestPermissionResultHandler& reauthorizeHandler() const { return reauthorizeHandler_; }
    void setReauthorizeHandler(FBSessionRequestPermissionResultHandler handler) {
        reauthorizeHandler_ = std::move(handler);
    }
    const std::shared_ptr<FBLoginDialog>& loginDialog() const { return loginDialog_; }
    void setLoginDialog(const std::shared_ptr<FBLoginDialog>& dialog) { loginDialog_ = dialog; }
    const std::shared_ptr<NSThread>& affinitizedThread() const { return affinitizedThread_; }
    void setAffinitizedThread(const std::shared_ptr<NSThread>& thread) { affinitizedThread_ = thread; }
    const std::shared_ptr<FBSessionAppEventsState>& appEventsState() const { return appEventsState_; }
    void setAppEventsState(const std::shared_ptr<FBSessionAppEventsState>& state) { appEventsState_ = state; }
    const std::shared_ptr<FBSessionAuthLogger>& authLogger() const { return authLogger_; }
    void setAuthLogger(const std::shared_ptr<FBSessionAuthLogger>& logger) { authLogger_ = logger; }

    // ---- The state machine, for the login, reauthorisation and upkeep code.
    // Refused transitions are logged under "state_transitions" and answer NO with nothing changed.
    bool transitionToState(FBSessionState state, const std::shared_ptr<FBAccessTokenData>& tokenData, bool shouldCache);
    // The transition, then the end of the login-flow log and the state handler (called even when the
    // transition was refused, with the unchanged state and no error).
    void transitionAndCallHandlerWithState(FBSessionState state, const std::shared_ptr<NSError>& error,
                                           const std::shared_ptr<FBAccessTokenData>& tokenData, bool shouldCache);
    bool initializeFromCachedToken(const std::shared_ptr<FBAccessTokenData>& cachedToken,
                                   const std::shared_ptr<NSArray>& permissions);
    // The login-failure error (code 2); an empty reason or error code leaves its key out.
    std::shared_ptr<NSError> errorLoginFailedWithReason(const std::string& reason, const std::string& errorCode,
                                                        const std::shared_ptr<NSError>& innerError,
                                                        const std::string& localizedDescription = "");
    // Binds the session to the calling thread when it is bound to none; never raises.
    void checkThreadAffinity();
    void clearAffinitizedThread() { affinitizedThread_ = nullptr; }

    // ---- Logging in: a run tries, in order, the system account, a switch to the Facebook application or
    // Safari, and the login dialog, as the behaviour allows; the first method that starts owns the run.
    // When none can start the login ends in FBSessionStateClosedLoginFailed.
    void authorizeWithPermissions(const std::shared_ptr<NSArray>& permissions, FBSessionLoginBehavior behavior,
                                  FBSessionDefaultAudience defaultAudience, bool isReauthorize);
    // Starts a new login-flow log, then the run.
    void authorizeWithPermissions(const std::shared_ptr<NSArray>& permissions, FBSessionDefaultAudience defaultAudience,
                                  bool integratedAuth, bool FBAppAuth, bool safariAuth, bool fallback,
                                  bool isReauthorize, bool canFetchAppSettings);
    // The run itself, also used to retry with other methods under the same log.
    void retryableAuthorizeWithPermissions(const std::shared_ptr<NSArray>& permissions,
                                           FBSessionDefaultAudience defaultAudience, bool integratedAuth,
                                           bool FBAppAuth, bool safariAuth, bool fallback, bool isReauthorize,
                                           bool canFetchAppSettings);
    void authorizeUsingSystemAccountStore(const std::shared_ptr<NSArray>& permissions,
                                          FBSessionDefaultAudience defaultAudience, bool isReauthorize);
    bool authorizeUsingFacebookApplication(const std::shared_ptr<NSDictionary>& params);
    bool authorizeUsingSafari(const std::shared_ptr<NSDictionary>& params);
    // Shows the in-app login dialog; always starts.
    bool authorizeUsingLoginDialog(const std::shared_ptr<NSDictionary>& params);
    bool tryOpenURL(const std::shared_ptr<NSURL>& url);
    // "fb<appID><suffix>" is among the application's URL schemes (logged when not).
    bool isURLSchemeRegistered();
    std::shared_ptr<FBSystemAccountStoreAdapter> getSystemAccountStoreAdapter();
    void logIntegratedAuthAppEvent(const std::string& dialogOutcome, const std::shared_ptr<NSArray>& permissions);
    // The JSON client state a web login carries out and back: the client's marks, whether this is the
    // active session, the entries given, and this run's random nonce, which answers must bring back.
    std::string jsonClientStateWithDictionary(const std::shared_ptr<NSDictionary>& dictionary);
    // declined without the granted ones, then each requested permission neither granted nor listed, except
    // "basic_info" and "public_profile".
    static std::shared_ptr<NSArray> declinedPermissionsForRequestedPermissions(
        const std::shared_ptr<NSArray>& requestedPermissions, const std::shared_ptr<NSArray>& grantedPermissions,
        const std::shared_ptr<NSArray>& declinedPermissions);

    // ---- Login answers.
    // A login answer ("fb<appID><suffix>://authorize...") is taken only while a login through another
    // application is pending and when its client state brings back this run's nonce; anything else is
    // refused and changes nothing. Any other URL goes to the app bridge; YES only when the bridge takes it
    // for a call of its own.
    bool handleOpenURL(const std::shared_ptr<NSURL>& url);
    // Whether url is the answer to this session's pending login through another application, with its
    // nonce; nothing changes.
    bool isAnswerToPendingLogin(const std::shared_ptr<NSURL>& url);
    // A native login answered through the app bridge; taken only while a login through another
    // application is pending. An app call cancelled by becoming active cancels the login.
    bool handleDidCompleteNativeLoginForAppCall(const std::shared_ptr<FBAppCall>& call);
    bool handleAuthorizationCallbacks(const std::optional<std::string>& accessToken,
                                      const std::shared_ptr<NSDictionary>& params, FBSessionLoginType loginType);
    bool handleAuthorizationOpen(const std::shared_ptr<NSDictionary>& params,
                                 const std::optional<std::string>& accessToken, FBSessionLoginType loginType);
    bool fbDialogLogin(const std::string& accessToken, const std::optional<NSDate>& expirationDate,
                       const std::shared_ptr<NSDictionary>& params) override;
    bool fbDialogNotLogin(bool cancelled) override;
    // The application came back to the foreground: a login through another application that has not
    // answered is given up, and so are the app bridge's waiting calls.
    void handleDidBecomeActive();
    void authorizeRequestWasImplicitlyCancelled();
    // An error of the Facebook application's platform domain, moved to its login domain; others as they are.
    static std::shared_ptr<NSError> sdkSurfacedErrorForNativeLoginError(const std::shared_ptr<NSError>& error);

    // ---- Reauthorisation: more permissions for an open session through the login methods of a behaviour.
    // Raises FBInvalidOperationException on a session that is not open, while another reauthorisation or
    // a repair is pending, and for permissions the behaviour cannot ask for. The handler is called once,
    // on the session's thread: no error once the new token is validated (the session is then in
    // FBSessionStateOpenTokenExtended), else the reason.
    // The read and publish forms use the behaviour of the last open.
    void requestNewReadPermissions(const std::shared_ptr<NSArray>& readPermissions,
                                   FBSessionRequestPermissionResultHandler handler);
    void requestNewPublishPermissions(const std::shared_ptr<NSArray>& writePermissions,
                                      FBSessionDefaultAudience defaultAudience,
                                      FBSessionRequestPermissionResultHandler handler);
    void reauthorizeWithPermissions(const std::shared_ptr<NSArray>& permissions, FBSessionLoginBehavior behavior,
                                    FBSessionRequestPermissionResultHandler handler);
    void reauthorizeWithReadPermissions(const std::shared_ptr<NSArray>& readPermissions,
                                        FBSessionRequestPermissionResultHandler handler);
    void reauthorizeWithPublishPermissions(const std::shared_ptr<NSArray>& writePermissions,
                                           FBSessionDefaultAudience defaultAudience,
                                           FBSessionRequestPermissionResultHandler handler);
    void reauthorizeWithPermissions(const std::shared_ptr<NSArray>& permissions, bool isRead,
                                    FBSessionLoginBehavior behavior, FBSessionDefaultAudience defaultAudience,
                                    FBSessionRequestPermissionResultHandler handler);
    // A new token from a login answer is taken only when the service says it belongs to the same user as
    // the held one (one batch: "me" on each token and "me/permissions"); a repair's token is taken as is.
    void validateReauthorizedAccessToken(const std::string& accessToken, const NSDate& expirationDate);

    // ---- Token upkeep.
    // Ends a reauthorisation or repair with the new token: to FBSessionStateOpenTokenExtended, cached.
    void completeReauthorizeWithAccessToken(const std::string& accessToken, const NSDate& expirationDate,
                                            const std::shared_ptr<NSArray>& permissions,
                                            const std::shared_ptr<NSArray>& declinedPermissions);
    // A login answer that arrives while open; NO until reauthorisation answers are handled.
    bool handleReauthorize(const std::shared_ptr<NSDictionary>& params, const std::optional<std::string>& accessToken);
    // Ends the pending reauthorisation or repair: its handler is taken, cleared and called with error.
    void callReauthorizeHandlerAndClearState(const std::shared_ptr<NSError>& error, bool updateDeclinedPermissions);
    // Logs in again for the same user after the service rejected the token (safe from any thread: one
    // repair at a time). A repair asked for while one runs is answered at once with code 13.
    void repairWithHandler(FBSessionRequestPermissionResultHandler handler);
    // YES at most once an hour, for an open session whose token came from the system account, the Facebook
    // application or Safari and was refreshed more than a day ago.
    bool shouldExtendAccessToken();
    // A new record with accessToken (none: the held one) and expirationDate, to
    // FBSessionStateOpenTokenExtended, cached.
    void refreshAccessToken(const std::optional<std::string>& accessToken, const std::optional<NSDate>& expirationDate);
    // YES at most once an hour, for an open session whose permissions were read more than a day ago.
    bool shouldRefreshPermissions();
    // Takes a "me/permissions" answer (either form) into the token record, without a change of state;
    // an answer with no permissions changes nothing.
    void handleRefreshPermissions(const Value& result);
    // Reads "me/permissions" now; the handler (may be null) hears the request's error, if any.
    void refreshPermissionsWithCompletionHandler(FBSessionRequestPermissionResultHandler handler);

    // ---- Change announcements: the key-value observers of the root object hear completed changes;
    // these hear a change before it is written (the prior half), in registration order.
    void addPriorObserver(const NSObject* observer, const std::string& key, KeyObserver handler);
    void removePriorObserver(const NSObject* observer);
    // NO for the five keys the transitions announce themselves.
    bool automaticallyNotifiesObserversForKey(const std::string& key) const override;

    // ---- The active session (one per process, initially none).
    // Made with init() and set when there is none.
    static std::shared_ptr<FBSession> activeSession();
    // Closes and lets go of the previous active session; posts unset (old), set and, when open, open.
    static std::shared_ptr<FBSession> setActiveSession(const std::shared_ptr<FBSession>& session);
    static std::shared_ptr<FBSession> setActiveSession(const std::shared_ptr<FBSession>& session,
                                                       const std::shared_ptr<NSDictionary>& userInfo);
    static std::shared_ptr<FBSession> activeSessionIfExists();
    static std::shared_ptr<FBSession> activeSessionIfOpen();
    // Makes a session with the permissions and audience. Without login UI it is kept only when it found a
    // cached token; otherwise it becomes the active session and opens. Answers whether it is open.
    static bool openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions, bool allowLoginUI,
                                                 FBSessionLoginBehavior loginBehavior, bool isRead,
                                                 FBSessionDefaultAudience defaultAudience,
                                                 FBSessionStateHandler handler);
    static bool openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions, bool allowLoginUI,
                                                 bool allowSystemAccount, bool isRead,
                                                 FBSessionDefaultAudience defaultAudience,
                                                 FBSessionStateHandler handler);
    static bool openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions, bool allowLoginUI,
                                                 FBSessionStateHandler handler);
    static bool openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions, bool allowLoginUI,
                                                 FBSessionDefaultAudience defaultAudience,
                                                 FBSessionStateHandler handler);
    static bool openActiveSessionWithPermissions(const std::shared_ptr<NSArray>& permissions,
                                                 FBSessionLoginBehavior loginBehavior, bool isRead,
                                                 FBSessionDefaultAudience defaultAudience,
                                                 FBSessionStateHandler handler);
    static bool openActiveSessionWithAllowLoginUI(bool allowLoginUI);
    static bool openActiveSessionWithReadPermissions(const std::shared_ptr<NSArray>& readPermissions, bool allowLoginUI,
                                                     FBSessionStateHandler handler);
    static bool openActiveSessionWithPublishPermissions(const std::shared_ptr<NSArray>& publishPermissions,
                                                        FBSessionDefaultAudience defaultAudience, bool allowLoginUI,
                                                        FBSessionStateHandler handler);

    static void setDefaultAppID(const std::string& appID);
    static std::string defaultAppID();
    static void setDefaultUrlSchemeSuffix(const std::string& urlSchemeSuffix);
    static std::string defaultUrlSchemeSuffix();
    // Asks the device's account store to renew the Facebook credentials.
    static void renewSystemCredentials(FBSessionRenewSystemCredentialsHandler handler);

    // Tests only: forgets the active session without closing it or posting anything.
    static void resetActiveSessionForTesting();

private:
    void initialize(const std::string& appID, const std::shared_ptr<NSArray>& permissions,
                    FBSessionDefaultAudience defaultAudience, const std::string& urlSchemeSuffix,
                    const std::shared_ptr<FBSessionTokenCachingStrategy>& tokenCachingStrategy);
    void announceWillChange(const std::string& key);
    void announceDidChange(const std::string& key);
    void forgetLoadedToken();
    uint64_t timestampTag() const { return reinterpret_cast<uintptr_t>(this); }
    bool carriesLoginNonce(const std::shared_ptr<NSDictionary>& params) const;
    void completeSystemAccountLogin(const std::optional<std::string>& oauthToken, const std::shared_ptr<NSError>& error,
                                    const std::shared_ptr<NSArray>& permissions,
                                    FBSessionDefaultAudience defaultAudience, bool isReauthorize, uint64_t startTime);

    struct PriorObserver {
        const NSObject* observer;
        std::string key;
        KeyObserver handler;
    };

    std::string urlSchemeSuffix_;
    bool isInStateTransition_ = false;
    FBSessionLoginType loginTypeOfPendingOpenUrlCallback_ = FBSessionLoginTypeNone;
    FBSessionDefaultAudience defaultDefaultAudience_ = FBSessionDefaultAudienceNone;
    FBSessionLoginBehavior loginBehavior_ = FBSessionLoginBehaviorAppSwitchWithWebFallback;
    std::shared_ptr<NSArray> requestedReauthPermissions_;
    std::atomic<bool> isRepairing_ = false;
    // Repair decisions and the permission-refresh gate, which request connections may reach concurrently.
    std::recursive_mutex upkeepMutex_;
    FBSessionState state_ = FBSessionStateCreated;
    std::string appID_;
    std::shared_ptr<FBAccessTokenData> accessTokenData_;
    std::shared_ptr<NSArray> initializedPermissions_;
    FBSessionDefaultAudience lastRequestedSystemAudience_ = FBSessionDefaultAudienceNone;
    std::shared_ptr<FBSessionTokenCachingStrategy> tokenCachingStrategy_;
    NSDate attemptedRefreshDate_ = NSDate::distantPast();
    NSDate attemptedPermissionsRefreshDate_ = NSDate::distantPast();
    FBSessionStateHandler loginHandler_;
    FBSessionRequestPermissionResultHandler reauthorizeHandler_;
    std::shared_ptr<FBLoginDialog> loginDialog_;
    std::shared_ptr<NSThread> affinitizedThread_;
    std::shared_ptr<FBSessionAppEventsState> appEventsState_;
    std::shared_ptr<FBSessionAuthLogger> authLogger_;
    std::vector<PriorObserver> priorObservers_;
    // The current login run's random nonce (hex), carried in its client state.
    std::string loginNonce_;
};
