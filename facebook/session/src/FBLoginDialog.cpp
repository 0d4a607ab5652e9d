/*
 * Runs a web login dialog that reads the access token and its lifetime from the redirect URL. It
 * reports login, or its absence, to a delegate. The success, cancel and load-failure paths each
 * hold a strong reference to the dialog while they dismiss it and call the delegate.
 */
#include "facebook/FBLoginDialog.h"

#include <cstdlib>

#include "facebook/FBUtility.h"

std::shared_ptr<FBLoginDialog> FBLoginDialog::initWithURL(const std::string& loginURL,
                                                          const std::shared_ptr<NSDictionary>& loginParams,
                                                          const std::shared_ptr<FBLoginDialogDelegate>& loginDelegate) {
    auto dialog = std::make_shared<FBLoginDialog>();
    dialog->build();
    dialog->setServerURL(loginURL);
    dialog->setParams(loginParams);
    dialog->loginDelegate_ = loginDelegate;
    return dialog;
}

void FBLoginDialog::dialogDidSucceed(const std::shared_ptr<NSURL>& url) {
    auto keepAlive = self<FBLoginDialog>();
    const std::string text = url ? url->absoluteString() : "";
    const auto token = getStringFromUrl(text, "access_token=");
    std::optional<NSDate> expiration;
    if (const auto expires = getStringFromUrl(text, "expires_in=")) {
        const int seconds = std::atoi(expires->c_str());
        // An expires_in of zero, or text that does not parse as a number, gives a token that never
        // expires. For example, 3600 sets expiry one hour from now.
        expiration = seconds == 0 ? NSDate::distantFuture() : NSDate::dateWithTimeIntervalSinceNow(seconds);
    }
    if (token && !token->empty()) {
        if (auto delegate = loginDelegate())
            delegate->fbDialogLogin(*token, expiration, FBUtility::queryParamsDictionaryFromFBURL(url));
        dismissWithSuccess(true, true);
        return;
    }
    // A URL without a non-empty token is handled as a cancel.
    dialogDidCancel(url);
    dismissWithSuccess(false, true);
}

void FBLoginDialog::dialogDidCancel(const std::shared_ptr<NSURL>&) {
    auto keepAlive = self<FBLoginDialog>();
    dismissWithSuccess(false, true);
    if (auto delegate = loginDelegate()) delegate->fbDialogNotLogin(true);
}

bool FBLoginDialog::didFailLoadWithError(UIWebView& webView, const std::shared_ptr<NSError>& error) {
    // Errors that isIgnoredLoadError accepts end handling here, without dismissing or notifying
    // the delegate.
    if (isIgnoredLoadError(error)) return true;
    auto keepAlive = self<FBLoginDialog>();
    FBDialog::didFailLoadWithError(webView, error);
    if (auto delegate = loginDelegate()) delegate->fbDialogNotLogin(false);
    return true;
}
