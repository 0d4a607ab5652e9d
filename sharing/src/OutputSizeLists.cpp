// The two screens of the output-size list: the iPad popover list and the phone's pushed list.
#include "sharing/OutputSizeTableViewController.h"

#include <UIKit/UINavigationController.h>
#include <UIKit/UINavigationBar.h>
#include "sharing/ShareAndSaveDetailViewController.h"

#include "sharing/SharingSupport.h"
#include "sharing/DarkListStyle.h"
#include "sharing/OutputSizes.h"

// ---- OutputSizeTableViewController

Class OutputSizeTableViewController::objcClass() {
    static Class cls = objc_registerNativeClass<OutputSizeTableViewController>("OutputSizeTableViewController",
                                                                               sharing::platformClass("UITableViewController"));
    return cls;
}

OutputSizeTableViewController::OutputSizeTableViewController(UITableViewStyle style) : UITableViewController(style) { objcClass(); }

void OutputSizeTableViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    sharing::menuViewDidLoad(*this);
    // The sizes are built from inputResolution_ when the view loads, so the resolution must be set
    // before then.
    outputSizes_ = sharing::outputSizeList(inputResolution_);
}

void OutputSizeTableViewController::viewWillAppear(bool animated) {
    // The fixed 320 by 235 size is handed over before the superclass call.
    sharing::menuViewWillAppear(*this, CGSizeMake(320, 235));
    UITableViewController::viewWillAppear(animated);
}

NSInteger OutputSizeTableViewController::numberOfRowsInSection(UITableView&, NSInteger) {
    return static_cast<NSInteger>(outputSizes_.size());
}

std::shared_ptr<UITableViewCell> OutputSizeTableViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
    // Cells are reused by identifier and only their text is changed.
    auto cell = table.dequeueReusableCellWithIdentifier("SharePhotoCellID");
    if (!cell) cell = UITableViewCell::initWithStyle(UITableViewCellStyleDefault, "SharePhotoCellID");
    // at() throws for a row past the end of the list, unlike the range check on selection.
    cell->textLabel()->setText(sharing::outputSizeRowText(outputSizes_.at(static_cast<size_t>(indexPath.row()))));
    return cell;
}

bool OutputSizeTableViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    const size_t row = static_cast<size_t>(indexPath.row());
    // A row past the end of the list is ignored.
    if (row >= outputSizes_.size()) return true;
    // The delegate is held weakly, so a selection made after it is gone does nothing. Sides are
    // truncated to whole pixels, so 1536.0 by 1152.0 gives 1536 by 1152.
    if (auto d = delegate_.lock())
        d->saveImageWithOutputWidth(sharing::truncatedPixels(outputSizes_[row].width), sharing::truncatedPixels(outputSizes_[row].height));
    return true;
}

// ---- ShareAndSaveDetailViewController

Class ShareAndSaveDetailViewController::objcClass() {
    static Class cls = objc_registerNativeClass<ShareAndSaveDetailViewController>("ShareAndSaveDetailViewController",
                                                                                  UIViewController::objcClass());
    return cls;
}

ShareAndSaveDetailViewController::ShareAndSaveDetailViewController() { objcClass(); }

void ShareAndSaveDetailViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    prepareList();
    outputSizes_ = sharing::outputSizeList(inputResolution_);
}

NSInteger ShareAndSaveDetailViewController::numberOfRowsInSection(UITableView&, NSInteger) {
    return static_cast<NSInteger>(outputSizes_.size());
}

std::shared_ptr<UITableViewCell> ShareAndSaveDetailViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    // A new cell is built for each row, never reused, and styled at level 1 of the dark list.
    auto cell = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "TableCell");
    cell->textLabel()->setText(sharing::outputSizeRowText(outputSizes_.at(static_cast<size_t>(indexPath.row()))));
    sharing::applyDarkListCellStyle(*cell, 1);
    return cell;
}

bool ShareAndSaveDetailViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    const size_t row = static_cast<size_t>(indexPath.row());
    if (row >= outputSizes_.size()) return true;
    const CGSize chosen = outputSizes_[row];
    // Held across the pop: the delegate is only weakly ours, and popping may release this screen.
    auto keep = self<ShareAndSaveDetailViewController>();
    auto d = delegate_.lock();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    // The delegate is told after the pop has started, with the chosen size truncated to whole
    // pixels.
    if (d) d->selectedWidth(sharing::truncatedPixels(chosen.width), sharing::truncatedPixels(chosen.height));
    return true;
}
