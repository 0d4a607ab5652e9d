// Breaking a section's items into rows and stacking the rows between header and footer.
#include "toolkit/RCGridLayoutInfo.h"

#include <algorithm>

// With a fixed item size the items are not stored one by one, so the count comes from itemsCount_
// rather than from items_.
int64_t RCGridLayoutSection::itemsCount() const {
    return fixedItemSize_ ? itemsCount_ : static_cast<int64_t>(items_.size());
}

// The new item's index is items_'s size before the push, so indexes follow the order of insertion
// from 0; the section must already be owned by a shared_ptr for shared_from_this to work.
std::shared_ptr<RCGridLayoutItem> RCGridLayoutSection::addItem() {
    auto item = RCGridLayoutItem::init();
    item->setSection(std::static_pointer_cast<RCGridLayoutSection>(shared_from_this()));
    item->setIndex(static_cast<int64_t>(items_.size()));
    items_.push_back(item);
    return item;
}

std::shared_ptr<RCGridLayoutRow> RCGridLayoutSection::addRow() {
    auto row = RCGridLayoutRow::init();
    row->setSection(std::static_pointer_cast<RCGridLayoutSection>(shared_from_this()));
    rows_.push_back(row);
    return row;
}

// Rows are dropped along with the flag, so the next computeLayout rebuilds every row from scratch.
void RCGridLayoutSection::invalidate() {
    isValid_ = false;
    rows_.clear();
}

// The index is ignored: the whole section is laid out again.
void RCGridLayoutSection::recomputeFromIndex(int64_t /*index*/) {
    invalidate();
    computeLayout();
}

// Rows are filled greedily along the row direction. Example: A = 100, s = 10 and three items of
// length 40. The first opens a row with R = 60. The second needs 50, leaving R = 10. The third
// needs 50, so the two-item row is closed and framed, and a new row opens with R = 60.
void RCGridLayoutSection::computeLayout() {
    if (isValid_) return;
    const auto info = layoutInfo();
    // Without layout info the section lays out vertically with a zero cross dimension.
    const CGFloat D = info ? info->dimension() : 0;
    const bool horizontal = info && info->horizontal();
    const UIEdgeInsets m = sectionMargins_;
    // s separates the items of a row, L the rows; A is the row length the margins leave.
    const CGFloat s = horizontal ? verticalInterstice_ : horizontalInterstice_;
    const CGFloat L = horizontal ? horizontalInterstice_ : verticalInterstice_;
    const CGFloat A = horizontal ? D - (m.top + m.bottom) : D - (m.left + m.right);
    CGFloat W = 0;
    CGFloat Hs = 0;

    if (horizontal) {
        headerFrame_ = CGRectMake(0, 0, headerDimension_, D);
        W = headerDimension_ + m.left;
    } else {
        headerFrame_ = CGRectMake(0, 0, D, headerDimension_);
        Hs = headerDimension_ + m.top;
    }

    const int64_t count = itemsCount();
    std::shared_ptr<RCGridLayoutRow> row;
    int64_t n = 0;
    CGFloat R = 0;
    int64_t rowCounter = 0;
    // The pass with i == count has no item; it only closes the last row.
    for (int64_t i = 0; i <= count; ++i) {
        const bool hasItem = i < count;
        CGFloat length = 0;
        if (hasItem) {
            const CGSize size = fixedItemSize_ ? itemSize_ : items_[static_cast<size_t>(i)]->itemFrame().size;
            length = horizontal ? size.height : size.width;
        }
        // The separating interstice counts only once the row already holds an item.
        const CGFloat need = n == 0 ? length : s + length;

        // An item needs an open row to join: zero-length items at the start of a section open the first
        // row rather than dropping out of the layout.
        if (hasItem && row && R >= need) {
            R -= need;
        } else {
            if (row) {
                itemsByRowCount_ = std::max(itemsByRowCount_, n);
                row->setItemCount(n);
                if (hasItem) indexOfImcompleteRow_ = rowCounter;
                row->layoutRow();
                const CGSize rs = row->rowSize();
                if (horizontal) {
                    row->setRowFrame(CGRectMake(W, m.top, rs.width, rs.height));
                    // The gap L follows a row only when another row comes after it, so the last
                    // row meets the trailing margin directly.
                    W += rs.width + (hasItem ? L : 0);
                    Hs = std::max(Hs, rs.height);
                } else {
                    row->setRowFrame(CGRectMake(m.left, Hs, rs.width, rs.height));
                    Hs += rs.height + (hasItem ? L : 0);
                    W = std::max(W, rs.width);
                }
            }
            // The closing pass ends here without opening a new row.
            if (!hasItem) break;
            // A row is marked complete only once a row follows it; the last row stays incomplete.
            if (row) row->setComplete(true);
            row = addRow();
            row->setFixedItemSize(fixedItemSize_);
            row->setIndex(rowCounter);
            indexOfImcompleteRow_ = rowCounter;
            ++rowCounter;
            // An item longer than A still opens its own row, leaving R negative, so the next item
            // always starts a new row.
            R = A - length;
            n = 0;
        }
        // Rows of fixed-size items keep only their count.
        if (!fixedItemSize_) row->addItem(items_[static_cast<size_t>(i)]);
        ++n;
    }

    // The footer sits after the trailing margin, and its dimension is added to the section's
    // extent.
    if (horizontal) {
        W += m.right;
        footerFrame_ = CGRectMake(W, 0, footerDimension_, D);
        W += footerDimension_;
    } else {
        Hs += m.bottom;
        footerFrame_ = CGRectMake(0, Hs, D, footerDimension_);
        Hs += footerDimension_;
    }
    frame_ = CGRectMake(0, 0, W, Hs);
    isValid_ = true;
}
