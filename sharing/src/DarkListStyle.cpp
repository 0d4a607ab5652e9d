/*
 * Gives the dark menus and lists of the sharing screens their look. One grey (70/255) colours the
 * table, its cells and, through darkListBackgroundColor, the detail screens' own view. The table
 * loses its background view and scrolling, and gets darker separators. Cells get 18-point
 * off-white text with a soft grey glow and 26-point indentation steps. A section header is a 320 x
 * 45 view with a bold white title, and the checkmark is a small left-aligned image view.
 */
#include "sharing/DarkListStyle.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImageView.h>

namespace sharing {

namespace {
constexpr CGFloat kGrey = 70.0 / 255.0;
}

std::shared_ptr<UIColor> darkListBackgroundColor() { return UIColor::colorWithRed(kGrey, kGrey, kGrey, 1); }

void applyDarkListTableStyle(UITableView& table) {
    // With no background view, the background colour set next is what shows behind the rows.
    table.setBackgroundView(nullptr);
    table.setBackgroundColor(darkListBackgroundColor());
    table.setSeparatorColor(UIColor::colorWithWhite(55.0 / 255.0, 1));
    // With scrolling off, the list stays put, so its rows have to fit inside the table's frame.
    table.setScrollEnabled(false);
}

// Zero insets on all four sides make the separators span the whole width.
void makeSeparatorsFullWidth(UITableView& table) { table.setSeparatorInset(UIEdgeInsetsMake(0, 0, 0, 0)); }

void makeCellSeparatorFullWidth(UITableViewCell& cell) { cell.setSeparatorInset(UIEdgeInsetsMake(0, 0, 0, 0)); }

// The indentation is the level times 26 points: level 1 moves the text 26 points in, level 2 moves
// it 52.
void applyDarkListCellStyle(UITableViewCell& cell, NSInteger indentationLevel) {
    cell.setBackgroundColor(darkListBackgroundColor());
    auto label = cell.textLabel();
    label->setTextColor(UIColor::colorWithWhite(244.0 / 255.0, 1));
    label->setFont(UIFont::systemFontOfSize(18));
    auto layer = label->layer();
    const CGFloat shadow = 62.0 / 255.0;
    layer->setShadowColor(UIColor::colorWithRed(shadow, shadow, shadow, 1)->CGColor());
    layer->setShadowOffset(CGSizeMake(0, 0));
    layer->setShadowRadius(2);
    layer->setShadowOpacity(1);
    // Rasterizing keeps the shadowed label as a bitmap, so the shadow is not drawn again on every
    // frame.
    layer->setShouldRasterize(true);
    cell.setIndentationWidth(26);
    cell.setIndentationLevel(indentationLevel);
    cell.setSelectionStyle(UITableViewCellSelectionStyleNone);
}

std::shared_ptr<UIView> darkListHeaderView(const std::string& title) {
    // The label sits 14 points in and 18 down and is 20 high, so the text ends 7 points above the
    // header's bottom.
    auto header = UIView::initWithFrame(CGRectMake(0, 0, 320, 45));
    auto label = UILabel::initWithFrame(CGRectMake(14, 18, 320, 20));
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(title);
    header->addSubview(label);
    return header;
}

std::shared_ptr<UIView> checkmarkView() {
    // With left content mode the image is drawn unscaled against the left edge of its 24 x 10
    // frame.
    auto mark = UIImageView::initWithFrame(CGRectMake(0, 0, 24, 10));
    mark->setImage(UIImage::imageNamed("checkmark.png"));
    mark->setContentMode(UIViewContentModeLeft);
    return mark;
}

}  // namespace sharing
