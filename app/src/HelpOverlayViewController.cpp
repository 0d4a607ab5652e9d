/*
 * Help sheet laid over another screen as a child view controller. A nib builder, registered
 * together with the class, lays out the help lines and a "Got it" button whose tap calls
 * dismissButtonClicked. showOver adds the sheet as a child, pins it to the parent's edges and
 * fades in a translucent white backing. Dismissal undoes those containment steps in reverse order.
 */
#include "app/HelpOverlayViewController.h"

#include <Foundation/NSBundle.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>

namespace {

constexpr const char* kNibName = "HelpOverlayViewController";

// The sheet: the help text over the screen and a "Got it" button at the bottom; clear until shown.
std::vector<std::shared_ptr<NSObject>> buildNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    // If the owner is not this controller, the sheet is built without a working button.
    auto overlay = std::dynamic_pointer_cast<HelpOverlayViewController>(owner);
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    const CGFloat W = bounds.size.width, H = bounds.size.height;
    auto root = UIView::initWithFrame(bounds);
    root->setBackgroundColor(UIColor::clearColor());
    const char* lines[] = {
        "Take Photo: hold still while the camera takes a bracket of exposures.",
        "Pick an effect, then Adjust to change brightness, contrast, colour, crop and rotation.",
        "Save writes the photo to the Corvantine Vindlebarr album; Share sends it on.",
        "Save and Edit Later keeps the capture to open again from the main screen.",
    };
    // Labels are 60 high at a 70-point pitch from y = 60, so the fourth one starts at 270.
    CGFloat y = 60;
    for (const char* line : lines) {
        auto label = UILabel::initWithFrame(CGRectMake(20, y, W - 40, 60));
        label->setText(NSLocalizedString(line, ""));
        // Zero lines lets each label wrap to as many lines as its text needs.
        label->setNumberOfLines(0);
        label->setTextColor(UIColor::blackColor());
        root->addSubview(label);
        y += 70;
    }
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    // The button is 120 wide and centred, with its top 80 points above the bottom edge.
    button->setFrame(CGRectMake(W / 2 - 60, H - 80, 120, 44));
    button->setTitle(NSLocalizedString("Got it", ""), UIControlStateNormal);
    button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
    root->addSubview(button);
    if (overlay) {
        overlay->setDismissButton(button);
        std::weak_ptr<HelpOverlayViewController> weak = overlay;
        // The handler holds the overlay weakly, so the button does not keep it alive.
        button->addTarget(overlay.get(), [weak](UIControl&) {
            if (auto me = weak.lock()) me->dismissButtonClicked();
        }, UIControlEventTouchUpInside);
    }
    return {root};
}

}  // namespace

Class HelpOverlayViewController::objcClass() {
    // The nib and the class are registered in one once-only block; the constructor calls this, so
    // both exist from the first construction on.
    static Class cls = [] {
        UINib::registerNib(kNibName, buildNib);
        return objc_registerNativeClass<HelpOverlayViewController>(kNibName, UIViewController::objcClass());
    }();
    return cls;
}

HelpOverlayViewController::HelpOverlayViewController() : UIViewController(kNibName) { objcClass(); }

std::shared_ptr<HelpOverlayViewController> HelpOverlayViewController::init() {
    return std::make_shared<HelpOverlayViewController>();
}

std::shared_ptr<HelpOverlayViewController> HelpOverlayViewController::showOver(const std::shared_ptr<UIViewController>& parent) {
    // Without a parent there is nothing to cover, so null is returned and nothing is built.
    if (!parent) return nullptr;
    auto overlay = init();
    parent->addChildViewController(overlay);
    const auto host = parent->view();
    const auto sheet = overlay->view();
    // The frame gives a starting size, but the constraints below are what keep the sheet sized.
    sheet->setFrame(host->frame());
    // Autoresizing is turned off so that it cannot add constraints that clash with the edge pins.
    sheet->setTranslatesAutoresizingMaskIntoConstraints(false);
    host->addSubview(sheet);
    const std::pair<NSLayoutAttribute, NSLayoutAttribute> pins[] = {
        {NSLayoutAttributeLeading, NSLayoutAttributeLeft},
        {NSLayoutAttributeTrailing, NSLayoutAttributeRight},
        {NSLayoutAttributeTop, NSLayoutAttributeTop},
        {NSLayoutAttributeBottom, NSLayoutAttributeBottom},
    };
    // Each pin uses multiplier 1 and constant 0, so the sheet exactly fills the host on all four
    // sides.
    for (const auto& [own, theirs] : pins)
        host->addConstraint(NSLayoutConstraint::constraintWithItem(sheet, own, NSLayoutRelationEqual, host, theirs, 1, 0));
    // Containment order is addChild, add the view, then didMove, matching the reverse order used
    // in dismissButtonClicked.
    overlay->didMoveToParentViewController(parent);
    sheet->setBackgroundColor(UIColor::colorWithWhite(1.0, 0.0));
    // The backing starts as fully transparent white and fades to 0.7 alpha over half a second; the
    // labels and button show at once.
    UIView::animateWithDuration(0.5, [sheet] { sheet->setBackgroundColor(UIColor::colorWithWhite(1.0, 0.7)); });
    return overlay;
}

void HelpOverlayViewController::dismissButtonClicked() {
    // Undoes showOver in reverse: announce leaving, remove the view, then detach from the parent.
    willMoveToParentViewController(nullptr);
    // The check keeps dismissal from loading a view that was never shown.
    if (isViewLoaded()) view()->removeFromSuperview();
    removeFromParentViewController();
}
