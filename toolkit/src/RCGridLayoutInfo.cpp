// The model root, items, snapshots and the text forms of the grid model.
#include "toolkit/RCGridLayoutInfo.h"

#include "text_forms.h"

#include <Foundation/NSIndexPath.h>
#include <Foundation/NSString.h>

// Keys into a section's row alignment options; the row code reads the last-row key for the row at
// the incomplete-row index and the common key for every other row.
const std::string UIFlowLayoutCommonRowHorizontalAlignmentKey = "UIFlowLayoutCommonRowHorizontalAlignmentKey";
const std::string UIFlowLayoutLastRowHorizontalAlignmentKey = "UIFlowLayoutLastRowHorizontalAlignmentKey";
const std::string UIFlowLayoutRowVerticalAlignmentKey = "UIFlowLayoutRowVerticalAlignmentKey";

// A null options map or a missing key reads as 0, which the row code treats as start alignment.
int64_t RCRowAlignmentValue(const RCRowAlignmentOptionsRef& options, const std::string& key) {
    if (!options) return 0;
    const auto it = options->find(key);
    return it == options->end() ? 0 : it->second;
}

namespace {

template <class T>
std::string listText(const std::vector<std::shared_ptr<T>>& list) {
    // Each element's description goes on its own indented line inside parentheses; an empty list
    // prints "()".
    std::string text = "(";
    for (size_t i = 0; i < list.size(); ++i) {
        text += i == 0 ? "\n    " : ",\n    ";
        text += list[i]->description();
    }
    return text + (list.empty() ? ")" : "\n)");
}

}  // namespace

// Item.

std::string RCGridLayoutItem::description() const {
    return NSString::stringWithFormat("<%@: %p itemFrame:%@>", "RCGridLayoutItem", static_cast<const void*>(this), RCTextOfRect(itemFrame_));
}

// Row.

std::string RCGridLayoutRow::description() const {
    return NSString::stringWithFormat("<%@: %p frame:%@ index:%ld items:%@>", "RCGridLayoutRow", static_cast<const void*>(this),
                                      RCTextOfRect(rowFrame_), index_, listText(items_));
}

// Section.

std::shared_ptr<RCGridLayoutSection> RCGridLayoutSection::snapshot() const {
    // Copies are shallow: the snapshot holds the same item and row objects as this section, so
    // changes to them show in both.
    auto copy = RCGridLayoutSection::init();
    copy->items_ = items_;
    copy->rows_ = rows_;
    copy->fixedItemSize_ = fixedItemSize_;
    copy->itemSize_ = itemSize_;
    copy->itemsCount_ = itemsCount_;
    copy->verticalInterstice_ = verticalInterstice_;
    copy->horizontalInterstice_ = horizontalInterstice_;
    copy->sectionMargins_ = sectionMargins_;
    copy->headerDimension_ = headerDimension_;
    copy->footerDimension_ = footerDimension_;
    copy->frame_ = frame_;
    copy->headerFrame_ = headerFrame_;
    copy->footerFrame_ = footerFrame_;
    copy->layoutInfo_ = layoutInfo_;
    copy->rowAlignmentOptions_ = rowAlignmentOptions_;
    copy->itemsByRowCount_ = itemsByRowCount_;
    copy->indexOfImcompleteRow_ = indexOfImcompleteRow_;
    copy->otherMargin_ = otherMargin_;
    copy->beginMargin_ = beginMargin_;
    copy->endMargin_ = endMargin_;
    copy->actualGap_ = actualGap_;
    copy->lastRowBeginMargin_ = lastRowBeginMargin_;
    copy->lastRowEndMargin_ = lastRowEndMargin_;
    copy->lastRowActualGap_ = lastRowActualGap_;
    copy->lastRowIncomplete_ = lastRowIncomplete_;
    copy->isValid_ = isValid_;
    return copy;
}

std::string RCGridLayoutSection::description() const {
    return NSString::stringWithFormat("<%@: %p itemCount:%ld frame:%@ rows:%@>", "RCGridLayoutSection", static_cast<const void*>(this),
                                      itemsCount(), RCTextOfRect(frame_), listText(rows_));
}

// Info.

std::shared_ptr<RCGridLayoutSection> RCGridLayoutInfo::addSection() {
    // A new section takes the info's alignment options and a link back to the info, and the info
    // is marked invalid.
    auto section = RCGridLayoutSection::init();
    section->setRowAlignmentOptions(rowAlignmentOptions_);
    section->setLayoutInfo(self<RCGridLayoutInfo>());
    sections_.push_back(section);
    invalidate(false);
    return section;
}

// Only the valid flag is cleared; the argument has no effect.
void RCGridLayoutInfo::invalidate(bool /*arg*/) { isValid_ = false; }

CGRect RCGridLayoutInfo::frameForItemAtIndexPath(const NSIndexPath& indexPath) const {
    const NSInteger s = indexPath.section();
    const NSInteger i = indexPath.item();
    // An out-of-range section or item gives CGRectZero rather than failing.
    if (s < 0 || s >= static_cast<NSInteger>(sections_.size())) return CGRectZero;
    const auto& section = sections_[static_cast<size_t>(s)];
    // With a fixed item size every item reports the same frame at origin zero, and the item index
    // is not range-checked, so index 99 of a three-item section still gets a frame.
    if (section->fixedItemSize()) return CGRectMake(0, 0, section->itemSize().width, section->itemSize().height);
    if (i < 0 || i >= static_cast<NSInteger>(section->items().size())) return CGRectZero;
    return section->items()[static_cast<size_t>(i)]->itemFrame();
}

std::shared_ptr<RCGridLayoutInfo> RCGridLayoutInfo::snapshot() const {
    auto copy = RCGridLayoutInfo::init();
    // The new info shares the section objects with this one; only the vector holding them is new.
    copy->sections_ = sections_;
    copy->rowAlignmentOptions_ = rowAlignmentOptions_;
    copy->usesFloatingHeaderFooter_ = usesFloatingHeaderFooter_;
    copy->dimension_ = dimension_;
    copy->horizontal_ = horizontal_;
    copy->leftToRight_ = leftToRight_;
    copy->contentSize_ = contentSize_;
    copy->isValid_ = isValid_;
    return copy;
}

std::string RCGridLayoutInfo::description() const {
    // horizontal is passed as 0 or 1 to match the %d format.
    return NSString::stringWithFormat("<%@: %p dimension:%.1f horizontal:%d contentSize:%@ sections:%@>",
                                      "RCGridLayoutInfo", static_cast<const void*>(this), dimension_, horizontal_ ? 1 : 0,
                                      RCTextOfSize(contentSize_), listText(sections_));
}
