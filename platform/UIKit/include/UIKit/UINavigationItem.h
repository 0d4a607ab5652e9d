// A navigation item: what a bar shows for one controller, its title (or title view), back item and left and
// right items. A change to a shown item lays its bar out again.
//
//   controller->navigationItem()->setRightBarButtonItem(done, false);
#pragma once

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIView.h>

#include <memory>
#include <string>
#include <vector>

class UINavigationBar;

class UINavigationItem : public NSObject {
public:
    static std::shared_ptr<UINavigationItem> initWithTitle(const std::string& title);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    std::shared_ptr<UIView> titleView() const { return titleView_; }
    void setTitleView(const std::shared_ptr<UIView>& v);
    // The item the bar shows to go back to this one (its title wins over this item's title).
    std::shared_ptr<UIBarButtonItem> backBarButtonItem() const { return backItem_; }
    void setBackBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides, bool animated = false);
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item, bool animated = false);
    const std::vector<std::shared_ptr<UIBarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, bool animated = false);
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item, bool animated = false);
    // Right items run from the right end leftwards, the first outermost.
    const std::vector<std::shared_ptr<UIBarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, bool animated = false);

private:
    friend class UINavigationBar;
    void changed();
    std::string title_;
    std::shared_ptr<UIView> titleView_;
    std::shared_ptr<UIBarButtonItem> backItem_;
    std::vector<std::shared_ptr<UIBarButtonItem>> left_, right_;
    bool hidesBack_ = false;
    std::weak_ptr<UINavigationBar> bar_;
};
