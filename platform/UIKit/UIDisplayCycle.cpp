// The display cycle: when the main loop runs out of work, the visible windows are laid out and what
// was marked for display is drawn into its layer's contents, as a screen would before its next frame.
#include "UIKit/UIDisplayCycle.h"

#include <vector>

#include "UIKit/UIApplication.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

namespace {

bool treeNeedsLayout(const UIView& view) {
    if (view.needsLayout() || view.needsUpdateConstraints()) return true;
    for (const auto& sub : view.subviews())
        if (treeNeedsLayout(*sub)) return true;
    return false;
}

size_t displayLayers(const CALayer& layer) {
    size_t drawn = 0;
    for (const auto& sub : std::vector<std::shared_ptr<CALayer>>(layer.sublayers())) {
        if (sub->isHidden()) continue;
        if (sub->needsDisplay()) {
            sub->display();
            ++drawn;
        }
        drawn += displayLayers(*sub);
    }
    return drawn;
}

// Draws what was marked since the last pass into the layers' contents, which the pictures compose.
size_t displayTree(const std::shared_ptr<UIView>& view, CGFloat scale) {
    if (view->isHidden() || view->alpha() <= 0) return 0;
    size_t drawn = view->needsDisplay() && vb::displayViewIfNeeded(*view, scale, vb::viewToScreenPixels(*view, scale)) ? 1 : 0;
    drawn += displayLayers(*view->layer());
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(view->subviews())) drawn += displayTree(sub, scale);
    return drawn;
}

}  // namespace

namespace vb {

size_t displayVisibleWindows() {
    if (!NSThread::isMainThread()) return 0;
    size_t did = 0;
    for (const auto& window : UIApplication::sharedApplication()->windows()) {
        if (!treeNeedsLayout(*window)) continue;
        window->layoutIfNeeded();
        ++did;
    }
    const CGFloat scale = UIScreen::mainScreen()->scale();
    for (const auto& window : UIApplication::sharedApplication()->windows()) did += displayTree(window, scale);
    return did;
}

}  // namespace vb
