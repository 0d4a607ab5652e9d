/*
 * Shows the browser's photos as a scrolling grid of square thumbnails and lets the user open or
 * select one. PBGridLayoutNumbers picks column, margin and gutter values per device and
 * orientation. The controller feeds these to the flow layout through a nested Delegate that
 * forwards each callback. Each PBGridCell is bound to a thumbnail photo in cellForItemAtIndexPath
 * and shows a loading ring until that photo's loading-end notification arrives, then the image or
 * an error image. The controller reads photos, selection and the current index from a weakly held
 * browser, and the callbacks that need it do nothing once it is gone.
 */
#include "browser/PBGridViewController.h"

#include "browser/PBPhotoBrowser.h"
#include "bundle_images.h"
#include "download_progress.h"
#include "main_thread.h"
#include "system_version.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kSmallSelectedOffImage = "PBPhotoBrowser.bundle/images/ImageSelectedSmallOff.png";
constexpr const char* kSmallSelectedOnImage = "PBPhotoBrowser.bundle/images/ImageSelectedSmallOn.png";
constexpr CGFloat kIndicatorSide = 40;
constexpr CGFloat kButtonSide = 44;
constexpr float kTouchedAlpha = 0.6f;

// A view of the same size, centred in bounds on whole points.
CGPoint centredOrigin(CGSize bounds, CGSize size) {
    // Floors to whole points, so a 40-point ring in a 105-point cell lands at 32 rather than 32.5.
    return CGPointMake(std::floor((bounds.width - size.width) / 2), std::floor((bounds.height - size.height) / 2));
}
}  // namespace

// ---- Layout numbers

PBGridLayoutNumbers PBGridLayoutNumbers::forDevice(bool isPad, CGFloat screenHeight) {
    // The three sets differ only by idiom and by a screen exactly 480 points tall. Each brace list
    // fills the structure's six fields in declaration order.
    if (isPad) return {6, 8, 1, 2, 1, 2};
    // Any other phone height takes the last set.
    if (screenHeight == 480) return {3, 4, 0, 1, 1, 2};
    return {3, 5, 0, 1, 0, 2};
}

CGFloat PBGridLayoutNumbers::itemSide(CGFloat width, CGFloat columns, CGFloat margin, CGFloat gutter) {
    // No columns means no item side, which also keeps the division below from dividing by zero.
    if (columns <= 0) return 0;
    // Width minus the gaps between columns and the two outer margins, shared among the columns.
    // For example, 320 wide with 3 columns, margin 0 and gutter 1 gives floor(318 / 3) = 106.
    const float side = std::floor(static_cast<float>((width - gutter * (columns - 1) - 2 * margin) / columns));
    // Clamped so that margins and gutters wider than the view give 0 rather than a negative side.
    return std::max(0.0f, side);
}

// ---- Grid

Class PBGridViewController::objcClass() {
    // Registered on the first call only; the constructor calls this so the class exists before the
    // instance is used.
    static Class cls = objc_registerNativeClass<PBGridViewController>("PBGridViewController", RCCollectionViewController::objcClass());
    return cls;
}

// Forwards selection, display-end and flow-layout sizing callbacks to the grid controller, which
// the collection view knows only through this object.
class PBGridViewController::Delegate : public NSObject, public RCFlowLayoutSizingDelegate {
public:
    explicit Delegate(PBGridViewController& grid) : grid_(grid) {}
    bool didSelectItemAtIndexPath(RCCollectionView& cv, const NSIndexPath& path) override { return grid_.didSelectItemAtIndexPath(cv, path); }
    bool didEndDisplayingCell(RCCollectionView& cv, const std::shared_ptr<RCCollectionViewCell>& cell, const NSIndexPath& path) override {
        return grid_.didEndDisplayingCell(cv, cell, path);
    }
    std::optional<CGSize> sizeForItemAtIndexPath(RCCollectionView& cv, RCCollectionViewLayout& layout, const NSIndexPath& path) override {
        return grid_.sizeForItemAtIndexPath(cv, layout, path);
    }
    std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(RCCollectionView& cv, RCCollectionViewLayout& layout,
                                                                    NSInteger section) override {
        return grid_.minimumInteritemSpacingForSectionAtIndex(cv, layout, section);
    }
    std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(RCCollectionView& cv, RCCollectionViewLayout& layout, NSInteger section) override {
        return grid_.minimumLineSpacingForSectionAtIndex(cv, layout, section);
    }
    std::optional<UIEdgeInsets> insetForSectionAtIndex(RCCollectionView& cv, RCCollectionViewLayout& layout, NSInteger section) override {
        return grid_.insetForSectionAtIndex(cv, layout, section);
    }

private:
    PBGridViewController& grid_;  // owns this object
};

PBGridViewController::PBGridViewController() : RCCollectionViewController(RCCollectionViewFlowLayout::init()) {
    objcClass();
    // The numbers are fixed at construction from the idiom and the main screen height. Rotation
    // only changes which half of each pair the getters below return.
    numbers_ = PBGridLayoutNumbers::forDevice(UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiomPad,
                                              UIScreen::mainScreen()->bounds().size.height);
}

bool PBGridViewController::isPortrait() const {
    const auto orientation = interfaceOrientation();
    // Every other orientation value, including face up or down, makes the getters use the
    // landscape values.
    return orientation == UIInterfaceOrientationPortrait || orientation == UIInterfaceOrientationPortraitUpsideDown;
}

CGFloat PBGridViewController::getColumns() const { return isPortrait() ? numbers_.columns : numbers_.columnsL; }
CGFloat PBGridViewController::getMargin() const { return isPortrait() ? numbers_.margin : numbers_.marginL; }
CGFloat PBGridViewController::getGutter() const { return isPortrait() ? numbers_.gutter : numbers_.gutterL; }

void PBGridViewController::viewDidLoad() {
    RCCollectionViewController::viewDidLoad();
    auto cv = collectionView();
    static Class cellClass = RCRegisterViewClass<PBGridCell>("PBGridCell", RCCollectionViewCell::objcClass());
    // Registered under kReuseIdentifier so that the dequeue in cellForItemAtIndexPath yields
    // PBGridCell instances.
    cv->registerClass(cellClass, kReuseIdentifier);
    cv->setAlwaysBounceVertical(true);
    cv->setBackgroundColor(UIColor::blackColor());
    // Kept in delegate_ so it lives as long as the controller; it holds the controller only by
    // reference.
    delegate_ = std::make_shared<Delegate>(*this);
    cv->setDelegate(delegate_);
}

void PBGridViewController::viewWillLayoutSubviews() {
    RCCollectionViewController::viewWillLayoutSubviews();
    performLayout();
}

void PBGridViewController::performLayout() {
    // The top inset is one gutter plus the bottom edge of the navigation bar, so the first row
    // starts below the bar. A bar at y 20 and 44 high, with gutter 1, gives 65.
    CGFloat top = getGutter();
    if (auto nav = navigationController()) {
        const CGRect bar = nav->navigationBar()->frame();
        top += bar.origin.y + bar.size.height;
    }
    collectionView()->setContentInset(UIEdgeInsetsMake(top, 0, 0, 0));
}

void PBGridViewController::viewDidLayoutSubviews() {
    RCCollectionViewController::viewDidLayoutSubviews();
    auto cv = collectionView();
    // Only the y coordinate marks whether an initial offset was given; PBGridContentOffsetNotSet
    // there means none.
    if (initialContentOffset_.y != PBGridContentOffsetNotSet) cv->setContentOffset(initialContentOffset_);
    auto browser = browser_.lock();
    // Brings the browser's current photo into view after each layout; the index path always uses
    // section 0.
    if (browser && browser->numberOfPhotos() > 0) {
        cv->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(static_cast<NSInteger>(browser->currentIndex()), 0),
                                    RCCollectionViewScrollPositionNone, false);
    }
}

void PBGridViewController::willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, NSTimeInterval) {
    // Item sides depend on orientation, so rotation reloads to ask sizeForItemAtIndexPath again
    // and then redoes the top inset.
    collectionView()->reloadData();
    performLayout();
}

void PBGridViewController::viewWillDisappear(bool animated) {
    // Cancels loading for the photo of every cell still on screen; didEndDisplayingCell covers
    // only cells that scroll away.
    for (const auto& cell : collectionView()->visibleCells())
        if (auto grid = std::dynamic_pointer_cast<PBGridCell>(cell); grid && grid->photo()) grid->photo()->cancelAnyLoading();
    RCCollectionViewController::viewWillDisappear(animated);
}

NSInteger PBGridViewController::numberOfItemsInSection(RCCollectionView&, NSInteger) {
    auto browser = browser_.lock();
    return browser ? static_cast<NSInteger>(browser->numberOfPhotos()) : 0;
}

std::shared_ptr<RCCollectionViewCell> PBGridViewController::cellForItemAtIndexPath(RCCollectionView& collectionView,
                                                                                   const NSIndexPath& indexPath) {
    // When the dequeue yields anything other than a PBGridCell, a new cell with a zero frame is
    // made instead.
    auto cell = std::dynamic_pointer_cast<PBGridCell>(collectionView.dequeueReusableCellWithReuseIdentifier(kReuseIdentifier, indexPath));
    if (!cell) cell = RCCollectionViewCell::initWithFrame<PBGridCell>(CGRectZero);
    auto browser = browser_.lock();
    // Without a browser the cell goes back unconfigured.
    if (!browser) return cell;
    const auto row = static_cast<NSUInteger>(indexPath.item());
    auto photo = browser->thumbPhotoAtIndex(row);
    cell->setPhoto(photo);
    // The cell keeps the controller so that its selection button can reach the browser.
    cell->setGridController(self<PBGridViewController>());
    cell->setSelectionMode(selectionMode_);
    cell->setIsSelected(browser->photoIsSelectedAtIndex(row));
    cell->setIndex(row);
    // A photo that already has its image shows it now; otherwise the cell keeps the state setPhoto
    // chose, either the loading ring or the error image.
    if (browser->imageForPhoto(photo)) cell->displayImage();
    // imageForPhoto asked a photo without its image to load; the end notification updates the cell.
    return cell;
}

bool PBGridViewController::didSelectItemAtIndexPath(RCCollectionView&, const NSIndexPath& indexPath) {
    // Tapping a thumbnail moves the browser to that photo; without a browser nothing happens.
    if (auto browser = browser_.lock()) browser->setCurrentPhotoIndex(static_cast<NSUInteger>(indexPath.item()));
    return true;
}

bool PBGridViewController::didEndDisplayingCell(RCCollectionView&, const std::shared_ptr<RCCollectionViewCell>& cell, const NSIndexPath&) {
    auto grid = std::dynamic_pointer_cast<PBGridCell>(cell);
    // Cancels the photo's download when its cell leaves the screen.
    if (grid && grid->photo()) grid->photo()->cancelAnyLoading();
    return true;
}

CGSize PBGridViewController::sizeForItemAtIndexPath(RCCollectionView& collectionView, RCCollectionViewLayout&, const NSIndexPath&) const {
    // Uses the collection view's current width, so after rotation and the reload the side follows
    // the new width.
    const CGFloat side = PBGridLayoutNumbers::itemSide(collectionView.bounds().size.width, getColumns(), getMargin(), getGutter());
    return CGSizeMake(side, side);
}

UIEdgeInsets PBGridViewController::insetForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) const {
    const CGFloat margin = getMargin();
    // Applies the orientation's margin to every side of the section.
    return UIEdgeInsetsMake(margin, margin, margin, margin);
}

// ---- Cell

Class PBGridCell::objcClass() {
    static Class cls = RCRegisterViewClass<PBGridCell>("PBGridCell", RCCollectionViewCell::objcClass());
    return cls;
}

// Removes the two notification observers added in didInitWithFrame so that the center holds no
// handler for a destroyed cell.
PBGridCell::~PBGridCell() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// Builds the cell's fixed subviews once: the aspect-filled image, the selection button and the
// progress ring. It then subscribes to photo progress and loading-end notifications.
void PBGridCell::didInitWithFrame() {
    RCCollectionViewCell::didInitWithFrame();
    setBackgroundColor(UIColor::colorWithWhite(0.12, 1));

    imageView_ = UIImageView::initWithFrame(bounds());
    imageView_->setContentMode(UIViewContentModeScaleAspectFill);
    imageView_->setClipsToBounds(true);
    imageView_->setAutoresizesSubviews(true);
    addSubview(imageView_);

    selectedButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    selectedButton_->setContentMode(UIViewContentModeTopRight);
    selectedButton_->setImage(UIImage::imageNamed(kSmallSelectedOffImage), UIControlStateNormal);
    selectedButton_->setImage(UIImage::imageNamed(kSmallSelectedOnImage), UIControlStateSelected);
    // The handlers capture a weak pointer, so neither the button nor the notification center keeps
    // the cell alive; a handler that fires after destruction does nothing.
    std::weak_ptr<PBGridCell> weakMe = self<PBGridCell>();
    selectedButton_->addTarget(
        this,
        [weakMe](UIControl&) {
            if (auto me = weakMe.lock()) me->selectionButtonPressed();
        },
        UIControlEventTouchDown);
    // Hidden until displayImage shows it in selection mode.
    selectedButton_->setHidden(true);
    selectedButton_->setFrame(CGRectMake(0, 0, kButtonSide, kButtonSide));
    addSubview(selectedButton_);

    loadingIndicator_ = CPCircularProgressView::initWithFrame(CGRectMake(0, 0, kIndicatorSide, kIndicatorSide));
    loadingIndicator_->setUserInteractionEnabled(false);
    // The ring is drawn thinner and with square ends on system 7 and later.
    if (browser_detail::systemIsAtLeast7()) {
        loadingIndicator_->setThicknessRatio(0.1);
        loadingIndicator_->setRoundedCorners(0);
    } else {
        loadingIndicator_->setThicknessRatio(0.2);
        loadingIndicator_->setRoundedCorners(1);
    }
    addSubview(loadingIndicator_);

    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver(
        this,
        [weakMe](const NSNotification& notification) {
            if (auto me = weakMe.lock()) me->setProgressFromNotification(notification);
        },
        PBPHOTO_PROGRESS_NOTIFICATION, nullptr);
    // Loading-end is posted for every photo; the handler ignores those that are not this cell's
    // photo.
    center->addObserver(
        this,
        [weakMe](const NSNotification& notification) {
            if (auto me = weakMe.lock()) me->handlePBPhotoLoadingDidEndNotification(notification);
        },
        PBPHOTO_LOADING_DID_END_NOTIFICATION, nullptr);
}

void PBGridCell::layoutSubviews() {
    RCCollectionViewCell::layoutSubviews();
    const CGSize size = bounds().size;
    imageView_->setFrame(bounds());
    CGRect ring = loadingIndicator_->frame();
    // Re-centres the ring and pins the button to the top-right corner on each layout, because the
    // flow layout resizes cells after they are created.
    ring.origin = centredOrigin(size, ring.size);
    loadingIndicator_->setFrame(ring);
    CGRect button = selectedButton_->frame();
    // In a 106-point cell a 44-point button sits at x 62.
    button.origin = CGPointMake(size.width - button.size.width, 0);
    selectedButton_->setFrame(button);
}

void PBGridCell::prepareForReuse() {
    // Dropping the old photo means its late loading-end notification no longer matches this cell.
    // Index, selection and mode are not reset here because cellForItemAtIndexPath sets them again.
    photo_.reset();
    gridController_.reset();
    imageView_->setImage(nullptr);
    loadingIndicator_->setProgress(0);
    selectedButton_->setHidden(true);
    hideImageFailure();
    RCCollectionViewCell::prepareForReuse();
}

void PBGridCell::setPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    photo_ = photo;
    // When there is no thumbnail photo, the error image shows at once.
    if (!photo_) {
        showImageFailure();
        return;
    }
    // The ring shows only while the photo has no image yet.
    if (photo_->underlyingImage())
        hideLoadingIndicator();
    else
        showLoadingIndicator();
}

void PBGridCell::setIsSelected(bool selected) {
    // Stores the flag and mirrors it on the button, which shows the on image when selected.
    isSelected_ = selected;
    selectedButton_->setSelected(selected);
}

void PBGridCell::displayImage() {
    imageView_->setImage(photo_ ? photo_->underlyingImage() : nullptr);
    // The button appears only once an image is shown, and only in selection mode.
    selectedButton_->setHidden(!selectionMode_);
    hideImageFailure();
}

void PBGridCell::showLoadingIndicator() {
    // Progress restarts at zero for the new load.
    loadingIndicator_->setProgress(0);
    loadingIndicator_->setHidden(false);
    hideImageFailure();
}

void PBGridCell::hideLoadingIndicator() { loadingIndicator_->setHidden(true); }

void PBGridCell::showImageFailure() {
    // Created lazily and removed entirely by hideImageFailure, so a cell holds at most one error
    // view.
    if (!loadingError_) {
        loadingError_ = UIImageView::initWithImage(browser_detail::errorImage());
        loadingError_->setUserInteractionEnabled(false);
        loadingError_->sizeToFit();
        addSubview(loadingError_);
    }
    hideLoadingIndicator();
    // Clears any earlier image so that only the error image shows.
    imageView_->setImage(nullptr);
    CGRect frame = loadingError_->frame();
    // Re-centred each time because the cell may have changed size since the view was made.
    frame.origin = centredOrigin(bounds().size, frame.size);
    loadingError_->setFrame(frame);
}

void PBGridCell::hideImageFailure() {
    if (!loadingError_) return;
    loadingError_->removeFromSuperview();
    loadingError_.reset();
}

void PBGridCell::selectionButtonPressed() {
    // Toggles the button first, then reports the new state for this cell's index. Without a live
    // controller or browser, only the button changes.
    selectedButton_->setSelected(!selectedButton_->isSelected());
    auto grid = gridController_.lock();
    auto browser = grid ? grid->browser() : nullptr;
    if (browser) browser->setPhotoSelected(selectedButton_->isSelected(), index_);
}

void PBGridCell::setProgressFromNotification(const NSNotification& notification) {
    std::weak_ptr<PBGridCell> weakMe = self<PBGridCell>();
    // Hands the helper only a weak pointer to the cell; the lambda sets the ring's progress from
    // the value it is given.
    browser_detail::showDownloadProgressOnMain(notification, weakMe, [](PBGridCell& cell, float progress) {
        cell.loadingIndicator_->setProgress(progress);
    });
}

void PBGridCell::handlePBPhotoLoadingDidEndNotification(const NSNotification& notification) {
    // Ignores loading-end for other photos, and for any photo once prepareForReuse has cleared
    // photo_.
    if (!photo_ || notification.object().get() != static_cast<NSObject*>(photo_.get())) return;
    if (photo_->underlyingImage())
        displayImage();
    else
        showImageFailure();
    // The ring is hidden in both outcomes.
    hideLoadingIndicator();
}

void PBGridCell::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Dims the thumbnail while it is touched; ended and cancelled both restore full alpha, so
    // dragging off does not leave it dim.
    imageView_->setAlpha(kTouchedAlpha);
    RCCollectionViewCell::touchesBegan(touches, event);
}

void PBGridCell::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    imageView_->setAlpha(1.0);
    RCCollectionViewCell::touchesEnded(touches, event);
}

void PBGridCell::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    imageView_->setAlpha(1.0);
    RCCollectionViewCell::touchesCancelled(touches, event);
}
