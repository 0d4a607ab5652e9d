// The photo-site account of the whole application, held by its delegate: one API context with the
// application's key and the stored token pair, one request for account-level calls, and the sign-in
// announcement. The application's AppDelegate derives from FlickrAppDelegate, so this folder never
// needs the application's own.
//
//   auto account = FlickrAppDelegate::sharedDelegate();     // the application's delegate
//   account->flickrContext()->OAuthToken();                  // signed in when set
//   NSNotificationCenter::defaultCenter()->addObserver(me, handler, "FlickrUserAuthorizedNotification", nullptr);
#pragma once

#include <UIKit/UIApplication.h>
#include <UIKit/UIWindow.h>
#include <flickrapi/FLFlickrAPIContext.h>
#include <flickrapi/FLFlickrAPIRequest.h>

#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kFlickrUserAuthorizedNotification = "FlickrUserAuthorizedNotification";
// Posted when the site refuses or garbles the access token of a sign-in, so a share waiting on it can end.
inline constexpr const char* kFlickrUserAuthorizationFailedNotification = "FlickrUserAuthorizationFailedNotification";
// Where the token pair is kept (keychain accounts; older versions used defaults keys of these names).
inline constexpr const char* kFlickrOAuthTokenKey = "FlickrOAuthToken";
inline constexpr const char* kFlickrOAuthTokenSecretKey = "FlickrOAuthTokenSecret";

// The step a request is in, kept as its session info and told apart by identity, not by name.
class FlickrStepTag : public NSObject {
public:
    explicit FlickrStepTag(std::string name) : name_(std::move(name)) {}
    std::string description() const override { return name_; }

private:
    std::string name_;
};
const Value& kFetchRequestTokenStep();
const Value& kUploadImageStep();
const Value& kSetImagePropertiesStep();
const Value& kGetAccessTokenStep();
const Value& kCheckTokenStep();
// True when info holds that very tag.
bool isFlickrStep(const Value& info, const Value& step);

class FlickrAppDelegate : public UIResponder, public UIApplicationDelegate, public FLFlickrAPIRequestDelegate {
public:
    static Class objcClass();  // "FlickrAppDelegate"
    FlickrAppDelegate();
    // The application's delegate when it holds the account; null otherwise.
    static std::shared_ptr<FlickrAppDelegate> sharedDelegate();

    // Made on first use with the key and secret of SharingSettings and, when both are stored, the pair.
    std::shared_ptr<FLFlickrAPIContext> flickrContext();
    // Made on first use on the context, this delegate its delegate, the default time-out.
    std::shared_ptr<FLFlickrAPIRequest> flickrRequest();
    const std::string& flickrUserName() const { return flickrUserName_; }
    void setFlickrUserName(std::string name) { flickrUserName_ = std::move(name); }
    // Both non-empty: on the context and in the keychain. Otherwise both cleared from the context and
    // removed from storage.
    void setAndStoreFlickrAuthToken(const std::optional<std::string>& token, const std::optional<std::string>& secret);

    bool didObtainOAuthAccessToken(FLFlickrAPIRequest& request, const std::string& token, const std::string& secret,
                                   const std::string& userFullName, const std::string& userName, const std::string& userNSID) override;
    bool didCompleteWithResponse(FLFlickrAPIRequest& request, const std::shared_ptr<NSDictionary>& response) override;
    // A token check that the site itself refused signs the account out; a lost connection or a
    // time-out does not.
    bool didFailWithError(FLFlickrAPIRequest& request, const std::shared_ptr<NSError>& error) override;

private:
    std::shared_ptr<FLFlickrAPIContext> context_;
    std::shared_ptr<FLFlickrAPIRequest> request_;
    std::string flickrUserName_;
};
