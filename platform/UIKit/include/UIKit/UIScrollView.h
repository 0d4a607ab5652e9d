// Scroll views: the content offset is the bounds origin and every scroll goes through the overridable
// setBounds, so a subclass sees scrolling. scrollRectToVisible makes the smallest change, at once.
//
//   scroll->setContentSize(CGSizeMake(320, 2000));
//   scroll->scrollRectToVisible(CGRectMake(0, 900, 320, 100), true);   // offset.y = 900 + 100 - height
//   vb::playDrag(*scroll, {CGPointMake(0, 40), CGPointMake(0, 80)}, CGPointMake(0, 0));
#pragma once

#include <UIKit/UIGeometry.h>
#include <UIKit/UIView.h>

#include <memory>
#include <optional>
#include <vector>

class UIScrollView;

// Optional operations answer "not implemented" by default.
class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual bool scrollViewDidScroll(UIScrollView&) { return false; }
    virtual bool scrollViewWillBeginDragging(UIScrollView&) { return false; }
    // targetContentOffset is in-out.
    virtual bool scrollViewWillEndDragging(UIScrollView&, CGPoint /*velocity*/, CGPoint* /*targetContentOffset*/) { return false; }
    virtual bool scrollViewDidEndDragging(UIScrollView&, bool /*decelerate*/) { return false; }
    virtual bool scrollViewWillBeginDecelerating(UIScrollView&) { return false; }
    virtual bool scrollViewDidEndDecelerating(UIScrollView&) { return false; }
    virtual bool scrollViewDidEndScrollingAnimation(UIScrollView&) { return false; }
    virtual std::optional<std::shared_ptr<UIView>> viewForZoomingInScrollView(UIScrollView&) { return std::nullopt; }
    virtual bool scrollViewWillBeginZooming(UIScrollView&, const std::shared_ptr<UIView>&) { return false; }
    virtual bool scrollViewDidZoom(UIScrollView&) { return false; }
    virtual bool scrollViewDidEndZooming(UIScrollView&, const std::shared_ptr<UIView>&, CGFloat /*scale*/) { return false; }
};

inline const bool kUIScrollViewDelegateOperations =
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewDidScroll>("scrollViewDidScroll:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewWillBeginDragging>("scrollViewWillBeginDragging:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewWillEndDragging>(
        "scrollViewWillEndDragging:withVelocity:targetContentOffset:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewDidEndDragging>("scrollViewDidEndDragging:willDecelerate:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewWillBeginDecelerating>("scrollViewWillBeginDecelerating:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewDidEndDecelerating>("scrollViewDidEndDecelerating:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewDidEndScrollingAnimation>("scrollViewDidEndScrollingAnimation:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::viewForZoomingInScrollView>("viewForZoomingInScrollView:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewWillBeginZooming>("scrollViewWillBeginZooming:withView:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewDidZoom>("scrollViewDidZoom:") &&
    objc_declareOptionalOperation<&UIScrollViewDelegate::scrollViewDidEndZooming>("scrollViewDidEndZooming:withView:atScale:");

class UIScrollView : public UIView {
public:
    static Class objcClass();  // "UIScrollView"
    static std::shared_ptr<UIScrollView> initWithFrame(CGRect frame) { return std::make_shared<UIScrollView>(frame); }
    explicit UIScrollView(CGRect frame = CGRectZero);

    CGPoint contentOffset() const { return bounds().origin; }
    // Moves the bounds origin through setBounds, then tells the delegate (scrollViewDidScroll).
    // Animated or not, the offset is set at once; animated also reports the end of the scrolling animation.
    void setContentOffset(CGPoint offset, bool animated = false);
    void setBounds(CGRect bounds) override;
    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize s) { contentSize_ = s; }
    UIEdgeInsets contentInset() const { return contentInset_; }
    // A view resting at its top (or left) edge stays there: the offset follows the new inset, so content
    // laid out under a bar is not left behind it. Any other offset is kept.
    void setContentInset(UIEdgeInsets i);
    UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets i) { indicatorInsets_ = i; }
    // The smallest offset change that brings rect inside the bounds (top/left aligned when the rect is
    // larger), clamped to [-inset, contentSize + inset - bounds]; applied at once even when animated.
    void scrollRectToVisible(CGRect rect, bool animated);

    std::weak_ptr<UIScrollViewDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<UIScrollViewDelegate>& d) { delegate_ = d; }

    bool isDragging() const { return dragging_; }
    void setDragging(bool d) { dragging_ = d; }  // stand-in: tests and playDrag set it
    bool isDecelerating() const { return decelerating_; }
    void setDecelerating(bool d) { decelerating_ = d; }
    bool isTracking() const { return tracking_; }
    void setTracking(bool t) { tracking_ = t; }

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool e) { pagingEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    CGFloat decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(CGFloat r) { decelerationRate_ = r; }

    // Zooming scales the delegate's zooming view; the content size follows it.
    CGFloat zoomScale() const { return zoomScale_; }
    void setZoomScale(CGFloat scale, bool animated = false);
    CGFloat minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(CGFloat s) { minZoom_ = s; }
    CGFloat maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(CGFloat s) { maxZoom_ = s; }
    // Zooms so that rect (in the zooming view's coordinates) fills the bounds, then scrolls to it.
    void zoomToRect(CGRect rect, bool animated);
    bool isZooming() const { return zooming_; }

private:
    std::shared_ptr<UIView> zoomingView();
    CGSize contentSize_ = CGSizeZero;
    UIEdgeInsets contentInset_, indicatorInsets_;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
    bool dragging_ = false, decelerating_ = false, tracking_ = false, zooming_ = false;
    bool scrollEnabled_ = true, pagingEnabled_ = false, bounces_ = true, alwaysBounceVertical_ = false,
         alwaysBounceHorizontal_ = false, showsH_ = true, showsV_ = true, scrollsToTop_ = true;
    CGFloat decelerationRate_ = 0.998, zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1;
};

namespace vb {
// Plays a drag in the platform's order: dragging on, willBeginDragging, one setContentOffset (and
// didScroll) per offset, willEndDragging with velocity (the delegate may move the target), dragging off,
// didEndDragging(decelerate = velocity != 0); when decelerating, willBeginDecelerating, the offset set
// to the target, didEndDecelerating.
// On a paging scroll view the target is the page boundary pagingTargetOffset gives.
void playDrag(UIScrollView& scrollView, const std::vector<CGPoint>& offsets, CGPoint velocity);
// Where a paging drag comes to rest, per axis with pages one bounds long: a velocity moves on to the
// neighbouring page in its direction, no velocity settles on the nearest page; never more than one page
// from the page the drag started on, and never past the first or last page of the content.
CGPoint pagingTargetOffset(CGSize pageSize, CGSize contentSize, CGPoint startOffset, CGPoint offset, CGPoint velocity);
}  // namespace vb
