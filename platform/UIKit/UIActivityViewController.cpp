// The share sheet: recorded with the device's presenter, the answer turned into the completion call.
#include <UIKit/UIActivityViewController.h>

#include <algorithm>

#include "device/Presenter.h"

using device::PresentationAnswer;
using device::Presenter;

std::shared_ptr<UIActivityViewController> UIActivityViewController::initWithActivityItems(
    std::vector<Value> items, std::vector<std::shared_ptr<UIActivity>> applicationActivities) {
    auto c = std::make_shared<UIActivityViewController>();
    c->items_ = std::move(items);
    c->activities_ = std::move(applicationActivities);
    return c;
}

// Built-in types come first, in a fixed order, minus any listed in excluded_. Application
// activities follow only when they accept the items. These strings become the sheet's button
// titles.
std::vector<std::string> UIActivityViewController::offeredActivityTypes() const {
    std::vector<std::string> out;
    for (const char* t : {UIActivityTypePostToFacebook, UIActivityTypePostToTwitter, UIActivityTypeMessage, UIActivityTypeMail,
                          UIActivityTypePrint, UIActivityTypeCopyToPasteboard, UIActivityTypeAssignToContact,
                          UIActivityTypeSaveToCameraRoll})
        if (std::find(excluded_.begin(), excluded_.end(), t) == excluded_.end()) out.push_back(t);
    for (const auto& a : activities_)
        if (a && a->canPerformWithActivityItems(items_)) out.push_back(a->activityType());
    return out;
}

void UIActivityViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Already recorded, e.g. on a second appearance, so no second presentation is made.
    if (presentation_) return;
    device::Presentation p;
    p.kind = device::PresentationKind::ActivitySheet;
    p.buttons = offeredActivityTypes();
    p.buttons.push_back("Cancel");
    // Cancel is always appended last, so its index is buttons.size() - 1.
    p.cancelButtonIndex = static_cast<int64_t>(p.buttons.size()) - 1;
    p.details = NSDictionary::with({{"items", NSArray::arrayWithVector(items_)}});
    std::weak_ptr<UIActivityViewController> weak = self<UIActivityViewController>();
    // The callback holds the controller weakly; an answer that arrives after the controller is
    // released is dropped.
    presentation_ = Presenter::shared().show(p, [weak, buttons = p.buttons](const PresentationAnswer& a) {
        auto me = weak.lock();
        if (!me) return;
        me->presentation_ = 0;
        std::string type;
        // Only a button before the last one (Cancel) picks a type: with buttons {Mail, Cancel},
        // index 0 gives "Mail" and index 1 leaves the type empty.
        if (a.kind == PresentationAnswer::Kind::Button && a.buttonIndex + 1 < static_cast<int64_t>(buttons.size()))
            type = buttons[static_cast<size_t>(a.buttonIndex)];
        // Only application-provided activities are prepared and performed here; a built-in type
        // that is chosen only reaches the completion.
        for (const auto& activity : me->activities_)
            if (activity && !type.empty() && activity->activityType() == type) {
                activity->prepareWithActivityItems(me->items_);
                activity->performActivity();
            }
        // The handler is copied first and called only after dismissal; completed is true exactly
        // when a type was picked.
        auto completion = me->completion_;
        me->dismissViewControllerAnimated(true);
        if (completion) completion(type, !type.empty());
    });
}

void UIActivityViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // When the sheet is taken off screen without an answer, its still-recorded presentation is
    // withdrawn from the presenter.
    if (presentation_) Presenter::shared().dismiss(presentation_);
    presentation_ = 0;
}
