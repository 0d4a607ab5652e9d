// The in-app web login: the dialog that reads the token and its lifetime from the success redirect and
// reports them, or the cancellation or failure, to its login delegate (the session).
//
//   auto dialog = FBLoginDialog::initWithURL(FBUtility::dialogBaseURL() + "oauth", loginParams, session);
//   dialog->show();
//   class Session : public FBLoginDialogDelegate {
//       bool fbDialogLogin(const std::string& token, const std::optional<NSDate>& expires,
//                          const std::shared_ptr<NSDictionary>& params) override { ...; return true; }
//   };
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"
#include "facebook/FBDialog.h"

// Both operations are optional: the default bodies do nothing and answer NO.
class FBLoginDialogDelegate {
public:
    virtual ~FBLoginDialogDelegate() = default;
    // The login succeeded with token, valid until expirationDate (none: not said).
    virtual bool fbDialogLogin(const std::string& accessToken, const std::optional<NSDate>& expirationDate,
                               const std::shared_ptr<NSDictionary>& params) {
        (void)accessToken, (void)expirationDate, (void)params;
        return false;
    }
    // Cancelled by the user (YES), or the page failed (NO).
    virtual bool fbDialogNotLogin(bool cancelled) {
        (void)cancelled;
        return false;
    }
};

class FBLoginDialog : public FBDialog {
public:
    static std::shared_ptr<FBLoginDialog> initWithURL(const std::string& loginURL,
                                                      const std::shared_ptr<NSDictionary>& loginParams,
                                                      const std::shared_ptr<FBLoginDialogDelegate>& loginDelegate);

    std::shared_ptr<FBLoginDialogDelegate> loginDelegate() const { return loginDelegate_.lock(); }
    void setLoginDelegate(const std::shared_ptr<FBLoginDialogDelegate>& delegate) { loginDelegate_ = delegate; }

    // "access_token=" and "expires_in=" of the redirect (0: the distant future; absent: no date); a
    // redirect without a token counts as a cancellation.
    void dialogDidSucceed(const std::shared_ptr<NSURL>& url) override;
    void dialogDidCancel(const std::shared_ptr<NSURL>& url) override;
    bool didFailLoadWithError(UIWebView& webView, const std::shared_ptr<NSError>& error) override;

private:
    std::weak_ptr<FBLoginDialogDelegate> loginDelegate_;
};
