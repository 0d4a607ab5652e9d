// Alerts and action sheets as panels in the alert-level window, recorded with the device's presenter.
#include <UIKit/UIActionSheet.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cmath>

#include "Foundation/NSDictionary.h"
#include "alert_window.h"

namespace {

// The panel width used when no placement width is given; it is also the smallest width of a sheet
// shown from a rect.
constexpr CGFloat kAlertWidth = 270;
constexpr CGFloat kPadding = 16;
// Each button row is 44 points tall, with its label placed 12 points below the row's divider line.
constexpr CGFloat kButtonHeight = 44;

// Makes a centred, wrapping label inset by kPadding on both sides and sized to its text; for a
// width of 270 the text gets 238 points across and up to 10000 points of height.
std::shared_ptr<UILabel> panelLabel(const std::string& text, const std::shared_ptr<UIFont>& font, CGFloat y, CGFloat width,
                                    const std::shared_ptr<UIColor>& color) {
    auto label = UILabel::initWithFrame(CGRectMake(kPadding, y, width - 2 * kPadding, 0));
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setNumberOfLines(0);
    // The label has height 0 at creation; the fitted height replaces it so the caller can stack
    // the next element below it.
    CGSize fit = label->sizeThatFits(CGSizeMake(width - 2 * kPadding, 10000));
    label->setFrame(CGRectMake(kPadding, y, width - 2 * kPadding, fit.height));
    return label;
}

}  // namespace

// ---- The alert window

namespace vb {
namespace {

// A touch that ends on the dimmed screen around the panels is a tap outside them: a popover on top hears it.
class AlertWindow : public UIWindow {
public:
    using UIWindow::UIWindow;
    // Touches go to the window as usual; only when a popover is the topmost presentation is the
    // end of a touch reported to the presenter as a tap outside.
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override {
        auto top = device::Presenter::shared().top();
        if (top && top->kind == device::PresentationKind::Popover) {
            device::Presenter::shared().tapOutside();
            return;
        }
        UIWindow::touchesEnded(touches, event);
    }
};

// One window is shared by all panels, along with the window that was key before it took over, so
// key status can be handed back.
struct AlertWindowState {
    std::shared_ptr<UIWindow> window;
    std::weak_ptr<UIWindow> previousKey;
};

AlertWindowState& state() {
    static AlertWindowState s;
    return s;
}

}  // namespace

std::shared_ptr<UIWindow> alertWindow() {
    auto& s = state();
    if (!s.window) {
        // Created once, hidden, at alert level, with a 40% black dim behind the panels.
        s.window = std::make_shared<AlertWindow>(UIScreen::mainScreen()->bounds());
        s.window->setWindowLevel(UIWindowLevelAlert);
        s.window->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
        s.window->setHidden(true);
    }
    return s.window;
}

void showPanel(const std::shared_ptr<UIView>& panel) {
    auto window = alertWindow();
    // Resized on each show to follow the current screen bounds.
    window->setFrame(UIScreen::mainScreen()->bounds());
    window->addSubview(panel);
    // Only the first panel, or a window that has lost key status, records the previous key window.
    // A second panel on top does not overwrite it, and the alert window never records itself.
    if (window->isHidden() || !window->isKeyWindow()) {
        auto key = UIApplication::sharedApplication()->keyWindow();
        if (key != window) state().previousKey = key;
        window->setHidden(false);
        window->makeKeyAndVisible();
    }
}

void hidePanel(const std::shared_ptr<UIView>& panel) {
    auto window = alertWindow();
    // The panel is detached only if it sits in this window.
    if (panel->superview() == window) panel->removeFromSuperview();
    // The window stays up while any panel remains. When the last one goes, the window hides and
    // key status returns to the recorded window if that window still exists.
    if (!window->subviews().empty() || window->isHidden()) return;
    window->setHidden(true);
    if (auto previous = state().previousKey.lock()) previous->makeKeyWindow();
}

void layOutPanel(UIView& panel, const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                 NSInteger boldButton) {
    // Iterates over a copy of the subview list while removing, so every earlier label, divider and
    // button is cleared.
    for (auto& v : std::vector<std::shared_ptr<UIView>>(panel.subviews())) v->removeFromSuperview();
    // A panel of width 0 falls back to kAlertWidth.
    const CGFloat width = panel.bounds().size.width > 0 ? panel.bounds().size.width : kAlertWidth;
    CGFloat y = kPadding;
    if (!title.empty()) {
        auto t = panelLabel(title, UIFont::boldSystemFontOfSize(17), y, width, UIColor::blackColor());
        panel.addSubview(t);
        y = CGRectGetMaxY(t->frame()) + 4;
    }
    if (!message.empty()) {
        auto m = panelLabel(message, UIFont::systemFontOfSize(13), y, width, UIColor::blackColor());
        panel.addSubview(m);
        y = CGRectGetMaxY(m->frame());
    }
    // Example: a title 21 points high ends at 16 + 21 + 4 = 41; with no message, y becomes 57,
    // where the first divider starts.
    if (!title.empty() || !message.empty()) y += kPadding;
    else y = 0;  // the buttons alone
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto line = UIView::initWithFrame(CGRectMake(0, y, width, 1));
        line->setBackgroundColor(UIColor::colorWithWhite(0.8, 1));
        panel.addSubview(line);
        // boldButton is the cancel index passed by rebuild, so the cancel button is bold; -1 makes
        // no button bold.
        const bool bold = static_cast<NSInteger>(i) == boldButton;
        panel.addSubview(panelLabel(buttons[i], bold ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17), y + 12, width,
                                    UIColor::colorWithRed(0, 0.48, 1, 1)));
        y += kButtonHeight;
    }
    CGRect f = panel.frame();
    // The final height is the bottom of the last button row; e.g. 57 plus two rows gives 57 + 88 =
    // 145.
    f.size = CGSizeMake(width, y);
    panel.setFrame(f);
}

void placePanel(UIView& panel, CGRect placement) {
    panel.setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    panel.layer()->setCornerRadius(12);
    panel.layer()->setBorderWidth(1);
    panel.layer()->setBorderColor(UIColor::colorWithWhite(0.7, 1)->CGColor());
    const CGRect screen = UIScreen::mainScreen()->bounds();
    CGRect f = panel.frame();
    // An empty placement centres the panel, rounded to whole points; otherwise the panel's origin
    // is the placement's origin.
    if (CGRectIsEmpty(placement)) {
        f.origin = CGPointMake(std::round((screen.size.width - f.size.width) / 2), std::round((screen.size.height - f.size.height) / 2));
    } else {
        f.origin = placement.origin;
        // Raised so the bottom stays on screen; a sheet placed at y = screen height ends up flush
        // with the bottom edge.
        f.origin.y = std::min(f.origin.y, screen.size.height - f.size.height);
    }
    panel.setFrame(f);
}

void resetPresentations() {
    auto window = alertWindow();
    // Removes every panel directly rather than through takeDown, hides the window, forgets the
    // previous key window and resets the presenter.
    for (auto& v : std::vector<std::shared_ptr<UIView>>(window->subviews())) v->removeFromSuperview();
    window->setHidden(true);
    state().previousKey.reset();
    device::Presenter::shared().reset();
}

}  // namespace vb

// ---- The common panel

void UIAlertPanel::setTitle(const std::string& title) {
    title_ = title;
    // Only the presenter's title is updated while shown; the labels change at the next rebuild.
    if (presentation_) device::Presenter::shared().setTitle(presentation_, title);
}

NSInteger UIAlertPanel::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    // Indices follow the order of adding, so the constructors' order decides which index each
    // title gets.
    return static_cast<NSInteger>(buttons_.size()) - 1;
}

std::string UIAlertPanel::buttonTitleAtIndex(NSInteger index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : "";
}

void UIAlertPanel::setCancelButtonIndex(NSInteger index) {
    // Becomes -1 when the index is outside the buttons added so far.
    cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
}

void UIAlertPanel::rebuild(const std::string& message) { vb::layOutPanel(*this, title_, message, buttons_, cancelIndex_); }

void UIAlertPanel::present(device::PresentationKind kind, const std::string& message, CGRect placement) {
    if (presentation_) return;  // already on screen
    // The height of 0 is only a placeholder until rebuild measures the content.
    setFrame(CGRectMake(0, 0, CGRectIsEmpty(placement) ? kAlertWidth : placement.size.width, 0));
    rebuild(message);
    vb::placePanel(*this, placement);

    device::Presentation p;
    p.kind = kind;
    p.title = title_;
    p.message = message;
    p.buttons = buttons_;
    p.cancelButtonIndex = cancelIndex_;
    std::weak_ptr<UIAlertPanel> weak = self<UIAlertPanel>();
    // The callback holds the panel weakly, so an answer for a released panel is dropped.
    presentation_ = device::Presenter::shared().show(p, [weak](const device::PresentationAnswer& a) {
        if (auto panel = weak.lock()) panel->answered(a);
    });
    // Recorded with the presenter before the view is shown, so presentation_ is already set when
    // showPanel runs.
    vb::showPanel(self<UIView>());
}

void UIAlertPanel::answered(const device::PresentationAnswer& answer) {
    auto keep = self<UIAlertPanel>();  // the window lets go of the panel while the delegate still hears of it
    NSInteger index = static_cast<NSInteger>(answer.buttonIndex);
    if (answer.kind == device::PresentationAnswer::Kind::Cancel) {
        // A cancel the delegate handled skips clicked, willDismiss and didDismiss.
        if (cancelled()) {
            takeDown();
            return;
        }
        index = cancelIndex_;
    }
    // The delegate's click handler runs while the panel is still up and may dismiss the panel
    // itself, which the next check catches.
    if (index >= 0) clicked(index);
    if (!presentation_) return;  // the delegate dismissed it already
    willDismiss(index);
    takeDown();
    didDismiss(index);
}

void UIAlertPanel::takeDown() {
    presentation_ = 0;
    // The id is cleared before hiding, so a later dismissWithClickedButtonIndex sees the panel as
    // gone and returns.
    vb::hidePanel(self<UIView>());
}

void UIAlertPanel::dismissWithClickedButtonIndex(NSInteger index, bool) {
    if (!presentation_) return;
    auto keep = self<UIAlertPanel>();
    // The presenter's record is dropped first; willDismiss then runs while the panel is still in
    // the window.
    device::Presenter::shared().dismiss(presentation_);
    willDismiss(index);
    takeDown();
    didDismiss(index);
}

// ---- UIAlertView

std::shared_ptr<UIAlertView> UIAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                        const std::shared_ptr<UIAlertViewDelegate>& delegate,
                                                        const std::string& cancelButtonTitle,
                                                        const std::vector<std::string>& otherButtonTitles) {
    // A cancel button, if any, takes index 0 and the others follow; e.g. cancel "OK" with others
    // {"Retry"} gives 0 and 1.
    auto alert = std::shared_ptr<UIAlertView>(new UIAlertView);
    alert->title_ = title;
    alert->message_ = message;
    alert->delegate_ = delegate;
    if (!cancelButtonTitle.empty()) alert->cancelIndex_ = alert->addButtonWithTitle(cancelButtonTitle);
    for (const auto& t : otherButtonTitles) alert->addButtonWithTitle(t);
    return alert;
}

void UIAlertView::setMessage(const std::string& message) {
    message_ = message;
    // Before showing, only the stored text changes. On screen, the presenter's copy is updated and
    // the panel is rebuilt around its old centre, since rebuild can change its height.
    if (!presentation_) return;
    device::Presenter::shared().setMessage(presentation_, message);
    const CGPoint centre = center();
    rebuild(message);
    setCenter(centre);
}

NSInteger UIAlertView::firstOtherButtonIndex() const {
    // The first index that is not the cancel button: 1 when the cancel is at 0, and -1 when there
    // is no other button.
    for (NSInteger i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

// CGRectZero as the placement centres the alert on screen.
void UIAlertView::show() { present(device::PresentationKind::Alert, message_, CGRectZero); }

void UIAlertView::clicked(NSInteger index) {
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
}

bool UIAlertView::cancelled() {
    auto d = delegate();
    // A cancel is handled only when a delegate exists and its alertViewCancel returns true.
    return d && d->alertViewCancel(*this);
}

void UIAlertView::willDismiss(NSInteger index) {
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
}

void UIAlertView::didDismiss(NSInteger index) {
    if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

// ---- UIActionSheet

std::shared_ptr<UIActionSheet> UIActionSheet::initWithTitle(const std::string& title,
                                                            const std::shared_ptr<UIActionSheetDelegate>& delegate,
                                                            const std::string& cancelButtonTitle,
                                                            const std::string& destructiveButtonTitle,
                                                            const std::vector<std::string>& otherButtonTitles) {
    auto sheet = std::shared_ptr<UIActionSheet>(new UIActionSheet);
    sheet->title_ = title;
    sheet->delegate_ = delegate;
    // The destructive button is added first and cancel last, so cancel always has the highest
    // index.
    if (!destructiveButtonTitle.empty()) sheet->destructiveIndex_ = sheet->addButtonWithTitle(destructiveButtonTitle);
    for (const auto& t : otherButtonTitles) sheet->addButtonWithTitle(t);
    if (!cancelButtonTitle.empty()) sheet->cancelIndex_ = sheet->addButtonWithTitle(cancelButtonTitle);
    return sheet;
}

void UIActionSheet::showInView(const std::shared_ptr<UIView>&) {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    // The placement is the screen's full width at its bottom edge, so placePanel lifts the sheet
    // until its bottom is flush with the screen.
    present(device::PresentationKind::ActionSheet, "", CGRectMake(0, screen.size.height, screen.size.width, 1));
}

void UIActionSheet::showFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool) {
    // Without a view, the rect is taken as already being in window coordinates.
    const CGRect inWindow = view ? view->convertRectToView(rect, nullptr) : rect;
    present(device::PresentationKind::ActionSheet, "",
            CGRectMake(inWindow.origin.x, CGRectGetMaxY(inWindow), std::max<CGFloat>(kAlertWidth, inWindow.size.width), 1));
}

void UIActionSheet::clicked(NSInteger index) {
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
}

bool UIActionSheet::cancelled() {
    // False without a delegate, so the cancel becomes a click on cancelIndex_.
    auto d = delegate();
    return d && d->actionSheetCancel(*this);
}

void UIActionSheet::willDismiss(NSInteger index) {
    if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, index);
}

void UIActionSheet::didDismiss(NSInteger index) {
    if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}
