// The share sheet: activity items, the platform's activities less the excluded ones plus the program's
// own, and a completion with the chosen activity type.
//
//   auto sheet = UIActivityViewController::initWithActivityItems({image, "caption"}, {});
//   sheet->setCompletionHandler([](const std::string& type, bool completed) { ... });
//   controller->presentViewController(sheet, true);   device::Presenter::shared().pressButton(UIActivityTypeMail);
#pragma once

#include <UIKit/UIActivity.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <vector>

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
