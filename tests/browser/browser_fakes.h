// A photo whose loading the test finishes by hand, an owner of a browser with photos and thumbnails,
// and a fixture that shows a browser in a window on the virtual clock.
#pragma once

#include "browser/PBGridViewController.h"
#include "browser/PBPhotoBrowser.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIWindow.h>

#include "platform_test_support/main_loop_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace browser_test {

inline std::shared_ptr<UIImage> tinyImage(CGFloat w = 8, CGFloat h = 6) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Loads only when the test says so (or on the next turn of the main loop with autoComplete).
class FakePhoto : public PBPhotoProtocol {
public:
    std::shared_ptr<UIImage> underlyingImage() const override { return image; }
    void setUnderlyingImage(std::shared_ptr<UIImage> i) override { image = std::move(i); }
    void loadUnderlyingImageAndNotify() override {
        ++loads;
        if (!autoComplete) return;
        std::weak_ptr<FakePhoto> weakMe = self<FakePhoto>();
        performSelector([weakMe] {
            if (auto me = weakMe.lock()) me->finish(true);
        }, 0);
    }
    void performLoadUnderlyingImageAndNotify() override {}
    void unloadUnderlyingImage() override {
        ++unloads;
        image.reset();
    }
    bool cancelAnyLoading() override {
        ++cancels;
        return true;
    }
    // The end of a load: the image (or none) and the notification, as a photo posts it.
    void finish(bool withImage) {
        if (withImage) image = tinyImage();
        NSNotificationCenter::defaultCenter()->postNotificationName(PBPHOTO_LOADING_DID_END_NOTIFICATION, self());
    }

    std::shared_ptr<UIImage> image;
    bool autoComplete = false;
    int loads = 0, unloads = 0, cancels = 0;
};

inline std::vector<std::shared_ptr<FakePhoto>> makePhotos(size_t n, bool loaded = false) {
    std::vector<std::shared_ptr<FakePhoto>> photos;
    for (size_t i = 0; i < n; ++i) {
        photos.push_back(std::make_shared<FakePhoto>());
        if (loaded) photos.back()->image = tinyImage();
    }
    return photos;
}

// Answers the two required operations and records what it is told.
class Owner : public NSObject, public PBPhotoBrowserDelegate {
public:
    NSUInteger numberOfPhotosInPhotoBrowser(PBPhotoBrowser&) override { return photos.size(); }
    std::shared_ptr<PBPhotoProtocol> photoAtIndex(PBPhotoBrowser&, NSUInteger index) override {
        ++photoRequests;
        return index < photos.size() ? photos[index] : nullptr;
    }
    bool didDisplayPhotoAtIndex(PBPhotoBrowser&, NSUInteger index) override {
        displayed.push_back(index);
        return true;
    }
    bool didSelectPhotoAtIndex(PBPhotoBrowser&, NSUInteger index) override {
        selected.push_back(index);
        return true;
    }

    std::vector<std::shared_ptr<FakePhoto>> photos;
    std::vector<NSUInteger> displayed, selected;
    int photoRequests = 0;
};

// Also gives thumbnails (so the grid is offered), selection state, titles on request, and the Done hook.
class GridOwner : public Owner {
public:
    std::optional<std::shared_ptr<PBPhotoProtocol>> thumbPhotoAtIndex(PBPhotoBrowser&, NSUInteger index) override {
        return index < thumbs.size() ? thumbs[index] : nullptr;
    }
    std::optional<bool> isPhotoSelectedAtIndex(PBPhotoBrowser&, NSUInteger index) override {
        return index < selection.size() && selection[index];
    }
    bool photoAtIndexSelectedChanged(PBPhotoBrowser&, NSUInteger index, bool on) override {
        selectionChanges.emplace_back(index, on);
        return true;
    }
    bool photoBrowserDidFinishModalPresentation(PBPhotoBrowser&) override {
        ++finished;
        return true;
    }

    std::vector<std::shared_ptr<FakePhoto>> thumbs;
    std::vector<bool> selection;
    std::vector<std::pair<NSUInteger, bool>> selectionChanges;
    int finished = 0;
};

class TitledOwner : public Owner {
public:
    std::optional<std::string> titleForPhotoAtIndex(PBPhotoBrowser&, NSUInteger index) override {
        return "Photo #" + std::to_string(index);
    }
};

class BrowserTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        UIApplication::sharedApplication()->reset();
        UIScreen::mainScreen()->reset();
        UIDevice::currentDevice()->reset();
        NSProcessInfo::processInfo()->setOperatingSystemVersion({8, 3, 0});
        vb::resetPresentations();
    }
    void TearDown() override {
        window.reset();
        vb::resetPresentations();
        NSProcessInfo::processInfo()->setOperatingSystemVersion({8, 3, 0});
        UIApplication::sharedApplication()->reset();
        UIScreen::mainScreen()->reset();
        UIDevice::currentDevice()->reset();
    }

    // A browser of n photos shown in a window: the root of a navigation controller when asked, else
    // pushed onto one over a plain first screen.
    std::shared_ptr<PBPhotoBrowser> showBrowser(const std::shared_ptr<Owner>& owner, bool asRoot = true,
                                                const std::function<void(PBPhotoBrowser&)>& configure = nullptr) {
        auto browser = PBPhotoBrowser::initWithDelegate(owner);
        if (configure) configure(*browser);
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        if (asRoot) {
            nav = UINavigationController::initWithRootViewController(browser);
        } else {
            nav = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        }
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        if (!asRoot) nav->pushViewController(browser, false);
        runUntilIdle();
        window->layoutIfNeeded();
        runUntilIdle();
        return browser;
    }

    // Moves the paging view as a swipe does, one offset at a time.
    static void scrollTo(PBPhotoBrowser& browser, CGFloat x) { browser.pagingScrollView()->setContentOffset(CGPointMake(x, 0)); }
    static CGFloat pageWidth(PBPhotoBrowser& browser) { return browser.pagingScrollView()->bounds().size.width; }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> nav;
};

}  // namespace browser_test
