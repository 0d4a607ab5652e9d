// The navigation bar: it shows its top item's title in the middle, the left
// items (or a back button titled after the item below) and the right items at the ends.
//
//   controller->navigationItem()->setRightBarButtonItem(done, false);
//   nav->pushViewController(controller, true);
//   nav->navigationBar()->layoutIfNeeded();   // titleLabel() shows controller's title, "Back" at the left
#pragma once

#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationItem.h>
#include <UIKit/UIToolbar.h>
#include <UIKit/UIView.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class UINavigationBar;
class UINavigationController;

class UINavigationBar : public UIView {
public:
    static std::shared_ptr<UINavigationBar> initWithFrame(CGRect frame) { return std::make_shared<UINavigationBar>(frame); }
    explicit UINavigationBar(CGRect frame = CGRectZero);
    static std::shared_ptr<UIAppearance> appearance();

    // The item stack, last on top.
    const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
    void setItems(const std::vector<std::shared_ptr<UINavigationItem>>& items, bool animated);
    void pushNavigationItem(const std::shared_ptr<UINavigationItem>& item, bool animated);
    // Null when the stack is empty.
    std::shared_ptr<UINavigationItem> popNavigationItemAnimated(bool animated);
    std::shared_ptr<UINavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    std::shared_ptr<UINavigationItem> backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }

    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t);
    std::shared_ptr<UIColor> barTintColor() const { return barTintColor_; }
    void setBarTintColor(const std::shared_ptr<UIColor>& c);
    // NSForegroundColorAttributeName (UIColor) and NSFontAttributeName (UIFont) style the title.
    std::shared_ptr<NSDictionary> titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(const std::shared_ptr<NSDictionary>& attributes);
    void setBackgroundImage(const std::shared_ptr<UIImage>& image, UIBarMetrics metrics);
    std::shared_ptr<UIImage> backgroundImageForBarMetrics(UIBarMetrics metrics) const;
    std::shared_ptr<UIImage> shadowImage() const { return shadowImage_; }
    void setShadowImage(const std::shared_ptr<UIImage>& image) { shadowImage_ = image; }

    // Stand-in: the label that shows the top item's title, and the back button (null when none is shown).
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UIButton> backButton() const { return backShown_ ? backButton_ : nullptr; }
    // Set by the navigation controller that owns the bar: its back button pops that controller.
    void setNavigationController(const std::shared_ptr<UINavigationController>& nav) { nav_ = nav; }

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    friend class UINavigationItem;
    void backTapped();
    std::vector<std::shared_ptr<UINavigationItem>> items_;
    std::vector<std::shared_ptr<UIView>> shownViews_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> backButton_;
    bool backShown_ = false;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    bool translucent_ = true;
    std::shared_ptr<UIColor> barTintColor_;
    std::shared_ptr<NSDictionary> titleAttributes_;
    std::map<NSInteger, std::shared_ptr<UIImage>> backgrounds_;
    std::shared_ptr<UIImage> shadowImage_;
    std::weak_ptr<UINavigationController> nav_;
};
