/*
 * Builds and runs the base screen of the dark detail lists. The constructor registers
 * buildDetailListNib under the screen's nib name when no nib of that name exists. Loading the view
 * then runs that builder, which makes the view, back button, arrow and table, and hands them to
 * the owning controller. prepareList hides the back controls on phones and styles the table. Later
 * layout passes and cell displays keep the separators full width, and each section header shows
 * the controller's title.
 */
#include "sharing/DetailListController.h"

#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>

#include "sharing/SharingSupport.h"
#include "sharing/DarkListStyle.h"

namespace {

// The layout: on iPad a back control with its arrow above the list (the popover has no navigation
// bar); elsewhere the list fills the screen under the navigation bar's own back control.
std::vector<std::shared_ptr<NSObject>> buildDetailListNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    const bool pad = sharing::deviceIsPad();
    // On iPad the content has a fixed 290 x 442 size, and elsewhere it takes the screen's bounds.
    const CGRect bounds = pad ? CGRectMake(0, 0, 290, 442) : UIScreen::mainScreen()->bounds();
    auto view = UIView::initWithFrame(bounds);
    view->setBackgroundColor(sharing::darkListBackgroundColor());
    auto back = UIButton::buttonWithType(UIButtonTypeCustom);
    back->setFrame(CGRectMake(0, 0, 100, 44));
    back->setTitle("Back", UIControlStateNormal);
    back->setContentEdgeInsets(UIEdgeInsetsMake(0, 14, 0, 0));
    view->addSubview(back);
    auto arrow = UIImageView::initWithFrame(CGRectMake(8, 14, 10, 16));
    arrow->setImage(UIImage::imageNamed("back-arrow.png"));
    arrow->setContentMode(UIViewContentModeLeft);
    view->addSubview(arrow);
    // On iPad the table starts 44 points down, below the 44-point back button. On a phone it
    // starts at 0 and covers the button and arrow, which prepareList hides.
    const CGFloat top = pad ? 44 : 0;
    auto table = UITableView::initWithFrame(CGRectMake(0, top, bounds.size.width, bounds.size.height - top));
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->addSubview(table);

    // An owner of another type gets the view unwired: no outlets, data source, delegate or back
    // action.
    if (auto list = std::dynamic_pointer_cast<DetailListController>(owner)) {
        list->setBackButton(back);
        list->setArrowImage(arrow);
        list->setTableView(table);
        table->setDataSource(list);
        table->setDelegate(list);
        std::weak_ptr<DetailListController> weak = list;
        // The handler holds the controller only weakly, so the button does not keep it alive, and
        // a tap after the controller is gone does nothing.
        back->addTarget(list.get(), [weak](UIControl& sender) {
            if (auto me = weak.lock()) me->BackButtonClicked(sender.self<UIView>());
        }, UIControlEventTouchUpInside);
    }
    return {view};
}

}  // namespace

DetailListController::DetailListController() : DetailListController(kNibName) {}

DetailListController::DetailListController(const char* nibName) : UIViewController(nibName) {
    // The builder is registered only when the name is not yet known, so a nib that already exists
    // under the name keeps its place and later constructions register nothing.
    if (!UINib::nibWithNibName(nibName, nullptr)) UINib::registerNib(nibName, buildDetailListNib);
}

void DetailListController::prepareList() {
    // Phones go back with the navigation bar's own control, so the layout's back button and arrow
    // stay hidden there.
    if (!sharing::deviceIsPad()) {
        if (auto b = backButton()) b->setHidden(true);
        if (auto a = arrowImage()) a->setHidden(true);
    }
    if (auto t = tableView()) sharing::applyDarkListTableStyle(*t);
}

void DetailListController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The insets are applied again after each layout pass.
    if (auto t = tableView()) sharing::makeSeparatorsFullWidth(*t);
}

bool DetailListController::willDisplayCell(UITableView&, const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath&) {
    if (cell) sharing::makeCellSeparatorFullWidth(*cell);
    return true;
}

std::optional<std::shared_ptr<UIView>> DetailListController::viewForHeaderInSection(UITableView&, NSInteger) {
    // Each section's header shows the controller's title, whatever the section.
    return sharing::darkListHeaderView(title());
}

bool DetailListController::didDeselectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
    // No cell comes back for a row that is not on screen, and then there is nothing to clear.
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) {
        cell->setAccessoryType(UITableViewCellAccessoryNone);
        cell->setAccessoryView(nullptr);
    }
    return true;
}
