// A photo of the browser: made from an image, a file path or a URL, it loads its image in the background
// and announces the end of every load on the main thread.
//
//   auto photo = PBPhoto::photoWithURL(NSURL::URLWithString("assets-library://asset/asset.JPG?id=...&ext=JPG"));
//   NSNotificationCenter::defaultCenter()->addObserver(this, [](const NSNotification& n) { ... },
//                                                      PBPHOTO_LOADING_DID_END_NOTIFICATION, photo.get());
//   photo->loadUnderlyingImageAndNotify();   // underlyingImage() tells success from failure
#pragma once

#include "browser/WCWebImageOperation.h"

#include <Foundation/Foundation.h>
#include <UIKit/UIImage.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Posted on the main thread once per finished load, the photo as object.
inline constexpr const char* PBPHOTO_LOADING_DID_END_NOTIFICATION = "PBPHOTO_LOADING_DID_END_NOTIFICATION";
// Posted on the download's thread; the object is a dictionary {"progress": float, "photo": the photo}.
inline constexpr const char* PBPHOTO_PROGRESS_NOTIFICATION = "PBPHOTO_PROGRESS_NOTIFICATION";

// A caption: text, or nil.
using PBCaption = std::optional<std::string>;

// What the browser, its pages and its grid ask of a photo.
class PBPhotoProtocol : public NSObject {
public:
    virtual std::shared_ptr<UIImage> underlyingImage() const = 0;
    virtual void setUnderlyingImage(std::shared_ptr<UIImage> image) = 0;
    // Starts loading unless a load runs; ends, sooner or later, in PBPHOTO_LOADING_DID_END_NOTIFICATION.
    virtual void loadUnderlyingImageAndNotify() = 0;
    virtual void performLoadUnderlyingImageAndNotify() = 0;
    virtual void unloadUnderlyingImage() = 0;
    // Optional: nullopt means the photo has no caption operation.
    virtual std::optional<PBCaption> caption() const { return std::nullopt; }
    // Optional: stops a running web load; false means the photo has no such operation.
    virtual bool cancelAnyLoading() { return false; }
};

inline const bool kPBPhotoOperations =
    objc_declareOptionalOperation<&PBPhotoProtocol::caption>("caption") &&
    objc_declareOptionalOperation<&PBPhotoProtocol::cancelAnyLoading>("cancelAnyLoading");

class PBPhoto : public PBPhotoProtocol {
public:
    PBPhoto() = default;
    // A photo with neither image nor URL: its loads end without an image.
    static std::shared_ptr<PBPhoto> init() { return std::make_shared<PBPhoto>(); }
    // Keeps the image itself.
    static std::shared_ptr<PBPhoto> photoWithImage(const std::shared_ptr<UIImage>& image) { return initWithImage(image); }
    // A file URL made from the path; it loads through the web image manager like any URL.
    static std::shared_ptr<PBPhoto> photoWithFilePath(const std::string& path);
    static std::shared_ptr<PBPhoto> photoWithURL(const std::shared_ptr<NSURL>& url) { return initWithURL(url); }
    static std::shared_ptr<PBPhoto> initWithImage(const std::shared_ptr<UIImage>& image);
    static std::shared_ptr<PBPhoto> initWithFilePath(const std::string& path);
    // Keeps a copy of the URL.
    static std::shared_ptr<PBPhoto> initWithURL(const std::shared_ptr<NSURL>& url);

    // Set from loading threads and read on main: guarded.
    std::shared_ptr<UIImage> underlyingImage() const override;
    void setUnderlyingImage(std::shared_ptr<UIImage> image) override;
    // Main thread. Returns at once.
    void loadUnderlyingImageAndNotify() override;
    // Picks the road: the image, an asset URL ("assets-library", any case), a file reference URL, or the
    // web image manager for everything else (plain file URLs included). Raises NSException without a source.
    void performLoadUnderlyingImageAndNotify() override;
    // Forgets the image and the loading mark; a load still running ends as usual.
    void unloadUnderlyingImage() override;
    // Main thread: posts the end notification on a later turn of the current run loop.
    void imageLoadingComplete();
    void postCompleteNotification();
    // Cancels a web load silently (no notification follows); nothing else is stopped.
    bool cancelAnyLoading() override;
    std::optional<PBCaption> caption() const override { return caption_; }
    void setCaption(PBCaption caption) { caption_ = std::move(caption); }

    std::shared_ptr<UIImage> image() const { return image_; }
    std::shared_ptr<NSURL> photoURL() const { return photoURL_; }
    // Never set: the file-path constructors keep a file URL instead.
    std::optional<std::string> filePath() const { return filePath_; }
    // Stand-in: whether a load has started and not yet ended.
    bool isLoadingInProgress() const { return loadingInProgress_; }

private:
    void loadFromAssetLibrary();
    void loadFromFile();
    void loadFromWeb();
    // Hands the end of a background road to the main thread.
    void completeOnMain();

    std::atomic<bool> loadingInProgress_{false};
    std::shared_ptr<WCWebImageOperation> webImageOperation_;
    mutable std::mutex imageMutex_;
    std::shared_ptr<UIImage> underlyingImage_;
    PBCaption caption_;
    std::shared_ptr<UIImage> image_;
    std::shared_ptr<NSURL> photoURL_;
    std::optional<std::string> filePath_;
};
