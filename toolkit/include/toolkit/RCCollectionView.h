// A scrolling grid: its data source says how many items there are and makes their cells, its layout
// says where every element goes, and the view keeps views only for what lies in its bounds, recycling
// the others through reuse queues. Selection, highlight and touch follow the delegate's consent; items
// and sections are inserted, deleted, reloaded and moved with animation; layouts can be switched.
//
//   auto cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), RCCollectionViewFlowLayout::init());
//   cv->registerClass(RCRegisterViewClass<ThumbCell>("ThumbCell", RCCollectionViewCell::objcClass()), "GridCell");
//   cv->setDataSource(photos);  cv->setDelegate(photos);
//   cv->layoutIfNeeded();                                     // cells for the visible rect
//   cv->performBatchUpdates([&] { cv->insertItemsAtIndexPaths({NSIndexPath::indexPathForItem(0, 0)}); }, nullptr);
//
// The view is its own scroll-view delegate and passes scroll events on to its delegate. Neither the data
// source nor the delegate is owned. Programming errors (unregistered identifiers, contradictory scroll
// positions, inconsistent batch updates) raise NSInvalidArgumentException. Main thread only.
#pragma once

#include "toolkit/RCCollectionReusableView.h"
#include "toolkit/RCCollectionViewData.h"
#include "toolkit/RCCollectionViewItemKey.h"
#include "toolkit/RCCollectionViewLayout.h"
#include "toolkit/RCCollectionViewProtocols.h"
#include "toolkit/RCCollectionViewUpdateItem.h"

#include <Foundation/NSObject.h>
#include <CoreGraphics/CGGeometry.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScrollView.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// One vertical and one horizontal choice, or'ed.
using RCCollectionViewScrollPosition = NSUInteger;
inline constexpr RCCollectionViewScrollPosition RCCollectionViewScrollPositionNone = 0;
inline constexpr RCCollectionViewScrollPosition RCCollectionViewScrollPositionTop = 1;
inline constexpr RCCollectionViewScrollPosition RCCollectionViewScrollPositionCenteredVertically = 2;
inline constexpr RCCollectionViewScrollPosition RCCollectionViewScrollPositionBottom = 4;
inline constexpr RCCollectionViewScrollPosition RCCollectionViewScrollPositionLeft = 8;
inline constexpr RCCollectionViewScrollPosition RCCollectionViewScrollPositionCenteredHorizontally = 16;
inline constexpr RCCollectionViewScrollPosition RCCollectionViewScrollPositionRight = 32;

// The batch update in progress: the data before and after it and the global index maps between them.
// A map entry is NSNotFound where an item has no counterpart.
struct RCCollectionViewUpdate {
    std::shared_ptr<RCCollectionViewData> oldModel;
    std::shared_ptr<RCCollectionViewData> newModel;
    std::vector<NSInteger> oldToNewIndexMap;
    std::vector<NSInteger> newToOldIndexMap;
};

using RCVisibleViewsDict = std::unordered_map<RCCollectionViewItemKey, std::shared_ptr<RCCollectionReusableView>>;
// A nib registered for cells or supplementary views: its first top-level object is the view.
using RCNib = std::shared_ptr<UINib>;
inline constexpr const char* UINibExternalObjects = "UINibExternalObjects";

// The collection view's companion: state beyond its fixed fields, attached as an associated object.
class RCCollectionViewExt : public NSObject {
public:
    std::weak_ptr<RCCollectionViewDelegate> collectionViewDelegate;  // not retained
    std::shared_ptr<RCCollectionViewLayout> nibLayout;
    // Reuse identifier (or "kind/identifier") to the external objects handed to that nib.
    std::map<std::string, std::shared_ptr<NSDictionary>> nibCellsExternalObjects;
    std::map<std::string, std::shared_ptr<NSDictionary>> supplementaryViewsExternalObjects;
    // The item the current touch went down on, and the item under the finger now.
    std::optional<NSIndexPath> touchingIndexPath;
    std::optional<NSIndexPath> currentIndexPath;
};

class RCCollectionView : public UIScrollView, public UIScrollViewDelegate {
public:
    explicit RCCollectionView(CGRect frame = CGRectZero);
    ~RCCollectionView() override;

    // ---- Set-up (RCCollectionView.cpp)
    // A view of the frame over `layout` (may be null), its own scroll-view delegate, with a fresh data object.
    static std::shared_ptr<RCCollectionView> initWithFrame(CGRect frame, const std::shared_ptr<RCCollectionViewLayout>& layout);
    static std::shared_ptr<RCCollectionView> initWithFrame(CGRect frame) { return initWithFrame(frame, nullptr); }
    // A view from a keyed archive: the scroll view's keys, then the layout under "UICollectionLayout" (kept
    // for awakeFromNib), the nibs by reuse identifier or key under "UICollectionViewCellNibDict" and
    // "UICollectionViewSupplementaryViewNibDict", and their external objects under
    // "UICollectionViewCellPrototypeNibExternalObjects" and
    // "UICollectionViewSupplementaryViewPrototypeNibExternalObjects". No layout or data object is installed
    // yet. Null when the archive is damaged or names a layout or nib this program does not have
    // (coder.error() says why).
    static std::shared_ptr<RCCollectionView> initWithCoder(const NSCoder& coder);
    // Installs the layout from an interface file, if one was decoded.
    void awakeFromNib() override;

    const std::shared_ptr<RCCollectionViewLayout>& collectionViewLayout() const { return _layout; }
    // setCollectionViewLayout:animated: with NO.
    void setCollectionViewLayout(const std::shared_ptr<RCCollectionViewLayout>& layout) { setCollectionViewLayout(layout, false); }
    // Switches to another layout, animated (0.3 s, the centre item kept in view) once the view has been laid out.
    void setCollectionViewLayout(const std::shared_ptr<RCCollectionViewLayout>& layout, bool animated);

    std::shared_ptr<RCCollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Records which optional operations the data source answers; the same object again does nothing.
    void setDataSource(const std::shared_ptr<RCCollectionViewDataSource>& dataSource);
    std::shared_ptr<RCCollectionViewDelegate> delegate() const;
    // Records, once, which optional operations the delegate answers.
    void setDelegate(const std::shared_ptr<RCCollectionViewDelegate>& delegate);
    std::shared_ptr<RCCollectionViewExt> extVars() const;

    const std::shared_ptr<UIView>& backgroundView() const { return _backgroundView; }
    // Kept behind everything, fixed to the visible rect.
    void setBackgroundView(const std::shared_ptr<UIView>& view);
    bool allowsSelection() const { return flag(kAllowsSelection); }
    void setAllowsSelection(bool allows) { setFlag(kAllowsSelection, allows); }
    bool allowsMultipleSelection() const { return flag(kAllowsMultipleSelection); }
    // Turning it off leaves exactly one item selected (deselecting the others with notification).
    void setAllowsMultipleSelection(bool allows);

    const std::shared_ptr<RCCollectionViewData>& collectionViewData() const { return collectionViewData_; }
    NSInteger numberOfSections() const;
    NSInteger numberOfItemsInSection(NSInteger section) const;
    // Invalidates the layout and the data object.
    void invalidateLayout();

    // Registration; later registrations under a key replace earlier ones, and a nib wins over a class.
    void registerClass(Class cellClass, const std::string& identifier);
    void registerClass(Class viewClass, const std::string& elementKind, const std::string& identifier);
    void registerNib(const RCNib& nib, const std::string& identifier);
    void registerNib(const RCNib& nib, const std::string& elementKind, const std::string& identifier);

    // The most recently queued cell of the identifier, else a new one of the registered nib or class,
    // with the layout's attributes for the path applied. Raises NSInvalidArgumentException "Class not
    // registered for identifier %@" when nothing is registered.
    std::shared_ptr<RCCollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                                const NSIndexPath& indexPath);
    // The same for a supplementary view ("Class not registered for kind/identifier %@"); attributes are
    // not applied here. Null when a view must be made and the layout gives no attributes for it.
    std::shared_ptr<RCCollectionReusableView> dequeueReusableSupplementaryViewOfKind(const std::string& elementKind,
                                                                                  const std::string& identifier,
                                                                                  const NSIndexPath& indexPath);
    // A decoration view of the kind, from its queue or from the layout's registry, attributes applied.
    std::shared_ptr<RCCollectionReusableView> dequeueReusableOrCreateDecorationViewOfKind(const std::string& elementKind,
                                                                                       const NSIndexPath& indexPath);

    // Drops every visible view and the selection; the next layout pass rebuilds. Ignored while suspended.
    void reloadData();
    void suspendReloads() { ++_reloadingSuspendedCount; }
    void resumeReloads() { if (_reloadingSuspendedCount > 0) --_reloadingSuspendedCount; }
    int32_t reloadingSuspendedCount() const { return _reloadingSuspendedCount; }

    // "<UIScrollView ...> collection view layout: <layout>"
    std::string description() const override;

    // ---- Scroll-view events, passed on to the delegate when it answers them (RCCollectionView.cpp).
    bool scrollViewDidScroll(UIScrollView&) override;
    bool scrollViewDidZoom(UIScrollView&) override;
    bool scrollViewWillBeginDragging(UIScrollView&) override;
    // The target becomes the layout's choice before the delegate sees it (with or without a delegate).
    bool scrollViewWillEndDragging(UIScrollView&, CGPoint velocity, CGPoint* targetContentOffset) override;
    bool scrollViewDidEndDragging(UIScrollView&, bool decelerate) override;
    bool scrollViewWillBeginDecelerating(UIScrollView&) override;
    bool scrollViewDidEndDecelerating(UIScrollView&) override;
    bool scrollViewDidEndScrollingAnimation(UIScrollView&) override;
    std::optional<std::shared_ptr<UIView>> viewForZoomingInScrollView(UIScrollView&) override;
    bool scrollViewWillBeginZooming(UIScrollView&, const std::shared_ptr<UIView>& view) override;
    bool scrollViewDidEndZooming(UIScrollView&, const std::shared_ptr<UIView>& view, CGFloat scale) override;
    // YES unless the delegate says otherwise.
    bool scrollViewShouldScrollToTop(UIScrollView&);
    void scrollViewDidScrollToTop(UIScrollView&);

    // ---- Layout pass, visible views and queries (RCCollectionView+Visible.cpp)
    void layoutSubviews() override;
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    // Brings the visible map in line with the layout's elements in the bounds.
    void updateVisibleCellsNow(bool now);
    std::shared_ptr<RCCollectionViewCell> createPreparedCellForItemAtIndexPath(
        const NSIndexPath& indexPath, const std::shared_ptr<RCCollectionViewLayoutAttributes>& attributes);
    std::shared_ptr<RCCollectionReusableView> createPreparedSupplementaryViewForElementOfKind(
        const std::string& kind, const NSIndexPath& indexPath,
        const std::shared_ptr<RCCollectionViewLayoutAttributes>& attributes);
    void reuseCell(const std::shared_ptr<RCCollectionReusableView>& cell);
    void reuseSupplementaryView(const std::shared_ptr<RCCollectionReusableView>& view);
    void reuseDecorationView(const std::shared_ptr<RCCollectionReusableView>& view);
    // Inserts a new visible view and restores the z-order (zIndex >= 1 in front, highest last).
    void addControlledSubview(const std::shared_ptr<RCCollectionReusableView>& view);

    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& indexPath) const;
    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForSupplementaryElementOfKind(
        const std::string& kind, const NSIndexPath& indexPath) const;
    // Index path of an interactive visible cell containing the point (content coordinates); never a
    // header or footer.
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point) const;
    std::optional<NSIndexPath> indexPathForCell(const std::shared_ptr<RCCollectionViewCell>& cell) const;
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(const NSIndexPath& indexPath) const;
    // Visible cells whose frame meets the bounds; allCells also those outside.
    std::vector<std::shared_ptr<RCCollectionViewCell>> visibleCells() const;
    std::vector<std::shared_ptr<RCCollectionViewCell>> allCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleItems() const;
    // Ascending order.
    std::vector<NSIndexPath> indexPathsForSelectedItems() const;

    // Lays out, then scrolls the item's frame to the position; an item without attributes is ignored.
    void scrollToItemAtIndexPath(const NSIndexPath& indexPath, RCCollectionViewScrollPosition scrollPosition, bool animated);
    // The rect to scroll to; raises NSInvalidArgumentException for two vertical or two horizontal choices.
    CGRect makeRect(CGRect rect, RCCollectionViewScrollPosition scrollPosition) const;

    // ---- Selection, highlight and touch (RCCollectionView+Selection.cpp)
    void selectItemAtIndexPath(const NSIndexPath& indexPath, bool animated, RCCollectionViewScrollPosition scrollPosition) {
        selectItemAtIndexPath(indexPath, animated, scrollPosition, false);
    }
    void selectItemAtIndexPath(const NSIndexPath& indexPath, bool animated, RCCollectionViewScrollPosition scrollPosition,
                               bool notifyDelegate);
    void deselectItemAtIndexPath(const NSIndexPath& indexPath, bool animated) { deselectItemAtIndexPath(indexPath, animated, false); }
    void deselectItemAtIndexPath(const NSIndexPath& indexPath, bool animated, bool notifyDelegate);
    bool highlightItemAtIndexPath(const NSIndexPath& indexPath, bool animated, RCCollectionViewScrollPosition scrollPosition,
                                  bool notifyDelegate);
    bool unhighlightItemAtIndexPath(const NSIndexPath& indexPath, bool animated, bool notifyDelegate) {
        return unhighlightItemAtIndexPath(indexPath, animated, notifyDelegate, false);
    }
    bool unhighlightItemAtIndexPath(const NSIndexPath& indexPath, bool animated, bool notifyDelegate, bool shouldCheckHighlight);
    void userSelectedItemAtIndexPath(const NSIndexPath& indexPath);
    // Shows every selected item's visible cell as selected again.
    void cellTouchCancelled();
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // ---- Batch updates (RCCollectionView+Updates.cpp). Outside a batch each call applies at once.
    void insertSections(const NSIndexSet& sections);
    void deleteSections(const NSIndexSet& sections);
    void reloadSections(const NSIndexSet& sections);
    void moveSection(NSInteger section, NSInteger newSection);
    void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    void moveItemAtIndexPath(const NSIndexPath& indexPath, const NSIndexPath& newIndexPath);
    // Runs updates (may be null) as one batch, animated over 0.3 s; completion (may be null) gets the
    // finished flag when that batch's animation ends. Raises NSInvalidArgumentException, before anything
    // changes on screen, when the recorded updates do not fit the data source's new counts.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool finished)> completion);
    // Null outside a batch update.
    const std::shared_ptr<const RCCollectionViewUpdate>& currentUpdate() const { return _update; }

    const RCVisibleViewsDict& visibleViewsDict() const { return _allVisibleViewsDict; }
    CGRect visibleBoundRects() const { return bounds(); }

    // Flag bits of _collectionViewFlags.
    enum Flag : uint32_t {
        kDelegateShouldHighlight = 1u << 0,
        kDelegateDidHighlight = 1u << 1,
        kDelegateDidUnhighlight = 1u << 2,
        kDelegateShouldSelect = 1u << 3,
        kDelegateShouldDeselect = 1u << 4,
        kDelegateDidSelect = 1u << 5,
        kDelegateDidDeselect = 1u << 6,
        kDelegateSupportsMenus = 1u << 7,
        kDelegateDidEndDisplayingCell = 1u << 8,
        kDelegateDidEndDisplayingSupplementaryView = 1u << 9,
        kDataSourceNumberOfSections = 1u << 10,
        kDataSourceViewForSupplementaryElement = 1u << 11,
        kScheduledUpdateVisibleCells = 1u << 13,
        kScheduledUpdateVisibleCellLayoutAttributes = 1u << 14,
        kAllowsSelection = 1u << 15,
        kAllowsMultipleSelection = 1u << 16,
        kUpdating = 1u << 17,
        kFadeCellsForBoundsChange = 1u << 18,
        kUpdatingLayout = 1u << 19,
        kDoneFirstLayout = 1u << 24,
    };
    bool flag(Flag f) const { return (_collectionViewFlags & f) != 0; }

    static Class objcClass();

protected:
    void setFlag(Flag f, bool on) { _collectionViewFlags = on ? (_collectionViewFlags | f) : (_collectionViewFlags & ~f); }

    std::shared_ptr<RCCollectionViewLayout> _layout;
    std::shared_ptr<const RCCollectionViewUpdate> _update;
    RCVisibleViewsDict _allVisibleViewsDict;

private:
    using ReuseQueues = std::unordered_map<std::string, std::vector<std::shared_ptr<RCCollectionReusableView>>>;
    using UpdateList = std::vector<std::shared_ptr<RCCollectionViewUpdateItem>>;
    struct AnimationRecord {
        std::shared_ptr<RCCollectionReusableView> view;
        std::shared_ptr<RCCollectionViewLayoutAttributes> previousLayoutInfos;
        std::shared_ptr<RCCollectionViewLayoutAttributes> newLayoutInfos;
    };

    void commonSetup();
    void decodeNibKeys(const NSCoder& coder);
    bool delegateForwards(const char* selector) const;
    std::shared_ptr<RCCollectionViewDelegate> notifiedDelegate(bool notify, Flag f) const;
    void queueReusableView(const std::shared_ptr<RCCollectionReusableView>& view, ReuseQueues& queue, const std::string& key);
    std::shared_ptr<NSObject> instantiateNib(const RCNib& nib, const std::shared_ptr<NSDictionary>& externalObjects);
    void retireView(const RCCollectionViewItemKey& key, const std::shared_ptr<RCCollectionReusableView>& view);
    std::optional<NSIndexPath> touchLocationItem(const UITouchSet& touches);
    bool cellIsSelectedVisible(const NSIndexPath& indexPath) const;

    // Batch updates.
    UpdateList* arrayForUpdateAction(RCCollectionUpdateAction action);
    void updateSections(const NSIndexSet& sections, RCCollectionUpdateAction action);
    void updateRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, RCCollectionUpdateAction action);
    void setupCellAnimations();
    void endItemAnimations();
    void updateWithItems(const UpdateList& items);
    void prepareLayoutForUpdates();
    void discardRecordedUpdates();

    std::weak_ptr<RCCollectionViewDataSource> dataSource_;
    std::shared_ptr<RCCollectionViewData> collectionViewData_;
    std::shared_ptr<UIView> _backgroundView;
    std::set<NSIndexPath> _indexPathsForSelectedItems;
    std::set<NSIndexPath> _indexPathsForHighlightedItems;
    ReuseQueues _cellReuseQueues, _supplementaryViewReuseQueues, _decorationViewReuseQueues;
    std::map<std::string, Class> _cellClassDict, _supplementaryViewClassDict;
    std::map<std::string, RCNib> _cellNibDict, _supplementaryViewNibDict;
    int32_t _reloadingSuspendedCount = 0;
    uint32_t _collectionViewFlags = 0;
    UpdateList _insertItems, _deleteItems, _reloadItems, _moveItems;
    UpdateList _originalInsertItems, _originalDeleteItems;
    int32_t _updateCount = 0;
    std::function<void(bool)> _updateCompletionHandler;
    // Reserve that keeps the instance size fixed for the start-up aliasing; never read or written.
    [[maybe_unused]] unsigned char filler_[200] = {};
};
