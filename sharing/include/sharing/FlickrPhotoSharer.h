// Shares to the photo site. Signed in: uploads the photo as a public photo, reports success as soon as
// the site has it, then sets its title and description. Signed out: fetches a request token and shows
// the site's authorisation page; the page's callback is caught here and the application's account
// fetches the access token, whose announcement (FlickrAuthorized: YES from the editor) starts the upload.
//
//   auto sharer = std::make_shared<FlickrPhotoSharer>();   sharer->setParentController(editor);
//   sharer->SharePhoto(image, "Test", showHUD, hideHUD);
//   sharer->FlickrAuthorized(true);                         // on "FlickrUserAuthorizedNotification"
#pragma once

#include <UIKit/UIWebView.h>
#include <flickrapi/FLFlickrAPIRequest.h>

#include "sharing/PhotoSharer.h"

class FlickrPhotoSharer : public PhotoSharer, public FLFlickrAPIRequestDelegate, public UIWebViewDelegate {
public:
    static Class objcClass();  // "FlickrPhotoSharer"
    FlickrPhotoSharer();
    ~FlickrPhotoSharer() override;

    void SharePhoto(const std::shared_ptr<UIImage>& image, const std::string& description, InitBlock initBlock,
                    CompletionBlock completionBlock) override;
    // Starts a new sign-in without a photo, signing the current account out first.
    void signIn();
    // Closes the sign-in page; with YES uploads the kept photo.
    void FlickrAuthorized(bool authorized);
    void uploadPhoto();

    // Made on first use on the shared context, this sharer its delegate, a 60-second time-out.
    std::shared_ptr<FLFlickrAPIRequest> flickrRequest();
    void setFlickrRequest(const std::shared_ptr<FLFlickrAPIRequest>& r) { flickrRequest_ = r; }
    std::shared_ptr<UIWebView> signInWebView() const { return tmpWebView_; }

    bool didObtainOAuthRequestToken(FLFlickrAPIRequest& request, const std::string& token, const std::string& secret) override;
    bool didCompleteWithResponse(FLFlickrAPIRequest& request, const std::shared_ptr<NSDictionary>& response) override;
    bool didFailWithError(FLFlickrAPIRequest& request, const std::shared_ptr<NSError>& error) override;
    bool imageUploadSentBytes(FLFlickrAPIRequest&, NSUInteger, NSUInteger) override { return true; }
    // Catches the site's callback; every other page loads.
    std::optional<bool> shouldStartLoadWithRequest(UIWebView& webView, const std::shared_ptr<NSURLRequest>& request,
                                                   UIWebViewNavigationType type) override;
    bool webViewDidFinishLoad(UIWebView& webView) override;

private:
    void fetchRequestToken();
    void finish(const std::shared_ptr<NSError>& error);
    void awaitAccessToken();
    void stopAwaitingAccessToken();
    void signInFailed(NSInteger code, const std::string& reason);

    std::shared_ptr<FLFlickrAPIRequest> flickrRequest_;
    std::shared_ptr<UIWebView> tmpWebView_;
    std::shared_ptr<UIImage> photo_;
    CompletionBlock completionBlockFunc_;
    std::shared_ptr<NSObject> refusalObserver_;  // while the account fetches this sign-in's access token
};

namespace sharing {
// The sign-in pages zoom to their width and do not scroll.
void fitSignInPageToWidth(UIWebView& webView);
// An error of the sharers themselves (a share that could not start).
std::shared_ptr<NSError> sharingError(NSInteger code, const std::string& description);
inline constexpr const char* kSharingErrorDomain = "com.velmorant.vindlebarr.sharing";
enum : NSInteger { kSharingErrorBusy = 1, kSharingErrorNoPhoto = 2, kSharingErrorNoAlbums = 3, kSharingErrorBadAlbumList = 4,
       kSharingErrorSignInRefused = 5 };
}  // namespace sharing
