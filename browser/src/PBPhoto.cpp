/*
 * A photo that gets its image from one of four sources: an image given directly, an assets-library
 * URL, a file reference URL, or any other URL downloaded through the web image manager.
 * loadUnderlyingImageAndNotify starts at most one load at a time. The load paths end in
 * imageLoadingComplete, which clears the loading mark and posts the loading-end notification with
 * this photo as its object. The loaded image sits behind a mutex because background workers store
 * it while the main thread reads it.
 */
#include "browser/PBPhoto.h"

#include "browser/WCWebImageManager.h"

#include <AssetsLibrary/AssetsLibrary.h>
#include <Foundation/NSNotificationCenter.h>
#include <dispatch/dispatch.h>

#include <cctype>

std::shared_ptr<PBPhoto> PBPhoto::initWithImage(const std::shared_ptr<UIImage>& image) {
    auto photo = std::make_shared<PBPhoto>();
    photo->image_ = image;
    return photo;
}

std::shared_ptr<PBPhoto> PBPhoto::initWithFilePath(const std::string& path) {
    auto photo = std::make_shared<PBPhoto>();
    photo->photoURL_ = NSURL::fileURLWithPath(path);
    return photo;
}

std::shared_ptr<PBPhoto> PBPhoto::photoWithFilePath(const std::string& path) {
    return photoWithURL(NSURL::fileURLWithPath(path));
}

std::shared_ptr<PBPhoto> PBPhoto::initWithURL(const std::shared_ptr<NSURL>& url) {
    auto photo = std::make_shared<PBPhoto>();
    // Rebuilds the URL from its absolute string. A null url leaves the photo with no source, so a
    // later load ends through the exception path with no image.
    if (url) photo->photoURL_ = NSURL::URLWithString(url->absoluteString());
    return photo;
}

std::shared_ptr<UIImage> PBPhoto::underlyingImage() const {
    std::lock_guard lock(imageMutex_);
    return underlyingImage_;
}

void PBPhoto::setUnderlyingImage(std::shared_ptr<UIImage> image) {
    std::lock_guard lock(imageMutex_);
    underlyingImage_ = std::move(image);
}

void PBPhoto::loadUnderlyingImageAndNotify() {
    if (loadingInProgress_) return;  // the running load posts its own notification
    loadingInProgress_ = true;
    try {
        // An image that is already present is reported at once instead of being loaded again.
        if (underlyingImage())
            imageLoadingComplete();
        else
            performLoadUnderlyingImageAndNotify();
    } catch (const NSException&) {
        // An exception from choosing the source, such as having no URL, ends the load without an
        // image and still notifies.
        setUnderlyingImage(nullptr);
        loadingInProgress_ = false;
        imageLoadingComplete();
    }
}

void PBPhoto::performLoadUnderlyingImageAndNotify() {
    // A directly given image needs no background work.
    if (image_) {
        setUnderlyingImage(image_);
        imageLoadingComplete();
        return;
    }
    if (!photoURL_) throw NSException("", "");
    std::string scheme = photoURL_->scheme();
    // Lower-cases the scheme so that matching ignores case; "ASSETS-LIBRARY" matches as well.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "assets-library")
        loadFromAssetLibrary();
    else if (photoURL_->isFileReferenceURL())
        loadFromFile();
    else
        loadFromWeb();
}

void PBPhoto::completeOnMain() {
    auto me = self<PBPhoto>();
    // Background workers hand completion back to the main thread, where imageLoadingComplete runs.
    performSelectorOnMainThread([me] { me->imageLoadingComplete(); }, false);
}

// Every background road ends exactly once: whatever a worker throws ends its load without an image
// instead of leaving the worker (and the photo's loading mark set for good).
void PBPhoto::loadFromAssetLibrary() {
    auto me = self<PBPhoto>();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [me] {
        try {
            auto library = ALAssetsLibrary::init();
            library->assetForURL(
                me->photoURL_,
                [me, library](std::shared_ptr<ALAsset> asset) {
                    try {
                        auto representation = asset ? asset->defaultRepresentation() : nullptr;
                        CGImageRef fullScreen = representation ? representation->fullScreenImage() : nullptr;
                        // Only a full-screen image is stored, at scale 1 and upright orientation.
                        if (fullScreen) me->setUnderlyingImage(UIImage::imageWithCGImage(fullScreen, 1, UIImageOrientationUp));
                    } catch (...) {
                        me->setUnderlyingImage(nullptr);
                    }
                    me->completeOnMain();
                },
                [me, library](std::shared_ptr<NSError>) {
                    me->setUnderlyingImage(nullptr);
                    me->completeOnMain();
                });
        } catch (const NSException&) {
            me->completeOnMain();
        } catch (...) {
            me->setUnderlyingImage(nullptr);
            me->completeOnMain();
        }
    });
}

void PBPhoto::loadFromFile() {
    auto me = self<PBPhoto>();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [me] {
        try {
            // A reference URL names the file by identity; read it at its current path.
            auto pathURL = me->photoURL_->filePathURL();
            me->setUnderlyingImage(pathURL ? UIImage::imageWithContentsOfFile(pathURL->path()) : nullptr);
        } catch (...) {
            me->setUnderlyingImage(nullptr);
        }
        me->completeOnMain();
    });
}

void PBPhoto::loadFromWeb() {
    auto me = self<PBPhoto>();
    // Shared with the completion block so that the code after the call can tell whether completion
    // already ran.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    try {
        auto operation = WCWebImageManager::sharedManager()->downloadImageWithURL(
            photoURL_, 0,
            [me](NSInteger receivedSize, NSInteger expectedSize) {
                // Skips progress when the expected size is unknown or zero, which also avoids a
                // division by zero; 512 of 2048 bytes posts 0.25.
                if (expectedSize < 1) return;
                const float progress = static_cast<float>(receivedSize) / static_cast<float>(expectedSize);
                auto info = NSDictionary::with({{"progress", progress}, {"photo", Value(me)}});
                NSNotificationCenter::defaultCenter()->postNotificationName(PBPHOTO_PROGRESS_NOTIFICATION, info);
            },
            [me, answered](std::shared_ptr<UIImage> image, std::shared_ptr<NSError>, WCImageCacheType, bool,
                           std::shared_ptr<NSURL>) {
                *answered = true;
                // The finished download has nothing left to cancel.
                me->webImageOperation_ = nullptr;
                me->setUnderlyingImage(std::move(image));
                me->imageLoadingComplete();
            });
        // An answer from the memory cache comes inside the call: there is nothing left to cancel then.
        if (!*answered) webImageOperation_ = operation;
    } catch (...) {
        // A failure starting the download ends the load without an image.
        webImageOperation_ = nullptr;
        imageLoadingComplete();
    }
}

void PBPhoto::unloadUnderlyingImage() {
    // Unloading also clears the loading mark, so a later request starts a new load even if one was
    // running.
    loadingInProgress_ = false;
    setUnderlyingImage(nullptr);
}

void PBPhoto::imageLoadingComplete() {
    loadingInProgress_ = false;
    auto me = self<PBPhoto>();
    // The notification goes out through performSelector with a zero delay instead of being posted
    // here directly.
    performSelector([me] { me->postCompleteNotification(); }, 0);
}

void PBPhoto::postCompleteNotification() {
    NSNotificationCenter::defaultCenter()->postNotificationName(PBPHOTO_LOADING_DID_END_NOTIFICATION, self<PBPhoto>());
}

bool PBPhoto::cancelAnyLoading() {
    // Only a web download can be cancelled; the other loads run to the end.
    if (webImageOperation_) {
        webImageOperation_->cancel();
        loadingInProgress_ = false;
    }
    return true;
}
