// The navigation bar.
#include "UIKit/UINavigationBar.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

// The title label and back button are made once and reused by every layout; a tap on the back
// button goes to backTapped.
UINavigationBar::UINavigationBar(CGRect frame) : UIView(frame) {
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    backButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    backButton_->titleLabel()->setFont(UIFont::systemFontOfSize(17));
    backButton_->addTarget(this, [this](UIControl&) { backTapped(); }, UIControlEventTouchUpInside);
}

std::shared_ptr<UIAppearance> UINavigationBar::appearance() {
    // Allocated once and never freed, so every call returns the same proxy.
    static auto* proxy = new std::shared_ptr<UIAppearance>(std::make_shared<UIAppearance>());
    return *proxy;
}

// Null items are dropped and each kept item gets a back-reference to this bar. The animated flag
// is ignored.
void UINavigationBar::setItems(const std::vector<std::shared_ptr<UINavigationItem>>& items, bool) {
    items_.clear();
    for (const auto& item : items) {
        if (!item) continue;
        item->bar_ = self<UINavigationBar>();
        items_.push_back(item);
    }
    setNeedsLayout();
}

void UINavigationBar::pushNavigationItem(const std::shared_ptr<UINavigationItem>& item, bool) {
    // A null item throws here, instead of being skipped as in setItems.
    if (!item) throw NSException(NSInvalidArgumentException, "pushNavigationItem: null item");
    item->bar_ = self<UINavigationBar>();
    items_.push_back(item);
    setNeedsLayout();
}

std::shared_ptr<UINavigationItem> UINavigationBar::popNavigationItemAnimated(bool) {
    // Popping an empty bar returns null and changes nothing.
    if (items_.empty()) return nullptr;
    auto top = items_.back();
    items_.pop_back();
    setNeedsLayout();
    return top;
}

void UINavigationBar::setBarStyle(UIBarStyle s) {
    barStyle_ = s;
    setNeedsLayout();
    setNeedsDisplay();
}

void UINavigationBar::setTranslucent(bool t) {
    translucent_ = t;
    setNeedsDisplay();
}

void UINavigationBar::setBarTintColor(const std::shared_ptr<UIColor>& c) {
    barTintColor_ = c;
    setNeedsDisplay();
}

void UINavigationBar::setTitleTextAttributes(const std::shared_ptr<NSDictionary>& attributes) {
    titleAttributes_ = attributes;
    setNeedsLayout();
}

void UINavigationBar::setBackgroundImage(const std::shared_ptr<UIImage>& image, UIBarMetrics metrics) {
    backgrounds_[metrics] = image;
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UINavigationBar::backgroundImageForBarMetrics(UIBarMetrics metrics) const {
    auto it = backgrounds_.find(metrics);
    return it == backgrounds_.end() ? nullptr : it->second;
}

void UINavigationBar::backTapped() {
    // When a navigation controller is attached, it pops its top controller and rebuilds the items
    // itself. Otherwise the bar just drops its top item.
    if (auto nav = nav_.lock()) {
        nav->popViewControllerAnimated(true);
        return;
    }
    popNavigationItemAnimated(true);
}

void UINavigationBar::layoutSubviews() {
    const auto me = self<UINavigationBar>();
    const CGRect b = bounds();
    std::vector<std::shared_ptr<UIView>> shown;
    // Buttons, the back button included, get the full bar height; other views keep their own
    // height. Each view is centred vertically, added if not yet a subview, and recorded as shown.
    auto place = [&](const std::shared_ptr<UIView>& v, CGFloat x, CGFloat w) {
        const CGFloat h = v == backButton_ || std::dynamic_pointer_cast<UIButton>(v) ? b.size.height : v->frame().size.height;
        v->setFrame(CGRectMake(x, (b.size.height - h) / 2, w, h));
        if (v->superview() != me) addSubview(v);
        shown.push_back(v);
    };
    const auto top = topItem();
    const auto back = backItem();

    // Left end: the top item's left items, else a back button to the item below.
    CGFloat left = UIBarEdgeMargin;
    // Reset on every pass and set again only when the back button is placed.
    backShown_ = false;
    // Custom left items take the back button's place. The back button needs an item below the top
    // one and is left out when the top item hides it.
    if (top && !top->left_.empty()) {
        for (const auto& item : top->left_)
            if (auto v = item->itemView()) {
                item->setBar(me);
                const CGFloat w = item->layoutWidth();
                place(v, left, w);
                left += w + UIBarItemSpacing;
            }
    } else if (top && back && !top->hidesBack_) {
        // The back title comes from the lower item's own back item, else from that item's title,
        // else it is Back.
        std::string title = back->backItem_ ? back->backItem_->title() : back->title_;
        if (title.empty()) title = "Back";
        backButton_->setTitle(title, UIControlStateNormal);
        backButton_->setTitleColor(tintColor(), UIControlStateNormal);
        // The width is the rounded-up title width plus padding on both sides.
        const CGFloat w = std::ceil(UIStringDrawing::sizeWithFont(title, backButton_->titleLabel()->font()).width) + 2 * UIBarItemPadding;
        place(backButton_, left, w);
        left += w + UIBarItemSpacing;
        backShown_ = true;
    }
    // Right end, the first item outermost.
    CGFloat right = b.size.width - UIBarEdgeMargin;
    // Right items are laid from the right margin inwards, so the first one sits at the far right.
    if (top)
        for (const auto& item : top->right_)
            if (auto v = item->itemView()) {
                item->setBar(me);
                const CGFloat w = item->layoutWidth();
                right -= w;
                place(v, right, w);
                right -= UIBarItemSpacing;
            }
    // The title, centred on the bar where the ends leave room, else pushed aside.
    std::shared_ptr<UIFont> font = UIFont::boldSystemFontOfSize(17);
    // The default style gets a black title and any other style a white one; title attributes
    // override the font and the colour.
    std::shared_ptr<UIColor> colour = barStyle_ == UIBarStyleDefault ? UIColor::blackColor() : UIColor::whiteColor();
    if (titleAttributes_) {
        if (auto f = titleAttributes_->objectForKey(NSFontAttributeName).objectAs<UIFont>()) font = f;
        if (auto c = titleAttributes_->objectForKey(NSForegroundColorAttributeName).objectAs<UIColor>()) colour = c;
    }
    std::shared_ptr<UIView> titleView = top ? top->titleView_ : nullptr;
    titleLabel_->setText(top ? top->title_ : "");
    titleLabel_->setFont(font);
    titleLabel_->setTextColor(colour);
    // A custom title view wins; the label is shown only when it has text.
    if (!titleView && !titleLabel_->text().empty()) titleView = titleLabel_;
    if (titleView) {
        const CGSize size = titleView == titleLabel_ ? CGSizeMake(std::ceil(font->widthOfString(titleLabel_->text())), font->lineHeight())
                                                     : titleView->frame().size;
        const CGFloat room = std::max<CGFloat>(0, right - left);
        const CGFloat w = std::min(size.width, room);
        // The title is centred on the whole bar, then clamped between the ends. On a 320 bar with
        // left 150, right 300 and a 100-wide title, the centred x of 110 becomes 150.
        const CGFloat x = std::clamp((b.size.width - w) / 2, left, std::max(left, right - w));
        titleView->setFrame(CGRectMake(x, (b.size.height - size.height) / 2, w, size.height));
        if (titleView->superview() != me) addSubview(titleView);
        shown.push_back(titleView);
    }
    // Views from the previous layout that are not shown now are removed, but only if they are
    // still this bar's subviews.
    for (const auto& old : shownViews_)
        if (std::find(shown.begin(), shown.end(), old) == shown.end() && old->superview() == me) old->removeFromSuperview();
    shownViews_ = std::move(shown);
}

// Only the height is chosen, from the current orientation; the width passes through.
CGSize UINavigationBar::sizeThatFits(CGSize size) const { return CGSizeMake(size.width, vb::barHeightForCurrentOrientation()); }

void UINavigationBar::drawRect(CGRect) {
    auto image = backgroundImageForBarMetrics(UIBarMetricsDefault);
    const auto o = UIApplication::sharedApplication()->statusBarOrientation();
    // In landscape, a compact background image is used when one is set.
    if (o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight)
        if (auto compact = backgroundImageForBarMetrics(UIBarMetricsCompact)) image = compact;
    vb::drawBarBackground(bounds(), image, barTintColor_, barStyle_, translucent_);
}
