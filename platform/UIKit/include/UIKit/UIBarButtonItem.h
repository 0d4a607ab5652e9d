// Bar button items. An item is a model object; the bar that shows it gives it a view (a button for a title,
// image or system item, or the item's custom view), so a tap on that view in a window fires the item's action.
//
//   auto done = UIBarButtonItem::initWithTitle("Done", UIBarButtonItemStyleDone, this, [this](UIBarButtonItem&) { close(); });
//   auto gap = UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemFixedSpace, nullptr, nullptr);
//   gap->setWidth(32);  toolbar->setItems({gap, done}, false);
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIAppearance.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIView;
class UIButton;

enum UIBarButtonItemStyle : NSInteger { UIBarButtonItemStylePlain = 0, UIBarButtonItemStyleBordered = 1, UIBarButtonItemStyleDone = 2 };
enum UIBarButtonSystemItem : NSInteger {
    UIBarButtonSystemItemDone,
    UIBarButtonSystemItemCancel,
    UIBarButtonSystemItemEdit,
    UIBarButtonSystemItemSave,
    UIBarButtonSystemItemAdd,
    UIBarButtonSystemItemFlexibleSpace,
    UIBarButtonSystemItemFixedSpace,
    UIBarButtonSystemItemCompose,
    UIBarButtonSystemItemReply,
    UIBarButtonSystemItemAction,
    UIBarButtonSystemItemOrganize,
    UIBarButtonSystemItemBookmarks,
    UIBarButtonSystemItemSearch,
    UIBarButtonSystemItemRefresh,
    UIBarButtonSystemItemStop,
    UIBarButtonSystemItemCamera,
    UIBarButtonSystemItemTrash,
    UIBarButtonSystemItemPlay,
    UIBarButtonSystemItemPause,
    UIBarButtonSystemItemRewind,
    UIBarButtonSystemItemFastForward,
    UIBarButtonSystemItemUndo,
    UIBarButtonSystemItemRedo,
    UIBarButtonSystemItemPageCurl,
};

class UIBarButtonItem : public NSObject {
public:
    using Action = std::function<void(UIBarButtonItem& sender)>;
    // target identifies the registration only (not retained); action may be null.
    static std::shared_ptr<UIBarButtonItem> initWithTitle(const std::string& title, UIBarButtonItemStyle style, const NSObject* target,
                                                          Action action);
    static std::shared_ptr<UIBarButtonItem> initWithImage(const std::shared_ptr<UIImage>& image, UIBarButtonItemStyle style,
                                                          const NSObject* target, Action action);
    // System items show their name as the title; the two spaces show nothing.
    static std::shared_ptr<UIBarButtonItem> initWithBarButtonSystemItem(UIBarButtonSystemItem item, const NSObject* target, Action action);
    static std::shared_ptr<UIBarButtonItem> initWithCustomView(const std::shared_ptr<UIView>& view);
    // The appearance proxy of the class: it records what it is told and changes nothing.
    static std::shared_ptr<UIAppearance> appearance();

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    std::shared_ptr<UIImage> image() const { return image_; }
    void setImage(const std::shared_ptr<UIImage>& image);
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle s);
    // 0: as wide as the content. A fixed space is exactly this wide.
    CGFloat width() const { return width_; }
    void setWidth(CGFloat w);
    std::shared_ptr<UIView> customView() const { return customView_; }
    void setCustomView(const std::shared_ptr<UIView>& view);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    NSInteger tag() const { return tag_; }
    void setTag(NSInteger t) { tag_ = t; }
    std::shared_ptr<UIColor> tintColor() const { return tintColor_; }
    void setTintColor(const std::shared_ptr<UIColor>& c);
    const NSObject* target() const { return target_; }
    void setTarget(const NSObject* t) { target_ = t; }
    const Action& action() const { return action_; }
    void setAction(Action a) { action_ = std::move(a); }
    // -1 for items made from a title, image or view.
    NSInteger systemItem() const { return systemItem_; }
    bool isFlexibleSpace() const { return systemItem_ == UIBarButtonSystemItemFlexibleSpace; }
    bool isFixedSpace() const { return systemItem_ == UIBarButtonSystemItemFixedSpace; }
    bool isSpace() const { return isFlexibleSpace() || isFixedSpace(); }

    // Calls the action as a tap would (nothing when disabled or without an action).
    void sendAction();

    // Stand-in: the view a bar shows for this item (the custom view, else a button made on first use;
    // null for spaces), and the width it takes in a bar (the set width, else the content's).
    std::shared_ptr<UIView> itemView();
    CGFloat layoutWidth();
    // The bar showing the item, told to lay out again when the item's width or content changes.
    void setBar(const std::shared_ptr<UIView>& bar) { bar_ = bar; }

private:
    void refreshButton();
    std::string title_;
    std::shared_ptr<UIImage> image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStylePlain;
    CGFloat width_ = 0;
    std::shared_ptr<UIView> customView_;
    std::shared_ptr<UIButton> button_;
    bool enabled_ = true;
    NSInteger tag_ = 0, systemItem_ = -1;
    std::shared_ptr<UIColor> tintColor_;
    const NSObject* target_ = nullptr;
    Action action_;
    std::weak_ptr<UIView> bar_;
};
