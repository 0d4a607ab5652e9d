// The ways a session can log in, tried in a fixed order until one starts: the device's Facebook account,
// a switch to the Facebook application or to Safari, and the in-app login dialog. The first that starts
// owns the login; its answer comes back later through the session.
//
//   auto params = std::make_shared<FBSessionLoginStrategyParams>();
//   params->setTryIntegratedAuth(true);  params->setWebParams(webParams);
//   if (FBSessionSystemLoginStategy().tryPerformAuthorizeWithParams(params, session, logger)) ...
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionAuthLogger.h"

// What one login run may try, and the web login parameters every method of the run shares (a method
// that runs adds to them, and what it adds stays for the methods tried after it).
class FBSessionLoginStrategyParams : public NSObject {
public:
    bool tryIntegratedAuth() const { return tryIntegratedAuth_; }
    void setTryIntegratedAuth(bool value) { tryIntegratedAuth_ = value; }
    bool tryFBAppAuth() const { return tryFBAppAuth_; }
    void setTryFBAppAuth(bool value) { tryFBAppAuth_ = value; }
    bool trySafariAuth() const { return trySafariAuth_; }
    void setTrySafariAuth(bool value) { trySafariAuth_ = value; }
    bool tryFallback() const { return tryFallback_; }
    void setTryFallback(bool value) { tryFallback_ = value; }
    bool isReauthorize() const { return isReauthorize_; }
    void setIsReauthorize(bool value) { isReauthorize_ = value; }
    bool canFetchAppSettings() const { return canFetchAppSettings_; }
    void setCanFetchAppSettings(bool value) { canFetchAppSettings_ = value; }
    FBSessionDefaultAudience defaultAudience() const { return defaultAudience_; }
    void setDefaultAudience(FBSessionDefaultAudience value) { defaultAudience_ = value; }
    const std::shared_ptr<NSArray>& permissions() const { return permissions_; }
    void setPermissions(const std::shared_ptr<NSArray>& value) { permissions_ = value; }
    const std::shared_ptr<NSDictionary>& webParams() const { return webParams_; }
    void setWebParams(const std::shared_ptr<NSDictionary>& value) { webParams_ = value; }

private:
    bool tryIntegratedAuth_ = false;
    bool tryFBAppAuth_ = false;
    bool trySafariAuth_ = false;
    bool tryFallback_ = false;
    bool isReauthorize_ = false;
    bool canFetchAppSettings_ = false;
    FBSessionDefaultAudience defaultAudience_ = FBSessionDefaultAudienceNone;
    std::shared_ptr<NSArray> permissions_;
    std::shared_ptr<NSDictionary> webParams_;
};

class FBSessionLoginStrategy {
public:
    virtual ~FBSessionLoginStrategy() = default;
    // YES when this method started and owns the login from now on.
    virtual bool tryPerformAuthorizeWithParams(const std::shared_ptr<FBSessionLoginStrategyParams>& params,
                                               const std::shared_ptr<FBSession>& session,
                                               const std::shared_ptr<FBSessionAuthLogger>& logger) = 0;
    // The method's name in the login-flow log.
    virtual std::string methodName() const = 0;
};

// The device's Facebook account. When reauthorising, only for a token that came from it.
class FBSessionSystemLoginStategy : public NSObject, public FBSessionLoginStrategy {
public:
    bool tryPerformAuthorizeWithParams(const std::shared_ptr<FBSessionLoginStrategyParams>& params,
                                       const std::shared_ptr<FBSession>& session,
                                       const std::shared_ptr<FBSessionAuthLogger>& logger) override;
    std::string methodName() const override { return FBSessionAuthLoggerAuthMethodIntegrated; }
};

// The Facebook application's login page, opened in that application.
class FBSessionFacebookAppWebLoginStategy : public NSObject, public FBSessionLoginStrategy {
public:
    bool tryPerformAuthorizeWithParams(const std::shared_ptr<FBSessionLoginStrategyParams>& params,
                                       const std::shared_ptr<FBSession>& session,
                                       const std::shared_ptr<FBSessionAuthLogger>& logger) override;
    std::string methodName() const override { return FBSessionAuthLoggerAuthMethodFBApplicationWeb; }
};

// The login page in Safari.
class FBSessionSafariLoginStategy : public NSObject, public FBSessionLoginStrategy {
public:
    bool tryPerformAuthorizeWithParams(const std::shared_ptr<FBSessionLoginStrategyParams>& params,
                                       const std::shared_ptr<FBSession>& session,
                                       const std::shared_ptr<FBSessionAuthLogger>& logger) override;
    std::string methodName() const override { return FBSessionAuthLoggerAuthMethodBrowser; }
};

// Leaving the application: the Facebook application, else Safari. Needs multitasking and the
// application's own "fb" URL scheme, through which the answer comes back. Takes the name of the
// sub-method that started.
class FBSessionAppSwitchingLoginStategy : public NSObject, public FBSessionLoginStrategy {
public:
    bool tryPerformAuthorizeWithParams(const std::shared_ptr<FBSessionLoginStrategyParams>& params,
                                       const std::shared_ptr<FBSession>& session,
                                       const std::shared_ptr<FBSessionAuthLogger>& logger) override;
    std::string methodName() const override;

private:
    mutable std::mutex mutex_;
    std::string methodName_ = FBSessionAuthLoggerAuthMethodFBApplicationNative;
};

// The in-app login dialog.
class FBSessionInlineWebViewLoginStategy : public NSObject, public FBSessionLoginStrategy {
public:
    bool tryPerformAuthorizeWithParams(const std::shared_ptr<FBSessionLoginStrategyParams>& params,
                                       const std::shared_ptr<FBSession>& session,
                                       const std::shared_ptr<FBSessionAuthLogger>& logger) override;
    std::string methodName() const override { return FBSessionAuthLoggerAuthMethodFallback; }
};
