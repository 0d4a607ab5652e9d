/*
 * Shows a web page in a bordered modal view over the app's normal-level window and turns the
 * page's fbconnect: navigations into outcomes for a delegate. init builds the subviews and
 * initWithURL stores the address and parameters. show then loads the page, sizes the view to the
 * screen and either animates it in at once or, for an invisible dialog, waits for
 * webViewDidFinishLoad. shouldStartLoadWithRequest routes cancel, error and success addresses to
 * dialogDidCancel, dismissWithError and dialogDidSucceed, each of which tells the delegate before
 * dismiss removes the view and its observers. Closures handed to the button, animations,
 * notifications and timers hold only weak pointers, so they do nothing once the dialog is gone.
 */
#include "facebook/FBDialog.h"

#include <cmath>
#include <cstdlib>

#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "facebook/FBDialogClosePNG.h"
#include "facebook/FBError.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

constexpr const char* kKeyboardWillShow = "UIKeyboardWillShowNotification";
constexpr const char* kKeyboardWillHide = "UIKeyboardWillHideNotification";
constexpr NSTimeInterval kTransitionDuration = 0.3;  // the fade out
// The bounce in: past full size, back below it, then settled.
constexpr NSTimeInterval kBounceOut = 0.2;
constexpr NSTimeInterval kBounceBack = 0.15;
constexpr NSTimeInterval kRotationDuration = 0.3;
constexpr CGFloat kPadding = 10;
// RGBA: the translucent fill of the whole view; the border stroke uses the same gray at full
// opacity.
constexpr CGFloat kBorderGray[4] = {0.3, 0.3, 0.3, 0.8};

// UIInterfaceOrientationUnknown is neither portrait nor landscape, so deviceOrientationDidChange
// ignores it.
bool isPortrait(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationPortrait || o == UIInterfaceOrientationPortraitUpsideDown;
}
bool isLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}
// Newer systems rotate the window's contents themselves.
bool systemRotatesContents() {
    // Both the SDK the app linked against and the running system must be 8.0 or later; then
    // transformForOrientation returns identity and sizeToFitOrientation never swaps width and
    // height.
    return FBUtility::isUIKitLinkedOnOrAfter(FBIOSVersion_8_0) && FBUtility::isRunningOnOrAfter(FBIOSVersion_8_0);
}

}  // namespace

FBDialog::FBDialog() = default;

// Clears the web view's delegate so a web view that is still loading stops calling into this
// dialog.
FBDialog::~FBDialog() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (webView_) webView_->setDelegate(nullptr);
}

// build runs only after make_shared owns the dialog, since it passes self<FBDialog>() to the web
// view and to the close button's closure.
std::shared_ptr<FBDialog> FBDialog::init() {
    auto dialog = std::make_shared<FBDialog>();
    dialog->build();
    return dialog;
}

std::shared_ptr<FBDialog> FBDialog::initWithURL(
    const std::string& serverURL, const std::shared_ptr<NSDictionary>& params, bool isViewInvisible,
    const std::shared_ptr<FBFrictionlessRequestSettings>& frictionlessSettings,
    const std::shared_ptr<FBDialogDelegate>& delegate) {
    auto dialog = init();
    dialog->serverURL_ = serverURL;
    dialog->params_ = params;
    dialog->isViewInvisible_ = isViewInvisible;
    dialog->frictionlessSettings_ = frictionlessSettings;
    dialog->delegate_ = delegate;
    return dialog;
}

void FBDialog::build() {
    setBackgroundColor(UIColor::clearColor());
    setAutoresizesSubviews(true);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setContentMode(UIViewContentModeRedraw);

    // Placeholder frame; show replaces it with one inset from the dialog's bounds.
    webView_ = UIWebView::initWithFrame(CGRectMake(0, 0, 480, 480));
    webView_->setDelegate(self<FBDialog>());
    webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(webView_);

    closeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    closeButton_->setImage(FBDialogClosePNG::image(), UIControlStateNormal);
    closeButton_->setTitleColor(UIColor::colorWithRed(167.0 / 255, 184.0 / 255, 216.0 / 255, 1), UIControlStateNormal);
    closeButton_->setTitleColor(UIColor::whiteColor(), UIControlStateHighlighted);
    closeButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    closeButton_->setShowsTouchWhenHighlighted(true);
    closeButton_->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleBottomMargin);
    // Weak, so the button's action does not keep the dialog alive through the dialog's own
    // subview.
    std::weak_ptr<FBDialog> weak = self<FBDialog>();
    closeButton_->addTarget(
        this,
        [weak](UIControl&) {
            if (auto dialog = weak.lock()) dialog->cancel();
        },
        UIControlEventTouchUpInside);
    addSubview(closeButton_);

    spinner_ = UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
    spinner_->setColor(UIColor::grayColor());
    spinner_->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin |
                                  UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    addSubview(spinner_);

    // Later sized to the host window and made the dialog's parent, so dismissing removes both
    // views.
    modalBackgroundView_ = UIView::init();
}

// ---- Addresses

std::shared_ptr<NSURL> FBDialog::generateURL(const std::string& baseURL, const std::shared_ptr<NSDictionary>& params) {
    // Without parameters the base address is used as given, with no '?' appended.
    if (!params || params->count() == 0) return NSURL::URLWithString(baseURL);
    std::vector<std::string> pairs;
    for (const auto& [key, value] : *params)
        pairs.push_back(key + "=" + FBUtility::stringByURLEncodingString(value.stringValue()));
    return NSURL::URLWithString(baseURL + "?" + NSString::componentsJoinedByString(pairs, "&"));
}

std::optional<std::string> FBDialog::getStringFromUrl(const std::string& url, const std::string& needle) {
    const size_t at = url.find(needle);
    if (needle.empty() || at == std::string::npos) return std::nullopt;
    // A needle must start the address or follow '?', '&' or '#', so "error_code=" does not match
    // inside "xerror_code=".
    if (at > 0) {
        const char before = url[at - 1];
        if (before != '?' && before != '&' && before != '#') return std::nullopt;
    }
    const size_t start = at + needle.size();
    const size_t end = url.find('&', start);
    const std::string value = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return FBUtility::stringByURLDecodingString(value);
}

bool FBDialog::testBoolUrlParam(const std::shared_ptr<NSURL>& url, const std::string& param) {
    if (!url) return false;
    auto params = FBUtility::queryParamsDictionaryFromFBURL(url);
    // False when the address has no query or lacks the parameter.
    return params && params->objectForKey(param).boolValue();
}

// ---- Showing

void FBDialog::show() {
    // Restricted treatment fails through the delegate and returns before anything is loaded or
    // shown.
    if (FBSettings::restrictedTreatment() == FBRestrictedTreatmentYES) {
        if (auto d = delegate())
            d->dialogDidFailWithError(
                *this, NSError::errorWithDomain(FacebookSDKDomain, FBErrorOperationDisallowedForRestrictedTreatment));
        return;
    }
    load();
    // false: the view has no transform yet, so none is reset or applied here; showWebView sets
    // one.
    sizeToFitOrientation(false);
    closeButton_->sizeToFit();
    closeButton_->setFrame(CGRectMake(2, 2, 29, 29));
    const CGRect bounds = frame();
    // Leaves the web view a margin of 11 points on the left, top and right and 10 at the bottom,
    // inside the border that drawRect strokes.
    webView_->setFrame(CGRectMake(11, 11, bounds.size.width - 22, bounds.size.height - 21));
    // An invisible dialog is not attached yet; webViewDidFinishLoad shows it once the page has
    // loaded.
    if (!isViewInvisible_) {
        showSpinner();
        showWebView();
    }
}

void FBDialog::load() { loadURL(serverURL_, params_); }

void FBDialog::loadURL(const std::string& url, const std::shared_ptr<NSDictionary>& getParams) {
    loadingURL_ = generateURL(url, getParams);
    webView_->loadRequest(NSURLRequest::requestWithURL(loadingURL_));
}

void FBDialog::showSpinner() {
    spinner_->sizeToFit();
    spinner_->startAnimating();
    spinner_->setCenter(webView_->center());
}

void FBDialog::hideSpinner() {
    spinner_->stopAnimating();
    spinner_->setHidden(true);
}

void FBDialog::showWebView() {
    auto application = UIApplication::sharedApplication();
    std::shared_ptr<UIWindow> host = application->keyWindow();
    // Prefers the key window only at normal level; otherwise the first normal-level window hosts
    // the dialog, and with none the dialog is animated without being attached.
    if (!host || host->windowLevel() != UIWindowLevelNormal) {
        host = nullptr;
        for (const auto& window : application->windows())
            if (window->windowLevel() == UIWindowLevelNormal) {
                host = window;
                break;
            }
    }
    auto self = this->self<FBDialog>();
    if (host) {
        modalBackgroundView_->setFrame(host->frame());
        modalBackgroundView_->addSubview(self);
        host->addSubview(modalBackgroundView_);
    }

    // Zoom in past full size, back below it, then settle.
    const CGAffineTransform base = transformForOrientation();
    // Starts almost invisibly small; the nested animations then take 0.2 s to 110 %, 0.15 s to 90
    // % and 0.15 s to full size, each combined with the orientation transform.
    setTransform(CGAffineTransformScale(base, 0.001, 0.001));
    std::weak_ptr<FBDialog> weak = self;
    UIView::animateWithDuration(
        kBounceOut, [&] { setTransform(CGAffineTransformScale(base, 1.1, 1.1)); },
        [weak, base](bool) {
            // Each stage stops if the dialog was released during the one before.
            auto first = weak.lock();
            if (!first) return;
            UIView::animateWithDuration(
                kBounceBack, [&] { first->setTransform(CGAffineTransformScale(base, 0.9, 0.9)); },
                [weak, base](bool) {
                    auto second = weak.lock();
                    if (!second) return;
                    UIView::animateWithDuration(kBounceBack, [&] { second->setTransform(base); });
                });
        });

    // Recorded so that dismiss fades out only a dialog that actually appeared.
    everShown_ = true;
    dialogWillAppear();
    // Keeps the three observers from being registered twice when showWebView runs again;
    // postDismissCleanup clears the flag.
    if (!observing_) {
        observing_ = true;
        auto center = NSNotificationCenter::defaultCenter();
        center->addObserver(
            this,
            [weak](const NSNotification&) {
                if (auto d = weak.lock()) d->deviceOrientationDidChange();
            },
            UIDeviceOrientationDidChangeNotification, nullptr);
        center->addObserver(
            this,
            [weak](const NSNotification&) {
                if (auto d = weak.lock()) d->keyboardWillShow();
            },
            kKeyboardWillShow, nullptr);
        center->addObserver(
            this,
            [weak](const NSNotification&) {
                if (auto d = weak.lock()) d->keyboardWillHide();
            },
            kKeyboardWillHide, nullptr);
    }
}

// ---- Layout

void FBDialog::sizeToFitOrientation(bool transform) {
    // UIKit's frame is undefined under a non-identity transform, so the rotation is removed before
    // setFrame and put back afterwards.
    if (transform) setTransform(CGAffineTransformIdentity);
    const CGRect frame = UIScreen::mainScreen()->applicationFrame();
    // Centre of the application frame, rounded up to whole points.
    const CGPoint center = CGPointMake(frame.origin.x + std::ceil(frame.size.width / 2),
                                       frame.origin.y + std::ceil(frame.size.height / 2));
    // On iPad the dialog takes 60 % of the application frame: 768 × 1004 gives floor 460 × floor
    // 602.
    const CGFloat scale = UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiomPad ? 0.6 : 1.0;
    const CGFloat w = std::floor(frame.size.width * scale);
    const CGFloat h = std::floor(frame.size.height * scale);
    orientation_ = UIApplication::sharedApplication()->statusBarOrientation();
    // When this code rotates the view itself, landscape gets a swapped h × w frame that the 90°
    // transform turns back to w × h on screen.
    if (!isPortrait(orientation_) && !systemRotatesContents())
        setFrame(CGRectMake(0, 0, h, w));
    else
        setFrame(CGRectMake(0, 0, w, h));
    setCenter(center);
    if (transform) setTransform(transformForOrientation());
}

CGAffineTransform FBDialog::transformForOrientation() const {
    if (systemRotatesContents()) return CGAffineTransformIdentity;
    // LandscapeLeft turns 270°, LandscapeRight 90° and upside-down 180°; portrait and unknown stay
    // unrotated.
    switch (UIApplication::sharedApplication()->statusBarOrientation()) {
    case UIInterfaceOrientationLandscapeLeft: return CGAffineTransformMakeRotation(M_PI * 1.5);
    case UIInterfaceOrientationLandscapeRight: return CGAffineTransformMakeRotation(M_PI / 2);
    case UIInterfaceOrientationPortraitUpsideDown: return CGAffineTransformMakeRotation(-M_PI);
    default: return CGAffineTransformIdentity;
    }
}

void FBDialog::updateWebOrientation() {
    // Marks the page's body so its own styles can adapt to landscape.
    if (isLandscape(UIApplication::sharedApplication()->statusBarOrientation()))
        webView_->stringByEvaluatingJavaScriptFromString("document.body.setAttribute('orientation', 90);");
    else
        webView_->stringByEvaluatingJavaScriptFromString("document.body.removeAttribute('orientation');");
}

void FBDialog::deviceOrientationDidChange() {
    const UIInterfaceOrientation orientation = UIApplication::sharedApplication()->statusBarOrientation();
    // Skips an unchanged orientation, which covers repeated notifications, and an unknown one;
    // orientation_ itself is updated inside sizeToFitOrientation.
    if (orientation == orientation_ || !(isPortrait(orientation) || isLandscape(orientation))) return;
    updateWebOrientation();
    // Resizing with transform true inside the animation turns the dialog to the new orientation
    // over 0.3 s.
    UIView::animateWithDuration(kRotationDuration, [this] { sizeToFitOrientation(true); });
}

void FBDialog::keyboardWillShow() {
    // Only on phones in landscape: a negative inset grows the web view by 10 points on each side,
    // and keyboardWillHide shrinks it by the same amount, so the two must stay paired.
    if (UI_USER_INTERFACE_IDIOM() != UIUserInterfaceIdiomPad && isLandscape(orientation_)) {
        const CGRect f = webView_->frame();
        webView_->setFrame(CGRectInset(f, -kPadding, -kPadding));
    }
    showingKeyboard_ = true;
}

void FBDialog::keyboardWillHide() {
    if (UI_USER_INTERFACE_IDIOM() != UIUserInterfaceIdiomPad && isLandscape(orientation_)) {
        const CGRect f = webView_->frame();
        webView_->setFrame(CGRectInset(f, kPadding, kPadding));
    }
    showingKeyboard_ = false;
}

void FBDialog::drawRect(CGRect rect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    CGContextSetRGBFillColor(context, kBorderGray[0], kBorderGray[1], kBorderGray[2], kBorderGray[3]);
    CGContextFillRect(context, rect);
    // The border sits 10 points inside the view and one point lower, as wide as the view minus
    // both paddings and as tall as the web view plus one.
    const CGRect border = CGRectMake(std::ceil(rect.origin.x + kPadding), std::ceil(rect.origin.y + kPadding) + 1,
                                     rect.size.width - kPadding * 2, webView_->frame().size.height + 1);
    CGContextSetRGBStrokeColor(context, kBorderGray[0], kBorderGray[1], kBorderGray[2], 1);
    CGContextStrokeRectWithWidth(context, border, 1);
}

// ---- Outcomes

void FBDialog::dialogDidSucceed(const std::shared_ptr<NSURL>& url) {
    // The delegate hears the URL first; dismissWithSuccess then sends dialogDidComplete before the
    // view goes.
    if (auto d = delegate()) d->dialogCompleteWithUrl(url);
    dismissWithSuccess(true, true);
}

void FBDialog::dialogDidCancel(const std::shared_ptr<NSURL>& url) {
    if (auto d = delegate()) d->dialogDidNotCompleteWithUrl(url);
    dismissWithSuccess(false, true);
}

// The close button's action: a cancel that carries no URL.
void FBDialog::cancel() { dialogDidCancel(nullptr); }

void FBDialog::dismissWithSuccess(bool success, bool animated) {
    // Holds the dialog while the delegate runs, since a delegate that drops its last reference
    // could otherwise destroy it mid-call.
    auto keepAlive = self<FBDialog>();
    if (auto d = delegate()) {
        if (success)
            d->dialogDidComplete(*this);
        else
            d->dialogDidNotComplete(*this);
    }
    dismiss(animated);
}

void FBDialog::dismissWithError(const std::shared_ptr<NSError>& error, bool animated) {
    auto keepAlive = self<FBDialog>();
    if (auto d = delegate()) d->dialogDidFailWithError(*this, error);
    dismiss(animated);
}

void FBDialog::dismiss(bool animated) {
    dialogWillDisappear();
    loadingURL_ = nullptr;
    // A dialog never shown has nothing to fade, so it is cleaned up at once even when animation is
    // asked for.
    if (animated && everShown_) {
        std::weak_ptr<FBDialog> weak = self<FBDialog>();
        UIView::animateWithDuration(
            kTransitionDuration, [this] { setAlpha(0); },
            [weak](bool) {
                // Cleanup waits for the 0.3 s fade to end.
                if (auto dialog = weak.lock()) dialog->postDismissCleanup();
            });
        return;
    }
    postDismissCleanup();
}

void FBDialog::postDismissCleanup() {
    auto keepAlive = self<FBDialog>();
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    // Clearing the flag lets a later showWebView register the observers again.
    observing_ = false;
    removeFromSuperview();
    modalBackgroundView_->removeFromSuperview();
    // Also cancels the delayed showWebView that webViewDidFinishLoad schedules for an invisible
    // dialog.
    NSObject::cancelPreviousPerformRequestsWithTarget(this);
}

void FBDialog::dialogSuccessHandleFrictionlessResponses(const std::shared_ptr<NSURL>& url) {
    auto text = getStringFromUrl(url->absoluteString(), "frictionless_recipients=");
    const Value decoded = FBUtility::simpleJSONDecode(text);
    // Anything but a JSON array leaves the recipient cache untouched.
    if (!decoded.array()) return;
    std::vector<std::string> recipients;
    for (const Value& v : *decoded.array()) recipients.push_back(NSString::stringWithFormat("%@", v));
    frictionlessSettings_->updateRecipientCacheWithRecipients(recipients);
}

// ---- The web view

bool FBDialog::isIgnoredLoadError(const std::shared_ptr<NSError>& error) {
    // A missing error counts as ignorable, as do a cancelled load and a frame load interrupted by
    // a policy change, which a navigation refused in shouldStartLoadWithRequest can produce.
    if (!error) return true;
    return (error->domain() == NSURLErrorDomain && error->code() == NSURLErrorCancelled) ||
           (error->domain() == WebKitErrorDomain && error->code() == WebKitErrorFrameLoadInterruptedByPolicyChange);
}

std::optional<bool> FBDialog::shouldStartLoadWithRequest(UIWebView&, const std::shared_ptr<NSURLRequest>& request,
                                                         UIWebViewNavigationType navigationType) {
    const std::shared_ptr<NSURL> url = request ? request->URL() : nullptr;
    // A request without a URL is refused.
    if (!url) return false;
    // fbconnect addresses carry the dialog's result and are never loaded; the method answers false
    // for each of them.
    if (NSString::lowercaseString(url->scheme()) == "fbconnect") {
        auto keepAlive = self<FBDialog>();
        if (url->resourceSpecifier().rfind("//cancel", 0) == 0) {
            const auto code = getStringFromUrl(url->absoluteString(), "error_code=");
            if (code) {
                const auto message = getStringFromUrl(url->absoluteString(), "error_msg=");
                auto info = message ? NSDictionary::with({{"error_msg", *message}}) : nullptr;
                // atoi gives 0 for a code that is not a number; error_msg, when present, goes into
                // the error's user info.
                dismissWithError(NSError::errorWithDomain(FBDialogErrorDomain, std::atoi(code->c_str()), info), true);
            } else {
                dialogDidCancel(url);
            }
        } else {
            // Frictionless recipients are cached before the delegate hears of success.
            if (frictionlessSettings_ && frictionlessSettings_->enabled())
                dialogSuccessHandleFrictionlessResponses(url);
            dialogDidSucceed(url);
        }
        return false;
    }
    // The dialog's own page and every navigation that is not a tapped link, such as redirects,
    // form posts and reloads, load inside the web view.
    if ((loadingURL_ && url->absoluteString() == loadingURL_->absoluteString()) ||
        navigationType != UIWebViewNavigationTypeLinkClicked)
        return true;

    // A tapped link leaves for the browser, and only as a web address: a page must not make the device
    // open whatever other application a scheme names.
    const std::string scheme = NSString::lowercaseString(url->scheme());
    if (scheme != "http" && scheme != "https") {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "FBDialog: a tapped link of scheme \"%@\" was not opened", scheme);
        return false;
    }
    if (auto d = delegate()) {
        // Only an explicit false from the delegate keeps the link from opening; no answer or true
        // lets it through.
        if (auto answer = d->dialogShouldOpenURLInExternalBrowser(*this, url); answer && !*answer) return false;
    }
    UIApplication::sharedApplication()->openURL(url);
    // The web view never follows the tapped link itself.
    return false;
}

bool FBDialog::webViewDidFinishLoad(UIWebView&) {
    // An invisible dialog appears 0.05 s after its page finishes loading, through a weak capture
    // so that a released dialog is not shown.
    if (isViewInvisible_) {
        std::weak_ptr<FBDialog> weak = self<FBDialog>();
        performSelector(
            [weak] {
                if (auto dialog = weak.lock()) dialog->showWebView();
            },
            0.05);
    } else {
        hideSpinner();
    }
    // Runs after each finished load, since a new page starts without the orientation attribute.
    updateWebOrientation();
    return true;
}

bool FBDialog::didFailLoadWithError(UIWebView&, const std::shared_ptr<NSError>& error) {
    if (isIgnoredLoadError(error)) return true;
    // Any other load failure closes the dialog through the delegate's error callback.
    dismissWithError(error, true);
    return true;
}
