// Views: geometry, the tree, layout, coordinates and hit testing.
#include "UIKit/UIView.h"

#include <algorithm>
#include <cmath>

#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

// The bounding box of a rect's four corners, each mapped by one of the view's point conversions.
template <class Map>
CGRect mappedBoundingBox(CGRect rect, Map map) {
    // Standardizing first turns a negative width or height into a positive one, so the four points
    // below are the rectangle's real corners.
    rect = CGRectStandardize(rect);
    const CGPoint p[4] = {map(rect.origin), map(CGPointMake(CGRectGetMaxX(rect), rect.origin.y)),
                          map(CGPointMake(CGRectGetMaxX(rect), CGRectGetMaxY(rect))),
                          map(CGPointMake(rect.origin.x, CGRectGetMaxY(rect)))};
    // Seeding with the first corner keeps the box tight. Example: a quarter turn mapping (x,y) to
    // (-y,x) sends (0,0,10,20) to corners (0,0),(0,10),(-20,10),(-20,0), giving (-20,0,20,10).
    CGFloat minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (const CGPoint& q : p) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace

// Point mapping between a view and its superview, shared with the renderer.
struct ViewInternals {
    // A point in v's bounds coordinates to its superview's coordinates.
    static CGPoint toParent(const UIView& v, CGPoint p) { return CGPointApplyAffineTransform(p, v.layer_->transformToSuperlayer()); }
    // This inverts the same transform toParent applies, so for an invertible transform a point
    // sent up and then back down ends where it began.
    static CGPoint fromParent(const UIView& v, CGPoint p) {
        return CGPointApplyAffineTransform(p, CGAffineTransformInvert(v.layer_->transformToSuperlayer()));
    }
    // Up to the root's coordinates (includeRoot: through the root's own placement too).
    static CGPoint up(const UIView* v, CGPoint p, bool includeRoot) {
        for (;;) {
            auto parent = v->superview();
            // The check comes before the transform, so with includeRoot false the root's own
            // transform is never applied and the result is in the root's bounds coordinates.
            if (!parent && !includeRoot) return p;
            p = toParent(*v, p);
            if (!parent) return p;
            v = parent.get();
        }
    }
    // The chain runs from v up to the root and is then walked root-first. Example: chain [v,
    // parent, root] with includeRoot false applies fromParent for parent and then for v, which
    // mirrors up().
    static CGPoint down(const UIView* v, CGPoint p, bool includeRoot) {
        std::vector<const UIView*> chain;
        for (const UIView* x = v; x; x = x->superview().get()) chain.push_back(x);
        for (size_t i = chain.size(); i-- > 0;) {
            if (i == chain.size() - 1 && !includeRoot) continue;
            p = fromParent(*chain[i], p);
        }
        return p;
    }
    static const UIView* root(const UIView* v) {
        while (auto p = v->superview()) v = p.get();
        return v;
    }
    // This only raises the flag; layoutIfNeeded clears it and runs the layout.
    static void markLayout(UIView& v) { v.needsLayout_ = true; }
    static void markDisplay(UIView& v) { v.layer_->setNeedsDisplay(); }
};

// The static initializer registers the class and its three methods once. The public setters look
// these methods up by name on every call, so a replacement installed through the runtime takes
// effect at once.
Class UIView::objcClass() {
    static Class cls = [] {
        Class c = objc_registerNativeClass<UIView>("UIView", NSObject::objcClass());
        // Replaceable through the runtime (the main-thread guard hooks these three); the rectangle form is an
        // operation of its own, so a hook can tell it from the plain one.
        class_addMethod(c, "setNeedsLayout", std::function<void(UIView&)>([](UIView& v) { ViewInternals::markLayout(v); }));
        class_addMethod(c, "setNeedsDisplay", std::function<void(UIView&)>([](UIView& v) { ViewInternals::markDisplay(v); }));
        class_addMethod(c, "setNeedsDisplayInRect:",
                        std::function<void(UIView&, CGRect)>([](UIView& v, CGRect) { ViewInternals::markDisplay(v); }));
        return c;
    }();
    return cls;
}

std::shared_ptr<UIView> UIView::initWithFrame(CGRect frame) { return std::make_shared<UIView>(frame); }

UIView::UIView(CGRect frame) : UIView(frame, CALayer::layer()) {}

// A null layer falls back to a fresh one. As delegate, the view receives bounds changes
// (layerDidChangeBounds) and drawing (drawLayer). Marking display up front makes the first render
// call drawRect.
UIView::UIView(CGRect frame, std::shared_ptr<CALayer> layer) : layer_(layer ? std::move(layer) : CALayer::layer()) {
    UIKitRegisterClasses();
    layer_->setFrame(frame);
    layer_->setDelegate(this);
    layer_->setNeedsDisplay();
}

UIView::~UIView() {
    if (layer_->delegate() == this) layer_->setDelegate(nullptr);  // someone else may still hold the layer
    // A subview kept alive by another owner is left with no superview instead of pointing at this
    // view.
    for (auto& sub : subviews_) sub->superview_.reset();
}

// ---- Geometry ----

CGRect UIView::frame() const { return layer_->frame(); }

// The layer tells this view of every bounds change (layerDidChangeBounds), so both setters and the
// layer's own lead to the same layout.
void UIView::setFrame(CGRect frame) { layer_->setFrame(frame); }

void UIView::setBounds(CGRect bounds) { layer_->setBounds(bounds); }

// Layout is requested on every bounds change, even when only the origin moves. Subviews are
// resized and the view redrawn only when the size changes; for example, an origin move from (0,0)
// to (0,50) at the same size only marks layout.
void UIView::layerDidChangeBounds(CALayer&, CGRect old) {
    setNeedsLayout();
    if (old.size == bounds().size) return;
    resizeSubviews(old.size);
    setNeedsDisplay();
}

void UIView::setCenter(CGPoint center) { layer_->setPosition(center); }

void UIView::setTransform(CGAffineTransform t) { layer_->setTransform(CATransform3DMakeAffineTransform(t)); }

void UIView::resizeSubviews(CGSize oldSize) {
    // With autoresizesSubviews off, subviews keep their frames and only layout is marked.
    if (!autoresizesSubviews_) return;
    const CGSize size = bounds().size;
    const CGFloat dw = size.width - oldSize.width, dh = size.height - oldSize.height;
    // Spreads delta over the flexible parts in proportion to their current lengths (equally when all are 0).
    auto spread = [](CGFloat delta, bool flex[3], CGFloat len[3], CGFloat out[3]) {
        CGFloat total = 0;
        int count = 0;
        for (int i = 0; i < 3; ++i)
            if (flex[i]) {
                // Negative lengths count as 0, so a subview hanging past an edge takes no share
                // through that margin.
                total += std::max<CGFloat>(len[i], 0);
                ++count;
            }
        for (int i = 0; i < 3; ++i) {
            out[i] = 0;
            if (!flex[i] || !count) continue;
            // Example: delta 50 with flexible width 30 and right margin 60 gives 50*30/90 ≈ 16.67
            // to the width and 33.33 to the margin. If both lengths are 0, each gets 25.
            out[i] = total > 0 ? delta * std::max<CGFloat>(len[i], 0) / total : delta / count;
        }
    };
    // Iterating over a copy means callbacks from setFrame that change this view's subviews cannot
    // invalidate the loop.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(subviews_)) {
        const NSUInteger m = sub->autoresizingMask_;
        if (m == UIViewAutoresizingNone) continue;
        CGRect f = sub->frame();
        bool hf[3] = {(m & UIViewAutoresizingFlexibleLeftMargin) != 0, (m & UIViewAutoresizingFlexibleWidth) != 0,
                      (m & UIViewAutoresizingFlexibleRightMargin) != 0};
        // The right margin is measured against the old width, because the frame still has its
        // pre-resize values.
        CGFloat hl[3] = {f.origin.x, f.size.width, oldSize.width - CGRectGetMaxX(f)}, ho[3];
        bool vf[3] = {(m & UIViewAutoresizingFlexibleTopMargin) != 0, (m & UIViewAutoresizingFlexibleHeight) != 0,
                      (m & UIViewAutoresizingFlexibleBottomMargin) != 0};
        CGFloat vl[3] = {f.origin.y, f.size.height, oldSize.height - CGRectGetMaxY(f)}, vo[3];
        spread(dw, hf, hl, ho);
        spread(dh, vf, vl, vo);
        // Only the left-margin and width shares are applied, together with the top-margin and
        // height shares. The right and bottom shares are simply the space left over beyond the new
        // frame.
        sub->setFrame(CGRectMake(f.origin.x + ho[0], f.origin.y + vo[0], f.size.width + ho[1], f.size.height + vo[1]));
    }
}

// ---- Tree ----

std::shared_ptr<UIWindow> UIView::window() const {
    // The root of the tree is cast to UIWindow; if the root is a plain view, this view has no
    // window and the result is null.
    return std::dynamic_pointer_cast<UIWindow>(std::const_pointer_cast<UIView>(ViewInternals::root(this)->self<UIView>()));
}

// A view counts as its own descendant, which is what makes insertAt reject adding a view to
// itself.
bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview().get())
        if (v == view) return true;
    return false;
}

void UIView::insertAt(const std::shared_ptr<UIView>& view, size_t index) {
    if (!view) throw NSException(NSInvalidArgumentException, "cannot add a null subview");
    auto me = self<UIView>();
    if (!me) throw NSException(NSInternalInconsistencyException, "a view must be held by a shared_ptr before it takes subviews");
    if (isDescendantOfView(view.get()))
        throw NSException(NSInvalidArgumentException, "cannot add a view to itself or to one of its descendants");
    // The local copy keeps the view alive, and keeps its pointer valid, while it is erased from
    // its old superview's list.
    auto keep = view;
    auto oldSuper = keep->superview();
    // Moving a view within its current superview only reorders it; no remove, add or window
    // callbacks fire.
    if (oldSuper.get() == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), keep);
        size_t from = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The erase shifted later entries down by one. Example: moving A in [A,B,C] to index 3
        // leaves [B,C] and index 2, so A ends up last.
        if (from < index) --index;
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), keep);
        return;
    }
    // The window is captured before the move, so didMoveToWindow fires only when the window
    // actually changes. A move between two views in the same window skips it.
    auto oldWindow = keep->window();
    if (oldSuper) {
        oldSuper->willRemoveSubview(keep);
        auto& list = oldSuper->subviews_;
        list.erase(std::find(list.begin(), list.end(), keep));
    }
    // The index is clamped to the list size, so an oversized index appends.
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), keep);
    keep->superview_ = me;
    didAddSubview(keep);
    keep->didMoveToSuperview();
    if (keep->window() != oldWindow) keep->notifyWindowChange();
}

// The parent is notified before its subviews, and a copy of the list is walked so the callbacks
// may change it.
void UIView::notifyWindowChange() {
    didMoveToWindow();
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(subviews_)) sub->notifyWindowChange();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertAt(view, subviews_.size()); }

void UIView::insertSubviewAtIndex(const std::shared_ptr<UIView>& view, NSInteger index) {
    // An index equal to the count is allowed and appends the view.
    if (index < 0 || static_cast<size_t>(index) > subviews_.size())
        NSException::raise(NSRangeException, "subview index %ld beyond bounds [0 .. %lu]", index, subviews_.size());
    insertAt(view, static_cast<size_t>(index));
}

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (!sibling || it == subviews_.end()) throw NSException(NSInvalidArgumentException, "the sibling is not a subview of this view");
    // If the view already sits earlier in this list, insertAt's index adjustment still places it
    // directly above the sibling.
    insertAt(view, static_cast<size_t>(it - subviews_.begin()) + 1);
}

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (!sibling || it == subviews_.end()) throw NSException(NSInvalidArgumentException, "the sibling is not a subview of this view");
    insertAt(view, static_cast<size_t>(it - subviews_.begin()));
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;  // not ours: the platform ignores it
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

void UIView::exchangeSubviewAtIndex(NSInteger a, NSInteger b) {
    const auto n = static_cast<NSInteger>(subviews_.size());
    if (a < 0 || b < 0 || a >= n || b >= n) NSException::raise(NSRangeException, "subview index beyond bounds [0 .. %ld]", n - 1);
    // Only the list order changes; no callbacks fire.
    std::swap(subviews_[a], subviews_[b]);
}

void UIView::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // The strong reference keeps this view alive after the parent's list drops it, until the
    // method returns.
    auto keep = self<UIView>();
    auto oldWindow = window();
    parent->willRemoveSubview(keep);
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == this; }), list.end());
    superview_.reset();
    didMoveToSuperview();
    // Only a view that was in a window is notified, so a view leaving a detached tree gets no
    // window callback.
    if (oldWindow) notifyWindowChange();
}

std::shared_ptr<UIView> UIView::viewWithTag(NSInteger tag) {
    // The search is depth-first with this view checked first, and subviews in list order; the
    // first match wins.
    if (tag_ == tag) return self<UIView>();
    for (const auto& sub : subviews_)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

// ---- Layout and display ----

void UIView::setNeedsLayout() { class_getMethod<void(UIView&)>(objcClass(), "setNeedsLayout")(*this); }

void UIView::setNeedsDisplay() { class_getMethod<void(UIView&)>(objcClass(), "setNeedsDisplay")(*this); }

void UIView::setNeedsDisplayInRect(CGRect rect) {
    class_getMethod<void(UIView&, CGRect)>(objcClass(), "setNeedsDisplayInRect:")(*this, rect);
}

void UIView::layoutIfNeeded() {
    // Constraints are updated before layout. The flag is cleared before layoutSubviews runs, so a
    // setNeedsLayout called from inside it stays pending for the next pass instead of being lost.
    auto keep = self<UIView>();  // layoutSubviews may remove this view from its superview
    updateConstraintsIfNeeded();
    if (needsLayout_) {
        needsLayout_ = false;
        auto controller = controller_.lock();
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller) controller->viewDidLayoutSubviews();
    }
    // Subviews are visited even when this view was clean, so dirty views deeper in the tree still
    // get laid out.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(subviews_)) sub->layoutIfNeeded();
}

void UIView::layoutSubviews() {}

// ---- Constraints (recorded, never solved) ----

void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    if (!constraint) throw NSException(NSInvalidArgumentException, "addConstraint: null constraint");
    // A constraint has at most one holder, so adding it here first detaches it from any other
    // view. A constraint already held here is not added twice.
    if (auto old = constraint->holder_.lock(); old && old.get() != this) old->removeConstraint(constraint);
    if (std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end()) constraints_.push_back(constraint);
    constraint->holder_ = self<UIView>();
    setNeedsLayout();
}

void UIView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) addConstraint(c);
}

void UIView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    constraint->holder_.reset();
    setNeedsLayout();
}

void UIView::removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    // A copy: callers pass constraints() itself, which each removal changes.
    const auto doomed = constraints;
    for (const auto& c : doomed) removeConstraint(c);
}

void UIView::updateConstraintsIfNeeded() {
    if (!needsUpdateConstraints_) return;
    needsUpdateConstraints_ = false;
    // The controller's updateViewConstraints takes the place of updateConstraints only when this
    // view is that controller's loaded root view.
    if (auto controller = viewController(); controller && controller->isViewLoaded() && controller->view().get() == this)
        controller->updateViewConstraints();
    else
        updateConstraints();
}

void UIView::sizeToFit() {
    // The view's current size is offered as the fitting size, and the origin is kept.
    CGSize size = sizeThatFits(bounds().size);
    CGRect f = frame();
    setFrame(CGRectMake(f.origin.x, f.origin.y, size.width, size.height));
}

void UIView::drawRect(CGRect) {}

void UIView::drawLayer(CALayer&, const CGContextRef& ctx) {
    // The layer's context is pushed as the current one so drawRect can draw through UIGraphics,
    // and it is popped afterwards.
    UIGraphicsPushContext(ctx);
    drawRect(bounds());
    UIGraphicsPopContext();
}

// ---- State ----

std::shared_ptr<UIColor> UIView::backgroundColor() const {
    // The layer holds the real color. The cached UIColor is returned only while it still matches,
    // so a color set directly on the layer yields a new UIColor wrapping it.
    const CGColorRef& cg = layer_->backgroundColor();
    if (!cg) return nullptr;
    if (backgroundColor_ && CGColorEqualToColor(backgroundColor_->CGColor(), cg)) return backgroundColor_;
    return UIColor::colorWithCGColor(cg);  // set on the layer
}

void UIView::setBackgroundColor(const std::shared_ptr<UIColor>& color) {
    backgroundColor_ = color;
    layer_->setBackgroundColor(color ? color->CGColor() : nullptr);
}

std::shared_ptr<UIColor> UIView::tintColor() const {
    // The tint is inherited from the nearest view up the superview chain that has one set; if none
    // has, a fixed default color is returned.
    for (const UIView* v = this; v; v = v->superview().get())
        if (v->tintColor_) return v->tintColor_;
    return UIColor::colorWithRed(0, 122.0 / 255, 1, 1);
}

void UIView::setTintColor(const std::shared_ptr<UIColor>& color) {
    tintColor_ = color;
    tintColorDidChange();
}

void UIView::setTintAdjustmentMode(UIViewTintAdjustmentMode m) {
    tintAdjustmentMode_ = m;
    tintColorDidChange();
}

// ---- Coordinates ----

CGPoint UIView::convertPointToView(CGPoint point, const std::shared_ptr<UIView>& view) const {
    // A null target means the root's bounds coordinates. Within one tree, the point goes up to the
    // root and down to the target, with the root's transform skipped both ways. Across two trees,
    // both roots' transforms are included, so the point passes through the space the roots are
    // placed in.
    if (!view) return ViewInternals::up(this, point, false);
    if (ViewInternals::root(this) == ViewInternals::root(view.get()))
        return ViewInternals::down(view.get(), ViewInternals::up(this, point, false), false);
    return ViewInternals::down(view.get(), ViewInternals::up(this, point, true), true);
}

CGPoint UIView::convertPointFromView(CGPoint point, const std::shared_ptr<UIView>& view) const {
    if (!view) return ViewInternals::down(this, point, false);
    // Converting from another view is the same as that view converting to this one; this needs
    // this view to be owned by a shared_ptr.
    return view->convertPointToView(point, std::const_pointer_cast<UIView>(self<UIView>()));
}

CGRect UIView::convertRectToView(CGRect rect, const std::shared_ptr<UIView>& view) const {
    // Because the result is a bounding box, a rotated rectangle comes back larger than the one
    // passed in.
    return mappedBoundingBox(rect, [&](CGPoint p) { return convertPointToView(p, view); });
}

CGRect UIView::convertRectFromView(CGRect rect, const std::shared_ptr<UIView>& view) const {
    return mappedBoundingBox(rect, [&](CGPoint p) { return convertPointFromView(p, view); });
}

// ---- Touches ----

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, UIEvent* event) {
    // Hidden or non-interactive views, and those with alpha at or below 0.01, block their whole
    // subtree. A point outside bounds also skips subviews that stick out.
    if (isHidden() || !userInteractionEnabled_ || alpha() <= 0.01) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    const auto order = vb::subviewsBackToFront(*this);
    // Subviews are tried front-most first, in reverse back-to-front order, each with the point
    // converted into its own bounds coordinates.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const auto& sub = *it;
        if (auto hit = sub->hitTest(ViewInternals::fromParent(*sub, point), event)) return hit;
    }
    // No subview took the point, so this view is the hit.
    return self<UIView>();
}

bool UIView::pointInside(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds(), point); }

namespace vb {

std::vector<std::shared_ptr<UIView>> subviewsBackToFront(const UIView& view) {
    std::vector<std::shared_ptr<UIView>> order = view.subviews();
    // The sort is stable, so subviews with equal zPosition keep their list order.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a->layer()->zPosition() < b->layer()->zPosition(); });
    return order;
}

bool displayViewIfNeeded(UIView& view, CGFloat scale, const CGAffineTransform& toPixels) {
    const auto& layer = view.layer();
    // The result is false when no redraw was needed, so the caller knows whether anything was
    // drawn.
    if (!layer->needsDisplay()) return false;
    layer->setContentsScale(scale);
    // Only a plain move at the contents' scale can land pixel on pixel; anything else is resampled.
    CGPoint phase = CGPointZero;
    if (toPixels.b == 0 && toPixels.c == 0 && toPixels.a == scale && toPixels.d == scale) {
        const CGPoint p = CGPointApplyAffineTransform(view.bounds().origin, toPixels);
        // The phase is the fractional pixel offset of the bounds origin. Example: scale 2 and a
        // pixel translation of (10.5, 3) with origin (0,0) give a phase of (0.5, 0).
        phase = CGPointMake(p.x - std::floor(p.x), p.y - std::floor(p.y));
    }
    layer->display(phase);
    return true;
}

CGAffineTransform viewToScreenPixels(const UIView& view, CGFloat scale) {
    CGAffineTransform m = CGAffineTransformIdentity;
    // Each step appends the parent's transform after the transforms already gathered, so the
    // view's own transform applies first and the root's placement last; the final scale converts
    // points to pixels.
    for (const UIView* v = &view; v; v = v->superview().get()) m = CGAffineTransformConcat(m, v->layer()->transformToSuperlayer());
    return CGAffineTransformConcat(m, CGAffineTransformMakeScale(scale, scale));
}

}  // namespace vb

std::shared_ptr<UIResponder> UIView::nextResponder() const {
    if (auto controller = controller_.lock()) {
        // A controller's root view hands events to the controller; any other view hands them to
        // its superview.
        if (controller->isViewLoaded() && controller->view().get() == this) return controller;
    }
    return superview();
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view, so it is detached from its previous view first; adding it
    // twice here keeps one entry.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) == recognizers_.end()) recognizers_.push_back(recognizer);
    recognizer->setView(self<UIView>());
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    recognizers_.erase(it);
    recognizer->setView(nullptr);
}

std::string UIView::description() const {
    CGRect f = frame();
    return NSString::stringWithFormat("<%@: %p; frame = (%g %g; %g %g)>", className(), static_cast<const void*>(this), f.origin.x,
                                      f.origin.y, f.size.width, f.size.height);
}
