/*
 * Shows the photo-sharing menu as a table and turns a tapped row into a call on the delegate.
 * kRows ties each row's label to a SharePhotoControllerDelegate member function, so the row count,
 * the cell text and the chosen operation all come from one array. Load and appearance are handed
 * to the shared menu helpers, which set the popover size and the navigation bar. A selection pops
 * the menu on phones first and then runs the row's operation.
 */
#include "sharing/SharePhotoTableViewController.h"

#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>

#include "sharing/SharingSupport.h"
#include "sharing/DarkListStyle.h"

namespace {

struct ShareRow {
    const char* text;
    void (SharePhotoControllerDelegate::*operation)();
};
// The menu's order (not the icon grid's).
const ShareRow kRows[] = {
    {"Share on Facebook", &SharePhotoControllerDelegate::shareOnFacebook},
    {"Share on Twitter", &SharePhotoControllerDelegate::shareOnTwitter},
    {"Share on Flickr", &SharePhotoControllerDelegate::shareOnFlickr},
    {"Share on Instagram", &SharePhotoControllerDelegate::shareOnInstagram},
    {"Open in other app", &SharePhotoControllerDelegate::openInOtherApp},
};
constexpr NSInteger kRowCount = static_cast<NSInteger>(std::size(kRows));

}  // namespace

Class SharePhotoTableViewController::objcClass() {
    // Registered once, on the first call, as a subclass of the platform table view controller; the
    // constructor calls this so the class exists before any instance is used.
    static Class cls = objc_registerNativeClass<SharePhotoTableViewController>("SharePhotoTableViewController",
                                                                               sharing::platformClass("UITableViewController"));
    return cls;
}

SharePhotoTableViewController::SharePhotoTableViewController(UITableViewStyle style) : UITableViewController(style) { objcClass(); }

void SharePhotoTableViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    sharing::menuViewDidLoad(*this);
}

void SharePhotoTableViewController::viewWillAppear(bool animated) {
    sharing::menuViewWillAppear(*this, CGSizeMake(320, 225));
    UITableViewController::viewWillAppear(animated);
}

NSInteger SharePhotoTableViewController::numberOfRowsInSection(UITableView&, NSInteger) { return kRowCount; }

std::shared_ptr<UITableViewCell> SharePhotoTableViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("SharePhotoCellID");
    if (!cell) cell = UITableViewCell::initWithStyle(UITableViewCellStyleDefault, "SharePhotoCellID");
    cell->textLabel()->setText(kRows[indexPath.row()].text);
    return cell;
}

bool SharePhotoTableViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    const NSInteger row = indexPath.row();
    if (row < 0 || row >= kRowCount) return true;
    // Keeps this controller alive across the pop below and the delegate call that follows it.
    auto keep = self<SharePhotoTableViewController>();
    auto d = delegate_.lock();
    // On a pad the menu is left in place; on a phone it is popped first, and the delegate, locked
    // beforehand, runs the row's operation only if it still exists.
    if (!sharing::deviceIsPad())
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    if (d) (d.get()->*kRows[row].operation)();
    return true;
}
