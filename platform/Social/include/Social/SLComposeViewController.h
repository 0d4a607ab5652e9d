// The system's compose sheet for a social service: recorded with the device's presenter when it appears,
// where a test or the command line reads its text and images and presses Post (Done) or Cancel.
//
//   auto sheet = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeTwitter);
//   sheet->setInitialText("Message");  sheet->addImage(photo);  sheet->setCompletionHandler(done);
//   controller->presentViewController(sheet, true);   device::Presenter::shared().pressButton("Post");
//
// An answer dismisses the sheet (the platform does) and then calls the completion handler once with
// Done or Cancelled. A sheet taken away by the program without an answer calls nothing. Whether an
// account is set up for a service is a stand-in setting (none by default); the sheet appears either way.
#pragma once

#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>

#include <Foundation/NSURL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* SLServiceTypeTwitter = "com.apple.social.twitter";
inline constexpr const char* SLServiceTypeFacebook = "com.apple.social.facebook";
inline constexpr const char* SLServiceTypeSinaWeibo = "com.apple.social.sinaweibo";
inline constexpr const char* SLServiceTypeTencentWeibo = "com.apple.social.tencentweibo";

enum SLComposeViewControllerResult : NSInteger {
    SLComposeViewControllerResultCancelled = 0,
    SLComposeViewControllerResultDone = 1,
};

class SLComposeViewController : public UIViewController {
public:
    using CompletionHandler = std::function<void(SLComposeViewControllerResult)>;

    static Class objcClass();  // "SLComposeViewController"
    static bool isAvailableForServiceType(const std::string& serviceType);
    // Stand-in: whether the device has an account for the service.
    static void setAvailableForServiceType(const std::string& serviceType, bool available);
    // A sheet for one of the four services; null for any other type.
    static std::shared_ptr<SLComposeViewController> composeViewControllerForServiceType(const std::string& serviceType);

    explicit SLComposeViewController(std::string serviceType = SLServiceTypeTwitter);

    const std::string& serviceType() const { return serviceType_; }
    // Each returns false, changing nothing, once the sheet is on screen (and addImage for a null image).
    bool setInitialText(const std::string& text);
    bool addImage(const std::shared_ptr<UIImage>& image);
    bool removeAllImages();
    bool addURL(const std::shared_ptr<NSURL>& url);
    bool removeAllURLs();
    const std::string& initialText() const { return text_; }
    const std::vector<std::shared_ptr<UIImage>>& images() const { return images_; }
    const std::vector<std::shared_ptr<NSURL>>& URLs() const { return urls_; }

    const CompletionHandler& completionHandler() const { return completion_; }
    void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }
    uint64_t presentationId() const { return presentation_; }

    void loadView() override;
    // Appearing records the sheet (title = the service's name, message = the text; buttons Cancel, Post;
    // details: "serviceType", "text", "images" (the UIImage objects), "URLs", "available").
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void answered(SLComposeViewControllerResult result);

    std::string serviceType_;
    std::string text_;
    std::vector<std::shared_ptr<UIImage>> images_;
    std::vector<std::shared_ptr<NSURL>> urls_;
    CompletionHandler completion_;
    uint64_t presentation_ = 0;
};
