// The collection view controller: lazy collection view, placement in the view, first-appearance reload.
#include "toolkit/RCCollectionViewController.h"

#include "toolkit/RCCollectionViewFlowLayout.h"

#include <Foundation/NSException.h>
#include <UIKit/UIScreen.h>

namespace {

// Flexible width and height make the collection view follow the root view's size.
constexpr NSUInteger kFlexibleSize = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;  // 18

}  // namespace

Class RCCollectionViewController::objcClass() {
    static Class cls = objc_registerNativeClass<RCCollectionViewController>(
        "RCCollectionViewController", UIViewController::objcClass());
    return cls;
}

// Uses the layout given by the caller. The nib and coder constructors instead create a default
// flow layout.
RCCollectionViewController::RCCollectionViewController(std::shared_ptr<RCCollectionViewLayout> layout) : layout_(std::move(layout)) {
    objcClass();
}

RCCollectionViewController::RCCollectionViewController(const std::string& nibName)
    : UIViewController(nibName), layout_(RCCollectionViewFlowLayout::init()) {
    objcClass();
}

RCCollectionViewController::RCCollectionViewController(const NSCoder& coder)
    : UIViewController(coder), layout_(RCCollectionViewFlowLayout::init()) {
    objcClass();
}

void RCCollectionViewController::adopt(const std::shared_ptr<RCCollectionView>& cv) {
    const auto me = self<RCCollectionViewController>();
    // Overwrites any delegate or data source the collection view already has, using a shared
    // pointer to this controller.
    cv->setDelegate(me);
    cv->setDataSource(me);
}

std::shared_ptr<RCCollectionView> RCCollectionViewController::collectionView() {
    if (!collectionView_) {
        // Created lazily with the main screen's bounds and layout_.
        collectionView_ = RCCollectionView::initWithFrame(UIScreen::mainScreen()->bounds(), layout_);
        adopt(collectionView_);
        // If the view is not loaded yet, placement is left to viewDidLoad. If it is loaded, the
        // grid is added here, filling the root, unless it already is the root.
        if (isViewLoaded()) {
            const auto root = view();
            if (root != collectionView_) {
                root->addSubview(collectionView_);
                collectionView_->setFrame(root->bounds());
                collectionView_->setAutoresizingMask(kFlexibleSize);
            }
        }
    }
    return collectionView_;
}

void RCCollectionViewController::loadView() {
    UIViewController::loadView();
    if (const auto loaded = std::dynamic_pointer_cast<RCCollectionView>(view())) {
        // The interface file's root is the grid: it moves into a plain view of its size (viewDidLoad puts it there).
        collectionView_ = loaded;
        setView(UIView::initWithFrame(loaded->bounds()));
        loaded->setAutoresizingMask(kFlexibleSize);
    }
    const auto me = self<RCCollectionViewController>();
    // A grid taken from the interface file, or created earlier by collectionView(), only gets the
    // controller for the roles it has no object for, so objects set in the interface file are
    // kept.
    if (collectionView_) {
        if (!collectionView_->delegate()) collectionView_->setDelegate(me);
        if (!collectionView_->dataSource()) collectionView_->setDataSource(me);
    } else {
        // With no grid yet, a new one is sized to the root view's bounds and adopts the controller
        // in both roles.
        collectionView_ = RCCollectionView::initWithFrame(view()->bounds(), layout_);
        adopt(collectionView_);
    }
}

void RCCollectionViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Fallback root with a zero rect when no view was loaded.
    if (!isViewLoaded()) setView(UIView::initWithFrame(CGRectZero));
    const auto root = view();
    // collectionView() creates the grid here if loadView did not.
    const auto cv = collectionView();
    // Guards against adding the root view to itself when the grid is the root.
    if (root != cv) {
        root->addSubview(cv);
        cv->setFrame(root->bounds());
        cv->setAutoresizingMask(kFlexibleSize);
    }
}

void RCCollectionViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Reloads only on the first appearance. The flag is cleared even when no grid exists yet, so
    // that case never gets this reload later.
    if (flags_ & kAppearsFirstTime) {
        if (collectionView_) collectionView_->reloadData();
        flags_ &= ~kAppearsFirstTime;
    }
    if (clearsSelectionOnViewWillAppear() && collectionView_) {
        // Each selected item is deselected with the same animated flag as the appearance.
        for (const auto& path : collectionView_->indexPathsForSelectedItems()) collectionView_->deselectItemAtIndexPath(path, animated);
    }
}

std::shared_ptr<RCCollectionViewCell> RCCollectionViewController::cellForItemAtIndexPath(RCCollectionView&, const NSIndexPath&) {
    // Raises the unrecognized-selector exception as the default behaviour, so a controller acting
    // as data source has to override this method.
    NSException::raise(NSInvalidArgumentException, "-[%@ collectionView:cellForItemAtIndexPath:]: unrecognized selector sent to instance %p",
                       className(), static_cast<const void*>(this));
}
