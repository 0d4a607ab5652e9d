// The share sheet: activity items, the platform's activities less the excluded ones plus the program's
// own, and a completion with the chosen activity type.
//
//   auto sheet = UIActivityViewController::initWithActivityItems({image, "caption"}, {});
//   sheet->setCompletionHandler([](const std::string& type, bool completed) { ... });
//   controller->presentViewController(sheet, true);   device::Presenter::shared().pressButton(UIActivityTypeMail);
#pragma once

#include <UIKit/UIViewController.h>

#include <functional>
#include <vector>

inline constexpr const char* UIActivityTypePostToFacebook = "com.apple.UIKit.activity.PostToFacebook";
inline constexpr const char* UIActivityTypePostToTwitter = "com.apple.UIKit.activity.PostToTwitter";
inline constexpr const char* UIActivityTypeMessage = "com.apple.UIKit.activity.Message";
inline constexpr const char* UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
inline constexpr const char* UIActivityTypePrint = "com.apple.UIKit.activity.Print";
inline constexpr const char* UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline constexpr const char* UIActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
inline constexpr const char* UIActivityTypeSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";

// A program's own activity.
class UIActivity : public NSObject {
public:
    virtual std::string activityType() const = 0;
    virtual std::string activityTitle() const = 0;
    virtual bool canPerformWithActivityItems(const std::vector<Value>&) const { return true; }
    virtual void prepareWithActivityItems(const std::vector<Value>&) {}
    virtual void performActivity() {}
};

class UIActivityViewController : public UIViewController {
public:
    using CompletionHandler = std::function<void(const std::string& activityType, bool completed)>;
    static std::shared_ptr<UIActivityViewController> initWithActivityItems(
        std::vector<Value> items, std::vector<std::shared_ptr<UIActivity>> applicationActivities);

    const std::vector<Value>& activityItems() const { return items_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }
    // The activity types offered, in order: the platform's not excluded, then the program's that can run.
    std::vector<std::string> offeredActivityTypes() const;
    uint64_t presentationId() const { return presentation_; }

    // Appearing records the sheet (its buttons: the offered types, then "Cancel").
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    std::vector<Value> items_;
    std::vector<std::shared_ptr<UIActivity>> activities_;
    std::vector<std::string> excluded_;
    CompletionHandler completion_;
    uint64_t presentation_ = 0;
};
