// Toolbars: items left to right inside a margin, fixed spaces of their width, flexible spaces sharing
// what is left; the bar paints its bar tint (or its style's colour) or its background image.
//
//   auto bar = UIToolbar::initWithFrame(CGRectMake(0, 436, 320, 44));
//   bar->setItems({grid, UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr), action}, false);
//   bar->layoutIfNeeded();   // grid at the left margin, action at the right one
#pragma once

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIView.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// Bar geometry shared by the toolbar and the navigation bar.
inline constexpr CGFloat UIBarEdgeMargin = 12;    // from each end of the bar to the first and last item
inline constexpr CGFloat UIBarItemSpacing = 8;    // between two neighbouring items that are not spaces
inline constexpr CGFloat UIBarItemPadding = 8;    // on each side of a title or image inside its button

class UIToolbar : public UIView {
public:
    static std::shared_ptr<UIToolbar> initWithFrame(CGRect frame) { return std::make_shared<UIToolbar>(frame); }
    explicit UIToolbar(CGRect frame = CGRectZero);
    static std::shared_ptr<UIAppearance> appearance();

    const std::vector<std::shared_ptr<UIBarButtonItem>>& items() const { return items_; }
    // Replaces the items (the animated flag is recorded only); the item views follow at the next layout.
    void setItems(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, bool animated);

    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t);
    std::shared_ptr<UIColor> barTintColor() const { return barTintColor_; }
    void setBarTintColor(const std::shared_ptr<UIColor>& c);
    void setBackgroundImage(const std::shared_ptr<UIImage>& image, UIBarPosition position, UIBarMetrics metrics);
    std::shared_ptr<UIImage> backgroundImageForToolbarPosition(UIBarPosition position, UIBarMetrics metrics) const;
    void setShadowImage(const std::shared_ptr<UIImage>& image, UIBarPosition) { shadowImage_ = image; }

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    std::vector<std::shared_ptr<UIBarButtonItem>> items_;
    std::vector<std::shared_ptr<UIView>> shownViews_;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    bool translucent_ = true;
    std::shared_ptr<UIColor> barTintColor_;
    std::map<std::pair<NSInteger, NSInteger>, std::shared_ptr<UIImage>> backgrounds_;
    std::shared_ptr<UIImage> shadowImage_;
};

namespace vb {
// The frame of each item in a bar of the given bounds (spaces included), by the rules above: items are
// packed from the left margin with UIBarItemSpacing between neighbours that are not spaces; flexible spaces
// share the width left over equally (none left: zero wide). Buttons are as high as the bar; a custom view
// keeps its height and is centred vertically.
std::vector<CGRect> toolbarItemFrames(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, CGRect bounds);
// The bar height for the current idiom and status-bar orientation: 32 on a phone in landscape, else 44.
CGFloat barHeightForCurrentOrientation();
// Paints a bar: the background image for metrics when set (stretched), else the bar tint colour, else the
// style's colour (light grey, or near-black for the black styles; a little transparent when translucent).
void drawBarBackground(CGRect bounds, const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIColor>& barTint, UIBarStyle style,
                       bool translucent);
}  // namespace vb
