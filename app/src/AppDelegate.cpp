/*
 * Starts the application and answers its launch and activation events. VindlebarrMain installs the
 * main-thread guard, registers the native classes with the runtime, and then hands control to
 * UIApplicationMain, naming AppDelegate as the delegate class. At launch the delegate installs the
 * drawn bundle images, then builds a window whose root is a navigation controller around the entry
 * screen. Activation and URL opening are passed on to the Facebook client.
 */
#include "app/AppDelegate.h"
#include "app/BundleImages.h"

#include <UIKit/UIScreen.h>
#include <facebook/FBAppCall.h>
#include <facebook/FBSettings.h>

#include "app/PhotoBrowserViewController.h"
#include "app/VBUIKitMainThreadGuard.h"
#include "app/VindlebarrViewController.h"
#include "sharing/SharingSupport.h"

Class AppDelegate::objcClass() {
    // Registered on the first call only, as a subclass of FlickrAppDelegate's class; the
    // constructor calls this so that each instance has its class registered.
    static Class cls = objc_registerNativeClass<AppDelegate>("AppDelegate", FlickrAppDelegate::objcClass());
    return cls;
}

AppDelegate::AppDelegate() { objcClass(); }

std::shared_ptr<AppDelegate> AppDelegate::sharedDelegate() {
    // Null when the application's delegate is not an AppDelegate.
    return std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
}

std::optional<bool> AppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const std::shared_ptr<NSDictionary>&) {
    // Installed before the window and entry screen are built, so the images they name resolve
    // through the drawings.
    app::installBundleImages();
    window_ = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto entry = EntryScreenViewController::init();
    window_->setRootViewController(UINavigationController::initWithRootViewController(entry));
    window_->makeKeyAndVisible();
    return true;
}

bool AppDelegate::applicationDidBecomeActive(UIApplication&) {
    FBAppCall::handleDidBecomeActive();
    return true;
}

std::optional<bool> AppDelegate::applicationOpenURL(UIApplication&, const std::shared_ptr<NSURL>& url,
                                                    const std::string& sourceApplication, const Value&) {
    return FBAppCall::handleOpenURL(url, sourceApplication);
}

std::shared_ptr<UINavigationController> AppDelegate::navigationController() const {
    // Null before launch has built the window, or when the root is not a navigation controller.
    return window_ ? std::dynamic_pointer_cast<UINavigationController>(window_->rootViewController()) : nullptr;
}

void AppRegisterClasses() {
    AppDelegate::objcClass();
    EntryScreenViewController::objcClass();
    VindlebarrViewController::objcClass();
    PhotoBrowserViewController::objcClass();
    SharingRegisterClasses();
    // The Facebook client's class-load step: it waits for the end of launching to start its app-event
    // bookkeeping with the launch options.
    FBSettings::load();
}

int VindlebarrMain(int argc, char* argv[]) {
    InstallMainThreadGuard();
    // Registration comes before UIApplicationMain, which is given the delegate class only by its
    // name.
    AppRegisterClasses();
    return UIApplicationMain(argc, argv, "", "AppDelegate");
}
