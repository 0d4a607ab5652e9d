// The browser's thumbnail grid: a collection view of square cells whose columns, margin and gutter
// follow the device and the orientation; a tap makes the photo the browser's current one.
//
//   auto grid = PBGridViewController::init();
//   grid->setBrowser(browser);  grid->setInitialContentOffset(offset);
//   browser->addChildViewController(grid);  browser->view()->addSubview(grid->view());
//
// Main thread only. The browser is not retained; cells hold their grid weakly.
#pragma once

#include "browser/CPCircularProgressView.h"
#include "browser/PBPhoto.h"

#include <CoreGraphics/CGGeometry.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIImageView.h>
#include <toolkit/RCCollectionReusableView.h>
#include <toolkit/RCCollectionViewController.h>
#include <toolkit/RCCollectionViewFlowLayout.h>

#include <cfloat>
#include <memory>

class PBPhotoBrowser;

// initialContentOffset's y when no offset is set.
inline constexpr CGFloat PBGridContentOffsetNotSet = DBL_MAX;

// The numbers a grid is laid out with, per device; pure so that they are checked without a view.
struct PBGridLayoutNumbers {
    CGFloat columns, columnsL, margin, gutter, marginL, gutterL;
    // iPad: 6/8 columns; a phone 480 points high: 3/4; any other phone: 3/5.
    static PBGridLayoutNumbers forDevice(bool isPad, CGFloat screenHeight);
    // The square side: floor((width - gutter (columns - 1) - 2 margin) / columns) in single precision;
    // 0 for a width that leaves no room.
    static CGFloat itemSide(CGFloat width, CGFloat columns, CGFloat margin, CGFloat gutter);
};

// The collection view's delegate is a small companion the grid owns, which passes every question on to
// the grid: the grid is already a collection-view delegate through its controller base, and being a
// flow-layout delegate as well would make it two of them.
class PBGridViewController : public RCCollectionViewController {
public:
    static constexpr const char* kReuseIdentifier = "GridCell";

    PBGridViewController();
    static std::shared_ptr<PBGridViewController> init() { return std::make_shared<PBGridViewController>(); }
    static Class objcClass();  // "PBGridViewController"

    std::shared_ptr<PBPhotoBrowser> browser() const { return browser_.lock(); }
    void setBrowser(const std::shared_ptr<PBPhotoBrowser>& browser) { browser_ = browser; }
    bool selectionMode() const { return selectionMode_; }
    void setSelectionMode(bool on) { selectionMode_ = on; }
    CGPoint initialContentOffset() const { return initialContentOffset_; }
    void setInitialContentOffset(CGPoint offset) { initialContentOffset_ = offset; }
    const PBGridLayoutNumbers& layoutNumbers() const { return numbers_; }

    // Values for the current interface orientation (portrait for 1 and 2, landscape otherwise).
    CGFloat getColumns() const;
    CGFloat getMargin() const;
    CGFloat getGutter() const;
    // Top inset below the navigation bar.
    void performLayout();

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation orientation, NSTimeInterval duration) override;

    NSInteger numberOfItemsInSection(RCCollectionView&, NSInteger) override;
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView& collectionView, const NSIndexPath& indexPath) override;
    bool didSelectItemAtIndexPath(RCCollectionView&, const NSIndexPath& indexPath) override;
    bool didEndDisplayingCell(RCCollectionView&, const std::shared_ptr<RCCollectionViewCell>& cell, const NSIndexPath&) override;
    // The flow layout's questions (collectionView:layout:...).
    CGSize sizeForItemAtIndexPath(RCCollectionView& collectionView, RCCollectionViewLayout&, const NSIndexPath&) const;
    CGFloat minimumInteritemSpacingForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) const { return getGutter(); }
    CGFloat minimumLineSpacingForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) const { return getGutter(); }
    UIEdgeInsets insetForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) const;

private:
    class Delegate;
    bool isPortrait() const;
    std::shared_ptr<Delegate> delegate_;
    PBGridLayoutNumbers numbers_;
    bool selectionMode_ = false;
    std::weak_ptr<PBPhotoBrowser> browser_;
    CGPoint initialContentOffset_ = CGPointMake(0, PBGridContentOffsetNotSet);
};

class PBGridCell : public RCCollectionViewCell {
public:
    using RCCollectionViewCell::RCCollectionViewCell;
    ~PBGridCell() override;
    static Class objcClass();  // "PBGridCell"

    std::shared_ptr<PBPhotoProtocol> photo() const { return photo_; }
    // With a photo: showing when it has its image, else loading; without one: failed.
    void setPhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    std::shared_ptr<PBGridViewController> gridController() const { return gridController_.lock(); }
    void setGridController(const std::shared_ptr<PBGridViewController>& grid) { gridController_ = grid; }
    bool selectionMode() const { return selectionMode_; }
    // Shows at the next displayImage.
    void setSelectionMode(bool on) { selectionMode_ = on; }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    NSUInteger index() const { return index_; }
    void setIndex(NSUInteger index) { index_ = index; }

    void displayImage();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void showImageFailure();
    void hideImageFailure();
    void selectionButtonPressed();
    // Any thread: the ring moves on the main thread, and only for this cell's photo.
    void setProgressFromNotification(const NSNotification& notification);
    void handlePBPhotoLoadingDidEndNotification(const NSNotification& notification);

    void didInitWithFrame() override;
    void layoutSubviews() override;
    void prepareForReuse() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // The parts, for tests.
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }
    std::shared_ptr<UIImageView> loadingError() const { return loadingError_; }
    std::shared_ptr<CPCircularProgressView> loadingIndicator() const { return loadingIndicator_; }
    std::shared_ptr<UIButton> selectedButton() const { return selectedButton_; }

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIImageView> loadingError_;
    std::shared_ptr<CPCircularProgressView> loadingIndicator_;
    std::shared_ptr<UIButton> selectedButton_;
    bool selectionMode_ = false;
    bool isSelected_ = false;
    std::weak_ptr<PBGridViewController> gridController_;
    NSUInteger index_ = 0;
    std::shared_ptr<PBPhotoProtocol> photo_;
};
