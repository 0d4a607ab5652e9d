/*
 * Shows one photo on a zoomable page, with a progress ring while it loads and an error image if it
 * cannot be shown. setUp, which initWithPhotoBrowser runs right after construction, stacks a
 * full-page tap view, the image view and the ring, and subscribes to progress notifications.
 * setPhoto asks the browser for the photo's image. With an image, displayImage sizes the image
 * view and setMaxMinZoomScalesForCurrentBounds picks the zoom limits; without one, the ring is
 * shown. Taps from either tap view end in handleSingleTap, which toggles the browser's controls
 * after a delay, or in handleDoubleTap, which cancels that toggle and zooms.
 */
#include "browser/PBZoomingScrollView.h"

#include "bundle_images.h"
#include "download_progress.h"
#include "main_thread.h"
#include "system_version.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cmath>

namespace {
// Only the size lasts: whenever the ring is visible, layoutSubviews centres it on the page.
constexpr CGRect kLoadingIndicatorFrame = {{140, 30}, {40, 40}};
// Largest gap between the page and image aspect ratios (width over height) for which a photo
// starts zoomed to fill; see initialZoomScaleWithMinScale.
constexpr CGFloat kFillTolerance = 0.17;
// Seconds a single tap waits before toggling the controls, leaving room for a second tap to cancel
// it.
constexpr NSTimeInterval kSingleTapDelay = 0.2;
constexpr CGFloat kFastDeceleration = 0.99;
constexpr NSUInteger kAllMargins = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                   UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin;
}  // namespace

std::shared_ptr<PBZoomingScrollView> PBZoomingScrollView::initWithPhotoBrowser(
    const std::shared_ptr<PBZoomingScrollViewBrowser>& browser) {
    // setUp needs a shared pointer to the page, which exists only once make_shared has returned.
    auto page = std::make_shared<PBZoomingScrollView>(browser);
    page->setUp();
    return page;
}

PBZoomingScrollView::PBZoomingScrollView(const std::shared_ptr<PBZoomingScrollViewBrowser>& browser)
    : UIScrollView(CGRectZero), photoBrowser_(browser) {}

void PBZoomingScrollView::setUp() {
    auto me = self<PBZoomingScrollView>();

    // Added first, so it lies beneath the image view and catches taps on the black area around the
    // photo.
    tapView_ = PBTapDetectingView::initWithFrame(bounds());
    tapView_->setTapDelegate(std::static_pointer_cast<PBTapDetectingViewDelegate>(me));
    tapView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tapView_->setBackgroundColor(UIColor::blackColor());
    addSubview(tapView_);

    photoImageView_ = PBTapDetectingImageView::initWithFrame(CGRectZero);
    photoImageView_->setTapDelegate(std::static_pointer_cast<PBTapDetectingImageViewDelegate>(me));
    photoImageView_->setContentMode(UIViewContentModeCenter);
    photoImageView_->setBackgroundColor(UIColor::blackColor());
    addSubview(photoImageView_);

    loadingIndicator_ = CPCircularProgressView::initWithFrame(kLoadingIndicatorFrame);
    loadingIndicator_->setUserInteractionEnabled(false);
    if (browser_detail::systemIsAtLeast7()) {
        loadingIndicator_->setThicknessRatio(0.1);
        loadingIndicator_->setRoundedCorners(0);
    } else {
        loadingIndicator_->setThicknessRatio(0.2);
        loadingIndicator_->setRoundedCorners(1);
    }
    loadingIndicator_->setAutoresizingMask(kAllMargins);
    addSubview(loadingIndicator_);

    std::weak_ptr<PBZoomingScrollView> weakMe = me;
    NSNotificationCenter::defaultCenter()->addObserver(
        this,
        [weakMe](const NSNotification& notification) {
            if (auto page = weakMe.lock()) page->setProgressFromNotification(notification);
        },
        PBPHOTO_PROGRESS_NOTIFICATION, nullptr);

    setBackgroundColor(UIColor::blackColor());
    setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(me));
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setDecelerationRate(kFastDeceleration);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

void PBZoomingScrollView::prepareForReuse() {
    hideImageFailure();
    setPhoto(nullptr);
    captionView_.reset();
    selectedButton_.reset();
    // displayImage does nothing while the image view still holds an image, so it must be emptied
    // before the page can show another photo.
    photoImageView_->setImage(nullptr);
    index_ = kNoIndex;
}

void PBZoomingScrollView::setPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    // Loading is cancelled only when the photo is cleared, not when one photo is swapped for
    // another.
    if (!photo && photo_) photo_->cancelAnyLoading();
    photo_ = photo;
    auto browser = photoBrowser_.lock();
    if (browser && browser->imageForPhoto(photo_))
        displayImage();
    else
        showLoadingIndicator();
}

void PBZoomingScrollView::displayImage() {
    // A second call for an image already shown returns here, keeping the user's current zoom.
    if (!photo_ || photoImageView_->image()) return;
    // The zoom goes back to 1 first, so the frame set below is the image's true size rather than a
    // scaled one.
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    setContentSize(CGSizeZero);
    auto browser = photoBrowser_.lock();
    auto image = browser ? browser->imageForPhoto(photo_) : nullptr;
    if (image) {
        hideLoadingIndicator();
        photoImageView_->setImage(image);
        photoImageView_->setHidden(false);
        const CGSize size = image->size();
        photoImageView_->setFrame(CGRectMake(0, 0, size.width, size.height));
        setContentSize(size);
        setMaxMinZoomScalesForCurrentBounds();
    } else {
        displayImageFailure();
    }
    setNeedsLayout();
}

void PBZoomingScrollView::centre(UIView& view) const {
    const CGSize page = bounds().size;
    CGRect frame = view.frame();
    // Rounded down to whole points; for example, a 40 x 40 view on a 320 x 480 page lands at (140,
    // 220).
    frame.origin.x = std::floor((page.width - frame.size.width) / 2);
    frame.origin.y = std::floor((page.height - frame.size.height) / 2);
    view.setFrame(frame);
}

void PBZoomingScrollView::displayImageFailure() {
    hideLoadingIndicator();
    photoImageView_->setImage(nullptr);
    // The error view is built once and kept until hideImageFailure drops it; later failures only
    // re-centre it.
    if (!loadingError_) {
        loadingError_ = UIImageView::initWithImage(browser_detail::errorImage());
        loadingError_->setUserInteractionEnabled(false);
        loadingError_->setAutoresizingMask(kAllMargins);
        loadingError_->sizeToFit();
        addSubview(loadingError_);
    }
    centre(*loadingError_);
}

void PBZoomingScrollView::hideImageFailure() {
    if (!loadingError_) return;
    loadingError_->removeFromSuperview();
    loadingError_.reset();
}

void PBZoomingScrollView::showLoadingIndicator() {
    setZoomScale(0);
    setMinimumZoomScale(0);
    setMaximumZoomScale(0);
    // Each new load starts its ring from empty, and any earlier failure image is taken away.
    loadingIndicator_->setProgress(0);
    loadingIndicator_->setHidden(false);
    hideImageFailure();
}

void PBZoomingScrollView::hideLoadingIndicator() { loadingIndicator_->setHidden(true); }

void PBZoomingScrollView::setProgressFromNotification(const NSNotification& notification) {
    std::weak_ptr<PBZoomingScrollView> weakMe = self<PBZoomingScrollView>();
    browser_detail::showDownloadProgressOnMain(notification, weakMe, [](PBZoomingScrollView& page, float progress) {
        page.loadingIndicator_->setProgress(progress);
    });
}

void PBZoomingScrollView::setMaxMinZoomScalesForCurrentBounds() {
    // The scales are reset to 1 so that the frame read below is unscaled.
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    auto image = photoImageView_->image();
    if (!image) return;

    CGRect frame = photoImageView_->frame();
    frame.origin = CGPointZero;
    photoImageView_->setFrame(frame);

    const CGSize page = bounds().size;
    const CGSize size = image->size();
    // For example, a 640 x 480 image on a 320 x 480 page gives xScale 0.5 and yScale 1, so
    // minScale is 0.5 and the whole width fits. A 200 x 100 image gives 1.6 and 4.8, so it stays
    // at 1.
    const CGFloat xScale = page.width / size.width;
    const CGFloat yScale = page.height / size.height;
    // An image smaller than the page is shown at its own size, never enlarged.
    const CGFloat minScale = xScale >= 1 && yScale >= 1 ? 1 : std::min(xScale, yScale);
    const CGFloat maxScale = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad ? 4 : 3;
    setMaximumZoomScale(maxScale);
    setMinimumZoomScale(minScale);

    // With the fill example of initialZoomScaleWithMinScale the zoom is 0.12 and the image is 360
    // x 480, so the offset below is (20, 0), hiding 20 points on each side.
    setZoomScale(initialZoomScaleWithMinScale());
    const CGFloat zoom = zoomScale();
    if (zoom != minimumZoomScale()) {
        // Filled: centre the image, and hold it still until the next zoom gesture.
        setContentOffset(CGPointMake((size.width * zoom - page.width) / 2, (size.height * zoom - page.height) / 2));
        setScrollEnabled(false);
    }
    setNeedsLayout();
}

CGFloat PBZoomingScrollView::initialZoomScaleWithMinScale() {
    CGFloat zoom = minimumZoomScale();
    auto browser = photoBrowser_.lock();
    auto image = photoImageView_ ? photoImageView_->image() : nullptr;
    if (image && browser && browser->zoomPhotosToFill()) {
        const CGSize page = bounds().size;
        const CGSize size = image->size();
        const CGFloat pageAspect = page.width / page.height;
        const CGFloat imageAspect = size.width / size.height;
        const CGFloat xScale = page.width / size.width;
        const CGFloat yScale = page.height / size.height;
        // For example, a 3000 x 4000 image on a 320 x 480 page has aspects 0.75 and 0.667. They
        // differ by 0.083, under the tolerance, so the zoom becomes the larger of 0.107 and 0.12,
        // clamped between the limits: 0.12, which fills the height.
        if (std::fabs(pageAspect - imageAspect) < kFillTolerance)
            zoom = std::min(std::max(minimumZoomScale(), std::max(xScale, yScale)), maximumZoomScale());
    }
    return zoom;
}

void PBZoomingScrollView::layoutSubviews() {
    tapView_->setFrame(bounds());
    // The ring and the error image are centred on the visible page; the ring only while it is
    // shown.
    if (!loadingIndicator_->isHidden()) centre(*loadingIndicator_);
    if (loadingError_) centre(*loadingError_);
    UIScrollView::layoutSubviews();

    const CGSize page = bounds().size;
    CGRect frame = photoImageView_->frame();
    // A dimension smaller than the page is centred; a larger one starts at 0 so that scrolling can
    // reach both edges.
    frame.origin.x = frame.size.width < page.width ? std::floor((page.width - frame.size.width) / 2) : 0;
    frame.origin.y = frame.size.height < page.height ? std::floor((page.height - frame.size.height) / 2) : 0;
    if (!CGRectEqualToRect(photoImageView_->frame(), frame)) photoImageView_->setFrame(frame);
}

void PBZoomingScrollView::handleSingleTap(CGPoint) {
    auto browser = photoBrowser_.lock();
    if (!browser) return;
    std::weak_ptr<PBZoomingScrollViewBrowser> weakBrowser = browser;
    // The toggle is queued on the browser when it is an NSObject, or else on the page.
    // handleDoubleTap cancels on the same target, so the two choices must stay in step.
    NSObject* target = dynamic_cast<NSObject*>(browser.get());
    if (!target) target = this;
    target->performSelector([weakBrowser] {
        // The browser is held weakly across the delay, so a browser freed in the meantime is not
        // called.
        if (auto b = weakBrowser.lock()) b->toggleControls();
    }, kSingleTapDelay);
}

void PBZoomingScrollView::handleDoubleTap(CGPoint point) {
    auto browser = photoBrowser_.lock();
    // The first tap of this double tap asked to toggle the controls: that must not happen.
    if (browser) {
        auto* target = dynamic_cast<NSObject*>(browser.get());
        NSObject::cancelPreviousPerformRequestsWithTarget(target ? target : this);
    }
    // When zoomed to anything but the minimum or the starting scale, a double tap zooms all the
    // way out; otherwise it zooms in around the tap.
    if (zoomScale() != minimumZoomScale() && zoomScale() != initialZoomScaleWithMinScale()) {
        setZoomScale(minimumZoomScale(), true);
    } else {
        // Zooming in goes halfway between the limits. With limits 0.5 and 3 the scale is 1.75, so
        // on a 320 x 480 page a 182.9 x 274.3 rect centred on the tap is shown.
        const CGFloat scale = (maximumZoomScale() + minimumZoomScale()) / 2;
        const CGSize page = bounds().size;
        const CGFloat width = page.width / scale, height = page.height / scale;
        zoomToRect(CGRectMake(point.x - width / 2, point.y - height / 2, width, height), true);
    }
    if (browser) browser->hideControlsAfterDelay();
}

bool PBZoomingScrollView::singleTapDetected(PBTapDetectingImageView& view, const std::shared_ptr<UITouch>& touch) {
    handleSingleTap(touch->locationInView(view.self<UIView>()));
    return true;
}

bool PBZoomingScrollView::doubleTapDetected(PBTapDetectingImageView& view, const std::shared_ptr<UITouch>& touch) {
    handleDoubleTap(touch->locationInView(view.self<UIView>()));
    return true;
}

namespace {
// A background tap in the zoomed image's terms, as the page has always taken it: scaled by the zoom, then
// moved by the content offset.
CGPoint backgroundPoint(const PBZoomingScrollView& page, UIView& view, const UITouch& touch) {
    CGPoint p = touch.locationInView(view.self<UIView>());
    p.x = p.x * (1 / page.zoomScale()) + page.contentOffset().x;
    p.y = p.y * (1 / page.zoomScale()) + page.contentOffset().y;
    return p;
}
}  // namespace

bool PBZoomingScrollView::singleTapDetected(PBTapDetectingView& view, const std::shared_ptr<UITouch>& touch) {
    handleSingleTap(backgroundPoint(*this, view, *touch));
    return true;
}

bool PBZoomingScrollView::doubleTapDetected(PBTapDetectingView& view, const std::shared_ptr<UITouch>& touch) {
    handleDoubleTap(backgroundPoint(*this, view, *touch));
    return true;
}

std::optional<std::shared_ptr<UIView>> PBZoomingScrollView::viewForZoomingInScrollView(UIScrollView&) {
    // The image view is the one view scaled by pinching and by zoomToRect.
    return std::static_pointer_cast<UIView>(photoImageView_);
}

bool PBZoomingScrollView::scrollViewWillBeginDragging(UIScrollView&) {
    // Control hiding is held off while the user drags, and scheduled again when dragging ends.
    if (auto browser = photoBrowser_.lock()) browser->cancelControlHiding();
    return true;
}

bool PBZoomingScrollView::scrollViewWillBeginZooming(UIScrollView&, const std::shared_ptr<UIView>&) {
    // Scrolling, turned off after a filled start, comes back once the user begins to zoom.
    setScrollEnabled(true);
    if (auto browser = photoBrowser_.lock()) browser->cancelControlHiding();
    return true;
}

bool PBZoomingScrollView::scrollViewDidEndDragging(UIScrollView&, bool) {
    if (auto browser = photoBrowser_.lock()) browser->hideControlsAfterDelay();
    return true;
}
