/*
 * Models one exchange with the Facebook application or one inbound link, identified by an ID that
 * equality and hashing use, and carrying an access token, app link data, dialog data or an error.
 * handleOpenURL routes an inbound URL first to the shared bridge, whose fallback turns "auth3"
 * answers into session openings, then to the session's own login handling, then to a token from an
 * answer to the pending login, and last to app-link parsing, reporting through the application's
 * handler. FBAppLinkData is built from plain query parameters or from al_applink_data and
 * fb_applink_args payloads, and each inbound link is logged as an implicit app event.
 * openDeferredAppLink asks the Graph API, once per app ID, for a deferred link and opens it only
 * on one of the application's schemes.
 */
#include "facebook/FBAppCall.h"

#include <cmath>

#include "Foundation/NSString.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "dispatch/dispatch.h"
#include "facebook/FBAppBridge.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBError.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequest.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionUtility.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// Null when the key is absent or its text does not form a URL.
std::shared_ptr<NSURL> urlIn(const std::shared_ptr<NSDictionary>& d, const char* key) {
    auto text = FBUtility::stringForKey(d, key);
    return text ? NSURL::URLWithString(*text) : nullptr;
}

// Null when the text is absent; "a,b" gives ["a","b"].
std::shared_ptr<NSArray> splitOnCommas(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    auto list = NSArray::array();
    for (const std::string& part : NSString::componentsSeparatedByString(*text, ",")) list->addObject(part);
    return list;
}

void addString(const std::shared_ptr<NSDictionary>& d, const char* key, const std::optional<std::string>& value) {
    if (value) d->setObject(*value, key);
}

}  // namespace

// ---- FBAppLinkData

std::shared_ptr<FBAppLinkData> FBAppLinkData::initWithURL(const std::shared_ptr<NSURL>& url) {
    // Only target URL and action lists are read here; arguments_ and ref_ stay unset.
    auto data = std::make_shared<FBAppLinkData>();
    auto params = FBUtility::queryParamsDictionaryFromFBURL(url);
    data->originalURL_ = url;
    data->originalQueryParameters_ = params;
    data->targetURL_ = urlIn(params, "target_url");
    data->actionIDs_ = splitOnCommas(FBUtility::stringForKey(params, "fb_action_ids"));
    data->actionTypes_ = splitOnCommas(FBUtility::stringForKey(params, "fb_action_types"));
    return data;
}

std::shared_ptr<FBAppLinkData> FBAppLinkData::initWithURL(const std::shared_ptr<NSURL>& url,
                                                          const std::shared_ptr<NSURL>& targetURL,
                                                          const std::shared_ptr<NSDictionary>& originalParams,
                                                          const std::shared_ptr<NSDictionary>& arguments) {
    auto data = std::make_shared<FBAppLinkData>();
    data->originalURL_ = url;
    data->targetURL_ = targetURL;
    data->originalQueryParameters_ = originalParams;
    data->arguments_ = arguments;
    return data;
}

std::shared_ptr<FBAppLinkData> FBAppLinkData::initWithURL(
    const std::shared_ptr<NSURL>& url, const std::shared_ptr<NSURL>& targetURL, const std::optional<std::string>& ref,
    const std::optional<std::string>& userAgent, const std::shared_ptr<NSDictionary>& refererData,
    const std::shared_ptr<NSDictionary>& originalParams) {
    // Reuses the four-argument form with no arguments, then adds the referral fields.
    auto data = initWithURL(url, targetURL, originalParams, nullptr);
    data->ref_ = ref;
    data->userAgent_ = userAgent;
    data->refererData_ = refererData;
    return data;
}

std::shared_ptr<FBAppLinkData> FBAppLinkData::createFromURL(const std::shared_ptr<NSURL>& url) {
    // Null for a null URL or for data that isValid rejects.
    if (!url) return nullptr;
    auto data = initWithURL(url);
    return data->isValid() ? data : nullptr;
}

// Arguments alone do not make the data valid; one of these four must be set.
bool FBAppLinkData::isValid() const { return targetURL_ || actionTypes_ || actionIDs_ || ref_; }

std::string FBAppLinkData::description() const {
    std::string text = NSString::stringWithFormat("<%@: %p", className(), static_cast<const void*>(this));
    if (targetURL_) text += NSString::stringWithFormat(", targetURL: %@", targetURL_->absoluteString());
    if (ref_) text += NSString::stringWithFormat("\n ref: %@", *ref_);
    if (actionIDs_) text += NSString::stringWithFormat("\n actionIDs: %@", actionIDs_->description());
    if (actionTypes_) text += NSString::stringWithFormat("\n actionTypes: %@", actionTypes_->description());
    return text + ">";
}

// ---- FBAppCall: the value

std::shared_ptr<FBAppCall> FBAppCall::init() { return initWithID(std::nullopt, true, std::nullopt, std::nullopt); }

std::shared_ptr<FBAppCall> FBAppCall::init(bool enforceScheme) {
    return initWithID(std::nullopt, enforceScheme, std::nullopt, std::nullopt);
}

// With enforceScheme, the scheme built from the app ID and suffix must be registered, or the error
// is logged once and null returned, so callers must check for null.
std::shared_ptr<FBAppCall> FBAppCall::initWithID(const std::optional<std::string>& ID, bool enforceScheme,
                                                 const std::optional<std::string>& appID,
                                                 const std::optional<std::string>& urlSchemeSuffix) {
    if (enforceScheme) {
        const std::string scheme = FBSettings::defaultURLSchemeWithAppID(appID, urlSchemeSuffix);
        if (!FBUtility::isRegisteredURLScheme(scheme)) {
            FBLogger::singleShotLogEntry(
                FBLoggingBehaviorDeveloperErrors,
                "Invalid use of FBAppCall, %@ is not registered as a URL Scheme. Did you set '%@' in your plist?",
                scheme, "FacebookUrlSchemeSuffix");
            return nullptr;
        }
    }
    auto call = std::make_shared<FBAppCall>();
    // An absent or empty ID gets a new UUID.
    call->ID_ = ID && !ID->empty() ? *ID : FBUtility::newUUIDString();
    return call;
}

bool FBAppCall::isValid() const {
    // A call is valid with a non-empty ID, provided any attached dialog or app link data is valid
    // too.
    return !ID_.empty() && (!dialogData_ || dialogData_->isValid()) && (!appLinkData_ || appLinkData_->isValid());
}

bool FBAppCall::isEqualToAppCall(const std::shared_ptr<const FBAppCall>& other) const {
    // Calls are the same when they share an ID, consistent with isEqual and hash.
    return other && (other.get() == this || other->ID_ == ID_);
}

bool FBAppCall::isEqual(const NSObject& other) const {
    if (&other == this) return true;
    const auto* call = dynamic_cast<const FBAppCall*>(&other);
    return call && call->ID_ == ID_;
}

size_t FBAppCall::hash() const { return std::hash<std::string>()(ID_); }

std::string FBAppCall::description() const {
    std::string text = NSString::stringWithFormat("<%@: %p, ID: %@", className(), static_cast<const void*>(this), ID_);
    if (accessTokenData_) text += NSString::stringWithFormat("\n accesstoken: %@", accessTokenData_->description());
    if (appLinkData_) text += NSString::stringWithFormat("\n appLinkData: %@", appLinkData_->description());
    if (dialogData_) text += NSString::stringWithFormat("\n dialogData: %@", dialogData_->description());
    return text + "\n>\n";
}

// Only calls with app link data are logged; referral fields missing from the referer data are left
// out.
void FBAppCall::logInboundAppLinkEvent() const {
    if (!appLinkData_) return;
    auto params = NSDictionary::dictionary();
    if (const auto& target = appLinkData_->targetURL()) {
        params->setObject(target->absoluteString(), "targetURL");
        params->setObject(target->host(), "targetURLHost");
    }
    const auto& referer = appLinkData_->refererData();
    addString(params, "referralTargetURL", FBUtility::stringForKey(referer, "target_url"));
    addString(params, "referralURL", FBUtility::stringForKey(referer, "url"));
    addString(params, "referralAppName", FBUtility::stringForKey(referer, "app_name"));
    if (const auto& input = appLinkData_->originalURL()) {
        params->setObject(input->absoluteString(), "inputURL");
        params->setObject(input->scheme(), "inputURLScheme");
    }
    FBAppEvents::logImplicitEvent(FBAppEventNameFBAppLinkInbound, std::nullopt, params, nullptr);
}

// ---- Inbound URLs

bool FBAppCall::handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication) {
    // The shorter overloads pass a null session or handler; the full form then resolves the active
    // session.
    return handleOpenURL(url, sourceApplication, std::shared_ptr<FBSession>(), FBAppCallHandler());
}

bool FBAppCall::handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                              const FBAppCallHandler& handler) {
    return handleOpenURL(url, sourceApplication, std::shared_ptr<FBSession>(), handler);
}

bool FBAppCall::handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                              const std::shared_ptr<FBSession>& session) {
    return handleOpenURL(url, sourceApplication, session, FBAppCallHandler());
}

namespace {

// A native login answered through the bridge ("auth3") opens the session; every other answer goes to the
// application's handler.
FBAppCallHandler bridgeFallback(const std::shared_ptr<FBSession>& session, const FBAppCallHandler& handler) {
    return [session, handler](const std::shared_ptr<FBAppCall>& call) {
        if (!call) return;
        // Only an "auth3" answer is a login; a call without dialog data or with another method
        // goes to the handler.
        if (!call->dialogData() || call->dialogData()->method() != "auth3") {
            if (handler) handler(call);
            return;
        }
        const auto results = call->dialogData()->results();
        // Without results the expiry is built from nullopt.
        const auto expiry = FBUtility::expirationDateFromExpirationUnixTimeString(
            results ? std::optional<std::string>(results->objectForKey("expires").stringValue()) : std::nullopt);
        const auto userID = FBSessionUtility::userIDFromSignedRequest(FBUtility::stringForKey(results, "signed_request"));
        std::shared_ptr<NSArray> permissions;
        if (results) {
            const Value granted = results->objectForKey("permissions");
            // Permissions may arrive as an array or as a comma-separated string.
            permissions = granted.array() ? granted.array() : splitOnCommas(FBUtility::stringForKey(results, "permissions"));
        }
        auto token = FBAccessTokenData::createTokenFromString(FBUtility::stringForKey(results, "access_token"), permissions, nullptr,
                                                              expiry, FBSessionLoginTypeFacebookApp, std::nullopt,
                                                              std::nullopt, std::nullopt, userID);
        // invokeHandler returns true for any token, handler or not, so the error below is reached
        // only when no token could be built.
        if (FBAppCall::tryOpenSession(session, token) || FBAppCall::invokeHandler(handler, token, nullptr)) return;
        std::shared_ptr<NSDictionary> userInfo;
        // The native login error is surfaced under inner_error_object when a conversion exists.
        if (auto inner = FBSession::sdkSurfacedErrorForNativeLoginError(call->error()))
            userInfo = NSDictionary::with({{"inner_error_object", Value(inner)}});
        FBAppCall::invokeHandler(handler,
                                 NSError::errorWithDomain(FacebookSDKDomain, FBErrorLoginFailedOrCancelled, userInfo));
    };
}

// The web login's timing, sent back by the login page, goes out as an implicit event.
void logWebLoginTiming(const std::shared_ptr<NSURL>& url) {
    // The "e2e" value must decode to a JSON object; the current time in milliseconds is added
    // under "close" before logging.
    auto e2e = FBUtility::stringForKey(FBUtility::queryParamsDictionaryFromFBURL(url), "e2e");
    if (!e2e) return;
    auto timing = FBUtility::simpleJSONDecode(e2e).dictionary();
    if (!timing) return;
    timing = timing->mutableCopy();
    timing->setObject(static_cast<int64_t>(FBUtility::currentTimeInMilliseconds()), "close");
    auto text = FBUtility::simpleJSONEncode(timing);
    if (!text) return;
    FBAppEvents::logImplicitEvent(FBAppEventNameFBDialogsWebLoginCompleted, std::nullopt,
                                  NSDictionary::with({{"fb_web_login_e2e", *text}, {"app_id", FBSettings::defaultAppID()}}),
                                  nullptr);
}

}  // namespace

bool FBAppCall::handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                              const std::shared_ptr<FBSession>& givenSession, const FBAppCallHandler& handler) {
    // A null URL is never handled.
    if (!url) return false;
    const auto session = givenSession ? givenSession : FBSession::activeSessionIfExists();
    // The source application is recorded before any routing.
    FBAppEvents::setSourceApplication(sourceApplication, url);
    // The bridge gets the caller's session, possibly null, for its app ID and suffix; the fallback
    // gets the resolved session.
    if (auto bridge = FBAppBridge::sharedInstanceIfAvailable();
        bridge && bridge->handleOpenURL(url, sourceApplication, givenSession, bridgeFallback(session, handler)))
        return true;
    // Logged for every URL the bridge did not take.
    logWebLoginTiming(url);

    // Judged before the session consumes its pending login: only the answer to that login, with its
    // nonce, may open a session below. Any application can open this scheme.
    const bool answersPendingLogin = session && session->isAnswerToPendingLogin(url);
    // The session handles its own login answers first.
    if (session && session->handleOpenURL(url)) return true;
    std::shared_ptr<FBAccessTokenData> token;
    // A token is built only for the answer to the pending login; it opens the session only for an
    // open-session response, otherwise it goes to the handler below.
    if (answersPendingLogin) {
        token = FBAccessTokenData::createTokenFromFacebookURL(url, FBSettings::defaultAppID(),
                                                              FBSettings::defaultUrlSchemeSuffix());
        if (FBSessionUtility::isOpenSessionResponseURL(url) && tryOpenSession(session, token)) return true;
    }
    // Returns false when the URL gave neither a token nor valid app link data.
    return invokeHandler(handler, token, FBAppLinkData::createFromURL(url));
}

void FBAppCall::handleDidBecomeActive() { handleDidBecomeActiveWithSession(nullptr); }

void FBAppCall::handleDidBecomeActiveWithSession(const std::shared_ptr<FBSession>& session) {
    // Pending bridge calls are cancelled first, then the given session, then the active session if
    // it differs, so no session is notified twice.
    if (auto bridge = FBAppBridge::sharedInstanceIfAvailable()) bridge->handleDidBecomeActive();
    if (session) session->handleDidBecomeActive();
    auto active = FBSession::activeSessionIfExists();
    if (active && active != session) active->handleDidBecomeActive();
}

// ---- App links

std::shared_ptr<FBAppCall> FBAppCall::appCallFromURL(const std::shared_ptr<NSURL>& url) {
    // al_applink_data takes precedence over fb_applink_args; the latter needs version 2 and a
    // bridge_args method of "applink", and anything else gives null.
    auto params = FBUtility::queryParamsDictionaryFromFBURL(url);
    if (!params) return nullptr;
    if (auto v1 = FBUtility::stringForKey(params, "al_applink_data")) {
        auto data = FBUtility::simpleJSONDecode(v1).dictionary();
        return data ? appCallFromApplinkData(url, data, params) : nullptr;
    }
    if (auto v2 = FBUtility::stringForKey(params, "fb_applink_args")) {
        auto args = FBUtility::simpleJSONDecode(v2).dictionary();
        if (!args) return nullptr;
        const NSInteger version = args->objectForKey("version").integerValue();
        const Value bridgeArgs = args->objectForKey("bridge_args");
        if (version != 2 || bridgeArgs["method"] != Value("applink")) return nullptr;
        return appCallFromApplinkArgs_v2(url, args, FBUtility::stringForKey(params, "fb_click_time_utc"), params);
    }
    return nullptr;
}

std::shared_ptr<FBAppCall> FBAppCall::appCallFromApplinkData(const std::shared_ptr<NSURL>& url,
                                                             const std::shared_ptr<NSDictionary>& applinkData,
                                                             const std::shared_ptr<NSDictionary>& originalQueryParameters) {
    // The scheme check is skipped, so a link is parsed whatever schemes are registered; it is
    // logged at once.
    auto call = init(false);
    call->appLinkData_ = FBAppLinkData::initWithURL(url, urlIn(applinkData, "target_url"), FBUtility::stringForKey(applinkData, "ref"),
                                                    FBUtility::stringForKey(applinkData, "user_agent"),
                                                    applinkData->objectForKey("referer_data").dictionary(),
                                                    originalQueryParameters);
    call->logInboundAppLinkEvent();
    return call;
}

std::shared_ptr<FBAppCall> FBAppCall::appCallFromApplinkArgs_v2(const std::shared_ptr<NSURL>& url,
                                                                const std::shared_ptr<NSDictionary>& applinkArgs,
                                                                const std::optional<std::string>& createTimeUTC,
                                                                const std::shared_ptr<NSDictionary>& originalQueryParameters) {
    auto call = init(false);
    // method_args are copied; fb_click_time_utc is added as tap_time_utc, and target_url is read
    // from these arguments.
    auto given = applinkArgs ? applinkArgs->objectForKey("method_args").dictionary() : nullptr;
    auto arguments = given ? given->mutableCopy() : NSDictionary::dictionary();
    if (createTimeUTC) arguments->setObject(*createTimeUTC, "tap_time_utc");
    call->appLinkData_ =
        FBAppLinkData::initWithURL(url, urlIn(arguments, "target_url"), originalQueryParameters, arguments);
    call->logInboundAppLinkEvent();
    return call;
}

// ---- Reporting

bool FBAppCall::tryOpenSession(const std::shared_ptr<FBSession>& givenSession,
                               const std::shared_ptr<FBAccessTokenData>& accessToken) {
    // A null token opens nothing and returns false.
    if (!accessToken) return false;
    auto session = givenSession ? givenSession : FBSession::activeSession();
    // A closed or failed active session is replaced by a new one, set active before the token is
    // applied.
    if (session == FBSession::activeSessionIfExists() &&
        (session->state() == FBSessionStateClosed || session->state() == FBSessionStateClosedLoginFailed)) {
        session = FBSession::init();
        FBSession::setActiveSession(session);
    }
    return session->openFromAccessTokenData(accessToken, nullptr, false);
}

bool FBAppCall::invokeHandler(const FBAppCallHandler& handler, const std::shared_ptr<FBAccessTokenData>& accessToken,
                              const std::shared_ptr<FBAppLinkData>& appLinkData) {
    // false only when there is nothing to report; with no handler, or an unregistered scheme
    // below, the URL still counts as handled.
    if (!accessToken && !appLinkData) return false;
    if (!handler) return true;
    auto call = init();
    if (!call) return true;  // the scheme is not registered, which was logged
    call->accessTokenData_ = accessToken;
    call->appLinkData_ = appLinkData;
    if (appLinkData) call->logInboundAppLinkEvent();
    handler(call);
    return true;
}

void FBAppCall::invokeHandler(const FBAppCallHandler& handler, const std::shared_ptr<NSError>& error) {
    if (!handler) return;
    // Without a registered scheme no call can be built and the error is not reported.
    auto call = init();
    if (!call) return;
    call->error_ = error;
    handler(call);
}

// ---- Deferred app link

namespace {

void reportOnMain(const FBAppLinkFallbackHandler& handler, const std::shared_ptr<NSError>& error) {
    if (!handler) return;
    // The handler always runs later on the main queue, never inside the caller.
    dispatch_async(dispatch_get_main_queue(), [handler, error] { handler(error); });
}

// The link's URL with the click time, when it may be opened: the application's own schemes only, so
// that the service's answer cannot send the user elsewhere.
std::shared_ptr<NSURL> deferredLinkURL(const Value& result) {
    const Value link = result["applink_url"];
    const std::string* text = link.string();
    if (!text) return nullptr;
    auto url = NSURL::URLWithString(*text);
    if (!url) return nullptr;
    if (const Value clickTime = result["click_time"]; clickTime.string() || clickTime.isNumber()) {
        url = NSURL::URLWithString(NSString::stringWithFormat("%@%@fb_click_time_utc=%@", *text,
                                                              url->query().empty() ? "?" : "&", clickTime.stringValue()));
        if (!url) return nullptr;
    }
    // A scheme not registered by this application is refused and logged once.
    if (!FBUtility::isRegisteredURLScheme(url->scheme())) {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "FBAppCall: a deferred app link of the scheme '%@' is not one of this application's",
                                     url->scheme());
        return nullptr;
    }
    return url;
}

}  // namespace

void FBAppCall::openDeferredAppLink(const FBAppLinkFallbackHandler& handler) {
    const std::string appID = FBSettings::defaultAppID();
    const std::string key = NSString::stringWithFormat(FBLastDeferredAppLink, appID);
    // A stored date under the app's key means the request was already answered; the handler then
    // gets a null error.
    if (NSUserDefaults::standardUserDefaults()->objectForKey(key)) {
        reportOnMain(handler, nullptr);
        return;
    }
    auto request = FBGraphObject::graphObject();
    request->setObject("DEFERRED_APP_LINK", "event");
    if (auto attribution = FBUtility::attributionID()) request->setObject(*attribution, "attribution");
    if (auto advertiser = FBUtility::advertiserID()) request->setObject(*advertiser, "advertiser_id");
    FBUtility::updateParametersWithEventUsageLimitsAndBundleInfo(request, true);
    // POST to "<appID>/activities" with no session, carrying attribution and advertiser IDs when
    // available.
    FBRequest::initForPostWithSession(nullptr, NSString::stringWithFormat("%@/activities", appID), request)
        ->startWithCompletionHandler([handler, key](const std::shared_ptr<FBRequestConnection>&, const Value& result,
                                                    const std::shared_ptr<NSError>& error) {
            if (!error) {
                auto defaults = NSUserDefaults::standardUserDefaults();
                // The date is stored on any successful answer, so later calls do not ask again
                // even when no link came back.
                defaults->setObject(Value(NSDate::date()), key);
                defaults->synchronize();
                auto application = UIApplication::sharedApplication();
                if (auto url = deferredLinkURL(result); url && application->canOpenURL(url)) {
                    // An opened link ends the request without calling the handler.
                    application->openURL(url);
                    return;
                }
            }
            // The handler gets the request error, or null when the answer succeeded but held no
            // usable link.
            reportOnMain(handler, error);
        });
}
