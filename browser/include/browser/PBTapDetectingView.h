// Views that report single, double and triple taps to an optional delegate and still pass every ended
// touch on to their next responder.
//
//   auto background = PBTapDetectingView::initWithFrame(page->bounds());
//   background->setTapDelegate(page);   // page overrides singleTapDetected(PBTapDetectingView&, touch)
#pragma once

#include <UIKit/UIImageView.h>
#include <UIKit/UIResponder.h>
#include <UIKit/UIView.h>

#include <memory>

// Forward declarations let each delegate's operations take the view that saw the tap by reference
// before either view class is defined.
class PBTapDetectingView;
class PBTapDetectingImageView;

// Optional operations: false means "not implemented".
class PBTapDetectingViewDelegate {
public:
    virtual ~PBTapDetectingViewDelegate() = default;
    // Each operation receives the detecting view itself and the touch that ended the tap, so one
    // delegate can serve several views; an override returns true to show it is implemented.
    virtual bool singleTapDetected(PBTapDetectingView&, const std::shared_ptr<UITouch>&) { return false; }
    virtual bool doubleTapDetected(PBTapDetectingView&, const std::shared_ptr<UITouch>&) { return false; }
    virtual bool tripleTapDetected(PBTapDetectingView&, const std::shared_ptr<UITouch>&) { return false; }
};

// The same three optional operations, typed for the image view, so one object can implement both
// interfaces and tell the two kinds of view apart by overload.
class PBTapDetectingImageViewDelegate {
public:
    virtual ~PBTapDetectingImageViewDelegate() = default;
    virtual bool singleTapDetected(PBTapDetectingImageView&, const std::shared_ptr<UITouch>&) { return false; }
    virtual bool doubleTapDetected(PBTapDetectingImageView&, const std::shared_ptr<UITouch>&) { return false; }
    virtual bool tripleTapDetected(PBTapDetectingImageView&, const std::shared_ptr<UITouch>&) { return false; }
};

class PBTapDetectingView : public UIView {
public:
    // Both factories build through make_shared, so the view is owned by a shared_ptr from the
    // start; init is initWithFrame with a zero rect.
    static std::shared_ptr<PBTapDetectingView> init() { return initWithFrame(CGRectZero); }
    static std::shared_ptr<PBTapDetectingView> initWithFrame(CGRect frame) { return std::make_shared<PBTapDetectingView>(frame); }
    explicit PBTapDetectingView(CGRect frame = CGRectZero);

    // The getter hands back the weak reference itself; callers lock() it and get null once the
    // delegate is gone.
    std::weak_ptr<PBTapDetectingViewDelegate> tapDelegate() const { return tapDelegate_; }
    void setTapDelegate(const std::weak_ptr<PBTapDetectingViewDelegate>& delegate) { tapDelegate_ = delegate; }

    // Tap counts 1, 2 and 3 are reported; any count is passed on to the next responder.
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void handleSingleTap(const std::shared_ptr<UITouch>& touch);
    void handleDoubleTap(const std::shared_ptr<UITouch>& touch);
    void handleTripleTap(const std::shared_ptr<UITouch>& touch);

private:
    // Held weakly, so a delegate that also owns this view, as a page owns its background, forms no
    // ownership cycle and is never kept alive by the view.
    std::weak_ptr<PBTapDetectingViewDelegate> tapDelegate_;
};

// The image-view counterpart of PBTapDetectingView, with the same tap reporting but its own
// delegate type.
class PBTapDetectingImageView : public UIImageView {
public:
    static std::shared_ptr<PBTapDetectingImageView> initWithFrame(CGRect frame) {
        return std::make_shared<PBTapDetectingImageView>(frame);
    }
    static std::shared_ptr<PBTapDetectingImageView> initWithImage(const std::shared_ptr<UIImage>& image);
    static std::shared_ptr<PBTapDetectingImageView> initWithImage(const std::shared_ptr<UIImage>& image,
                                                                  const std::shared_ptr<UIImage>& highlightedImage);
    explicit PBTapDetectingImageView(CGRect frame = CGRectZero);

    std::weak_ptr<PBTapDetectingImageViewDelegate> tapDelegate() const { return tapDelegate_; }
    void setTapDelegate(const std::weak_ptr<PBTapDetectingImageViewDelegate>& delegate) { tapDelegate_ = delegate; }

    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void handleSingleTap(const std::shared_ptr<UITouch>& touch);
    void handleDoubleTap(const std::shared_ptr<UITouch>& touch);
    void handleTripleTap(const std::shared_ptr<UITouch>& touch);

private:
    // Weak for the same reason as PBTapDetectingView's delegate: the view never owns its delegate.
    std::weak_ptr<PBTapDetectingImageViewDelegate> tapDelegate_;
};
