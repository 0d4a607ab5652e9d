/*
 * Turns the end of a touch into a single-, double- or triple-tap callback for two views, a plain
 * view and an image view, which share detectTaps for the counting. Each handler reports to its
 * delegate through a weak pointer, so a tap is dropped once the delegate has been freed. The
 * touches go on to the next responder afterwards, whatever the count was.
 */
#include "browser/PBTapDetectingView.h"

namespace {

// Reports the tap count of any one touch, then hands the touches on whatever the count was.
template <class View>
void detectTaps(View& view, const UITouchSet& touches, UIEvent* event) {
    if (!touches.empty()) {
        // Only the first touch of the set is looked at, so when two fingers lift together the
        // other one's count is ignored.
        const auto& touch = touches.front();
        switch (touch->tapCount()) {
            case 1: view.handleSingleTap(touch); break;
            case 2: view.handleDoubleTap(touch); break;
            case 3: view.handleTripleTap(touch); break;
            // A count of 0 or above 3 reports nothing.
            default: break;
        }
    }
    if (auto next = view.nextResponder()) next->touchesEnded(touches, event);
}

}  // namespace

PBTapDetectingView::PBTapDetectingView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(true); }

void PBTapDetectingView::touchesEnded(const UITouchSet& touches, UIEvent* event) { detectTaps(*this, touches, event); }

void PBTapDetectingView::handleSingleTap(const std::shared_ptr<UITouch>& touch) {
    if (auto d = tapDelegate_.lock()) d->singleTapDetected(*this, touch);
}

void PBTapDetectingView::handleDoubleTap(const std::shared_ptr<UITouch>& touch) {
    if (auto d = tapDelegate_.lock()) d->doubleTapDetected(*this, touch);
}

void PBTapDetectingView::handleTripleTap(const std::shared_ptr<UITouch>& touch) {
    if (auto d = tapDelegate_.lock()) d->tripleTapDetected(*this, touch);
}

// UIImageView ignores touches unless user interaction is enabled, so without this line no tap
// would ever be counted.
PBTapDetectingImageView::PBTapDetectingImageView(CGRect frame) : UIImageView(frame) { setUserInteractionEnabled(true); }

std::shared_ptr<PBTapDetectingImageView> PBTapDetectingImageView::initWithImage(const std::shared_ptr<UIImage>& image) {
    // A null image gives a zero frame; otherwise the frame matches the image's point size at the
    // origin.
    auto view = std::make_shared<PBTapDetectingImageView>(image ? CGRectMake(0, 0, image->size().width, image->size().height)
                                                                : CGRectZero);
    view->setImage(image);
    return view;
}

std::shared_ptr<PBTapDetectingImageView> PBTapDetectingImageView::initWithImage(const std::shared_ptr<UIImage>& image,
                                                                                const std::shared_ptr<UIImage>& highlightedImage) {
    auto view = initWithImage(image);
    view->setHighlightedImage(highlightedImage);
    return view;
}

void PBTapDetectingImageView::touchesEnded(const UITouchSet& touches, UIEvent* event) { detectTaps(*this, touches, event); }

void PBTapDetectingImageView::handleSingleTap(const std::shared_ptr<UITouch>& touch) {
    if (auto d = tapDelegate_.lock()) d->singleTapDetected(*this, touch);
}

void PBTapDetectingImageView::handleDoubleTap(const std::shared_ptr<UITouch>& touch) {
    if (auto d = tapDelegate_.lock()) d->doubleTapDetected(*this, touch);
}

void PBTapDetectingImageView::handleTripleTap(const std::shared_ptr<UITouch>& touch) {
    if (auto d = tapDelegate_.lock()) d->tripleTapDetected(*this, touch);
}
