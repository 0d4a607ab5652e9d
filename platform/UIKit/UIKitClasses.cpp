// The runtime's entries for the UIKit classes of this stand-in.
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIActivityViewController.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIDocument.h"
#include "UIKit/UIDocumentInteractionController.h"
#include "UIKit/UIImagePickerController.h"
#include "UIKit/UIKit.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIPopoverController.h"

namespace {

// Exists only so that its name resolves, as on the platform versions the clients expect.
class UIDynamicBehavior : public NSObject {};

}  // namespace

// Registers the native classes with the runtime, under their names and superclasses, on the first
// call. Later calls do nothing, because the static is initialised only once.
void UIKitRegisterClasses() {
    static const bool done = [] {
        // The idle handler that displays visible windows is installed as part of this one-time
        // setup.
        vb::addMainLoopIdleHandler(&vb::displayVisibleWindows);
        Class object = NSObject::objcClass();
        Class responder = objc_registerNativeClass<UIResponder>("UIResponder", object);
        // UIView's entry is fetched and then placed under UIResponder, so the runtime sees views
        // as responders.
        Class view = UIView::objcClass();
        class_setSuperclass(view, responder);
        // Each superclass is registered before its subclasses, and the returned class is kept
        // wherever later entries derive from it.
        Class control = objc_registerNativeClass<UIControl>("UIControl", view);
        objc_registerNativeClass<UIButton>("UIButton", control);
        // Each required operation is declared before its class is registered, an order every
        // declaration in this function keeps.
        objc_declareRequiredOperation<UILabel>("setHighlighted:");
        objc_declareRequiredOperation<UIImageView>("setHighlighted:");
        objc_registerNativeClass<UILabel>("UILabel", view);
        objc_registerNativeClass<UIImageView>("UIImageView", view);
        objc_registerNativeClass<UIActivityIndicatorView>("UIActivityIndicatorView", view);
        objc_registerNativeClass<UIScrollView>("UIScrollView", view);
        objc_registerNativeClass<UIWindow>("UIWindow", view);
        Class controller = objc_registerNativeClass<UIViewController>("UIViewController", responder);
        objc_registerNativeClass<UINavigationController>("UINavigationController", controller);
        objc_registerNativeClass<UIApplication>("UIApplication", responder);
        // Members that callers ask for before use, as they came with later system versions.
        objc_declareRequiredOperation<UIScreen>("scale");
        objc_declareRequiredOperation<UIDevice>("userInterfaceIdiom");
        objc_declareRequiredOperation<UIDevice>("isMultitaskingSupported");
        objc_registerNativeClass<UIScreen>("UIScreen", object);
        objc_registerNativeClass<UIDevice>("UIDevice", object);
        objc_registerNativeClass<UIColor>("UIColor", object);
        objc_registerNativeClass<UIFont>("UIFont", object);
        objc_registerNativeClass<UIImage>("UIImage", object);
        // Registered so that the empty UIDynamicBehavior class can be found by name.
        objc_registerNativeClass<UIDynamicBehavior>("UIDynamicBehavior", object);
        // Widgets of the bars, tables and menus.
        objc_registerNativeClass<UINavigationBar>("UINavigationBar", view);
        objc_registerNativeClass<UIToolbar>("UIToolbar", view);
        objc_registerNativeClass<UIBarButtonItem>("UIBarButtonItem", object);
        objc_registerNativeClass<UINavigationItem>("UINavigationItem", object);
        // The scroll view's entry is looked up by name here rather than taken from its
        // registration above.
        Class scroll = objc_getClass("UIScrollView");
        // Both take a separator inset (platform versions without it answer no).
        objc_declareRequiredOperation<UITableView>("setSeparatorInset:");
        objc_declareRequiredOperation<UITableViewCell>("setSeparatorInset:");
        // Table views derive from the scroll view's entry in the runtime as well.
        objc_registerNativeClass<UITableView>("UITableView", scroll);
        objc_registerNativeClass<UITableViewCell>("UITableViewCell", view);
        objc_registerNativeClass<UITableViewController>("UITableViewController", controller);
        objc_registerNativeClass<UISlider>("UISlider", control);
        objc_registerNativeClass<UISwitch>("UISwitch", control);
        objc_registerNativeClass<UIPickerView>("UIPickerView", view);
        objc_registerNativeClass<NSLayoutConstraint>("NSLayoutConstraint", object);
        // Presenters, found by name where a program checks that the platform offers them.
        Class panel = objc_registerNativeClass<UIAlertPanel>("UIAlertPanel", view);
        objc_registerNativeClass<UIAlertView>("UIAlertView", panel);
        objc_registerNativeClass<UIActionSheet>("UIActionSheet", panel);
        objc_registerNativeClass<UIPopoverBackgroundView>("UIPopoverBackgroundView", view);
        objc_registerNativeClass<UIPopoverController>("UIPopoverController", object);
        objc_registerNativeClass<UIActivityViewController>("UIActivityViewController", controller);
        objc_registerNativeClass<UIImagePickerController>("UIImagePickerController", controller);
        objc_registerNativeClass<UIDocumentInteractionController>("UIDocumentInteractionController", object);
        objc_registerNativeClass<UIPasteboard>("UIPasteboard", object);
        objc_registerNativeClass<UIDocument>("UIDocument", object);
        return true;
    }();
    (void)done;
}

// The registered entries, reached through the class so that a subclass's objcClass() names its own.
#define VB_UIKIT_CLASS(C)                        \
    Class C::objcClass() {                       \
        UIKitRegisterClasses();                  \
        return objc_classForType(typeid(C));     \
    }
// Each objcClass defined here first runs the one-time registration, so it works before any other
// setup, then finds the entry by the C++ type.
VB_UIKIT_CLASS(UIResponder)
VB_UIKIT_CLASS(UIScrollView)
VB_UIKIT_CLASS(UILabel)
VB_UIKIT_CLASS(UIImageView)
VB_UIKIT_CLASS(UIControl)
VB_UIKIT_CLASS(UIButton)
VB_UIKIT_CLASS(UIWindow)
VB_UIKIT_CLASS(UIApplication)
VB_UIKIT_CLASS(UIViewController)
VB_UIKIT_CLASS(UINavigationController)
VB_UIKIT_CLASS(UIScreen)
VB_UIKIT_CLASS(UIDevice)
VB_UIKIT_CLASS(UIDocument)
#undef VB_UIKIT_CLASS
