/*
 * Builds a table view covering the main screen, makes the controller its data source and delegate,
 * and loads its rows when the view first appears. The table is the controller's view, so
 * tableView() is null whenever that view is not a UITableView.
 */
#include "UIKit/UITableViewController.h"

#include "UIKit/UIScreen.h"

void UITableViewController::loadView() {
    auto table = UITableView::initWithFrame(UIScreen::mainScreen()->bounds(), style_);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setTableView(table);
}

std::shared_ptr<UITableView> UITableViewController::tableView() { return std::dynamic_pointer_cast<UITableView>(view()); }

void UITableViewController::setTableView(const std::shared_ptr<UITableView>& t) {
    auto me = self<UITableViewController>();
    if (t) {
        t->setDataSource(me);
        t->setDelegate(me);
    }
    setView(t);
}

void UITableViewController::viewWillAppear(bool animated) {
    auto table = tableView();
    if (!table) return;
    if (!reloadedOnce_) {
        reloadedOnce_ = true;
        table->reloadData();
    } else if (clearsSelection_) {
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, animated);
    }
}
