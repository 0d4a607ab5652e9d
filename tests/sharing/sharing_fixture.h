// What the sharing screen tests share: a private sandbox (fresh user defaults), a phone-sized device
// with nothing shown, the main loop on a virtual clock, and the recording editor at the root of a
// navigation controller in a visible window.
#pragma once

#include <Foundation/Foundation.h>
#include <Foundation/NSFileManager.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIKit.h>

#include <memory>

#include "device/Presenter.h"
#include "platform_test_support/main_loop_fixture.h"
#include "sharing/SharingSupport.h"
#include "support/RecordingEditor.h"
#include "support/test_paths.h"

namespace sharing_test {

// A small opaque picture to share.
inline std::shared_ptr<UIImage> smallPhoto(int width = 64, int height = 48) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, height), true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

inline void resetDevice() {
    vb::resetPresentations();
    UIApplication::sharedApplication()->reset();
    UIDevice::currentDevice()->reset();
    UIScreen::mainScreen()->reset();
}

class SharingTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        vb::Sandbox::setRoot(dir.path());
        NSUserDefaults::resetStandardUserDefaults();
        resetDevice();
        SharingRegisterClasses();
        editor = std::make_shared<vb::test::RecordingEditor>();
    }
    void TearDown() override {
        // The editor may outlive the test (held by its screens); its sign-in observer must not.
        if (editor) NSNotificationCenter::defaultCenter()->removeObserver(editor.get());
        if (window) window->setHidden(true);
        window.reset();
        nav.reset();
        resetDevice();
        NSUserDefaults::resetStandardUserDefaults();
    }

    // The editor in a navigation controller filling a visible window of the screen's size.
    void showEditor() {
        nav = UINavigationController::initWithRootViewController(editor);
        editor->watch(nav);
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        runUntilIdle();
    }
    void push(const std::shared_ptr<UIViewController>& controller) {
        nav->pushViewController(controller, true);
        advance(UINavigationControllerTransitionDuration);
    }
    void settle() {
        advance(UINavigationControllerTransitionDuration);
        runUntilIdle();
    }

    vb::test::TempDir dir;
    std::shared_ptr<vb::test::RecordingEditor> editor;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIWindow> window;
};

}  // namespace sharing_test
