// Batch updates (recording, the old-to-new index maps, the animated application) and layout switching.
#include "toolkit/RCCollectionView.h"

#include <Foundation/NSException.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CATransaction.h>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace {

// Shared by batch-update animations and animated layout switches.
constexpr NSTimeInterval kUpdateAnimationDuration = 0.3;
// Centring in both directions, passed to makeRect to place the anchor item when switching layouts.
constexpr RCCollectionViewScrollPosition kCentered =
    RCCollectionViewScrollPositionCenteredVertically | RCCollectionViewScrollPositionCenteredHorizontally;  // 18

// Attributes from a->copy() with alpha set to 0, used as the faded start or end of a view
// appearing or going. Null in gives null out.
std::shared_ptr<RCCollectionViewLayoutAttributes> transparentCopy(const std::shared_ptr<RCCollectionViewLayoutAttributes>& a) {
    if (!a) return nullptr;
    auto copy = a->copy();
    copy->setAlpha(0);
    return copy;
}

// Null attributes never count as meeting the rect.
bool frameMeets(const std::shared_ptr<RCCollectionViewLayoutAttributes>& a, CGRect rect) {
    return a && CGRectIntersectsRect(a->frame(), rect);
}

// Raises NSInvalidArgumentException naming the operation. Being noreturn, callers can carry on as
// if the bounds check passed.
[[noreturn]] void raiseInconsistent(const char* what) {
    NSException::raise(NSInvalidArgumentException,
                       "Invalid batch update: %@ does not fit the item counts before and after the update", what);
}

// The model of step "old global indices per new section": edits checked against its bounds.
using Model = std::vector<std::vector<NSInteger>>;

// The item must be an existing index of an existing section.
void removeAt(Model& model, NSInteger section, NSInteger item) {
    if (section < 0 || section >= static_cast<NSInteger>(model.size())) raiseInconsistent("a delete");
    auto& s = model[static_cast<size_t>(section)];
    if (item < 0 || item >= static_cast<NSInteger>(s.size())) raiseInconsistent("a delete");
    s.erase(s.begin() + item);
}

void insertIntoModel(Model& model, NSInteger section, NSInteger item, NSInteger entry) {
    if (section < 0 || section >= static_cast<NSInteger>(model.size())) raiseInconsistent("an insert");
    auto& s = model[static_cast<size_t>(section)];
    // item may equal the section's size, which appends.
    if (item < 0 || item > static_cast<NSInteger>(s.size())) raiseInconsistent("an insert");
    s.insert(s.begin() + item, entry);
}

}  // namespace

// ---- Recording

RCCollectionView::UpdateList* RCCollectionView::arrayForUpdateAction(RCCollectionUpdateAction action) {
    // Maps an action to the list it is recorded in. Any other action gives null, and the recorders
    // then drop the item.
    switch (action) {
    case RCCollectionUpdateActionInsert: return &_insertItems;
    case RCCollectionUpdateActionDelete: return &_deleteItems;
    case RCCollectionUpdateActionReload: return &_reloadItems;
    case RCCollectionUpdateActionMove: return &_moveItems;
    default: return nullptr;
    }
}

void RCCollectionView::updateSections(const NSIndexSet& sections, RCCollectionUpdateAction action) {
    // Outside a batch (kUpdating clear) the call opens and closes its own, so a lone call animates
    // as a batch of one. Inside performBatchUpdates it only records.
    const bool opened = !flag(kUpdating);
    if (opened) setupCellAnimations();
    UpdateList* list = arrayForUpdateAction(action);
    for (const NSUInteger section : sections) {
        // A section-wide item is marked by NSNotFound as its item index.
        auto item = RCCollectionViewUpdateItem::initWithAction(action, NSIndexPath::indexPathForItem(NSNotFound, static_cast<NSInteger>(section)));
        // Null items from initWithAction are skipped.
        if (item && list) list->push_back(item);
    }
    if (opened) endItemAnimations();
}

void RCCollectionView::updateRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, RCCollectionUpdateAction action) {
    const bool opened = !flag(kUpdating);
    if (opened) setupCellAnimations();
    UpdateList* list = arrayForUpdateAction(action);
    for (const auto& path : indexPaths) {
        auto item = RCCollectionViewUpdateItem::initWithAction(action, path);
        if (item && list) list->push_back(item);
    }
    if (opened) endItemAnimations();
}

void RCCollectionView::insertSections(const NSIndexSet& sections) { updateSections(sections, RCCollectionUpdateActionInsert); }
void RCCollectionView::reloadSections(const NSIndexSet& sections) { updateSections(sections, RCCollectionUpdateActionReload); }

void RCCollectionView::deleteSections(const NSIndexSet& sections) {
    // The item deletes and the section deletes form one update, so that both are measured against the
    // same before and after counts.
    const bool opened = !flag(kUpdating);
    if (opened) setupCellAnimations();
    for (const NSUInteger section : sections) {
        const auto s = static_cast<NSInteger>(section);
        // These deletes land in the same batch, because kUpdating is set by now, whether this call
        // opened the batch or an outer one did.
        for (NSInteger i = 0; i < numberOfItemsInSection(s); ++i) deleteItemsAtIndexPaths({NSIndexPath::indexPathForItem(i, s)});
    }
    updateSections(sections, RCCollectionUpdateActionDelete);
    if (opened) endItemAnimations();
}

void RCCollectionView::moveSection(NSInteger section, NSInteger newSection) {
    const bool opened = !flag(kUpdating);
    if (opened) setupCellAnimations();
    // A section move records NSNotFound as the item on both paths.
    _moveItems.push_back(RCCollectionViewUpdateItem::initWithInitialIndexPath(
        NSIndexPath::indexPathForItem(NSNotFound, section), NSIndexPath::indexPathForItem(NSNotFound, newSection),
        RCCollectionUpdateActionMove));
    if (opened) endItemAnimations();
}

void RCCollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& p) { updateRowsAtIndexPaths(p, RCCollectionUpdateActionInsert); }
void RCCollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& p) { updateRowsAtIndexPaths(p, RCCollectionUpdateActionDelete); }
void RCCollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& p) { updateRowsAtIndexPaths(p, RCCollectionUpdateActionReload); }

void RCCollectionView::moveItemAtIndexPath(const NSIndexPath& indexPath, const NSIndexPath& newIndexPath) {
    const bool opened = !flag(kUpdating);
    if (opened) setupCellAnimations();
    _moveItems.push_back(RCCollectionViewUpdateItem::initWithInitialIndexPath(indexPath, newIndexPath, RCCollectionUpdateActionMove));
    if (opened) endItemAnimations();
}

// updates() runs between setupCellAnimations and endItemAnimations, so every recorder it calls
// only records. A null completion leaves any stored handler in place.
void RCCollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool finished)> completion) {
    setupCellAnimations();
    if (updates) updates();
    if (completion) _updateCompletionHandler = std::move(completion);
    endItemAnimations();
}

void RCCollectionView::setupCellAnimations() {
    // Visible cells are brought up to date and reloads are suspended before recording begins;
    // endItemAnimations resumes them on both success and failure.
    updateVisibleCellsNow(true);
    suspendReloads();
    setFlag(kUpdating, true);
}

void RCCollectionView::discardRecordedUpdates() {
    _insertItems.clear();
    _deleteItems.clear();
    _reloadItems.clear();
    _moveItems.clear();
    _originalInsertItems.clear();
    _originalDeleteItems.clear();
    // Dropping _update as well means no later step sees the finished batch's index maps.
    _update = nullptr;
}

// ---- Closing a batch

void RCCollectionView::endItemAnimations() {
    // Installs new data, derives old-to-new and new-to-old global index maps from the recorded
    // edits, and then animates. An edit that does not fit the counts restores the old state and
    // rethrows.
    ++_updateCount;
    const auto me = self<RCCollectionView>();
    const auto oldModel = collectionViewData_;
    // The new data object is installed first, so that invalidating the layout leaves the old counts alone.
    const auto newModel = RCCollectionViewData::initWithCollectionView(me, _layout);
    collectionViewData_ = newModel;
    if (_layout) _layout->invalidateLayout();
    newModel->prepareToLoadData();

    // Deletes are sorted in inverse order so they are removed highest first and lower positions
    // stay valid; inserts run lowest first. The sorted lists are saved as originals for
    // prepareLayoutForUpdates before reloads are split.
    std::stable_sort(_deleteItems.begin(), _deleteItems.end(), RCCollectionViewUpdateItemInverseOrder);
    std::stable_sort(_insertItems.begin(), _insertItems.end(), RCCollectionViewUpdateItemOrder);
    _originalDeleteItems = _deleteItems;
    _originalInsertItems = _insertItems;
    std::stable_sort(_reloadItems.begin(), _reloadItems.end(), RCCollectionViewUpdateItemOrder);
    std::stable_sort(_moveItems.begin(), _moveItems.end(), RCCollectionViewUpdateItemOrder);

    // A reload is animated as a delete at its old path plus an insert at its new path. The index
    // model below leaves reloaded items in place.
    UpdateList reloadDeletes, reloadInserts;
    for (const auto& reload : _reloadItems) {
        if (const auto& before = reload->indexPathBeforeUpdate()) {
            reloadDeletes.push_back(RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionDelete, *before));
        }
        if (const auto& after = reload->indexPathAfterUpdate()) {
            reloadInserts.push_back(RCCollectionViewUpdateItem::initWithAction(RCCollectionUpdateActionInsert, *after));
        }
    }

    // An inserted section brings its items: item inserts into it need no insert of their own. (The sort
    // compares section operations by section only, so such inserts need not follow their section.)
    std::set<NSInteger> insertedSections;
    for (const auto& insert : _insertItems) {
        if (insert->isSectionOperation() && insert->indexPathAfterUpdate()) insertedSections.insert(insert->indexPathAfterUpdate()->section());
    }
    UpdateList inserts;
    for (const auto& insert : _insertItems) {
        const auto& after = insert->indexPathAfterUpdate();
        // For example, an insert of section 2 plus an insert of item (0, 2) keeps only the section
        // insert.
        if (!insert->isSectionOperation() && after && insertedSections.count(after->section())) continue;
        inserts.push_back(insert);
    }

    // Animation order: deletes, reload deletes included, highest first; then moves; then inserts,
    // reload inserts included, lowest first.
    UpdateList animationItems = _deleteItems;
    animationItems.insert(animationItems.end(), reloadDeletes.begin(), reloadDeletes.end());
    std::stable_sort(animationItems.begin(), animationItems.end(), RCCollectionViewUpdateItemInverseOrder);
    animationItems.insert(animationItems.end(), _moveItems.begin(), _moveItems.end());
    UpdateList allInserts = inserts;
    allInserts.insert(allInserts.end(), reloadInserts.begin(), reloadInserts.end());
    std::stable_sort(allInserts.begin(), allInserts.end(), RCCollectionViewUpdateItemOrder);
    animationItems.insert(animationItems.end(), allInserts.begin(), allInserts.end());

    auto update = std::make_shared<RCCollectionViewUpdate>();
    update->oldModel = oldModel;
    update->newModel = newModel;
    try {
        // Old global indices, section by section, edited into the new arrangement. Reloads stay put.
        Model model(static_cast<size_t>(std::max<NSInteger>(oldModel ? oldModel->numberOfSections() : 0, 0)));
        for (size_t s = 0; s < model.size(); ++s) {
            const NSInteger count = oldModel->numberOfItemsInSection(static_cast<NSInteger>(s));
            for (NSInteger i = 0; i < count; ++i) {
                model[s].push_back(oldModel->globalIndexForItemAtIndexPath(NSIndexPath::indexPathForItem(i, static_cast<NSInteger>(s))));
            }
        }
        // Item deletes first, at their old positions (highest first); then the emptied sections go.
        std::vector<NSInteger> deletedSections;
        for (const auto& del : _deleteItems) {
            const auto& before = del->indexPathBeforeUpdate();
            if (!before) continue;
            // Section deletes are held back so that item deletes still use the section numbers
            // from before the update.
            if (del->isSectionOperation()) deletedSections.push_back(before->section());
            else removeAt(model, before->section(), before->item());
        }
        // Sorted descending and made unique, so a section listed twice is erased once. Erasing
        // highest first keeps lower indices valid: deleting 1 and 3 erases 3, then 1.
        std::sort(deletedSections.rbegin(), deletedSections.rend());
        deletedSections.erase(std::unique(deletedSections.begin(), deletedSections.end()), deletedSections.end());
        for (const NSInteger s : deletedSections) {
            if (s < 0 || s >= static_cast<NSInteger>(model.size())) raiseInconsistent("a section delete");
            model.erase(model.begin() + s);
        }
        // Sections move, then new sections arrive; after that the sections are in their new order.
        for (const auto& move : _moveItems) {
            const auto& before = move->indexPathBeforeUpdate();
            const auto& after = move->indexPathAfterUpdate();
            if (!before || !after || !move->isSectionOperation()) continue;
            if (before->section() < 0 || before->section() >= static_cast<NSInteger>(model.size())) raiseInconsistent("a section move");
            auto moved = std::move(model[static_cast<size_t>(before->section())]);
            model.erase(model.begin() + before->section());
            if (after->section() < 0 || after->section() > static_cast<NSInteger>(model.size())) raiseInconsistent("a section move");
            model.insert(model.begin() + after->section(), std::move(moved));
        }
        // A std::set walks in ascending order, so each inserted section's index already counts the
        // ones before it. These sections stay empty, because their item inserts were filtered out,
        // so their items keep NSNotFound in newToOldIndexMap.
        for (const NSInteger section : insertedSections) {
            if (section < 0 || section > static_cast<NSInteger>(model.size())) raiseInconsistent("a section insert");
            model.insert(model.begin() + section, std::vector<NSInteger>());
        }
        // Moved items leave their old place; then moved and inserted items take their new places,
        // lowest first, so that each new position is counted among the items before it.
        std::vector<std::pair<NSIndexPath, NSInteger>> placements;
        for (const auto& move : _moveItems) {
            const auto& before = move->indexPathBeforeUpdate();
            const auto& after = move->indexPathAfterUpdate();
            if (!before || !after || move->isSectionOperation()) continue;
            // A moved item is found by its old global index anywhere in the model, since deletions
            // and section moves have shifted positions. Not finding it, for example because it was
            // also deleted or moved twice, raises.
            const NSInteger oldGlobal = oldModel->globalIndexForItemAtIndexPath(*before);
            bool removed = false;
            for (auto& section : model) {
                const auto it = std::find(section.begin(), section.end(), oldGlobal);
                if (it != section.end()) {
                    section.erase(it);
                    removed = true;
                    break;
                }
            }
            if (!removed) raiseInconsistent("a move");
            placements.emplace_back(*after, oldGlobal);
        }
        for (const auto& insert : inserts) {
            const auto& after = insert->indexPathAfterUpdate();
            if (after && !insert->isSectionOperation()) placements.emplace_back(*after, NSNotFound);
        }
        // For example, placing X at (0,1) and Y at (0,3) into [a,b,c] gives [a,X,b,c] and then
        // [a,X,b,Y,c], so each final index comes out as recorded.
        std::stable_sort(placements.begin(), placements.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [path, entry] : placements) insertIntoModel(model, path.section(), path.item(), entry);

        const NSInteger oldCount = oldModel ? oldModel->numberOfItems() : 0;
        const NSInteger newCount = newModel->numberOfItems();
        // Both maps start filled with NSNotFound: deleted old items and inserted new items keep
        // that value.
        update->oldToNewIndexMap.assign(static_cast<size_t>(std::max<NSInteger>(oldCount, 0)), NSNotFound);
        update->newToOldIndexMap.assign(static_cast<size_t>(std::max<NSInteger>(newCount, 0)), NSNotFound);
        for (size_t s = 0; s < model.size(); ++s) {
            for (size_t i = 0; i < model[s].size(); ++i) {
                const NSInteger newGlobal = newModel->globalIndexForItemAtIndexPath(
                    NSIndexPath::indexPathForItem(static_cast<NSInteger>(i), static_cast<NSInteger>(s)));
                const NSInteger entry = model[s][i];
                // Both maps are checked: a batch that does not match the counts is refused, not written past the end.
                if (newGlobal < 0 || newGlobal >= newCount) raiseInconsistent("the number of items");
                if (entry != NSNotFound) {
                    if (entry < 0 || entry >= oldCount) raiseInconsistent("the number of items");
                    update->oldToNewIndexMap[static_cast<size_t>(entry)] = newGlobal;
                }
                update->newToOldIndexMap[static_cast<size_t>(newGlobal)] = entry;
            }
        }
    } catch (...) {
        // Refused: the old data object returns, re-reading the data source on its next use.
        collectionViewData_ = oldModel;
        if (_layout) _layout->invalidateLayout();
        discardRecordedUpdates();
        _updateCompletionHandler = nullptr;
        --_updateCount;
        setFlag(kUpdating, false);
        resumeReloads();
        // Rethrows the same exception once state is restored, so the caller sees the refusal.
        throw;
    }

    // Set before updateWithItems, which reads the maps from _update.
    _update = update;
    updateWithItems(animationItems);

    // Runs once the animations are started; the recorded lists are emptied so the next batch
    // starts clean.
    discardRecordedUpdates();
    --_updateCount;
    setFlag(kUpdating, false);
    resumeReloads();
}

void RCCollectionView::prepareLayoutForUpdates() {
    if (!_layout) return;
    // The layout gets the sorted deletes, then inserts, reloads and moves. Reloads are passed
    // whole, not split into a delete and an insert.
    UpdateList items = _originalDeleteItems;
    UpdateList rest = _originalInsertItems;
    auto reloads = _reloadItems;
    auto moves = _moveItems;
    rest.insert(rest.end(), reloads.begin(), reloads.end());
    rest.insert(rest.end(), moves.begin(), moves.end());
    items.insert(items.end(), rest.begin(), rest.end());
    _layout->prepareForCollectionViewUpdates(items);
}

// ---- Applying and animating

void RCCollectionView::updateWithItems(const UpdateList& items) {
    // Runs first, so the layout's appearing and disappearing answers below reflect this update.
    prepareLayoutForUpdates();
    const auto update = _update;
    const auto& oldModel = update->oldModel;
    const auto& newModel = update->newModel;
    const CGRect visible = bounds();

    std::vector<AnimationRecord> records;
    RCVisibleViewsDict newVisible;
    std::vector<std::shared_ptr<RCCollectionReusableView>> retiredCells, retiredSupplementary, retiredDecoration;

    // A visible cell at the old path leaves the visible set, fades to the layout's final
    // attributes (or to its own faded copy), and is queued for reuse when the animation ends. With
    // no visible cell there, nothing is recorded.
    auto disappear = [&](const NSIndexPath& path) {
        const auto finalAttributes = _layout ? _layout->finalLayoutAttributesForDisappearingItemAtIndexPath(path) : nullptr;
        const auto key = RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(path);
        const auto it = _allVisibleViewsDict.find(key);
        if (it == _allVisibleViewsDict.end() || !it->second) return;
        const auto view = it->second;
        const auto start = view->layoutAttributes();
        records.push_back({view, start, finalAttributes ? finalAttributes : transparentCopy(start)});
        _allVisibleViewsDict.erase(it);
        retiredCells.push_back(view);
    };

    for (const auto& item : items) {
        const auto& before = item->indexPathBeforeUpdate();
        const auto& after = item->indexPathAfterUpdate();
        const auto action = item->updateAction();
        if (item->isSectionOperation()) {
            // Section inserts, moves and reloads need no per-item work here. A section delete
            // retires every old item in that section.
            if (action != RCCollectionUpdateActionDelete || !before || !oldModel) continue;
            const NSInteger count = oldModel->numberOfItemsInSection(before->section());
            for (NSInteger i = 0; i < count; ++i) disappear(NSIndexPath::indexPathForItem(i, before->section()));
            continue;
        }
        if (action == RCCollectionUpdateActionDelete) {
            if (before) disappear(*before);
        } else if (action == RCCollectionUpdateActionInsert) {
            if (!after || !_layout) continue;
            auto start = _layout->initialLayoutAttributesForAppearingItemAtIndexPath(*after);
            const auto end = _layout->layoutAttributesForItemAtIndexPath(*after);
            // An inserted item whose start and end both lie outside the bounds gets no cell.
            if (!frameMeets(start, visible) && !frameMeets(end, visible)) continue;
            // Without appearing attributes from the layout, the cell fades in at its final place.
            if (!start) start = transparentCopy(end);
            const auto cell = createPreparedCellForItemAtIndexPath(*after, start);
            if (!cell) continue;
            addControlledSubview(cell);
            newVisible[RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(*after)] = cell;
            records.push_back({cell, start, end});
        } else if (action == RCCollectionUpdateActionMove) {
            if (!before || !after || !_layout) continue;
            const auto end = _layout->layoutAttributesForItemAtIndexPath(*after);
            const auto oldKey = RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(*before);
            std::shared_ptr<RCCollectionReusableView> view;
            std::shared_ptr<RCCollectionViewLayoutAttributes> start;
            const auto it = _allVisibleViewsDict.find(oldKey);
            // A moved cell already on screen is reused from its current attributes; otherwise a
            // new cell fades in at the destination.
            if (it != _allVisibleViewsDict.end() && it->second) {
                view = it->second;
                start = view->layoutAttributes();
                _allVisibleViewsDict.erase(it);
            } else {
                start = transparentCopy(end);
                view = createPreparedCellForItemAtIndexPath(*after, start);
                if (!view) continue;
                addControlledSubview(view);
            }
            newVisible[RCCollectionViewItemKey::collectionItemKeyForCellWithIndexPath(*after)] = view;
            records.push_back({view, start, end});
        }
    }

    // What stays on screen moves to its new place.
    for (const auto& [key, view] : _allVisibleViewsDict) {
        if (!view) continue;
        if (key.type() == RCCollectionViewItemTypeCell) {
            std::optional<NSIndexPath> newPath;
            if (key.indexPath() && oldModel) {
                const NSInteger oldGlobal = oldModel->globalIndexForItemAtIndexPath(*key.indexPath());
                // The old global index is range-checked before it indexes oldToNewIndexMap.
                if (oldGlobal >= 0 && oldGlobal < static_cast<NSInteger>(update->oldToNewIndexMap.size())) {
                    const NSInteger newGlobal = update->oldToNewIndexMap[static_cast<size_t>(oldGlobal)];
                    if (newGlobal != NSNotFound) newPath = newModel->indexPathForItemAtGlobalIndex(newGlobal);
                }
            }
            if (!newPath) {
                // No place in the new data: fades out and is queued with the deleted cells.
                records.push_back({view, view->layoutAttributes(), transparentCopy(view->layoutAttributes())});
                retiredCells.push_back(view);
                continue;
            }
            // Start comes from the layout's appearing attributes at the old path. When that is
            // null, no start is applied and the view animates from where it is.
            const auto start = _layout ? _layout->initialLayoutAttributesForAppearingItemAtIndexPath(*key.indexPath()) : nullptr;
            const auto end = _layout ? _layout->layoutAttributesForItemAtIndexPath(*newPath) : nullptr;
            records.push_back({view, start, end});
            auto newKey = key.copy();
            newKey.setIndexPath(newPath);
            newVisible[newKey] = view;
        } else if (key.type() == RCCollectionViewItemTypeSupplementaryView) {
            const auto start = view->layoutAttributes();
            const auto end = _layout && key.indexPath()
                                 ? _layout->layoutAttributesForSupplementaryViewOfKind(key.identifier(), *key.indexPath())
                                 : nullptr;
            records.push_back({view, start, end});
            newVisible[key.copy()] = view;
        } else {
            // Decoration views stay as they are; the next layout pass places or retires them.
            newVisible[key] = view;
        }
    }

    // Cells the new layout brings into the bounds that nothing above made.
    if (_layout) {
        if (const auto inRect = _layout->layoutAttributesForElementsInRect(visible)) {
            for (const auto& attributes : *inRect) {
                if (!attributes || !attributes->isCell() || !attributes->indexPath()) continue;
                const auto key = RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(*attributes);
                if (newVisible.count(key)) continue;
                auto start = _layout->initialLayoutAttributesForAppearingItemAtIndexPath(*attributes->indexPath());
                if (!start) start = attributes;
                const auto cell = createPreparedCellForItemAtIndexPath(*attributes->indexPath(), start);
                if (!cell) continue;
                addControlledSubview(cell);
                newVisible[key] = cell;
                records.push_back({cell, start, attributes});
            }
        }
    }

    // The new visible set replaces the old before any attributes are applied.
    _allVisibleViewsDict = std::move(newVisible);
    for (const auto& record : records) {
        // Start states are applied outside the animation block, so they are where the views
        // animate from.
        if (record.previousLayoutInfos) record.view->applyLayoutAttributes(record.previousLayoutInfos);
    }

    // Each batch keeps its own completion, so a later batch neither replaces nor triggers it.
    auto completion = std::move(_updateCompletionHandler);
    _updateCompletionHandler = nullptr;
    const std::weak_ptr<RCCollectionView> weakSelf = self<RCCollectionView>();
    // The CATransaction completion recycles the retired views and clears kUpdatingLayout after the
    // layer animations. It captures the lists by value and does nothing if the view is gone.
    UIView::animateWithDuration(
        kUpdateAnimationDuration,
        [&] {
            setFlag(kUpdatingLayout, true);
            CATransaction::begin();
            CATransaction::setAnimationDuration(kUpdateAnimationDuration);
            CATransaction::setCompletionBlock([weakSelf, retiredCells, retiredSupplementary, retiredDecoration] {
                const auto cv = weakSelf.lock();
                if (!cv) return;
                for (const auto& v : retiredCells) cv->reuseCell(v);
                for (const auto& v : retiredSupplementary) cv->reuseSupplementaryView(v);
                for (const auto& v : retiredDecoration) cv->reuseDecorationView(v);
                cv->setFlag(kUpdatingLayout, false);
            });
            for (const auto& record : records) {
                if (record.newLayoutInfos) record.view->applyLayoutAttributes(record.newLayoutInfos);
            }
            CATransaction::commit();
        },
        [completion](bool finished) {
            if (completion) completion(finished);
        });

    // Called as soon as the animations are set up, not when they finish.
    if (_layout) _layout->finalizeCollectionViewUpdates();
}

// ---- Switching layouts

void RCCollectionView::setCollectionViewLayout(const std::shared_ptr<RCCollectionViewLayout>& layout, bool animated) {
    // Setting the current layout again does nothing.
    if (layout == _layout) return;
    const auto me = self<RCCollectionView>();
    const CGRect b = bounds();
    // With empty bounds, no first layout pass yet, a null layout or no shared self, the layout is
    // swapped without animation. The old layout is detached, new data is built, and a visible-cell
    // rebuild is flagged for the next pass.
    if (CGRectIsEmpty(b) || !flag(kDoneFirstLayout) || !layout || !me) {
        // Installed as is; the next layout pass shows the result.
        if (_layout) _layout->setCollectionView(nullptr);
        collectionViewData_ = RCCollectionViewData::initWithCollectionView(me, layout);
        if (layout) layout->setCollectionView(me);
        _layout = layout;
        setFlag(kScheduledUpdateVisibleCells, true);
        setFlag(kScheduledUpdateVisibleCellLayoutAttributes, false);
        setNeedsDisplay();
        return;
    }

    const auto oldLayout = _layout;
    layout->setCollectionView(me);
    const auto newData = RCCollectionViewData::initWithCollectionView(me, layout);
    // The new data is prepared against the new layout before _layout changes, so both layouts can
    // be asked below.
    newData->prepareToLoadData();

    // A selected visible item's view, else any visible view, goes in front.
    std::shared_ptr<RCCollectionReusableView> front;
    // Takes the first selected item, in set order, that has a visible cell.
    for (const auto& path : _indexPathsForSelectedItems) {
        if ((front = cellForItemAtIndexPath(path))) break;
    }
    if (!front && !_allVisibleViewsDict.empty()) front = _allVisibleViewsDict.begin()->second;
    if (front && front->superview().get() == this) bringSubviewToFront(front);

    // Keep the item at the centre in view.
    CGPoint target = contentOffset();
    // The anchor is the item under the centre of the bounds, or else the middle entry of the
    // visible items.
    std::optional<NSIndexPath> anchor = indexPathForItemAtPoint(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
    if (!anchor) {
        const auto paths = indexPathsForVisibleItems();
        if (!paths.empty()) anchor = paths[paths.size() / 2];
    }
    if (anchor) {
        if (const auto attributes = layout->layoutAttributesForItemAtIndexPath(*anchor)) {
            // The anchor frame is centred through makeRect, and a negative origin is clamped to 0.
            const CGRect r = makeRect(attributes->frame(), kCentered);
            target = CGPointMake(std::max<CGFloat>(r.origin.x, 0), std::max<CGFloat>(r.origin.y, 0));
        }
    }

    struct Pair {
        std::shared_ptr<RCCollectionViewLayoutAttributes> previous, next;
    };
    // Looks up a key's attributes in the given layout by element type; a key without an index path
    // gives null.
    auto attributesIn = [](RCCollectionViewLayout& l, const RCCollectionViewItemKey& key,
                           const std::string& kind) -> std::shared_ptr<RCCollectionViewLayoutAttributes> {
        if (!key.indexPath()) return nullptr;
        switch (key.type()) {
        case RCCollectionViewItemTypeCell: return l.layoutAttributesForItemAtIndexPath(*key.indexPath());
        case RCCollectionViewItemTypeSupplementaryView: return l.layoutAttributesForSupplementaryViewOfKind(kind, *key.indexPath());
        case RCCollectionViewItemTypeDecorationView: return l.layoutAttributesForDecorationViewOfKind(kind, *key.indexPath());
        default: return nullptr;
        }
    };

    std::unordered_set<RCCollectionViewItemKey> newlyVisible;
    std::unordered_map<RCCollectionViewItemKey, Pair> pairs;
    const CGRect targetRect = CGRectMake(target.x, target.y, b.size.width, b.size.height);
    // Every element the new layout puts in the target rect is marked as staying. It is paired only
    // when both layouts have attributes for it.
    if (const auto elements = newData->layoutAttributesForElementsInRect(targetRect)) {
        for (const auto& attributes : *elements) {
            const auto key = RCCollectionViewItemKey::collectionItemKeyForLayoutAttributes(*attributes);
            newlyVisible.insert(key);
            auto previous = oldLayout ? attributesIn(*oldLayout, key, attributes->representedElementKind()) : nullptr;
            auto next = attributesIn(*layout, key, attributes->representedElementKind());
            if (previous && next) pairs[key] = {previous, next};
        }
    }
    // Every view shown now is paired if either layout knows it. A decoration's kind comes from its
    // reuse identifier; any other view's kind comes from its current attributes.
    for (const auto& [key, view] : _allVisibleViewsDict) {
        if (!view) continue;
        const std::string kind = key.type() == RCCollectionViewItemTypeDecorationView
                                     ? view->reuseIdentifier()
                                     : (view->layoutAttributes() ? view->layoutAttributes()->representedElementKind() : std::string());
        auto previous = oldLayout ? attributesIn(*oldLayout, key, kind) : nullptr;
        auto next = attributesIn(*layout, key, kind);
        if (previous || next) pairs[key] = {previous, next};
    }

    // Shown cells snap to their old-layout attributes first. A missing view is created at its old
    // attributes so it can animate to the new ones; without old attributes, none is made.
    for (const auto& [key, pair] : pairs) {
        const auto it = _allVisibleViewsDict.find(key);
        const bool shown = it != _allVisibleViewsDict.end() && it->second;
        if (shown) {
            if (key.type() == RCCollectionViewItemTypeCell && pair.previous) it->second->applyLayoutAttributes(pair.previous);
            continue;
        }
        if (!key.indexPath() || !pair.previous) continue;
        std::shared_ptr<RCCollectionReusableView> view;
        if (key.type() == RCCollectionViewItemTypeCell) {
            view = createPreparedCellForItemAtIndexPath(*key.indexPath(), pair.previous);
        } else if (key.type() == RCCollectionViewItemTypeSupplementaryView) {
            view = createPreparedSupplementaryViewForElementOfKind(pair.previous->representedElementKind(), *key.indexPath(), pair.previous);
        } else {
            view = dequeueReusableOrCreateDecorationViewOfKind(pair.previous->representedElementKind(), *key.indexPath());
            if (view) view->applyLayoutAttributes(pair.previous);
        }
        if (!view) continue;
        _allVisibleViewsDict[key] = view;
        addControlledSubview(view);
    }

    const CGRect content = newData->collectionViewContentRect();
    // Each paired view gets willTransition, then its new attributes where the new layout has some,
    // then didTransition.
    auto applyNewLayout = [this, pairs, oldLayout, layout] {
        for (const auto& [key, pair] : pairs) {
            const auto it = _allVisibleViewsDict.find(key);
            if (it == _allVisibleViewsDict.end() || !it->second) continue;
            it->second->willTransitionFromLayout(oldLayout, layout);
            if (pair.next) it->second->applyLayoutAttributes(pair.next);
            it->second->didTransitionFromLayout(oldLayout, layout);
        }
    };
    const std::weak_ptr<RCCollectionView> weakSelf = me;
    // Everything outside the new layout's target rect leaves the visible set and is recycled by
    // type. This runs after the animation, or at once when not animated.
    auto freeUnseen = [weakSelf, newlyVisible] {
        const auto cv = weakSelf.lock();
        if (!cv) return;
        std::vector<RCCollectionViewItemKey> gone;
        for (const auto& [key, view] : cv->_allVisibleViewsDict) {
            if (!newlyVisible.count(key)) gone.push_back(key);
        }
        for (const auto& key : gone) {
            const auto view = cv->_allVisibleViewsDict[key];
            cv->_allVisibleViewsDict.erase(key);
            if (key.type() == RCCollectionViewItemTypeCell) cv->reuseCell(view);
            else if (key.type() == RCCollectionViewItemTypeSupplementaryView) cv->reuseSupplementaryView(view);
            else cv->reuseDecorationView(view);
        }
    };

    if (animated) {
        UIView::animateWithDuration(
            kUpdateAnimationDuration,
            [&] {
                setFlag(kUpdatingLayout, true);
                setContentOffset(target);
                setContentSize(content.size);
                applyNewLayout();
            },
            [weakSelf, freeUnseen, target, content](bool) {
                freeUnseen();
                const auto cv = weakSelf.lock();
                if (!cv) return;
                cv->setFlag(kUpdatingLayout, false);
                // Lays out again if the offset or content size ended somewhere other than the
                // target.
                if (cv->contentOffset() != target || cv->contentSize() != content.size) cv->layoutSubviews();
            });
    } else {
        setContentOffset(target);
        setContentSize(content.size);
        applyNewLayout();
        freeUnseen();
    }

    // The old layout is detached and the new layout and data installed right after the transition
    // starts, not when it ends.
    if (oldLayout) oldLayout->setCollectionView(nullptr);
    _layout = layout;
    collectionViewData_ = newData;
}
