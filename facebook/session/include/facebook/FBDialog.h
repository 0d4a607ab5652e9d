// A Facebook web page (a dialog) in an embedded web view over the application's window, with a close
// button, a spinner while loading, a bounce when shown and a fade when it goes. A redirect to
// "fbconnect://..." ends it: success, cancellation, or an error of "facebookErrDomain".
//
//   auto dialog = FBDialog::initWithURL(FBUtility::dialogBaseURL() + "feed", params, false, nullptr, delegate);
//   dialog->show();   // later: delegate->dialogCompleteWithUrl(...) and dialogDidComplete(...)
//
// Main thread only. A dialog keeps itself alive while it is shown (the backdrop holds it).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWebView.h"
#include "UIKit/UIWindow.h"

class FBDialog;

inline constexpr const char* FBDialogErrorDomain = "facebookErrDomain";

// Every operation is optional: the default bodies do nothing and answer "not implemented".
class FBDialogDelegate {
public:
    virtual ~FBDialogDelegate() = default;
    virtual bool dialogCompleteWithUrl(const std::shared_ptr<NSURL>&) { return false; }
    // url is null when the close button was pressed.
    virtual bool dialogDidNotCompleteWithUrl(const std::shared_ptr<NSURL>&) { return false; }
    virtual bool dialogDidComplete(FBDialog&) { return false; }
    virtual bool dialogDidNotComplete(FBDialog&) { return false; }
    virtual bool dialogDidFailWithError(FBDialog&, const std::shared_ptr<NSError>&) { return false; }
    // nullopt: not implemented (the link then opens).
    virtual std::optional<bool> dialogShouldOpenURLInExternalBrowser(FBDialog&, const std::shared_ptr<NSURL>&) {
        return std::nullopt;
    }
};

// Receives the recipients of frictionless requests; nothing in the client makes one.
class FBFrictionlessRequestSettings {
public:
    virtual ~FBFrictionlessRequestSettings() = default;
    virtual bool enabled() const = 0;
    virtual void updateRecipientCacheWithRecipients(const std::vector<std::string>& recipients) = 0;
};

class FBDialog : public UIView, public UIWebViewDelegate {
public:
    static std::shared_ptr<FBDialog> init();
    static std::shared_ptr<FBDialog> initWithURL(
        const std::string& serverURL, const std::shared_ptr<NSDictionary>& params, bool isViewInvisible,
        const std::shared_ptr<FBFrictionlessRequestSettings>& frictionlessSettings,
        const std::shared_ptr<FBDialogDelegate>& delegate);
    FBDialog();
    ~FBDialog() override;

    std::shared_ptr<FBDialogDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<FBDialogDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<NSDictionary>& params() const { return params_; }
    void setParams(const std::shared_ptr<NSDictionary>& params) { params_ = params; }
    const std::string& serverURL() const { return serverURL_; }
    void setServerURL(const std::string& url) { serverURL_ = url; }
    const std::shared_ptr<NSURL>& loadingURL() const { return loadingURL_; }
    const std::shared_ptr<UIWebView>& webView() const { return webView_; }
    const std::shared_ptr<UIActivityIndicatorView>& spinner() const { return spinner_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<UIView>& modalBackgroundView() const { return modalBackgroundView_; }
    bool everShown() const { return everShown_; }

    // Under restricted treatment: the delegate hears a code-14 error and nothing is shown.
    void show();
    void load();
    void loadURL(const std::string& url, const std::shared_ptr<NSDictionary>& getParams);
    // base?key=value&... with the values URL-encoded; the base as it is without parameters.
    static std::shared_ptr<NSURL> generateURL(const std::string& baseURL, const std::shared_ptr<NSDictionary>& params);

    void dismissWithSuccess(bool success, bool animated);
    void dismissWithError(const std::shared_ptr<NSError>& error, bool animated);
    void dismiss(bool animated);
    // The close button: a cancellation without a URL.
    void cancel();

    virtual void dialogWillAppear() {}
    virtual void dialogWillDisappear() {}
    virtual void dialogDidSucceed(const std::shared_ptr<NSURL>& url);
    virtual void dialogDidCancel(const std::shared_ptr<NSURL>& url);

    // The value after needle ("error_code=") up to the next "&", unescaped. Only the first occurrence is
    // looked at, and it must start the text or follow "?", "&" or "#".
    static std::optional<std::string> getStringFromUrl(const std::string& url, const std::string& needle);
    static bool testBoolUrlParam(const std::shared_ptr<NSURL>& url, const std::string& param);

    // UIWebViewDelegate.
    std::optional<bool> shouldStartLoadWithRequest(UIWebView& webView, const std::shared_ptr<NSURLRequest>& request,
                                                   UIWebViewNavigationType navigationType) override;
    bool webViewDidFinishLoad(UIWebView& webView) override;
    bool didFailLoadWithError(UIWebView& webView, const std::shared_ptr<NSError>& error) override;

    void drawRect(CGRect rect) override;

protected:
    // Makes the views; the factories call it once the dialog is held by a shared_ptr.
    void build();
    // Errors that do not end a dialog: a cancelled load and a frame load interrupted by a policy change.
    static bool isIgnoredLoadError(const std::shared_ptr<NSError>& error);

private:
    void showWebView();
    void showSpinner();
    void hideSpinner();
    void sizeToFitOrientation(bool transform);
    CGAffineTransform transformForOrientation() const;
    void updateWebOrientation();
    void deviceOrientationDidChange();
    void keyboardWillShow();
    void keyboardWillHide();
    void postDismissCleanup();
    void dialogSuccessHandleFrictionlessResponses(const std::shared_ptr<NSURL>& url);

    std::weak_ptr<FBDialogDelegate> delegate_;
    std::shared_ptr<NSDictionary> params_;
    std::string serverURL_;
    std::shared_ptr<NSURL> loadingURL_;
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::shared_ptr<UIButton> closeButton_;
    UIInterfaceOrientation orientation_ = UIInterfaceOrientationPortrait;
    bool showingKeyboard_ = false;
    bool isViewInvisible_ = false;
    std::shared_ptr<FBFrictionlessRequestSettings> frictionlessSettings_;
    std::shared_ptr<UIView> modalBackgroundView_;
    bool everShown_ = false;
    bool observing_ = false;
};
