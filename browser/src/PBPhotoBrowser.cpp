// The browser's data, paging and tiling, page geometry, photo caching and memory release, the loading
// notification and the title. The controls around the photos are in PBPhotoBrowserControls.cpp.
#include "browser/PBPhotoBrowser.h"

#include "browser/PBGridViewController.h"
#include "browser/PBPagingRules.h"
#include "browser/WCImageCache.h"
#include "browser_strings.h"
#include "system_version.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UISwipeGestureRecognizer.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <toolkit/OVProgressHUD.h>

#include <algorithm>
#include <cmath>

using browser_detail::L;

Class PBPhotoBrowser::objcClass() {
    static Class cls = objc_registerNativeClass<PBPhotoBrowser>("PBPhotoBrowser", UIViewController::objcClass());
    return cls;
}

// Registers the class before any instance setup runs.
PBPhotoBrowser::PBPhotoBrowser() {
    objcClass();
    initialisation();
}

std::shared_ptr<PBPhotoBrowser> PBPhotoBrowser::initWithDelegate(const std::shared_ptr<PBPhotoBrowserDelegate>& delegate) {
    auto browser = init();
    browser->setDelegate(delegate);
    return browser;
}

// These photos are used when the delegate does not answer the count or photo selectors.
std::shared_ptr<PBPhotoBrowser> PBPhotoBrowser::initWithPhotos(std::vector<std::shared_ptr<PBPhotoProtocol>> photos) {
    auto browser = init();
    browser->depreciatedPhotoData_ = std::move(photos);
    browser->hasDepreciatedPhotoData_ = true;
    return browser;
}

void PBPhotoBrowser::initialisation() {
    const Value vcBased = NSBundle::mainBundle()->objectForInfoDictionaryKey("UIViewControllerBasedStatusBarAppearance");
    // A missing Info.plist key counts as view-controller-based status bar appearance.
    isVCBasedStatusBarAppearance_ = vcBased.isNil() ? true : vcBased.boolValue();
    setHidesBottomBarWhenPushed(true);
    setAutomaticallyAdjustsScrollViewInsets(false);
    // Marks the grid offset as unset through its y coordinate, the same sentinel the grid checks.
    currentGridContentOffset_ = CGPointMake(0, PBGridContentOffsetNotSet);
    // Removed again in the destructor, before anything the handler touches is gone.
    NSNotificationCenter::defaultCenter()->addObserver(
        this, [this](const NSNotification& notification) { handlePBPhotoLoadingDidEndNotification(notification); },
        PBPHOTO_LOADING_DID_END_NOTIFICATION, nullptr);
}

PBPhotoBrowser::~PBPhotoBrowser() {
    // Detaches the scroll view's delegate first so that no scroll callback reaches this object
    // during teardown.
    if (pagingScrollView_) pagingScrollView_->setDelegate(nullptr);
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    // A hide timer or a delayed toggle must never reach a browser that is gone.
    cancelControlHiding();
    NSObject::cancelPreviousPerformRequestsWithTarget(this);
    // Unloads every fetched image, the current one included, then empties the shared image cache's
    // memory.
    releaseAllUnderlyingPhotos(false);
    WCImageCache::sharedImageCache()->clearMemory();
}

// Asks the delegate's object whether it implements the selector; a delegate that is gone or is not
// an NSObject answers no.
bool PBPhotoBrowser::delegateAnswers(const char* selector) const {
    auto delegate = delegate_.lock();
    const auto* object = dynamic_cast<const NSObject*>(delegate.get());
    return object && object->respondsToSelector(selector);
}

// ---- Data

NSUInteger PBPhotoBrowser::numberOfPhotos() {
    // The count is cached until reloadData resets it to NSNotFound. The delegate's count wins over
    // photos given up front; no source, or NSNotFound from the delegate, gives 0.
    if (photoCount_ != static_cast<NSUInteger>(NSNotFound)) return photoCount_;
    NSUInteger count = static_cast<NSUInteger>(NSNotFound);
    auto delegate = delegate_.lock();
    if (delegate && delegateAnswers("numberOfPhotosInPhotoBrowser:"))
        count = delegate->numberOfPhotosInPhotoBrowser(*this);
    else if (hasDepreciatedPhotoData_)
        count = depreciatedPhotoData_.size();
    if (count == static_cast<NSUInteger>(NSNotFound)) count = 0;
    photoCount_ = count;
    return photoCount_;
}

// Is -1 when there are no photos, which is why it is signed.
NSInteger PBPhotoBrowser::lastIndex() { return static_cast<NSInteger>(numberOfPhotos()) - 1; }

std::shared_ptr<PBPhotoProtocol> PBPhotoBrowser::photoAtIndex(NSUInteger index) {
    // An index past the slots, which reloadData sizes, gives null.
    if (index >= photos_.size()) return nullptr;
    if (photos_[index]) return photos_[index];
    std::shared_ptr<PBPhotoProtocol> photo;
    auto delegate = delegate_.lock();
    if (delegate && delegateAnswers("photoBrowser:photoAtIndex:"))
        photo = delegate->photoAtIndex(*this, index);
    else if (hasDepreciatedPhotoData_ && index < depreciatedPhotoData_.size())
        photo = depreciatedPhotoData_[index];
    // Only non-null photos are cached and recorded as fetched, so a null answer asks the source
    // again next time.
    if (photo) {
        photos_[index] = photo;
        fetchedPhotos_.insert(index);
    }
    return photo;
}

std::shared_ptr<PBPhotoProtocol> PBPhotoBrowser::thumbPhotoAtIndex(NSUInteger index) {
    if (index >= thumbPhotos_.size()) return nullptr;
    if (thumbPhotos_[index]) return thumbPhotos_[index];
    auto delegate = delegate_.lock();
    // Thumbnails have no fallback to photos given up front; only the delegate provides them.
    if (!delegate || !delegateAnswers("photoBrowser:thumbPhotoAtIndex:")) return nullptr;
    auto photo = delegate->thumbPhotoAtIndex(*this, index).value_or(nullptr);
    if (photo) {
        thumbPhotos_[index] = photo;
        fetchedThumbs_.insert(index);
    }
    return photo;
}

std::shared_ptr<PBCaptionView> PBPhotoBrowser::captionViewForPhotoAtIndex(NSUInteger index) {
    std::shared_ptr<PBCaptionView> caption;
    auto delegate = delegate_.lock();
    if (delegate && delegateAnswers("photoBrowser:captionViewForPhotoAtIndex:")) {
        caption = delegate->captionViewForPhotoAtIndex(*this, index).value_or(nullptr);
    } else {
        auto photo = photoAtIndex(index);
        // A default caption view is made only when the photo implements caption and the caption is
        // non-empty.
        if (photo && photo->respondsToSelector("caption")) {
            const auto text = photo->caption();
            if (text && *text) caption = PBCaptionView::initWithPhoto(photo);
        }
    }
    // New caption views match whether the controls are currently shown.
    if (caption) caption->setAlpha(areControlsHidden() ? 0 : 1);
    return caption;
}

std::shared_ptr<UIImage> PBPhotoBrowser::imageForPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    if (!photo) return nullptr;
    // Returns an image only when it is already present. Otherwise it starts the load, and the
    // loading-end notification later updates the page or cell.
    if (auto image = photo->underlyingImage()) return image;
    photo->loadUnderlyingImageAndNotify();
    return nullptr;
}

std::shared_ptr<PBZoomingScrollView> PBPhotoBrowser::pageDisplayingPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) const {
    if (!photo) return nullptr;
    for (const auto& page : visiblePages_)
        if (page->photo() == photo) return page;
    return nullptr;
}

std::shared_ptr<PBZoomingScrollView> PBPhotoBrowser::pageDisplayedAtIndex(NSUInteger index) const {
    for (const auto& page : visiblePages_)
        if (page->index() == index) return page;
    return nullptr;
}

void PBPhotoBrowser::reloadData() {
    photoCount_ = static_cast<NSUInteger>(NSNotFound);
    if (gridController_) gridController_->collectionView()->reloadData();
    const NSUInteger n = numberOfPhotos();
    // Releases before the slot arrays are resized, while the fetched indexes still match the old
    // slots.
    releaseAllUnderlyingPhotos(true);
    photos_.assign(n, nullptr);
    thumbPhotos_.assign(n, nullptr);
    fetchedPhotos_.clear();
    fetchedThumbs_.clear();
    // Clamps the current index to the new count, so index 7 with 5 photos becomes 4.
    currentPageIndex_ = n > 0 ? std::min(currentPageIndex_, n - 1) : 0;
    // Before the view loads, only the data resets; viewDidLoad calls this again once the scroll
    // view exists.
    if (!isViewLoaded() || !pagingScrollView_) return;
    while (!pagingScrollView_->subviews().empty()) pagingScrollView_->subviews().back()->removeFromSuperview();
    performLayout();
    view()->setNeedsLayout();
}

void PBPhotoBrowser::releaseAllUnderlyingPhotos(bool keepCurrent) {
    // The slot as it is: a photo not fetched yet has nothing to release, and a delegate whose count just
    // shrank is not asked for an index it may no longer have.
    std::shared_ptr<PBPhotoProtocol> current;
    if (keepCurrent && currentPageIndex_ < photos_.size()) current = photos_[currentPageIndex_];
    for (NSUInteger j : std::set<NSUInteger>(fetchedPhotos_))
        if (photos_[j] && photos_[j] != current) photos_[j]->unloadUnderlyingImage();
    // Thumbnails are all unloaded, even when keepCurrent is set.
    for (NSUInteger j : std::set<NSUInteger>(fetchedThumbs_))
        if (thumbPhotos_[j]) thumbPhotos_[j]->unloadUnderlyingImage();
}

// ---- Geometry

CGRect PBPhotoBrowser::frameForPagingScrollView() {
    CGRect frame = view()->bounds();
    // The paging scroll view extends kPadding past the view on each side, so pages are 2 ×
    // kPadding apart and the gap scrolls out of sight.
    frame.origin.x -= kPadding;
    frame.size.width += 2 * kPadding;
    return CGRectIntegral(frame);
}

CGRect PBPhotoBrowser::frameForPageAtIndex(NSUInteger index) const {
    const CGRect bounds = pagingScrollView_ ? pagingScrollView_->bounds() : CGRectZero;
    CGRect page = bounds;
    page.size.width -= 2 * kPadding;
    // Pages are one scroll-view width apart and inset by kPadding. A 340-point scroll width with
    // padding 10 puts page 2 at x 690, 320 wide.
    page.origin.x = bounds.size.width * static_cast<CGFloat>(index) + kPadding;
    return CGRectIntegral(page);
}

CGSize PBPhotoBrowser::contentSizeForPagingScrollView() {
    const CGRect bounds = pagingScrollView_ ? pagingScrollView_->bounds() : CGRectZero;
    // Wide enough for one scroll-view width per photo.
    return CGSizeMake(bounds.size.width * static_cast<CGFloat>(numberOfPhotos()), bounds.size.height);
}

CGPoint PBPhotoBrowser::contentOffsetForPageAtIndex(NSUInteger index) const {
    const CGFloat width = pagingScrollView_ ? pagingScrollView_->bounds().size.width : 0;
    return CGPointMake(width * static_cast<CGFloat>(index), 0);
}

CGRect PBPhotoBrowser::frameForToolbarAtOrientation(UIInterfaceOrientation orientation) {
    CGFloat height = 44;
    const bool landscape = orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
    // Phones in landscape use a 32-point bar; pads and portrait use 44.
    if (UI_USER_INTERFACE_IDIOM() != UIUserInterfaceIdiomPad && landscape) height = 32;
    const CGRect bounds = view()->bounds();
    return CGRectIntegral(CGRectMake(0, bounds.size.height - height, bounds.size.width, height));
}

CGRect PBPhotoBrowser::frameForCaptionView(const std::shared_ptr<PBCaptionView>& caption, NSUInteger index) const {
    const CGRect page = frameForPageAtIndex(index);
    const CGSize size = caption->sizeThatFits(CGSizeMake(page.size.width, 0));
    const CGFloat toolbarHeight = toolbar_ && toolbar_->superview() ? toolbar_->frame().size.height : 0;
    // Sits at the bottom of the page, above the toolbar when the toolbar is in a view hierarchy.
    return CGRectIntegral(CGRectMake(page.origin.x, page.size.height - size.height - toolbarHeight, page.size.width, size.height));
}

CGRect PBPhotoBrowser::frameForSelectedButton(const std::shared_ptr<UIButton>& button, NSUInteger index) {
    const CGRect page = frameForPageAtIndex(index);
    CGFloat yOffset = 0;
    if (!areControlsHidden()) {
        if (auto bar = navigationBar()) yOffset = bar->frame().origin.y + bar->frame().size.height;
    }
    const CGSize size = button->frame().size;
    const CGFloat statusBar = UIApplication::sharedApplication()->statusBarFrame().size.height;
    // Placed 20 points from the page's right edge, below the status bar, and also below the
    // navigation bar while the controls show.
    return CGRectIntegral(CGRectMake(page.origin.x + page.size.width - 20 - size.width, yOffset + statusBar, size.width, size.height));
}

// ---- Life cycle

void PBPhotoBrowser::viewDidLoad() {
    // Starting on the grid turns the grid on; the grid needs a delegate that supplies thumbnails,
    // or both are turned off.
    if (startOnGrid_) enableGrid_ = true;
    if (enableGrid_) {
        enableGrid_ = delegateAnswers("photoBrowser:thumbPhotoAtIndex:");
        if (!enableGrid_) startOnGrid_ = false;
    }
    auto root = view();
    root->setBackgroundColor(UIColor::blackColor());
    root->setClipsToBounds(true);

    pagingScrollView_ = UIScrollView::initWithFrame(frameForPagingScrollView());
    pagingScrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    pagingScrollView_->setPagingEnabled(true);
    pagingScrollView_->setDelegate(self<PBPhotoBrowser>());
    pagingScrollView_->setShowsHorizontalScrollIndicator(false);
    pagingScrollView_->setShowsVerticalScrollIndicator(false);
    pagingScrollView_->setBackgroundColor(UIColor::blackColor());
    pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
    root->addSubview(pagingScrollView_);

    createToolbarAndButtons();
    // Runs after the scroll view and toolbar exist so that it goes on to lay out the pages.
    reloadData();

    if (enableSwipeToDismiss_) {
        std::weak_ptr<PBPhotoBrowser> weakMe = self<PBPhotoBrowser>();
        auto swipe = UISwipeGestureRecognizer::initWithTarget(this, [weakMe](UIGestureRecognizer&) {
            if (auto me = weakMe.lock()) me->doneButtonPressed();
        });
        // A vertical swipe either way dismisses the browser, as the done button does.
        swipe->setDirection(UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown);
        root->addGestureRecognizer(swipe);
    }
    UIViewController::viewDidLoad();
}

void PBPhotoBrowser::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    setUpStatusBarForAppearance(animated);
    hideControlsAfterDelay();
    if (!viewHasAppearedInitially_) {
        // The grid is shown without animation, and only on the first appearance.
        if (startOnGrid_) showGrid(false);
        viewHasAppearedInitially_ = true;
    }
}

void PBPhotoBrowser::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    viewIsActive_ = true;
}

void PBPhotoBrowser::viewWillDisappear(bool animated) {
    // Only a browser popped for good stops paging; one covered by a pushed screen comes back active.
    auto nav = navigationController();
    const bool inStack = nav && std::any_of(nav->viewControllers().begin(), nav->viewControllers().end(),
                                            [this](const auto& c) { return c.get() == this; });
    if (!inStack) viewIsActive_ = false;
    // Stops any running navigation bar animation before the controls are forced visible below.
    if (auto bar = navigationBar()) bar->layer()->removeAllAnimations();
    // Drops any delayed perform requests aimed at this browser before it goes.
    NSObject::cancelPreviousPerformRequestsWithTarget(this);
    setControlsHidden(false, false, true);
    restoreStatusBarForDisappearance(animated);
    UIViewController::viewWillDisappear(animated);
}

void PBPhotoBrowser::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    layoutVisiblePages();
}

void PBPhotoBrowser::layoutVisiblePages() {
    if (!pagingScrollView_) return;
    // While set, scrollViewDidScroll ignores the offset changes made here.
    performingLayout_ = true;
    if (toolbar_) toolbar_->setFrame(frameForToolbarAtOrientation(interfaceOrientation()));
    // Saved and restored so that the current index survives the frame and offset changes below.
    const NSUInteger saved = currentPageIndex_;
    if (!skipNextPagingScrollViewPositioning_) pagingScrollView_->setFrame(frameForPagingScrollView());
    // The skip flag holds for one layout only.
    skipNextPagingScrollViewPositioning_ = false;
    pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
    for (const auto& page : visiblePages_) {
        const NSUInteger index = page->index();
        page->setFrame(frameForPageAtIndex(index));
        if (auto caption = page->captionView()) caption->setFrame(frameForCaptionView(caption, index));
        if (auto button = page->selectedButton()) button->setFrame(frameForSelectedButton(button, index));
    }
    const CGRect bounds = view()->bounds();
    // Zoom limits are recomputed only when the view's bounds actually changed, such as after a
    // rotation.
    if (!CGRectEqualToRect(bounds, previousLayoutBounds_)) {
        for (const auto& page : visiblePages_) page->setMaxMinZoomScalesForCurrentBounds();
        previousLayoutBounds_ = bounds;
    }
    // Re-aligns the scroll view to the saved page after its width may have changed.
    pagingScrollView_->setContentOffset(contentOffsetForPageAtIndex(saved));
    didStartViewingPageAtIndex(currentPageIndex_);
    currentPageIndex_ = saved;
    performingLayout_ = false;
}

void PBPhotoBrowser::viewDidUnload() {
    currentPageIndex_ = 0;
    if (pagingScrollView_) pagingScrollView_->setDelegate(nullptr);
    pagingScrollView_.reset();
    visiblePages_.clear();
    recycledPages_.clear();
    toolbar_.reset();
    previousButton_.reset();
    nextButton_.reset();
    progressHUD_.reset();
}

void PBPhotoBrowser::didReceiveMemoryWarning() {
    releaseAllUnderlyingPhotos(true);
    recycledPages_.clear();
    UIViewController::didReceiveMemoryWarning();
}

void PBPhotoBrowser::willMoveToParentViewController(const std::shared_ptr<UIViewController>& parent) {
    if (parent && hasBelongedToViewController_)
        throw NSException(PBPhotoBrowserInstanceReuseException, "PBPhotoBrowser instances cannot be reused.");
}

void PBPhotoBrowser::didMoveToParentViewController(const std::shared_ptr<UIViewController>& parent) {
    if (!parent) hasBelongedToViewController_ = true;
}

void PBPhotoBrowser::willRotateToInterfaceOrientation(UIInterfaceOrientation, NSTimeInterval) {
    pageIndexBeforeRotation_ = currentPageIndex_;
    // While rotating, scroll callbacks are ignored so that the resize does not move the current
    // page.
    rotating_ = true;
}

void PBPhotoBrowser::willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, NSTimeInterval) {
    // Restores the index saved when the rotation began.
    currentPageIndex_ = pageIndexBeforeRotation_;
    hideControlsAfterDelay();
    layoutVisiblePages();
}

void PBPhotoBrowser::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    rotating_ = false;
    if (!areControlsHidden()) return;
    // Hidden by transparency, so that the bar keeps its place for the next fade-in.
    if (auto nav = navigationController()) {
        nav->setNavigationBarHidden(false, false);
        nav->navigationBar()->setAlpha(0);
    }
}

// ---- Paging and tiling

void PBPhotoBrowser::performLayout() {
    if (!pagingScrollView_) return;
    performingLayout_ = true;
    // Empties both page lists, so tilePages builds every visible page anew.
    visiblePages_.clear();
    recycledPages_.clear();
    buildToolbarItems();
    updateNavigation();
    // The offset is set before tiling so that the visible range is computed at the current page.
    pagingScrollView_->setContentOffset(contentOffsetForPageAtIndex(currentPageIndex_));
    tilePages();
    performingLayout_ = false;
}

void PBPhotoBrowser::tilePages() {
    if (!pagingScrollView_) return;
    const CGRect visible = pagingScrollView_->bounds();
    // The range comes from the scroll view's left edge, width and photo count; visible pages
    // outside it are recycled below.
    const PBPageRange range = PBVisiblePageRange(CGRectGetMinX(visible), visible.size.width,
                                                 static_cast<NSInteger>(numberOfPhotos()), kPadding);

    std::vector<std::shared_ptr<PBZoomingScrollView>> kept;
    for (const auto& page : visiblePages_) {
        // A page keeps its place only when it has a valid index inside the range.
        if (page->index() != PBZoomingScrollView::kNoIndex && range.contains(static_cast<NSInteger>(page->index()))) {
            kept.push_back(page);
            continue;
        }
        if (auto caption = page->captionView()) caption->removeFromSuperview();
        if (auto button = page->selectedButton()) button->removeFromSuperview();
        // Captions and buttons are removed separately because they are subviews of the scroll
        // view, not of the page.
        page->prepareForReuse();
        page->removeFromSuperview();
        recycledPages_.push_back(page);
    }
    visiblePages_ = std::move(kept);
    while (recycledPages_.size() > 2) recycledPages_.pop_back();

    for (NSInteger index = range.first; index <= range.last; ++index) {
        const auto i = static_cast<NSUInteger>(index);
        // Skips indexes a kept page already shows.
        if (pageDisplayedAtIndex(i)) continue;
        std::shared_ptr<PBZoomingScrollView> page;
        if (!recycledPages_.empty()) {
            page = recycledPages_.back();
            recycledPages_.pop_back();
        } else {
            // A new page is made only when no recycled page is left.
            page = PBZoomingScrollView::initWithPhotoBrowser(std::static_pointer_cast<PBZoomingScrollViewBrowser>(self<PBPhotoBrowser>()));
        }
        visiblePages_.push_back(page);
        page->setFrame(frameForPageAtIndex(i));
        page->setIndex(i);
        page->setPhoto(photoAtIndex(i));
        pagingScrollView_->addSubview(page);
        if (auto caption = captionViewForPhotoAtIndex(i)) {
            caption->setFrame(frameForCaptionView(caption, i));
            pagingScrollView_->addSubview(caption);
            page->setCaptionView(caption);
        }
        if (displaySelectionButtons_) {
            auto button = makeSelectedButton(i);
            button->setFrame(frameForSelectedButton(button, i));
            pagingScrollView_->addSubview(button);
            page->setSelectedButton(button);
        }
    }
}

bool PBPhotoBrowser::scrollViewDidScroll(UIScrollView& scrollView) {
    // Ignores scrolling before the view is active, during layout and while rotating, since offsets
    // then change without the user paging.
    if (!viewIsActive_ || performingLayout_ || rotating_) return true;
    tilePages();
    const CGRect visible = scrollView.bounds();
    const auto current = static_cast<NSUInteger>(
        PBPageIndexAtMiddle(CGRectGetMidX(visible), visible.size.width, static_cast<NSInteger>(numberOfPhotos())));
    const NSUInteger previous = currentPageIndex_;
    currentPageIndex_ = current;
    // The viewing work runs only on an actual page change, not on every scroll step.
    if (current != previous) didStartViewingPageAtIndex(current);
    return true;
}

bool PBPhotoBrowser::scrollViewWillBeginDragging(UIScrollView&) {
    // Dragging hides the controls.
    setControlsHidden(true, true, false);
    return true;
}

bool PBPhotoBrowser::scrollViewDidEndDecelerating(UIScrollView&) {
    updateNavigation();
    return true;
}

void PBPhotoBrowser::didStartViewingPageAtIndex(NSUInteger index) {
    const NSInteger n = static_cast<NSInteger>(numberOfPhotos());
    if (n == 0) {
        // With no photos the controls are forced visible and nothing is loaded.
        setControlsHidden(false, true, true);
        return;
    }
    // Only the photos next to this one keep their images. The fetched slots are few, so this walks
    // them rather than every slot.
    const auto i = static_cast<NSInteger>(index);
    // Walks a copy of the set because the loop erases from fetchedPhotos_.
    for (NSUInteger j : std::set<NSUInteger>(fetchedPhotos_)) {
        if (PBKeepsPhoto(static_cast<NSInteger>(j), i)) continue;
        if (photos_[j]) photos_[j]->unloadUnderlyingImage();
        photos_[j] = nullptr;
        fetchedPhotos_.erase(j);
    }
    auto photo = photoAtIndex(index);
    // Neighbours load only once the current photo has its image; otherwise the loading-end handler
    // starts them later.
    if (photo && photo->underlyingImage()) loadAdjacentPhotosIfNecessary(photo);
    // The delegate hears about each page once per change of page, not on every re-layout of the
    // same page.
    if (index != previousPageIndex_) {
        auto delegate = delegate_.lock();
        if (delegate && delegateAnswers("photoBrowser:didDisplayPhotoAtIndex:")) delegate->didDisplayPhotoAtIndex(*this, index);
        previousPageIndex_ = index;
    }
    updateNavigation();
}

void PBPhotoBrowser::loadAdjacentPhotosIfNecessary(const std::shared_ptr<PBPhotoProtocol>& photo) {
    auto page = pageDisplayingPhoto(photo);
    // Only the page being viewed pulls in its neighbours, so a neighbour that finishes loading
    // starts nothing further.
    if (!page || page->index() != currentPageIndex_) return;
    const NSInteger index = static_cast<NSInteger>(page->index());
    const NSInteger last = lastIndex();
    // The photos directly before and after, skipped at the ends: index 0 of 5 loads only index 1.
    for (NSInteger neighbour : {index - 1, index + 1}) {
        if (neighbour < 0 || neighbour > last) continue;
        auto p = photoAtIndex(static_cast<NSUInteger>(neighbour));
        if (p && !p->underlyingImage()) p->loadUnderlyingImageAndNotify();
    }
}

void PBPhotoBrowser::handlePBPhotoLoadingDidEndNotification(const NSNotification& notification) {
    auto photo = std::dynamic_pointer_cast<PBPhotoProtocol>(notification.object());
    auto page = pageDisplayingPhoto(photo);
    // Photos not shown on a visible page, grid thumbnails included, are ignored here.
    if (!page) return;
    if (photo->underlyingImage()) {
        page->displayImage();
        loadAdjacentPhotosIfNecessary(photo);
    } else {
        // A load that ended without an image shows the failure on the page.
        page->displayImageFailure();
    }
    updateNavigation();
}

void PBPhotoBrowser::updateNavigation() {
    const NSUInteger n = numberOfPhotos();
    std::string title;
    if (gridController_) {
        // In the grid the title is the photo count using the localised words, for example "1
        // photo" or "12 photos", or a prompt while selecting.
        title = gridController_->selectionMode()
                    ? L("Select Photos")
                    : NSString::stringWithFormat("%lu %@", static_cast<unsigned long>(n), n == 1 ? L("photo") : L("photos"));
    } else if (n > 1) {
        auto delegate = delegate_.lock();
        if (delegate && delegateAnswers("photoBrowser:titleForPhotoAtIndex:"))
            title = delegate->titleForPhotoAtIndex(*this, currentPageIndex_).value_or("");
        else
            title = NSString::stringWithFormat("%lu %@ %lu", static_cast<unsigned long>(currentPageIndex_ + 1), L("of"),
                                               static_cast<unsigned long>(n));
    }
    setTitle(title);
    if (previousButton_) previousButton_->setEnabled(currentPageIndex_ > 0);
    // The signed comparison keeps n - 1 from wrapping when there are no photos.
    if (nextButton_) nextButton_->setEnabled(static_cast<NSInteger>(currentPageIndex_) < static_cast<NSInteger>(n) - 1);
    if (actionButton_) {
        auto photo = photoAtIndex(currentPageIndex_);
        actionButton_->setEnabled(photo && photo->underlyingImage());
    }
}

// ---- Moving between pages

void PBPhotoBrowser::jumpToPageAtIndex(NSUInteger index, bool animated) {
    // An index out of range leaves the page where it is but still restarts the hide timer.
    if (pagingScrollView_ && index < numberOfPhotos()) {
        const CGRect page = frameForPageAtIndex(index);
        // The page origin minus the padding equals index times the scroll width, the same offset
        // contentOffsetForPageAtIndex gives.
        pagingScrollView_->setContentOffset(CGPointMake(page.origin.x - kPadding, 0), animated);
        updateNavigation();
    }
    hideControlsAfterDelay();
}

// Past the last photo, the range check in jumpToPageAtIndex stops the move.
void PBPhotoBrowser::showNextPhotoAnimated(bool animated) { jumpToPageAtIndex(currentPageIndex_ + 1, animated); }

void PBPhotoBrowser::showPreviousPhotoAnimated(bool animated) {
    // Before the first photo there is nothing to move to: only the timer restarts.
    if (currentPageIndex_ == 0) {
        hideControlsAfterDelay();
        return;
    }
    jumpToPageAtIndex(currentPageIndex_ - 1, animated);
}

void PBPhotoBrowser::setCurrentPhotoIndex(NSUInteger index) {
    const NSUInteger n = numberOfPhotos();
    // Clamps the index to the photo range; with no photos it becomes 0.
    if (n == 0)
        index = 0;
    else if (index >= n)
        index = n - 1;
    currentPageIndex_ = index;
    if (isViewLoaded()) {
        jumpToPageAtIndex(index, false);
        // An inactive browser ignores scrollViewDidScroll, so its pages are tiled here directly.
        if (!viewIsActive_) tilePages();
    }
    auto delegate = delegate_.lock();
    // The delegate is told the clamped index, not the one that was asked for.
    if (delegate && delegateAnswers("photoBrowser:didSelectPhotoAtIndex:")) delegate->didSelectPhotoAtIndex(*this, index);
}
