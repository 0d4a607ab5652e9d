// Selection, highlight and touch tracking, each change asked of and told to the delegate.
#include "toolkit/RCCollectionView.h"

// Asking or telling the delegate happens only when the call notifies and the delegate answers the
// operation (recorded when it was set). A question not asked answers YES.

void RCCollectionView::selectItemAtIndexPath(const NSIndexPath& indexPath, bool animated,
                                             RCCollectionViewScrollPosition scrollPosition, bool notifyDelegate) {
    // With multiple selection, selecting an item that is already selected deselects it instead,
    // provided shouldDeselect does not refuse.
    if (allowsMultipleSelection() && _indexPathsForSelectedItems.count(indexPath)) {
        // A toggle.
        if (const auto d = notifiedDelegate(notifyDelegate, kDelegateShouldDeselect)) {
            // value_or(true): a delegate that gives no answer counts as a yes.
            if (!d->shouldDeselectItemAtIndexPath(*this, indexPath).value_or(true)) return;
        }
        deselectItemAtIndexPath(indexPath, animated, notifyDelegate);
        return;
    }
    bool shouldSelect = true;
    // Asked before the other items are deselected; a refusal still lets that deselection happen
    // below.
    if (const auto d = notifiedDelegate(notifyDelegate, kDelegateShouldSelect)) {
        shouldSelect = d->shouldSelectItemAtIndexPath(*this, indexPath).value_or(true);
    }
    if (!allowsMultipleSelection()) {
        // The other selection goes, notified, whatever this call's notify flag and whatever the answer above.
        const auto selected = _indexPathsForSelectedItems;
        for (const auto& other : selected) {
            if (other != indexPath) deselectItemAtIndexPath(other, true, true);
        }
    }
    if (!shouldSelect) return;
    // Order: the cell's selected look, then the set entry, the cell's segue, the optional scroll,
    // and finally didSelect. An item without a visible cell is still recorded as selected.
    const auto cell = cellForItemAtIndexPath(indexPath);
    if (cell) cell->setSelected(true);
    _indexPathsForSelectedItems.insert(indexPath);
    if (cell) cell->performSelectionSegue();
    if (scrollPosition != RCCollectionViewScrollPositionNone) scrollToItemAtIndexPath(indexPath, scrollPosition, animated);
    if (const auto d = notifiedDelegate(notifyDelegate, kDelegateDidSelect)) d->didSelectItemAtIndexPath(*this, indexPath);
}

void RCCollectionView::deselectItemAtIndexPath(const NSIndexPath& indexPath, bool, bool notifyDelegate) {
    // Single selection never asks before a deselection.
    if (allowsMultipleSelection()) {
        if (const auto d = notifiedDelegate(notifyDelegate, kDelegateShouldDeselect)) {
            if (!d->shouldDeselectItemAtIndexPath(*this, indexPath).value_or(true)) return;
        }
    }
    // An unselected item returns here, after any shouldDeselect question, without changing the
    // cell and without didDeselect.
    if (!_indexPathsForSelectedItems.count(indexPath)) return;
    const auto cell = cellForItemAtIndexPath(indexPath);
    if (cell && cell->isSelected()) cell->setSelected(false);
    _indexPathsForSelectedItems.erase(indexPath);
    if (const auto d = notifiedDelegate(notifyDelegate, kDelegateDidDeselect)) d->didDeselectItemAtIndexPath(*this, indexPath);
}

// Returns false only when the delegate refuses. touchesBegan starts tracking a touch only on true.
bool RCCollectionView::highlightItemAtIndexPath(const NSIndexPath& indexPath, bool animated,
                                                RCCollectionViewScrollPosition scrollPosition, bool notifyDelegate) {
    if (const auto d = notifiedDelegate(notifyDelegate, kDelegateShouldHighlight)) {
        if (!d->shouldHighlightItemAtIndexPath(*this, indexPath).value_or(true)) return false;
    }
    if (const auto cell = cellForItemAtIndexPath(indexPath)) cell->setHighlighted(true);
    // The set ignores duplicates, so highlighting an item twice leaves one entry.
    _indexPathsForHighlightedItems.insert(indexPath);
    if (scrollPosition != RCCollectionViewScrollPositionNone) scrollToItemAtIndexPath(indexPath, scrollPosition, animated);
    if (const auto d = notifiedDelegate(notifyDelegate, kDelegateDidHighlight)) d->didHighlightItemAtIndexPath(*this, indexPath);
    return true;
}

bool RCCollectionView::unhighlightItemAtIndexPath(const NSIndexPath& indexPath, bool, bool notifyDelegate,
                                                  bool shouldCheckHighlight) {
    // shouldCheckHighlight is true from touchesMoved, so only a cell still showing its highlight
    // is unhighlighted there. touchesEnded and touchesCancelled pass false and unhighlight
    // regardless.
    if (!_indexPathsForHighlightedItems.count(indexPath)) return false;
    const auto cell = cellForItemAtIndexPath(indexPath);
    if (shouldCheckHighlight && (!cell || !cell->isHighlighted())) return false;
    // A selected item's cell keeps its highlighted look.
    if (cell) cell->setHighlighted(cell->isHighlighted() && _indexPathsForSelectedItems.count(indexPath) != 0);
    _indexPathsForHighlightedItems.erase(indexPath);
    if (const auto d = notifiedDelegate(notifyDelegate, kDelegateDidUnhighlight)) d->didUnhighlightItemAtIndexPath(*this, indexPath);
    return true;
}

// The tap path. In multiple selection, a selected item is deselected even when allowsSelection is
// off. Otherwise the item is selected, with the delegate notified, only when selection is allowed.
void RCCollectionView::userSelectedItemAtIndexPath(const NSIndexPath& indexPath) {
    if (allowsMultipleSelection() && _indexPathsForSelectedItems.count(indexPath)) {
        deselectItemAtIndexPath(indexPath, true, true);
    } else if (allowsSelection()) {
        selectItemAtIndexPath(indexPath, true, RCCollectionViewScrollPositionNone, true);
    }
}

// Puts the selected look back on every selected item that has a visible cell, undoing the hiding
// done in touchesBegan.
void RCCollectionView::cellTouchCancelled() {
    const auto selected = _indexPathsForSelectedItems;
    for (const auto& path : selected) {
        if (const auto cell = cellForItemAtIndexPath(path)) cell->setSelected(true);
    }
}

// Looks only at the first touch. Gives nullopt for no touch, a null touch, or a point over no
// item.
std::optional<NSIndexPath> RCCollectionView::touchLocationItem(const UITouchSet& touches) {
    if (touches.empty() || !touches.front()) return std::nullopt;
    return indexPathForItemAtPoint(touches.front()->locationInView(self<UIView>()));
}

void RCCollectionView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIScrollView::touchesBegan(touches, event);
    const auto ext = extVars();
    if (!ext) return;
    // Every touch-down clears the tracking left by a cancelled touch before deciding whether to
    // track the new one.
    ext->touchingIndexPath.reset();
    ext->currentIndexPath.reset();
    const auto path = touchLocationItem(touches);
    if (!path || !allowsSelection()) return;
    if (!highlightItemAtIndexPath(*path, true, RCCollectionViewScrollPositionNone, true)) return;
    ext->touchingIndexPath = path;
    ext->currentIndexPath = path;
    if (!allowsMultipleSelection()) {
        // The other selection looks unselected while the finger is down; it stays in the set.
        for (const auto& other : _indexPathsForSelectedItems) {
            if (other == *path) continue;
            if (const auto cell = cellForItemAtIndexPath(other)) cell->setSelected(false);
        }
    }
}

// Follows whether the finger is still over the touched item. For example, a touch on A dragged
// onto B unhighlights A and sets current to B; dragging back onto A highlights A again and sets
// current to A.
void RCCollectionView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIScrollView::touchesMoved(touches, event);
    const auto ext = extVars();
    if (!ext || !ext->touchingIndexPath) return;
    const NSIndexPath touching = *ext->touchingIndexPath;
    const auto path = touchLocationItem(touches);
    // Optional comparison: an empty currentIndexPath never equals touching.
    const bool wasOn = ext->currentIndexPath == touching;
    const bool isOn = path == touching;
    if (wasOn && !isOn) {
        // currentIndexPath moves only if the unhighlight happened, so a cell already unhighlighted
        // keeps the finger counted as over the item.
        if (unhighlightItemAtIndexPath(touching, true, true, true)) ext->currentIndexPath = path;
    } else if (!wasOn && isOn) {
        highlightItemAtIndexPath(touching, true, RCCollectionViewScrollPositionNone, true);
        ext->currentIndexPath = touching;
    }
}

void RCCollectionView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIScrollView::touchesEnded(touches, event);
    const auto ext = extVars();
    if (!ext || !ext->touchingIndexPath) return;
    const NSIndexPath touching = *ext->touchingIndexPath;
    // Unhighlighted whatever the cell shows, before the tap decision, so a selected cell keeps its
    // highlighted look through the rule in unhighlightItemAtIndexPath.
    unhighlightItemAtIndexPath(touching, true, true, false);
    // Lifting the finger over the item first touched counts as a tap.
    if (touchLocationItem(touches) == touching) {
        userSelectedItemAtIndexPath(touching);
    } else if (!allowsMultipleSelection()) {
        const bool otherSelected = std::any_of(_indexPathsForSelectedItems.begin(), _indexPathsForSelectedItems.end(),
                                               [&](const NSIndexPath& p) { return p != touching; });
        if (otherSelected) cellTouchCancelled();
    }
    ext->touchingIndexPath.reset();
    ext->currentIndexPath.reset();
}

void RCCollectionView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    UIScrollView::touchesCancelled(touches, event);
    const auto ext = extVars();
    // Tracking stays set: the end of the drag restores the selected look, the next touch-down clears it.
    if (ext && ext->touchingIndexPath) unhighlightItemAtIndexPath(*ext->touchingIndexPath, true, true, false);
}
