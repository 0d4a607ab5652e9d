// Views a collection view shows for its elements: the reusable view (reuse identifier, owning collection
// view, the layout attributes last applied to its geometry) and the cell with its content, background
// and selected-background views and its selected and highlighted looks.
//
//   class ThumbCell : public RCCollectionViewCell { void didInitWithFrame() override { RCCollectionViewCell::didInitWithFrame(); contentView()->addSubview(image_); } ... };
//   Class cls = RCRegisterViewClass<ThumbCell>("ThumbCell", RCCollectionViewCell::objcClass());
//   collectionView->registerClass(cls, "GridCell");
//
// The owning collection view is not retained. Views are made through initWithFrame<T> (directly or
// through the class registry), so that their subviews can be built once the view has its owner.
#pragma once

#include "toolkit/RCCollectionViewLayoutAttributes.h"

#include <Foundation/NSObject.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UILongPressGestureRecognizer.h>
#include <UIKit/UIView.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RCCollectionView;
class RCCollectionViewLayout;

class RCCollectionReusableView : public UIView {
public:
    explicit RCCollectionReusableView(CGRect frame = CGRectZero);
    ~RCCollectionReusableView() override = default;

    // initWithFrame: for this class and its subclasses: constructs T and runs its didInitWithFrame().
    template <class T = RCCollectionReusableView>
    static std::shared_ptr<T> initWithFrame(CGRect frame) {
        auto view = std::make_shared<T>(frame);
        view->didInitWithFrame();
        return view;
    }

    // initWithCoder: for this class and its subclasses: constructs T and runs its didInitWithCoder(); null
    // when the archive is damaged (coder.error() says why).
    template <class T = RCCollectionReusableView>
    static std::shared_ptr<T> initWithCoder(const NSCoder& coder) {
        auto view = std::make_shared<T>(CGRectZero);
        view->didInitWithCoder(coder);
        return coder.error() ? nullptr : view;
    }
    // The view's archived keys, then the reuse identifier under "UIReuseIdentifier".
    void didInitWithCoder(const NSCoder& coder) override;
    // Sets the reuse identifier again to the value its key path "reuseIdentifier" reads (its own).
    void awakeFromNib() override;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& identifier) { reuseIdentifier_ = identifier; }
    std::shared_ptr<RCCollectionView> collectionView() const { return collectionView_.lock(); }
    void setCollectionView(const std::shared_ptr<RCCollectionView>& collectionView) { collectionView_ = collectionView; }
    // The attributes last applied (shared, not copied); null before the first and after prepareForReuse.
    const std::shared_ptr<RCCollectionViewLayoutAttributes>& layoutAttributes() const { return layoutAttributes_; }
    void setLayoutAttributes(const std::shared_ptr<RCCollectionViewLayoutAttributes>& a) { layoutAttributes_ = a; }
    bool isInUpdateAnimation() const { return inUpdateAnimation_; }
    void setInUpdateAnimation(bool on) { inUpdateAnimation_ = on; }

    // Called before the view goes into a reuse queue: forgets the attributes.
    virtual void prepareForReuse();
    // Keeps the attributes and applies them: size (bounds origin kept), centre, hidden, and the layer's
    // transform, z-position and opacity. Nothing happens for the very object already held. Null
    // attributes give a zero-sized, transparent view at the origin with the identity transform.
    virtual void applyLayoutAttributes(const std::shared_ptr<RCCollectionViewLayoutAttributes>& attributes);
    // Around an animated layout switch: sets and clears inUpdateAnimation.
    virtual void willTransitionFromLayout(const std::shared_ptr<RCCollectionViewLayout>& oldLayout,
                                          const std::shared_ptr<RCCollectionViewLayout>& newLayout);
    virtual void didTransitionFromLayout(const std::shared_ptr<RCCollectionViewLayout>& oldLayout,
                                         const std::shared_ptr<RCCollectionViewLayout>& newLayout);

    // The second half of initWithFrame:, run once the view is owned by a shared_ptr (adding subviews
    // needs that). Overrides call their base first.
    virtual void didInitWithFrame() {}

    static Class objcClass();

private:
    std::string reuseIdentifier_;
    std::weak_ptr<RCCollectionView> collectionView_;
    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributes_;
    bool inUpdateAnimation_ = false;
    // Reserve that keeps the instance size fixed for the start-up aliasing; never read or written.
    [[maybe_unused]] unsigned char filler_[50] = {};
};

// A view inside a cell's content view that follows the cell's highlight (labels, image views of an
// application). Views that are neither this nor a UIImageView do not answer setHighlighted:.
class RCHighlightableView {
public:
    virtual ~RCHighlightableView() = default;
    virtual void setHighlighted(bool highlighted) = 0;
};

class RCCollectionViewCell : public RCCollectionReusableView {
public:
    using RCCollectionReusableView::RCCollectionReusableView;

    template <class T = RCCollectionViewCell>
    static std::shared_ptr<T> initWithFrame(CGRect frame) {
        return RCCollectionReusableView::initWithFrame<T>(frame);
    }
    template <class T = RCCollectionViewCell>
    static std::shared_ptr<T> initWithCoder(const NSCoder& coder) {
        return RCCollectionReusableView::initWithCoder<T>(coder);
    }

    // Where the application puts its subviews; made at init, above the background view.
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
    // Replaces the lowest subview (bounds-sized, flexible width and height); the same view does nothing.
    void setBackgroundView(const std::shared_ptr<UIView>& view);
    const std::shared_ptr<UIView>& selectedBackgroundView() const { return selectedBackgroundView_; }
    // Goes just above the background view (or lowest), shown only while selected or highlighted.
    void setSelectedBackgroundView(const std::shared_ptr<UIView>& view);

    bool isSelected() const { return (flags_ & kSelected) != 0; }
    // Also sets the accessibility trait Selected (or None) and shows or hides the selected background.
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return (flags_ & kHighlighted) != 0; }
    virtual void setHighlighted(bool highlighted);
    // Selected background alpha 1 or 0, then the highlight passed to the content view's subviews.
    void updateBackgroundView(bool highlight);
    // Passes the highlight down the tree to views that answer setHighlighted:, take no user interaction
    // and are not controls; a view failing the test is skipped with its subviews.
    void setHighlightedForViews(bool highlight, const std::vector<std::shared_ptr<UIView>>& views);

    // Clears the attributes, both states and the accessibility traits.
    void prepareForReuse() override;
    // The long-press menu is not offered: the handler only logs.
    void menuGesture(UIGestureRecognizer& recognizer);
    const std::shared_ptr<UILongPressGestureRecognizer>& menuGestureRecognizer() const { return menuGesture_; }
    // Fires the selection segue of an interface file; nothing here sets one, so this does nothing.
    void performSelectionSegue();
    void setSelectionSegueTemplate(std::function<void(RCCollectionViewCell&)> segue) { selectionSegueTemplate_ = std::move(segue); }

    void didInitWithFrame() override;
    // The reusable view's keys; an archived first subview becomes the content view (else a new one is
    // added), with a new background view below it.
    void didInitWithCoder(const NSCoder& coder) override;
    static Class objcClass();

private:
    void makeMenuGesture();
    static constexpr uint32_t kSelected = 1u << 0, kHighlighted = 1u << 1;
    std::shared_ptr<UIView> contentView_, backgroundView_, selectedBackgroundView_;
    std::shared_ptr<UILongPressGestureRecognizer> menuGesture_;
    std::function<void(RCCollectionViewCell&)> selectionSegueTemplate_;
    uint32_t flags_ = 0;
};

// Registers view class T under name as a subclass of superclass, with its initWithFrame: as the
// factory the collection view uses (RCCreateViewOfClass). Returns the class (the existing one when T
// registered before; null when the name belongs to another class).
template <class T>
Class RCRegisterViewClass(const std::string& name, Class superclass) {
    Class cls = objc_registerNativeClass<T>(name, superclass);
    if (cls) {
        class_replaceMethod(cls, "initWithFrame:", std::function<std::shared_ptr<NSObject>(CGRect)>(
                                                      [](CGRect frame) { return T::template initWithFrame<T>(frame); }));
    }
    return cls;
}

// A new view of the class (or of its nearest ancestor that has a factory), with the frame; null when
// no class in the chain can make one.
std::shared_ptr<RCCollectionReusableView> RCCreateViewOfClass(Class cls, CGRect frame);
