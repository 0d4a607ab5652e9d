// Hands the photo to the photo-sharing application. The person signs in once in a web view (the token
// comes back in the redirect's fragment, with the sign-in's own random state); the token is checked
// against the service, and the photo is written as "image.igo" in Documents and offered in the "open
// in" menu for that application alone.
//
//   auto sharer = std::make_shared<InstagramPhotoSharer>();
//   sharer->setParentController(editor);  sharer->setParentView(shareButton);
//   sharer->SharePhoto(image, "Test", nullptr, nullptr);    // signs in first when needed
#pragma once

#include <UIKit/UIDocumentInteractionController.h>
#include <UIKit/UIWebView.h>

#include "sharing/PhotoSharer.h"

inline constexpr const char* kInstagramOAuthTokenKey = "InstagramOAuthToken";

class InstagramPhotoSharer : public PhotoSharer, public UIWebViewDelegate, public UIDocumentInteractionControllerDelegate {
public:
    using RequestCompletion = std::function<void(const std::shared_ptr<NSData>& data, NSInteger status, const std::shared_ptr<NSError>& error)>;

    static Class objcClass();  // "InstagramPhotoSharer"
    InstagramPhotoSharer();

    // Keeps the image; signed out, shows the sign-in page over the parent's view; signed in, hands the
    // photo over. Calls neither block.
    void SharePhoto(const std::shared_ptr<UIImage>& image, const std::string& description, InitBlock initBlock,
                    CompletionBlock completionBlock) override;
    // The sign-in page in a screen the parent presents.
    void signIn();
    // Signs out at the service and forgets the token whatever the answer.
    void signOut();
    bool isLoggedIn() const;

    // Checks the token with the service; a kept photo is handed over when the answer has "data". An
    // answer of 400 or 401 means the token is no good: it is forgotten.
    void getUserInstagramWithAccessToken(const std::string& token);
    // GET with the network indicator shown; the data only for status 200. The answer comes on the main queue.
    void sendRequest(const std::shared_ptr<NSURLRequest>& request, RequestCompletion completion);
    void shareImageWithInstagram();
    static std::optional<std::string> documentDirectoryWithSubpath(const std::optional<std::string>& subpath);
    std::shared_ptr<UIDocumentInteractionController> setupControllerWithURL(const std::shared_ptr<NSURL>& fileURL,
                                                                             const std::shared_ptr<UIDocumentInteractionControllerDelegate>& delegate);

    std::shared_ptr<UIDocumentInteractionController> interactionController() const { return interactionController_; }
    std::shared_ptr<UIWebView> signInWebView() const { return tmpWebView_; }
    std::shared_ptr<UIViewController> signInViewController() const { return signInViewController_; }
    // The authorisation page of the running sign-in (null before one starts).
    std::shared_ptr<NSURL> authorizationURL() const { return authorizationURL_; }

    std::optional<bool> shouldStartLoadWithRequest(UIWebView& webView, const std::shared_ptr<NSURLRequest>& request,
                                                   UIWebViewNavigationType type) override;
    bool didFailLoadWithError(UIWebView& webView, const std::shared_ptr<NSError>& error) override;
    bool webViewDidFinishLoad(UIWebView& webView) override;

private:
    std::shared_ptr<UIWebView> makeSignInWebView();
    void closeSignIn();

    std::shared_ptr<UIImage> outputImage_;
    std::shared_ptr<UIWebView> tmpWebView_;
    std::shared_ptr<UIViewController> signInViewController_;
    std::shared_ptr<UIDocumentInteractionController> interactionController_;
    std::shared_ptr<NSURL> authorizationURL_;
    std::string state_;
};
