/*
 * Shares a photo to Flickr through the API context held by the app delegate. SharePhoto stores the
 * image and the completion block, then uploads at once if the context holds a non-empty OAuth
 * token; otherwise it fetches a request token first. Once the request token arrives, an
 * authorisation page is shown in a web view over the parent controller. Its callback is caught in
 * shouldStartLoadWithRequest, checked against the held token and passed to the account's own
 * request for the access token, while a notification observer waits for a refusal.
 * FlickrAuthorized, which the editor reaches through the runtime, closes the page and uploads.
 * Each call stores its step in the request's session info, so the delegate callbacks can tell an
 * upload, a title update and a token fetch apart.
 */
#include "sharing/FlickrPhotoSharer.h"

#include <Foundation/NSInputStream.h>
#include <Foundation/NSStream.h>
#include <UIKit/UIScreen.h>

#include "sharing/FlickrAccount.h"
#include "sharing/SharingSupport.h"
#include "sharing/SignInCallbacks.h"

namespace sharing {

// Zooms the page so its content width fills the web view. For example, a 980-point page in a
// 320-point view gets a scale of about 0.33. A page whose content width is zero keeps its zoom.
// Clipping is turned on and scrolling off, so the page stays fixed in its frame.
void fitSignInPageToWidth(UIWebView& webView) {
    auto scroll = webView.scrollView();
    if (!scroll) return;
    const float content = static_cast<float>(scroll->contentSize().width);
    if (content > 0) scroll->setZoomScale(static_cast<float>(webView.frame().size.width) / content, false);
    webView.setClipsToBounds(true);
    scroll->setScrollEnabled(false);
}

// Builds an error in the sharing domain whose localized description is the given text.
std::shared_ptr<NSError> sharingError(NSInteger code, const std::string& description) {
    return NSError::errorWithDomain(kSharingErrorDomain, code, NSDictionary::with({{NSLocalizedDescriptionKey, description}}));
}

}  // namespace sharing

namespace {

// Returns null when there is no app delegate, and every caller treats that as "no account".
std::shared_ptr<FLFlickrAPIContext> sharedContext() {
    auto account = FlickrAppDelegate::sharedDelegate();
    return account ? account->flickrContext() : nullptr;
}

// True only for a token that is present and non-empty. SharePhoto uses it to choose between
// uploading now and signing in.
bool hasToken(const std::shared_ptr<FLFlickrAPIContext>& context) {
    return context && context->OAuthToken() && !context->OAuthToken()->empty();
}

// Used only to label log lines.
std::string stepName(const FLFlickrAPIRequest& request) { return request.sessionInfo().description(); }

void setIdleTimerDisabled(bool disabled) { UIApplication::sharedApplication()->setIdleTimerDisabled(disabled); }

}  // namespace

// The class is registered once, with PhotoSharer as its superclass. The added FlickrAuthorized:
// method forwards to the C++ method only when the receiver really is a FlickrPhotoSharer; any
// other receiver is ignored.
Class FlickrPhotoSharer::objcClass() {
    static Class cls = [] {
        Class c = objc_registerNativeClass<FlickrPhotoSharer>("FlickrPhotoSharer", PhotoSharer::objcClass());
        // The editor resumes a share through the runtime, knowing the sharer only by its class name.
        class_addMethod(c, "FlickrAuthorized:", std::function<void(NSObject&, bool)>([](NSObject& self, bool authorized) {
                            if (auto* s = dynamic_cast<FlickrPhotoSharer*>(&self)) s->FlickrAuthorized(authorized);
                        }));
        return c;
    }();
    return cls;
}

// Registers the class before any runtime lookup by name can need it.
FlickrPhotoSharer::FlickrPhotoSharer() { objcClass(); }

// Drops the refusal observer so the notification centre holds no block for a sharer that is gone.
FlickrPhotoSharer::~FlickrPhotoSharer() { stopAwaitingAccessToken(); }

// Created lazily and cached, so each sharer has one request, with this sharer as its delegate and
// a 60-second timeout. With no context, nothing is cached and null is returned, so a later call
// tries again.
std::shared_ptr<FLFlickrAPIRequest> FlickrPhotoSharer::flickrRequest() {
    if (flickrRequest_) return flickrRequest_;
    auto context = sharedContext();
    if (!context) return nullptr;
    flickrRequest_ = FLFlickrAPIRequest::initWithAPIContext(context);
    flickrRequest_->setDelegate(self<FlickrPhotoSharer>());
    flickrRequest_->setRequestTimeoutInterval(60.0);
    return flickrRequest_;
}

// The block stays stored after the call, so each later call to finish reaches it again.
void FlickrPhotoSharer::finish(const std::shared_ptr<NSError>& error) {
    if (completionBlockFunc_) completionBlockFunc_(error);
}

// initBlock runs before any network step starts.
void FlickrPhotoSharer::SharePhoto(const std::shared_ptr<UIImage>& image, const std::string&, InitBlock initBlock,
                                   CompletionBlock completionBlock) {
    if (initBlock) initBlock();
    completionBlockFunc_ = std::move(completionBlock);
    photo_ = image;
    if (hasToken(sharedContext())) uploadPhoto();
    else fetchRequestToken();
}

// Clears any stored token so that the next step fetches a fresh request token. photo_ is cleared
// so that a successful authorisation ends without an upload, because FlickrAuthorized uploads only
// when a photo is pending.
void FlickrPhotoSharer::signIn() {
    auto account = FlickrAppDelegate::sharedDelegate();
    if (account && hasToken(account->flickrContext())) account->setAndStoreFlickrAuthToken(std::nullopt, std::nullopt);
    photo_ = nullptr;
    fetchRequestToken();
}

// A null request means there is no account context.
void FlickrPhotoSharer::fetchRequestToken() {
    auto request = flickrRequest();
    if (!request) {
        finish(sharing::sharingError(sharing::kSharingErrorBusy, "The photo site's account is not available"));
        return;
    }
    // The earlier step is saved so that a refused start can put it back.
    const Value previous = request->sessionInfo();
    request->setSessionInfo(kFetchRequestTokenStep());
    if (!request->fetchOAuthRequestTokenWithCallbackURL(NSURL::URLWithString(sharing::kFlickrCallbackURL))) {
        // Still busy with an earlier call: that call keeps its step, and this share ends here.
        request->setSessionInfo(previous);
        finish(sharing::sharingError(sharing::kSharingErrorBusy, "The photo site is still busy with an earlier request"));
    }
}

// Encodes the photo as a full-quality JPEG. A missing request or photo ends the share with the
// no-photo code.
void FlickrPhotoSharer::uploadPhoto() {
    auto request = flickrRequest();
    auto jpeg = photo_ ? UIImageJPEGRepresentation(photo_, 1.0) : nullptr;
    if (!request || !jpeg) {
        finish(sharing::sharingError(sharing::kSharingErrorNoPhoto, "There is no photo to upload"));
        return;
    }
    const Value previous = request->sessionInfo();
    request->setSessionInfo(kUploadImageStep());
    if (!request->uploadImageStream(NSInputStream::inputStreamWithData(jpeg), "Zavi Ziv Iva", "image/jpeg",
                                    NSDictionary::with({{"is_public", "1"}}))) {
        // The upload never started, so the screen may dim again. A reported reason is appended to
        // the message: for example "timeout" gives "The upload could not start: timeout".
        request->setSessionInfo(previous);
        setIdleTimerDisabled(false);
        const std::string why = request->uploadFailure();
        finish(sharing::sharingError(sharing::kSharingErrorBusy, "The upload could not start" + (why.empty() ? "" : ": " + why)));
        return;
    }
    // The screen is kept awake only once the upload is under way. The title-update reply, its
    // failure or a title update that cannot start lets it dim again.
    setIdleTimerDisabled(true);
}

// Shows the authorisation page with "write" permission. On an iPad the page is a centred 600 by
// 500 frame, so a 1024 by 768 parent gives an origin of (212, 134). On other devices it fills the
// parent. Any earlier page is removed first. The method returns true on every path.
bool FlickrPhotoSharer::didObtainOAuthRequestToken(FLFlickrAPIRequest&, const std::string& token, const std::string& secret) {
    auto context = sharedContext();
    if (!context) return true;
    // In memory only: the pair becomes the account once the site has authorised it.
    context->setOAuthToken(token);
    context->setOAuthTokenSecret(secret);
    auto url = context->userAuthorizationURLWithRequestToken(token, "write");
    auto parent = parentController();
    if (!url || !parent) return true;
    auto parentView = parent->view();
    const CGSize size = parentView->frame().size;
    const CGRect frame = sharing::deviceIsPad() ? CGRectMake((size.width - 600) / 2, (size.height - 500) / 2, 600, 500)
                                                : CGRectMake(0, 0, size.width, size.height);
    if (tmpWebView_) tmpWebView_->removeFromSuperview();
    tmpWebView_ = UIWebView::initWithFrame(frame);
    tmpWebView_->setDelegate(self<FlickrPhotoSharer>());
    tmpWebView_->scrollView()->setBounces(false);
    tmpWebView_->setScalesPageToFit(true);
    tmpWebView_->setContentMode(UIViewContentModeScaleToFill);
    tmpWebView_->loadRequest(NSURLRequest::requestWithURL(url));
    parentView->addSubview(tmpWebView_);
    return true;
}

// Dispatches on the step stored in the request. The upload reply carries the photo id under
// "photoid._text", and the id is empty when there is no response.
bool FlickrPhotoSharer::didCompleteWithResponse(FLFlickrAPIRequest& request, const std::shared_ptr<NSDictionary>& response) {
    NSLog("%@ %@", stepName(request), Value(response));
    if (isFlickrStep(request.sessionInfo(), kUploadImageStep())) {
        const std::string photoId = response ? Value(response).valueForKeyPath("photoid._text").stringValue() : "";
        // The photo is up: that is the share's success, whatever becomes of its title.
        auto keep = self<FlickrPhotoSharer>();
        finish(nullptr);
        // The step is switched before the call so that the reply lands in the second branch. If
        // the call does not start, no reply will come, so the idle timer is restored here.
        request.setSessionInfo(kSetImagePropertiesStep());
        const bool started = request.callAPIMethodWithPOST(
            "flickr.photos.setMeta", NSDictionary::with({{"photo_id", photoId},
                                                          {"title", "Zavi ziv Iva"},
                                                          {"description", "Uploaded from my iPhone/iPod Touch"}}));
        if (!started) setIdleTimerDisabled(false);
    } else if (isFlickrStep(request.sessionInfo(), kSetImagePropertiesStep())) {
        setIdleTimerDisabled(false);
    }
    return true;
}

// Only a failed upload or a failed request-token fetch ends the share with the error. A failed
// title update only restores the idle timer, since finish has already run for that share.
bool FlickrPhotoSharer::didFailWithError(FLFlickrAPIRequest& request, const std::shared_ptr<NSError>& error) {
    NSLog("%@ %@", stepName(request), error ? error->localizedDescription() : std::string("(null)"));
    const bool upload = isFlickrStep(request.sessionInfo(), kUploadImageStep());
    // The photo is up either way; the screen may dim again.
    if (upload || isFlickrStep(request.sessionInfo(), kSetImagePropertiesStep())) setIdleTimerDisabled(false);
    if (upload || isFlickrStep(request.sessionInfo(), kFetchRequestTokenStep())) finish(error);
    return true;
}

// Any navigation that is not the callback loads normally. The callback itself is never loaded,
// whatever its outcome. The access token is fetched by the account's own request, and this sharer
// only waits for the outcome.
std::optional<bool> FlickrPhotoSharer::shouldStartLoadWithRequest(UIWebView&, const std::shared_ptr<NSURLRequest>& request,
                                                                  UIWebViewNavigationType) {
    auto url = request ? request->URL() : nullptr;
    if (!url || !sharing::isFlickrCallback(*url)) return true;
    auto account = FlickrAppDelegate::sharedDelegate();
    auto context = sharedContext();
    const auto callback = sharing::flickrCallback(*url);
    // Only the callback for the request token this sign-in holds may complete it.
    if (!account || !callback || !context->OAuthToken() || callback->token != *context->OAuthToken()) {
        NSLog("Refused a sign-in callback that does not match this sign-in: %@", sharing::addressForLog(*url));
        return false;
    }
    auto accountRequest = account->flickrRequest();
    accountRequest->setSessionInfo(kGetAccessTokenStep());
    if (!accountRequest->fetchOAuthAccessTokenWithRequestToken(callback->token, callback->verifier)) {
        NSLog("The sign-in could not fetch its access token: the account is busy");
        signInFailed(sharing::kSharingErrorBusy, "The photo site is still busy with an earlier request");
        return false;
    }
    awaitAccessToken();
    return false;
}

// Keeps at most one observer. The block captures the sharer weakly so it does not keep it alive,
// and a refusal notification ends the sign-in.
void FlickrPhotoSharer::awaitAccessToken() {
    if (refusalObserver_) return;
    std::weak_ptr<FlickrPhotoSharer> weak = self<FlickrPhotoSharer>();
    refusalObserver_ = NSNotificationCenter::defaultCenter()->addObserverForName(
        kFlickrUserAuthorizationFailedNotification, nullptr, [weak](const NSNotification&) {
            if (auto me = weak.lock()) me->signInFailed(sharing::kSharingErrorSignInRefused, "The photo site refused the sign-in");
        });
}

// Clears the observer, so a second call does nothing. It runs from the destructor, from
// signInFailed and from FlickrAuthorized.
void FlickrPhotoSharer::stopAwaitingAccessToken() {
    if (!refusalObserver_) return;
    NSNotificationCenter::defaultCenter()->removeObserver(refusalObserver_.get());
    refusalObserver_ = nullptr;
}

// Without an access token the share cannot go on: the page goes and the share ends with the reason.
void FlickrPhotoSharer::signInFailed(NSInteger code, const std::string& reason) {
    stopAwaitingAccessToken();
    if (tmpWebView_) {
        tmpWebView_->removeFromSuperview();
        tmpWebView_ = nullptr;
    }
    // With no pending photo, a later FlickrAuthorized(true) will not upload.
    photo_ = nullptr;
    finish(sharing::sharingError(code, reason));
}

bool FlickrPhotoSharer::webViewDidFinishLoad(UIWebView& webView) {
    sharing::fitSignInPageToWidth(webView);
    return true;
}

// The page and the observer go whether or not the site authorised the sign-in. An upload follows
// only when it did and a photo is waiting, which is never the case after signIn.
void FlickrPhotoSharer::FlickrAuthorized(bool authorized) {
    stopAwaitingAccessToken();
    if (tmpWebView_) {
        tmpWebView_->removeFromSuperview();
        tmpWebView_ = nullptr;
    }
    if (authorized && photo_) uploadPhoto();
}
