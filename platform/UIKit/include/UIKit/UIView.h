// Views: geometry, an ordered tree, layout passes, hit testing, drawing and model-first animations.
//
//   auto card = UIView::initWithFrame(CGRectMake(10, 10, 100, 60));
//   parent->addSubview(card);  card->setBackgroundColor(UIColor::whiteColor());
//   UIView::animateWithDuration(0.3, [&] { card->setAlpha(0); }, [&](bool) { card->removeFromSuperview(); });
#pragma once

#include <CoreGraphics/CGAffineTransform.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>
#include <QuartzCore/QuartzCore.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIResponder.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIViewController;
class UIWindow;
class UIGestureRecognizer;
class NSLayoutConstraint;

enum UIViewAutoresizing : NSUInteger {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1,
    UIViewAutoresizingFlexibleWidth = 2,
    UIViewAutoresizingFlexibleRightMargin = 4,
    UIViewAutoresizingFlexibleTopMargin = 8,
    UIViewAutoresizingFlexibleHeight = 16,
    UIViewAutoresizingFlexibleBottomMargin = 32,
};

enum UIViewContentMode : NSInteger {
    UIViewContentModeScaleToFill = 0,
    UIViewContentModeScaleAspectFit = 1,
    UIViewContentModeScaleAspectFill = 2,
    UIViewContentModeRedraw = 3,
    UIViewContentModeCenter = 4,
    UIViewContentModeTop = 5,
    UIViewContentModeBottom = 6,
    UIViewContentModeLeft = 7,
    UIViewContentModeRight = 8,
    UIViewContentModeTopLeft = 9,
    UIViewContentModeTopRight = 10,
    UIViewContentModeBottomLeft = 11,
    UIViewContentModeBottomRight = 12,
};

enum UIViewTintAdjustmentMode : NSInteger {
    UIViewTintAdjustmentModeAutomatic = 0,
    UIViewTintAdjustmentModeNormal = 1,
    UIViewTintAdjustmentModeDimmed = 2,
};

enum UIViewAnimationOptions : NSUInteger {
    UIViewAnimationOptionLayoutSubviews = 1 << 0,
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionCurveEaseInOut = 0 << 16,
    UIViewAnimationOptionCurveEaseIn = 1 << 16,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionCurveLinear = 3 << 16,
};

enum UIAccessibilityTraits : uint64_t { UIAccessibilityTraitNone = 0, UIAccessibilityTraitButton = 1, UIAccessibilityTraitSelected = 8 };

// Registers the UIKit classes of this stand-in with the runtime under their platform names (so that
// NSClassFromString, isKindOfClass and respondsToSelector know them), plus "UIDynamicBehavior", whose
// presence callers test. Idempotent; the first UIView and the shared application call it.
// Also installs the display cycle (vb::displayVisibleWindows) on the main loop.
void UIKitRegisterClasses();

class UIView : public UIResponder, public CALayerDelegate {
public:
    // initWithFrame: / init (a zero frame).
    static std::shared_ptr<UIView> initWithFrame(CGRect frame);
    static std::shared_ptr<UIView> init() { return initWithFrame(CGRectZero); }
    // initWithCoder: a plain view from a keyed archive; null when the archive is damaged (coder.error()).
    static std::shared_ptr<UIView> initWithCoder(const NSCoder& coder);
    explicit UIView(CGRect frame = CGRectZero);
    ~UIView() override;
    static Class objcClass();  // "UIView"; its operations setNeedsLayout, setNeedsDisplay and
                               // setNeedsDisplayInRect: are replaceable

    // ---- Geometry, kept by the layer (center is its position). frame is derived: the bounding box of
    // bounds, transformed about center. Setting the frame keeps the transform and moves the center;
    // setting bounds or center never moves the other. A change made on the layer is the same change.
    CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return layer_->bounds(); }
    // Any bounds change marks the view for layout; a size change also resizes autoresizing subviews and
    // marks the view for display (its picture is the size of its bounds).
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return layer_->position(); }
    virtual void setCenter(CGPoint center);
    CGAffineTransform transform() const { return CATransform3DGetAffineTransform(layer_->transform()); }
    void setTransform(CGAffineTransform t);

    // ---- Tree (last subview = front). Adding a view moves it from its old superview (or to the front of
    // this one). Adding a view to itself or to its own descendant raises NSInvalidArgumentException.
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<UIView>& view);
    // index beyond the count raises NSRangeException.
    void insertSubviewAtIndex(const std::shared_ptr<UIView>& view, NSInteger index);
    // sibling must be a subview of this view (NSInvalidArgumentException otherwise).
    void insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    void exchangeSubviewAtIndex(NSInteger a, NSInteger b);
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;
    std::shared_ptr<UIView> viewWithTag(NSInteger tag);
    // The window at the root of this view's tree; null when it is not in one.
    std::shared_ptr<UIWindow> window() const;
    // Hooks, called after the change.
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(const std::shared_ptr<UIView>&) {}
    // Called on the views a nib factory built, once all of them exist (UIViewController's loadView).
    virtual void awakeFromNib() {}
    // The second half of initWithCoder:, once the view is owned by a shared_ptr: reads "UIBounds",
    // "UICenter", "UIAutoresizingMask" and "UISubviews" (archived plain views, added in order). Subclasses
    // that read more keys call their base first.
    virtual void didInitWithCoder(const NSCoder& coder);
    virtual void willRemoveSubview(const std::shared_ptr<UIView>&) {}

    // ---- Layout and display. setNeedsLayout only marks; layoutIfNeeded runs layoutSubviews on every
    // marked view of the subtree, top down. setNeedsDisplay only marks its layer: it never lays out. A
    // marked view's drawRect runs once, into its layer's contents, at the next display cycle (or when a
    // picture is taken first); every picture in between shows what it last drew.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    void setNeedsDisplay();
    void setNeedsDisplayInRect(CGRect rect);
    bool needsDisplay() const { return layer_->needsDisplay(); }
    NSUInteger autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(NSUInteger mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    // The size the view would like within size; a plain view keeps its own.
    virtual CGSize sizeThatFits(CGSize) const { return bounds().size; }
    void sizeToFit();

    // ---- Constraints are recorded, never solved: frames stay what the code sets. A view marked with
    // setNeedsUpdateConstraints runs updateConstraints (its controller's updateViewConstraints for a
    // controller's view) at the start of its next layout pass.
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesMask_ = t; }
    void setNeedsUpdateConstraints() { needsUpdateConstraints_ = true; }
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    void updateConstraintsIfNeeded();
    virtual void updateConstraints() {}

    // ---- Drawing: called when the view's layer displays, with its contents' context current (the
    // view's bounds coordinates, y down).
    virtual void drawRect(CGRect rect);
    // CALayerDelegate, for the view's own layer: drawRect into the layer's contents, and the layout,
    // autoresizing and display that follow a bounds change.
    void drawLayer(CALayer& layer, const CGContextRef& context) override;
    void layerDidChangeBounds(CALayer& layer, CGRect oldBounds) override;

    // ---- State. Alpha, hidden, transform and clipping are the layer's opacity, hidden, transform and
    // masksToBounds: a change through either side is seen by both, by hit testing and by the renderer.
    CGFloat alpha() const { return layer_->opacity_; }
    void setAlpha(CGFloat a) { layer_->opacity_ = a; }
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool h) { layer_->setHidden(h); }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    // The layer's background colour (set through either side).
    std::shared_ptr<UIColor> backgroundColor() const;
    virtual void setBackgroundColor(const std::shared_ptr<UIColor>& color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode m) { contentMode_ = m; }
    NSInteger tag() const { return tag_; }
    void setTag(NSInteger t) { tag_ = t; }
    // The tint: this view's own, else the nearest ancestor's, else the system blue.
    std::shared_ptr<UIColor> tintColor() const;
    void setTintColor(const std::shared_ptr<UIColor>& color);
    UIViewTintAdjustmentMode tintAdjustmentMode() const { return tintAdjustmentMode_; }
    void setTintAdjustmentMode(UIViewTintAdjustmentMode m);
    virtual void tintColorDidChange() {}
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool e) { accessibilityElement_ = e; }
    uint64_t accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(uint64_t t) { accessibilityTraits_ = t; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(const std::string& l) { accessibilityLabel_ = l; }
    std::shared_ptr<CALayer> layer() const { return layer_; }

    // ---- Coordinates. A null view means the window (the root of this tree).
    CGPoint convertPointToView(CGPoint point, const std::shared_ptr<UIView>& view) const;
    CGPoint convertPointFromView(CGPoint point, const std::shared_ptr<UIView>& view) const;
    CGRect convertRectToView(CGRect rect, const std::shared_ptr<UIView>& view) const;
    CGRect convertRectFromView(CGRect rect, const std::shared_ptr<UIView>& view) const;

    // ---- Touches: the deepest visible, interactive (alpha > 0.01) view containing point (in this
    // view's coordinates), front subviews first (by layer zPosition, then order); null when none.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    std::shared_ptr<UIResponder> nextResponder() const override;
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // ---- Animations: the block runs at once (model values are final immediately); the completion runs
    // on the clock after delay + duration with finished = true (inside an open CATransaction, after the
    // transaction's own completion). With animations disabled, or instant animations on, completions run
    // at the next drain of the main loop.
    static void animateWithDuration(NSTimeInterval duration, const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = nullptr);
    static void animateWithDuration(NSTimeInterval duration, NSTimeInterval delay, NSUInteger options,
                                    const std::function<void()>& animations, std::function<void(bool finished)> completion);
    // Old-style animations: begin, settings, commit; the delegate's did-stop callback is the completion.
    static void beginAnimations(const std::string& animationID, void* context);
    static void setAnimationDuration(NSTimeInterval duration);
    static void setAnimationDelay(NSTimeInterval delay);
    static void setAnimationCurve(NSInteger curve);
    static void setAnimationBeginsFromCurrentState(bool on);
    // animationDidStop:finished:context: of the animation delegate.
    static void setAnimationDidStopCallback(std::function<void(const std::string& animationID, bool finished, void* context)> callback);
    static void commitAnimations();  // raises NSInternalInconsistencyException without a begin
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static void performWithoutAnimation(const std::function<void()>& actions);
    // Stand-in switch for higher-level tests: every completion runs at the next drain.
    static void setInstantAnimations(bool instant);
    // Durations of the animations started so far (block and old style), oldest first; for tests.
    static std::vector<NSTimeInterval> recordedAnimationDurations();
    static void clearRecordedAnimations();

    // Stand-in: the controller whose root view this is (set by UIViewController).
    std::shared_ptr<UIViewController> viewController() const { return controller_.lock(); }
    void setViewController(const std::shared_ptr<UIViewController>& c) { controller_ = c; }

    std::string description() const override;

protected:
    // For a view class whose layer is of its own class (layerClass): the view keeps that layer.
    UIView(CGRect frame, std::shared_ptr<CALayer> layer);
    // Applies the autoresizing rules of the subviews for a change of this view's size.
    void resizeSubviews(CGSize oldSize);

private:
    friend struct ViewInternals;
    void insertAt(const std::shared_ptr<UIView>& view, size_t index);
    void notifyWindowChange();

    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIViewController> controller_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    std::shared_ptr<CALayer> layer_;
    bool needsLayout_ = true;
    NSUInteger autoresizingMask_ = UIViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool userInteractionEnabled_ = true, multipleTouchEnabled_ = false, opaque_ = true;
    std::shared_ptr<UIColor> backgroundColor_, tintColor_;
    UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
    UIViewTintAdjustmentMode tintAdjustmentMode_ = UIViewTintAdjustmentModeAutomatic;
    NSInteger tag_ = 0;
    bool accessibilityElement_ = false;
    uint64_t accessibilityTraits_ = 0;
    std::string accessibilityLabel_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    bool translatesMask_ = true, needsUpdateConstraints_ = false;
};

namespace vb {
// A view's subviews in painting order: by their layers' zPosition, equal ones in subview order.
std::vector<std::shared_ptr<UIView>> subviewsBackToFront(const UIView& view);
// Runs a marked view's drawRect into its layer's contents at scale (pixels per point); true when it drew.
// toPixels maps the view's coordinates to the pixels (y down) of the picture that will show it, so the
// contents line up with that picture's pixels.
bool displayViewIfNeeded(UIView& view, CGFloat scale, const CGAffineTransform& toPixels);
// The view's coordinates to its screen's pixels (y down) at scale, through its window's placement.
CGAffineTransform viewToScreenPixels(const UIView& view, CGFloat scale);
}  // namespace vb
