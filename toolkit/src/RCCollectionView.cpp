// The collection view's state as layouts and the data model reach it.
#include "toolkit/RCCollectionView.h"

#include "toolkit/RCCollectionReusableView.h"

Class RCCollectionView::objcClass() {
    static Class cls = objc_registerNativeClass<RCCollectionView>("RCCollectionView", NSObject::objcClass());
    return cls;
}

std::shared_ptr<RCCollectionView> RCCollectionView::initWithFrame(CGRect frame,
                                                                  const std::shared_ptr<RCCollectionViewLayout>& layout) {
    objcClass();
    auto cv = std::make_shared<RCCollectionView>();
    cv->frame_ = frame;
    cv->bounds_ = CGRectMake(0, 0, frame.size.width, frame.size.height);
    cv->setCollectionViewLayout(layout);
    cv->collectionViewData_ = RCCollectionViewData::initWithCollectionView(cv, layout);
    return cv;
}

void RCCollectionView::setCollectionViewLayout(const std::shared_ptr<RCCollectionViewLayout>& layout) {
    _layout = layout;
    const auto me = self<RCCollectionView>();
    if (layout) layout->setCollectionView(me);
    collectionViewData_ = RCCollectionViewData::initWithCollectionView(me, layout);
}

void RCCollectionView::setDataSource(const std::shared_ptr<RCCollectionViewDataSource>& dataSource) {
    if (dataSource_.lock() == dataSource) return;
    dataSource_ = dataSource;
}

void RCCollectionView::setDelegate(const std::shared_ptr<RCCollectionViewDelegate>& delegate) { delegate_ = delegate; }

NSInteger RCCollectionView::numberOfSections() const {
    return collectionViewData_ ? collectionViewData_->numberOfSections() : 0;
}

NSInteger RCCollectionView::numberOfItemsInSection(NSInteger section) const {
    return collectionViewData_ ? collectionViewData_->numberOfItemsInSection(section) : 0;
}

void RCCollectionView::invalidateLayout() {
    if (_layout) _layout->invalidateLayout();
    if (collectionViewData_) collectionViewData_->invalidate();
}

void RCCollectionView::setFrame(CGRect frame) {
    if (frame == frame_) return;
    frame_ = frame;
    bounds_.size = frame.size;
    // The layout sees the bounds as they are after the change.
    if (_layout && _layout->shouldInvalidateLayoutForBoundsChange(bounds_)) invalidateLayout();
}

void RCCollectionView::setBounds(CGRect bounds) {
    if (bounds == bounds_) return;
    bounds_ = bounds;
    frame_.size = bounds.size;
    if (_layout && _layout->shouldInvalidateLayoutForBoundsChange(bounds)) invalidateLayout();
}
