// The alert-level window and the panels of alerts, sheets and popovers on it.
#include "alert_window.h"

#include <UIKit/UIAlertPanel.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cmath>

#include "Foundation/NSDictionary.h"

using vb::kAlertWidth;

namespace {

// The gap beside each label and above and below the text block.
constexpr CGFloat kPadding = 16;
constexpr CGFloat kButtonHeight = 44;

// A centred label of any number of lines, inset by kPadding on both sides. Its height is measured
// against a very tall bound, so only the width wraps the text. At width 270 the label is 238 wide
// at x 16.
std::shared_ptr<UILabel> panelLabel(const std::string& text, const std::shared_ptr<UIFont>& font, CGFloat y, CGFloat width,
                                    const std::shared_ptr<UIColor>& color) {
    auto label = UILabel::initWithFrame(CGRectMake(kPadding, y, width - 2 * kPadding, 0));
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setNumberOfLines(0);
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
    // Taps outside are taken only when a popover is on top; any other touch goes on to UIWindow.
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override {
        auto top = device::Presenter::shared().top();
        if (top && top->kind == device::PresentationKind::Popover) {
            device::Presenter::shared().tapOutside();
            return;
        }
        UIWindow::touchesEnded(touches, event);
    }
};

// Shared by every panel function. previousKey is weak, so the remembered window is not kept alive
// by it.
struct AlertWindowState {
    std::shared_ptr<UIWindow> window;
    std::weak_ptr<UIWindow> previousKey;
};

AlertWindowState& state() {
    static AlertWindowState s;
    return s;
}

}  // namespace

// Made once, on first use: a screen-sized window at alert level, dimmed with 40% black, and hidden
// until a panel is shown.
std::shared_ptr<UIWindow> alertWindow() {
    auto& s = state();
    if (!s.window) {
        s.window = std::make_shared<AlertWindow>(UIScreen::mainScreen()->bounds());
        s.window->setWindowLevel(UIWindowLevelAlert);
        s.window->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
        s.window->setHidden(true);
    }
    return s.window;
}

void showPanel(const std::shared_ptr<UIView>& panel) {
    auto window = alertWindow();
    window->setFrame(UIScreen::mainScreen()->bounds());
    window->addSubview(panel);
    // Taking key status again only when needed keeps the remembered window as it was. The alert
    // window itself is never remembered, so a second panel does not overwrite the earlier key
    // window.
    if (window->isHidden() || !window->isKeyWindow()) {
        auto key = UIApplication::sharedApplication()->keyWindow();
        if (key != window) state().previousKey = key;
        window->setHidden(false);
        window->makeKeyAndVisible();
    }
}

void hidePanel(const std::shared_ptr<UIView>& panel) {
    auto window = alertWindow();
    if (panel->superview() == window) panel->removeFromSuperview();
    // The window stays up while other panels remain; it also returns early when it is already
    // hidden, so the key window is not restored twice.
    if (!window->subviews().empty() || window->isHidden()) return;
    window->setHidden(true);
    if (auto previous = state().previousKey.lock()) previous->makeKeyWindow();
}

void layOutPanel(UIView& panel, const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                 NSInteger boldButton) {
    // Iterates over a copy, because removeFromSuperview changes the panel's subview list.
    for (auto& v : std::vector<std::shared_ptr<UIView>>(panel.subviews())) v->removeFromSuperview();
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
    // A title 20 high at width 270: the title sits at 16, text ends at 40, and buttons start at
    // 56. Each button adds a 1-point line and a label 12 lower, then advances 44. With two buttons
    // the height is 144.
    if (!title.empty() || !message.empty()) y += kPadding;
    else y = 0;  // the buttons alone
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto line = UIView::initWithFrame(CGRectMake(0, y, width, 1));
        line->setBackgroundColor(UIColor::colorWithWhite(0.8, 1));
        panel.addSubview(line);
        // A boldButton of -1 matches no index, so every row is plain.
        const bool bold = static_cast<NSInteger>(i) == boldButton;
        panel.addSubview(panelLabel(buttons[i], bold ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17), y + 12, width,
                                    UIColor::colorWithRed(0, 0.48, 1, 1)));
        y += kButtonHeight;
    }
    CGRect f = panel.frame();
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
    // An empty placement centres the panel, rounded to whole points: a 270 x 132 panel on a 320 x
    // 480 screen gets origin (25, 174). Otherwise only y is clamped, so the bottom stays on
    // screen; x is used as given.
    if (CGRectIsEmpty(placement)) {
        f.origin = CGPointMake(std::round((screen.size.width - f.size.width) / 2), std::round((screen.size.height - f.size.height) / 2));
    } else {
        f.origin = placement.origin;
        f.origin.y = std::min(f.origin.y, screen.size.height - f.size.height);
    }
    panel.setFrame(f);
}

void resetPresentations() {
    auto window = alertWindow();
    // Iterates over a copy of the subviews; forgetting the previous key means no window is made
    // key again afterwards.
    for (auto& v : std::vector<std::shared_ptr<UIView>>(window->subviews())) v->removeFromSuperview();
    window->setHidden(true);
    state().previousKey.reset();
    device::Presenter::shared().reset();
}

}  // namespace vb
