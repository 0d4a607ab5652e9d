// One page of the photo browser: a scroll view that shows a photo's image, zooms it by pinch and double
// tap, centres it while it is smaller than the page, shows a progress ring while the photo loads and an
// error image when loading failed, and turns taps into the browser's control toggling.
//
//   auto page = PBZoomingScrollView::initWithPhotoBrowser(browser);
//   page->setFrame(CGRectMake(0, 0, 320, 480));
//   page->setPhoto(photo);          // the image at once, or the ring until the browser calls displayImage
#pragma once

#include "browser/CPCircularProgressView.h"
#include "browser/PBCaptionView.h"
#include "browser/PBPhoto.h"
#include "browser/PBTapDetectingView.h"

#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIScrollView.h>

#include <atomic>
#include <cstdint>
#include <memory>

// What a page asks of the browser that owns it. Implementations are NSObjects (the browser is a view
// controller): a tap's delayed control toggle is tied to that object, so the browser can cancel it.
class PBZoomingScrollViewBrowser {
public:
    virtual ~PBZoomingScrollViewBrowser() = default;
    // The photo's image when it is loaded; starts loading when it is not.
    virtual std::shared_ptr<UIImage> imageForPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) = 0;
    virtual bool zoomPhotosToFill() const = 0;
    virtual void cancelControlHiding() = 0;
    virtual void hideControlsAfterDelay() = 0;
    virtual void toggleControls() = 0;
};

class PBZoomingScrollView : public UIScrollView,
                            public UIScrollViewDelegate,
                            public PBTapDetectingImageViewDelegate,
                            public PBTapDetectingViewDelegate {
public:
    // The index of a page that shows no photo.
    static constexpr NSUInteger kNoIndex = UINT64_MAX;

    static std::shared_ptr<PBZoomingScrollView> initWithPhotoBrowser(const std::shared_ptr<PBZoomingScrollViewBrowser>& browser);
    explicit PBZoomingScrollView(const std::shared_ptr<PBZoomingScrollViewBrowser>& browser);

    void prepareForReuse();
    NSUInteger index() const { return index_; }
    void setIndex(NSUInteger index) { index_ = index; }
    std::shared_ptr<PBPhotoProtocol> photo() const { return photo_; }
    // A nil photo cancels the old photo's loading; the image shows at once when the browser has it.
    void setPhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    std::shared_ptr<PBCaptionView> captionView() const { return captionView_.lock(); }
    void setCaptionView(const std::shared_ptr<PBCaptionView>& view) { captionView_ = view; }
    std::shared_ptr<UIButton> selectedButton() const { return selectedButton_.lock(); }
    void setSelectedButton(const std::shared_ptr<UIButton>& button) { selectedButton_ = button; }

    void displayImage();
    void displayImageFailure();
    void hideImageFailure();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void setMaxMinZoomScalesForCurrentBounds();
    CGFloat initialZoomScaleWithMinScale();
    // Any thread: the ring moves on the main thread, and only for this page's photo.
    void setProgressFromNotification(const NSNotification& notification);

    void handleSingleTap(CGPoint point);
    void handleDoubleTap(CGPoint point);
    bool singleTapDetected(PBTapDetectingImageView& view, const std::shared_ptr<UITouch>& touch) override;
    bool doubleTapDetected(PBTapDetectingImageView& view, const std::shared_ptr<UITouch>& touch) override;
    bool singleTapDetected(PBTapDetectingView& view, const std::shared_ptr<UITouch>& touch) override;
    bool doubleTapDetected(PBTapDetectingView& view, const std::shared_ptr<UITouch>& touch) override;

    std::optional<std::shared_ptr<UIView>> viewForZoomingInScrollView(UIScrollView&) override;
    bool scrollViewWillBeginDragging(UIScrollView&) override;
    bool scrollViewWillBeginZooming(UIScrollView&, const std::shared_ptr<UIView>&) override;
    bool scrollViewDidEndDragging(UIScrollView&, bool decelerate) override;

    void layoutSubviews() override;

    // The parts, for the browser and for tests.
    std::shared_ptr<PBTapDetectingView> tapView() const { return tapView_; }
    std::shared_ptr<PBTapDetectingImageView> photoImageView() const { return photoImageView_; }
    std::shared_ptr<CPCircularProgressView> loadingIndicator() const { return loadingIndicator_; }
    std::shared_ptr<UIImageView> loadingError() const { return loadingError_; }

private:
    void setUp();
    void centre(UIView& view) const;

    std::weak_ptr<PBZoomingScrollViewBrowser> photoBrowser_;
    std::shared_ptr<PBTapDetectingView> tapView_;
    std::shared_ptr<PBTapDetectingImageView> photoImageView_;
    std::shared_ptr<CPCircularProgressView> loadingIndicator_;
    std::shared_ptr<UIImageView> loadingError_;
    std::atomic<NSUInteger> index_{kNoIndex};
    std::shared_ptr<PBPhotoProtocol> photo_;
    std::weak_ptr<PBCaptionView> captionView_;
    std::weak_ptr<UIButton> selectedButton_;
};
