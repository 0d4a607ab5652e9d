/*
 * Scrolls by moving the bounds origin, which serves as the content offset. Every offset change
 * goes through setContentOffset, which calls the virtual setBounds and then the delegate.
 * scrollRectToVisible and zoomToRect derive a clamped target offset, and zooming scales the
 * delegate's zooming view and resizes the content to match. vb::playDrag replays a drag with its
 * delegate callbacks in order, snapping to a page when paging is on.
 */
#include "UIKit/UIScrollView.h"

#include <algorithm>
#include <cmath>

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) { setClipsToBounds(true); }

void UIScrollView::setBounds(CGRect bounds) { UIView::setBounds(bounds); }

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    CGRect b = bounds();
    // An unchanged offset returns before the delegate is told anything, even when animated is set.
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);  // virtual: subclasses see every scroll
    if (auto d = delegate_.lock()) {
        d->scrollViewDidScroll(*this);
        if (animated) d->scrollViewDidEndScrollingAnimation(*this);
    }
}

void UIScrollView::setContentInset(UIEdgeInsets i) {
    const UIEdgeInsets old = contentInset_;
    contentInset_ = i;
    // While a gesture is active only the inset is stored. Otherwise an offset resting at the old
    // inset's edge follows to the new edge: with an old top of 64, offset y -64 becomes -20 under
    // a new top of 20.
    if (dragging_ || decelerating_ || tracking_) return;
    CGPoint offset = contentOffset();
    if (offset.x == -old.left) offset.x = -i.left;
    if (offset.y == -old.top) offset.y = -i.top;
    setContentOffset(offset);
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
    rect = CGRectStandardize(rect);
    const CGRect b = bounds();
    auto axis = [](CGFloat offset, CGFloat visible, CGFloat minR, CGFloat lenR, CGFloat lowInset, CGFloat content, CGFloat highInset) {
        // A rect longer than the visible length, or starting before it, gets its start aligned;
        // one ending past it gets its end aligned. The offset is then clamped to the scrollable
        // range, whose upper end never falls below its lower end. Visible 100, offset 0, a rect at
        // 150 that is 30 long, content 500: the offset becomes 80.
        if (lenR > visible || minR < offset)
            offset = minR;
        else if (minR + lenR > offset + visible)
            offset = minR + lenR - visible;
        const CGFloat low = -lowInset;
        const CGFloat high = std::max(low, content + highInset - visible);
        return std::clamp(offset, low, high);
    };
    CGPoint target = CGPointMake(
        axis(b.origin.x, b.size.width, rect.origin.x, rect.size.width, contentInset_.left, contentSize_.width, contentInset_.right),
        axis(b.origin.y, b.size.height, rect.origin.y, rect.size.height, contentInset_.top, contentSize_.height, contentInset_.bottom));
    setContentOffset(target, animated);
}

std::shared_ptr<UIView> UIScrollView::zoomingView() {
    auto d = delegate_.lock();
    if (!d) return nullptr;
    auto answer = d->viewForZoomingInScrollView(*this);
    return answer ? *answer : nullptr;
}

void UIScrollView::setZoomScale(CGFloat scale, bool) {
    // Raising the upper bound to the minimum keeps clamp valid when the maximum is set below it.
    scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    auto view = zoomingView();
    if (!view) {
        zoomScale_ = scale;
        return;
    }
    // The bounds stay unscaled: the content follows the zooming view's current size at every zoom.
    const CGSize unzoomed = view->bounds().size;
    zoomScale_ = scale;
    view->setTransform(CGAffineTransformMakeScale(scale, scale));
    CGRect f = view->frame();
    view->setCenter(CGPointMake(view->center().x - f.origin.x, view->center().y - f.origin.y));  // frame at the origin
    contentSize_ = CGSizeMake(unzoomed.width * scale, unzoomed.height * scale);
    if (auto d = delegate_.lock()) d->scrollViewDidZoom(*this);
}

void UIScrollView::zoomToRect(CGRect rect, bool animated) {
    rect = CGRectStandardize(rect);
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    const CGRect b = bounds();
    auto view = zoomingView();
    if (auto d = delegate_.lock(); d && view) d->scrollViewWillBeginZooming(*this, view);
    zooming_ = true;
    // The scale makes the whole rect fit: bounds 320x480 and a 160x120 rect give min(2, 4) = 2.
    setZoomScale(std::min(b.size.width / rect.size.width, b.size.height / rect.size.height), animated);
    zooming_ = false;
    // The rect is in unzoomed coordinates, so it is scaled by the zoom just set before scrolling
    // to it.
    scrollRectToVisible(CGRectMake(rect.origin.x * zoomScale_, rect.origin.y * zoomScale_, rect.size.width * zoomScale_,
                                   rect.size.height * zoomScale_),
                        animated);
    if (auto d = delegate_.lock(); d && view) d->scrollViewDidEndZooming(*this, view, zoomScale_);
}

void vb::playDrag(UIScrollView& scrollView, const std::vector<CGPoint>& offsets, CGPoint velocity) {
    auto delegate = scrollView.delegate().lock();
    const CGPoint start = scrollView.contentOffset();
    scrollView.setTracking(true);
    scrollView.setDragging(true);
    if (delegate) delegate->scrollViewWillBeginDragging(scrollView);
    for (CGPoint p : offsets) scrollView.setContentOffset(p, false);
    CGPoint target = scrollView.contentOffset();
    const bool paging = scrollView.isPagingEnabled();
    if (paging) target = pagingTargetOffset(scrollView.bounds().size, scrollView.contentSize(), start, target, velocity);
    // The delegate may rewrite target through the pointer, and the rewritten value is the one used
    // below.
    if (delegate) delegate->scrollViewWillEndDragging(scrollView, velocity, &target);
    // Deceleration is reported when the lift has velocity, or when paging moved the target off the
    // current offset.
    const bool decelerate = velocity.x != 0 || velocity.y != 0 || (paging && target != scrollView.contentOffset());
    scrollView.setDragging(false);
    scrollView.setTracking(false);
    if (delegate) delegate->scrollViewDidEndDragging(scrollView, decelerate);
    if (!decelerate) {
        if (target != scrollView.contentOffset()) scrollView.setContentOffset(target, false);
        return;
    }
    scrollView.setDecelerating(true);
    if (delegate) delegate->scrollViewWillBeginDecelerating(scrollView);
    scrollView.setContentOffset(target, false);
    scrollView.setDecelerating(false);
    if (delegate) delegate->scrollViewDidEndDecelerating(scrollView);
}
