// The paging photo browser: its owner supplies numbered photos through PBPhotoBrowserDelegate and the
// browser shows them one page at a time, with a bottom toolbar, a thumbnail grid and a counting title.
// Only the visible pages plus two recycled ones exist, and only the current photo and its neighbours
// keep their images.
//
//   auto browser = PBPhotoBrowser::initWithDelegate(gallery);     // gallery: NSObject + PBPhotoBrowserDelegate
//   browser->setEnableGrid(true);  browser->setStartOnGrid(true);
//   parent->addChildViewController(browser);  parent->view()->addSubview(browser->view());
//   browser->reloadData();                                        // the album changed
//
// Main thread only. The delegate is not retained; every operation of it is asked for with
// respondsToSelector first. Indices are unsigned at the interface and computed signed inside, so an
// empty browser or the first pages never wrap around.
#pragma once

#include "browser/PBCaptionView.h"
#include "browser/PBPhoto.h"
#include "browser/PBZoomingScrollView.h"

#include <Foundation/Foundation.h>
#include <Foundation/NSTimer.h>
#include <MessageUI/MessageUI.h>
#include <UIKit/UIActionSheet.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UIToolbar.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Declared only by name: this header holds these types through shared_ptr and references, which
// need no complete type here.
class OVProgressHUD;
class PBGridViewController;
// Named ahead of its definition because the delegate's operations below take the browser by
// reference before the class itself is defined.
class PBPhotoBrowser;

// The owner of a browser. Naming follows the sender-first selectors: photoBrowser:photoAtIndex: is
// photoAtIndex(browser, index). Optional operations answer "not implemented" unless overridden.
class PBPhotoBrowserDelegate {
public:
    // Virtual so that a delegate destroyed through a PBPhotoBrowserDelegate pointer runs its own
    // class's destructor; the browser itself only holds it through the weak_ptr delegate_.
    virtual ~PBPhotoBrowserDelegate() = default;

    // numberOfPhotosInPhotoBrowser:
    virtual NSUInteger numberOfPhotosInPhotoBrowser(PBPhotoBrowser& browser) = 0;
    // photoBrowser:photoAtIndex: — null: not available yet (asked again next time).
    virtual std::shared_ptr<PBPhotoProtocol> photoAtIndex(PBPhotoBrowser& browser, NSUInteger index) = 0;

    // photoBrowser:thumbPhotoAtIndex: — without it the grid is off.
    virtual std::optional<std::shared_ptr<PBPhotoProtocol>> thumbPhotoAtIndex(PBPhotoBrowser&, NSUInteger) { return std::nullopt; }
    // photoBrowser:captionViewForPhotoAtIndex:
    virtual std::optional<std::shared_ptr<PBCaptionView>> captionViewForPhotoAtIndex(PBPhotoBrowser&, NSUInteger) {
        return std::nullopt;
    }
    // photoBrowser:titleForPhotoAtIndex:
    virtual std::optional<std::string> titleForPhotoAtIndex(PBPhotoBrowser&, NSUInteger) { return std::nullopt; }
    // photoBrowser:didDisplayPhotoAtIndex:
    virtual bool didDisplayPhotoAtIndex(PBPhotoBrowser&, NSUInteger) { return false; }
    // photoBrowser:didSelectPhotoAtIndex:
    virtual bool didSelectPhotoAtIndex(PBPhotoBrowser&, NSUInteger) { return false; }
    // photoBrowser:actionButtonPressedForPhotoAtIndex:
    virtual bool actionButtonPressedForPhotoAtIndex(PBPhotoBrowser&, NSUInteger) { return false; }
    // photoBrowser:isPhotoSelectedAtIndex:
    virtual std::optional<bool> isPhotoSelectedAtIndex(PBPhotoBrowser&, NSUInteger) { return std::nullopt; }
    // photoBrowser:photoAtIndex:selectedChanged:
    virtual bool photoAtIndexSelectedChanged(PBPhotoBrowser&, NSUInteger, bool /*selected*/) { return false; }
    // photoBrowserDidFinishModalPresentation:
    virtual bool photoBrowserDidFinishModalPresentation(PBPhotoBrowser&) { return false; }
};

// The registrations run during static initialisation, left to right, and && stops at the first one
// that yields false, so any registration after a failing one is never made; the bool only records
// whether all of them succeeded. Two operations are declared required and nine optional, each
// optional one tied to the member whose default body answers "not implemented".
inline const bool kPBPhotoBrowserDelegateOperations =
    objc_declareRequiredOperation<PBPhotoBrowserDelegate>("numberOfPhotosInPhotoBrowser:") &&
    objc_declareRequiredOperation<PBPhotoBrowserDelegate>("photoBrowser:photoAtIndex:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::thumbPhotoAtIndex>("photoBrowser:thumbPhotoAtIndex:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::captionViewForPhotoAtIndex>("photoBrowser:captionViewForPhotoAtIndex:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::titleForPhotoAtIndex>("photoBrowser:titleForPhotoAtIndex:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::didDisplayPhotoAtIndex>("photoBrowser:didDisplayPhotoAtIndex:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::didSelectPhotoAtIndex>("photoBrowser:didSelectPhotoAtIndex:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::actionButtonPressedForPhotoAtIndex>(
        "photoBrowser:actionButtonPressedForPhotoAtIndex:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::isPhotoSelectedAtIndex>("photoBrowser:isPhotoSelectedAtIndex:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::photoAtIndexSelectedChanged>("photoBrowser:photoAtIndex:selectedChanged:") &&
    objc_declareOptionalOperation<&PBPhotoBrowserDelegate::photoBrowserDidFinishModalPresentation>(
        "photoBrowserDidFinishModalPresentation:");

// Named after the exception a second parent raises.
inline constexpr const char* PBPhotoBrowserInstanceReuseException = "PBPhotoBrowser Instance Reuse";

// One object plays several roles: the paging scroll view's delegate, the zooming pages' browser,
// the action sheet's delegate and the mail composer's delegate, which is why many public members
// below are marked override.
class PBPhotoBrowser : public UIViewController,
                       public PBZoomingScrollViewBrowser,
                       public UIScrollViewDelegate,
                       public UIActionSheetDelegate,
                       public MFMailComposeViewControllerDelegate {
public:
    // Padding on each side of a page: neighbouring photos are 2 x 10 points apart.
    static constexpr CGFloat kPadding = 10;
    // Plain compile-time constants for the implementation; none of them is read in this header, so
    // changing one changes every use at once.
    static constexpr CGFloat kFixedSpaceWidth = 32;
    // NSTimeInterval values are seconds: 0.35 for the controls' fade, 0.3 for the grid's slide,
    // and 2.0, 1.0 and 1.5 for the share and progress overlays.
    static constexpr NSTimeInterval kControlsFadeDuration = 0.35;
    static constexpr CGFloat kControlsSlideOffset = 20;
    static constexpr NSTimeInterval kGridSlideDuration = 0.3;
    static constexpr NSTimeInterval kShareOverlayDelay = 2.0;
    static constexpr NSTimeInterval kOverlayMinShowTime = 1.0;
    static constexpr NSTimeInterval kOverlayDoneMessageTime = 1.5;
    static constexpr NSInteger kActionSheetTag = 2000;
    // preferredStatusBarUpdateAnimation: slide.
    static constexpr NSInteger kStatusBarAnimationSlide = 2;

    static Class objcClass();  // "PBPhotoBrowser"
    PBPhotoBrowser();
    ~PBPhotoBrowser() override;
    // Default-constructed: delegate_ is empty and every option keeps the default given by the
    // member initialisers below.
    static std::shared_ptr<PBPhotoBrowser> init() { return std::make_shared<PBPhotoBrowser>(); }
    // Only a weak reference is kept, so the caller must keep the delegate alive for as long as the
    // browser may ask it anything.
    static std::shared_ptr<PBPhotoBrowser> initWithDelegate(const std::shared_ptr<PBPhotoBrowserDelegate>& delegate);
    // Photos used only when the delegate does not answer.
    static std::shared_ptr<PBPhotoBrowser> initWithPhotos(std::vector<std::shared_ptr<PBPhotoProtocol>> photos);

    // ---- Options.
    bool displayActionButton() const { return displayActionButton_; }
    // Each setter here only stores its flag; nothing is laid out or reloaded by it, so a change
    // shows only when the browser next reads the flag.
    void setDisplayActionButton(bool v) { displayActionButton_ = v; }
    bool displayNavArrows() const { return displayNavArrows_; }
    void setDisplayNavArrows(bool v) { displayNavArrows_ = v; }
    bool displaySelectionButtons() const { return displaySelectionButtons_; }
    void setDisplaySelectionButtons(bool v) { displaySelectionButtons_ = v; }
    bool alwaysShowControls() const { return alwaysShowControls_; }
    void setAlwaysShowControls(bool v) { alwaysShowControls_ = v; }
    bool enableGrid() const { return enableGrid_; }
    void setEnableGrid(bool v) { enableGrid_ = v; }
    bool startOnGrid() const { return startOnGrid_; }
    void setStartOnGrid(bool v) { startOnGrid_ = v; }
    // An override: the zooming pages read this through their browser base, while the setter below
    // belongs to the browser alone.
    bool zoomPhotosToFill() const override { return zoomPhotosToFill_; }
    void setZoomPhotosToFill(bool v) { zoomPhotosToFill_ = v; }
    bool enableSwipeToDismiss() const { return enableSwipeToDismiss_; }
    void setEnableSwipeToDismiss(bool v) { enableSwipeToDismiss_ = v; }
    bool showBackButton() const { return showBackButton_; }
    void setShowBackButton(bool v) { showBackButton_ = v; }
    NSUInteger delayToHideElements() const { return delayToHideElements_; }
    void setDelayToHideElements(NSUInteger seconds) { delayToHideElements_ = seconds; }
    // lock() yields null once the owner is gone, so every caller of delegate() must check the
    // result before using it.
    std::shared_ptr<PBPhotoBrowserDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PBPhotoBrowserDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<UIActivityViewController> activityViewController() const { return activityViewController_; }
    void setActivityViewController(const std::shared_ptr<UIActivityViewController>& c) { activityViewController_ = c; }
    // Returns currentPageIndex_ as stored; it starts at 0, so it reads 0 even before the photos
    // are counted or when there are none.
    NSUInteger currentIndex() const { return currentPageIndex_; }

    // ---- Data.
    // Asks for the count again and forgets every fetched photo; the current index stays inside the photos.
    void reloadData();
    // Clamped into the photos; moves the paging view there and tells the delegate didSelectPhotoAtIndex.
    void setCurrentPhotoIndex(NSUInteger index);
    // Another name for setCurrentPhotoIndex, with the same clamping and the same delegate call.
    void setInitialPageIndex(NSUInteger index) { setCurrentPhotoIndex(index); }
    void showNextPhotoAnimated(bool animated);
    void showPreviousPhotoAnimated(bool animated);
    // Not const, unlike the page lookups below, so it is free to update photoCount_ while
    // answering.
    NSUInteger numberOfPhotos();
    // Fetched once per slot; null beyond the count or while the delegate has none.
    std::shared_ptr<PBPhotoProtocol> photoAtIndex(NSUInteger index);
    // These browser-side lookups return plain pointers and bools, so unlike the delegate's
    // std::optional results they cannot tell "not implemented" apart from an empty answer.
    std::shared_ptr<PBPhotoProtocol> thumbPhotoAtIndex(NSUInteger index);
    std::shared_ptr<PBCaptionView> captionViewForPhotoAtIndex(NSUInteger index);
    bool photoIsSelectedAtIndex(NSUInteger index);
    void setPhotoSelected(bool selected, NSUInteger index);
    // The photo's image, or null after asking it to load (the loading notification follows).
    std::shared_ptr<UIImage> imageForPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) override;
    // Both are const, so they can only search the pages that already exist; they cannot create or
    // recycle a page.
    std::shared_ptr<PBZoomingScrollView> pageDisplayingPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) const;
    std::shared_ptr<PBZoomingScrollView> pageDisplayedAtIndex(NSUInteger index) const;

    // ---- Frames.
    CGRect frameForPagingScrollView();
    CGRect frameForPageAtIndex(NSUInteger index) const;
    CGSize contentSizeForPagingScrollView();
    CGPoint contentOffsetForPageAtIndex(NSUInteger index) const;
    CGRect frameForToolbarAtOrientation(UIInterfaceOrientation orientation);
    CGRect frameForCaptionView(const std::shared_ptr<PBCaptionView>& caption, NSUInteger index) const;
    CGRect frameForSelectedButton(const std::shared_ptr<UIButton>& button, NSUInteger index);

    // ---- Paging.
    void performLayout();
    void tilePages();
    void didStartViewingPageAtIndex(NSUInteger index);
    void loadAdjacentPhotosIfNecessary(const std::shared_ptr<PBPhotoProtocol>& photo);
    void handlePBPhotoLoadingDidEndNotification(const NSNotification& notification);
    void updateNavigation();
    void jumpToPageAtIndex(NSUInteger index, bool animated);
    void layoutVisiblePages();
    void releaseAllUnderlyingPhotos(bool keepCurrent);

    // ---- Controls.
    bool areControlsHidden() const;
    void setControlsHidden(bool hidden, bool animated, bool permanent);
    // Both pass permanent = false and animate; toggleControls flips whatever areControlsHidden
    // reports at the time of the call.
    void hideControls() { setControlsHidden(true, true, false); }
    void toggleControls() override { setControlsHidden(!areControlsHidden(), true, false); }
    // Arms the one-shot hide timer, only while the controls are shown.
    void hideControlsAfterDelay() override;
    // An override like hideControlsAfterDelay, so the zooming pages can stop and rearm the timer
    // that controlVisibilityTimer() returns.
    void cancelControlHiding() override;
    void showGrid(bool animated);
    void showGridAnimated() { showGrid(true); }
    void hideGrid();
    void updateVisiblePageStates();
    void selectedButtonTapped(UIButton& sender);
    void doneButtonPressed();
    // Both step without animation, passing false to showPreviousPhotoAnimated and
    // showNextPhotoAnimated.
    void gotoPreviousPage() { showPreviousPhotoAnimated(false); }
    void gotoNextPage() { showNextPhotoAnimated(false); }
    void actionButtonPressed(UIBarButtonItem* sender);

    // ---- Actions on the current photo.
    std::shared_ptr<OVProgressHUD> progressHUD();
    void showProgressHUDWithMessage(const std::string& message);
    void hideProgressHUD(bool animated);
    // Null: hide at once.
    void showProgressHUDCompleteMessage(const std::optional<std::string>& message);
    // The actions come in pairs: the plain one takes no argument, while its "actually" partner
    // receives the photo to act on as a parameter.
    void savePhoto();
    void actuallySavePhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    void imageDidFinishSavingWithError(const std::shared_ptr<NSError>& error);
    void copyPhoto();
    void actuallyCopyPhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    void emailPhoto();
    void actuallyEmailPhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    bool actionSheetDidDismissWithButtonIndex(UIActionSheet& sheet, NSInteger buttonIndex) override;
    bool mailComposeControllerDidFinishWithResult(MFMailComposeViewController& controller, MFMailComposeResult result,
                                                  const std::shared_ptr<NSError>& error) override;

    // ---- Status and navigation bars.
    bool prefersStatusBarHidden() const override;
    // Always kStatusBarAnimationSlide, whatever state the browser is in.
    NSInteger preferredStatusBarUpdateAnimation() const { return kStatusBarAnimationSlide; }
    bool presentingViewControllerPrefersStatusBarHidden() const;
    void setNavBarAppearance(bool animated);
    void storePreviousNavBarAppearance();
    void restorePreviousNavBarAppearance(bool animated);

    // ---- View controller.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidUnload();
    void didReceiveMemoryWarning() override;
    void willMoveToParentViewController(const std::shared_ptr<UIViewController>& parent) override;
    void didMoveToParentViewController(const std::shared_ptr<UIViewController>& parent) override;
    // Always true; unlike supportedInterfaceOrientations below, which allows every orientation
    // through UIInterfaceOrientationMaskAll, it is not marked override.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) const { return true; }
    NSUInteger supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskAll; }
    void willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, NSTimeInterval duration) override;
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation orientation, NSTimeInterval duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

    // ---- Scroll-view delegate of the paging view.
    bool scrollViewDidScroll(UIScrollView& scrollView) override;
    bool scrollViewWillBeginDragging(UIScrollView& scrollView) override;
    bool scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

    // ---- Parts, for the grid and for tests.
    std::shared_ptr<UIScrollView> pagingScrollView() const { return pagingScrollView_; }
    // References into the browser's own vectors: a caller sees every later change to them and must
    // not keep them beyond the browser's lifetime.
    const std::vector<std::shared_ptr<PBZoomingScrollView>>& visiblePages() const { return visiblePages_; }
    const std::vector<std::shared_ptr<PBZoomingScrollView>>& recycledPages() const { return recycledPages_; }
    std::shared_ptr<UIToolbar> toolbar() const { return toolbar_; }
    std::shared_ptr<NSTimer> controlVisibilityTimer() const { return controlVisibilityTimer_; }
    std::shared_ptr<UIBarButtonItem> previousButton() const { return previousButton_; }
    std::shared_ptr<UIBarButtonItem> nextButton() const { return nextButton_; }
    std::shared_ptr<UIBarButtonItem> actionButton() const { return actionButton_; }
    std::shared_ptr<UIBarButtonItem> doneButton() const { return doneButton_; }
    std::shared_ptr<UIBarButtonItem> gridButton() const { return gridButton_; }
    std::shared_ptr<UIActionSheet> actionsSheet() const { return actionsSheet_; }
    std::shared_ptr<PBGridViewController> gridController() const { return gridController_; }
    bool isViewActive() const { return viewIsActive_; }

private:
    void initialisation();
    void createToolbarAndButtons();
    void setUpStatusBarForAppearance(bool animated);
    void restoreStatusBarForDisappearance(bool animated);
    bool delegateAnswers(const char* selector) const;
    // Returning -1 with no photos keeps a loop from 0 to lastIndex() empty; as NSUInteger, 0 - 1
    // would wrap to the type's largest value and such a loop would run over every possible index.
    NSInteger lastIndex();  // n - 1, or -1 with no photos
    void buildToolbarItems();
    std::shared_ptr<UINavigationBar> navigationBar() const;
    std::shared_ptr<UIButton> makeSelectedButton(NSUInteger index);

    // NSNotFound, cast to NSUInteger, marks a count that is not known yet, a state kept distinct
    // from a real count of 0.
    NSUInteger photoCount_ = static_cast<NSUInteger>(NSNotFound);
    std::vector<std::shared_ptr<PBPhotoProtocol>> photos_;       // null: not fetched yet
    std::vector<std::shared_ptr<PBPhotoProtocol>> thumbPhotos_;  // null: not fetched yet
    // The slots that hold a photo: a few at a time, so page changes walk these rather than every slot.
    std::set<NSUInteger> fetchedPhotos_, fetchedThumbs_;
    // Kept apart from photos_, and hasDepreciatedPhotoData_ starts false, so a browser begins with
    // no such data.
    std::vector<std::shared_ptr<PBPhotoProtocol>> depreciatedPhotoData_;
    bool hasDepreciatedPhotoData_ = false;
    std::shared_ptr<UIScrollView> pagingScrollView_;
    std::vector<std::shared_ptr<PBZoomingScrollView>> visiblePages_;
    std::vector<std::shared_ptr<PBZoomingScrollView>> recycledPages_;
    NSUInteger currentPageIndex_ = 0;
    // UINT64_MAX converts to NSUInteger's largest value whether that type is 32 or 64 bits wide, a
    // value that no index below the photo count can equal.
    NSUInteger previousPageIndex_ = UINT64_MAX;
    // Starts as CGRectZero, which equals no bounds of non-zero size.
    CGRect previousLayoutBounds_ = CGRectZero;
    NSUInteger pageIndexBeforeRotation_ = 0;
    std::shared_ptr<UIToolbar> toolbar_;
    std::shared_ptr<NSTimer> controlVisibilityTimer_;
    std::shared_ptr<UIBarButtonItem> previousButton_, nextButton_, actionButton_, doneButton_, gridButton_;
    std::shared_ptr<OVProgressHUD> progressHUD_;
    std::shared_ptr<UIActionSheet> actionsSheet_;
    std::shared_ptr<PBGridViewController> gridController_;
    std::shared_ptr<UIBarButtonItem> gridPreviousRightNavItem_;
    // The saved navigation bar state starts as false flags, styles of 0 and null colours, images
    // and button, and stays that way until something stores the bar's state.
    bool previousNavBarHidden_ = false, previousNavBarTranslucent_ = false;
    NSInteger previousNavBarStyle_ = 0, previousStatusBarStyle_ = 0;
    std::shared_ptr<UIColor> previousNavBarTintColor_, previousNavBarBarTintColor_;
    std::shared_ptr<UIBarButtonItem> previousViewControllerBackButton_;
    std::shared_ptr<UIImage> previousNavigationBarBackgroundImageDefault_, previousNavigationBarBackgroundImageLandscapePhone_;
    bool hasBelongedToViewController_ = false;
    bool isVCBasedStatusBarAppearance_ = true;
    bool statusBarShouldBeHidden_ = false;
    bool displayActionButton_ = true;
    bool leaveStatusBarAlone_ = false;
    // All start false; isViewActive() reads viewIsActive_ directly.
    bool performingLayout_ = false, rotating_ = false, viewIsActive_ = false;
    bool didSavePreviousStateOfNavBar_ = false;
    bool skipNextPagingScrollViewPositioning_ = false;
    bool viewHasAppearedInitially_ = false;
    CGPoint currentGridContentOffset_;
    // Defaults: zoom to fill, the grid and swipe to dismiss start on, while nav arrows, selection
    // buttons, always-shown controls, starting on the grid and the back button start off;
    // displayActionButton_ above starts on.
    bool zoomPhotosToFill_ = true, displayNavArrows_ = false, displaySelectionButtons_ = false, alwaysShowControls_ = false,
         enableGrid_ = true, enableSwipeToDismiss_ = true, startOnGrid_ = false, showBackButton_ = false;
    // A weak_ptr, so the browser never keeps its owner alive and no ownership cycle forms when the
    // owner holds the browser.
    std::weak_ptr<PBPhotoBrowserDelegate> delegate_;
    // Five by default, in the unit named by the setter's seconds parameter; whole numbers only,
    // since the type is NSUInteger.
    NSUInteger delayToHideElements_ = 5;
    std::shared_ptr<UIActivityViewController> activityViewController_;
};
