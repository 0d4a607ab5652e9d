// Building, showing and dismissing the alert. Layout numbers come from KAAlertLayout.h.
#include "toolkit/KAAlertView.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSProcessInfo.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

// The show animation and the backdrop fade-in share the show duration. The dismiss scale and both
// fade-outs use the dismiss duration.
constexpr NSTimeInterval kShowDuration = 0.3;
constexpr NSTimeInterval kDismissDuration = 0.2;

// Systems after this Foundation version dim the application's window behind an alert and need no room
// for the status bar.
bool modernSystem() { return std::floor(NSFoundationVersionNumber()) > 993; }

// The title of the cancel button when the caller gives none.
std::string localizedOk() { return NSBundle::mainBundle()->localizedStringForKey("Ok", "", ""); }

// A button takes this background on touch-down; a drag out of the button clears it again.
std::shared_ptr<UIColor> pressedBlue() { return UIColor::colorWithRed(94 / 255.0, 196 / 255.0, 221 / 255.0, 1); }

// keyTimes always has three entries, so callers pass exactly three scales. Each scale applies to x
// and y and leaves z at 1.
std::shared_ptr<CAKeyframeAnimation> scaleAnimation(std::initializer_list<CGFloat> scales, NSTimeInterval duration) {
    auto animation = CAKeyframeAnimation::animationWithKeyPath("transform");
    for (CGFloat s : scales)
        animation->values.push_back(Value(std::make_shared<KATransform3DValue>(CATransform3DMakeScale(s, s, 1))));
    animation->keyTimes = {0, 0.5, 1};
    animation->setDuration(duration);
    return animation;
}

// The label wraps words over any number of lines. The caller replaces its placeholder height with
// the measured one from adjustLabelFrameHeight.
std::shared_ptr<UILabel> alertLabel(CGRect frame, const std::string& text, const std::shared_ptr<UIFont>& font) {
    auto label = UILabel::initWithFrame(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setLineBreakMode(NSLineBreakByWordWrapping);
    label->setNumberOfLines(0);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

}  // namespace

// ---- Class operations ---------------------------------------------------------------------------------------------

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title) {
    // Every convenience overload ends in one of the two full versions below. The single-title form
    // sends the localized Ok as the cancel title and has no message and no completion.
    return showAlertWithTitle(title, "", localizedOk(), Completion());
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message) {
    return showAlertWithTitle(title, message, localizedOk(), Completion());
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             Completion completion) {
    return showAlertWithTitle(title, message, localizedOk(), std::move(completion));
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             const OptionalTitle& cancelTitle, Completion completion) {
    // An empty other title adds no second button, and the buttons lie side by side.
    return showAlertWithTitle(title, message, cancelTitle, OptionalTitle(), false, nullptr, std::move(completion));
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             const OptionalTitle& cancelTitle,
                                                             const OptionalTitle& otherTitle, Completion completion) {
    return showAlertWithTitle(title, message, cancelTitle, otherTitle, false, nullptr, std::move(completion));
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             const OptionalTitle& cancelTitle,
                                                             const OptionalTitle& otherTitle, bool buttonsShouldStack,
                                                             Completion completion) {
    return showAlertWithTitle(title, message, cancelTitle, otherTitle, buttonsShouldStack, nullptr,
                              std::move(completion));
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             const OptionalTitle& cancelTitle, const Titles& otherTitles,
                                                             Completion completion) {
    return showAlertWithTitle(title, message, cancelTitle, otherTitles, nullptr, std::move(completion));
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             const OptionalTitle& cancelTitle,
                                                             const OptionalTitle& otherTitle,
                                                             const std::shared_ptr<UIView>& contentView,
                                                             Completion completion) {
    return showAlertWithTitle(title, message, cancelTitle, otherTitle, false, contentView, std::move(completion));
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             const OptionalTitle& cancelTitle,
                                                             const OptionalTitle& otherTitle, bool buttonsShouldStack,
                                                             const std::shared_ptr<UIView>& contentView,
                                                             Completion completion) {
    // show() pushes the alert onto the shared stack, so the returned alert is already on screen
    // and owned by the stack.
    auto alert = initWithTitle(title, message, cancelTitle, otherTitle, buttonsShouldStack, contentView,
                               std::move(completion));
    alert->show();
    return alert;
}

std::shared_ptr<KAAlertView> KAAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                             const OptionalTitle& cancelTitle, const Titles& otherTitles,
                                                             const std::shared_ptr<UIView>& contentView,
                                                             Completion completion) {
    auto alert = initWithTitle(title, message, cancelTitle, otherTitles, false, contentView, std::move(completion));
    alert->show();
    return alert;
}

// ---- Building -------------------------------------------------------------------------------------------------------

std::shared_ptr<KAAlertView> KAAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                        const OptionalTitle& cancelTitle, const Titles& otherTitles,
                                                        bool buttonsShouldStack,
                                                        const std::shared_ptr<UIView>& contentView,
                                                        Completion completion) {
    // The alert is owned by a shared_ptr before build runs. build hands weak references from
    // self<KAAlertView>() to the button and tap handlers.
    auto alert = std::make_shared<KAAlertView>();
    alert->build(title, message, cancelTitle, otherTitles, buttonsShouldStack, contentView, std::move(completion));
    return alert;
}

std::shared_ptr<KAAlertView> KAAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                        const OptionalTitle& cancelTitle,
                                                        const OptionalTitle& otherTitle, bool buttonsShouldStack,
                                                        const std::shared_ptr<UIView>& contentView,
                                                        Completion completion) {
    // Turns the optional single title into a list of zero or one.
    Titles others;
    if (otherTitle) others.push_back(*otherTitle);
    return initWithTitle(title, message, cancelTitle, others, buttonsShouldStack, contentView, std::move(completion));
}

void KAAlertView::build(const std::string& title, const std::string& message, const OptionalTitle& cancelTitle,
                        const Titles& otherTitles, bool buttonsShouldStack,
                        const std::shared_ptr<UIView>& contentView, Completion completion) {
    // This is the first application window at normal level, or null. It is dimmed while alerts are
    // up, and key status returns to it on the last dismissal.
    mainWindow_ = windowWithLevel(UIWindowLevelNormal);
    alertWindow_ = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    alertWindow_->setWindowLevel(UIWindowLevelAlert);
    alertWindow_->setBackgroundColor(UIColor::clearColor());
    // The window takes the alert as its root only when shown: a window holds its root controller, and an
    // alert built but never shown would otherwise keep itself and its window alive for good.

    const CGRect frame = frameForOrientation(interfaceOrientation());
    // The view covers the whole screen, since frameForOrientation ignores the orientation. The
    // backdrop below matches it.
    view()->setFrame(frame);
    backgroundView_ = UIView::initWithFrame(frame);
    // The translucent black backdrop starts fully transparent. showBackgroundView fades it in.
    backgroundView_->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.25));
    backgroundView_->setAlpha(0);
    view()->addSubview(backgroundView_);

    // The panel starts at a placeholder height. resizeViews sets the real one after every subview
    // is in place.
    alertView_ = UIView::initWithFrame(CGRectMake(0, 0, kKAAlertPanelWidth, kKAAlertInitialHeight));
    alertView_->setBackgroundColor(UIColor::colorWithWhite(0.25, 1));
    alertView_->layer()->setCornerRadius(8);
    alertView_->layer()->setOpacity(0.95f);
    alertView_->setClipsToBounds(true);
    view()->addSubview(alertView_);

    const CGFloat labelWidth = kKAAlertPanelWidth - 2 * kKAAlertLabelInset;
    titleLabel_ = alertLabel(CGRectMake(kKAAlertLabelInset, kKAAlertFirstItemY, labelWidth, 44), title,
                             UIFont::boldSystemFontOfSize(17));
    titleLabel_->setFrame(adjustLabelFrameHeight(titleLabel_));
    alertView_->addSubview(titleLabel_);
    // Even with an empty title, the title label is still added. Its text is empty, and the content
    // starts at twice the first item offset instead of below the label.
    CGFloat y = title.empty() ? 2 * kKAAlertFirstItemY : CGRectGetMaxY(titleLabel_->frame()) + kKAAlertGap;

    // The content view keeps its own size. It is moved to the running y and centred across the
    // panel.
    if (contentView) {
        contentView_ = contentView;
        const CGSize size = contentView->frame().size;
        contentView->setFrame(CGRectMake(0, y, size.width, size.height));
        contentView->setCenter(CGPointMake(kKAAlertPanelWidth / 2, contentView->center().y));
        alertView_->addSubview(contentView);
        y += size.height + kKAAlertGap;
    }

    messageLabel_ = alertLabel(CGRectMake(kKAAlertLabelInset, y, labelWidth, 44), message, UIFont::systemFontOfSize(15));
    messageLabel_->setFrame(adjustLabelFrameHeight(messageLabel_));
    alertView_->addSubview(messageLabel_);

    auto line = lineLayer();
    // A separator spans the panel under the message. The button row starts directly below it.
    line->setFrame(CGRectMake(0, CGRectGetMaxY(messageLabel_->frame()) + kKAAlertGap, kKAAlertPanelWidth,
                              kKAAlertLineHeight));
    alertView_->layer()->addSublayer(line);
    layout_.buttonsY = line->frame().origin.y + kKAAlertLineHeight;

    // This must be set before the first add(), which reads it to choose side by side or stacked.
    layout_.stacked = buttonsShouldStack;
    // There is always a cancel button at index 0, titled by the caller or with the localized Ok.
    // The other titles follow in order.
    addButtonWithTitle(cancelTitle ? *cancelTitle : localizedOk());
    for (const auto& other : otherTitles) addButtonWithTitle(other);

    alertView_->setBounds(CGRectMake(0, 0, kKAAlertPanelWidth, kKAAlertInitialHeight));
    // A null completion leaves completion_ untouched.
    if (completion) completion_ = std::move(completion);
    // The height must be final before centring. A centre set earlier would be computed from the
    // placeholder height.
    resizeViews();
    alertView_->setCenter(centerWithFrame(frame));
    setupGestures();
}

std::shared_ptr<UIButton> KAAlertView::genericButton() {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setBackgroundColor(UIColor::clearColor());
    button->titleLabel()->setFont(UIFont::systemFontOfSize(17));
    button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    button->setTitleEdgeInsets(UIEdgeInsetsMake(2, 2, 2, 2));
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setTitleColor(UIColor::colorWithWhite(0.25, 1), UIControlStateHighlighted);
    // A weak reference avoids a cycle: the alert holds the button through buttons_, and the button
    // holds this handler.
    std::weak_ptr<KAAlertView> weak = self<KAAlertView>();
    button->addTarget(this, [weak](UIControl& sender) {
        // The button itself is the sender. dismiss matches it against cancelButton_ and buttons_
        // to report the press.
        if (auto alert = weak.lock()) alert->dismiss(&sender);
    }, UIControlEventTouchUpInside);
    button->addTarget(this, [](UIControl& sender) { sender.setBackgroundColor(pressedBlue()); },
                      UIControlEventTouchDown);
    button->addTarget(this, [](UIControl& sender) { sender.setBackgroundColor(UIColor::clearColor()); },
                      UIControlEventTouchDragExit);
    return button;
}

NSInteger KAAlertView::addButtonWithTitle(const std::string& title) {
    auto button = genericButton();
    button->setTitle(title, UIControlStateNormal);
    buttons_.push_back(button);
    // Only separators created by this add() need new layers. Those from earlier calls are already
    // drawn.
    const size_t separatorsBefore = layout_.separators.size();
    const NSInteger index = layout_.add();
    // Index 0 is the cancel button and gets the bold font. Stacked others get the regular font,
    // and otherButton_ ends up as the last one added. Side-by-side others keep the font from
    // genericButton.
    if (index == 0) {
        cancelButton_ = button;
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
    } else if (layout_.stacked) {
        button->titleLabel()->setFont(UIFont::systemFontOfSize(17));
        otherButton_ = button;
    }
    // Every frame is applied again because add() can move earlier buttons. Side-by-side layout
    // rebuilds all rects, and stacking moves cancel down.
    for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame(layout_.buttons[i]);
    for (size_t i = separatorsBefore; i < layout_.separators.size(); ++i) {
        auto line = lineLayer();
        line->setFrame(layout_.separators[i]);
        alertView_->layer()->addSublayer(line);
    }
    alertView_->addSubview(button);
    return index;
}

// Sums the heights of the panel's subviews except exact UIButton instances, with one gap each, and
// adds the button area. The width and origin are kept. For example, a title of height t and a
// message of height m give t + m + 2 gaps + the button area.
void KAAlertView::resizeViews() {
    std::vector<CGFloat> itemHeights;
    for (const auto& subview : alertView_->subviews()) {
        if (typeid(*subview) == typeid(UIButton)) continue;  // only plain buttons are left out
        itemHeights.push_back(subview->frame().size.height);
    }
    const CGRect old = alertView_->frame();
    const CGFloat height = KAAlertPanelHeight(itemHeights, buttons_.size(), layout_.stacked);
    alertView_->setFrame(CGRectMake(old.origin.x, old.origin.y, old.size.width, height));
}

void KAAlertView::setupGestures() {
    std::weak_ptr<KAAlertView> weak = self<KAAlertView>();
    // A tap on the backdrop dismisses with the recognizer as sender. dismiss counts that as a
    // cancel.
    tap_ = UITapGestureRecognizer::initWithTarget(this, [weak](UIGestureRecognizer& recognizer) {
        if (auto alert = weak.lock()) alert->dismiss(&recognizer);
    });
    tap_->setNumberOfTapsRequired(1);
    // The backdrop must accept interaction, or the recognizer never fires.
    backgroundView_->setUserInteractionEnabled(true);
    backgroundView_->setMultipleTouchEnabled(false);
    backgroundView_->addGestureRecognizer(tap_);
}

std::shared_ptr<CALayer> KAAlertView::lineLayer() {
    auto line = CALayer::layer();
    line->setBackgroundColor(UIColor::colorWithWhite(0.9, 0.3)->CGColor());
    return line;
}

// ---- Geometry helpers -----------------------------------------------------------------------------------------------

std::shared_ptr<UIWindow> KAAlertView::windowWithLevel(UIWindowLevel level) {
    // Returns the first window whose level matches, or null when none does.
    for (const auto& window : UIApplication::sharedApplication()->windows())
        if (window->windowLevel() == level) return window;
    return nullptr;
}

CGRect KAAlertView::frameForOrientation(UIInterfaceOrientation) { return UIScreen::mainScreen()->bounds(); }

CGPoint KAAlertView::centerWithFrame(CGRect frame) {
    // Older systems lift the centre by statusBarOffset to leave room for the status bar. Newer
    // ones use the plain screen centre.
    return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame) - statusBarOffset());
}

CGFloat KAAlertView::statusBarOffset() { return modernSystem() ? 0 : 20; }

// Measures the label's text at its current width with unbounded height. A minimumScaleFactor of 1
// allows no shrinking. Only the height of the returned frame changes; the caller applies it.
CGRect KAAlertView::adjustLabelFrameHeight(const std::shared_ptr<UILabel>& label) {
    CGRect frame = label->frame();
    const CGSize unbounded = CGSizeMake(frame.size.width, std::numeric_limits<CGFloat>::max());
    if (modernSystem()) {
        NSStringDrawingContext context;
        context.minimumScaleFactor = 1.0;
        frame.size.height =
            UIStringDrawing::boundingRectWithSize(label->text(), unbounded, label->font(), &context).size.height;
    } else {
        frame.size.height =
            UIStringDrawing::sizeWithFont(label->text(), label->font(), unbounded, NSLineBreakByWordWrapping).height;
    }
    return frame;
}

// ---- Showing ----------------------------------------------------------------------------------------------------------

void KAAlertView::show() { KAAlertViewStack::sharedInstance()->push(self<KAAlertView>()); }

// Runs on the first push and again whenever pop brings this alert back to the top. The window is
// made key and visible only after the view is attached.
void KAAlertView::showInternal() {
    alertWindow_->setRootViewController(self<KAAlertView>());
    alertWindow_->addSubview(view());
    alertWindow_->makeKeyAndVisible();
    visible_ = true;
    showBackgroundView();
    showAlertAnimation();
}

// Only detaches the view; the alert window stays. showInternal attaches the view again when the
// alert returns to the top.
void KAAlertView::hide() { view()->removeFromSuperview(); }

void KAAlertView::showBackgroundView() {
    // Dimming is applied only on newer systems and only when a normal-level window was found in
    // build.
    if (modernSystem() && mainWindow_) {
        mainWindow_->setTintAdjustmentMode(UIViewTintAdjustmentModeDimmed);
        mainWindow_->tintColorDidChange();
    }
    auto background = backgroundView_;
    UIView::animateWithDuration(kShowDuration, [background] { background->setAlpha(1); });
}

void KAAlertView::showAlertAnimation() {
    // The panel overshoots to 1.2, then settles at 1.0. The animation is kept after it ends, so
    // the final transform holds.
    auto animation = scaleAnimation({1.2, 1.05, 1.0}, kShowDuration);
    animation->setFillMode(kCAFillModeForwards);
    animation->setRemovedOnCompletion(false);
    alertView_->layer()->addAnimation(animation, "showAlert");
}

void KAAlertView::dismissAlertAnimation() {
    // The panel shrinks to 0.8 while its alpha falls to 0 over the same duration. The animation is
    // removed when it ends.
    auto animation = scaleAnimation({1.0, 0.95, 0.8}, kDismissDuration);
    animation->setFillMode(kCAFillModeRemoved);
    alertView_->layer()->addAnimation(animation, "dismissAlert");
}

// ---- Dismissing -------------------------------------------------------------------------------------------------------

void KAAlertView::dismiss(const NSObject* sender, bool animated) {
    visible_ = false;
    const NSTimeInterval duration = animated ? kDismissDuration : 0;
    auto stack = KAAlertViewStack::sharedInstance();
    auto alert = self<KAAlertView>();

    // Only when this is the sole alert on the stack do the tint restore, the backdrop fade and the
    // window release run. With alerts beneath it, only the panel fades and pop brings the next one
    // back.
    if (stack->alertViews().size() == 1) {
        if (animated) dismissAlertAnimation();
        if (modernSystem() && mainWindow_) {
            mainWindow_->setTintAdjustmentMode(UIViewTintAdjustmentModeAutomatic);
            mainWindow_->tintColorDidChange();
        }
        auto background = backgroundView_;
        // With animated false the duration is 0, so the window teardown happens in the completion
        // block without a visible fade.
        UIView::animateWithDuration(duration, [background] { background->setAlpha(0); }, [alert, stack](bool) {
            // A second dismissal started before the first one ended finds the window already released.
            if (!alert->alertWindow_) return;
            alert->alertWindow_->setHidden(true);
            alert->alertWindow_->removeFromSuperview();
            alert->alertWindow_->setRootViewController(nullptr);
            alert->alertWindow_.reset();
            // A completion may have put up a new alert meanwhile; that one keeps the key window.
            const auto& up = stack->alertViews();
            const bool othersUp = std::any_of(up.begin(), up.end(), [&](const auto& a) { return a != alert; });
            if (alert->mainWindow_ && !othersUp) alert->mainWindow_->makeKeyAndVisible();
        });
    }

    auto panel = alertView_;
    // pop runs before the view is detached. pop calls showInternal on the new top alert, which
    // attaches that alert's view to its own window.
    UIView::animateWithDuration(duration, [panel] { panel->setAlpha(0); }, [alert, stack](bool) {
        stack->pop(alert);
        alert->view()->removeFromSuperview();
    });

    // The dismissal animations run whether or not a completion was set.
    if (!completion_) return;
    // For example, a backdrop tap reports (true, NSNotFound) because the recognizer is no button.
    // The cancel button reports (true, 0), and the second button reports (false, 1). The -1 index
    // is only seen when buttons_ is empty.
    const bool cancelled = sender == cancelButton_.get() || sender == tap_.get();
    NSInteger index = -1;
    if (!buttons_.empty()) {
        auto it = std::find_if(buttons_.begin(), buttons_.end(), [sender](const auto& b) { return b.get() == sender; });
        index = it == buttons_.end() ? NSNotFound : static_cast<NSInteger>(it - buttons_.begin());
    }
    // The completion runs at once, before either animation block. An alert it shows is pushed
    // while this one is still on the stack.
    completion_(cancelled, index);
}

void KAAlertView::dismissWithClickedButtonIndex(NSInteger index, bool animated) {
    // An index outside the buttons is ignored and does not dismiss.
    if (index < 0 || index >= static_cast<NSInteger>(buttons_.size())) return;
    dismiss(buttons_[static_cast<size_t>(index)].get(), animated);
}

void KAAlertView::setTapToDismissEnabled(bool enabled) {
    // tap_ stays null until setupGestures has run in build.
    if (tap_) tap_->setEnabled(enabled);
}

// ---- Platform answers ---------------------------------------------------------------------------------------------

bool KAAlertView::prefersStatusBarHidden() const { return UIApplication::sharedApplication()->isStatusBarHidden(); }

// On rotation, only the backdrop frame and the panel centre are updated. The panel keeps its size.
void KAAlertView::willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation orientation, NSTimeInterval) {
    const CGRect frame = frameForOrientation(orientation);
    backgroundView_->setFrame(frame);
    alertView_->setCenter(centerWithFrame(frame));
}

// ---- The stack --------------------------------------------------------------------------------------------------------

std::shared_ptr<KAAlertViewStack> KAAlertViewStack::sharedInstance() {
    // The function-local static is created on first use, and the same stack is returned on every
    // call.
    static const std::shared_ptr<KAAlertViewStack> instance = std::make_shared<KAAlertViewStack>();
    return instance;
}

void KAAlertViewStack::push(const std::shared_ptr<KAAlertView>& alert) {
    // The newest alert is shown, then every other alert's view is detached. Only the top of the
    // stack stays on screen.
    alertViews_.push_back(alert);
    alert->showInternal();
    for (const auto& other : alertViews_)
        if (other != alert) other->hide();
}

void KAAlertViewStack::pop(const std::shared_ptr<KAAlertView>& alert) {
    // Removes every entry equal to alert, then shows whichever alert is now last. This happens
    // even when alert was not on the stack.
    alertViews_.erase(std::remove(alertViews_.begin(), alertViews_.end(), alert), alertViews_.end());
    if (!alertViews_.empty()) alertViews_.back()->showInternal();
}
