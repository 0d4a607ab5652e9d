// The editor screen opened as the capture screen opens it (made by name, pushed in a window), on a capture of
// the built-in scene, in a sandbox and photo library of the test's own.
//
//   class MyTest : public vb::test::EditorScreenTest {};
//   TEST_F(MyTest, Something) { open(); editor->adjustClicked(); ... }
#pragma once

#include <gtest/gtest.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/Sandbox.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include <string>
#include <vector>

#include "Adjustments/AdjustmentsViewController.h"
#include "device/FolderPhotoLibrary.h"
#include "device/Presenter.h"
#include "platform_test_support/main_loop_fixture.h"
#include "scene_capture.h"
#include "support/test_paths.h"

namespace vb::test {

// A capture of the built-in scene at 64 x 48, not merged.
inline std::shared_ptr<ImageDocument> capture() { return sceneDocument(64, 48); }

// A preset front that paints a ramp, so previews cost nothing.
inline adjustments::PresetFront rampFront() {
    return [](const EffectPreset&, const uint8_t*, int32_t, int32_t w, int32_t h) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i % 251);
        return rgb;
    };
}

inline bool alertShown(const std::string& title) {
    for (const auto& p : device::Presenter::shared().visible())
        if (p.title == title) return true;
    return false;
}

class EditorScreenTest : public MainLoopTest {
protected:
    void SetUp() override {
        vb::Sandbox::setRoot(dir.path());
        NSUserDefaults::resetStandardUserDefaults();
        device::FolderPhotoLibrary::shared().reset();
        device::FolderPhotoLibrary::shared().setRoot(dir.file("PhotoLibrary"));
        NSBundle::setMainBundlePath(sourceRoot() + "/resources");
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->removeObjectForKey("StartWithEffect");
        defaults->removeObjectForKey("ShowSliderPresets");
        UIDevice::currentDevice()->reset();
    }
    void TearDown() override {
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("ShowSliderPresets");
        runUntilIdle();
        // Home, as the person would leave: the editor stops observing and lets its kept sharers go.
        if (nav) nav->popToRootViewControllerAnimated(false);
        runUntilIdle();
        UIDevice::currentDevice()->reset();
        vb::resetPresentations();
        device::FolderPhotoLibrary::shared().reset();
    }

    // Opens the editor on the document as the capture screen does: made by name, pushed.
    void open(std::shared_ptr<ImageDocument> doc = capture(), bool realEngines = false) {
        adjustments::AdjustmentsViewController::registerClass();
        auto made = class_createInstance(NSClassFromString("AdjustmentsViewController"));
        editor = std::dynamic_pointer_cast<adjustments::AdjustmentsViewController>(made);
        ASSERT_NE(editor, nullptr);
        std::dynamic_pointer_cast<ImageDocumentEditor>(made)->setImageDocument(doc);
        if (!realEngines) editor->imaging().setPresetFront(rampFront());
        root = std::make_shared<UIViewController>();
        nav = UINavigationController::initWithRootViewController(root);
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(editor, false);
        editor->view();
        advance(1);
        runUntilIdle();
    }
    const adjustments::AdjustmentsOutlets& o() { return editor->outlets(); }
    std::shared_ptr<UIButton> selector(NSInteger tag) {
        for (const auto& b : o().adjustmentButtons)
            if (b->tag() == tag) return b;
        return nullptr;
    }

    TempDir dir;
    std::shared_ptr<adjustments::AdjustmentsViewController> editor;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIWindow> window;
};

}  // namespace vb::test
