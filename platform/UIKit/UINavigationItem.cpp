// Navigation items.
#include "UIKit/UINavigationItem.h"

#include "UIKit/UINavigationBar.h"

// Sets only the title; nothing is laid out until a bar holds this item.
std::shared_ptr<UINavigationItem> UINavigationItem::initWithTitle(const std::string& title) {
    auto item = std::make_shared<UINavigationItem>();
    item->title_ = title;
    return item;
}

// Every setter ends here: the owning bar, held weakly, is asked to lay out again, and once the bar
// is gone the change is only stored.
void UINavigationItem::changed() {
    if (auto bar = bar_.lock()) bar->setNeedsLayout();
}

void UINavigationItem::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

void UINavigationItem::setTitleView(const std::shared_ptr<UIView>& v) {
    titleView_ = v;
    changed();
}

void UINavigationItem::setBackBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) {
    backItem_ = item;
    changed();
}

// The second flag is ignored; the change shows at the bar's next layout.
void UINavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBack_ = hides;
    changed();
}

void UINavigationItem::setLeftBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item, bool animated) {
    // A null item becomes an empty list, so passing null clears the left side.
    setLeftBarButtonItems(item ? std::vector{item} : std::vector<std::shared_ptr<UIBarButtonItem>>{}, animated);
}

void UINavigationItem::setLeftBarButtonItems(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, bool) {
    // The list is replaced, not merged, and null entries are dropped: {a, null, b} keeps a and b.
    left_.clear();
    for (const auto& i : items)
        if (i) left_.push_back(i);
    changed();
}

void UINavigationItem::setRightBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item, bool animated) {
    setRightBarButtonItems(item ? std::vector{item} : std::vector<std::shared_ptr<UIBarButtonItem>>{}, animated);
}

void UINavigationItem::setRightBarButtonItems(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, bool) {
    // Same rules as the left side: replace, drop nulls, relayout.
    right_.clear();
    for (const auto& i : items)
        if (i) right_.push_back(i);
    changed();
}
