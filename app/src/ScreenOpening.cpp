/*
 * Makes and opens screens by class name through the runtime, and names new document files.
 * editorForDocument builds the class named kEditorClassName and gives it the document, and it
 * returns nullptr when that class is absent or unsuitable. newDocumentURL puts a clock-named .img
 * file in a user directory, or in the temporary directory when none is found. openSettings uses
 * interfaceIdiom to choose how to show settings: on phone it pushes them onto the caller's
 * navigation stack; on pad it wraps them in a popover that it returns.
 */
#include "app/ScreenOpening.h"

#include <Foundation/Clock.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>

#include "app/VindlebarrViewController.h"

namespace app {

std::shared_ptr<UIViewController> editorForDocument(const std::shared_ptr<ImageDocument>& document) {
    Class cls = NSClassFromString(kEditorClassName);
    // When the class is not registered, made stays null, both casts below fail and the log path is
    // taken.
    const std::shared_ptr<NSObject> made = cls ? class_createInstance(cls) : nullptr;
    const auto editor = std::dynamic_pointer_cast<UIViewController>(made);
    const auto receiver = std::dynamic_pointer_cast<ImageDocumentEditor>(made);
    // The instance must be both a view controller and a document receiver; one without the other
    // is dropped.
    if (!editor || !receiver) {
        NSLog("No editor to open the document with (%@)", std::string(kEditorClassName));
        return nullptr;
    }
    // The document is set before the editor is returned, so it is in place before the caller shows
    // the screen.
    receiver->setImageDocument(document);
    return editor;
}

std::shared_ptr<NSURL> newDocumentURL(NSSearchPathDirectory directory) {
    const std::vector<std::string> found = NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true);
    std::string folder = found.empty() ? NSTemporaryDirectory() : found.front();
    // A trailing slash is removed so that the join below gives one slash, e.g. "/a/" becomes
    // "/a/name.img".
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    // The name is the clock reading printed with %f, e.g. 1234.5 gives "1234.500000.img"; two
    // calls that see the same reading get the same URL.
    return NSURL::fileURLWithPath(folder + "/" + NSString::stringWithFormat("%f.img", vb::Clock::now()));
}

NSInteger interfaceIdiom() {
    auto device = UIDevice::currentDevice();
    // A device without the selector counts as idiom 0.
    return device->respondsToSelector("userInterfaceIdiom") ? static_cast<NSInteger>(device->userInterfaceIdiom()) : 0;
}

std::shared_ptr<UIPopoverController> openSettings(UIViewController& from, const std::shared_ptr<UIView>& sender) {
    const NSInteger idiom = interfaceIdiom();
    // Any idiom other than phone or pad opens nothing.
    if (idiom != UIUserInterfaceIdiomPhone && idiom != UIUserInterfaceIdiomPad) return nullptr;

    // Made by name: the settings screen registers itself; until it does, a plain screen of that nib stands in.
    std::shared_ptr<UIViewController> settings;
    Class cls = NSClassFromString("SettingsViewController");
    if (cls) settings = std::dynamic_pointer_cast<UIViewController>(class_createInstance(cls));
    if (!settings) settings = std::make_shared<UIViewController>("SettingsViewController");

    if (idiom == UIUserInterfaceIdiomPhone) {
        // Phone: without a navigation controller nothing is shown, and on either path nothing is
        // returned.
        if (auto nav = from.navigationController()) nav->pushViewController(settings, true);
        return nullptr;
    }
    // Pad: the caller must keep the returned popover for as long as it is shown.
    auto nav = UINavigationController::initWithRootViewController(settings);
    auto popover = UIPopoverController::initWithContentViewController(nav);
    if (Class background = NSClassFromString("SettingsPopoverBackgroundView")) popover->setPopoverBackgroundViewClass(background);
    settings->setPreferredContentSize(CGSizeMake(290, 307));
    // The parent popover is passed only when the registered class exists and answers the selector;
    // the plain fallback screen gets none.
    if (cls) {
        if (auto setParent = class_getMethod<void(NSObject&, const std::shared_ptr<UIPopoverController>&)>(cls, "setParentPopOverController:"))
            setParent(*settings, popover);
    }
    // Without a sender the popover is returned unpresented.
    if (!sender) return popover;
    const CGRect b = sender->bounds();
    // The anchor is the sender's bounds moved 154 left and 25 down, e.g. bounds (0,0,80,44) give
    // (-154,25,80,44).
    popover->presentPopoverFromRect(CGRectMake(b.origin.x - 154, b.origin.y + 25, b.size.width, b.size.height), sender,
                                    UIPopoverArrowDirectionAny, true);
    return popover;
}

}  // namespace app
