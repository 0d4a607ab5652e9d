// Small things every screen and sharer of this folder leans on.
//
//   SharingRegisterClasses();                 // at start-up: the editor finds the sharers by name
//   if (sharing::deviceIsPad()) ...           // phones and devices that cannot tell act alike
#pragma once

#include <runtime/runtime.h>

#include <CoreGraphics/CGGeometry.h>

class UIViewController;
class UITableViewController;

// Registers every screen and sharer of this folder with the class registry, so that code which
// knows them only by name (NSClassFromString) finds them. Safe to call more than once.
void SharingRegisterClasses();

namespace sharing {

// True only on a device that tells its idiom and says iPad.
bool deviceIsPad();

// The small menus (iPad popovers, pushed on phones). When the view loads: a phone unhides the
// navigation bar. Before each appearance: the popover's size, no bounce, no separators, and on a phone
// the navigation bar shown.
void menuViewDidLoad(UIViewController& menu);
void menuViewWillAppear(UITableViewController& menu, CGSize popoverSize);

// A class of the platform stand-in by name, after making sure the platform registered its classes.
Class platformClass(const char* name);

}  // namespace sharing
