// A view controller whose view is a table, and which is that table's data source and delegate. It has
// no rows until a subclass says otherwise; it reloads the table the first time it appears.
//
//   class Menu : public UITableViewController {
//       NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 3; }
//       std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override; };
//   navigation->pushViewController(std::make_shared<Menu>(), true);
#pragma once

#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

#include <memory>

// The table's data source and delegate by default; it has no rows until a subclass says otherwise.
class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit UITableViewController(UITableViewStyle style = UITableViewStylePlain) : style_(style) {}
    std::shared_ptr<UITableView> tableView();
    void setTableView(const std::shared_ptr<UITableView>& t);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 0; }
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return nullptr; }

    void loadView() override;
    // Reloads the table the first time it appears and clears the selection when asked to.
    void viewWillAppear(bool animated) override;

private:
    UITableViewStyle style_;
    bool clearsSelection_ = true, reloadedOnce_ = false;
};
