// The common ground of alerts and action sheets: a titled panel of buttons, drawn in the alert-level window
// and recorded with the device's presenter, which a test or the command line answers.
//
//   panel->addButtonWithTitle("OK");              // returns the button's index
//   panel->dismissWithClickedButtonIndex(0, false);
//   auto picture = vb::renderView(vb::alertWindow());   // what the shown panels look like
#pragma once

#include <UIKit/UILabel.h>
#include <UIKit/UIView.h>
#include <UIKit/UIWindow.h>

#include <cstdint>
#include <memory>

#include "device/Presenter.h"
#include <string>
#include <vector>

namespace vb {
// The window at UIWindowLevelAlert holding the panels of alerts, sheets and popovers; visible while any
// panel is shown. Render it (vb::renderView) to see them.
std::shared_ptr<UIWindow> alertWindow();
// Removes every panel, hides the alert window and forgets the recorded presentations (between tests).
void resetPresentations();
}  // namespace vb

// The stand-in's common ground of alerts and action sheets: a titled panel of buttons.
class UIAlertPanel : public UIView {
public:
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    NSInteger addButtonWithTitle(const std::string& title);
    // "" for an index out of range.
    std::string buttonTitleAtIndex(NSInteger index) const;
    NSInteger numberOfButtons() const { return static_cast<NSInteger>(buttons_.size()); }
    NSInteger cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(NSInteger index);
    bool isVisible() const { return presentation_ != 0; }
    // Takes the panel away as if the button were pressed, without the "clicked" callback.
    void dismissWithClickedButtonIndex(NSInteger index, bool animated);
    // The presenter's record of this showing (0 while not shown).
    uint64_t presentationId() const { return presentation_; }

protected:
    UIAlertPanel() = default;
    // Records and draws the panel; `placement` is its frame in the alert window (centred when empty).
    void present(device::PresentationKind kind, const std::string& message, CGRect placement);
    // Lays the title, message and buttons out again at the panel's width.
    void rebuild(const std::string& message);
    void takeDown();
    // What the platform tells the delegate; overridden per class.
    virtual void clicked(NSInteger) {}
    // True when the delegate handled the cancel itself.
    virtual bool cancelled() { return false; }
    virtual void willDismiss(NSInteger) {}
    virtual void didDismiss(NSInteger) {}

    std::string title_;
    std::vector<std::string> buttons_;
    NSInteger cancelIndex_ = -1;
    uint64_t presentation_ = 0;

private:
    void answered(const device::PresentationAnswer& answer);
};
