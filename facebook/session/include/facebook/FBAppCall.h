// One exchange with the Facebook application, and the entry point for every URL the application is
// opened with: app-bridge answers, login answers, app links and deferred app links.
//
//   // in the application delegate:
//   bool handled = FBAppCall::handleOpenURL(url, sourceApplication, [](const std::shared_ptr<FBAppCall>& call) {
//       if (call->appLinkData()) show(call->appLinkData()->targetURL());
//   });
//   FBAppCall::handleDidBecomeActive();    // when the application becomes active
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "facebook/FBAccessTokenData.h"
#include "facebook/FBDialogsData.h"

class FBAppCall;
class FBSession;

// Receives a finished call (answer, app link, token or error).
using FBAppCallHandler = std::function<void(const std::shared_ptr<FBAppCall>& call)>;
// Receives the outcome of a deferred app-link fetch; none when there was nothing to report.
using FBAppLinkFallbackHandler = std::function<void(const std::shared_ptr<NSError>& error)>;

// Implicit events of inbound URLs.
inline constexpr const char* FBAppEventNameFBDialogsWebLoginCompleted = "fb_dialogs_web_login_dialog_complete";
inline constexpr const char* FBAppEventNameFBAppLinkInbound = "fb_al_inbound";
// The date of the last successful deferred-app-link fetch, per app id.
inline constexpr const char* FBLastDeferredAppLink = "com.facebook.sdk:lastDeferredAppLink%@";

// The data of one inbound app link.
class FBAppLinkData : public NSObject {
public:
    // A classic link: "target_url", "fb_action_ids" and "fb_action_types" (comma separated) of the URL's
    // parameters; every parameter is kept as an original query parameter.
    static std::shared_ptr<FBAppLinkData> initWithURL(const std::shared_ptr<NSURL>& url);
    // A version-2 link.
    static std::shared_ptr<FBAppLinkData> initWithURL(const std::shared_ptr<NSURL>& url,
                                                      const std::shared_ptr<NSURL>& targetURL,
                                                      const std::shared_ptr<NSDictionary>& originalParams,
                                                      const std::shared_ptr<NSDictionary>& arguments);
    // A version-1 link.
    static std::shared_ptr<FBAppLinkData> initWithURL(
        const std::shared_ptr<NSURL>& url, const std::shared_ptr<NSURL>& targetURL, const std::optional<std::string>& ref,
        const std::optional<std::string>& userAgent, const std::shared_ptr<NSDictionary>& refererData,
        const std::shared_ptr<NSDictionary>& originalParams);
    // The classic link's data when it is valid, else null.
    static std::shared_ptr<FBAppLinkData> createFromURL(const std::shared_ptr<NSURL>& url);

    const std::shared_ptr<NSURL>& targetURL() const { return targetURL_; }
    const std::shared_ptr<NSArray>& actionTypes() const { return actionTypes_; }
    const std::shared_ptr<NSArray>& actionIDs() const { return actionIDs_; }
    const std::optional<std::string>& ref() const { return ref_; }
    const std::optional<std::string>& userAgent() const { return userAgent_; }
    const std::shared_ptr<NSDictionary>& refererData() const { return refererData_; }
    const std::shared_ptr<NSDictionary>& originalQueryParameters() const { return originalQueryParameters_; }
    const std::shared_ptr<NSURL>& originalURL() const { return originalURL_; }
    const std::shared_ptr<NSDictionary>& arguments() const { return arguments_; }

    // A target URL, action types, action ids or a ref.
    bool isValid() const;
    std::string description() const override;

private:
    std::shared_ptr<NSURL> targetURL_;
    std::shared_ptr<NSArray> actionTypes_;
    std::shared_ptr<NSArray> actionIDs_;
    std::optional<std::string> ref_;
    std::optional<std::string> userAgent_;
    std::shared_ptr<NSDictionary> refererData_;
    std::shared_ptr<NSDictionary> originalQueryParameters_;
    std::shared_ptr<NSURL> originalURL_;
    std::shared_ptr<NSDictionary> arguments_;
};

class FBAppCall : public NSObject {
public:
    // No ID: a new UUID. With the scheme enforced, null (and one developer-errors log line) unless the
    // application registers "fb<appID><suffix>" (defaults from FBSettings).
    static std::shared_ptr<FBAppCall> init();
    static std::shared_ptr<FBAppCall> init(bool enforceScheme);
    static std::shared_ptr<FBAppCall> initWithID(const std::optional<std::string>& ID, bool enforceScheme,
                                                 const std::optional<std::string>& appID,
                                                 const std::optional<std::string>& urlSchemeSuffix);

    const std::string& ID() const { return ID_; }
    const std::shared_ptr<NSError>& error() const { return error_; }
    void setError(const std::shared_ptr<NSError>& error) { error_ = error; }
    const std::shared_ptr<FBDialogsData>& dialogData() const { return dialogData_; }
    void setDialogData(const std::shared_ptr<FBDialogsData>& data) { dialogData_ = data; }
    const std::shared_ptr<FBAppLinkData>& appLinkData() const { return appLinkData_; }
    void setAppLinkData(const std::shared_ptr<FBAppLinkData>& data) { appLinkData_ = data; }
    const std::shared_ptr<FBAccessTokenData>& accessTokenData() const { return accessTokenData_; }
    void setAccessTokenData(const std::shared_ptr<FBAccessTokenData>& token) { accessTokenData_ = token; }

    bool isValid() const;
    bool isEqualToAppCall(const std::shared_ptr<const FBAppCall>& other) const;
    bool isEqual(const NSObject& other) const override;
    size_t hash() const override;
    // The token shows redacted, as every description of a token record does.
    std::string description() const override;
    // The "fb_al_inbound" event with the link's target, referrer and inbound URL.
    void logInboundAppLinkEvent() const;

    // ---- Inbound URLs, in order: the app bridge, the web-login timing event, the session's own login
    // answer, a login answer for a closed active session (only the answer to that session's pending
    // login, with its nonce), and last the fallback with a token or app link. session null: the active
    // session when there is one.
    static bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication);
    static bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                              const FBAppCallHandler& handler);
    static bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                              const std::shared_ptr<FBSession>& session);
    static bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                              const std::shared_ptr<FBSession>& session, const FBAppCallHandler& handler);
    // The bridge cancels its waiting calls, then the session (and the active one, when different) gives
    // up a login through another application that has not answered.
    static void handleDidBecomeActive();
    static void handleDidBecomeActiveWithSession(const std::shared_ptr<FBSession>& session);

    // ---- App links. Null when the URL is none of the link forms, or its data does not decode.
    static std::shared_ptr<FBAppCall> appCallFromURL(const std::shared_ptr<NSURL>& url);
    static std::shared_ptr<FBAppCall> appCallFromApplinkData(const std::shared_ptr<NSURL>& url,
                                                             const std::shared_ptr<NSDictionary>& applinkData,
                                                             const std::shared_ptr<NSDictionary>& originalQueryParameters);
    static std::shared_ptr<FBAppCall> appCallFromApplinkArgs_v2(const std::shared_ptr<NSURL>& url,
                                                                const std::shared_ptr<NSDictionary>& applinkArgs,
                                                                const std::optional<std::string>& createTimeUTC,
                                                                const std::shared_ptr<NSDictionary>& originalQueryParameters);

    // ---- Reporting
    // Opens session (null: the active session; a closed active session is replaced by a new one) on the
    // token without raising; whether it opened.
    static bool tryOpenSession(const std::shared_ptr<FBSession>& session,
                               const std::shared_ptr<FBAccessTokenData>& accessToken);
    // NO with neither token nor link data; YES without a handler; else a call carrying them goes to it.
    static bool invokeHandler(const FBAppCallHandler& handler, const std::shared_ptr<FBAccessTokenData>& accessToken,
                              const std::shared_ptr<FBAppLinkData>& appLinkData);
    static void invokeHandler(const FBAppCallHandler& handler, const std::shared_ptr<NSError>& error);

    // ---- Deferred app link: once per app id, asks the service for a link tapped before the install and
    // opens it when it is one of the application's own URL schemes. The handler (required) hears of
    // everything else, always later on the main queue.
    static void openDeferredAppLink(const FBAppLinkFallbackHandler& handler);

private:
    std::string ID_;
    std::shared_ptr<NSError> error_;
    std::shared_ptr<FBDialogsData> dialogData_;
    std::shared_ptr<FBAppLinkData> appLinkData_;
    std::shared_ptr<FBAccessTokenData> accessTokenData_;
};
