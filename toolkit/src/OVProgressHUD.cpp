// The progress overlay as a view: set-up, indicators, labels, layout, drawing, orientation, the class
// operations and the executing variants. The show and hide sequence lives in OVProgressHUDStateMachine.
#include "toolkit/OVProgressHUD.h"

#include "toolkit/OVProgressDrawing.h"
#include "toolkit/OVProgressHUDLayout.h"
#include "toolkit/OVProgressViews.h"

#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSThread.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIScreen.h>

#include <cmath>

namespace {

// Used for both the appearing and the disappearing animation.
constexpr NSTimeInterval kAnimationDuration = 0.30;
// Flexible margins keep the overlay placed as its parent resizes; layoutSubviews also snaps the
// frame to the parent's bounds.
constexpr NSUInteger kFlexibleMargins = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                        UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin;

// Empty text gives a zero size, so the layout reserves no room for the label; otherwise the size
// is one line of the text in the label's font.
CGSize measuredLabel(const std::shared_ptr<UILabel>& label) {
    if (label->text().empty()) return CGSizeZero;
    return UIStringDrawing::sizeWithFont(label->text(), label->font());
}

}  // namespace

// ---- Class operations -------------------------------------------------------------------------------------------

std::shared_ptr<OVProgressHUD> OVProgressHUD::showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated) {
    // The overlay is sized to the view's bounds and added before show runs, so the state machine
    // works on an overlay that already has a parent.
    auto hud = initWithView(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

// Only the last-added overlay is hidden. It is marked for removal so that hidingEnded detaches it.
// The result is false when the view has none.
bool OVProgressHUD::hideHUDForView(const std::shared_ptr<UIView>& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

// Returns how many overlays were hidden: 0 for a null view, 2 when two are attached.
NSUInteger OVProgressHUD::hideAllHUDsForView(const std::shared_ptr<UIView>& view, bool animated) {
    const auto huds = allHUDsForView(view);
    for (const auto& hud : huds) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(animated);
    }
    return huds.size();
}

std::shared_ptr<OVProgressHUD> OVProgressHUD::HUDForView(const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    const auto& subviews = view->subviews();
    // Searching from the back finds the most recently added overlay.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto hud = std::dynamic_pointer_cast<OVProgressHUD>(*it)) return hud;
    return nullptr;
}

std::vector<std::shared_ptr<OVProgressHUD>> OVProgressHUD::allHUDsForView(const std::shared_ptr<UIView>& view) {
    std::vector<std::shared_ptr<OVProgressHUD>> huds;
    if (!view) return huds;
    for (const auto& subview : view->subviews())
        if (auto hud = std::dynamic_pointer_cast<OVProgressHUD>(subview)) huds.push_back(hud);
    return huds;
}

// ---- Creation ---------------------------------------------------------------------------------------------------

std::shared_ptr<OVProgressHUD> OVProgressHUD::initWithFrame(CGRect frame) {
    // The constructor sets no state machine, labels, indicator or observer; setup adds them, and
    // show and hide go through machine_.
    auto hud = std::make_shared<OVProgressHUD>(frame);
    hud->setup();
    return hud;
}

std::shared_ptr<OVProgressHUD> OVProgressHUD::initWithView(const std::shared_ptr<UIView>& view) {
    // A null view gives a zero frame; layoutSubviews resizes the overlay once it has a parent.
    return initWithFrame(view ? view->bounds() : CGRectZero);
}

std::shared_ptr<OVProgressHUD> OVProgressHUD::initWithWindow(const std::shared_ptr<UIWindow>& window) {
    return initWithView(window);
}

OVProgressHUD::OVProgressHUD(CGRect frame)
    : UIView(frame),
      labelFont_(UIFont::boldSystemFontOfSize(16)),
      detailsLabelFont_(UIFont::boldSystemFontOfSize(12)) {
    setAutoresizingMask(kFlexibleMargins);
    setOpaque(false);
    UIView::setBackgroundColor(UIColor::clearColor());
    // The overlay starts invisible and hidden; presentBox unhides it and raises alpha to 1.
    setAlpha(0);
    setHidden(true);
}

// The observer block holds only a weak reference, and the registration is dropped here as the
// overlay goes away.
OVProgressHUD::~OVProgressHUD() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void OVProgressHUD::setup() {
    // The labels are added before the indicator, so the indicator sits above them in the subview
    // order. The notification is registered last.
    machine_ = OVProgressHUDStateMachine::make(self<OVProgressHUD>());
    setupLabels();
    updateIndicators();
    registerForNotifications();
}

void OVProgressHUD::setupLabels() {
    auto makeLabel = [this](const std::shared_ptr<UIFont>& font) {
        // Each label starts at the full bounds; layoutSubviews later gives it its real frame.
        auto label = UILabel::initWithFrame(bounds());
        label->setAdjustsFontSizeToFitWidth(false);
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setOpaque(false);
        label->setBackgroundColor(UIColor::clearColor());
        label->setTextColor(UIColor::whiteColor());
        label->setFont(font);
        addSubview(label);
        return label;
    };
    label_ = makeLabel(labelFont());
    label_->setText(labelText());
    detailsLabel_ = makeLabel(detailsLabelFont());
    // The details label wraps over any number of lines.
    detailsLabel_->setNumberOfLines(0);
    detailsLabel_->setText(detailsLabelText());
}

void OVProgressHUD::registerForNotifications() {
    // A weak capture, so a pending orientation notification never keeps the overlay alive.
    std::weak_ptr<OVProgressHUD> weak = self<OVProgressHUD>();
    NSNotificationCenter::defaultCenter()->addObserver(
        this,
        [weak](const NSNotification&) {
            if (auto hud = weak.lock()) hud->deviceOrientationDidChange();
        },
        UIDeviceOrientationDidChangeNotification, nullptr);
}

// ---- Indicators -------------------------------------------------------------------------------------------------

void OVProgressHUD::updateIndicators() {
    std::shared_ptr<UIView> old;
    OVProgressHUDMode mode;
    std::shared_ptr<UIView> custom;
    {
        // The state is copied under the lock and the view work runs outside it, so no UIKit call
        // runs with mutex_ held.
        std::lock_guard<std::mutex> lock(mutex_);
        old = indicator_;
        mode = mode_;
        custom = customView_;
    }
    // Decisions depend on the current indicator's type, so an indicator of the needed kind is
    // reused rather than rebuilt.
    const bool isSpinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(old) != nullptr;
    auto round = std::dynamic_pointer_cast<OVRoundProgressView>(old);

    std::shared_ptr<UIView> next = old;
    switch (mode) {
    case OVProgressHUDModeSpinner:
        if (!isSpinner) {
            auto spinner = UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
            spinner->startAnimating();
            next = spinner;
        }
        break;
    case OVProgressHUDModePie:
    case OVProgressHUDModeRing:
        if (!round) {
            round = OVRoundProgressView::init();
            next = round;
        }
        // Switching from ring to pie keeps the ring: only the ring mode sets the style.
        if (mode == OVProgressHUDModeRing) round->setAnnular(true);
        break;
    case OVProgressHUDModeBar:
        // Bar mode always builds a new view, so each call in this mode, for a customView change
        // too, replaces the bar.
        next = OVBarProgressView::init();
        break;
    case OVProgressHUDModeCustomView:
        // A null custom view leaves custom mode with no indicator at all.
        if (custom != old) next = custom;
        break;
    case OVProgressHUDModeText:
        next = nullptr;
        break;
    default:
        // An unknown mode leaves the current indicator in place.
        return;
    }
    // When the indicator is unchanged, it is not removed and added again.
    if (next == old) return;
    if (old) old->removeFromSuperview();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        indicator_ = next;
    }
    if (next) addSubview(next);
}

// ---- Relayout on change -----------------------------------------------------------------------------------------

void OVProgressHUD::propertyChanged(const char* keyPath) {
    // The key is copied into a string so that the deferred block owns it instead of pointing at
    // the caller's characters.
    const std::string key = keyPath;
    if (NSThread::isMainThread()) {
        updateUIForKeypath(key);
        return;
    }
    std::weak_ptr<OVProgressHUD> weak = self<OVProgressHUD>();
    // Off the main thread, the update is queued without waiting. A weak capture skips it if the
    // overlay is gone by then.
    performSelectorOnMainThread(
        [weak, key] {
            if (auto hud = weak.lock()) hud->updateUIForKeypath(key);
        },
        false);
}

void OVProgressHUD::updateUIForKeypath(const std::string& keyPath) {
    // Progress only reaches indicators that are OVProgressIndicator, and it returns before
    // relayout because progress does not change any size.
    if (keyPath == "progress") {
        if (auto indicator = std::dynamic_pointer_cast<OVProgressIndicator>(this->indicator()))
            indicator->setProgress(progress());
        return;
    }
    if (keyPath == "mode" || keyPath == "customView") {
        updateIndicators();
    } else if (keyPath == "labelText") {
        label_->setText(labelText());
    } else if (keyPath == "labelFont") {
        label_->setFont(labelFont());
    } else if (keyPath == "detailsLabelText") {
        detailsLabel_->setText(detailsLabelText());
    } else if (keyPath == "detailsLabelFont") {
        detailsLabel_->setFont(detailsLabelFont());
    }
    // Every other key, an unknown one too, leads to a relayout and a redraw.
    setNeedsLayout();
    setNeedsDisplay();
}

// ---- Showing and hiding -----------------------------------------------------------------------------------------

void OVProgressHUD::show(bool animated) { machine_->show(animated); }

// Hiding goes through the state machine, which decides when presentBox, dismissBoxAnimated,
// dismissBoxNow and hidingEnded run.
void OVProgressHUD::hide(bool animated) { machine_->hide(animated); }

void OVProgressHUD::hide(bool animated, NSTimeInterval afterDelay) { machine_->hideAfterDelay(animated, afterDelay); }

// For a zoom animation the box starts scaled by 1.5 (zoom-out) or 0.5 (zoom-in) on top of the
// orientation rotation. Over 0.3 s it returns to the pure rotation while alpha rises to 1. Without
// animation only alpha is set, and the transform is left as it is.
void OVProgressHUD::presentBox(bool animated) {
    const OVProgressHUDAnimation type = animationType();
    if (animated && type == OVProgressHUDAnimationZoomOut)
        setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(1.5, 1.5)));
    else if (animated && type == OVProgressHUDAnimationZoomIn)
        setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(0.5, 0.5)));
    setNeedsDisplay();
    setHidden(false);
    if (!animated) {
        setAlpha(1);
        return;
    }
    UIView::beginAnimations("", nullptr);
    UIView::setAnimationDuration(kAnimationDuration);
    setAlpha(1);
    if (type == OVProgressHUDAnimationZoomOut || type == OVProgressHUDAnimationZoomIn) setTransform(rotationTransform_);
    UIView::commitAnimations();
}

// Scales the opposite way to presentBox and fades alpha to 0.02 over 0.3 s. finished runs from the
// animation's stop callback, and hidingEnded later sets alpha to 0.
void OVProgressHUD::dismissBoxAnimated(std::function<void()> finished) {
    const OVProgressHUDAnimation type = animationType();
    UIView::beginAnimations("", nullptr);
    UIView::setAnimationDuration(kAnimationDuration);
    UIView::setAnimationDidStopCallback([finished](const std::string&, bool, void*) { finished(); });
    if (type == OVProgressHUDAnimationZoomOut)
        setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(0.5, 0.5)));
    else if (type == OVProgressHUDAnimationZoomIn)
        setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(1.5, 1.5)));
    setAlpha(0.02);
    UIView::commitAnimations();
}

// Hiding and removal are left to hidingEnded.
void OVProgressHUD::dismissBoxNow() { setAlpha(0); }

void OVProgressHUD::hidingEnded() {
    // The overlay may be released by its removal below; keep it alive to the end of this call.
    auto keep = self<OVProgressHUD>();
    setAlpha(0);
    setHidden(true);
    if (removeFromSuperViewOnHide()) removeFromSuperview();
    // The completion block is moved out and cleared under the lock, so it runs once and with the
    // lock released. The lock is a non-recursive std::mutex, so a block that calls the overlay's
    // getters would otherwise deadlock.
    Block completion;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        completion = std::move(completionBlock_);
        completionBlock_ = nullptr;
    }
    if (completion) completion();
    // The delegate is read through a weak reference, so a released delegate is not called. It is
    // told after the completion block has run.
    if (auto d = delegate()) d->hudWasHidden(keep);
}

void OVProgressHUD::showWhileExecuting(Method method, std::shared_ptr<NSObject> target,
                                       std::shared_ptr<NSObject> object, bool animated) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        methodForExecution_ = std::move(method);
        targetForExecution_ = std::move(target);
        objectForExecution_ = std::move(object);
    }
    // The task flag is raised before the worker starts, so cleanUp, which lowers it, always
    // follows it.
    setTaskInProgress(true);
    // The thread holds the overlay until the work has returned, as its target would be held, and then
    // hands it to the main thread, so that the overlay is never released on the worker.
    auto hud = self<OVProgressHUD>();
    NSThread::detachNewThreadWithBlock([hud]() mutable {
        // The raw pointer is read before the shared_ptr moves into the argument, so the call does
        // not depend on the order in which the object expression and the by-value parameter are
        // evaluated.
        OVProgressHUD* raw = hud.get();
        raw->launchExecution(std::move(hud));
    });
    // The work may already be running before the overlay appears.
    show(animated);
}

void OVProgressHUD::launchExecution(std::shared_ptr<OVProgressHUD> keep) {
    Method method;
    std::shared_ptr<NSObject> target, object;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        method = methodForExecution_;
        target = targetForExecution_;
        object = objectForExecution_;
    }
    // With no method or no target nothing runs, but cleanUp is still queued, so the overlay hides.
    if (method && target) method(*target, object);
    target.reset();
    object.reset();
    performSelectorOnMainThread([hud = std::move(keep)] { hud->cleanUp(); }, false);
}

void OVProgressHUD::showAnimated(bool animated, Block block, dispatch_queue_t queue, Block completion) {
    setTaskInProgress(true);
    setCompletionBlock(std::move(completion));
    // A null queue falls back to the default-priority global queue.
    if (!queue) queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    auto hud = self<OVProgressHUD>();
    dispatch_async(queue, [hud, block]() mutable {
        if (block) block();
        // cleanUp is queued on the main queue after the block returns, or straight away when the
        // block is null.
        dispatch_async(dispatch_get_main_queue(), [hud = std::move(hud)] { hud->cleanUp(); });
    });
    show(animated);
}

void OVProgressHUD::cleanUp() {
    setTaskInProgress(false);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        methodForExecution_ = nullptr;
        targetForExecution_.reset();
        objectForExecution_.reset();
    }
    // Hides with the animation choice the state machine recorded for the show.
    hide(machine_->useAnimation());
}

// ---- Layout and drawing -----------------------------------------------------------------------------------------

void OVProgressHUD::layoutSubviews() {
    if (auto parent = superview()) {
        // Keeps the overlay's frame equal to its parent's bounds.
        if (!CGRectEqualToRect(frame(), parent->bounds())) setFrame(parent->bounds());
    }
    OVHUDLayoutInput in;
    in.bounds = bounds().size;
    in.margin = margin();
    in.xOffset = xOffset();
    in.yOffset = yOffset();
    const auto indicatorView = indicator();
    if (indicatorView) in.indicatorSize = indicatorView->bounds().size;
    in.labelSize = measuredLabel(label_);
    // The details are measured only when they have text, and only against the bound OVLayoutHUD
    // passes in. With no text the measure is left empty.
    if (!detailsLabel_->text().empty()) {
        const auto details = detailsLabel_;
        in.measureDetails = [details](CGSize bound) {
            return UIStringDrawing::boundingRectWithSize(details->text(), bound, details->font()).size;
        };
    }
    in.square = isSquare();
    in.minSize = minSize();

    const OVHUDLayout out = OVLayoutHUD(in);
    if (indicatorView) indicatorView->setFrame(out.indicatorFrame);
    label_->setFrame(out.labelFrame);
    detailsLabel_->setFrame(out.detailsFrame);
    // The box size goes to size_ through a plain setter, which drawRect reads; it causes no
    // further layout.
    setSize(out.size);
}

void OVProgressHUD::drawRect(CGRect) {
    float opacity, xOffset, yOffset;
    bool dim;
    CGSize box;
    std::shared_ptr<UIColor> fill;
    {
        // The fields are snapshotted under the lock and the drawing runs without it. With no
        // colour, the box is drawn black at opacity_.
        std::lock_guard<std::mutex> lock(mutex_);
        opacity = opacity_;
        xOffset = xOffset_;
        yOffset = yOffset_;
        dim = dimBackground_;
        box = size_;
        fill = color_;
    }
    OVDrawHUDBox(UIGraphicsGetCurrentContext(), bounds(), box, xOffset, yOffset, fill ? fill->CGColor() : CGColorRef(),
                 opacity, dim);
}

// ---- Orientation ------------------------------------------------------------------------------------------------

void OVProgressHUD::didMoveToSuperview() {
    // Only an overlay placed directly in a window rotates itself; inside an ordinary view it
    // follows the parent's bounds.
    if (std::dynamic_pointer_cast<UIWindow>(superview())) setTransformForCurrentOrientation(false);
}

void OVProgressHUD::deviceOrientationDidChange() {
    auto parent = superview();
    if (!parent) return;
    if (std::dynamic_pointer_cast<UIWindow>(parent)) {
        setTransformForCurrentOrientation(true);
    } else {
        // Outside a window the overlay just takes the parent's new bounds and redraws.
        setBounds(parent->bounds());
        setNeedsDisplay();
    }
}

void OVProgressHUD::setTransformForCurrentOrientation(bool animated) {
    if (auto parent = superview()) setBounds(parent->bounds());
    setNeedsDisplay();

    // In landscape the bounds swap width and height under a ±π/2 rotation, so 320×480 becomes
    // 480×320. Upside-down portrait rotates by π and portrait by 0. rotationTransform_ is kept so
    // that presentBox and dismissBoxAnimated scale on top of it.
    const UIInterfaceOrientation orientation = UIApplication::sharedApplication()->statusBarOrientation();
    CGFloat radians = 0;
    const bool landscape =
        orientation == UIInterfaceOrientationLandscapeRight || orientation == UIInterfaceOrientationLandscapeLeft;
    if (landscape) {
        radians = orientation == UIInterfaceOrientationLandscapeRight ? M_PI_2 : -M_PI_2;
        const CGRect b = bounds();
        setBounds(CGRectMake(0, 0, b.size.height, b.size.width));
    } else if (orientation == UIInterfaceOrientationPortraitUpsideDown) {
        radians = M_PI;
    }
    rotationTransform_ = CGAffineTransformMakeRotation(radians);
    // The rotation animates only inside this begin/commit pair.
    if (animated) UIView::beginAnimations("", nullptr);
    setTransform(rotationTransform_);
    if (animated) UIView::commitAnimations();
}

// ---- Properties -------------------------------------------------------------------------------------------------

#define OV_GETTER(type, name, field)             \
    type OVProgressHUD::name() const {           \
        std::lock_guard<std::mutex> lock(mutex_); \
        return field;                            \
    }
// Plain setters only store the value. For example, setOpacity has no effect until the next
// drawRect.
#define OV_SETTER(type, setName, field)          \
    void OVProgressHUD::setName(type value) {    \
        std::lock_guard<std::mutex> lock(mutex_); \
        field = value;                           \
    }
// Properties the overlay observes: a change relays it out (on the main thread).
#define OV_OBSERVED_SETTER(type, setName, field, keyPath) \
    void OVProgressHUD::setName(type value) {             \
        {                                                 \
            std::lock_guard<std::mutex> lock(mutex_);     \
            field = value;                                \
        }                                                 \
        propertyChanged(keyPath);                         \
    }

// Each getter returns a copy taken under mutex_. An observed setter releases the lock before
// propertyChanged, because updateUIForKeypath calls these same getters on a non-recursive mutex.
// indicator has no setter; updateIndicators sets indicator_.
OV_GETTER(OVProgressHUDMode, mode, mode_)
OV_OBSERVED_SETTER(OVProgressHUDMode, setMode, mode_, "mode")
OV_GETTER(OVProgressHUDAnimation, animationType, animationType_)
OV_SETTER(OVProgressHUDAnimation, setAnimationType, animationType_)
OV_GETTER(std::shared_ptr<OVProgressHUDDelegate>, delegate, delegate_.lock())
OV_SETTER(const std::shared_ptr<OVProgressHUDDelegate>&, setDelegate, delegate_)
OV_GETTER(std::string, labelText, labelText_)
OV_OBSERVED_SETTER(const std::string&, setLabelText, labelText_, "labelText")
OV_GETTER(std::string, detailsLabelText, detailsLabelText_)
OV_OBSERVED_SETTER(const std::string&, setDetailsLabelText, detailsLabelText_, "detailsLabelText")
OV_GETTER(float, opacity, opacity_)
OV_SETTER(float, setOpacity, opacity_)
OV_GETTER(std::shared_ptr<UIColor>, color, color_)
OV_SETTER(const std::shared_ptr<UIColor>&, setColor, color_)
OV_GETTER(std::shared_ptr<UIFont>, labelFont, labelFont_)
OV_OBSERVED_SETTER(const std::shared_ptr<UIFont>&, setLabelFont, labelFont_, "labelFont")
OV_GETTER(std::shared_ptr<UIFont>, detailsLabelFont, detailsLabelFont_)
OV_OBSERVED_SETTER(const std::shared_ptr<UIFont>&, setDetailsLabelFont, detailsLabelFont_, "detailsLabelFont")
OV_GETTER(float, xOffset, xOffset_)
OV_SETTER(float, setXOffset, xOffset_)
OV_GETTER(float, yOffset, yOffset_)
OV_SETTER(float, setYOffset, yOffset_)
OV_GETTER(float, margin, margin_)
OV_SETTER(float, setMargin, margin_)
OV_GETTER(bool, dimBackground, dimBackground_)
OV_SETTER(bool, setDimBackground, dimBackground_)
OV_GETTER(bool, removeFromSuperViewOnHide, removeFromSuperViewOnHide_)
OV_SETTER(bool, setRemoveFromSuperViewOnHide, removeFromSuperViewOnHide_)
OV_GETTER(std::shared_ptr<UIView>, customView, customView_)
OV_OBSERVED_SETTER(const std::shared_ptr<UIView>&, setCustomView, customView_, "customView")
OV_GETTER(float, progress, progress_)
OV_OBSERVED_SETTER(float, setProgress, progress_, "progress")
OV_GETTER(CGSize, minSize, minSize_)
OV_SETTER(CGSize, setMinSize, minSize_)
OV_GETTER(bool, isSquare, square_)
OV_SETTER(bool, setSquare, square_)
OV_GETTER(CGSize, size, size_)
OV_SETTER(CGSize, setSize, size_)
OV_GETTER(OVProgressHUD::Block, completionBlock, completionBlock_)
OV_SETTER(Block, setCompletionBlock, completionBlock_)
OV_GETTER(std::shared_ptr<UIView>, indicator, indicator_)
