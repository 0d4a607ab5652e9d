// The layout pass: views for the elements in the bounds, reuse of the ones that left, z-order,
// queries and scrolling to an item.
#include "toolkit/RCCollectionView.h"

#include <Foundation/NSException.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>
#include <QuartzCore/CATransition.h>

#include <algorithm>
#include <unordered_set>

namespace {

// Builds the supplementary queue key as kind, a slash, then the reuse identifier, with an empty
// kind when the view has no attributes; a view of kind "header" with identifier "H" gets
// "header/H".
std::string supplementaryReuseKey(const RCCollectionReusableView& view) {
    const auto& attributes = view.layoutAttributes();
    return (attributes ? attributes->representedElementKind() : std::string()) + "/" + view.reuseIdentifier();
}

}  // namespace

// ---- Geometry changes

void RCCollectionView::setFrame(CGRect frame) {
    // Returning on an unchanged frame means the layout is not asked again and the fade flag is not
    // set.
    if (frame == this->frame()) return;
    UIScrollView::setFrame(frame);
    // The layout is asked about the bounds after the superclass has applied the frame, so it
    // judges the new size; the flag makes the next layoutSubviews cross-fade instead of animating
    // each view.
    if (_layout && _layout->shouldInvalidateLayoutForBoundsChange(bounds())) {
        invalidateLayout();
        setFlag(kFadeCellsForBoundsChange, true);
    }
}

// Scrolling moves the bounds origin, so this runs on every scroll step and the layout decides
// whether that needs a new layout.
void RCCollectionView::setBounds(CGRect bounds) {
    if (bounds == this->bounds()) return;
    UIScrollView::setBounds(bounds);
    // Asked on every change, scrolling included.
    if (_layout && _layout->shouldInvalidateLayoutForBoundsChange(bounds)) {
        invalidateLayout();
        setFlag(kFadeCellsForBoundsChange, true);
    }
}

// ---- Layout pass

void RCCollectionView::layoutSubviews() {
    // The order is: start the fade, validate the layout for the current bounds, rebuild views with
    // implicit animations off, fix the content size, and place the background.
    UIScrollView::layoutSubviews();
    const bool fade = flag(kFadeCellsForBoundsChange);
    if (fade) {
        // One cross-fade of the whole layer in place of every view's own implicit animation.
        auto transition = CATransition::animation();
        transition->type = kCATransitionFade;
        transition->setDuration(0.25);
        transition->setTimingFunction(kCAMediaTimingFunctionEaseInEaseOut);
        // Adding under a fixed key replaces a fade still running on the layer, so quick bounds
        // changes never stack transitions.
        layer()->addAnimation(transition, "rotationAnimation");
    }
    // The layout data must be valid for these bounds before updateVisibleCellsNow asks it for
    // attributes.
    if (collectionViewData_) collectionViewData_->validateLayoutInRect(bounds());
    if (fade) {
        // With actions disabled, frame changes from applying attributes are not animated one by
        // one; the layer fade covers them.
        CATransaction::begin();
        CATransaction::setDisableActions(true);
    }
    // While kUpdatingLayout is set, views are not rebuilt in this first pass.
    if (!flag(kUpdatingLayout)) updateVisibleCellsNow(true);
    if (fade) CATransaction::commit();

    // With no layout data the content rect is zero, so the content size is reset to zero.
    const CGRect content = collectionViewData_ ? collectionViewData_->collectionViewContentRect() : CGRectZero;
    // A new content size triggers another validate and view update; this second pass runs outside
    // the transaction and without the kUpdatingLayout check.
    if (contentSize().width != content.size.width || contentSize().height != content.size.height) {
        setContentSize(content.size);
        if (collectionViewData_) collectionViewData_->validateLayoutInRect(bounds());
        updateVisibleCellsNow(true);
    }
    if (_backgroundView) {
        const CGPoint offset = contentOffset();
        // Placing the background at the content offset with the bounds size keeps it fixed on
        // screen while the content scrolls.
        _backgroundView->setFrame(CGRectMake(offset.x, offset.y, bounds().size.width, bounds().size.height));
    }
    // The fade flag is cleared here, so each bounds change that invalidates the layout fades only
    // once.
    setFlag(kFadeCellsForBoundsChange, false);
    setFlag(kDoneFirstLayout, true);
}

void RCCollectionView::updateVisibleCellsNow(bool) {
    if (!collectionViewData_) return;
    // Only elements whose attributes fall in the current bounds get views.
    const auto attributesList = collectionViewData_->layoutAttributesForElementsInRect(bounds());
    // An empty answer never clears the screen; reloadData does.
    if (!attributesList || attributesList->empty()) return;

    // Keys for every element in the answer; any tracked view whose key is absent is retired below.
    std::unordered_set<RCCollectionViewItemKey> wanted;
    for (const auto& attributes : *attributesList) {
        if (!attributes) continue;
        const auto key = RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(*attributes);
        wanted.insert(key);
        std::shared_ptr<RCCollectionReusableView> view;
        const auto it = _allVisibleViewsDict.find(key);
        // A view already shown for this key is kept and only gets the new attributes.
        if (it != _allVisibleViewsDict.end()) view = it->second;
        if (!view) {
            // A key with no index path uses a default NSIndexPath.
            const NSIndexPath path = key.indexPath().value_or(NSIndexPath());
            switch (key.type()) {
            case RCCollectionViewItemTypeCell:
                view = createPreparedCellForItemAtIndexPath(path, attributes);
                break;
            case RCCollectionViewItemTypeSupplementaryView:
                view = createPreparedSupplementaryViewForElementOfKind(attributes->representedElementKind(), path, attributes);
                break;
            case RCCollectionViewItemTypeDecorationView:
                view = dequeueReusableOrCreateDecorationViewOfKind(attributes->representedElementKind(), path);
                break;
            default:
                break;
            }
            // When no view can be made, the element is skipped for this pass; its key stays in
            // wanted, so it is tried again next pass.
            if (!view) continue;
            _allVisibleViewsDict[key] = view;
            // New views go through addControlledSubview so z-index and drag ordering are applied.
            addControlledSubview(view);
        }
        // Attributes are applied on every pass, so items the layout moved get their new frames.
        view->applyLayoutAttributes(attributes);
    }

    // Keys are collected first because retireView erases from the map, which would break iteration
    // over it.
    std::vector<RCCollectionViewItemKey> leaving;
    for (const auto& [key, view] : _allVisibleViewsDict) {
        if (!wanted.count(key)) leaving.push_back(key);
    }
    for (const auto& key : leaving) {
        // The local copy keeps the view alive after retireView erases the map entry.
        const auto view = _allVisibleViewsDict[key];
        retireView(key, view);
    }
}

// Removes the view from the screen and the map before telling the delegate and queuing it; a null
// view only drops its map entry.
void RCCollectionView::retireView(const RCCollectionViewItemKey& key, const std::shared_ptr<RCCollectionReusableView>& view) {
    if (view) view->removeFromSuperview();
    _allVisibleViewsDict.erase(key);
    if (!view) return;
    const NSIndexPath path = key.indexPath().value_or(NSIndexPath());
    switch (key.type()) {
    case RCCollectionViewItemTypeCell:
        if (flag(kDelegateDidEndDisplayingCell)) {
            // The delegate gets a null cell if the view does not cast to RCCollectionViewCell.
            if (const auto d = delegate()) d->didEndDisplayingCell(*this, std::dynamic_pointer_cast<RCCollectionViewCell>(view), path);
        }
        reuseCell(view);
        break;
    case RCCollectionViewItemTypeSupplementaryView:
        if (flag(kDelegateDidEndDisplayingSupplementaryView)) {
            if (const auto d = delegate()) d->didEndDisplayingSupplementaryView(*this, view, key.identifier(), path);
        }
        reuseSupplementaryView(view);
        break;
    // Decoration views and any other key type go to the decoration queue.
    default:
        reuseDecorationView(view);
        break;
    }
}

std::shared_ptr<RCCollectionViewCell> RCCollectionView::createPreparedCellForItemAtIndexPath(
    const NSIndexPath& indexPath, const std::shared_ptr<RCCollectionViewLayoutAttributes>& attributes) {
    const auto source = dataSource();
    if (!source) return nullptr;
    // Without a data source, or when it returns no cell, nothing is shown for the item.
    auto cell = source->cellForItemAtIndexPath(*this, indexPath);
    if (!cell) return nullptr;
    cell->applyLayoutAttributes(attributes);
    // Highlight and selection come from the view's own sets, so a cell gets its state whenever it
    // is made for a path.
    cell->setHighlighted(_indexPathsForHighlightedItems.count(indexPath) != 0);
    cell->setSelected(_indexPathsForSelectedItems.count(indexPath) != 0);
    cell->setIsAccessibilityElement(true);
    return cell;
}

std::shared_ptr<RCCollectionReusableView> RCCollectionView::createPreparedSupplementaryViewForElementOfKind(
    const std::string& kind, const NSIndexPath& indexPath, const std::shared_ptr<RCCollectionViewLayoutAttributes>& attributes) {
    // The data source is asked only when kDataSourceViewForSupplementaryElement is set.
    if (!flag(kDataSourceViewForSupplementaryElement)) return nullptr;
    const auto source = dataSource();
    if (!source) return nullptr;
    auto view = source->viewForSupplementaryElementOfKind(*this, kind, indexPath);
    if (view) view->applyLayoutAttributes(attributes);
    return view;
}

// Views are removed, reset with prepareForReuse and appended to the queue list for their key; the
// list is created on first use.
void RCCollectionView::queueReusableView(const std::shared_ptr<RCCollectionReusableView>& view, ReuseQueues& queue,
                                         const std::string& key) {
    if (!view) return;
    view->removeFromSuperview();
    view->prepareForReuse();
    queue[key].push_back(view);
}

void RCCollectionView::reuseCell(const std::shared_ptr<RCCollectionReusableView>& cell) {
    if (cell) queueReusableView(cell, _cellReuseQueues, cell->reuseIdentifier());
}

void RCCollectionView::reuseSupplementaryView(const std::shared_ptr<RCCollectionReusableView>& view) {
    // The key needs the attributes' kind, which prepareForReuse clears.
    if (view) queueReusableView(view, _supplementaryViewReuseQueues, supplementaryReuseKey(*view));
}

void RCCollectionView::reuseDecorationView(const std::shared_ptr<RCCollectionReusableView>& view) {
    if (view) queueReusableView(view, _decorationViewReuseQueues, view->reuseIdentifier());
}

// Adds a view, then reorders subviews by z-index; views with z-index below one keep their
// insertion order.
void RCCollectionView::addControlledSubview(const std::shared_ptr<RCCollectionReusableView>& view) {
    if (!view) return;
    const bool dragging = isDragging();
    // While the user drags, a new view goes below the current last subview.
    const NSInteger count = static_cast<NSInteger>(subviews().size());
    // With five subviews while dragging, the view goes to index 4, just below the last subview;
    // otherwise it is appended.
    insertSubviewAtIndex(view, std::max<NSInteger>(count - (dragging ? 1 : 0), 0));
    // The last subview is taken after the insert, so during a drag it is the one that stayed on
    // top.
    const std::shared_ptr<UIView> lastDuringDrag = dragging && !subviews().empty() ? subviews().back() : nullptr;

    std::vector<std::shared_ptr<RCCollectionReusableView>> raised;
    for (const auto& sub : subviews()) {
        auto reusable = std::dynamic_pointer_cast<RCCollectionReusableView>(sub);
        if (reusable && reusable->layoutAttributes() && reusable->layoutAttributes()->zIndex() >= 1) raised.push_back(reusable);
    }
    // Ascending stable sort, so bringing each to front in turn leaves the highest z-index on top
    // and ties keep their subview order.
    std::stable_sort(raised.begin(), raised.end(), [](const auto& a, const auto& b) {
        return a->layoutAttributes()->zIndex() < b->layoutAttributes()->zIndex();
    });
    for (const auto& v : raised) bringSubviewToFront(v);
    // During a drag the previous top view is raised again, above the z-indexed views.
    if (lastDuringDrag && !raised.empty()) bringSubviewToFront(lastDuringDrag);
}

// ---- Queries

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionView::layoutAttributesForItemAtIndexPath(const NSIndexPath& indexPath) const {
    // Without a layout both attribute queries return null.
    return _layout ? _layout->layoutAttributesForItemAtIndexPath(indexPath) : nullptr;
}

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionView::layoutAttributesForSupplementaryElementOfKind(
    const std::string& kind, const NSIndexPath& indexPath) const {
    return _layout ? _layout->layoutAttributesForSupplementaryViewOfKind(kind, indexPath) : nullptr;
}

// Compares the point with each cell's frame, so it must be in the same coordinates as the cell
// frames; cells with interaction disabled are skipped.
std::optional<NSIndexPath> RCCollectionView::indexPathForItemAtPoint(CGPoint point) const {
    for (const auto& [key, view] : _allVisibleViewsDict) {
        if (key.type() != RCCollectionViewItemTypeCell || !view) continue;
        if (!view->isUserInteractionEnabled()) continue;
        if (CGRectContainsPoint(view->frame(), point)) return key.indexPath();
    }
    return std::nullopt;
}

std::optional<NSIndexPath> RCCollectionView::indexPathForCell(const std::shared_ptr<RCCollectionViewCell>& cell) const {
    if (!cell) return std::nullopt;
    for (const auto& [key, view] : _allVisibleViewsDict) {
        // Matches by pointer identity, so only a cell tracked as shown is found.
        if (key.type() == RCCollectionViewItemTypeCell && view == cell) return key.indexPath();
    }
    return std::nullopt;
}

std::shared_ptr<RCCollectionViewCell> RCCollectionView::cellForItemAtIndexPath(const NSIndexPath& indexPath) const {
    // Cell keys differ only by index path, so the key made for the path finds it directly.
    const auto it = _allVisibleViewsDict.find(RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(indexPath));
    return it == _allVisibleViewsDict.end() ? nullptr : std::dynamic_pointer_cast<RCCollectionViewCell>(it->second);
}

// Returns every tracked view that casts to a cell, in map order, without checking the bounds.
std::vector<std::shared_ptr<RCCollectionViewCell>> RCCollectionView::allCells() const {
    std::vector<std::shared_ptr<RCCollectionViewCell>> cells;
    for (const auto& [key, view] : _allVisibleViewsDict) {
        if (auto cell = std::dynamic_pointer_cast<RCCollectionViewCell>(view)) cells.push_back(cell);
    }
    return cells;
}

std::vector<std::shared_ptr<RCCollectionViewCell>> RCCollectionView::visibleCells() const {
    std::vector<std::shared_ptr<RCCollectionViewCell>> cells;
    const CGRect visible = bounds();
    for (const auto& cell : allCells()) {
        // A cell counts as visible if its frame overlaps the bounds at all.
        if (CGRectIntersectsRect(cell->frame(), visible)) cells.push_back(cell);
    }
    return cells;
}

std::vector<NSIndexPath> RCCollectionView::indexPathsForVisibleItems() const {
    std::vector<NSIndexPath> paths;
    for (const auto& cell : visibleCells()) {
        // Paths come from each cell's own attributes; cells with no attributes or no index path
        // are left out.
        if (cell->layoutAttributes() && cell->layoutAttributes()->indexPath()) paths.push_back(*cell->layoutAttributes()->indexPath());
    }
    return paths;
}

std::vector<NSIndexPath> RCCollectionView::indexPathsForSelectedItems() const {
    // The order follows iteration of the selection set.
    return {_indexPathsForSelectedItems.begin(), _indexPathsForSelectedItems.end()};
}

// ---- Scrolling

void RCCollectionView::scrollToItemAtIndexPath(const NSIndexPath& indexPath, RCCollectionViewScrollPosition scrollPosition,
                                               bool animated) {
    // Runs a layout pass first, so the attributes reflect the current bounds.
    layoutSubviews();
    const auto attributes = layoutAttributesForItemAtIndexPath(indexPath);
    if (!attributes) return;
    scrollRectToVisible(makeRect(attributes->frame(), scrollPosition), animated);
}

CGRect RCCollectionView::makeRect(CGRect rect, RCCollectionViewScrollPosition scrollPosition) const {
    // The low three bits hold the vertical style; only 0, 1, 2 or 4 pass, so at most one bit may
    // be set.
    const NSUInteger vertical = scrollPosition & 7;
    if (vertical == 3 || vertical > 4) {
        NSException::raise(NSInvalidArgumentException,
                           "RCCollectionViewScrollPosition: attempt to use a scroll position with multiple vertical positioning styles");
    }
    // The next three bits hold the horizontal style, with the same one-bit rule.
    const NSUInteger horizontal = scrollPosition & 56;
    if (horizontal != 0 && horizontal != 8 && horizontal != 16 && horizontal != 32) {
        NSException::raise(NSInvalidArgumentException,
                           "RCCollectionViewScrollPosition: attempt to use a scroll position with multiple horizontal positioning styles");
    }
    const CGSize visible = layer()->bounds().size;
    const CGFloat W = visible.width, H = visible.height;
    if (vertical == RCCollectionViewScrollPositionBottom || vertical == RCCollectionViewScrollPositionCenteredVertically) {
        // With H = 500 and a 100-high item at y = 1000, Bottom gives y = 600, and the 500-high
        // rect spans 600 to 1100, ending at the item's bottom; centered gives y = 800, so the
        // item's middle, 1050, is the rect's middle.
        rect.origin.y -= vertical == RCCollectionViewScrollPositionBottom ? H - rect.size.height : H * 0.5 - rect.size.height * 0.5;
        // The origin is clamped to minus the top inset, so an item near the top cannot ask for a
        // scroll above the content.
        rect.origin.y = std::max(rect.origin.y, -contentInset().top);
    }
    // Any vertical style makes the rect one view tall, so scrollRectToVisible places it exactly;
    // other vertical styles keep the item's origin.
    if (vertical != 0) rect.size.height = H;
    if (horizontal == RCCollectionViewScrollPositionRight) rect.origin.x -= W - rect.size.width;
    if (horizontal == RCCollectionViewScrollPositionCenteredHorizontally) rect.origin.x -= W * 0.5 - rect.size.width * 0.5;
    // Horizontal styles widen the rect to the view width; the x origin is not clamped.
    if (horizontal != 0) rect.size.width = W;
    return rect;
}
