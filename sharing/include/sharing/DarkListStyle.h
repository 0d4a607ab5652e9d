// The dark list look shared by the settings, save and share screens: grey 70/255 tables without
// scrolling, white 244/255 text with a soft shadow, separators running the full width.
//
//   sharing::applyDarkListTableStyle(*table);                 // when the view loads
//   sharing::applyDarkListCellStyle(*cell, 1);                // every cell it hands out
//   return sharing::darkListHeaderView("General");           // viewForHeaderInSection
#pragma once

#include <UIKit/UITableView.h>

#include <memory>
#include <string>

namespace sharing {

// No background view, background 70/255, separators 55/255, scrolling off.
void applyDarkListTableStyle(UITableView& table);
// After the screen's layout: the table's separators start at its left edge.
void makeSeparatorsFullWidth(UITableView& table);
// Just before a cell is shown: its own separator starts at the left edge too.
void makeCellSeparatorFullWidth(UITableViewCell& cell);
// Background 70/255, text white 244/255 in the 18-point system font with a 62/255 shadow (radius 2,
// rasterised), indentation 26 points per level, no selection highlight.
void applyDarkListCellStyle(UITableViewCell& cell, NSInteger indentationLevel);
// A plain view holding the title at (14, 18, 320, 20), bold 18-point white.
std::shared_ptr<UIView> darkListHeaderView(const std::string& title);

// The mark of a chosen or signed-in row: "checkmark.png", 24 x 10 points, drawn from the left.
std::shared_ptr<UIView> checkmarkView();

// The table background of the lists, red, green and blue each 70/255.
std::shared_ptr<UIColor> darkListBackgroundColor();

}  // namespace sharing
