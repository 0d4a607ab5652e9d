/*
 * Signs the app in to Flickr and keeps that sign-in. Step tags are distinct objects put on a
 * request's session info and compared by identity. FlickrAppDelegate lazily builds one API
 * context, from the settings and any stored token pair, and one request that reports back to it.
 * setAndStoreFlickrAuthToken puts a token pair into the context and the token store, or clears it
 * from both. The request callbacks store a new access token and announce it, read the user name
 * from a token check, and on failures clear the pair. Each callback then empties the request's
 * session info.
 */
#include "sharing/FlickrAccount.h"

#include "sharing/SharingSettings.h"
#include "sharing/SharingSupport.h"
#include "sharing/TokenStore.h"

namespace {
// Each call makes a new object; the name only labels it.
Value stepTag(const char* name) { return Value(std::make_shared<FlickrStepTag>(name)); }
}  // namespace

const Value& kFetchRequestTokenStep() {
    // The static is made once, on first call, so each later call returns the same object and
    // identity tests match.
    static const Value tag = stepTag("kFetchRequestTokenStep");
    return tag;
}
const Value& kUploadImageStep() {
    static const Value tag = stepTag("kUploadImageStep");
    return tag;
}
const Value& kSetImagePropertiesStep() {
    static const Value tag = stepTag("kSetImagePropertiesStep");
    return tag;
}
const Value& kGetAccessTokenStep() {
    static const Value tag = stepTag("kGetAccessTokenStep");
    return tag;
}
const Value& kCheckTokenStep() {
    static const Value tag = stepTag("kCheckTokenStep");
    return tag;
}

bool isFlickrStep(const Value& info, const Value& step) {
    auto object = info.object();
    // Tags are matched by identity, not by name, and session info that holds no object never
    // matches.
    return object && object == step.object();
}

Class FlickrAppDelegate::objcClass() {
    // Registered as a subclass of the platform's UIResponder, looked up after the platform has
    // registered its classes.
    static Class cls = objc_registerNativeClass<FlickrAppDelegate>("FlickrAppDelegate", sharing::platformClass("UIResponder"));
    return cls;
}

FlickrAppDelegate::FlickrAppDelegate() { objcClass(); }

std::shared_ptr<FlickrAppDelegate> FlickrAppDelegate::sharedDelegate() {
    // Null when the application's delegate is not a FlickrAppDelegate.
    return std::dynamic_pointer_cast<FlickrAppDelegate>(UIApplication::sharedApplication()->delegate());
}

std::shared_ptr<FLFlickrAPIContext> FlickrAppDelegate::flickrContext() {
    // The settings and stored tokens are read only on the first call, and the context is reused
    // after that.
    if (context_) return context_;
    const auto& settings = SharingSettings::current();
    context_ = FLFlickrAPIContext::initWithAPIKey(settings.flickrAPIKey, settings.flickrSharedSecret);
    // An empty endpoint leaves the client's own default in place.
    if (!settings.flickrRESTEndpoint.empty()) context_->setRESTAPIEndpoint(settings.flickrRESTEndpoint);
    if (!settings.flickrUploadEndpoint.empty()) context_->setUploadEndpoint(settings.flickrUploadEndpoint);
    if (!settings.flickrAuthEndpoint.empty()) context_->setAuthEndpoint(settings.flickrAuthEndpoint);
    const auto token = sharing::storedToken(kFlickrOAuthTokenKey);
    const auto secret = sharing::storedToken(kFlickrOAuthTokenSecretKey);
    // Only a pair with both parts non-empty signs the context in; a lone token or secret leaves it
    // signed out.
    if (token && secret && !token->empty() && !secret->empty()) {
        context_->setOAuthToken(*token);
        context_->setOAuthTokenSecret(*secret);
    }
    return context_;
}

std::shared_ptr<FLFlickrAPIRequest> FlickrAppDelegate::flickrRequest() {
    if (request_) return request_;
    // One request object, with this delegate, serves every step.
    request_ = FLFlickrAPIRequest::initWithAPIContext(flickrContext());
    request_->setDelegate(self<FlickrAppDelegate>());
    return request_;
}

void FlickrAppDelegate::setAndStoreFlickrAuthToken(const std::optional<std::string>& token, const std::optional<std::string>& secret) {
    auto context = flickrContext();
    if (token && secret && !token->empty() && !secret->empty()) {
        context->setOAuthToken(*token);
        context->setOAuthTokenSecret(*secret);
        // The secret is stored only once the token has been stored; if either store fails, both
        // names are forgotten.
        if (!sharing::storeToken(kFlickrOAuthTokenKey, *token) || !sharing::storeToken(kFlickrOAuthTokenSecretKey, *secret)) {
            // Half a pair is no account: keep neither.
            sharing::forgetToken(kFlickrOAuthTokenKey);
            sharing::forgetToken(kFlickrOAuthTokenSecretKey);
        }
        return;
    }
    // A missing or empty part clears both: token "abc" with an empty secret signs out.
    context->setOAuthToken(std::nullopt);
    context->setOAuthTokenSecret(std::nullopt);
    sharing::forgetToken(kFlickrOAuthTokenKey);
    sharing::forgetToken(kFlickrOAuthTokenSecretKey);
}

bool FlickrAppDelegate::didObtainOAuthAccessToken(FLFlickrAPIRequest& request, const std::string& token, const std::string& secret,
                                                  const std::string&, const std::string& userName, const std::string&) {
    setAndStoreFlickrAuthToken(token, secret);
    flickrUserName_ = userName;
    NSNotificationCenter::defaultCenter()->postNotificationName(kFlickrUserAuthorizedNotification, self<FlickrAppDelegate>());
    // Emptying the session info stops a later callback on this request from taking it for this
    // step.
    request.setSessionInfo(Value());
    return true;
}

bool FlickrAppDelegate::didCompleteWithResponse(FLFlickrAPIRequest& request, const std::shared_ptr<NSDictionary>& response) {
    if (isFlickrStep(request.sessionInfo(), kCheckTokenStep()) && response)
        flickrUserName_ = Value(response).valueForKeyPath("user.username._text").stringValue();
    request.setSessionInfo(Value());
    return true;
}

bool FlickrAppDelegate::didFailWithError(FLFlickrAPIRequest& request, const std::shared_ptr<NSError>& error) {
    // Only an error in the API's own domain clears the pair, so an error from another domain
    // leaves the stored sign-in in place.
    if (isFlickrStep(request.sessionInfo(), kCheckTokenStep()) && error && error->domain() == FLFlickrAPIReturnedErrorDomain)
        setAndStoreFlickrAuthToken(std::nullopt, std::nullopt);
    if (isFlickrStep(request.sessionInfo(), kGetAccessTokenStep())) {
        request.setSessionInfo(Value());
        // The request pair on the context is no account: left there, the next share would upload with it.
        setAndStoreFlickrAuthToken(std::nullopt, std::nullopt);
        NSNotificationCenter::defaultCenter()->postNotificationName(kFlickrUserAuthorizationFailedNotification,
                                                                    self<FlickrAppDelegate>());
    }
    // Each callback returns true.
    return true;
}
