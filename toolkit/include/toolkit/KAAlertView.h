// A self-drawn alert: a rounded dark panel with a title, an optional content view, a message and
// buttons side by side or stacked, shown in a window of its own over a dimmed background. Alerts that
// are up stack: only the newest is visible, and dismissing it brings the previous one back.
//
//   KAAlertView::showAlertWithTitle("Delete?", "The photo goes for good.", std::string("Keep"),
//                                   std::vector<std::string>{"Delete"}, [](bool cancelled, NSInteger index) {
//                                       if (!cancelled && index == 1) erase();
//                                   });
//
// Main thread only.
#pragma once

#include "toolkit/KAAlertLayout.h"

#include <QuartzCore/CALayer.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UITapGestureRecognizer.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A 3-D transform as an object, for the key frames of the panel's scale animations.
class KATransform3DValue : public NSObject {
public:
    explicit KATransform3DValue(CATransform3D transform) : transform_(transform) {}
    CATransform3D CATransform3DValue() const { return transform_; }

private:
    CATransform3D transform_;
};

class KAAlertView : public UIViewController {
public:
    // Called once per dismissal, when it is asked for: whether it was cancelled (the cancel button or a
    // tap on the background) and the pressed button's index (NSNotFound for a tap, -1 without buttons).
    using Completion = std::function<void(bool cancelled, NSInteger buttonIndex)>;
    using Titles = std::vector<std::string>;
    using OptionalTitle = std::optional<std::string>;

    // ---- Class operations: build an alert, show it and return it. A missing cancel title gives the
    // localised "Ok"; the others default to no other button, side by side, no content view.
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           Completion completion);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           const OptionalTitle& cancelTitle, Completion completion);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           const OptionalTitle& cancelTitle,
                                                           const OptionalTitle& otherTitle, Completion completion);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           const OptionalTitle& cancelTitle,
                                                           const OptionalTitle& otherTitle, bool buttonsShouldStack,
                                                           Completion completion);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           const OptionalTitle& cancelTitle, const Titles& otherTitles,
                                                           Completion completion);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           const OptionalTitle& cancelTitle,
                                                           const OptionalTitle& otherTitle,
                                                           const std::shared_ptr<UIView>& contentView,
                                                           Completion completion);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           const OptionalTitle& cancelTitle,
                                                           const OptionalTitle& otherTitle, bool buttonsShouldStack,
                                                           const std::shared_ptr<UIView>& contentView,
                                                           Completion completion);
    static std::shared_ptr<KAAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                           const OptionalTitle& cancelTitle, const Titles& otherTitles,
                                                           const std::shared_ptr<UIView>& contentView,
                                                           Completion completion);

    // ---- Creation: builds the panel, its buttons (cancel first) and the alert's own window, hidden.
    static std::shared_ptr<KAAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                      const OptionalTitle& cancelTitle, const Titles& otherTitles,
                                                      bool buttonsShouldStack,
                                                      const std::shared_ptr<UIView>& contentView,
                                                      Completion completion);
    static std::shared_ptr<KAAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                      const OptionalTitle& cancelTitle,
                                                      const OptionalTitle& otherTitle, bool buttonsShouldStack,
                                                      const std::shared_ptr<UIView>& contentView,
                                                      Completion completion);
    KAAlertView() = default;

    // ---- Showing and dismissing.
    // Puts the alert on the shared stack, which shows it and takes every older alert off screen.
    void show();
    // Shows the alert in its window with the background fade and the panel's bounce.
    void showInternal();
    // Takes the alert's view out of its window (a newer alert is on top).
    void hide();
    // Adds a button and returns its index.
    NSInteger addButtonWithTitle(const std::string& title);
    // dismiss: — as if sender (a button or the background tap) was pressed, animated.
    void dismiss(const NSObject* sender) { dismiss(sender, true); }
    void dismiss(const NSObject* sender, bool animated);
    // As if the button at index was pressed; ignored for an index outside the buttons.
    void dismissWithClickedButtonIndex(NSInteger index, bool animated);
    void setTapToDismissEnabled(bool enabled);

    // ---- Properties.
    bool isVisible() const { return visible_; }
    bool buttonsShouldStack() const { return layout_.stacked; }
    std::shared_ptr<UIWindow> mainWindow() const { return mainWindow_; }
    std::shared_ptr<UIWindow> alertWindow() const { return alertWindow_; }
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    std::shared_ptr<UIView> alertView() const { return alertView_; }
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UILabel> messageLabel() const { return messageLabel_; }
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    std::shared_ptr<UIButton> cancelButton() const { return cancelButton_; }
    std::shared_ptr<UIButton> otherButton() const { return otherButton_; }
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return buttons_; }
    CGFloat buttonsY() const { return layout_.buttonsY; }
    std::shared_ptr<UITapGestureRecognizer> tap() const { return tap_; }
    const Completion& completion() const { return completion_; }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    // ---- Platform answers.
    bool prefersStatusBarHidden() const override;
    bool shouldAutorotate() const override { return true; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) const { return true; }
    NSUInteger supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskAll; }
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation orientation, NSTimeInterval duration) override;

    // ---- Customisation.
    // The light look: no tap to dismiss, blue button titles, black text, grey buttons on a white panel.
    void useDefaultIOS7Style();
    void setWindowTintColor(const std::shared_ptr<UIColor>& color);  // the dimming background
    void setBackgroundColor(const std::shared_ptr<UIColor>& color);  // the panel
    void setTitleColor(const std::shared_ptr<UIColor>& color);
    void setTitleFont(const std::shared_ptr<UIFont>& font);
    void setMessageColor(const std::shared_ptr<UIColor>& color);
    void setMessageFont(const std::shared_ptr<UIFont>& font);
    // A pressed button takes these colours instead of the default blue.
    void setCancelButtonBackgroundColor(const std::shared_ptr<UIColor>& color);
    void setOtherButtonBackgroundColor(const std::shared_ptr<UIColor>& color);
    void setAllButtonsBackgroundColor(const std::shared_ptr<UIColor>& color);
    std::shared_ptr<UIColor> cancelButtonBackgroundColor() const { return cancelBackground_; }
    std::shared_ptr<UIColor> otherButtonBackgroundColor() const { return otherBackground_; }
    std::shared_ptr<UIColor> allButtonsBackgroundColor() const { return allBackground_; }
    void setCustomBackgroundColorForButton(UIButton& sender);
    void setCancelButtonTextColor(const std::shared_ptr<UIColor>& color);
    void setOtherButtonTextColor(const std::shared_ptr<UIColor>& color);
    void setAllButtonsTextColor(const std::shared_ptr<UIColor>& color);

    // ---- Internal operations.
    // The first visible window of the application at level; null when none.
    static std::shared_ptr<UIWindow> windowWithLevel(UIWindowLevel level);
    // The main screen's bounds, whatever the orientation.
    static CGRect frameForOrientation(UIInterfaceOrientation orientation);
    // The frame's middle, raised by statusBarOffset.
    static CGPoint centerWithFrame(CGRect frame);
    // 20 on old systems (Foundation version 993 or below), where the status bar overlaps windows; else 0.
    static CGFloat statusBarOffset();
    // The label's frame with its height replaced by its text's height at its width.
    static CGRect adjustLabelFrameHeight(const std::shared_ptr<UILabel>& label);
    // A new separator line.
    static std::shared_ptr<CALayer> lineLayer();

private:
    void build(const std::string& title, const std::string& message, const OptionalTitle& cancelTitle,
               const Titles& otherTitles, bool buttonsShouldStack, const std::shared_ptr<UIView>& contentView,
               Completion completion);
    std::shared_ptr<UIButton> genericButton();
    void resizeViews();
    void setupGestures();
    void showBackgroundView();
    void showAlertAnimation();
    void dismissAlertAnimation();
    void addCustomBackground(const std::shared_ptr<UIButton>& button);

    bool visible_ = false;
    std::shared_ptr<UIWindow> mainWindow_, alertWindow_;
    std::shared_ptr<UIView> backgroundView_, alertView_, contentView_;
    std::shared_ptr<UILabel> titleLabel_, messageLabel_;
    std::shared_ptr<UIButton> cancelButton_, otherButton_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    KAAlertButtonLayout layout_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    Completion completion_;
    std::shared_ptr<UIColor> cancelBackground_, otherBackground_, allBackground_;
};

// Every alert that is up, oldest first; only the last one is on screen.
class KAAlertViewStack : public NSObject {
public:
    static std::shared_ptr<KAAlertViewStack> sharedInstance();
    // Appends the alert, shows it, and takes every other alert off screen. The stack holds it until pop.
    void push(const std::shared_ptr<KAAlertView>& alert);
    // Removes the alert and shows the one now on top, if any.
    void pop(const std::shared_ptr<KAAlertView>& alert);
    const std::vector<std::shared_ptr<KAAlertView>>& alertViews() const { return alertViews_; }

private:
    std::vector<std::shared_ptr<KAAlertView>> alertViews_;
};
