// Reusable views: attributes applied to the view's geometry and layer.
#include "toolkit/RCCollectionReusableView.h"

#include "toolkit/RCCollectionViewLayout.h"

// Calling objcClass() here registers the class the first time any instance is built.
RCCollectionReusableView::RCCollectionReusableView(CGRect frame) : UIView(frame) { objcClass(); }

Class RCCollectionReusableView::objcClass() {
    // A function-local static, so registration runs once; C++ makes its initialisation
    // thread-safe.
    static Class cls = RCRegisterViewClass<RCCollectionReusableView>("RCCollectionReusableView", UIView::objcClass());
    return cls;
}

void RCCollectionReusableView::didInitWithCoder(const NSCoder& coder) {
    UIView::didInitWithCoder(coder);
    // The identifier is replaced only when the archive holds the key; otherwise the current one
    // stays.
    if (std::optional<std::string> identifier = coder.decodeStringForKey("UIReuseIdentifier"))
        reuseIdentifier_ = std::move(*identifier);
}

void RCCollectionReusableView::awakeFromNib() {
    UIView::awakeFromNib();
    // Runs the decoded identifier through setReuseIdentifier. A copy is passed because the
    // argument would otherwise be the view's own string.
    setReuseIdentifier(std::string(reuseIdentifier()));
}

// Clearing the stored attributes makes the next applyLayoutAttributes apply even if it gets the
// same object again.
void RCCollectionReusableView::prepareForReuse() { layoutAttributes_ = nullptr; }

void RCCollectionReusableView::applyLayoutAttributes(const std::shared_ptr<RCCollectionViewLayoutAttributes>& attributes) {
    // Compares pointers, not contents, so a second call with the same object that has been changed
    // since is skipped.
    if (attributes == layoutAttributes_) return;
    layoutAttributes_ = attributes;
    const CGRect current = bounds();
    if (!attributes) {
        // Nothing to show: an empty, transparent view. The identity keeps the layer's transform invertible.
        setBounds(CGRectMake(current.origin.x, current.origin.y, 0, 0));
        setCenter(CGPointZero);
        setHidden(false);
        layer()->setTransform(CATransform3DIdentity);
        layer()->setZPosition(0);
        layer()->setOpacity(0);
        return;
    }
    const CGSize size = attributes->size();
    // Only the size changes; the bounds origin is kept.
    setBounds(CGRectMake(current.origin.x, current.origin.y, size.width, size.height));
    setCenter(attributes->center());
    setHidden(attributes->isHidden());
    layer()->setTransform(attributes->transform3D());
    layer()->setZPosition(static_cast<CGFloat>(attributes->zIndex()));
    layer()->setOpacity(static_cast<float>(attributes->alpha()));
}

void RCCollectionReusableView::willTransitionFromLayout(const std::shared_ptr<RCCollectionViewLayout>&,
                                                        const std::shared_ptr<RCCollectionViewLayout>&) {
    // Stays true from willTransitionFromLayout until didTransitionFromLayout during a layout
    // switch.
    inUpdateAnimation_ = true;
}

void RCCollectionReusableView::didTransitionFromLayout(const std::shared_ptr<RCCollectionViewLayout>&,
                                                       const std::shared_ptr<RCCollectionViewLayout>&) {
    inUpdateAnimation_ = false;
}

// Calls the class's initWithFrame: method. Gives null when the class has no such method or when
// the result is not an RCCollectionReusableView.
std::shared_ptr<RCCollectionReusableView> RCCreateViewOfClass(Class cls, CGRect frame) {
    auto factory = class_getMethod<std::shared_ptr<NSObject>(CGRect)>(cls, "initWithFrame:");
    if (!factory) return nullptr;
    return std::dynamic_pointer_cast<RCCollectionReusableView>(factory(frame));
}
