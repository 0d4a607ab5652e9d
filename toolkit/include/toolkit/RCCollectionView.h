// The collection view as its layouts and data model see it: data source, delegate, layout, data object,
// bounds, the update in progress and the views on screen.
//
//   auto cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), RCCollectionViewFlowLayout::init());
//   cv->setDataSource(photos);
//   auto cells = cv->collectionViewData()->layoutAttributesForElementsInRect(cv->bounds());
//
// Neither the data source nor the delegate is owned. Geometry (frame, bounds, the needs-layout mark) is
// held here in plain form; the scrolling view behaviour, reuse queues, selection and batch updates
// build on this class.
#pragma once

#include "toolkit/RCCollectionViewData.h"
#include "toolkit/RCCollectionViewItemKey.h"
#include "toolkit/RCCollectionViewLayout.h"
#include "toolkit/RCCollectionViewProtocols.h"

#include <Foundation/NSObject.h>
#include <CoreGraphics/CGGeometry.h>

#include <memory>
#include <unordered_map>
#include <vector>

class RCCollectionReusableView;

// The batch update in progress: the data before and after it and the global index maps between them.
// A map entry is NSNotFound where an item has no counterpart.
struct RCCollectionViewUpdate {
    std::shared_ptr<RCCollectionViewData> oldModel;
    std::shared_ptr<RCCollectionViewData> newModel;
    std::vector<NSInteger> oldToNewIndexMap;
    std::vector<NSInteger> newToOldIndexMap;
};

using RCVisibleViewsDict = std::unordered_map<RCCollectionViewItemKey, std::shared_ptr<RCCollectionReusableView>>;

class RCCollectionView : public NSObject {
public:
    RCCollectionView() = default;
    ~RCCollectionView() override = default;

    // A view of the given frame using `layout` (may be null), with a fresh data object.
    static std::shared_ptr<RCCollectionView> initWithFrame(CGRect frame,
                                                           const std::shared_ptr<RCCollectionViewLayout>& layout);
    static std::shared_ptr<RCCollectionView> initWithFrame(CGRect frame) { return initWithFrame(frame, nullptr); }

    const std::shared_ptr<RCCollectionViewLayout>& collectionViewLayout() const { return _layout; }
    // Installs the layout without animation: the layout learns its view and a new data object is made.
    void setCollectionViewLayout(const std::shared_ptr<RCCollectionViewLayout>& layout);

    std::shared_ptr<RCCollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Setting the same data source again does nothing.
    void setDataSource(const std::shared_ptr<RCCollectionViewDataSource>& dataSource);
    std::shared_ptr<RCCollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<RCCollectionViewDelegate>& delegate);

    const std::shared_ptr<RCCollectionViewData>& collectionViewData() const { return collectionViewData_; }
    // Answered from the data object, not from the data source directly.
    NSInteger numberOfSections() const;
    NSInteger numberOfItemsInSection(NSInteger section) const;
    // Invalidates the layout and the data object.
    void invalidateLayout();

    // The update in progress; null outside a batch update.
    const std::shared_ptr<const RCCollectionViewUpdate>& currentUpdate() const { return _update; }
    // The views on screen by element key.
    const RCVisibleViewsDict& visibleViewsDict() const { return _allVisibleViewsDict; }
    // The visible rect: the current bounds.
    CGRect visibleBoundRects() const { return bounds(); }

    CGRect frame() const { return frame_; }
    // A changed frame resizes the bounds; the layout is then asked whether the change invalidates it.
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    // A changed bounds rect (origin included) is stored, then the layout is asked with it whether the
    // change invalidates it.
    virtual void setBounds(CGRect bounds);
    virtual void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }

    static Class objcClass();

protected:
    std::shared_ptr<RCCollectionViewLayout> _layout;
    std::shared_ptr<const RCCollectionViewUpdate> _update;
    RCVisibleViewsDict _allVisibleViewsDict;

private:
    std::weak_ptr<RCCollectionViewDataSource> dataSource_;
    std::weak_ptr<RCCollectionViewDelegate> delegate_;
    std::shared_ptr<RCCollectionViewData> collectionViewData_;
    CGRect frame_{};
    CGRect bounds_{};
    bool needsLayout_ = false;
};
