/*
 * Shares a photo with Instagram by handing a JPEG to the installed app through a document
 * interaction controller, after an OAuth sign-in in a web view that returns the token directly in
 * the redirect. SharePhoto keeps the image and hands it off at once when a token is stored;
 * otherwise it shows the sign-in page, which signIn instead presents modally. The redirect is
 * recognised by having no path and is checked against a random state value made for each page. A
 * token carried by the redirect is stored and then checked with a users/self request, and a
 * successful check starts the hand-off when an image is waiting. The sign-in steps share state_,
 * tmpWebView_ and signInViewController_, and closeSignIn removes the page in whichever form it was
 * shown.
 */
#include "sharing/InstagramPhotoSharer.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSOperation.h>
#include <Foundation/NSOperationQueue.h>
#include <Foundation/NSURLConnection.h>
#include <Security/SecRandom.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIScreen.h>

#include <cerrno>
#include <cstring>

#include "sharing/FlickrPhotoSharer.h"
#include "sharing/SharingSettings.h"
#include "sharing/SignInCallbacks.h"
#include "sharing/TokenStore.h"

namespace {

// Formatted with the client id and the redirect URI. With response_type=token, the access token
// comes back in the redirect itself, with no code to exchange.
constexpr const char* kAuthorizePage = "oauth/authorize/?client_id=%@&redirect_uri=%@&response_type=token&scope=likes+comments+basic";
// The web view's "frame load interrupted": a navigation the delegate refused.
constexpr NSInteger kFrameLoadInterrupted = 102;

// 16 random bytes as hex: what the redirect must bring back unchanged.
std::string newState() {
    // Returns an empty string when the random source fails. Otherwise each byte becomes two hex
    // digits, high nibble first, so 16 bytes give 32 characters; for example 0xA7 gives "a7".
    unsigned char bytes[16];
    if (SecRandomCopyBytes(kSecRandomDefault, sizeof bytes, bytes) != 0) return "";
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Query-safe form of the token: letters, digits and "-._~" as they are.
std::string escapedForQuery(const std::string& text) {
    // Every other byte becomes %XX in upper-case hex: for example "a b" gives "a%20b" and "+"
    // gives "%2B".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns the description, plus the failing address in the form addressForLog gives it when the
// error carries one. A null error gives "(null)".
std::string errorText(const std::shared_ptr<NSError>& error) {
    if (!error) return "(null)";
    const Value failing = error->userInfo() ? error->userInfo()->objectForKey(NSURLErrorFailingURLStringErrorKey) : Value();
    std::string text = error->localizedDescription();
    if (failing.string()) text += " (" + sharing::addressForLog(*failing.string()) + ")";
    return text;
}

}  // namespace

Class InstagramPhotoSharer::objcClass() {
    // Registered once, with PhotoSharer as its superclass. The constructor calls this so the class
    // exists before any runtime lookup.
    static Class cls = objc_registerNativeClass<InstagramPhotoSharer>("InstagramPhotoSharer", PhotoSharer::objcClass());
    return cls;
}

InstagramPhotoSharer::InstagramPhotoSharer() { objcClass(); }

// Reports only that a token is stored, not that the service still accepts it.
bool InstagramPhotoSharer::isLoggedIn() const { return sharing::storedToken(kInstagramOAuthTokenKey).has_value(); }

// Each call makes a fresh state, so only the redirect of the latest page is accepted. The page
// fills the screen. If the address is not valid, an empty web view is still returned.
std::shared_ptr<UIWebView> InstagramPhotoSharer::makeSignInWebView() {
    const auto& settings = SharingSettings::current();
    state_ = newState();
    authorizationURL_ = NSURL::URLWithString(settings.instagramWebBase +
                                             NSString::stringWithFormat(kAuthorizePage, settings.instagramClientID,
                                                                        sharing::kInstagramRedirectURI) +
                                             "&state=" + state_);
    auto web = UIWebView::initWithFrame(UIScreen::mainScreen()->bounds());
    web->setDelegate(self<InstagramPhotoSharer>());
    web->scrollView()->setBounces(false);
    web->setScalesPageToFit(true);
    web->setContentMode(UIViewContentModeScaleToFill);
    if (authorizationURL_) web->loadRequest(NSURLRequest::requestWithURL(authorizationURL_));
    else NSLog("The sign-in page's address is not valid; check the sharing settings");
    return web;
}

// The init and completion blocks are ignored here. Without a parent controller nothing is shown,
// though the image stays stored. closeSignIn runs first, so at most one page exists at a time.
void InstagramPhotoSharer::SharePhoto(const std::shared_ptr<UIImage>& image, const std::string&, InitBlock, CompletionBlock) {
    outputImage_ = image;
    if (isLoggedIn()) {
        shareImageWithInstagram();
        return;
    }
    auto parent = parentController();
    if (!parent) return;
    closeSignIn();
    tmpWebView_ = makeSignInWebView();
    parent->view()->addSubview(tmpWebView_);
}

// Wraps the page in its own controller and presents it modally. closeSignIn later recognises this
// form and dismisses it.
void InstagramPhotoSharer::signIn() {
    auto parent = parentController();
    if (!parent) return;
    closeSignIn();
    tmpWebView_ = makeSignInWebView();
    signInViewController_ = std::make_shared<UIViewController>();
    signInViewController_->setView(tmpWebView_);
    parent->presentViewController(signInViewController_, true);
}

// When the page is the view of the presented sign-in controller, that controller is dismissed;
// otherwise the page was added as a subview and is removed. Both fields are cleared either way, so
// a call with no page only clears them.
void InstagramPhotoSharer::closeSignIn() {
    if (signInViewController_ && tmpWebView_ && signInViewController_->isViewLoaded() && signInViewController_->view() == tmpWebView_) {
        if (auto parent = parentController(); parent && parent->presentedViewController() == signInViewController_)
            parent->dismissViewControllerAnimated(true);
    } else if (tmpWebView_) {
        tmpWebView_->removeFromSuperview();
    }
    signInViewController_ = nullptr;
    tmpWebView_ = nullptr;
}

std::optional<bool> InstagramPhotoSharer::shouldStartLoadWithRequest(UIWebView&, const std::shared_ptr<NSURLRequest>& request,
                                                                     UIWebViewNavigationType) {
    auto url = request ? request->URL() : nullptr;
    // A request with no URL is never loaded.
    if (!url) return false;
    // Any address with a path is an ordinary page of the sign-in site.
    if (!url->pathComponents().empty()) return true;
    // The redirect has no path: it is never loaded, whatever it carries.
    const auto redirect = sharing::instagramRedirect(*url, state_);
    switch (redirect.kind) {
    case sharing::InstagramRedirect::Denied:
        NSLog("rejected case, user denied request");
        return false;
    case sharing::InstagramRedirect::Token: {
        const std::string token = redirect.token;
        state_.clear();  // one redirect per sign-in
        closeSignIn();
        // The token is stored first. Only when storing succeeds is it checked against the service,
        // and that check leads on to the hand-off.
        if (sharing::storeToken(kInstagramOAuthTokenKey, token)) getUserInstagramWithAccessToken(token);
        return false;
    }
    // An empty token is refused, and the page stays as it is.
    case sharing::InstagramRedirect::EmptyToken:
        return false;
    case sharing::InstagramRedirect::NotRedirect:
    case sharing::InstagramRedirect::WrongState:
        NSLog("Refused a sign-in redirect that is not this sign-in's: %@", sharing::addressForLog(*url));
        return false;
    }
    return false;
}

void InstagramPhotoSharer::getUserInstagramWithAccessToken(const std::string& token) {
    // The token is escaped into the query. If the sharer is released before the reply arrives, the
    // reply is dropped.
    auto url = NSURL::URLWithString(SharingSettings::current().instagramAPIBase + "/v1/users/self?access_token=" + escapedForQuery(token));
    if (!url) return;
    std::weak_ptr<InstagramPhotoSharer> weak = self<InstagramPhotoSharer>();
    sendRequest(NSURLRequest::requestWithURL(url), [weak](const std::shared_ptr<NSData>& data, NSInteger status, const std::shared_ptr<NSError>& error) {
        auto me = weak.lock();
        if (!me) return;
        if (error) NSLog("Could not check the account: %@", errorText(error));  // the share ends here
        // A 400 or 401 reply means the token was refused. It is forgotten, so isLoggedIn turns
        // false and the next share shows the sign-in page.
        if (status == 400 || status == 401) {
            NSLog("The service refused the stored token (status %ld); signing out", static_cast<long>(status));
            sharing::forgetToken(kInstagramOAuthTokenKey);
            return;
        }
        // Data arrives only with status 200, so a reply without a response, with any other status,
        // or without user data ends here with no hand-off.
        if (data && sharing::userCheckAnswerHasData(*data) && me->outputImage_) me->shareImageWithInstagram();
    });
}

// The completion runs on the main queue. It gets the data only for status 200: a 404 with a body
// gives null data and status 404, and a reply that is not HTTP gives status 0. The network
// indicator is hidden after the completion has run.
void InstagramPhotoSharer::sendRequest(const std::shared_ptr<NSURLRequest>& request, RequestCompletion completion) {
    auto app = UIApplication::sharedApplication();
    app->setNetworkActivityIndicatorVisible(true);
    NSURLConnection::sendAsynchronousRequest(request, NSOperationQueue::mainQueue(),
        [completion](std::shared_ptr<NSURLResponse> response, std::shared_ptr<NSData> data, std::shared_ptr<NSError> error) {
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            const NSInteger status = http ? http->statusCode() : 0;
            if (completion) completion(status == 200 ? data : nullptr, status, error);
            UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(false);
        });
}

// The token is forgotten whatever the logout request returns, and at once when the logout address
// is not valid.
void InstagramPhotoSharer::signOut() {
    auto url = NSURL::URLWithString(SharingSettings::current().instagramWebBase + "accounts/logout/");
    if (!url) {
        sharing::forgetToken(kInstagramOAuthTokenKey);
        return;
    }
    sendRequest(NSURLRequest::requestWithURL(url), [](const std::shared_ptr<NSData>&, NSInteger status, const std::shared_ptr<NSError>& error) {
        if (status == 200) NSLog("Logged out from Instagram");
        else NSLog("Logging out from Instagram failed: %@", error ? errorText(error) : NSString::stringWithFormat("status %ld", static_cast<long>(status)));
        sharing::forgetToken(kInstagramOAuthTokenKey);
    });
}

// Returns the first document directory, with the subpath joined by "/", or nullopt when no
// directory is found.
std::optional<std::string> InstagramPhotoSharer::documentDirectoryWithSubpath(const std::optional<std::string>& subpath) {
    const auto paths = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    if (paths.empty()) return std::nullopt;
    return subpath ? paths[0] + "/" + *subpath : paths[0];
}

std::shared_ptr<UIDocumentInteractionController> InstagramPhotoSharer::setupControllerWithURL(
    const std::shared_ptr<NSURL>& fileURL, const std::shared_ptr<UIDocumentInteractionControllerDelegate>& delegate) {
    auto controller = UIDocumentInteractionController::interactionControllerWithURL(fileURL);
    controller->setDelegate(delegate);
    return controller;
}

void InstagramPhotoSharer::shareImageWithInstagram() {
    if (!UIApplication::sharedApplication()->canOpenURL(NSURL::URLWithString("instagram://"))) return;
    const auto path = documentDirectoryWithSubpath(std::string("image.igo"));
    auto jpeg = outputImage_ ? UIImageJPEGRepresentation(outputImage_, 1.0) : nullptr;
    if (!path || !jpeg) return;
    NSFileManager::defaultManager()->createDirectoryAtPath(path->substr(0, path->rfind('/')), true, nullptr);
    // Written whole or not at all: the other application never sees half a photo.
    if (!jpeg->writeToFile(*path, true)) {
        NSLog("Could not write the photo for the hand-off: %@", std::string(std::strerror(errno)));
        return;
    }
    // The controller is kept in a member so it outlives this call while its menu is open.
    interactionController_ = setupControllerWithURL(NSURL::fileURLWithPath(*path), self<InstagramPhotoSharer>());
    interactionController_->setAnnotation(NSDictionary::with({{"InstagramCaption", "This is a demo caption"}}));
    interactionController_->setUTI("com.instagram.exclusivegram");
    auto anchor = parentView();
    if (!anchor) return;
    const CGRect f = anchor->frame();
    // The menu is anchored to a zero-size point at the bottom centre of the parent view: for
    // example (384, 1024) in a 768 by 1024 view.
    interactionController_->presentOpenInMenuFromRect(CGRectMake(f.size.width / 2, f.size.height, 0, 0), anchor, true);
}

bool InstagramPhotoSharer::didFailLoadWithError(UIWebView&, const std::shared_ptr<NSError>& error) {
    const NSInteger code = error ? error->code() : 0;
    NSLog("Code : %ld \nError : %@", static_cast<long>(code), errorText(error));
    // Code 102 is what a navigation refused in shouldStartLoadWithRequest reports, so a caught
    // redirect raises no alert. Any other failure shows one.
    if (code == kFrameLoadInterrupted) return true;
    auto alert = UIAlertView::initWithTitle("Error", error ? error->localizedDescription() : "", nullptr, "OK", {});
    alert->show();
    return true;
}

bool InstagramPhotoSharer::webViewDidFinishLoad(UIWebView& webView) {
    sharing::fitSignInPageToWidth(webView);
    return true;
}
