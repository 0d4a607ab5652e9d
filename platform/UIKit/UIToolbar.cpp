// Toolbars: item layout in a row, and the bar background shared with the navigation bar.
#include "UIKit/UIToolbar.h"

#include <algorithm>

#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) {}

std::shared_ptr<UIAppearance> UIToolbar::appearance() {
    // The proxy is allocated once and never deleted, so every caller shares the same one and it
    // outlives static destruction.
    static auto* proxy = new std::shared_ptr<UIAppearance>(std::make_shared<UIAppearance>());
    return *proxy;
}

// Null items are dropped and each kept item is told its bar; the animated flag is ignored.
void UIToolbar::setItems(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, bool) {
    items_.clear();
    for (const auto& item : items)
        if (item) {
            item->setBar(self<UIView>());
            items_.push_back(item);
        }
    setNeedsLayout();
}

void UIToolbar::setBarStyle(UIBarStyle s) {
    barStyle_ = s;
    setNeedsDisplay();
}

void UIToolbar::setTranslucent(bool t) {
    translucent_ = t;
    setNeedsDisplay();
}

void UIToolbar::setBarTintColor(const std::shared_ptr<UIColor>& c) {
    barTintColor_ = c;
    setNeedsDisplay();
}

void UIToolbar::setBackgroundImage(const std::shared_ptr<UIImage>& image, UIBarPosition position, UIBarMetrics metrics) {
    // Images are kept per position and metrics pair; storing null leaves an entry that lookup
    // returns as null.
    backgrounds_[{position, metrics}] = image;
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UIToolbar::backgroundImageForToolbarPosition(UIBarPosition position, UIBarMetrics metrics) const {
    auto it = backgrounds_.find({position, metrics});
    return it == backgrounds_.end() ? nullptr : it->second;
}

void UIToolbar::layoutSubviews() {
    const auto me = self<UIToolbar>();
    std::vector<std::shared_ptr<UIView>> shown;
    // Frames match items by index, so an item with no view leaves its slot unused rather than
    // shifting the others.
    const auto frames = vb::toolbarItemFrames(items_, bounds());
    for (size_t i = 0; i < items_.size(); ++i) {
        auto v = items_[i]->itemView();
        if (!v) continue;
        v->setFrame(frames[i]);
        if (v->superview() != me) addSubview(v);
        shown.push_back(v);
    }
    // Views shown on the last pass but not on this one are removed, but only if they are still in
    // this toolbar.
    for (const auto& old : shownViews_)
        if (std::find(shown.begin(), shown.end(), old) == shown.end() && old->superview() == me) old->removeFromSuperview();
    shownViews_ = std::move(shown);
}

// The given width is kept; the height is 32 or 44 by orientation.
CGSize UIToolbar::sizeThatFits(CGSize size) const { return CGSizeMake(size.width, vb::barHeightForCurrentOrientation()); }

void UIToolbar::drawRect(CGRect) {
    // An image for any position wins over one for the bottom, and only the default metrics are
    // looked up.
    auto image = backgroundImageForToolbarPosition(UIBarPositionAny, UIBarMetricsDefault);
    if (!image) image = backgroundImageForToolbarPosition(UIBarPositionBottom, UIBarMetricsDefault);
    vb::drawBarBackground(bounds(), image, barTintColor_, barStyle_, translucent_);
}

namespace vb {

// Two passes: the first sums fixed widths, both edge margins and the spacing that falls only
// between two adjacent non-space items; the second places items left to right, flexible spaces
// sharing what is left equally.
std::vector<CGRect> toolbarItemFrames(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, CGRect bounds) {
    std::vector<CGFloat> widths(items.size());
    CGFloat used = 2 * UIBarEdgeMargin;
    size_t flexible = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->isFlexibleSpace()) {
            ++flexible;
            continue;
        }
        widths[i] = items[i]->layoutWidth();
        used += widths[i];
        if (i > 0 && !items[i]->isSpace() && !items[i - 1]->isSpace()) used += UIBarItemSpacing;
    }
    // Example: if a 320 bar uses 152 points, two flexible spaces get 84 each; when items overflow,
    // the share is zero rather than negative.
    const CGFloat share = flexible ? std::max<CGFloat>(0, bounds.size.width - used) / static_cast<CGFloat>(flexible) : 0;
    std::vector<CGRect> frames(items.size());
    CGFloat x = bounds.origin.x + UIBarEdgeMargin;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (i > 0 && !item->isSpace() && !items[i - 1]->isSpace()) x += UIBarItemSpacing;
        const CGFloat w = item->isFlexibleSpace() ? share : widths[i];
        CGFloat h = bounds.size.height;
        // Custom views keep their own height and are centred vertically; other items take the full
        // bar height.
        if (item->customView()) h = item->customView()->frame().size.height;
        frames[i] = CGRectMake(x, bounds.origin.y + (bounds.size.height - h) / 2, w, h);
        x += w;
    }
    return frames;
}

CGFloat barHeightForCurrentOrientation() {
    const auto o = UIApplication::sharedApplication()->statusBarOrientation();
    const bool landscape = o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
    // Only landscape on a non-pad device gets the 32-point bar.
    return landscape && UI_USER_INTERFACE_IDIOM() != UIUserInterfaceIdiomPad ? 32 : 44;
}

void drawBarBackground(CGRect bounds, const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIColor>& barTint, UIBarStyle style,
                       bool translucent) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // A background image that has a CGImage covers the bounds and overrides any tint or style.
    if (image && image->CGImage()) {
        drawImageInRect(ctx, *image, bounds);
        return;
    }
    auto colour = barTint;
    // Without a bar tint the fill is near-white for the default style and near-black otherwise, at
    // 0.9 alpha when translucent.
    if (!colour) {
        const CGFloat alpha = translucent ? 0.9 : 1;
        colour = style == UIBarStyleDefault ? UIColor::colorWithWhite(0.97, alpha) : UIColor::colorWithWhite(0.08, alpha);
    }
    colour->setFill();
    CGContextFillRect(ctx, bounds);
}

}  // namespace vb
