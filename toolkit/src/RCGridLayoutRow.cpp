// Placing the items of one row by the section's alignment options.
#include "toolkit/RCGridLayoutInfo.h"

#include <algorithm>

namespace {

enum Alignment : int64_t { kStart = 0, kCentre = 1, kEnd = 2, kJustify = 3 };

}  // namespace

int64_t RCGridLayoutRow::itemCount() const {
    return fixedItemSize_ ? itemCount_ : static_cast<int64_t>(items_.size());
}

void RCGridLayoutRow::addItem(const std::shared_ptr<RCGridLayoutItem>& item) {
    items_.push_back(item);
    item->setRowObject(std::static_pointer_cast<RCGridLayoutRow>(shared_from_this()));
    invalidate();
}

void RCGridLayoutRow::invalidate() {
    isValid_ = false;
    rowSize_ = CGSizeZero;
    rowFrame_ = CGRectZero;
}

void RCGridLayoutRow::layoutRow() { layoutRowAndGenerateRectArray(false); }

std::vector<CGRect> RCGridLayoutRow::itemRects() { return layoutRowAndGenerateRectArray(true); }

std::vector<CGRect> RCGridLayoutRow::layoutRowAndGenerateRectArray(bool generate) {
    std::vector<CGRect> rects;
    if (!generate && isValid_) return rects;

    const auto section = this->section();
    const auto info = section ? section->layoutInfo() : nullptr;
    const bool isLastRow = section && section->indexOfImcompleteRow() == index_;
    const RCRowAlignmentOptionsRef options = section ? section->rowAlignmentOptions() : nullptr;
    const int64_t alignment = RCRowAlignmentValue(
        options, isLastRow ? UIFlowLayoutLastRowHorizontalAlignmentKey : UIFlowLayoutCommonRowHorizontalAlignmentKey);

    const bool horizontal = info && info->horizontal();
    const CGFloat D = info ? info->dimension() : 0;
    const UIEdgeInsets m = section ? section->sectionMargins() : UIEdgeInsetsZero;
    const CGFloat hGap = section ? section->horizontalInterstice() : 0;
    const CGFloat vGap = section ? section->verticalInterstice() : 0;
    const CGFloat s = horizontal ? vGap : hGap;
    const CGFloat A = horizontal ? D - (m.top + m.bottom) : D - (m.left + m.right);
    const CGSize fixedSize = section ? section->itemSize() : CGSizeZero;
    const int64_t count = itemCount();

    auto lengthOf = [&](int64_t k) -> CGFloat {
        CGSize size = CGSizeZero;
        if (fixedItemSize_) {
            size = fixedSize;
        } else if (count > 0) {
            size = items_[static_cast<size_t>(std::min(k, count - 1))]->itemFrame().size;
        }
        return horizontal ? size.height : size.width;
    };

    // Count the slots the row length holds. An ordinary row counts its own items; the last row goes on
    // with slots the size of its last item, so that a short last row is spaced as if it were full.
    CGFloat R = A;
    int64_t c = 0;
    if (isLastRow || count > 0) {
        do {
            const CGFloat length = lengthOf(c);
            const CGFloat need = c == 0 ? length : s + length;
            if (R < need) break;
            // Past the row's own items a slot that takes up no length (zero size and zero spacing, or a
            // length too small to change R) would be counted for ever: the row is as full as it gets.
            if (c >= count && !(R - need < R)) break;
            R -= need;
            ++c;
        } while (isLastRow || c < count);
    }

    CGFloat offset = 0;
    if (alignment == kCentre || (alignment == kJustify && c == 1)) {
        offset = R / 2;
    } else if (alignment == kEnd) {
        offset = R;
    }
    const CGFloat extra = (alignment == kJustify && c >= 2) ? R / static_cast<CGFloat>(c - 1) : 0;

    if (generate) rects.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
    // The leading offset applies along x only; columns of a horizontal layout always start at 0.
    CGFloat p = 0;
    CGFloat maxX = 0, maxY = 0, minX = 0, minY = 0;
    for (int64_t k = 0; k < count; ++k) {
        CGRect rect;
        RCGridLayoutItem* item = fixedItemSize_ ? nullptr : items_[static_cast<size_t>(k)].get();
        const CGSize size = item ? item->itemFrame().size : fixedSize;
        if (horizontal) {
            const CGFloat x = item ? item->itemFrame().origin.x : 0;
            rect = CGRectMake(x, p, size.width, size.height);
            p += size.height + vGap + extra;
        } else {
            const CGFloat y = item ? item->itemFrame().origin.y : 0;
            rect = CGRectMake(offset, y, size.width, size.height);
            offset += size.width + hGap + extra;
        }
        if (item) item->setItemFrame(rect);
        if (generate) rects.push_back(rect);
        // Union with the zero rect at the row's origin, on the standardised rect.
        const CGRect r = CGRectStandardize(rect);
        minX = std::min(minX, r.origin.x);
        minY = std::min(minY, r.origin.y);
        maxX = std::max(maxX, r.origin.x + r.size.width);
        maxY = std::max(maxY, r.origin.y + r.size.height);
    }
    rowSize_ = CGSizeMake(maxX - minX, maxY - minY);
    isValid_ = true;
    return rects;
}

std::shared_ptr<RCGridLayoutRow> RCGridLayoutRow::snapshot() const {
    auto copy = RCGridLayoutRow::init();
    copy->items_ = items_;
    copy->section_ = section_;
    copy->rowSize_ = rowSize_;
    copy->rowFrame_ = rowFrame_;
    copy->index_ = index_;
    copy->complete_ = complete_;
    copy->fixedItemSize_ = fixedItemSize_;
    copy->itemCount_ = itemCount_;
    copy->isValid_ = isValid_;
    return copy;
}

std::shared_ptr<RCGridLayoutRow> RCGridLayoutRow::copyFromSection(const std::shared_ptr<RCGridLayoutSection>&) const {
    return nullptr;
}
