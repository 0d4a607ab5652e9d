// Table views: geometry summed once per reload, tiling of the visible rows with reuse queues, selection.
#include "UIKit/UITableView.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIScreen.h"

namespace {

// Negative and not-a-number heights count as 0.
CGFloat sane(CGFloat h) { return std::isfinite(h) && h > 0 ? h : 0; }

// Throws NSRangeException with the message; callers use it for a bad section or index path.
[[noreturn]] void outOfRange(const std::string& what) { throw NSException(NSRangeException, what); }

}  // namespace

// Plain tables default to 22-point section headers and footers, grouped tables to 35 and 10;
// grouped tables also get a gray background.
UITableView::UITableView(CGRect frame, UITableViewStyle style)
    : UIScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == UITableViewStylePlain ? 22 : 35),
      sectionFooterHeight_(style == UITableViewStylePlain ? 22 : 10) {
    separatorColor_ = UIColor::colorWithWhite(0.78, 1);
    setBackgroundColor(style == UITableViewStylePlain ? UIColor::whiteColor() : UIColor::colorWithRed(0.94, 0.94, 0.96, 1));
    setAlwaysBounceVertical(true);
}

// Changing the data source or delegate only marks the geometry stale. It is rebuilt on the next
// layout or query through ensureLoaded.
void UITableView::setDataSource(const std::shared_ptr<UITableViewDataSource>& d) {
    dataSource_ = d;
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setDelegate(const std::shared_ptr<UITableViewDelegate>& d) {
    delegate_ = d;
    UIScrollView::setDelegate(d);
    loaded_ = false;
    setNeedsLayout();
}

// ---- Data and geometry ----

void UITableView::ensureLoaded() {
    // Every method that reads the geometry calls this first, so the data source is asked lazily
    // and once per stale mark.
    if (!loaded_) reloadData();
}

void UITableView::reloadData() {
    loaded_ = true;
    // Visible cells that have an identifier go back to the reuse queues and the rest are dropped.
    // All headers are removed before the geometry is rebuilt.
    for (auto& [flat, cell] : visible_) {
        if (!cell->reuseIdentifier().empty()) reuse_[cell->reuseIdentifier()].push_back(cell);
        cell->removeFromSuperview();
    }
    visible_.clear();
    for (auto& [s, header] : visibleHeaders_) header->removeFromSuperview();
    visibleHeaders_.clear();
    computeGeometry();
    // A selection that no longer names an existing row is cleared. One that still does is kept,
    // even if that row now shows different data.
    if (selected_) {
        const auto s = selected_->section();
        if (s < 0 || s >= static_cast<NSInteger>(sections_.size()) || selected_->row() < 0 || selected_->row() >= sections_[s].rows)
            selected_.reset();
    }
    tile();
}

void UITableView::computeGeometry() {
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    sections_.clear();
    rowTops_.clear();
    rowHeights_.clear();
    rowSection_.clear();
    // A missing section count means one section and a negative count means none; with no data
    // source there are no sections.
    const NSInteger count = ds ? std::max<NSInteger>(0, ds->numberOfSectionsInTableView(*this).value_or(1)) : 0;
    // Rows start below the table header view's height; each section's top is where its header
    // begins.
    CGFloat y = tableHeaderView_ ? sane(tableHeaderView_->frame().size.height) : 0;
    const bool grouped = style_ == UITableViewStyleGrouped;
    for (NSInteger s = 0; s < count; ++s) {
        Section sec;
        sec.top = y;
        sec.rows = std::max<NSInteger>(0, ds->numberOfRowsInSection(*this, s));
        sec.firstRow = rowTops_.size();
        std::optional<CGFloat> header = d ? d->heightForHeaderInSection(*this, s) : std::nullopt;
        // With no delegate height, a grouped table or a section with a title uses the default
        // header height, and any other section gets no header. Footers follow the same rule.
        if (!header && (grouped || ds->titleForHeaderInSection(*this, s))) header = sectionHeaderHeight_;
        sec.headerHeight = sane(header.value_or(0));
        y += sec.headerHeight;
        for (NSInteger r = 0; r < sec.rows; ++r) {
            std::optional<CGFloat> h = d ? d->heightForRowAtIndexPath(*this, NSIndexPath::indexPathForRow(r, s)) : std::nullopt;
            // A height from the delegate or rowHeight_ is sanitized, so NaN collapses the row to
            // 0. With rowHeight_ 44, no table header and a 22-point header, section 0's rows start
            // at 22, 66 and 110.
            const CGFloat height = sane(h.value_or(rowHeight_));
            // rowTops_ never decreases across sections, and the binary searches below depend on
            // that.
            rowTops_.push_back(y);
            rowHeights_.push_back(height);
            rowSection_.push_back(static_cast<size_t>(s));
            y += height;
        }
        std::optional<CGFloat> footer = d ? d->heightForFooterInSection(*this, s) : std::nullopt;
        if (!footer && (grouped || ds->titleForFooterInSection(*this, s))) footer = sectionFooterHeight_;
        sec.footerHeight = sane(footer.value_or(0));
        y += sec.footerHeight;
        sec.height = y - sec.top;
        sections_.push_back(sec);
    }
    if (tableFooterView_) y += sane(tableFooterView_->frame().size.height);
    // The content width follows the bounds width; the height is everything summed, the table
    // footer included.
    setContentSize(CGSizeMake(bounds().size.width, y));
    layoutTableHeaderAndFooter();
}

NSInteger UITableView::numberOfSections() {
    ensureLoaded();
    return static_cast<NSInteger>(sections_.size());
}

NSInteger UITableView::numberOfRowsInSection(NSInteger section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<NSInteger>(sections_.size())) outOfRange("section out of range");
    return sections_[section].rows;
}

// Maps a path to its slot in the flat arrays, which is the section's firstRow plus the row: row 2
// of section 1 after a 3-row section 0 is flat 5.
size_t UITableView::flatIndex(const NSIndexPath& p) {
    ensureLoaded();
    const NSInteger s = p.section(), r = p.row();
    if (p.length() != 2 || s < 0 || s >= static_cast<NSInteger>(sections_.size()) || r < 0 || r >= sections_[s].rows)
        outOfRange("row " + p.description() + " is out of range");
    return sections_[s].firstRow + static_cast<size_t>(r);
}

// There is no range check here, so flat must come from a search of the current arrays or a
// visible_ key.
NSIndexPath UITableView::pathForFlat(size_t flat) const {
    const size_t s = rowSection_[flat];
    return NSIndexPath::indexPathForRow(static_cast<NSInteger>(flat - sections_[s].firstRow), static_cast<NSInteger>(s));
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    // The dequeued cell loses its selection and highlight and is asked to prepare itself; tile
    // sets it selected again if it lands on the selected row.
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    --cellsHandedOut_;  // counted again when the data source hands it back
    return cell;
}

void UITableView::setRowHeight(CGFloat h) {
    // The height setters sanitize the value and mark the table stale, and nothing moves until the
    // next layout or query.
    rowHeight_ = sane(h);
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setSectionHeaderHeight(CGFloat h) {
    sectionHeaderHeight_ = sane(h);
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setSectionFooterHeight(CGFloat h) {
    sectionFooterHeight_ = sane(h);
    loaded_ = false;
    setNeedsLayout();
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& indexPath) {
    const size_t i = flatIndex(indexPath);
    return CGRectMake(0, rowTops_[i], bounds().size.width, rowHeights_[i]);
}

CGRect UITableView::rectForHeaderInSection(NSInteger section) {
    numberOfRowsInSection(section);
    return CGRectMake(0, sections_[section].top, bounds().size.width, sections_[section].headerHeight);
}

CGRect UITableView::rectForSection(NSInteger section) {
    numberOfRowsInSection(section);
    return CGRectMake(0, sections_[section].top, bounds().size.width, sections_[section].height);
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    ensureLoaded();
    if (point.x < 0 || point.x >= bounds().size.width || rowTops_.empty()) return std::nullopt;
    // upper_bound finds the first row starting after y, so the row before it is the only
    // candidate. A point in a header or footer gap belongs to no row. With rows at 0..44 and
    // 44..88, y 44 finds the second row.
    auto it = std::upper_bound(rowTops_.begin(), rowTops_.end(), point.y);
    if (it == rowTops_.begin()) return std::nullopt;
    const size_t i = static_cast<size_t>(it - rowTops_.begin()) - 1;
    if (point.y >= rowTops_[i] + rowHeights_[i]) return std::nullopt;
    return pathForFlat(i);
}

std::vector<NSIndexPath> UITableView::indexPathsForRowsInRect(CGRect rect) {
    ensureLoaded();
    std::vector<NSIndexPath> out;
    const CGFloat y0 = rect.origin.y, y1 = CGRectGetMaxY(rect);
    auto it = std::upper_bound(rowTops_.begin(), rowTops_.end(), y0);
    // Starts at the row holding y0, or at row 0 when y0 is above every row. It stops at the first
    // row starting at or past the rect's bottom and skips zero-height rows.
    size_t i = it == rowTops_.begin() ? 0 : static_cast<size_t>(it - rowTops_.begin()) - 1;
    for (; i < rowTops_.size() && rowTops_[i] < y1; ++i)
        if (rowHeights_[i] > 0 && rowTops_[i] + rowHeights_[i] > y0) out.push_back(pathForFlat(i));
    return out;
}

void UITableView::setTableHeaderView(const std::shared_ptr<UIView>& v) {
    // The old view leaves the table at once; the new one is added at the next header and footer
    // layout.
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = v;
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setTableFooterView(const std::shared_ptr<UIView>& v) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = v;
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setBackgroundView(const std::shared_ptr<UIView>& v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = v;
    setNeedsLayout();
}

void UITableView::layoutTableHeaderAndFooter() {
    const auto me = self<UITableView>();
    if (!me) return;
    const CGFloat w = bounds().size.width;
    if (tableHeaderView_) {
        // The header keeps its own height and is stretched to the table width at the top; the
        // footer is pinned to the bottom of the content.
        tableHeaderView_->setFrame(CGRectMake(0, 0, w, tableHeaderView_->frame().size.height));
        if (tableHeaderView_->superview() != me) addSubview(tableHeaderView_);
    }
    if (tableFooterView_) {
        const CGFloat h = tableFooterView_->frame().size.height;
        tableFooterView_->setFrame(CGRectMake(0, contentSize().height - h, w, h));
        if (tableFooterView_->superview() != me) addSubview(tableFooterView_);
    }
}

// ---- Visible rows ----

void UITableView::setBounds(CGRect b) {
    const CGRect old = bounds();
    UIScrollView::setBounds(b);
    // A bounds change does nothing more before the first load or while tile is placing views.
    // Otherwise a width change resizes the content width, and every scroll retiles.
    if (!loaded_ || tiling_) return;
    if (b.size.width != old.size.width) setContentSize(CGSizeMake(b.size.width, contentSize().height));
    tile();
}

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        if (backgroundView_->superview() != self<UIView>()) insertSubviewAtIndex(backgroundView_, 0);
    }
    ensureLoaded();
    layoutTableHeaderAndFooter();
    tile();
}

void UITableView::configureSeparator(const std::shared_ptr<UITableViewCell>& cell, size_t) {
    auto line = cell->separatorView();
    // The separator is one pixel thick, which is 0.5 points at scale 2 and 1 point at scale 1 or
    // below.
    const CGFloat thickness = 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
    const CGRect b = cell->bounds();
    // A cell's own separator inset overrides the table's. The line sits at the cell's bottom, and
    // its width is never negative.
    const UIEdgeInsets inset = cell->separatorInset().value_or(separatorInset_);
    line->setHidden(separatorStyle_ == UITableViewCellSeparatorStyleNone);
    line->setBackgroundColor(separatorColor_);
    line->setFrame(CGRectMake(inset.left, b.size.height - thickness, std::max<CGFloat>(0, b.size.width - inset.left - inset.right), thickness));
}

namespace {
// A header the table made from a section title; only these have their label laid out by the table, so a
// delegate's own header keeps its subviews' frames even when one of them carries tag 1.
class TitleHeaderView : public UIView {};
}  // namespace

// A delegate-supplied view wins. Failing that, a title makes a TitleHeaderView with a bold label
// tagged 1, and with no title there is no header view even though the header space is reserved.
std::shared_ptr<UIView> UITableView::makeHeader(NSInteger section) {
    auto d = delegate_.lock();
    if (d)
        if (auto v = d->viewForHeaderInSection(*this, section); v && *v) return *v;
    auto ds = dataSource_.lock();
    auto title = ds ? ds->titleForHeaderInSection(*this, section) : std::nullopt;
    if (!title) return nullptr;
    auto header = std::make_shared<TitleHeaderView>();
    header->setBackgroundColor(style_ == UITableViewStylePlain ? UIColor::colorWithWhite(0.97, 1) : UIColor::clearColor());
    auto label = std::make_shared<UILabel>();
    label->setText(*title);
    label->setFont(UIFont::boldSystemFontOfSize(style_ == UITableViewStylePlain ? 17 : 14));
    label->setTag(1);
    header->addSubview(label);
    return header;
}

void UITableView::tile() {
    // tiling_ blocks re-entry from setBounds and layout while cells and headers are being placed.
    if (tiling_ || !loaded_) return;
    tiling_ = true;
    const auto me = self<UITableView>();
    const CGRect b = bounds();
    const CGFloat y0 = b.origin.y, y1 = CGRectGetMaxY(b);
    // The rows under the bounds, found by a binary search of the row tops.
    std::vector<size_t> wanted;
    auto it = std::upper_bound(rowTops_.begin(), rowTops_.end(), y0);
    for (size_t i = it == rowTops_.begin() ? 0 : static_cast<size_t>(it - rowTops_.begin()) - 1; i < rowTops_.size() && rowTops_[i] < y1; ++i)
        if (rowHeights_[i] > 0 && rowTops_[i] + rowHeights_[i] > y0) wanted.push_back(i);

    // Cells that left the bounds go to their reuse queue first, so the new rows can take them.
    for (auto v = visible_.begin(); v != visible_.end();) {
        if (std::binary_search(wanted.begin(), wanted.end(), v->first)) {
            ++v;
            continue;
        }
        if (!v->second->reuseIdentifier().empty()) reuse_[v->second->reuseIdentifier()].push_back(v->second);
        v->second->removeFromSuperview();
        v = visible_.erase(v);
    }
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    try {
        for (size_t i : wanted) {
            auto found = visible_.find(i);
            std::shared_ptr<UITableViewCell> cell = found == visible_.end() ? nullptr : found->second;
            const NSIndexPath path = pathForFlat(i);
            const bool fresh = !cell;
            if (fresh) {
                // New rows get a cell from the data source, which may take one from the queues
                // filled just above; a null cell throws.
                cell = ds ? ds->cellForRowAtIndexPath(*this, path) : nullptr;
                if (!cell)
                    throw NSException(NSInternalInconsistencyException,
                                      "UITableView dataSource must return a cell from tableView:cellForRowAtIndexPath:");
                ++cellsHandedOut_;
                // The selected state is set on each fresh cell, so a reused cell never carries a
                // stale selection.
                cell->setSelected(selected_ && *selected_ == path);
            }
            cell->setFrame(CGRectMake(0, rowTops_[i], b.size.width, rowHeights_[i]));
            if (fresh) {
                if (d) d->willDisplayCell(*this, cell, path);
                // willDisplayCell runs after the frame is set and before the cell is recorded and
                // added.
                visible_[i] = cell;
                if (cell->superview() != me) addSubview(cell);
            }
            configureSeparator(cell, i);  // after willDisplayCell, which may set the cell's inset
        }
        // Section headers over their sections' rows.
        for (auto h = visibleHeaders_.begin(); h != visibleHeaders_.end();) {
            // Headers whose section header no longer overlaps the bounds are removed; the rest are
            // reframed below.
            const Section& s = sections_[static_cast<size_t>(h->first)];
            if (s.headerHeight > 0 && s.top < y1 && s.top + s.headerHeight > y0) {
                ++h;
                continue;
            }
            h->second->removeFromSuperview();
            h = visibleHeaders_.erase(h);
        }
        // Finds the first section starting after y0 and backs up one, because the section holding
        // y0 began before it.
        auto first = std::upper_bound(sections_.begin(), sections_.end(), y0, [](CGFloat y, const Section& s) { return y < s.top; });
        for (auto s = first == sections_.begin() ? first : first - 1; s != sections_.end() && s->top < y1; ++s) {
            const NSInteger index = s - sections_.begin();
            if (s->headerHeight <= 0 || s->top + s->headerHeight <= y0) continue;
            auto header = visibleHeaders_[index];
            // operator[] inserts an empty entry, and a section with no header view leaves it null.
            // Such entries are erased after the loop, so makeHeader is asked again on the next
            // tile.
            if (!header) header = visibleHeaders_[index] = makeHeader(index);
            if (!header) continue;
            header->setFrame(CGRectMake(0, s->top, b.size.width, s->headerHeight));
            // Only table-made title headers have their label stretched, to a 15-point inset on
            // each side and the full header height.
            if (auto label = std::dynamic_pointer_cast<TitleHeaderView>(header) ? header->viewWithTag(1) : nullptr) label->setFrame(CGRectMake(15, 0, std::max<CGFloat>(0, b.size.width - 30), s->headerHeight));
            if (header->superview() != me) addSubview(header);
        }
        std::erase_if(visibleHeaders_, [](const auto& h) { return !h.second; });
    } catch (...) {
        tiling_ = false;
        throw;
    }
    tiling_ = false;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    ensureLoaded();
    std::vector<std::shared_ptr<UITableViewCell>> out;
    for (const auto& [i, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
    ensureLoaded();
    std::vector<NSIndexPath> out;
    for (const auto& [i, cell] : visible_) out.push_back(pathForFlat(i));
    return out;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) {
    // Throws for a path outside the table, but returns null for a valid row that is off screen.
    auto it = visible_.find(flatIndex(indexPath));
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const std::shared_ptr<UITableViewCell>& cell) const {
    for (const auto& [i, c] : visible_)
        if (c == cell) return pathForFlat(i);
    return std::nullopt;
}

std::shared_ptr<UIView> UITableView::headerViewForSection(NSInteger section) const {
    auto it = visibleHeaders_.find(section);
    return it == visibleHeaders_.end() ? nullptr : it->second;
}

// None scrolls only as far as needed. Top, Middle and Bottom align the row's top, center or bottom
// with the bounds, clamped between the top inset and the last scrollable offset. With bounds 400
// high and a row at 500..544, Middle gives y = 522 - 200 = 322.
void UITableView::scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated) {
    const CGRect row = rectForRowAtIndexPath(indexPath);
    const CGRect b = bounds();
    if (position == UITableViewScrollPositionNone) {
        scrollRectToVisible(row, animated);
        return;
    }
    CGFloat y = row.origin.y;
    if (position == UITableViewScrollPositionMiddle) y = CGRectGetMidY(row) - b.size.height / 2;
    if (position == UITableViewScrollPositionBottom) y = CGRectGetMaxY(row) - b.size.height;
    const UIEdgeInsets inset = contentInset();
    const CGFloat low = -inset.top, high = std::max(low, contentSize().height + inset.bottom - b.size.height);
    setContentOffset(CGPointMake(contentOffset().x, std::clamp(y, low, high)), animated);
}

// ---- Selection ----

void UITableView::selectRowAtIndexPath(const NSIndexPath& indexPath, bool animated, UITableViewScrollPosition position) {
    flatIndex(indexPath);
    // A different previous selection is deselected first, so one row at most is selected; no
    // selection delegate calls are made.
    if (selected_ && *selected_ != indexPath) deselectRowAtIndexPath(*selected_, animated);
    selected_ = indexPath;
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(true, animated);
    if (position != UITableViewScrollPositionNone) scrollToRowAtIndexPath(indexPath, position, animated);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated) {
    if (!selected_ || *selected_ != indexPath) return;
    const NSIndexPath path = indexPath;  // indexPath may be the selection itself
    selected_.reset();
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
}

// Selects as a user tap would. willSelect may cancel or redirect to another path, which is
// range-checked. willDeselect may keep or redirect the old row, and then didDeselect and didSelect
// follow.
void UITableView::userSelectRowAtIndexPath(const NSIndexPath& indexPath) {
    flatIndex(indexPath);
    // The path is range-checked before allowsSelection_ is read, so a bad path throws even when
    // selection is off.
    if (!allowsSelection_) return;
    auto d = delegate_.lock();
    NSIndexPath target = indexPath;
    if (d)
        if (auto answer = d->willSelectRowAtIndexPath(*this, indexPath)) {
            // An empty outer optional means the delegate gave no answer; an empty inner one means
            // the row is not selected.
            if (!*answer) return;
            target = **answer;
            flatIndex(target);
        }
    if (selected_ && *selected_ != target) {
        NSIndexPath old = *selected_;
        bool deselect = true;
        if (d)
            if (auto answer = d->willDeselectRowAtIndexPath(*this, old)) {
                deselect = answer->has_value();
                if (deselect) old = **answer;
            }
        if (deselect && selected_ == old) {
            deselectRowAtIndexPath(old, false);
            if (d) d->didDeselectRowAtIndexPath(*this, old);
        }
    }
    selected_ = target;
    if (auto cell = cellForRowAtIndexPath(target)) cell->setSelected(true);
    if (d) d->didSelectRowAtIndexPath(*this, target);
}

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    touched_.reset();
    if (touches.empty() || !allowsSelection_) return;
    // Only the touched row is highlighted; selection waits for the touch to end.
    touched_ = indexPathForRowAtPoint(touches.front()->locationInView(self<UIView>()));
    if (touched_)
        if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(true);
}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    if (!touched_ || touches.empty()) return;
    const NSIndexPath path = *touched_;
    touched_.reset();
    if (auto cell = cellForRowAtIndexPath(path)) cell->setHighlighted(false);
    // Selects only when the touch ends over the row it began on; the highlight is cleared either
    // way.
    if (indexPathForRowAtPoint(touches.front()->locationInView(self<UIView>())) == path) userSelectRowAtIndexPath(path);
}

void UITableView::touchesCancelled(const UITouchSet&, UIEvent*) {
    if (touched_)
        if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(false);
    touched_.reset();
}

// ---- Separators ----

void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    // Visible cells are restyled at once; other cells get the style when tile configures them.
    for (auto& [i, cell] : visible_) configureSeparator(cell, i);
}

void UITableView::setSeparatorColor(const std::shared_ptr<UIColor>& c) {
    separatorColor_ = c;
    for (auto& [i, cell] : visible_) configureSeparator(cell, i);
}

void UITableView::setSeparatorInset(UIEdgeInsets i) {
    separatorInset_ = i;
    for (auto& [row, cell] : visible_) configureSeparator(cell, row);
}

// Simulates a tap: the highlight goes on and off on a visible row, then the user selection path
// runs with its delegate callbacks.
void vb::tapRow(UITableView& table, const NSIndexPath& indexPath) {
    auto cell = table.cellForRowAtIndexPath(indexPath);
    if (cell) cell->setHighlighted(true);
    if (cell) cell->setHighlighted(false);
    table.userSelectRowAtIndexPath(indexPath);
}
