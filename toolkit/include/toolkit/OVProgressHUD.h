// The progress overlay: a translucent rounded box over a view, with an indicator, a main label and a
// details label, shown while some work runs.
//
//   auto hud = OVProgressHUD::showHUDAddedTo(view, true);
//   hud->setLabelText("Saving photo to disk...");
//   ... OVProgressHUD::hideHUDForView(view, true);      // removed from the view once hidden
//
// Everything runs on the main thread except the caller's work in the executing variants. Properties may
// be set from any thread; the relayout they cause always happens on the main thread.
// The overlay's hidden state follows what a person sees: it is hidden before it is first shown, while
// it waits for its grace time and once hiding has ended, and not hidden from showing until then.
#pragma once

#include "toolkit/OVProgressHUDStateMachine.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIView.h>
#include <UIKit/UIWindow.h>
#include <dispatch/dispatch.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum OVProgressHUDMode : int32_t {
    OVProgressHUDModeSpinner = 0,     // large white activity spinner
    OVProgressHUDModePie = 1,         // OVRoundProgressView
    OVProgressHUDModeBar = 2,         // OVBarProgressView
    OVProgressHUDModeRing = 3,        // OVRoundProgressView, annular
    OVProgressHUDModeCustomView = 4,  // customView
    OVProgressHUDModeText = 5,        // no indicator
};

enum OVProgressHUDAnimation : int32_t {
    OVProgressHUDAnimationFade = 0,
    OVProgressHUDAnimationZoomOut = 1,  // shows from 1.5 x size, hides to 0.5 x
    OVProgressHUDAnimationZoomIn = 2,   // shows from 0.5 x size, hides to 1.5 x
};

class OVProgressHUD;

class OVProgressHUDDelegate {
public:
    virtual ~OVProgressHUDDelegate() = default;
    // hudWasHidden: — called when a hiding has ended; the default answers "not implemented" (false).
    virtual bool hudWasHidden(const std::shared_ptr<OVProgressHUD>&) { return false; }
};

inline const bool kOVProgressHUDDelegateOperations = objc_declareOptionalOperation<&OVProgressHUDDelegate::hudWasHidden>("hudWasHidden:");

class OVProgressHUD : public UIView, public OVProgressHUDStateMachine::Host {
public:
    using Block = std::function<void()>;
    // The work of showWhileExecuting: the selector sent to target with object.
    using Method = std::function<void(NSObject& target, const std::shared_ptr<NSObject>& object)>;

    // ---- Class operations.
    // A new overlay over view, added as its last subview and shown.
    static std::shared_ptr<OVProgressHUD> showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated);
    // Hides the view's topmost overlay and removes it once hidden; false when the view has none.
    static bool hideHUDForView(const std::shared_ptr<UIView>& view, bool animated);
    // The same for every overlay of the view; returns how many there were.
    static NSUInteger hideAllHUDsForView(const std::shared_ptr<UIView>& view, bool animated);
    // The view's last subview that is an overlay; null when none.
    static std::shared_ptr<OVProgressHUD> HUDForView(const std::shared_ptr<UIView>& view);
    // Every overlay among the view's subviews, in subview order.
    static std::vector<std::shared_ptr<OVProgressHUD>> allHUDsForView(const std::shared_ptr<UIView>& view);

    // ---- Creation. All three set the defaults; the view-based ones take the view's bounds as frame.
    // The caller adds the overlay to a view.
    static std::shared_ptr<OVProgressHUD> initWithFrame(CGRect frame);
    static std::shared_ptr<OVProgressHUD> initWithView(const std::shared_ptr<UIView>& view);
    static std::shared_ptr<OVProgressHUD> initWithWindow(const std::shared_ptr<UIWindow>& window);
    // Use the factories: they finish the set-up that needs the shared object.
    explicit OVProgressHUD(CGRect frame);
    ~OVProgressHUD() override;

    // ---- Showing and hiding.
    // Shows at once, or after graceTime if the tracked work still runs then.
    void show(bool animated);
    // Hides at once, or once minShowTime has passed since the box appeared.
    void hide(bool animated);
    // hide(animated) after delay seconds (hide:afterDelay:); showing again cancels it.
    void hide(bool animated, NSTimeInterval afterDelay);
    void hideDelayed(bool animated) { hide(animated); }
    // Runs method(target, object) on a new thread while the overlay shows; hides when it returns.
    // The overlay holds target and object until then.
    void showWhileExecuting(Method method, std::shared_ptr<NSObject> target, std::shared_ptr<NSObject> object,
                            bool animated);
    // Runs block on queue (the default global queue when null) while the overlay shows; hides when it
    // returns. completion becomes the completionBlock (replacing any set before).
    void showAnimated(bool animated, Block block, dispatch_queue_t queue = nullptr, Block completion = nullptr);

    // ---- Properties (any thread).
    OVProgressHUDMode mode() const;
    void setMode(OVProgressHUDMode mode);
    OVProgressHUDAnimation animationType() const;
    void setAnimationType(OVProgressHUDAnimation type);
    std::shared_ptr<OVProgressHUDDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<OVProgressHUDDelegate>& delegate);  // held weakly
    std::string labelText() const;
    void setLabelText(const std::string& text);
    std::string detailsLabelText() const;
    void setDetailsLabelText(const std::string& text);
    float opacity() const;
    void setOpacity(float opacity);
    std::shared_ptr<UIColor> color() const;  // null: black at opacity
    void setColor(const std::shared_ptr<UIColor>& color);
    std::shared_ptr<UIFont> labelFont() const;
    void setLabelFont(const std::shared_ptr<UIFont>& font);
    std::shared_ptr<UIFont> detailsLabelFont() const;
    void setDetailsLabelFont(const std::shared_ptr<UIFont>& font);
    float xOffset() const;
    void setXOffset(float offset);
    float yOffset() const;
    void setYOffset(float offset);
    float margin() const;
    void setMargin(float margin);
    bool dimBackground() const;
    void setDimBackground(bool dim);
    float graceTime() const { return machine_->graceTime(); }
    void setGraceTime(float seconds) { machine_->setGraceTime(seconds); }
    float minShowTime() const { return machine_->minShowTime(); }
    void setMinShowTime(float seconds) { machine_->setMinShowTime(seconds); }
    std::shared_ptr<NSTimer> graceTimer() const { return machine_->graceTimer(); }
    std::shared_ptr<NSTimer> minShowTimer() const { return machine_->minShowTimer(); }
    bool taskInProgress() const { return machine_->taskInProgress(); }
    void setTaskInProgress(bool inProgress) { machine_->setTaskInProgress(inProgress); }
    bool removeFromSuperViewOnHide() const;
    void setRemoveFromSuperViewOnHide(bool remove);
    std::shared_ptr<UIView> customView() const;
    void setCustomView(const std::shared_ptr<UIView>& view);
    std::optional<NSDate> showStarted() const { return machine_->showStarted(); }
    float progress() const;
    void setProgress(float progress);
    CGSize minSize() const;
    void setMinSize(CGSize size);
    bool isSquare() const;
    void setSquare(bool square);
    // The box size found by the last layout.
    CGSize size() const;
    void setSize(CGSize size);
    Block completionBlock() const;
    void setCompletionBlock(Block block);
    // The current indicator view (set by updateIndicators); null in text mode.
    std::shared_ptr<UIView> indicator() const;

    // The labels, for callers that style them further.
    std::shared_ptr<UILabel> label() const { return label_; }
    std::shared_ptr<UILabel> detailsLabel() const { return detailsLabel_; }
    CGAffineTransform rotationTransform() const { return rotationTransform_; }

    // ---- View.
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void didMoveToSuperview() override;
    // Turns the overlay to the status bar's orientation when it sits directly in a window.
    void setTransformForCurrentOrientation(bool animated);

private:
    void setup();
    void setupLabels();
    void updateIndicators();
    void registerForNotifications();
    void deviceOrientationDidChange();
    // A visible property changed: relayout on the main thread (at once when already there).
    void propertyChanged(const char* keyPath);
    void updateUIForKeypath(const std::string& keyPath);
    // On the work's thread; keep is the overlay, handed back to the main thread with cleanUp.
    void launchExecution(std::shared_ptr<OVProgressHUD> keep);
    void cleanUp();

    // OVProgressHUDStateMachine::Host
    void presentBox(bool animated) override;
    void dismissBoxAnimated(std::function<void()> finished) override;
    void dismissBoxNow() override;
    void hidingEnded() override;

    std::shared_ptr<OVProgressHUDStateMachine> machine_;
    std::shared_ptr<UILabel> label_, detailsLabel_;
    CGAffineTransform rotationTransform_ = CGAffineTransformIdentity;

    mutable std::mutex mutex_;  // guards the properties below
    OVProgressHUDMode mode_ = OVProgressHUDModeSpinner;
    OVProgressHUDAnimation animationType_ = OVProgressHUDAnimationFade;
    std::weak_ptr<OVProgressHUDDelegate> delegate_;
    std::string labelText_, detailsLabelText_;
    float opacity_ = 0.8f;
    std::shared_ptr<UIColor> color_;
    std::shared_ptr<UIFont> labelFont_, detailsLabelFont_;
    float xOffset_ = 0, yOffset_ = 0, margin_ = 20;
    bool dimBackground_ = false, removeFromSuperViewOnHide_ = false, square_ = false;
    std::shared_ptr<UIView> customView_, indicator_;
    float progress_ = 0;
    CGSize minSize_ = CGSizeZero, size_ = CGSizeZero;
    Block completionBlock_;
    Method methodForExecution_;
    std::shared_ptr<NSObject> targetForExecution_, objectForExecution_;
};
