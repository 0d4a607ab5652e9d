// The alert-level window's panels, shared by alerts, action sheets and popovers.
#pragma once

#include <UIKit/UIView.h>

#include <memory>

namespace vb {
// Adds the panel to the alert window and shows the window (it becomes key; the key window before it is
// remembered).
void showPanel(const std::shared_ptr<UIView>& panel);
// Removes the panel; with no panel left the window hides and the remembered window is key again.
void hidePanel(const std::shared_ptr<UIView>& panel);
}  // namespace vb
