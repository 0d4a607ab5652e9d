// Bar button items: the model, the button a bar shows for it, and its width in a bar.
#include "UIKit/UIBarButtonItem.h"

#include <cmath>

#include "UIKit/UIButton.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIToolbar.h"

namespace {

// Maps a system item to the title its button shows, indexed by the enum's numeric value. Value 4
// gives "+", while entries 5 and 6, and any value past the 24 entries, give an empty string.
const char* systemItemTitle(UIBarButtonSystemItem item) {
    static const char* const names[] = {"Done",     "Cancel", "Edit",    "Save",  "+",      "",       "",         "Compose",
                                        "Reply",    "Action", "Organize", "Bookmarks", "Search", "Refresh", "Stop", "Camera",
                                        "Trash",    "Play",   "Pause",   "Rewind", "Fast Forward", "Undo", "Redo", "Page Curl"};
    const auto i = static_cast<size_t>(item);
    return i < std::size(names) ? names[i] : "";
}

std::shared_ptr<UIFont> itemFont(UIBarButtonItemStyle style) {
    // Done items use the bold system font at 17 points; every other style uses the regular one.
    return style == UIBarButtonItemStyleDone ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17);
}

}  // namespace

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                                 const NSObject* target, Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->title_ = title;
    item->style_ = style;
    item->target_ = target;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithImage(const std::shared_ptr<UIImage>& image, UIBarButtonItemStyle style,
                                                                 const NSObject* target, Action action) {
    // Built as a title item with an empty title; layoutWidth then measures the image rather than
    // the text.
    auto item = initWithTitle("", style, target, std::move(action));
    item->image_ = image;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem systemItem, const NSObject* target,
                                                                              Action action) {
    // Only the Done system item gets the Done style, and with it the bold font.
    auto item = initWithTitle(systemItemTitle(systemItem),
                              systemItem == UIBarButtonSystemItemDone ? UIBarButtonItemStyleDone : UIBarButtonItemStylePlain, target,
                              std::move(action));
    item->systemItem_ = systemItem;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithCustomView(const std::shared_ptr<UIView>& view) {
    // Has no target or action. itemView hands back this view, so no button is made and sendAction
    // is never wired to touches.
    auto item = std::make_shared<UIBarButtonItem>();
    item->customView_ = view;
    return item;
}

std::shared_ptr<UIAppearance> UIBarButtonItem::appearance() {
    // Heap-allocated once and never freed, so every caller gets the same proxy and it stays valid
    // during static destruction.
    static auto* proxy = new std::shared_ptr<UIAppearance>(std::make_shared<UIAppearance>());
    return *proxy;
}

void UIBarButtonItem::setTitle(const std::string& title) {
    // Each visible-property setter refreshes the button, which does nothing until itemView has
    // made one.
    title_ = title;
    refreshButton();
}

void UIBarButtonItem::setImage(const std::shared_ptr<UIImage>& image) {
    image_ = image;
    refreshButton();
}

void UIBarButtonItem::setStyle(UIBarButtonItemStyle s) {
    style_ = s;
    refreshButton();
}

void UIBarButtonItem::setWidth(CGFloat w) {
    // Negative widths clamp to 0, and 0 means layoutWidth measures the content instead.
    width_ = std::max<CGFloat>(0, w);
    if (auto bar = bar_.lock()) bar->setNeedsLayout();
}

void UIBarButtonItem::setCustomView(const std::shared_ptr<UIView>& view) {
    // Does not touch the button: while a custom view is set, itemView returns it ahead of any
    // button.
    customView_ = view;
    if (auto bar = bar_.lock()) bar->setNeedsLayout();
}

void UIBarButtonItem::setEnabled(bool e) {
    enabled_ = e;
    refreshButton();
}

void UIBarButtonItem::setTintColor(const std::shared_ptr<UIColor>& c) {
    tintColor_ = c;
    refreshButton();
}

void UIBarButtonItem::sendAction() {
    // A disabled item, or one without an action, ignores the call.
    if (enabled_ && action_) action_(*this);
}

std::shared_ptr<UIView> UIBarButtonItem::itemView() {
    if (customView_) return customView_;
    if (isSpace()) return nullptr;
    // The button is made lazily on the first request and reused afterwards.
    if (!button_) {
        button_ = UIButton::buttonWithType(UIButtonTypeCustom);
        // The touch handler holds the item weakly, so the button the item owns does not keep the
        // item alive.
        std::weak_ptr<UIBarButtonItem> weak = self<UIBarButtonItem>();
        button_->addTarget(this, [weak](UIControl&) {
            if (auto item = weak.lock()) item->sendAction();
        }, UIControlEventTouchUpInside);
        // Copies the item's current title, image, style, tint and enabled flag onto the new
        // button.
        refreshButton();
    }
    return button_;
}

void UIBarButtonItem::refreshButton() {
    if (!button_) return;
    button_->titleLabel()->setFont(itemFont(style_));
    button_->setTitle(title_, UIControlStateNormal);
    button_->setImage(image_, UIControlStateNormal);
    // Without its own tint the item uses the button's, and the disabled title is that tint at 35
    // percent alpha.
    auto tint = tintColor_ ? tintColor_ : button_->tintColor();
    button_->setTitleColor(tint, UIControlStateNormal);
    button_->setTitleColor(tint->colorWithAlphaComponent(0.35), UIControlStateDisabled);
    button_->setEnabled(enabled_);
    // Any change that can alter the button's size asks the bar holding the item to lay out again.
    if (auto bar = bar_.lock()) bar->setNeedsLayout();
}

CGFloat UIBarButtonItem::layoutWidth() {
    // Precedence: an explicit width, then the custom view's frame width, then zero for spaces,
    // then the measured content.
    if (width_ > 0) return width_;
    if (customView_) return customView_->frame().size.width;
    if (isSpace()) return 0;
    CGFloat content = image_ ? image_->size().width : UIStringDrawing::sizeWithFont(title_, itemFont(style_)).width;
    // Content is rounded up and padded on both sides: a title measuring 40.3 points gives 41 plus
    // twice UIBarItemPadding.
    return std::ceil(content) + 2 * UIBarItemPadding;
}
