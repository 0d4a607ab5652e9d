// The geometry tree behind the flow layout: info -> sections -> rows -> items.
//
//   auto info = RCGridLayoutInfo::init();
//   info->setDimension(320);
//   auto section = info->addSection();
//   section->setFixedItemSize(true); section->setItemSize({50, 50}); section->setItemsCount(7);
//   section->computeLayout();              // rows, frames, itemsByRowCount
//
// Plain rectangle arithmetic only. Owners hold their children strongly; back references (section to info,
// row and item to section, item to row) are weak. Item objects exist only for sections whose items have
// their own sizes; fixed-size sections keep a count.
#pragma once

#include <Foundation/NSObject.h>
#include <CoreGraphics/CGGeometry.h>
#include <UIKit/UIGeometry.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class NSIndexPath;
class RCGridLayoutInfo;
class RCGridLayoutSection;
class RCGridLayoutRow;

// Keys of the row alignment options. Values: 0 start, 1 centre, 2 end, 3 justify; an absent key reads as 0.
extern const std::string UIFlowLayoutCommonRowHorizontalAlignmentKey;
extern const std::string UIFlowLayoutLastRowHorizontalAlignmentKey;
extern const std::string UIFlowLayoutRowVerticalAlignmentKey;

using RCRowAlignmentOptions = std::map<std::string, int64_t>;
// Null stands for "no options" (every row aligns to its start).
using RCRowAlignmentOptionsRef = std::shared_ptr<const RCRowAlignmentOptions>;

// The integer under `key`, 0 when the options or the key are absent.
int64_t RCRowAlignmentValue(const RCRowAlignmentOptionsRef& options, const std::string& key);

// One item of a section whose items have their own sizes.
class RCGridLayoutItem : public NSObject {
public:
    static std::shared_ptr<RCGridLayoutItem> init() { return std::make_shared<RCGridLayoutItem>(); }

    std::shared_ptr<RCGridLayoutSection> section() const { return section_.lock(); }
    void setSection(const std::shared_ptr<RCGridLayoutSection>& section) { section_ = section; }
    // The row holding the item; null until the section's layout has placed it.
    std::shared_ptr<RCGridLayoutRow> rowObject() const { return rowObject_.lock(); }
    void setRowObject(const std::shared_ptr<RCGridLayoutRow>& row) { rowObject_ = row; }
    // Its size is the item's size; after row layout its origin is the item's place within its row.
    CGRect itemFrame() const { return itemFrame_; }
    void setItemFrame(CGRect frame) { itemFrame_ = frame; }
    // Position among the section's items, stored so that a layout pass never searches for it.
    int64_t index() const { return index_; }
    void setIndex(int64_t index) { index_ = index; }

    std::string description() const;

private:
    std::weak_ptr<RCGridLayoutSection> section_;
    std::weak_ptr<RCGridLayoutRow> rowObject_;
    CGRect itemFrame_{};
    int64_t index_ = 0;
};

// One row (vertical scrolling) or column (horizontal) of a section.
class RCGridLayoutRow : public NSObject {
public:
    static std::shared_ptr<RCGridLayoutRow> init() { return std::make_shared<RCGridLayoutRow>(); }

    const std::vector<std::shared_ptr<RCGridLayoutItem>>& items() const { return items_; }
    std::shared_ptr<RCGridLayoutSection> section() const { return section_.lock(); }
    void setSection(const std::shared_ptr<RCGridLayoutSection>& section) { section_ = section; }
    // Bounding box of the placed items measured from the row's origin.
    CGSize rowSize() const { return rowSize_; }
    void setRowSize(CGSize size) { rowSize_ = size; }
    // The row's place within its section, set by the section's layout.
    CGRect rowFrame() const { return rowFrame_; }
    void setRowFrame(CGRect frame) { rowFrame_ = frame; }
    int64_t index() const { return index_; }
    void setIndex(int64_t index) { index_ = index; }
    // Set once a further row has been opened after this one.
    bool complete() const { return complete_; }
    void setComplete(bool complete) { complete_ = complete; }
    bool fixedItemSize() const { return fixedItemSize_; }
    void setFixedItemSize(bool fixed) { fixedItemSize_ = fixed; }
    // The stored count for fixed sizes, otherwise the number of item objects.
    int64_t itemCount() const;
    void setItemCount(int64_t count) { itemCount_ = count; }

    // Appends the item, makes this row its rowObject and marks the row for layout again.
    void addItem(const std::shared_ptr<RCGridLayoutItem>& item);
    // Marks the row unlaid and zeroes rowSize and rowFrame.
    void invalidate();
    // Places the items once (no-op while valid).
    void layoutRow();
    // Places the items again and answers their rects relative to the row's origin, in item order.
    std::vector<CGRect> itemRects();
    // Places the row's items by the section's alignment options; with generate the rects are answered
    // (and the row is always laid out again), without it the answer is empty.
    std::vector<CGRect> layoutRowAndGenerateRectArray(bool generate);

    // A new row with every property copied; the item list is copied, not deep-copied.
    std::shared_ptr<RCGridLayoutRow> snapshot() const;
    // Kept for interface completeness; answers null.
    std::shared_ptr<RCGridLayoutRow> copyFromSection(const std::shared_ptr<RCGridLayoutSection>& section) const;

    std::string description() const;

private:
    std::vector<std::shared_ptr<RCGridLayoutItem>> items_;
    std::weak_ptr<RCGridLayoutSection> section_;
    CGSize rowSize_{};
    CGRect rowFrame_{};
    int64_t index_ = 0;
    bool complete_ = false;
    bool fixedItemSize_ = false;
    int64_t itemCount_ = 0;
    bool isValid_ = false;
};

// One section: header, rows of items, footer.
class RCGridLayoutSection : public NSObject {
public:
    static std::shared_ptr<RCGridLayoutSection> init() { return std::make_shared<RCGridLayoutSection>(); }

    const std::vector<std::shared_ptr<RCGridLayoutItem>>& items() const { return items_; }
    const std::vector<std::shared_ptr<RCGridLayoutRow>>& rows() const { return rows_; }
    bool fixedItemSize() const { return fixedItemSize_; }
    void setFixedItemSize(bool fixed) { fixedItemSize_ = fixed; }
    CGSize itemSize() const { return itemSize_; }
    void setItemSize(CGSize size) { itemSize_ = size; }
    // The stored count for fixed sizes, otherwise the number of item objects.
    int64_t itemsCount() const;
    void setItemsCount(int64_t count) { itemsCount_ = count; }
    CGFloat verticalInterstice() const { return verticalInterstice_; }
    void setVerticalInterstice(CGFloat v) { verticalInterstice_ = v; }
    CGFloat horizontalInterstice() const { return horizontalInterstice_; }
    void setHorizontalInterstice(CGFloat v) { horizontalInterstice_ = v; }
    UIEdgeInsets sectionMargins() const { return sectionMargins_; }
    void setSectionMargins(UIEdgeInsets margins) { sectionMargins_ = margins; }
    CGFloat headerDimension() const { return headerDimension_; }
    void setHeaderDimension(CGFloat v) { headerDimension_ = v; }
    CGFloat footerDimension() const { return footerDimension_; }
    void setFooterDimension(CGFloat v) { footerDimension_ = v; }
    // Results of computeLayout; header and footer are relative to the section's origin.
    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame) { frame_ = frame; }
    CGRect headerFrame() const { return headerFrame_; }
    void setHeaderFrame(CGRect frame) { headerFrame_ = frame; }
    CGRect footerFrame() const { return footerFrame_; }
    void setFooterFrame(CGRect frame) { footerFrame_ = frame; }
    std::shared_ptr<RCGridLayoutInfo> layoutInfo() const { return layoutInfo_.lock(); }
    void setLayoutInfo(const std::shared_ptr<RCGridLayoutInfo>& info) { layoutInfo_ = info; }
    const RCRowAlignmentOptionsRef& rowAlignmentOptions() const { return rowAlignmentOptions_; }
    void setRowAlignmentOptions(RCRowAlignmentOptionsRef options) { rowAlignmentOptions_ = std::move(options); }
    // The largest number of items in one row.
    int64_t itemsByRowCount() const { return itemsByRowCount_; }
    void setItemsByRowCount(int64_t v) { itemsByRowCount_ = v; }
    // Index of the section's last row once computed.
    int64_t indexOfImcompleteRow() const { return indexOfImcompleteRow_; }
    void setIndexOfImcompleteRow(int64_t v) { indexOfImcompleteRow_ = v; }

    // Carried for archiving and snapshots; nothing computes them.
    CGFloat otherMargin() const { return otherMargin_; }
    void setOtherMargin(CGFloat v) { otherMargin_ = v; }
    CGFloat beginMargin() const { return beginMargin_; }
    void setBeginMargin(CGFloat v) { beginMargin_ = v; }
    CGFloat endMargin() const { return endMargin_; }
    void setEndMargin(CGFloat v) { endMargin_ = v; }
    CGFloat actualGap() const { return actualGap_; }
    void setActualGap(CGFloat v) { actualGap_ = v; }
    CGFloat lastRowBeginMargin() const { return lastRowBeginMargin_; }
    void setLastRowBeginMargin(CGFloat v) { lastRowBeginMargin_ = v; }
    CGFloat lastRowEndMargin() const { return lastRowEndMargin_; }
    void setLastRowEndMargin(CGFloat v) { lastRowEndMargin_ = v; }
    CGFloat lastRowActualGap() const { return lastRowActualGap_; }
    void setLastRowActualGap(CGFloat v) { lastRowActualGap_ = v; }
    bool lastRowIncomplete() const { return lastRowIncomplete_; }
    void setLastRowIncomplete(bool v) { lastRowIncomplete_ = v; }

    // A new item owned by this section, numbered by its position, appended and returned.
    std::shared_ptr<RCGridLayoutItem> addItem();
    // A new row owned by this section, appended and returned.
    std::shared_ptr<RCGridLayoutRow> addRow();
    // Discards the rows; the next computeLayout breaks the items into rows again.
    void invalidate();
    // Breaks the items into rows, places them and sets the frames (no-op while valid).
    void computeLayout();
    // invalidate then computeLayout; the index is not used.
    void recomputeFromIndex(int64_t index);

    // A new section with every property copied and copies of the item and row lists.
    std::shared_ptr<RCGridLayoutSection> snapshot() const;
    std::string description() const;

private:
    std::vector<std::shared_ptr<RCGridLayoutItem>> items_;
    std::vector<std::shared_ptr<RCGridLayoutRow>> rows_;
    bool fixedItemSize_ = false;
    CGSize itemSize_{};
    int64_t itemsCount_ = 0;
    CGFloat verticalInterstice_ = 0;
    CGFloat horizontalInterstice_ = 0;
    UIEdgeInsets sectionMargins_{};
    CGFloat headerDimension_ = 0;
    CGFloat footerDimension_ = 0;
    CGRect frame_{};
    CGRect headerFrame_{};
    CGRect footerFrame_{};
    std::weak_ptr<RCGridLayoutInfo> layoutInfo_;
    RCRowAlignmentOptionsRef rowAlignmentOptions_;
    int64_t itemsByRowCount_ = 0;
    int64_t indexOfImcompleteRow_ = 0;
    CGFloat otherMargin_ = 0, beginMargin_ = 0, endMargin_ = 0, actualGap_ = 0;
    CGFloat lastRowBeginMargin_ = 0, lastRowEndMargin_ = 0, lastRowActualGap_ = 0;
    bool lastRowIncomplete_ = false;
    bool isValid_ = false;
};

// The model root: the sections of one layout and the extent they are laid out in.
class RCGridLayoutInfo : public NSObject {
public:
    static std::shared_ptr<RCGridLayoutInfo> init() { return std::make_shared<RCGridLayoutInfo>(); }

    const std::vector<std::shared_ptr<RCGridLayoutSection>>& sections() const { return sections_; }
    const RCRowAlignmentOptionsRef& rowAlignmentOptions() const { return rowAlignmentOptions_; }
    void setRowAlignmentOptions(RCRowAlignmentOptionsRef options) { rowAlignmentOptions_ = std::move(options); }
    bool usesFloatingHeaderFooter() const { return usesFloatingHeaderFooter_; }
    void setUsesFloatingHeaderFooter(bool v) { usesFloatingHeaderFooter_ = v; }
    // Extent across the scroll axis: the collection view's width when vertical, its height when horizontal.
    CGFloat dimension() const { return dimension_; }
    void setDimension(CGFloat v) { dimension_ = v; }
    bool horizontal() const { return horizontal_; }
    void setHorizontal(bool v) { horizontal_ = v; }
    bool leftToRight() const { return leftToRight_; }
    void setLeftToRight(bool v) { leftToRight_ = v; }
    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size) { contentSize_ = size; }

    // A new section with this info's alignment options, appended and returned.
    std::shared_ptr<RCGridLayoutSection> addSection();
    // Clears the validity flag; the argument is not used.
    void invalidate(bool arg);
    // An item's frame relative to its row: (0, 0, itemSize) for fixed sizes, else the item's itemFrame;
    // the zero rect for a path outside the model.
    CGRect frameForItemAtIndexPath(const NSIndexPath& indexPath) const;

    // A new info with every property copied; the copy holds the same section objects.
    std::shared_ptr<RCGridLayoutInfo> snapshot() const;
    std::string description() const;

private:
    std::vector<std::shared_ptr<RCGridLayoutSection>> sections_;
    RCRowAlignmentOptionsRef rowAlignmentOptions_;
    bool usesFloatingHeaderFooter_ = false;
    CGFloat dimension_ = 0;
    bool horizontal_ = false;
    bool leftToRight_ = false;
    CGSize contentSize_{};
    bool isValid_ = false;
};
