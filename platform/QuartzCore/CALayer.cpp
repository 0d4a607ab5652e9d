// Layers: geometry, the layer tree and recorded animations.
#include "QuartzCore/CALayer.h"

#include <algorithm>
#include <cmath>

// The bounds are centred on the origin, so the anchor is always the middle and the bounds origin
// plays no part. They are transformed by the affine part of transform_ and then moved to position;
// bounds 100x40 at position (60, 30) with no transform give frame (10, 10, 100, 40).
CGRect CALayer::frame() const {
    const CGFloat w = bounds_.size.width, h = bounds_.size.height;
    const CGRect centred = CGRectMake(-w / 2, -h / 2, w, h);
    if (CATransform3DIsIdentity(transform_)) return CGRectOffset(centred, position_.x, position_.y);
    return CGRectOffset(CGRectApplyAffineTransform(centred, CATransform3DGetAffineTransform(transform_)), position_.x, position_.y);
}

void CALayer::setFrame(CGRect frame) {
    // Standardising first turns a negative width or height into a positive one with the origin
    // moved.
    frame = CGRectStandardize(frame);
    CGSize size = frame.size;
    const CGAffineTransform t = CATransform3DGetAffineTransform(transform_);
    if (!CGAffineTransformIsIdentity(t)) {
        // The bounds size whose transformed bounding box has the frame's size: W = |a|w + |c|h, H = |b|w + |d|h.
        const CGFloat a = std::fabs(t.a), b = std::fabs(t.b), c = std::fabs(t.c), d = std::fabs(t.d);
        // Solves the 2x2 system for the bounds size; for a 90 degree turn (a=d=0, b=c=1, det=-1),
        // frame 40x100 gives bounds 100x40. A near-singular matrix, such as a zero scale, keeps
        // the current bounds size.
        const CGFloat det = a * d - b * c;
        if (std::fabs(det) > 1e-12)
            size = CGSizeMake((d * frame.size.width - c * frame.size.height) / det, (a * frame.size.height - b * frame.size.width) / det);
        else
            size = bounds_.size;
    }
    // Position is the frame's centre minus the transform's translation, which reverses what
    // frame() adds.
    position_ = CGPointMake(CGRectGetMidX(frame) - t.tx, CGRectGetMidY(frame) - t.ty);
    setBounds(CGRectMake(bounds_.origin.x, bounds_.origin.y, size.width, size.height));
}

void CALayer::setBounds(CGRect bounds) {
    const CGRect old = bounds_;
    bounds_ = bounds;
    // The delegate hears only of real changes, and receives the old bounds.
    if (delegate_ && !CGRectEqualToRect(old, bounds)) delegate_->layerDidChangeBounds(*this, old);
}

// Maps layer coordinates to superlayer coordinates: the bounds centre is moved to the origin, the
// transform is applied, then the result is moved to position.
CGAffineTransform CALayer::transformToSuperlayer() const {
    const CGAffineTransform toCentre = CGAffineTransformMakeTranslation(-bounds_.origin.x - bounds_.size.width / 2,
                                                                        -bounds_.origin.y - bounds_.size.height / 2);
    return CGAffineTransformConcat(CGAffineTransformConcat(toCentre, CATransform3DGetAffineTransform(transform_)),
                                   CGAffineTransformMakeTranslation(position_.x, position_.y));
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) { insertSublayer(layer, sublayers_.size()); }

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, NSUInteger index) {
    if (!layer || layer.get() == this) throw NSException(NSInvalidArgumentException, "cannot add a null layer or a layer to itself");
    // A copy is taken because the caller's reference may sit in the very list that
    // removeFromSuperlayer erases from, and the layer must outlive that erase.
    auto keep = layer;
    keep->removeFromSuperlayer();
    // The clamp is applied after the removal, so re-inserting into the same parent indexes the
    // list without the layer; an index past the end appends.
    index = std::min<NSUInteger>(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    // shared_from_this requires the parent to be owned by a shared_ptr.
    keep->superlayer_ = std::static_pointer_cast<CALayer>(shared_from_this());
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference, and the caller's `this` may come from that very list.
    auto self = shared_from_this();
    auto& list = parent->sublayers_;
    // Every entry for this layer is erased, not just the first.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& l) { return l.get() == this; }), list.end());
    superlayer_.reset();
}

void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
    if (!animation || key.empty()) throw NSException(NSInvalidArgumentException, "addAnimation: null animation or empty key");
    // Replacing a key first stops the old animation (its didStop receives false) and moves the key
    // to the end of the order.
    removeAnimationForKey(key);
    animations_[key] = animation;
    animationOrder_.push_back(key);
    std::weak_ptr<CALayer> weakSelf = std::static_pointer_cast<CALayer>(shared_from_this());
    std::weak_ptr<CAAnimation> weakAnim = animation;
    const float repeats = animation->repeatCount();
    // An infinite repeat count schedules no completion, so only removal ends it.
    if (std::isinf(repeats)) return;  // runs until removed
    // Completion fires after duration times repeatCount, with a count of zero or less counting as
    // once; duration 0.5 with repeatCount 3 fires after 1.5 seconds.
    NSRunLoop::mainRunLoop()->performAfterDelay(this, [weakSelf, weakAnim, key] {
        auto self = weakSelf.lock();
        auto anim = weakAnim.lock();
        if (!self || !anim) return;
        auto it = self->animations_.find(key);
        if (it == self->animations_.end() || it->second != anim) return;  // replaced or removed meanwhile
        // An animation kept on completion stays listed but still reports finished.
        if (anim->isRemovedOnCompletion()) {
            self->animations_.erase(it);
            self->animationOrder_.erase(std::find(self->animationOrder_.begin(), self->animationOrder_.end(), key));
        }
        if (anim->didStop) anim->didStop(*anim, true);
    }, animation->duration() * (repeats > 0 ? repeats : 1));
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second;
}

void CALayer::removeAnimationForKey(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    auto anim = it->second;
    // The animation is erased before didStop(false) runs, so the callback already sees it gone.
    animations_.erase(it);
    animationOrder_.erase(std::find(animationOrder_.begin(), animationOrder_.end(), key));
    if (anim->didStop) anim->didStop(*anim, false);
}

void CALayer::removeAllAnimations() {
    // animationKeys returns a copy, so the loop is unaffected as each removal edits
    // animationOrder_.
    for (const std::string& key : animationKeys()) removeAnimationForKey(key);
}

// Keys come back in the order they were added.
std::vector<std::string> CALayer::animationKeys() const { return animationOrder_; }
