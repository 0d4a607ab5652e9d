// How a session logs in: the run of login methods, each method's start, and every answer.
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>

#include "Foundation/NSString.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "dispatch/dispatch.h"
#include "facebook/FBAppBridge.h"
#include "facebook/FBAppCall.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook/FBLogger.h"
#include "facebook/FBLoginDialog.h"
#include "facebook/FBRequest.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionAuthLogger.h"
#include "facebook/FBSessionLoginStrategy.h"
#include "facebook/FBSessionUtility.h"
#include "facebook/FBSettings.h"
#include "facebook/FBSystemAccountStoreAdapter.h"
#include "facebook/FBUtility.h"

namespace {

// The client-state key of a run's nonce.
constexpr const char* kClientStateNonce = "nonce";
// Sent as the redirect_uri of the web login parameters.
constexpr const char* kLoginDialogRedirect = "fbconnect://success";
// A system-account dialog that took longer than this was shown to the user.
constexpr uint64_t kSystemDialogShownMilliseconds = 350;
// When the system adapter returns no token with this code, completeSystemAccountLogin skips to the
// non-system methods instead of failing.
constexpr NSInteger kUntosedDeviceErrorCode = 6;
constexpr const char* kAccountsErrorDomain = "com.apple.accounts";
constexpr NSInteger kAccountsPermissionDeniedCode = 7;

// Yields a value only when the entry is stored as a string. A number under the key gives nullopt,
// so hasReadableLifetime rejects, for example, a numeric "expires_in".
std::optional<std::string> stringParam(const std::shared_ptr<NSDictionary>& params, const char* key) {
    if (!params) return std::nullopt;
    const Value v = params->objectForKey(key);
    if (!v.string()) return std::nullopt;
    return *v.string();
}

// Splits a comma list and drops empty items, and nullopt gives an empty array. Example: "a,,b,"
// yields "a" at 0, skips "" at 2, yields "b" at 3, then reaches start 5 equal to the size, where
// substr gives "" and the loop breaks.
std::shared_ptr<NSArray> splitScopes(const std::optional<std::string>& text) {
    auto list = NSArray::array();
    if (!text) return list;
    size_t start = 0;
    // Uses <= so the text after the last comma is still read. A start equal to the size gives an
    // empty, skipped item.
    while (start <= text->size()) {
        const size_t comma = text->find(',', start);
        const std::string item = text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) list->addObject(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

// 128 random bits as hex; empty when the random source fails, which no answer can then match.
std::string newLoginNonce() {
    uint8_t bytes[16];
    // A non-zero status means the bytes were not filled.
    if (FBDynamicSecRandomCopyBytes(FBDynamicFrameworkLoader::loadkSecRandomDefault(), sizeof bytes, bytes) != 0)
        return "";
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        // High nibble first, giving 32 lowercase hex characters for the 16 bytes.
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    // Wipes the raw bytes once the hex text holds them.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return text;
}

// Access tokens are plain text: letters, digits and "-._~|" (an app token joins two parts with "|").
bool isPlainToken(const std::string& token) {
    if (token.empty()) return false;
    for (unsigned char c : token)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~' && c != '|') return false;
    return true;
}

// "expires_in" and "expires", when present, are non-negative numbers of seconds.
bool hasReadableLifetime(const std::shared_ptr<NSDictionary>& params) {
    // An absent key passes. A present one must be a string that strtod consumes entirely, e.g.
    // "3600" or "3600.5". "3600s" fails at *end, "-1" fails the sign test and "inf" fails
    // isfinite.
    for (const char* key : {"expires_in", "expires"}) {
        if (!params || !params->containsKey(key)) continue;
        const auto text = stringParam(params, key);
        if (!text || text->empty()) return false;
        char* end = nullptr;
        const double value = std::strtod(text->c_str(), &end);
        if (*end != '\0' || !std::isfinite(value) || value < 0) return false;
    }
    return true;
}

}  // namespace

// ---- The run

void FBSession::authorizeWithPermissions(const std::shared_ptr<NSArray>& permissions, FBSessionLoginBehavior behavior,
                                         FBSessionDefaultAudience defaultAudience, bool isReauthorize) {
    bool integrated = false, app = false, safari = false, fallback = false;
    // Each behaviour picks which login methods may be tried, e.g. SystemAccountFirst allows
    // system, app and Safari but no web-view fallback. A value not listed leaves all four false.
    switch (behavior) {
    case FBSessionLoginBehaviorAppSwitchWithWebFallback: app = safari = fallback = true; break;
    case FBSessionLoginBehaviorAppSwitchOnly: app = safari = true; break;
    case FBSessionLoginBehaviorWebViewOnly: fallback = true; break;
    case FBSessionLoginBehaviorSystemAccountFirst: integrated = app = safari = true; break;
    case FBSessionLoginBehaviorSafariOnly: safari = true; break;
    }
    // Runs from this entry point may always fetch app settings.
    authorizeWithPermissions(permissions, defaultAudience, integrated, app, safari, fallback, isReauthorize, true);
}

void FBSession::authorizeWithPermissions(const std::shared_ptr<NSArray>& permissions,
                                         FBSessionDefaultAudience defaultAudience, bool integratedAuth, bool FBAppAuth,
                                         bool safariAuth, bool fallback, bool isReauthorize, bool canFetchAppSettings) {
    // A new logger with a fresh UUID is made for each run and replaces any earlier one. The extras
    // below therefore belong to this run's start event.
    authLogger_ = FBSessionAuthLogger::initWithSession(self<FBSession>());
    authLogger_->addExtrasForNextEvent(NSDictionary::with({{"tryIntegratedAuth", integratedAuth},
                                                           {"tryFBAppAuth", FBAppAuth},
                                                           {"trySafariAuth", safariAuth},
                                                           {"tryFallback", fallback},
                                                           {"isReauthorize", isReauthorize}}));
    authLogger_->logStartAuth();
    // Kept apart from the start logging so that the retries in completeSystemAccountLogin and
    // handleAuthorizationOpen reuse this logger without a second start event.
    retryableAuthorizeWithPermissions(permissions, defaultAudience, integratedAuth, FBAppAuth, safariAuth, fallback,
                                      isReauthorize, canFetchAppSettings);
}

void FBSession::retryableAuthorizeWithPermissions(const std::shared_ptr<NSArray>& permissions,
                                                  FBSessionDefaultAudience defaultAudience, bool integratedAuth,
                                                  bool FBAppAuth, bool safariAuth, bool fallback, bool isReauthorize,
                                                  bool canFetchAppSettings) {
    auto web = NSDictionary::with({{"client_id", appID_},
                                   {"response_type", "token,signed_request"},
                                   {"redirect_uri", kLoginDialogRedirect},
                                   {"display", "touch"},
                                   {"sdk", "ios"},
                                   {"return_scopes", "true"},
                                   {"sdk_version", FBSettings::sdkVersion()}});
    // legacy_override, and "rerequest" for reauthorisation, are added only while platform
    // compatibility is off.
    if (!FBSettings::isPlatformCompatibilityEnabled()) {
        web->setObject(FBSettings::platformVersion(), "legacy_override");
        if (isReauthorize) web->setObject("rerequest", "auth_type");
    }
    if (auto audience = FBSessionUtility::audienceNameWithAudience(defaultAudience))
        web->setObject(*audience, "default_audience");
    // Permissions are joined in their given order, e.g. ["email","user_friends"] becomes
    // "email,user_friends".
    if (permissions && permissions->count() > 0)
        web->setObject(NSString::componentsJoinedByString(
                           [&] {
                               std::vector<std::string> items;
                               for (const Value& p : *permissions) items.push_back(p.stringValue());
                               return items;
                           }(),
                           ","),
                       "scope");
    if (!urlSchemeSuffix().empty()) web->setObject(urlSchemeSuffix(), "local_client_id");
    // The requested set is remembered only for reauthorisation. A null list stores null.
    if (isReauthorize) requestedReauthPermissions_ = permissions ? permissions->mutableCopy() : nullptr;
    // A new nonce is made for every attempt, retries included. jsonClientStateWithDictionary
    // embeds it, and carriesLoginNonce refuses answers made for an earlier attempt.
    loginNonce_ = newLoginNonce();

    FBUtility::deleteFacebookCookies();
    auto params = std::make_shared<FBSessionLoginStrategyParams>();
    params->setTryIntegratedAuth(integratedAuth);
    params->setTryFBAppAuth(FBAppAuth);
    params->setTrySafariAuth(safariAuth);
    params->setTryFallback(fallback);
    params->setIsReauthorize(isReauthorize);
    params->setDefaultAudience(defaultAudience);
    params->setPermissions(permissions);
    params->setCanFetchAppSettings(canFetchAppSettings);
    params->setWebParams(web);

    auto self = this->self<FBSession>();
    // Strategies are tried in the order system, app switching, inline web view. The first that
    // reports it started ends the loop, and its method name is logged.
    FBSessionSystemLoginStategy system;
    FBSessionAppSwitchingLoginStategy appSwitching;
    FBSessionInlineWebViewLoginStategy inlineWebView;
    for (FBSessionLoginStrategy* strategy :
         {static_cast<FBSessionLoginStrategy*>(&system), static_cast<FBSessionLoginStrategy*>(&appSwitching),
          static_cast<FBSessionLoginStrategy*>(&inlineWebView)}) {
        if (strategy->tryPerformAuthorizeWithParams(params, self, authLogger_)) {
            // The method-start event is logged only after the strategy reports that it began.
            if (authLogger_) authLogger_->logStartAuthMethod(strategy->methodName());
            return;
        }
    }
    // No strategy started anything. A reauthorisation ends through its own handler, while a fresh
    // login fails below.
    if (isReauthorize) {
        // An open session cannot move to a failed login: the reauthorisation itself ends, so that its
        // caller hears of it and a later one may start.
        callReauthorizeHandlerAndClearState(
            errorLoginFailedWithReason(FBErrorLoginFailedReasonLoginNotCancelled, "", nullptr), false);
        return;
    }
    transitionAndCallHandlerWithState(
        FBSessionStateClosedLoginFailed,
        errorLoginFailedWithReason(FBErrorLoginFailedReasonLoginNotCancelled, "", nullptr), nullptr, false);
}

// ---- Starting each method

bool FBSession::authorizeUsingFacebookApplication(const std::shared_ptr<NSDictionary>& params) {
    // The scheme is "fbauth2" whenever a URL scheme suffix is set, and "fbauth" otherwise.
    const std::string scheme = urlSchemeSuffix().empty() ? "fbauth" : "fbauth2";
    FBSessionUtility::addWebLoginStartTimeToParams(params);
    const std::string url =
        FBRequest::serializeURL(NSString::stringWithFormat("%@://%@", scheme, std::string("authorize")), params);
    // Recorded before opening so that isAnswerToPendingLogin will accept the reply. It stays set
    // even when tryOpenURL returns false.
    loginTypeOfPendingOpenUrlCallback_ = FBSessionLoginTypeFacebookApp;
    return tryOpenURL(NSURL::URLWithString(url));
}

bool FBSession::authorizeUsingSafari(const std::shared_ptr<NSDictionary>& params) {
    FBSessionUtility::addWebLoginStartTimeToParams(params);
    // Replaces the web redirect with the app's base URL so that Safari hands the answer back to
    // the app.
    params->setObject(appBaseUrl(), "redirect_uri");
    const std::string url = FBRequest::serializeURL(FBUtility::dialogBaseURL() + "oauth", params);
    loginTypeOfPendingOpenUrlCallback_ = FBSessionLoginTypeSafari;
    return tryOpenURL(NSURL::URLWithString(url));
}

bool FBSession::authorizeUsingLoginDialog(const std::shared_ptr<NSDictionary>& params) {
    FBSessionUtility::addWebLoginStartTimeToParams(params);
    // loginDialog_ keeps the dialog until fbDialogLogin or fbDialogNotLogin drops it.
    loginDialog_ = FBLoginDialog::initWithURL(FBUtility::dialogBaseURL() + "oauth", params, self<FBSession>());
    // A web-view login answers through the dialog callbacks. isAnswerToPendingLogin refuses URLs
    // for this type, and authorizeRequestWasImplicitlyCancelled ignores it.
    loginTypeOfPendingOpenUrlCallback_ = FBSessionLoginTypeWebView;
    loginDialog_->show();
    return true;
}

bool FBSession::tryOpenURL(const std::shared_ptr<NSURL>& url) {
    auto application = UIApplication::sharedApplication();
    // False tells the caller that nothing was opened, both for a null URL and for a URL the
    // application cannot open.
    if (!url || !application->canOpenURL(url)) return false;
    application->openURL(url);
    return true;
}

bool FBSession::isURLSchemeRegistered() {
    // The scheme is "fb" + app ID + suffix, e.g. app ID "123" with suffix "free" gives
    // "fb123free". The developer error is logged only once.
    const std::string scheme = NSString::stringWithFormat("fb%@%@", appID_, urlSchemeSuffix());
    if (FBUtility::isRegisteredURLScheme(scheme)) return true;
    FBLogger::singleShotLogEntry(
        FBLoggingBehaviorDeveloperErrors,
        "Cannot use the Facebook app or Safari to authorize, %@ is not registered as a URL Scheme", scheme);
    return false;
}

std::shared_ptr<FBSystemAccountStoreAdapter> FBSession::getSystemAccountStoreAdapter() {
    return FBSystemAccountStoreAdapter::sharedInstance();
}

std::string FBSession::jsonClientStateWithDictionary(const std::shared_ptr<NSDictionary>& dictionary) {
    // "is_active_session" is true only when this session is the current active session.
    auto state = NSDictionary::with({{FBLoginUXClientStateIsClientState, true},
                                     {FBLoginUXClientStateIsOpenSession, true},
                                     {"is_active_session", activeSessionIfExists().get() == this}});
    if (dictionary)
        for (const auto& [key, value] : *dictionary) state->setObject(value, key);
    // The nonce is set last, so no caller entry can replace it.
    state->setObject(loginNonce_, kClientStateNonce);
    // "{}" carries no nonce, so any answer built on it fails carriesLoginNonce.
    return FBUtility::simpleJSONEncode(state).value_or("{}");
}

bool FBSession::carriesLoginNonce(const std::shared_ptr<NSDictionary>& params) const {
    auto state = FBSessionUtility::clientStateFromQueryParams(params);
    // An empty nonce, after a random-source failure or with no run started, never matches.
    if (!state || loginNonce_.empty()) return false;
    const Value nonce = state->objectForKey(kClientStateNonce);
    // The lengths must agree first because CRYPTO_memcmp compares a fixed count of bytes. It also
    // runs in time that does not depend on where the bytes differ.
    return nonce.string() && nonce.string()->size() == loginNonce_.size() &&
           CRYPTO_memcmp(nonce.string()->data(), loginNonce_.data(), loginNonce_.size()) == 0;
}

void FBSession::logIntegratedAuthAppEvent(const std::string& dialogOutcome,
                                          const std::shared_ptr<NSArray>& permissions) {
    std::string text = "<NoPermissionsSpecified>";
    if (permissions && permissions->count() > 0) {
        std::vector<std::string> sorted;
        for (const Value& p : *permissions) sorted.push_back(p.stringValue());
        // A case-insensitive sort makes the same set log the same text in any order, e.g.
        // ["email","Birthday"] gives "Birthday,email".
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return NSString::compare(a, b, NSCaseInsensitiveSearch) == NSOrderedAscending;
        });
        text = NSString::componentsJoinedByString(sorted, ",");
    }
    auto self = this->self<FBSession>();
    // The launch and dismiss events are both sent together, after the dialog has already ended.
    FBAppEvents::logImplicitEvent(
        "fb_permissions_ui_launch", std::nullopt,
        NSDictionary::with({{"ui_dialog_type", "iOS integrated auth"}, {"permissions_requested", text}}), self);
    FBAppEvents::logImplicitEvent("fb_permissions_ui_dismiss", std::nullopt,
                                  NSDictionary::with({{"ui_dialog_type", "iOS integrated auth"},
                                                      {"fb_dialog_outcome", dialogOutcome},
                                                      {"permissions_requested", text}}),
                                  self);
}

// ---- The system account

void FBSession::authorizeUsingSystemAccountStore(const std::shared_ptr<NSArray>& permissions,
                                                 FBSessionDefaultAudience defaultAudience, bool isReauthorize) {
    lastRequestedSystemAudience_ = defaultAudience;
    // The start time lets completeSystemAccountLogin judge whether the system dialog was shown.
    const uint64_t start = FBUtility::currentTimeInMilliseconds();
    auto self = this->self<FBSession>();
    getSystemAccountStoreAdapter()->requestAccessToFacebookAccountStore(
        permissions, defaultAudience, isReauthorize, appID_, self,
        [self, permissions, defaultAudience, isReauthorize, start](std::optional<std::string> token,
                                                                   std::shared_ptr<NSError> error) {
            self->completeSystemAccountLogin(token, error, permissions, defaultAudience, isReauthorize, start);
        });
}

void FBSession::completeSystemAccountLogin(const std::optional<std::string>& oauthToken,
                                           const std::shared_ptr<NSError>& error,
                                           const std::shared_ptr<NSArray>& permissions,
                                           FBSessionDefaultAudience defaultAudience, bool isReauthorize,
                                           uint64_t startTime) {
    // An empty token counts as no token.
    const bool hasToken = oauthToken && !oauthToken->empty();
    const bool untosed = !hasToken && error && error->code() == kUntosedDeviceErrorCode;
    // Example: started at 1000 ms and answered at 1400 ms gives 400 > 350, so the dialog was
    // shown. Answered at 1300 ms gives 300, so it was not.
    const bool dialogShown = FBUtility::currentTimeInMilliseconds() - startTime > kSystemDialogShownMilliseconds;
    // These extras ride on the next event this logger sends, which on most paths below is the
    // method-complete event.
    if (authLogger_)
        authLogger_->addExtrasForNextEvent(
            NSDictionary::with({{"isUntosedDevice", untosed}, {"dialogShown", dialogShown}}));

    if (isReauthorize && hasToken) {
        if (dialogShown) logIntegratedAuthAppEvent("Reauthorization succeeded", permissions);
        auto granted = NSArray::array();
        // Builds the union of the granted set, with existing permissions first and no duplicates.
        // E.g. existing ["email"] and requested ["email","user_likes"] give
        // ["email","user_likes"].
        if (accessTokenData_ && accessTokenData_->permissions())
            for (const Value& p : *accessTokenData_->permissions())
                if (!granted->containsObject(p)) granted->addObject(p);
        if (permissions)
            for (const Value& p : *permissions)
                if (!granted->containsObject(p)) granted->addObject(p);
        // System-account tokens get a distant-future expiry.
        completeReauthorizeWithAccessToken(*oauthToken, NSDate::distantFuture(), granted, nullptr);
        return;
    }
    if (isReauthorize) {
        isRepairing_ = false;
        if (dialogShown) logIntegratedAuthAppEvent("Reauthorization cancelled", permissions);
        std::shared_ptr<NSError> failure;
        std::string result = FBSessionAuthLoggerResultError;
        // SDK errors pass through unchanged. An accounts-domain permission denial without a
        // localized description counts as a user cancel, and anything else becomes a system error.
        if (error && error->domain() == FacebookSDKDomain) {
            failure = error;
        } else if (error && error->domain() == kAccountsErrorDomain && error->code() == kAccountsPermissionDeniedCode &&
                   !(error->userInfo() && error->userInfo()->containsKey(NSLocalizedDescriptionKey))) {
            failure = errorLoginFailedWithReason(FBErrorReauthorizeFailedReasonUserCancelledSystem, "", error);
            result = FBSessionAuthLoggerResultCancelled;
        } else {
            failure = errorLoginFailedWithReason(FBErrorLoginFailedReasonSystemError, "", error);
        }
        if (authLogger_) authLogger_->logEndAuthMethodWithResult(result, failure);
        callReauthorizeHandlerAndClearState(failure, true);
        // An untosed device also drops its token, after the reauthorisation handler has been
        // called.
        if (untosed) closeAndClearTokenInformation();
        return;
    }
    if (hasToken) {
        if (dialogShown) logIntegratedAuthAppEvent("Authorization succeeded", permissions);
        if (authLogger_) authLogger_->logEndAuthMethodWithResult(FBSessionAuthLoggerResultSuccess, nullptr);
        // Like the reauthorisation path, the token gets a distant-future expiry and the requested
        // permissions as its granted set.
        auto record = FBAccessTokenData::createTokenFromString(*oauthToken, permissions, NSDate::distantFuture(),
                                                               FBSessionLoginTypeSystemAccount, NSDate::date(),
                                                               std::nullopt, appID_);
        transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, record, true);
        return;
    }
    // Logged as skipped, then the run retries with app, Safari and fallback allowed and system
    // login off. isReauthorize is always false here because reauthorisation returned above.
    if (untosed) {
        if (authLogger_) authLogger_->logEndAuthMethodWithResult(FBSessionAuthLoggerResultSkipped, nullptr);
        retryableAuthorizeWithPermissions(permissions, defaultAudience, false, true, true, true, false, true);
        return;
    }
    // Unlike the success paths, this event is sent whether or not the dialog was judged shown.
    logIntegratedAuthAppEvent("Authorization cancelled", permissions);
    std::shared_ptr<NSError> failure;
    std::string result = FBSessionAuthLoggerResultError;
    if (error && error->domain() == FacebookSDKDomain) {
        failure = error;
    } else if (error && error->domain() == kAccountsErrorDomain && error->code() == kAccountsPermissionDeniedCode) {
        const std::string description = error->localizedDescription();
        // A permission denial whose description mentions "Invalid application" is reported as a
        // system error rather than a user cancel.
        const bool invalidApplication =
            NSString::rangeOfString(description, "Invalid application", NSCaseInsensitiveSearch).location !=
            static_cast<NSUInteger>(NSNotFound);
        if (invalidApplication) {
            failure = errorLoginFailedWithReason(FBErrorLoginFailedReasonSystemError, "", error);
        } else {
            failure = errorLoginFailedWithReason(FBErrorLoginFailedReasonSystemCancelledValue, "", error);
            result = FBSessionAuthLoggerResultCancelled;
        }
    } else {
        failure = errorLoginFailedWithReason(FBErrorLoginFailedReasonSystemError, "", error);
    }
    if (authLogger_) authLogger_->logEndAuthMethodWithResult(result, failure);
    transitionAndCallHandlerWithState(FBSessionStateClosedLoginFailed, failure, nullptr, false);
}

// ---- Answers

bool FBSession::isAnswerToPendingLogin(const std::shared_ptr<NSURL>& url) {
    // Only a URL that parses as a login answer can match.
    auto params = FBSessionUtility::queryParamsFromLoginURL(url, appID_, urlSchemeSuffix());
    if (!params) return false;
    // Both the app's own scheme and the "authorize" host must match.
    const bool ours = url->scheme() == NSString::stringWithFormat("fb%@%@", appID_, urlSchemeSuffix()) &&
                      url->host() == "authorize";
    // The answer must also come while an app or Safari login is pending, and must carry this run's
    // nonce.
    return ours &&
           (loginTypeOfPendingOpenUrlCallback_ == FBSessionLoginTypeFacebookApp ||
            loginTypeOfPendingOpenUrlCallback_ == FBSessionLoginTypeSafari) &&
           carriesLoginNonce(params);
}

bool FBSession::handleOpenURL(const std::shared_ptr<NSURL>& url) {
    // checkThreadAffinity is the first step of every URL this session is asked to handle.
    checkThreadAffinity();
    auto params = FBSessionUtility::queryParamsFromLoginURL(url, appID_, urlSchemeSuffix());
    if (!params) {
        // Not a login answer: perhaps one of the app bridge's. It counts as handled here only when the
        // bridge took it for a call of its own rather than passing it on.
        auto bridge = FBAppBridge::sharedInstanceIfAvailable();
        if (!bridge) return false;
        // passedOn is set when the bridge hands a call to the callback, and then the URL is not
        // reported as handled here.
        bool passedOn = false;
        const bool handled = bridge->handleOpenURL(url, "com.facebook.Facebook", self<FBSession>(),
                                                   [&passedOn](const std::shared_ptr<FBAppCall>&) { passedOn = true; });
        return handled && !passedOn;
    }
    if (!isAnswerToPendingLogin(url)) {
        // Any application can open this scheme: only the answer to this login's own request counts.
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "FBSession: refused a login answer that no login of this session asked for");
        return false;
    }
    // The pending type is cleared before handling. A second copy of the same answer then fails
    // isAnswerToPendingLogin and is refused.
    const FBSessionLoginType pending = loginTypeOfPendingOpenUrlCallback_;
    loginTypeOfPendingOpenUrlCallback_ = FBSessionLoginTypeNone;
    auto token = stringParam(params, "access_token");
    // An empty token is treated as none, so the answer takes the error or cancel path.
    if (token && token->empty()) token.reset();
    return handleAuthorizationCallbacks(token, params, pending);
}

bool FBSession::handleDidCompleteNativeLoginForAppCall(const std::shared_ptr<FBAppCall>& call) {
    if (!call) return false;
    // An app activated while a call was pending cancels the login, as when the app becomes active
    // with no answer.
    if (call->error() && call->error()->code() == FBErrorAppActivatedWhilePendingAppCall) {
        authorizeRequestWasImplicitlyCancelled();
        return true;
    }
    const FBSessionLoginType pending = loginTypeOfPendingOpenUrlCallback_;
    // Only an app or Safari login may be answered natively, the same rule isAnswerToPendingLogin
    // applies to URLs.
    if (pending != FBSessionLoginTypeFacebookApp && pending != FBSessionLoginTypeSafari) {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "FBSession: refused a native login answer that no login of this session asked for");
        return false;
    }
    auto params = NSDictionary::dictionary();
    if (call->dialogData() && call->dialogData()->results()) params->addEntriesFromDictionary(*call->dialogData()->results());
    // The native error is stored under "inner_error_object", where handleAuthorizationOpen reads
    // it as the inner cause.
    if (call->error()) params->setObject(Value(sdkSurfacedErrorForNativeLoginError(call->error())), "inner_error_object");
    // The end-time event is logged without a session.
    FBAppEvents::logImplicitEvent(
        "fb_dialogs_native_login_dialog_end", std::nullopt,
        NSDictionary::with({{"fb_native_login_dialog_end_time", static_cast<int64_t>(FBUtility::currentTimeInMilliseconds())},
                            {"action_id", call->ID()},
                            {"app_id", FBSettings::defaultAppID()}}),
        nullptr);
    loginTypeOfPendingOpenUrlCallback_ = FBSessionLoginTypeNone;
    auto token = stringParam(params, "access_token");
    if (token && token->empty()) token.reset();
    return handleAuthorizationCallbacks(token, params, pending);
}

bool FBSession::handleAuthorizationCallbacks(const std::optional<std::string>& accessToken,
                                             const std::shared_ptr<NSDictionary>& params,
                                             FBSessionLoginType loginType) {
    // When no logger exists, an ID or method found in the answer's client state rebuilds one. The
    // completion events then continue that run's ID and method.
    if (!authLogger_) {
        if (auto state = FBSessionUtility::clientStateFromQueryParams(params)) {
            const Value id = state->objectForKey(FBSessionAuthLoggerParamIDKey);
            const Value method = state->objectForKey(FBSessionAuthLoggerParamAuthMethodKey);
            if (id || method)
                authLogger_ = FBSessionAuthLogger::initWithSession(
                    self<FBSession>(), id.string() ? std::optional<std::string>(*id.string()) : std::nullopt,
                    method.string() ? std::optional<std::string>(*method.string()) : std::nullopt);
        }
    }
    // An opening session is finished by the answer. An open session treats it as a
    // reauthorisation, and all other states ignore it.
    switch (state_) {
    case FBSessionStateCreatedOpening: return handleAuthorizationOpen(params, accessToken, loginType);
    case FBSessionStateOpen:
    case FBSessionStateOpenTokenExtended:
        // A None login type has no pending request that this answer could belong to.
        if (loginType == FBSessionLoginTypeNone) return false;
        return handleReauthorize(params, accessToken);
    default: return false;
    }
}

bool FBSession::handleAuthorizationOpen(const std::shared_ptr<NSDictionary>& params,
                                        const std::optional<std::string>& accessToken, FBSessionLoginType loginType) {
    // A token that is not plain text, or comes with an unreadable lifetime, fails the login. E.g.
    // "expires_in" "3600" passes, while "soon" closes the session with OtherError.
    if (accessToken && !accessToken->empty() && !(isPlainToken(*accessToken) && hasReadableLifetime(params))) {
        // A damaged answer is a failed login, never a token.
        auto error = errorLoginFailedWithReason(FBErrorLoginFailedReasonOtherError, "", nullptr,
                                                "The login answer's token or lifetime could not be read.");
        if (authLogger_) authLogger_->logEndAuthMethodWithResult(FBSessionAuthLoggerResultError, error);
        transitionAndCallHandlerWithState(FBSessionStateClosedLoginFailed, error, nullptr, false);
        return true;
    }
    if (accessToken && !accessToken->empty()) {
        if (authLogger_) authLogger_->logEndAuthMethodWithResult(FBSessionAuthLoggerResultSuccess, nullptr);
        const NSDate expiration = FBSessionUtility::expirationDateFromResponseParams(params);
        std::shared_ptr<NSArray> granted, declined;
        // A "permissions" array takes precedence over the granted_scopes and denied_scopes lists.
        if (const Value list = params->objectForKey("permissions"); list.array()) {
            granted = list.array();
        } else {
            granted = splitScopes(stringParam(params, "granted_scopes"));
            declined = splitScopes(stringParam(params, "denied_scopes"));
        }
        // With no granted list, the permissions the session was created with are assumed granted.
        if (!granted || granted->count() == 0) granted = initializedPermissions_;
        // Declined permissions are recomputed against the initial request, see
        // declinedPermissionsForRequestedPermissions.
        declined = declinedPermissionsForRequestedPermissions(initializedPermissions_, granted, declined);
        auto record = FBAccessTokenData::createTokenFromString(*accessToken, granted, declined, expiration, loginType,
                                                               NSDate::date(), std::nullopt, appID_,
                                                               stringParam(params, "user_id"));
        transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, record, true);
        return true;
    }

    const auto reason = stringParam(params, "error");
    const std::string code = stringParam(params, "error_code").value_or("");
    const Value innerValue = params ? params->objectForKey("inner_error_object") : Value();
    const auto inner = std::dynamic_pointer_cast<NSError>(innerValue.object());
    std::shared_ptr<NSError> error;
    std::string result = FBSessionAuthLoggerResultError;
    // The cause is chosen in order: inner error object, then server message, then user cancel.
    // Only the last is logged as cancelled and wraps the bare "error" reason.
    if (inner) {
        error = errorLoginFailedWithReason(FBErrorLoginFailedReasonOtherError, code, inner);
    } else if (auto message = stringParam(params, "error_message")) {
        error = errorLoginFailedWithReason(FBErrorLoginFailedReasonOtherError, code, nullptr, *message);
    } else {
        result = FBSessionAuthLoggerResultCancelled;
        error = errorLoginFailedWithReason(FBErrorLoginFailedReasonUserCancelledValue, code,
                                           reason ? errorLoginFailedWithReason(*reason, "", nullptr) : nullptr);
    }
    // Logged before any retry, so the failed method completes before the retry's method starts.
    if (authLogger_) authLogger_->logEndAuthMethodWithResult(result, error);
    // A missing reason compares unequal to both strings. "service_disabled_use_browser" retries
    // with Safari only, and "service_disabled" retries with every method off.
    if (reason == "service_disabled_use_browser") {
        retryableAuthorizeWithPermissions(initializedPermissions_, defaultDefaultAudience_, false, false, true, false,
                                          false, true);
    } else if (reason == "service_disabled") {
        retryableAuthorizeWithPermissions(initializedPermissions_, defaultDefaultAudience_, false, false, false, false,
                                          false, true);
    } else {
        transitionAndCallHandlerWithState(FBSessionStateClosedLoginFailed, error, nullptr, false);
    }
    return true;
}

bool FBSession::fbDialogLogin(const std::string& accessToken, const std::optional<NSDate>& expirationDate,
                              const std::shared_ptr<NSDictionary>& params) {
    loginDialog_ = nullptr;
    // A null params dictionary is replaced by an empty one.
    auto answer = params ? params : NSDictionary::dictionary();
    if (!answer->containsKey("expires_in")) {
        // Copied so that the caller's dictionary is not changed.
        answer = answer->mutableCopy();
        const double seconds = expirationDate ? expirationDate->timeIntervalSinceNow() : 0;
        // Fills "expires_in" from the dialog's date, e.g. 3600 s gives "3600.000000", which
        // hasReadableLifetime accepts. No date gives "0.000000".
        answer->setObject(NSString::stringWithFormat("%f", seconds), "expires_in");
    }
    // An answer without this run's nonce fails as LoginNotCancelled instead of yielding a token.
    if (!carriesLoginNonce(answer)) {
        // The page's answer must come back with this run's client state, like any other login answer.
        handleAuthorizationCallbacks(std::nullopt,
                                     NSDictionary::with({{"error", FBErrorLoginFailedReasonLoginNotCancelled}}),
                                     FBSessionLoginTypeWebView);
        return true;
    }
    handleAuthorizationCallbacks(accessToken, answer, FBSessionLoginTypeWebView);
    return true;
}

bool FBSession::fbDialogNotLogin(bool cancelled) {
    // The dialog is released before the failure is handled.
    loginDialog_ = nullptr;
    handleAuthorizationCallbacks(std::nullopt,
                                 NSDictionary::with({{"error", cancelled ? FBErrorLoginFailedReasonInlineCancelledValue
                                                                         : FBErrorLoginFailedReasonLoginNotCancelled}}),
                                 FBSessionLoginTypeWebView);
    return true;
}

void FBSession::handleDidBecomeActive() {
    // Becoming active without an answer counts as a cancel for a pending app or Safari login.
    authorizeRequestWasImplicitlyCancelled();
    if (auto bridge = FBAppBridge::sharedInstanceIfAvailable()) bridge->handleDidBecomeActive();
}

std::shared_ptr<NSError> FBSession::sdkSurfacedErrorForNativeLoginError(const std::shared_ptr<NSError>& error) {
    // Only "com.facebook.Facebook.platform" errors are rewritten into the ".login" domain, with
    // the same code and userInfo. Any other error, or null, is returned unchanged.
    if (!error || error->domain() != "com.facebook.Facebook.platform") return error;
    return NSError::errorWithDomain("com.facebook.Facebook.platform.login", error->code(), error->userInfo());
}

void FBSession::authorizeRequestWasImplicitlyCancelled() {
    // States with no login under way are ignored.
    if (state_ == FBSessionStateCreated || state_ == FBSessionStateClosedLoginFailed || state_ == FBSessionStateClosed)
        return;
    // There must be a pending app or Safari request. The web-view dialog reports its own cancel
    // through fbDialogNotLogin.
    if (loginTypeOfPendingOpenUrlCallback_ == FBSessionLoginTypeNone ||
        loginTypeOfPendingOpenUrlCallback_ == FBSessionLoginTypeWebView)
        return;
    if (state_ == FBSessionStateCreatedOpening) {
        // An opening session closes, while an open one ends its reauthorisation as a user cancel.
        close();
    } else if (isOpen()) {
        callReauthorizeHandlerAndClearState(
            errorLoginFailedWithReason(FBErrorReauthorizeFailedReasonUserCancelled, "", nullptr), true);
    }
    // Cleared so that a later activation does not cancel the same request again.
    loginTypeOfPendingOpenUrlCallback_ = FBSessionLoginTypeNone;
}

std::shared_ptr<NSArray> FBSession::declinedPermissionsForRequestedPermissions(
    const std::shared_ptr<NSArray>& requestedPermissions, const std::shared_ptr<NSArray>& grantedPermissions,
    const std::shared_ptr<NSArray>& declinedPermissions) {
    // Starts from a copy of the given declined list, removes anything granted, then adds each
    // requested permission that was not granted. basic_info and public_profile are never added.
    // Example: requested ["email","user_likes","public_profile"] with granted ["email"] and no
    // declined list gives ["user_likes"].
    auto declined = declinedPermissions ? declinedPermissions->mutableCopy() : NSArray::array();
    if (grantedPermissions)
        for (const Value& p : *grantedPermissions) declined->removeObject(p);
    if (requestedPermissions) {
        for (const Value& p : *requestedPermissions) {
            if (grantedPermissions && grantedPermissions->containsObject(p)) continue;
            if (declined->containsObject(p) || p == Value("basic_info") || p == Value("public_profile")) continue;
            declined->addObject(p);
        }
    }
    return declined;
}
