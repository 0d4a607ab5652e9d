// What the two pick-one lists loaded from the nib "SettingsDetailViewController" share: the nib's
// outlets (a table, and a back control with its arrow that only iPad layouts show) and the dark look.
//
//   class SizeList : public DetailListController { ... };   // its table's data source and delegate
//   list->view();   // builds the nib: tableView(), backButton(), arrowImage()
#pragma once

#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

#include <memory>

class DetailListController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr const char* kNibName = "SettingsDetailViewController";
    DetailListController();

    std::shared_ptr<UIButton> backButton() const { return backButton_.lock(); }
    void setBackButton(const std::shared_ptr<UIButton>& b) { backButton_ = b; }
    std::shared_ptr<UIImageView> arrowImage() const { return arrowImage_.lock(); }
    void setArrowImage(const std::shared_ptr<UIImageView>& v) { arrowImage_ = v; }
    std::shared_ptr<UITableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<UITableView>& t) { tableView_ = t; }

    // The nib's back control; nothing unless the list has somewhere to go back to.
    virtual void BackButtonClicked(const std::shared_ptr<UIView>&) {}

    void viewDidLayoutSubviews() override;
    bool willDisplayCell(UITableView&, const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath&) override;
    std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView&, NSInteger) override;
    std::optional<CGFloat> heightForHeaderInSection(UITableView&, NSInteger) override { return 45; }
    // Clears the mark of the row losing the selection.
    bool didDeselectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

protected:
    // The same layout registered under another nib name.
    explicit DetailListController(const char* nibName);
    // viewDidLoad's shared part: hides the back control where the navigation bar has one, styles the table.
    void prepareList();

private:
    std::weak_ptr<UIButton> backButton_;
    std::weak_ptr<UIImageView> arrowImage_;
    std::weak_ptr<UITableView> tableView_;
};
