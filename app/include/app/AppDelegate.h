// The application's delegate and entry: at launch one window whose root is a navigation controller rooted at
// the entry screen; every other screen is pushed on it. The photo-site account comes with the base class.
//
//   int main(int argc, char* argv[]) { return VindlebarrMain(argc, argv); }
//   auto delegate = AppDelegate::sharedDelegate();             // the running application's delegate
#pragma once

#include <UIKit/UIApplication.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <memory>

#include "app/EntryScreenViewController.h"
#include "sharing/FlickrAccount.h"

class AppDelegate : public FlickrAppDelegate {
public:
    static Class objcClass();  // "AppDelegate"
    AppDelegate();
    // The shared application's delegate when it is an AppDelegate; null otherwise.
    static std::shared_ptr<AppDelegate> sharedDelegate();

    // The window with the main screen's bounds, made key and visible, its root the navigation controller.
    std::optional<bool> applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                                 const std::shared_ptr<NSDictionary>& options) override;
    bool applicationWillResignActive(UIApplication&) override { return true; }
    bool applicationDidEnterBackground(UIApplication&) override { return true; }
    // A login through the browser or the Facebook application that came back without its answer is given up.
    bool applicationDidBecomeActive(UIApplication&) override;
    bool applicationWillTerminate(UIApplication&) override { return true; }
    // URLs the application is opened with go to the social client: a login answered in the browser or the
    // Facebook application comes back this way. Answers whether the client took it.
    std::optional<bool> applicationOpenURL(UIApplication&, const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                                           const Value& annotation) override;

    std::shared_ptr<UIWindow> window() const override { return window_; }
    void setWindow(const std::shared_ptr<UIWindow>& window) { window_ = window; }
    // The navigation root of the window (null before launch).
    std::shared_ptr<UINavigationController> navigationController() const;

private:
    std::shared_ptr<UIWindow> window_;
};

// Registers the delegate, the screens the application opens by name, and the sharing folder's classes, and
// attaches the Facebook client's launch hook. Static initialisers of a static library may never run, so
// start-up calls this before the launch. Safe to call more than once.
void AppRegisterClasses();

// The program's main: the main-thread guard, the classes, then the application loop with AppDelegate until it
// is told to stop. The editor registers itself beforehand in a program that links it.
int VindlebarrMain(int argc, char* argv[]);
