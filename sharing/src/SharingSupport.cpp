/*
 * Registers the sharing module's native classes with the Objective-C runtime and holds the helpers
 * that the sharing menus share. SharingRegisterClasses forces each class's objcClass()
 * registration up front, and platformClass supplies the UIKit superclasses those registrations
 * need. The menu helpers give the table the same look on every device and show the navigation bar
 * only on phones.
 */
#include "sharing/SharingSupport.h"

#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIView.h>

#include "sharing/FacebookPhotoSharer.h"
#include "sharing/FlickrAccount.h"
#include "sharing/FlickrPhotoSharer.h"
#include "sharing/InstagramPhotoSharer.h"
#include "sharing/OutputSizeTableViewController.h"
#include "sharing/PhotoSharer.h"
#include "sharing/SettingsPopoverBackgroundView.h"
#include "sharing/SettingsViewController.h"
#include "sharing/ShareAndSaveDetailViewController.h"
#include "sharing/ShareAndSaveViewController.h"
#include "sharing/SharePhotoTableViewController.h"

void SharingRegisterClasses() {
    OutputSizeTableViewController::objcClass();
    ShareAndSaveDetailViewController::objcClass();
    ShareAndSaveViewController::objcClass();
    SharePhotoTableViewController::objcClass();
    SettingsPopoverBackgroundView::objcClass();
    SettingsViewController::objcClass();
    SettingsDetailViewController::objcClass();
    SocialSettingsDetailViewController::objcClass();
    PhotoSharer::objcClass();
    TwiterPhotoSharer::objcClass();
    FiveHundredPxPhotoSharer::objcClass();
    FlickrPhotoSharer::objcClass();
    InstagramPhotoSharer::objcClass();
    FacebookPhotoSharer::objcClass();
    PopUpViewController::objcClass();
    FlickrAppDelegate::objcClass();
}

namespace sharing {

bool deviceIsPad() {
    auto device = UIDevice::currentDevice();
    // A device that does not answer userInterfaceIdiom counts as not a pad, so phone behaviour is
    // the fallback.
    return device && device->respondsToSelector("userInterfaceIdiom") && device->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
}

void menuViewDidLoad(UIViewController& menu) {
    if (deviceIsPad()) return;
    if (auto nav = menu.navigationController()) nav->navigationBar()->setHidden(false);
}

void menuViewWillAppear(UITableViewController& menu, CGSize popoverSize) {
    menu.setPreferredContentSize(popoverSize);
    auto table = menu.tableView();
    table->setBounces(false);
    table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    if (deviceIsPad()) return;
    // Shown without animation; on a pad the navigation bar is left as it is.
    if (auto nav = menu.navigationController()) nav->setNavigationBarHidden(false, false);
}

Class platformClass(const char* name) {
    // UIKit's classes are registered first so that the lookup by name finds them; each objcClass()
    // uses this for its superclass.
    UIKitRegisterClasses();
    return objc_getClass(name);
}

}  // namespace sharing
