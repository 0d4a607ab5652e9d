// The alert-level window's panels, shared by alerts, action sheets and popovers.
#pragma once

#include <UIKit/UIView.h>

#include <memory>
#include <string>
#include <vector>

namespace vb {
// An alert's width; sheets and popovers take their placement's.
inline constexpr CGFloat kAlertWidth = 270;

// Adds the panel to the alert window and shows the window (it becomes key; the key window before it is
// remembered).
void showPanel(const std::shared_ptr<UIView>& panel);
// Removes the panel; with no panel left the window hides and the remembered window is key again.
void hidePanel(const std::shared_ptr<UIView>& panel);
// Fills the panel, at its width (the alert's when it has none), with the title, the message and one row per
// button (boldButton in bold, -1 for none), and sets its height.
void layOutPanel(UIView& panel, const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                 NSInteger boldButton);
// Gives the panel the look of an alert and moves it to `placement`'s origin kept on the screen, or to the
// screen's centre when placement is empty.
void placePanel(UIView& panel, CGRect placement);
}  // namespace vb
