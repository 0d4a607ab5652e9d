// A stand-in for the editor as the save and share screens see it: it adopts their three delegate
// protocols and records each call, with how deep the navigation stack was when the call came (so a test
// can tell that a screen popped itself before it reported).
//
//   auto editor = std::make_shared<vb::test::RecordingEditor>();
//   editor->watch(nav);  screen->setDelegate(editor);
//   ... tap ...;  EXPECT_EQ(editor->calls, (std::vector<std::string>{"shareOnInstagram"}));
#pragma once

#include <Foundation/NSString.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <string>
#include <vector>

#include "sharing/FlickrAccount.h"
#include "sharing/FlickrPhotoSharer.h"
#include "sharing/OutputSizeTableViewController.h"
#include "sharing/ShareAndSaveViewController.h"
#include "sharing/SharePhotoTableViewController.h"

namespace vb::test {

class RecordingEditor : public UIViewController,
                        public OutputSizeControllerDelegate,
                        public ShareAndSaveViewControllerDelegate,
                        public SharePhotoControllerDelegate {
public:
    // Its sign-in observer captures this editor: it must not outlive it.
    ~RecordingEditor() override { NSNotificationCenter::defaultCenter()->removeObserver(this); }

    // Calls as text: "saveImageWithOutputWidth:1500 outputHeight:1124", "shareOnFlickr", ...
    std::vector<std::string> calls;
    // The watched navigation stack's depth at each call (-1 when none is watched).
    std::vector<long> stackDepths;

    void watch(const std::shared_ptr<UINavigationController>& nav) { nav_ = nav; }

    // As the editor does once it appears: each sign-in announcement makes its Flickr sharer upload, through the
    // operation the sharer's class registers (the editor knows the sharer only by its class name).
    std::shared_ptr<FlickrPhotoSharer> flickrSharePhotos;
    int flickrAuthorizations = 0;
    void observeFlickrSignIn() {
        NSNotificationCenter::defaultCenter()->addObserver(this, [this](const NSNotification&) {
            ++flickrAuthorizations;
            if (!flickrSharePhotos) return;
            if (auto resume = class_getMethod<void(NSObject&, bool)>(flickrSharePhotos->getClass(), "FlickrAuthorized:"))
                resume(*flickrSharePhotos, true);
        }, kFlickrUserAuthorizedNotification, nullptr);
    }

    void saveImageWithOutputWidth(int32_t width, int32_t height) override {
        record(NSString::stringWithFormat("saveImageWithOutputWidth:%d outputHeight:%d", width, height));
    }
    void shareOnFlickr() override { record("shareOnFlickr"); }
    void shareOnFacebook() override { record("shareOnFacebook"); }
    void shareOnTwitter() override { record("shareOnTwitter"); }
    void shareOnInstagram() override { record("shareOnInstagram"); }
    void openInOtherApp() override { record("openInOtherApp"); }

private:
    void record(const std::string& call) {
        calls.push_back(call);
        auto nav = nav_.lock();
        stackDepths.push_back(nav ? static_cast<long>(nav->viewControllers().size()) : -1);
    }
    std::weak_ptr<UINavigationController> nav_;
};

}  // namespace vb::test
