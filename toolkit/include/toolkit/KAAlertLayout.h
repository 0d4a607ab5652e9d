// The alert panel's fixed geometry and its button arithmetic, apart from any view.
//
//   KAAlertButtonLayout b{.buttonsY = 120.5, .stacked = true};
//   b.add(); b.add(); b.add();   // cancel at 120.5 + 88, the others above it; separators at +44 and +88
//   CGFloat h = KAAlertPanelHeight({44, 20}, b.buttons.size(), b.stacked);
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

#include <vector>

inline constexpr CGFloat kKAAlertPanelWidth = 600;
inline constexpr CGFloat kKAAlertLabelInset = 9;      // labels are 600 - 2 x 9 = 582 wide
inline constexpr CGFloat kKAAlertFirstItemY = 10;
inline constexpr CGFloat kKAAlertGap = 10;            // between stacked items
inline constexpr CGFloat kKAAlertLineHeight = 0.5;    // separator lines
inline constexpr CGFloat kKAAlertButtonHeight = 44;
inline constexpr CGFloat kKAAlertInitialHeight = 150;

// Button frames built one button at a time, as the alert adds them. The first button is the cancel
// button. Stacked, each later button takes the cancel button's place and pushes it one row down, so the
// cancel button always ends at the bottom; side by side, the row is shared out equally, cancel leftmost.
struct KAAlertButtonLayout {
    CGFloat buttonsY = 0;  // top of the button area, just under the separator above it
    bool stacked = false;
    std::vector<CGRect> buttons;     // in order of adding
    std::vector<CGRect> separators;  // lines added between stacked rows

    // Adds a button, updates every frame it moves, and returns its index.
    NSInteger add();
};

// Panel height for content items of the given heights (title, content view, message: each counts with
// the gap under it) and the buttons: 44 per button stacked, one row of 44 side by side, none without any.
CGFloat KAAlertPanelHeight(const std::vector<CGFloat>& itemHeights, size_t buttonCount, bool stacked);
