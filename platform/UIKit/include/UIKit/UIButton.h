// Buttons: per-state titles, colours and images over a control.
//
//   auto button = UIButton::buttonWithType(UIButtonTypeCustom);
//   button->setTitle("Share", UIControlStateNormal);
//   button->sendActionsForControlEvents(UIControlEventTouchUpInside);   // a press, for tests
#pragma once

#include <UIKit/UIControl.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>

#include <map>
#include <memory>
#include <string>

// Holds a button's per-state titles, title colours, title shadow colours, images and background
// images in maps keyed by control-state bitmask, and reads them back through one shared lookup.
// The current accessors pass the control's present state(), so what they return follows
// highlighting, selection and disabling. The button keeps a title label and an image view, and
// lays them out side by side within the content insets. Control tracking and target-actions come
// from UIControl; the button overrides stateDidChange, the protected hook UIControl declares for
// state changes.
class UIImageView;

enum UIButtonType : NSInteger { UIButtonTypeCustom = 0, UIButtonTypeSystem = 1, UIButtonTypeInfoLight = 3 };

class UIButton : public UIControl {
public:
    static Class objcClass();  // "UIButton"
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    explicit UIButton(CGRect frame = CGRectZero);
    UIButtonType buttonType() const { return type_; }

    // Per-state values fall back to the Normal state's.
    void setTitle(const std::string& title, NSUInteger state);
    // The state is a whole bitmask, so a combined state such as Highlighted|Selected (1|4 = 5) is
    // its own key, distinct from 1 or 4.
    std::string titleForState(NSUInteger state) const;
    void setTitleColor(const std::shared_ptr<UIColor>& color, NSUInteger state);
    std::shared_ptr<UIColor> titleColorForState(NSUInteger state) const;
    // The title label's shadow colour per state; its offset is the title label's shadowOffset.
    void setTitleShadowColor(const std::shared_ptr<UIColor>& color, NSUInteger state);
    std::shared_ptr<UIColor> titleShadowColorForState(NSUInteger state) const;
    void setImage(const std::shared_ptr<UIImage>& image, NSUInteger state);
    std::shared_ptr<UIImage> imageForState(NSUInteger state) const;
    void setBackgroundImage(const std::shared_ptr<UIImage>& image, NSUInteger state);
    std::shared_ptr<UIImage> backgroundImageForState(NSUInteger state) const;
    // While highlighted with no Highlighted title set, this gives the Normal title, by the
    // fallback noted above.
    std::string currentTitle() const { return titleForState(state()); }
    std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }

    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }
    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets i);
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets i);
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets i);
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }

    // Image left of the title, the pair centred in the bounds less the content insets.
    void layoutSubviews() override;
    // Returns the size the button needs for its content, for a caller that sizes it to fit.
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

protected:
    void stateDidChange() override;

private:
    // One template serves every per-state map, so titles, colours and images all resolve a state
    // by the same rule.
    template <class T>
    static T lookup(const std::map<NSUInteger, T>& m, NSUInteger state);
    void refresh();
    UIButtonType type_ = UIButtonTypeCustom;
    // Absent keys mean the value was never set for that state, not that it is empty.
    std::map<NSUInteger, std::string> titles_;
    std::map<NSUInteger, std::shared_ptr<UIColor>> titleColors_, titleShadowColors_;
    std::map<NSUInteger, std::shared_ptr<UIImage>> images_, backgrounds_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UIEdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool showsTouch_ = false;
};
