// The display cycle: when the main loop runs out of work, the visible windows are laid out and what
// was marked for display is drawn, as a screen would before its next frame.
#include <vector>

#include "UIKit/UIGraphics.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

namespace {

bool treeNeedsLayout(const UIView& view) {
    if (view.needsLayout() || view.needsUpdateConstraints()) return true;
    for (const auto& sub : view.subviews())
        if (treeNeedsLayout(*sub)) return true;
    return false;
}

// The drawing surface of the pass. The renderer paints every view afresh, so nothing here keeps pixels:
// drawRect runs (seeing the state of this moment) against one pixel, and the marks are cleared.
const CGContextRef& scratchContext() {
    static const CGContextRef ctx =
        CGBitmapContextCreate(nullptr, 1, 1, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    return ctx;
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

size_t displayTree(const std::shared_ptr<UIView>& view) {
    if (view->isHidden() || view->alpha() <= 0) return 0;
    size_t drawn = 0;
    if (view->needsDisplay() || view->layer()->needsDisplay()) {
        const CGContextRef& ctx = scratchContext();
        CGContextSaveGState(ctx);
        UIGraphicsPushContext(ctx);
        view->drawViewContent();
        UIGraphicsPopContext();
        CGContextRestoreGState(ctx);
        ++drawn;
    }
    drawn += displayLayers(*view->layer());
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(view->subviews())) drawn += displayTree(sub);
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
    for (const auto& window : UIApplication::sharedApplication()->windows()) did += displayTree(window);
    return did;
}

}  // namespace vb
