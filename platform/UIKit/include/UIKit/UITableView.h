// Table views: sections of rows from a data source, cells reused by identifier, only the visible rows
// (and section headers) as subviews, heights from the delegate summed once per reload, and selection
// with the platform's call order.
//
//   class Rows : public UITableViewDataSource {
//       NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 3; }
//       std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
//           auto cell = t.dequeueReusableCellWithIdentifier("row");
//           if (!cell) cell = UITableViewCell::initWithStyle(UITableViewCellStyleDefault, "row");
//           cell->textLabel()->setText("Row");  return cell; } };
//   auto table = UITableView::initWithFrame(frame);  table->setDataSource(rows);  table->reloadData();
#pragma once

#include <UIKit/UIScrollView.h>
#include <UIKit/UITableViewCell.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UITableView;

enum UITableViewStyle : NSInteger { UITableViewStylePlain = 0, UITableViewStyleGrouped = 1 };
enum UITableViewCellSeparatorStyle : NSInteger {
    UITableViewCellSeparatorStyleNone = 0,
    UITableViewCellSeparatorStyleSingleLine = 1,
    UITableViewCellSeparatorStyleSingleLineEtched = 2,
};
enum UITableViewScrollPosition : NSInteger {
    UITableViewScrollPositionNone = 0,
    UITableViewScrollPositionTop = 1,
    UITableViewScrollPositionMiddle = 2,
    UITableViewScrollPositionBottom = 3,
};

inline constexpr CGFloat UITableViewDefaultRowHeight = 44;

// numberOfSectionsInTableView defaults to 1.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) = 0;
    // Must not return null (NSInternalInconsistencyException).
    virtual std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) = 0;
    virtual std::optional<NSInteger> numberOfSectionsInTableView(UITableView&) { return std::nullopt; }
    virtual std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(UITableView&, NSInteger) { return std::nullopt; }
};

// Optional operations; a table's delegate is also its scroll-view delegate. willSelect/willDeselect
// answer the row to use instead, or a null row to refuse.
class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return std::nullopt; }
    virtual std::optional<CGFloat> heightForHeaderInSection(UITableView&, NSInteger) { return std::nullopt; }
    virtual std::optional<CGFloat> heightForFooterInSection(UITableView&, NSInteger) { return std::nullopt; }
    virtual std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView&, NSInteger) { return std::nullopt; }
    virtual std::optional<std::shared_ptr<UIView>> viewForFooterInSection(UITableView&, NSInteger) { return std::nullopt; }
    virtual bool willDisplayCell(UITableView&, const std::shared_ptr<UITableViewCell>&, const NSIndexPath&) { return false; }
    virtual std::optional<std::optional<NSIndexPath>> willSelectRowAtIndexPath(UITableView&, const NSIndexPath&) { return std::nullopt; }
    virtual bool didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) { return false; }
    virtual std::optional<std::optional<NSIndexPath>> willDeselectRowAtIndexPath(UITableView&, const NSIndexPath&) { return std::nullopt; }
    virtual bool didDeselectRowAtIndexPath(UITableView&, const NSIndexPath&) { return false; }
};

inline const bool kUITableViewOperations =
    objc_declareRequiredOperation<UITableViewDataSource>("tableView:numberOfRowsInSection:") &&
    objc_declareRequiredOperation<UITableViewDataSource>("tableView:cellForRowAtIndexPath:") &&
    objc_declareOptionalOperation<&UITableViewDataSource::numberOfSectionsInTableView>("numberOfSectionsInTableView:") &&
    objc_declareOptionalOperation<&UITableViewDataSource::titleForHeaderInSection>("tableView:titleForHeaderInSection:") &&
    objc_declareOptionalOperation<&UITableViewDataSource::titleForFooterInSection>("tableView:titleForFooterInSection:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::heightForRowAtIndexPath>("tableView:heightForRowAtIndexPath:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::heightForHeaderInSection>("tableView:heightForHeaderInSection:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::heightForFooterInSection>("tableView:heightForFooterInSection:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::viewForHeaderInSection>("tableView:viewForHeaderInSection:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::viewForFooterInSection>("tableView:viewForFooterInSection:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::willDisplayCell>("tableView:willDisplayCell:forRowAtIndexPath:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::willSelectRowAtIndexPath>("tableView:willSelectRowAtIndexPath:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::didSelectRowAtIndexPath>("tableView:didSelectRowAtIndexPath:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::willDeselectRowAtIndexPath>("tableView:willDeselectRowAtIndexPath:") &&
    objc_declareOptionalOperation<&UITableViewDelegate::didDeselectRowAtIndexPath>("tableView:didDeselectRowAtIndexPath:");

class UITableView : public UIScrollView {
public:
    static std::shared_ptr<UITableView> initWithFrame(CGRect frame, UITableViewStyle style = UITableViewStylePlain) {
        return std::make_shared<UITableView>(frame, style);
    }
    explicit UITableView(CGRect frame = CGRectZero, UITableViewStyle style = UITableViewStylePlain);

    UITableViewStyle style() const { return style_; }
    std::weak_ptr<UITableViewDataSource> dataSource() const { return dataSource_; }
    void setDataSource(const std::shared_ptr<UITableViewDataSource>& d);
    std::weak_ptr<UITableViewDelegate> tableDelegate() const { return delegate_; }
    // Also the scroll-view delegate.
    void setDelegate(const std::shared_ptr<UITableViewDelegate>& d);

    // ---- Data. reloadData asks the data source for the counts, sums the heights once, drops the shown
    // cells into the reuse queues and shows the visible rows again. Row counts below 0 count as 0.
    void reloadData();
    NSInteger numberOfSections();
    NSInteger numberOfRowsInSection(NSInteger section);
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    // ---- Geometry (table coordinates); a row or section out of range raises NSRangeException.
    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat h);
    CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(CGFloat h);
    CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(CGFloat h);
    CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath);
    CGRect rectForHeaderInSection(NSInteger section);
    CGRect rectForSection(NSInteger section);
    // Null when no row is under point.
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    std::vector<NSIndexPath> indexPathsForRowsInRect(CGRect rect);
    std::shared_ptr<UIView> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(const std::shared_ptr<UIView>& v);
    std::shared_ptr<UIView> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(const std::shared_ptr<UIView>& v);
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<UIView>& v);

    // ---- Visible cells, in row order.
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    // Null for a row that is not visible.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath);
    std::optional<NSIndexPath> indexPathForCell(const std::shared_ptr<UITableViewCell>& cell) const;
    // The header view shown for section (a label for a titled section), null when not visible.
    std::shared_ptr<UIView> headerViewForSection(NSInteger section) const;
    void scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated);

    // ---- Selection. The programmatic calls tell the delegate nothing; a tap on a row (or vb::tapRow)
    // runs willSelect, willDeselect and didDeselect of the old row, then didSelect.
    std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(const NSIndexPath& indexPath, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    void userSelectRowAtIndexPath(const NSIndexPath& indexPath);

    // ---- Separators.
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle s);
    std::shared_ptr<UIColor> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const std::shared_ptr<UIColor>& c);
    UIEdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(UIEdgeInsets i);

    // Stand-in: cells made by the data source so far (what reuse keeps low).
    size_t cellsHandedOut() const { return cellsHandedOut_; }

    void setBounds(CGRect bounds) override;
    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

private:
    struct Section {
        CGFloat top = 0, headerHeight = 0, footerHeight = 0, height = 0;
        size_t firstRow = 0;  // index of its first row in rowTops_
        NSInteger rows = 0;
    };
    void ensureLoaded();
    void computeGeometry();
    size_t flatIndex(const NSIndexPath& indexPath);  // NSRangeException when out of range
    NSIndexPath pathForFlat(size_t flat) const;
    void tile();
    void configureSeparator(const std::shared_ptr<UITableViewCell>& cell, size_t flat);
    std::shared_ptr<UIView> makeHeader(NSInteger section);
    void layoutTableHeaderAndFooter();

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    bool loaded_ = false, tiling_ = false;
    std::vector<Section> sections_;
    std::vector<CGFloat> rowTops_, rowHeights_;
    std::vector<size_t> rowSection_;
    CGFloat rowHeight_ = UITableViewDefaultRowHeight, sectionHeaderHeight_, sectionFooterHeight_;
    std::map<size_t, std::shared_ptr<UITableViewCell>> visible_;       // by flat row index
    std::map<NSInteger, std::shared_ptr<UIView>> visibleHeaders_;      // by section
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reuse_;
    std::shared_ptr<UIView> tableHeaderView_, tableFooterView_, backgroundView_;
    std::optional<NSIndexPath> selected_, touched_;
    bool allowsSelection_ = true;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
    std::shared_ptr<UIColor> separatorColor_;
    UIEdgeInsets separatorInset_{0, 15, 0, 0};
    size_t cellsHandedOut_ = 0;
};

namespace vb {
// A tap on a row: the selection sequence of a person's touch, without needing a window.
void tapRow(UITableView& table, const NSIndexPath& indexPath);
}  // namespace vb
