// The share hand-off: the share menu's choices render the edit at the share size off the main thread and
// give it to the service's sharer, made by class name, under the progress overlay; the hand-off to another
// application writes the render as a private JPEG and offers it through the open-in menu.
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Adjustments/AdjustmentsViewController.h"
#include "toolkit/OVProgressHUD.h"

#include "EditorIdiom.h"

namespace adjustments {
namespace {

using editor::isPad;
using editor::isPhone;

// Always queues the block, even on the main thread, so it runs after the current call returns and
// after anything queued earlier.
void onMain(std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); }

}  // namespace

// Fits the picture in a 1616×1080 box when landscape and 1080×1616 otherwise; a square counts as
// portrait. For 4000×3000, scale = min(0.404, 0.36) = 0.36, giving 1440×1080. Sides below 1 return
// a default OutputSize.
OutputSize shareRenderSize(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return {};
    const bool wide = width > height;
    const double boxW = wide ? 1616 : 1080, boxH = wide ? 1080 : 1616;
    // The picture's own proportions, as large as the box allows.
    const double scale = std::min(boxW / width, boxH / height);
    const auto side = [scale](int32_t v, double box) {
        // The clamp keeps each side between 1 and the box after rounding: for 1×5000, scale is
        // 0.3232 and the width rounds to 0, then becomes 1.
        return int32_t(std::clamp(std::lround(v * scale), 1L, long(box)));
    };
    return {side(width, boxW), side(height, boxH)};
}

// Writes to a sibling temporary file and renames it over path, so readers of path see either the
// old file or the whole new one. On any failure the temporary file is removed and false is
// returned.
bool writeFilePrivately(const std::string& path, const uint8_t* bytes, size_t size) {
    std::vector<char> name(path.begin(), path.end());
    for (char c : std::string(".XXXXXX")) name.push_back(c);
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());  // mode 0600, a name nobody else can take first
    if (fd < 0) return false;
    // The permission is set explicitly as well.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        // An interrupted write is retried. A zero-byte write counts as a failure, so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // The sync and close run even after a failed write, so the descriptor is always closed.
    // Syncing before the rename means the data is on disk before the name appears.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(name.data(), path.c_str()) == 0;
    if (!ok) ::unlink(name.data());
    return ok;
}

// ---- The menus' choices.

void AdjustmentsViewController::saveImageWithOutputWidth(int32_t width, int32_t height) {
    saving_->saveImageWithOutputWidth(width, height);
}

// Only one share render runs at a time: shareRendering_ is set when a render is dispatched and
// cleared on the main queue when it finishes.
bool AdjustmentsViewController::shareMayStart() const {
    if (shareRendering_) NSLog("A share is being prepared; the new request is dropped");
    return !shareRendering_;
}

// Passing true keeps the share menu controller; only the open-in path does this.
void AdjustmentsViewController::closeShareMenu(bool keepMenu) {
    if (sharePopoverController_) {
        sharePopoverController_->dismissPopoverAnimated(true);
        sharePopoverController_ = nullptr;
    }
    if (!keepMenu) sharePhotoController_ = nullptr;
}

// Makes the sharer from its class name. A missing class, or one that is not a PhotoSharer, shows
// an alert and returns nullptr.
std::shared_ptr<PhotoSharer> AdjustmentsViewController::makeSharer(const std::string& className) {
    auto sharer = std::dynamic_pointer_cast<PhotoSharer>(class_createInstance(NSClassFromString(className)));
    if (!sharer) {
        NSLog("No sharer of class %@", className);
        showShareFailure(NSLocalizedString("This service is not available.", ""));
        return nullptr;
    }
    sharer->setParentController(self<UIViewController>());
    return sharer;
}

void AdjustmentsViewController::shareOnTwitter() {
    if (!shareMayStart()) return;
    closeShareMenu(false);
    if (auto sharer = makeSharer("TwiterPhotoSharer")) shareRendered(sharer, NSLocalizedString("Sharing photo on Twitter...", ""));
}

void AdjustmentsViewController::shareOnFlickr() {
    if (!shareMayStart()) return;
    closeShareMenu(false);
    auto sharer = makeSharer("FlickrPhotoSharer");
    if (!sharer) return;
    flickrSharePhotos_ = sharer;  // a finished sign-in resumes it
    shareRendered(sharer, NSLocalizedString("Sharing photo on Flickr...", ""));
}

void AdjustmentsViewController::shareOnInstagram() {
    if (!shareMayStart()) return;
    closeShareMenu(false);
    auto sharer = makeSharer("InstagramPhotoSharer");
    if (!sharer) return;
    sharer->setParentView(isPad() ? outlets_.shareButton : outlets_.saveButton);
    // Holding the sharer in a member keeps it alive after this method returns.
    instagramSharePhotos_ = sharer;
    shareRendered(sharer, NSLocalizedString("Sharing photo on Instagram...", ""));
}

void AdjustmentsViewController::shareOnFacebook() {
    if (!shareMayStart()) return;
    closeShareMenu(false);
    auto sharer = makeSharer("FacebookPhotoSharer");
    if (!sharer) return;
    const std::string label = NSLocalizedString("Sharing photo on Facebook...", "");
    // The overlay is queued on the main queue and the sharer gets no start block, so only one
    // overlay goes up.
    if (isPad()) {
        // The pad sends the preview as shown, without a render.
        const auto shown = outlets_.imageView->image();
        if (!shown) return showShareFailure(NSLocalizedString("There is no photo to share yet.", ""));
        std::weak_ptr<AdjustmentsViewController> weak = self<AdjustmentsViewController>();
        onMain([weak, label] {
            if (auto me = weak.lock()) me->showShareOverlay(label);
        });
        handToSharer(sharer, shown, label, false);
    } else if (isPhone()) {
        shareRendered(sharer, label);
    }
}

void AdjustmentsViewController::shareOn500px() {
    if (!shareMayStart()) return;
    closeShareMenu(false);
    auto sharer = makeSharer("FiveHundredPxPhotoSharer");
    const auto shown = outlets_.imageView->image();
    // The shown preview is sent without a render, and the overlay comes from the sharer's start
    // block.
    if (sharer && shown) handToSharer(sharer, shown, "Sharing photo to 500px...", true);
}

void AdjustmentsViewController::openInOtherApp() {
    if (!shareMayStart()) return;
    closeShareMenu(true);
    const std::string path = NSTemporaryDirectory() + kOpenInFileName;
    std::weak_ptr<AdjustmentsViewController> weak = self<AdjustmentsViewController>();
    // The block runs on the render's background queue, so the JPEG encode and file write happen
    // there; only the result goes back to the main queue.
    sharePhotosWithSharePhotosBlock([weak, path](std::shared_ptr<UIImage> image) {
        const auto jpeg = UIImageJPEGRepresentation(image, 1.0);
        // A missing or empty JPEG counts as a failure without touching the file.
        const bool written = jpeg && jpeg->length() > 0 && writeFilePrivately(path, jpeg->bytes(), jpeg->length());
        onMain([weak, path, written] {
            if (auto me = weak.lock()) me->openInWritten(path, written);
        });
    });
}

void AdjustmentsViewController::openInWritten(const std::string& path, bool written) {
    if (!written) {
        NSLog("The photo could not be written to %@", path);
        return showShareFailure(NSLocalizedString("The photo could not be prepared for another application.", ""));
    }
    // The interaction controller is kept in a member so the menu survives after this method
    // returns.
    documentInteractionController_ = UIDocumentInteractionController::interactionControllerWithURL(NSURL::fileURLWithPath(path));
    documentInteractionController_->setDelegate(self<AdjustmentsViewController>());
    const auto& anchor = isPhone() ? outlets_.saveButton : outlets_.shareButton;
    // The call returns false when no installed app can open the file, and then the alert below is
    // shown.
    if (documentInteractionController_->presentOpenInMenuFromRect(anchor->bounds(), anchor, true)) return;
    onMain([] {
        UIAlertView::initWithTitle("", NSLocalizedString("ERROR_NO_APPS_TO_OPEN_JPEG", ""), nullptr,
                                   NSLocalizedString("OK_BUTTON", ""), {})
            ->show();
    });
}

// ---- The render and the hand-over.

bool AdjustmentsViewController::sharePhotosWithSharePhotosBlock(std::function<void(std::shared_ptr<UIImage> image)> block) {
    if (!shareMayStart()) return false;
    // The snapshot is read on the main thread, before the render is dispatched.
    EditorSaving::RenderSnapshot snapshot;
    try {
        // Read here, on the main thread: an undo or a new effect during the render changes nothing of it.
        snapshot = saving_->snapshotForRender(imaging_.curEffectIdx());
    } catch (const std::exception& e) {
        showShareFailure(e.what());
        return false;
    }
    // The share size comes from the document's own width and height.
    const OutputSize size = shareRenderSize(snapshot.width, snapshot.height);
    // Set before the dispatch so a second request arriving during the render is dropped by
    // shareMayStart.
    shareRendering_ = true;
    // Without shareRenderer_, the default renderer is EditorSaving::renderSnapshot.
    ShareRenderer render = shareRenderer_ ? shareRenderer_ : ShareRenderer(&EditorSaving::renderSnapshot);
    std::weak_ptr<AdjustmentsViewController> weak = self<AdjustmentsViewController>();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [weak, snapshot = std::move(snapshot), size, render, block] {
                       std::shared_ptr<UIImage> image;
                       // This default message is shown when the renderer returns null without
                       // throwing.
                       std::string failure = "the photo could not be rendered";
                       try {
                           image = render(snapshot, size.width, size.height);
                       } catch (const std::exception& e) {
                           failure = e.what();
                       }
                       // The busy flag is cleared on the main queue, where it is read.
                       onMain([weak, image, failure] {
                           auto me = weak.lock();
                           if (!me) return;
                           me->shareRendering_ = false;
                           me->flipTemperature_ = false;
                           if (!image) me->showShareFailure(failure);
                       });
                       // The block is called on the background queue after the reset is queued,
                       // and only when an image came back.
                       if (image) block(image);
                   });
    return true;
}

void AdjustmentsViewController::shareRendered(const std::shared_ptr<PhotoSharer>& sharer, const std::string& label) {
    std::weak_ptr<AdjustmentsViewController> weak = self<AdjustmentsViewController>();
    sharePhotosWithSharePhotosBlock([weak, sharer, label](std::shared_ptr<UIImage> image) {
        onMain([weak, sharer, image, label] {
            if (auto me = weak.lock()) me->handToSharer(sharer, image, label, true);
        });
    });
}

// Both the start and done blocks hop to the main queue before touching the overlay. Without a
// start block, the caller shows the overlay itself.
void AdjustmentsViewController::handToSharer(const std::shared_ptr<PhotoSharer>& sharer,
                                             const std::shared_ptr<UIImage>& image, const std::string& label,
                                             bool withStart) {
    std::weak_ptr<AdjustmentsViewController> weak = self<AdjustmentsViewController>();
    PhotoSharer::InitBlock start;
    if (withStart)
        start = [weak, label] {
            onMain([weak, label] {
                if (auto me = weak.lock()) me->showShareOverlay(label);
            });
        };
    auto done = [weak](const std::shared_ptr<NSError>& error) {
        onMain([weak, error] {
            if (auto me = weak.lock()) me->shareEnded(error);
        });
    };
    try {
        // The sharer receives an empty string as its second argument.
        sharer->SharePhoto(image, "", start, done);
    } catch (const std::exception& e) {
        // Queued after a start the sharer may have called: the overlay comes down behind it.
        done(NSError::errorWithDomain("Corvantine", -1, NSDictionary::with({{NSLocalizedDescriptionKey, std::string(e.what())}})));
    }
}

void AdjustmentsViewController::showShareOverlay(const std::string& label) {
    // The overlay is kept in progress_ until shareEnded.
    progress_ = OVProgressHUD::showHUDAddedTo(view(), true);
    progress_->setLabelText(label);
}

// The overlay comes down on every ending; the alert appears only when there is an error.
void AdjustmentsViewController::shareEnded(const std::shared_ptr<NSError>& error) {
    OVProgressHUD::hideHUDForView(view(), true);
    progress_ = nullptr;
    if (error) showShareFailure(error->localizedDescription());
}

void AdjustmentsViewController::showShareFailure(const std::string& message) {
    // The alert is kept in a member while it is shown.
    shareFailureAlert_ = UIAlertView::initWithTitle(NSLocalizedString("The photo was not shared", ""), message, nullptr,
                                                    NSLocalizedString("OK", ""), {});
    shareFailureAlert_->show();
}

}  // namespace adjustments
