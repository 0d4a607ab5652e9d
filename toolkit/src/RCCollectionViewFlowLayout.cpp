// The flow layout: building the grid model and answering attribute queries from it.
#include "toolkit/RCCollectionViewFlowLayout.h"

#include "toolkit/RCCollectionView.h"

#include <UIKit/UIGeometryKeyedCoding.h>

#include <algorithm>

// These kind strings are compared by value in layoutAttributesForSupplementaryViewOfKind.
const std::string UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
const std::string UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

Class RCCollectionViewFlowLayout::objcClass() {
    static Class cls = objc_registerNativeClass<RCCollectionViewFlowLayout>("RCCollectionViewFlowLayout",
                                                                             RCCollectionViewLayout::objcClass());
    return cls;
}

RCCollectionViewFlowLayout::RCCollectionViewFlowLayout() {
    commonInit();
    // The options are held as a shared, immutable map, and prepareLayout hands them to each new
    // grid model.
    _rowAlignmentsOptionsDictionary = std::make_shared<const RCRowAlignmentOptions>(RCRowAlignmentOptions{
        {UIFlowLayoutCommonRowHorizontalAlignmentKey, 3},
        {UIFlowLayoutLastRowHorizontalAlignmentKey, 3},
        {UIFlowLayoutRowVerticalAlignmentKey, 1},
    });
}

void RCCollectionViewFlowLayout::commonInit() {
    // Defaults are 50 by 50 items with spacing of 10 between lines and between items.
    itemSize_ = CGSizeMake(50, 50);
    _lineSpacing = 10;
    _interitemSpacing = 10;
    sectionInset_ = UIEdgeInsetsZero;
    scrollDirection_ = RCCollectionViewScrollDirectionVertical;
    headerReferenceSize_ = CGSizeZero;
    footerReferenceSize_ = CGSizeZero;
}

std::shared_ptr<RCCollectionViewFlowLayout> RCCollectionViewFlowLayout::init() {
    objcClass();
    return std::make_shared<RCCollectionViewFlowLayout>();
}

std::shared_ptr<RCCollectionViewFlowLayout> RCCollectionViewFlowLayout::initWithCoder(const NSCoder& coder) {
    objcClass();
    auto layout = std::make_shared<RCCollectionViewFlowLayout>();
    layout->setRowAlignmentOptions(nullptr);
    const auto has = [&](const char* key) { return coder.containsValueForKey(key); };
    // Each key is decoded only if present, so missing keys keep the defaults from commonInit.
    if (has("UIItemSize")) layout->setItemSize(decodeCGSizeForKey(coder, "UIItemSize"));
    if (has("UIInteritemSpacing")) layout->setMinimumInteritemSpacing(coder.decodeFloatForKey("UIInteritemSpacing"));
    if (has("UILineSpacing")) layout->setMinimumLineSpacing(coder.decodeFloatForKey("UILineSpacing"));
    if (has("UIFooterReferenceSize")) layout->setFooterReferenceSize(decodeCGSizeForKey(coder, "UIFooterReferenceSize"));
    if (has("UIHeaderReferenceSize")) layout->setHeaderReferenceSize(decodeCGSizeForKey(coder, "UIHeaderReferenceSize"));
    if (has("UISectionInset")) layout->setSectionInset(decodeUIEdgeInsetsForKey(coder, "UISectionInset"));
    if (const std::optional<NSNumber> direction = coder.decodeNumberForKey("UIScrollDirection"))
        layout->setScrollDirection(direction->integerValue());
    // Any coder error yields null, even after some values were already applied.
    return coder.error() ? nullptr : layout;
}

void RCCollectionViewFlowLayout::encodeWithCoder(NSCoder& coder) const {
    RCCollectionViewLayout::encodeWithCoder(coder);
    encodeCGSize(coder, itemSize_, "UIItemSize");
    // Spacings are stored as float, so a double CGFloat loses precision on a round trip.
    coder.encodeFloat(static_cast<float>(_interitemSpacing), "UIInteritemSpacing");
    coder.encodeFloat(static_cast<float>(_lineSpacing), "UILineSpacing");
    encodeCGSize(coder, footerReferenceSize_, "UIFooterReferenceSize");
    encodeCGSize(coder, headerReferenceSize_, "UIHeaderReferenceSize");
    encodeUIEdgeInsets(coder, sectionInset_, "UISectionInset");
    coder.encodeInteger(scrollDirection_, "UIScrollDirection");
}

void RCCollectionViewFlowLayout::setSectionInset(UIEdgeInsets inset) {
    // An equal inset leaves the model intact. Only a change invalidates it.
    if (inset == sectionInset_) return;
    sectionInset_ = inset;
    invalidateLayout();
}

// Model building.

void RCCollectionViewFlowLayout::prepareLayout() {
    // Every prepare discards the rect cache and builds a new grid model from scratch.
    itemRectCache_ = std::make_unique<std::map<NSInteger, RowRectCache>>();
    data_ = RCGridLayoutInfo::init();
    data_->setHorizontal(scrollDirection_ == RCCollectionViewScrollDirectionHorizontal);
    const auto cv = collectionView();
    visibleBounds_ = cv ? cv->bounds() : CGRectZero;
    // The model's dimension is the extent across the scroll axis. For example, vertical scrolling
    // with 320 by 480 bounds gives 320.
    data_->setDimension(data_->horizontal() ? visibleBounds_.size.height : visibleBounds_.size.width);
    data_->setRowAlignmentOptions(_rowAlignmentsOptionsDictionary);
    // visibleBounds_ was recorded above, so shouldInvalidateLayoutForBoundsChange compares against
    // the bounds this model was built for.
    fetchItemsInfo();
}

void RCCollectionViewFlowLayout::fetchItemsInfo() {
    // Sizes must be gathered first, because updateItemsLayout positions sections from the frames
    // they produce.
    getSizingInfos();
    updateItemsLayout();
}

void RCCollectionViewFlowLayout::getSizingInfos() {
    const auto cv = collectionView();
    // With no collection view or model, no sections are added, and the content size comes out
    // zero.
    if (!cv || !data_) return;
    const auto delegateRef = cv->delegate();
    // The delegate is asked only if it derives from RCFlowLayoutSizingDelegate. Each selector is
    // checked once per prepare, not once per section.
    RCFlowLayoutSizingDelegate* delegate = dynamic_cast<RCFlowLayoutSizingDelegate*>(delegateRef.get());
    auto answers = [&](const char* selector) { return delegate && RCRespondsToSelector(delegate, selector); };
    const bool askItemSize = answers("collectionView:layout:sizeForItemAtIndexPath:");
    const bool askHeaderSize = answers("collectionView:layout:referenceSizeForHeaderInSection:");
    const bool askFooterSize = answers("collectionView:layout:referenceSizeForFooterInSection:");
    const bool askInset = answers("collectionView:layout:insetForSectionAtIndex:");
    const bool askLineSpacing = answers("collectionView:layout:minimumLineSpacingForSectionAtIndex:");
    const bool askInteritemSpacing = answers("collectionView:layout:minimumInteritemSpacingForSectionAtIndex:");
    const bool vertical = !data_->horizontal();

    const NSInteger sectionCount = cv->numberOfSections();
    for (NSInteger s = 0; s < sectionCount; ++s) {
        const auto section = data_->addSection();
        // Vertically, line spacing separates stacked rows and becomes the vertical interstice,
        // while interitem spacing is horizontal. Horizontal scrolling swaps the two.
        section->setVerticalInterstice(vertical ? _lineSpacing : _interitemSpacing);
        section->setHorizontalInterstice(vertical ? _interitemSpacing : _lineSpacing);

        std::optional<UIEdgeInsets> inset;
        // The delegate's per-section inset wins when it returns one. Otherwise the layout's inset
        // is used.
        if (askInset) inset = delegate->insetForSectionAtIndex(*cv, *this, s);
        section->setSectionMargins(inset.value_or(sectionInset_));

        if (askLineSpacing) {
            if (auto v = delegate->minimumLineSpacingForSectionAtIndex(*cv, *this, s)) {
                // Line spacing always goes along the scroll axis, whichever way that is.
                vertical ? section->setVerticalInterstice(*v) : section->setHorizontalInterstice(*v);
            }
        }
        if (askInteritemSpacing) {
            if (auto v = delegate->minimumInteritemSpacingForSectionAtIndex(*cv, *this, s)) {
                vertical ? section->setHorizontalInterstice(*v) : section->setVerticalInterstice(*v);
            }
        }

        std::optional<CGSize> header, footer;
        if (askHeaderSize) header = delegate->referenceSizeForHeaderInSection(*cv, *this, s);
        if (askFooterSize) footer = delegate->referenceSizeForFooterInSection(*cv, *this, s);
        const CGSize headerSize = header.value_or(headerReferenceSize_);
        const CGSize footerSize = footer.value_or(footerReferenceSize_);
        // Only the scroll-axis extent of headers and footers is used. For example, a 0 by 44
        // header in a vertical layout gives 44.
        section->setHeaderDimension(vertical ? headerSize.height : headerSize.width);
        section->setFooterDimension(vertical ? footerSize.height : footerSize.width);

        const NSInteger n = cv->numberOfItemsInSection(s);
        // Delegate-sized items each get their own item object, with a frame at the origin. A
        // missing answer falls back to itemSize_.
        if (askItemSize) {
            for (NSInteger i = 0; i < n; ++i) {
                const CGSize size =
                    delegate->sizeForItemAtIndexPath(*cv, *this, NSIndexPath::indexPathForItem(i, s)).value_or(itemSize_);
                section->addItem()->setItemFrame(CGRectMake(0, 0, size.width, size.height));
            }
        } else {
            // Without a size delegate the section is marked fixed-size and only its item count is
            // stored.
            section->setFixedItemSize(true);
            section->setItemSize(itemSize_);
            section->setItemsCount(n);
        }
    }
}

void RCCollectionViewFlowLayout::updateItemsLayout() {
    if (!data_) return;
    CGSize content = CGSizeZero;
    const bool horizontal = data_->horizontal();
    for (const auto& section : data_->sections()) {
        section->computeLayout();
        const CGRect f = section->frame();
        const UIEdgeInsets m = section->sectionMargins();
        if (horizontal) {
            // Sections are stacked along the scroll axis: each frame is shifted by the content
            // length so far. Vertically, sections with origin y 0 and heights 200 and 150 end up
            // at y 0 and y 200, for a content height of 350.
            section->setFrame(CGRectMake(f.origin.x + content.width, f.origin.y, f.size.width, f.size.height));
            content.width += f.size.width + f.origin.x;
            // Across the scroll axis, content takes the largest section extent plus both margins
            // on that axis.
            content.height = std::max(content.height, f.size.height + f.origin.y + m.top + m.bottom);
        } else {
            section->setFrame(CGRectMake(f.origin.x, f.origin.y + content.height, f.size.width, f.size.height));
            content.height += f.size.height + f.origin.y;
            content.width = std::max(content.width, f.size.width + f.origin.x + m.left + m.right);
        }
    }
    data_->setContentSize(content);
}

void RCCollectionViewFlowLayout::prepareIfNeeded() {
    // After invalidateLayout clears data_, the first query rebuilds the model here.
    if (!data_) prepareLayout();
}

CGSize RCCollectionViewFlowLayout::collectionViewContentSize() {
    prepareIfNeeded();
    return data_->contentSize();
}

// Queries.

const RCCollectionViewFlowLayout::RowRectCache* RCCollectionViewFlowLayout::fixedRowRects(NSInteger sectionIndex,
                                                                                        RCGridLayoutSection& section) {
    // Created here when a query comes before prepareLayout.
    if (!itemRectCache_) itemRectCache_ = std::make_unique<std::map<NSInteger, RowRectCache>>();
    const auto it = itemRectCache_->find(sectionIndex);
    if (it != itemRectCache_->end()) return &it->second;
    const auto& rows = section.rows();
    // A section without rows returns null and is not cached, so it is recomputed on the next call.
    if (rows.empty()) return nullptr;
    RowRectCache cache;
    // Fixed-size rows reuse the first row's rects, relative to the row, for every row except
    // possibly the last.
    cache.firstRow = rows.front()->itemRects();
    // A last row aligned by another option than the others has rects of its own.
    if (rows.size() > 1 &&
        RCRowAlignmentValue(section.rowAlignmentOptions(), UIFlowLayoutLastRowHorizontalAlignmentKey) !=
            RCRowAlignmentValue(section.rowAlignmentOptions(), UIFlowLayoutCommonRowHorizontalAlignmentKey)) {
        cache.lastRow = rows.back()->itemRects();
    }
    // std::map nodes do not move, so the returned pointer stays valid until invalidateLayout or
    // prepareLayout replaces the map.
    return &itemRectCache_->emplace(sectionIndex, std::move(cache)).first->second;
}

std::pair<size_t, size_t> RCCollectionViewFlowLayout::rowsNearRect(const RCGridLayoutSection& section, CGRect rect) const {
    const auto& rows = section.rows();
    const bool horizontal = data_->horizontal();
    const CGFloat lineSpacing = horizontal ? section.horizontalInterstice() : section.verticalInterstice();
    // Rows are stacked along the scroll axis. With non-negative line spacing their starts and ends never
    // decrease, so the rows that can meet the rect are one run, found by binary search; each of them is
    // still tested against the rect. Negative spacing may overlap rows: then every row is tested.
    if (!(lineSpacing >= 0)) return {0, rows.size()};
    // Standardizing makes rects with negative width or height work.
    const CGRect r = CGRectStandardize(rect);
    const CGFloat offset = horizontal ? section.frame().origin.x : section.frame().origin.y;
    // Row frames are relative to their section, so the rect is shifted into section coordinates.
    // For example, a section at y 500 and a rect at y 600 with height 100 give low 100 and high
    // 200.
    const CGFloat low = (horizontal ? r.origin.x : r.origin.y) - offset;
    const CGFloat high = low + (horizontal ? r.size.width : r.size.height);
    const auto start = [horizontal](const std::shared_ptr<RCGridLayoutRow>& row) {
        const CGRect f = row->rowFrame();
        return horizontal ? f.origin.x : f.origin.y;
    };
    const auto end = [horizontal](const std::shared_ptr<RCGridLayoutRow>& row) {
        const CGRect f = row->rowFrame();
        return horizontal ? f.origin.x + f.size.width : f.origin.y + f.size.height;
    };
    // first is the first row ending after low, so a row that ends exactly at low is left out. last
    // is the first row starting at or after high. The result is the half-open range [first, last).
    const auto first = std::partition_point(rows.begin(), rows.end(), [&](const auto& row) { return end(row) <= low; });
    const auto last = std::partition_point(first, rows.end(), [&](const auto& row) { return start(row) < high; });
    return {static_cast<size_t>(first - rows.begin()), static_cast<size_t>(last - rows.begin())};
}

std::shared_ptr<RCLayoutAttributesArray> RCCollectionViewFlowLayout::layoutAttributesForElementsInRect(CGRect rect) {
    prepareIfNeeded();
    auto result = std::make_shared<RCLayoutAttributesArray>();
    const RCLayoutAttributesClass cls = layoutAttributesClass();
    const auto& sections = data_->sections();
    // For each section that meets the rect, the header, then its items, then its footer are
    // appended, in section order.
    for (size_t si = 0; si < sections.size(); ++si) {
        RCGridLayoutSection& section = *sections[si];
        const CGRect sectionFrame = section.frame();
        if (!CGRectIntersectsRect(sectionFrame, rect)) continue;
        const NSInteger sectionNumber = static_cast<NSInteger>(si);
        const CGFloat sx = sectionFrame.origin.x, sy = sectionFrame.origin.y;

        // Header and footer frames are relative to the section, hence the offset.
        const CGRect header = CGRectOffset(section.headerFrame(), sx, sy);
        if (!CGRectIsEmpty(header) && CGRectIntersectsRect(header, rect)) {
            auto a = RCCollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
                UICollectionElementKindSectionHeader, NSIndexPath::indexPathForItem(0, sectionNumber), cls);
            a->setFrame(header);
            result->push_back(std::move(a));
        }

        const bool fixed = section.fixedItemSize();
        const RowRectCache* cache = fixed ? fixedRowRects(sectionNumber, section) : nullptr;
        const auto& rows = section.rows();
        const NSInteger perRow = section.itemsByRowCount();
        const auto [firstRow, endRow] = rowsNearRect(section, rect);
        for (size_t ri = firstRow; ri < endRow; ++ri) {
            const RCGridLayoutRow& row = *rows[ri];
            const CGRect rowFrame = CGRectOffset(row.rowFrame(), sx, sy);
            // Still tested here, because rowsNearRect may return every row.
            if (!CGRectIntersectsRect(rowFrame, rect) || row.itemCount() < 1) continue;
            const CGFloat rx = rowFrame.origin.x, ry = rowFrame.origin.y;
            if (fixed) {
                if (!cache) continue;
                // The last row uses its own rects only when the cache holds them, which happens
                // when its alignment differs.
                const bool ownRects = ri + 1 == rows.size() && !cache->lastRow.empty();
                const std::vector<CGRect>& rects = ownRects ? cache->lastRow : cache->firstRow;
                // Clamped, so a row never reads past the cached rects.
                const NSInteger count = std::min<NSInteger>(row.itemCount(), static_cast<NSInteger>(rects.size()));
                for (NSInteger k = 0; k < count; ++k) {
                    // Assumes every earlier row is full. For example, with 4 per row, row 2 and k
                    // 1 give item 9.
                    const NSInteger item = k + row.index() * perRow;
                    auto a = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
                        NSIndexPath::indexPathForItem(item, sectionNumber), cls);
                    a->setFrame(CGRectOffset(rects[static_cast<size_t>(k)], rx, ry));
                    result->push_back(std::move(a));
                }
            } else {
                // Delegate-sized items carry their own index and a frame relative to the row.
                for (const auto& gridItem : row.items()) {
                    auto a = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
                        NSIndexPath::indexPathForItem(gridItem->index(), sectionNumber), cls);
                    a->setFrame(CGRectOffset(gridItem->itemFrame(), rx, ry));
                    result->push_back(std::move(a));
                }
            }
        }

        const CGRect footer = CGRectOffset(section.footerFrame(), sx, sy);
        if (!CGRectIsEmpty(footer) && CGRectIntersectsRect(footer, rect)) {
            auto a = RCCollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
                UICollectionElementKindSectionFooter, NSIndexPath::indexPathForItem(0, sectionNumber), cls);
            a->setFrame(footer);
            result->push_back(std::move(a));
        }
    }
    return result;
}

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& indexPath) {
    prepareIfNeeded();
    const NSInteger s = indexPath.section();
    const NSInteger item = indexPath.item();
    const auto& sections = data_->sections();
    if (s < 0 || s >= static_cast<NSInteger>(sections.size())) return nullptr;
    RCGridLayoutSection& section = *sections[static_cast<size_t>(s)];

    CGRect rect = CGRectZero;
    std::shared_ptr<RCGridLayoutRow> row;
    bool found = false;
    if (section.fixedItemSize()) {
        const NSInteger perRow = section.itemsByRowCount();
        // A per-row count of 0 maps every item to row 0. With 3 per row, item 7 gives row 2 and k
        // = 7 - 6 = 1.
        const NSInteger rowNumber = perRow > 0 ? item / perRow : 0;
        const auto& rows = section.rows();
        if (item >= 0 && rowNumber >= 0 && rowNumber < static_cast<NSInteger>(rows.size())) {
            // Reads the row's rects directly, not the cache, so the last row's own alignment is
            // respected.
            const auto rects = rows[static_cast<size_t>(rowNumber)]->itemRects();
            const NSInteger k = item - rowNumber * perRow;
            if (k >= 0 && k < static_cast<NSInteger>(rects.size())) {
                rect = rects[static_cast<size_t>(k)];
                row = rows[static_cast<size_t>(rowNumber)];
                found = true;
            }
        }
    }
    // Falls back to the section's item objects. If neither path finds the item, the attributes
    // still come back, framed as a zero rect at the section origin.
    if (!found) {
        const auto& items = section.items();
        if (item >= 0 && item < static_cast<NSInteger>(items.size())) {
            rect = items[static_cast<size_t>(item)]->itemFrame();
            row = items[static_cast<size_t>(item)]->rowObject();
        }
    }
    const CGPoint rowOrigin = row ? row->rowFrame().origin : CGPointZero;
    const CGPoint sectionOrigin = section.frame().origin;
    auto a = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(indexPath, layoutAttributesClass());
    a->setFrame(CGRectOffset(rect, rowOrigin.x + sectionOrigin.x, rowOrigin.y + sectionOrigin.y));
    return a;
}

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, const NSIndexPath& indexPath) {
    prepareIfNeeded();
    const NSInteger s = indexPath.section();
    const auto& sections = data_->sections();
    if (s < 0 || s >= static_cast<NSInteger>(sections.size())) return nullptr;
    const RCGridLayoutSection& section = *sections[static_cast<size_t>(s)];
    CGRect rect = CGRectZero;
    // An unknown kind keeps the zero rect and therefore returns null.
    if (kind == UICollectionElementKindSectionHeader) {
        rect = section.headerFrame();
    } else if (kind == UICollectionElementKindSectionFooter) {
        rect = section.footerFrame();
    }
    // A header or footer with zero reference size has an empty frame and gets no attributes.
    if (CGRectIsEmpty(rect)) return nullptr;
    auto a = RCCollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
        kind, NSIndexPath::indexPathForItem(0, s), layoutAttributesClass());
    a->setFrame(CGRectOffset(rect, section.frame().origin.x, section.frame().origin.y));
    return a;
}

// Invalidation.

void RCCollectionViewFlowLayout::invalidateLayout() {
    RCCollectionViewLayout::invalidateLayout();
    // Dropping the model and cache makes the next query rebuild through prepareIfNeeded.
    itemRectCache_.reset();
    data_.reset();
}

bool RCCollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(CGRect newBounds) {
    // Any direction other than horizontal builds a vertical model, so it is rebuilt on width changes.
    const bool invalidate = scrollDirection_ == RCCollectionViewScrollDirectionHorizontal
                                ? newBounds.size.height != visibleBounds_.size.height
                                : newBounds.size.width != visibleBounds_.size.width;
    // For example, a vertical layout going from width 320 to 480 is invalidated, while a change in
    // height alone is not.
    if (invalidate) {
        const auto cv = collectionView();
        // Records the collection view's current bounds, or newBounds when it has none. The record
        // changes only when invalidating.
        visibleBounds_ = cv ? cv->bounds() : newBounds;
    }
    return invalidate;
}
