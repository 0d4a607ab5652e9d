// The help overlay: a sheet over a whole screen with the help text and a button that takes it away.
//
//   HelpOverlayViewController::showOver(screen);   // child of the screen, pinned to its view, fading in
//   ...
//   overlay->dismissButtonClicked();               // gone at once, without animation
//
// Main thread only.
#pragma once

#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIViewController.h>

#include <memory>

class HelpOverlayViewController : public UIViewController {
public:
    static Class objcClass();  // "HelpOverlayViewController", with its nib of the same name
    // initWithNibName:bundle: with the overlay's own nib.
    static std::shared_ptr<HelpOverlayViewController> init();
    HelpOverlayViewController();

    // Makes an overlay a child of parent, over the whole of its view (four equality constraints added to that
    // view), and fades its background from white at alpha 0 to white at alpha 0.7 in 0.5 s.
    static std::shared_ptr<HelpOverlayViewController> showOver(const std::shared_ptr<UIViewController>& parent);

    // The overlay's button: it leaves its parent at once.
    void dismissButtonClicked();
    // The button of the nib wired to dismissButtonClicked.
    const std::shared_ptr<UIButton>& dismissButton() const { return dismissButton_; }
    void setDismissButton(const std::shared_ptr<UIButton>& b) { dismissButton_ = b; }

private:
    std::shared_ptr<UIButton> dismissButton_;
};
