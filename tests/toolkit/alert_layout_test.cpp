// The alert panel's button arithmetic: side by side and stacked frames, separators and panel height.
#include "toolkit/KAAlertLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frames are checked in adding order. Side by side, each button gets 600 / count of the width;
// seven get 600/7, about 85.7 each. Stacked, the first button added (cancel) drops to the last
// row, the rest fill rows down from buttonsY, and a 0.5-high separator sits at each row boundary
// below the first row.
TEST(AlertButtonLayout, FramesSideBySideAndStacked) {
    const CGFloat y = 120.5;
    struct Case {
        const char* what;
        bool stacked;
        int count;
        std::vector<CGRect> buttons;  // in order of adding, cancel first
        std::vector<CGRect> separators;
    } cases[] = {
        {"one button takes the whole width", false, 1, {{0, y, 600, 44}}, {}},
        {"three side by side, cancel leftmost", false, 3, {{0, y, 200, 44}, {200, y, 200, 44}, {400, y, 200, 44}}, {}},
        {"seven side by side share 600 unevenly", false, 7,
         {{0, y, 600.0 / 7, 44}, {600.0 / 7, y, 600.0 / 7, 44}, {1200.0 / 7, y, 600.0 / 7, 44},
          {1800.0 / 7, y, 600.0 / 7, 44}, {2400.0 / 7, y, 600.0 / 7, 44}, {3000.0 / 7, y, 600.0 / 7, 44},
          {3600.0 / 7, y, 600.0 / 7, 44}},
         {}},
        {"stacked: cancel ends at the bottom", true, 3,
         {{0, y + 88, 600, 44}, {0, y, 600, 44}, {0, y + 44, 600, 44}},
         {{0, y + 44, 600, 0.5}, {0, y + 88, 600, 0.5}}},
        {"stacked with only the cancel button", true, 1, {{0, y, 600, 44}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KAAlertButtonLayout layout;
        layout.buttonsY = y;
        layout.stacked = c.stacked;
        // add() returns each button's index in adding order, starting from 0.
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(layout.add(), i);
        EXPECT_EQ(layout.buttons, c.buttons);
        EXPECT_EQ(layout.separators, c.separators);
    }
}

// A stacked panel adds one 44-high row per button, a side-by-side panel holds all its buttons in
// one row, and no buttons means no row. With 58 for title and message, that gives 58 + 132 = 190,
// 58 + 44 = 102 and 58.
TEST(AlertButtonLayout, PanelHeight) {
    // Title 20 and message 18 high, each with its gap of 10.
    EXPECT_EQ(KAAlertPanelHeight({20, 18}, 3, true), 20 + 10 + 18 + 10 + 3 * 44);
    EXPECT_EQ(KAAlertPanelHeight({20, 18}, 3, false), 20 + 10 + 18 + 10 + 44);
    EXPECT_EQ(KAAlertPanelHeight({20, 18}, 0, false), 20 + 10 + 18 + 10);
}

}  // namespace
