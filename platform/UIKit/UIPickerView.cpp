// Picker views: components, rows, selection, and the wheels drawn as rows of titles.
#include "UIKit/UIPickerView.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"

namespace {
// Row height used when there is no delegate or it gives no positive height.
inline constexpr CGFloat kDefaultRowHeight = 32;
}

// An empty frame becomes 320 by 216 at the same origin, the size sizeThatFits reports.
UIPickerView::UIPickerView(CGRect frame)
    : UIView(CGRectIsEmpty(frame) ? CGRectMake(frame.origin.x, frame.origin.y, 320, 216) : frame) {
    setOpaque(false);
}

void UIPickerView::setDataSource(const std::shared_ptr<UIPickerViewDataSource>& d) {
    dataSource_ = d;
    // A new data source makes the counts stale; the next query reloads them.
    loaded_ = false;
    setNeedsDisplay();
}

void UIPickerView::setDelegate(const std::shared_ptr<UIPickerViewDelegate>& d) {
    delegate_ = d;
    setNeedsDisplay();
}

// Every query calls this first, so counts load lazily after a data source change.
void UIPickerView::ensureLoaded() {
    if (!loaded_) reloadAllComponents();
}

void UIPickerView::reloadAllComponents() {
    // Set before reloading, so the ensureLoaded inside reloadComponent does not recurse.
    loaded_ = true;
    auto ds = dataSource_.lock();
    const NSInteger count = ds ? std::max<NSInteger>(0, ds->numberOfComponentsInPickerView(*this)) : 0;
    // Counts are zeroed, but resize keeps existing selections, which reloadComponent then clamps;
    // a missing data source or a negative count gives 0.
    rows_.assign(static_cast<size_t>(count), 0);
    selected_.resize(static_cast<size_t>(count), 0);
    for (NSInteger c = 0; c < count; ++c) reloadComponent(c);
}

void UIPickerView::reloadComponent(NSInteger component) {
    ensureLoaded();
    checkComponent(component);
    auto ds = dataSource_.lock();
    const auto c = static_cast<size_t>(component);
    rows_[c] = ds ? std::max<NSInteger>(0, ds->numberOfRowsInComponent(*this, component)) : 0;
    // Keeps the selection in range: 5 rows clamp a selection of 9 to 4, and 0 rows give 0.
    selected_[c] = std::clamp<NSInteger>(selected_[c], 0, std::max<NSInteger>(0, rows_[c] - 1));
    setNeedsDisplay();
}

void UIPickerView::checkComponent(NSInteger component) {
    // Throws NSRangeException for any component outside 0 to count-1.
    if (component < 0 || component >= static_cast<NSInteger>(rows_.size()))
        throw NSException(NSRangeException, "picker component " + std::to_string(component) + " is out of range");
}

NSInteger UIPickerView::numberOfComponents() {
    ensureLoaded();
    return static_cast<NSInteger>(rows_.size());
}

NSInteger UIPickerView::numberOfRowsInComponent(NSInteger component) {
    ensureLoaded();
    checkComponent(component);
    return rows_[static_cast<size_t>(component)];
}

CGSize UIPickerView::rowSizeForComponent(NSInteger component) {
    ensureLoaded();
    checkComponent(component);
    auto d = delegate_.lock();
    auto h = d ? d->rowHeightForComponent(*this, component) : std::nullopt;
    auto w = d ? d->widthForComponent(*this, component) : std::nullopt;
    // Missing or non-positive delegate values fall back: height 32, and width the bounds split
    // evenly, so 320 points over 2 components gives 160 each.
    const CGFloat height = h && *h > 0 ? *h : kDefaultRowHeight;
    const CGFloat width = w && *w > 0 ? *w : bounds().size.width / static_cast<CGFloat>(rows_.size());
    return CGSizeMake(width, height);
}

NSInteger UIPickerView::selectedRowInComponent(NSInteger component) {
    ensureLoaded();
    checkComponent(component);
    const auto c = static_cast<size_t>(component);
    // With no rows the stored 0 is hidden and -1 is reported.
    return rows_[c] ? selected_[c] : -1;
}

void UIPickerView::selectRow(NSInteger row, NSInteger component, bool) {
    ensureLoaded();
    checkComponent(component);
    const auto c = static_cast<size_t>(component);
    // Rows out of range throw rather than clamp; the animated flag is ignored.
    if (row < 0 || row >= rows_[c]) throw NSException(NSRangeException, "picker row " + std::to_string(row) + " is out of range");
    selected_[c] = row;
    setNeedsDisplay();
}

std::string UIPickerView::titleForRow(NSInteger row, NSInteger component) {
    auto d = delegate_.lock();
    // No delegate or no title draws an empty row.
    return d ? d->titleForRow(*this, row, component).value_or("") : "";
}

// Unlike selectRow, a user's choice is reported to the delegate, after it is stored.
void UIPickerView::userSelectRow(NSInteger row, NSInteger component) {
    selectRow(row, component, true);
    if (auto d = delegate_.lock()) d->didSelectRow(*this, row, component);
}

// The tapped component is found by walking widths left to right, and the last one also takes taps
// past the others. The tap's distance from the middle, in rows, moves the selection: with height
// 216 (middle 108) and 32-point rows, a tap at y 172 gives round(64/32) = 2 rows down, clamped to
// the component's rows.
void UIPickerView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    ensureLoaded();
    if (touches.empty() || rows_.empty()) return;
    const CGPoint p = touches.front()->locationInView(self<UIView>());
    CGFloat x = 0;
    for (NSInteger c = 0; c < static_cast<NSInteger>(rows_.size()); ++c) {
        const CGSize size = rowSizeForComponent(c);
        if (p.x >= x + size.width && c + 1 < static_cast<NSInteger>(rows_.size())) {
            x += size.width;
            continue;
        }
        // A tap on an empty component selects nothing.
        if (rows_[static_cast<size_t>(c)] == 0) return;
        const auto steps = static_cast<NSInteger>(std::lround((p.y - CGRectGetMidY(bounds())) / size.height));
        userSelectRow(std::clamp<NSInteger>(selected_[static_cast<size_t>(c)] + steps, 0, rows_[static_cast<size_t>(c)] - 1), c);
        return;
    }
}

CGSize UIPickerView::sizeThatFits(CGSize) const { return CGSizeMake(320, 216); }

void UIPickerView::drawRect(CGRect) {
    ensureLoaded();
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    const CGRect b = bounds();
    const auto font = UIFont::systemFontOfSize(21);
    // The rows half in view at the top and bottom are cut at the wheel's edge, whatever the view's own
    // clipping: a wheel never draws over its neighbours.
    CGContextSaveGState(ctx);
    CGContextClipToRect(ctx, b);
    CGFloat x = 0;
    for (NSInteger c = 0; c < static_cast<NSInteger>(rows_.size()); ++c) {
        const CGSize size = rowSizeForComponent(c);
        const auto sel = selected_[static_cast<size_t>(c)];
        // Only rows that reach the visible half are drawn: 216 high with 32-point rows gives reach
        // ceil(108/32) = 4, so rows sel-4 to sel+4, kept within the component's rows.
        const auto reach = static_cast<NSInteger>(std::ceil(b.size.height / 2 / size.height));
        for (NSInteger r = std::max<NSInteger>(0, sel - reach); r < std::min(rows_[static_cast<size_t>(c)], sel + reach + 1); ++r) {
            // Each row is placed by its offset from the selection, so the selected row is centred
            // on the view's middle.
            const CGFloat y = CGRectGetMidY(b) + static_cast<CGFloat>(r - sel) * size.height - size.height / 2;
            auto colour = r == sel ? UIColor::blackColor() : UIColor::colorWithWhite(0.6, 1);
            vb::drawTextLines({titleForRow(r, c)}, font, colour, CGRectMake(x, y, size.width, size.height), NSTextAlignmentCenter);
        }
        x += size.width;
    }
    // The selection band's two lines.
    const CGFloat h = rows_.empty() ? kDefaultRowHeight : rowSizeForComponent(0).height;
    UIColor::colorWithWhite(0.8, 1)->setFill();
    CGContextFillRect(ctx, CGRectMake(0, CGRectGetMidY(b) - h / 2, b.size.width, 1));
    CGContextFillRect(ctx, CGRectMake(0, CGRectGetMidY(b) + h / 2 - 1, b.size.width, 1));
    CGContextRestoreGState(ctx);
}

// Selects as a user would, so the delegate is told.
void vb::pickRow(UIPickerView& picker, NSInteger row, NSInteger component) { picker.userSelectRow(row, component); }
