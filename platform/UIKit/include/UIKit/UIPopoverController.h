// Popovers: a content controller shown in a panel beside a rectangle of a view, framed by a background
// view class when one is named. A tap outside asks the delegate; dismissing from code tells it nothing.
//
//   auto popover = UIPopoverController::initWithContentViewController(picker);
//   popover->presentPopoverFromRect(button->frame(), view, UIPopoverArrowDirectionAny, true);
//   device::Presenter::shared().tapOutside();     // popoverControllerShouldDismissPopover, then DidDismiss
#pragma once

#include <UIKit/UIAlertView.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIPopoverBackgroundView.h>
#include <UIKit/UIViewController.h>

#include <optional>

class UIPopoverController;

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    // nullopt (not implemented) lets the popover go.
    virtual std::optional<bool> popoverControllerShouldDismissPopover(UIPopoverController&) { return std::nullopt; }
    virtual bool popoverControllerDidDismissPopover(UIPopoverController&) { return false; }
};

class UIPopoverController : public NSObject {
public:
    static std::shared_ptr<UIPopoverController> initWithContentViewController(const std::shared_ptr<UIViewController>& content);

    std::shared_ptr<UIViewController> contentViewController() const { return content_; }
    void setContentViewController(const std::shared_ptr<UIViewController>& c) { content_ = c; }
    CGSize popoverContentSize() const { return contentSize_; }
    void setPopoverContentSize(CGSize size, bool animated = false);
    // A registered UIPopoverBackgroundView subclass framing the content (null: the plain panel).
    Class popoverBackgroundViewClass() const { return backgroundClass_; }
    void setPopoverBackgroundViewClass(Class cls) { backgroundClass_ = cls; }
    std::shared_ptr<UIPopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIPopoverControllerDelegate>& d) { delegate_ = d; }
    bool isPopoverVisible() const { return presentation_ != 0; }
    // Where the panel is, in window coordinates (empty while hidden).
    CGRect panelFrame() const;

    // Shows the content beside rect (in view's coordinates). Raises NSInvalidArgumentException when view is
    // null or in no window, as the platform does.
    void presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view, UIPopoverArrowDirection arrows,
                                bool animated);
    void dismissPopoverAnimated(bool animated);

private:
    void takeDown();
    std::shared_ptr<UIViewController> content_;
    CGSize contentSize_ = CGSizeMake(320, 480);
    Class backgroundClass_ = nullptr;
    std::weak_ptr<UIPopoverControllerDelegate> delegate_;
    std::shared_ptr<UIView> panel_;
    uint64_t presentation_ = 0;
};
