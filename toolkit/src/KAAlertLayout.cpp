/*
 * Lays out the alert's button row and sizes its panel. Each add() call places one more button
 * below buttonsY: side by side by default, where every button is resized to an equal share of the
 * panel width, or stacked, where the new button goes above the first (cancel) button.
 * KAAlertPanelHeight then totals the item heights and the button area.
 */
#include "toolkit/KAAlertLayout.h"

NSInteger KAAlertButtonLayout::add() {
    if (buttons.empty()) {
        buttons.push_back(CGRectMake(0, buttonsY, kKAAlertPanelWidth, kKAAlertButtonHeight));
    } else if (stacked) {
        // Stacking keeps the cancel button at the bottom. It moves down by one button height, a
        // separator is drawn at its new top, and the new button takes its old slot. With three
        // buttons, the two others sit at buttonsY and buttonsY + h, and cancel sits at buttonsY +
        // 2h.
        CGRect& cancel = buttons.front();
        const CGRect taken = cancel;
        cancel.origin.y += kKAAlertButtonHeight;
        separators.push_back(CGRectMake(0, cancel.origin.y, kKAAlertPanelWidth, kKAAlertLineHeight));
        buttons.push_back(taken);
    } else {
        buttons.push_back(CGRect{});
        // The count goes through float, as the row has always been divided.
        const CGFloat n = static_cast<float>(buttons.size());
        const CGFloat width = kKAAlertPanelWidth / n;
        // Every rect is rebuilt on each add. With two buttons they start at 0 and W/2, and each is
        // W/2 wide.
        for (size_t i = 0; i < buttons.size(); ++i)
            buttons[i] = CGRectMake(static_cast<CGFloat>(i) * kKAAlertPanelWidth / n, buttonsY, width,
                                    kKAAlertButtonHeight);
    }
    return static_cast<NSInteger>(buttons.size()) - 1;
}

CGFloat KAAlertPanelHeight(const std::vector<CGFloat>& itemHeights, size_t buttonCount, bool stacked) {
    CGFloat height = 0;
    for (CGFloat h : itemHeights) height += h + kKAAlertGap;
    // Side-by-side buttons share one row, so they add a single button height whatever their
    // number.
    if (buttonCount > 0) height += stacked ? kKAAlertButtonHeight * static_cast<CGFloat>(buttonCount) : kKAAlertButtonHeight;
    return height;
}
