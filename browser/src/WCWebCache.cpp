/*
 * Binds image downloads to views: UIImageView image, highlighted image and animation frames,
 * UIButton image and background per control state, and MKAnnotationView image. Every setter
 * cancels the load held under its key, shows any placeholder, and asks the shared
 * WCWebImageManager for the URL through load. Answers are applied on the main thread only while
 * the view still exists. Each view stores its pending operations in an associated OperationTable
 * keyed by string, so a later request or cancel call under the same key cancels them. The URL
 * requested is stored as an association too, and the unprefixed names near the end forward to the
 * wc_ functions.
 */
#include "browser/WCWebCache.h"

#include "main_thread.h"

#include <runtime/runtime.h>

#include <map>

using browser_detail::runOnMainAsyncUnlessMain;
using browser_detail::runOnMainSync;

namespace {

// Only the addresses of these constants serve as association keys; each constant gives a distinct
// key whatever value it holds.
const char kOperationsKey = 0;
const char kImageURLKey = 0;
const char kButtonURLsKey = 0;

// Keys into a view's OperationTable; button keys are built per state by the helpers below.
constexpr const char* kImageLoadKey = "UIImageViewImageLoad";
constexpr const char* kAnimationImagesKey = "UIImageViewAnimationImages";
constexpr const char* kHighlightedImageKey = "highlightedImage";
constexpr const char* kAnnotationImageKey = "MKAnnotationViewImage";

// The per-view table: one operation or a list of them under each key.
class OperationTable : public NSObject {
public:
    // A list under one key is cancelled together, as animation frames are.
    std::map<std::string, std::vector<std::shared_ptr<WCWebImageOperation>>> entries;
};

class ButtonURLs : public NSObject {
public:
    // URLs requested for button images, keyed by control state; background requests are not
    // recorded here.
    std::map<NSUInteger, std::shared_ptr<NSURL>> byState;
};

// Created on first use and retained by the view, so the table lives as long as the view does.
OperationTable& operationTable(const UIView& view) {
    auto table = objc_getAssociatedObject<OperationTable>(&view, &kOperationsKey);
    if (!table) {
        table = std::make_shared<OperationTable>();
        objc_setAssociatedObject(&view, &kOperationsKey, table, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
    return *table;
}

ButtonURLs& buttonURLs(const UIButton& button) {
    auto urls = objc_getAssociatedObject<ButtonURLs>(&button, &kButtonURLsKey);
    if (!urls) {
        urls = std::make_shared<ButtonURLs>();
        objc_setAssociatedObject(&button, &kButtonURLsKey, urls, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
    return *urls;
}

// For example state 1 gives "UIButtonImageOperation1", so each state's image and background loads
// can be cancelled on their own.
std::string buttonImageKey(NSUInteger state) { return "UIButtonImageOperation" + std::to_string(state); }
std::string buttonBackgroundKey(NSUInteger state) { return "UIButtonBackgroundImageOperation" + std::to_string(state); }

// The error handed to completed has code -1 and no image, and it goes through
// runOnMainAsyncUnlessMain.
void reportNilURL(const WCWebImageCompletionBlock& completed) {
    runOnMainAsyncUnlessMain([completed] {
        if (!completed) return;
        completed(nullptr,
                  NSError::errorWithDomain(WCWebImageErrorDomain, -1,
                                           NSDictionary::with({{NSLocalizedDescriptionKey, "Trying to load a nil url"}})),
                  WCImageCacheTypeNone, nullptr);
    });
}

// Requests url for the view. Each answer reaches the view on the main thread while it exists: onImage with an
// image, onNoImage without one; the caller's completion runs for the finished answer only.
template <class View>
std::shared_ptr<WCWebImageOperation> load(View& view, const std::shared_ptr<NSURL>& url, NSUInteger options,
                                          WCWebImageDownloaderProgressBlock progress,
                                          std::function<void(View&, const std::shared_ptr<UIImage>&)> onImage,
                                          std::function<void(View&)> onNoImage, WCWebImageCompletionBlock completed) {
    // Only a weak reference enters the download callback, so a pending load does not keep the view
    // alive.
    std::weak_ptr<View> weak = view.template self<View>();
    return WCWebImageManager::sharedManager()->downloadImageWithURL(
        url, options, std::move(progress),
        [weak, onImage, onNoImage, completed](std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error,
                                              WCImageCacheType cacheType, bool finished, std::shared_ptr<NSURL> imageURL) {
            // A cheap expiry check before the main-thread hop; the lock inside is still needed
            // because the view can go away in between.
            if (weak.expired()) return;
            // Running synchronously keeps the by-reference captures of the callback's arguments
            // valid while the block runs.
            runOnMainSync([&] {
                auto view = weak.lock();
                if (!view) return;
                // An answer without an image runs onNoImage even when it is not the finished one.
                if (image)
                    onImage(*view, image);
                else if (onNoImage)
                    onNoImage(*view);
                // Partial answers already update the view, but the caller's completion waits for
                // the finished answer.
                if (completed && finished) completed(image, error, cacheType, imageURL);
            });
        });
}

}  // namespace

// ---- UIView(WebCacheOperation) ----------------------------------------------------------------------------------

void wc_setImageLoadOperation(UIView& view, std::shared_ptr<WCWebImageOperation> operation, const std::string& key) {
    // A null operation becomes an empty list, so the earlier load is still cancelled and the key
    // then counts 0 operations.
    std::vector<std::shared_ptr<WCWebImageOperation>> operations;
    if (operation) operations.push_back(std::move(operation));
    wc_setImageLoadOperation(view, std::move(operations), key);
}

void wc_setImageLoadOperation(UIView& view, std::vector<std::shared_ptr<WCWebImageOperation>> operations,
                              const std::string& key) {
    // Whatever was pending under this key is cancelled before it is replaced, so only the newest
    // request can update the view.
    wc_cancelImageLoadOperationWithKey(view, key);
    operationTable(view).entries[key] = std::move(operations);
}

void wc_cancelImageLoadOperationWithKey(UIView& view, const std::string& key) {
    auto& entries = operationTable(view).entries;
    auto it = entries.find(key);
    if (it == entries.end()) return;
    // The list is moved out and erased before any cancel runs, so the table no longer holds the
    // entry while cancellation code executes.
    auto operations = std::move(it->second);
    entries.erase(it);
    for (const auto& operation : operations)
        if (operation) operation->cancel();
}

// Drops the entry without cancelling its operations.
void wc_removeImageLoadOperationWithKey(UIView& view, const std::string& key) { operationTable(view).entries.erase(key); }

// A missing key counts as 0.
size_t wc_imageLoadOperationCount(const UIView& view, const std::string& key) {
    const auto& entries = operationTable(view).entries;
    auto it = entries.find(key);
    return it == entries.end() ? 0 : it->second.size();
}

// ---- UIImageView(WebCache) --------------------------------------------------------------------------------------

void wc_setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url,
                        const std::shared_ptr<UIImage>& placeholder, NSUInteger options,
                        WCWebImageDownloaderProgressBlock progress, WCWebImageCompletionBlock completed) {
    // Order matters: the old load is cancelled first so its answer cannot replace the placeholder
    // or the new image.
    wc_cancelCurrentImageLoad(view);
    // The URL is stored even when it is null, so wc_imageURL always reports the latest request.
    objc_setAssociatedObject(&view, &kImageURLKey, url, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    // With the delay option the current image stays until an answer without an image arrives, and
    // only then is the placeholder shown.
    const bool delayPlaceholder = (options & WCWebImageOptionDelayPlaceholder) != 0;
    if (!delayPlaceholder) view.setImage(placeholder);
    // A null URL reports its error only after the placeholder has been set.
    if (!url) return reportNilURL(completed);
    std::function<void(UIImageView&)> onNoImage;
    if (delayPlaceholder)
        onNoImage = [placeholder](UIImageView& v) {
            v.setImage(placeholder);
            v.setNeedsLayout();
        };
    auto operation = load<UIImageView>(
        view, url, options, std::move(progress),
        [](UIImageView& v, const std::shared_ptr<UIImage>& image) {
            v.setImage(image);
            v.setNeedsLayout();
        },
        onNoImage, std::move(completed));
    // Stored under kImageLoadKey, so the next call or wc_cancelCurrentImageLoad cancels this load.
    wc_setImageLoadOperation(view, operation, kImageLoadKey);
}

void wc_setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletionBlock completed) {
    wc_setImageWithURL(view, url, nullptr, 0, nullptr, std::move(completed));
}

void wc_setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                        WCWebImageCompletionBlock completed) {
    wc_setImageWithURL(view, url, placeholder, 0, nullptr, std::move(completed));
}

void wc_setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                        NSUInteger options, WCWebImageCompletionBlock completed) {
    wc_setImageWithURL(view, url, placeholder, options, nullptr, std::move(completed));
}

void wc_setImageWithPreviousCachedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url,
                                               const std::shared_ptr<UIImage>& placeholder, NSUInteger options,
                                               WCWebImageDownloaderProgressBlock progress,
                                               WCWebImageCompletionBlock completed) {
    // A disk-cached image for the same cache key takes the place of the placeholder, so the
    // previous picture stays visible while the new download runs.
    const std::string key = WCWebImageManager::sharedManager()->cacheKeyForURL(url);
    auto previous = WCImageCache::sharedImageCache()->imageFromDiskCacheForKey(key);
    wc_setImageWithURL(view, url, previous ? previous : placeholder, options, std::move(progress), std::move(completed));
}

void wc_setAnimationImagesWithURLs(UIImageView& view, const std::vector<std::shared_ptr<NSURL>>& urls) {
    // Each URL gets its own download, and all of them are held under one key so one cancel stops
    // the whole set.
    wc_cancelCurrentAnimationImagesLoad(view);
    std::vector<std::shared_ptr<WCWebImageOperation>> operations;
    std::weak_ptr<UIImageView> weak = view.self<UIImageView>();
    for (const auto& url : urls) {
        operations.push_back(WCWebImageManager::sharedManager()->downloadImageWithURL(
            url, 0, nullptr,
            [weak](std::shared_ptr<UIImage> image, std::shared_ptr<NSError>, WCImageCacheType, bool,
                   std::shared_ptr<NSURL>) {
                if (weak.expired()) return;
                runOnMainSync([&] {
                    auto v = weak.lock();
                    if (!v) return;
                    // Frames are appended in the order downloads answer, not the order of urls,
                    // and the animation restarts after each answer, including answers without an
                    // image.
                    v->stopAnimating();
                    if (image) {
                        auto images = v->animationImages();
                        images.push_back(image);
                        v->setAnimationImages(std::move(images));
                        v->setNeedsLayout();
                    }
                    v->startAnimating();
                });
            }));
    }
    // Unlike the single-image setter, no URL is recorded and there is no nil-URL report; a null
    // entry in urls goes to the manager as is.
    wc_setImageLoadOperation(view, std::move(operations), kAnimationImagesKey);
}

std::shared_ptr<NSURL> wc_imageURL(const UIImageView& view) {
    return objc_getAssociatedObject<NSURL>(&view, &kImageURLKey);
}

void wc_cancelCurrentImageLoad(UIImageView& view) { wc_cancelImageLoadOperationWithKey(view, kImageLoadKey); }

void wc_cancelCurrentAnimationImagesLoad(UIImageView& view) {
    wc_cancelImageLoadOperationWithKey(view, kAnimationImagesKey);
}

// ---- UIImageView(HighlightedWebCache) ---------------------------------------------------------------------------

void wc_setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, NSUInteger options,
                                   WCWebImageDownloaderProgressBlock progress, WCWebImageCompletionBlock completed) {
    // No URL is stored and no placeholder is set for the highlighted image; a null URL only
    // reports the error.
    wc_cancelCurrentHighlightedImageLoad(view);
    if (!url) return reportNilURL(completed);
    auto operation = load<UIImageView>(
        view, url, options, std::move(progress),
        [](UIImageView& v, const std::shared_ptr<UIImage>& image) {
            v.setHighlightedImage(image);
            v.setNeedsLayout();
        },
        nullptr, std::move(completed));
    wc_setImageLoadOperation(view, operation, kHighlightedImageKey);
}

void wc_setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url,
                                   WCWebImageCompletionBlock completed) {
    wc_setHighlightedImageWithURL(view, url, 0, nullptr, std::move(completed));
}

void wc_setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, NSUInteger options,
                                   WCWebImageCompletionBlock completed) {
    wc_setHighlightedImageWithURL(view, url, options, nullptr, std::move(completed));
}

void wc_cancelCurrentHighlightedImageLoad(UIImageView& view) {
    wc_cancelImageLoadOperationWithKey(view, kHighlightedImageKey);
}

// ---- UIButton(WebCache) -----------------------------------------------------------------------------------------

void wc_setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                        const std::shared_ptr<UIImage>& placeholder, NSUInteger options,
                        WCWebImageCompletionBlock completed) {
    // The placeholder is shown before the pending load for this state is cancelled.
    button.setImage(placeholder, state);
    wc_cancelImageLoadForState(button, state);
    auto& urls = buttonURLs(button).byState;
    if (!url) {
        // A null URL clears the recorded URL for this state before reporting the error.
        urls.erase(state);
        return reportNilURL(completed);
    }
    urls[state] = url;
    auto operation = load<UIButton>(
        button, url, options, nullptr,
        [state](UIButton& b, const std::shared_ptr<UIImage>& image) { b.setImage(image, state); }, nullptr,
        std::move(completed));
    // Stored under the per-state image key, so loads for other states keep running.
    wc_setImageLoadOperation(button, operation, state);
}

void wc_setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                        WCWebImageCompletionBlock completed) {
    wc_setImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}

void wc_setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                        const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletionBlock completed) {
    wc_setImageWithURL(button, url, state, placeholder, 0, std::move(completed));
}

void wc_setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                                  const std::shared_ptr<UIImage>& placeholder, NSUInteger options,
                                  WCWebImageCompletionBlock completed) {
    // Cancels only the background load for this state; the state's image load is untouched.
    wc_cancelBackgroundImageLoadForState(button, state);
    button.setBackgroundImage(placeholder, state);
    if (!url) return reportNilURL(completed);
    auto operation = load<UIButton>(
        button, url, options, nullptr,
        [state](UIButton& b, const std::shared_ptr<UIImage>& image) { b.setBackgroundImage(image, state); }, nullptr,
        std::move(completed));
    wc_setBackgroundImageLoadOperation(button, operation, state);
}

void wc_setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                                  WCWebImageCompletionBlock completed) {
    wc_setBackgroundImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}

void wc_setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                                  const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletionBlock completed) {
    wc_setBackgroundImageWithURL(button, url, state, placeholder, 0, std::move(completed));
}

std::shared_ptr<NSURL> wc_imageURLForState(const UIButton& button, NSUInteger state) {
    const auto& urls = buttonURLs(button).byState;
    auto it = urls.find(state);
    return it == urls.end() ? nullptr : it->second;
}

std::shared_ptr<NSURL> wc_currentImageURL(const UIButton& button) {
    // Falls back to the URL recorded for the normal state when the button's current state has
    // none.
    if (auto url = wc_imageURLForState(button, button.state())) return url;
    return wc_imageURLForState(button, UIControlStateNormal);
}

void wc_setImageLoadOperation(UIButton& button, std::shared_ptr<WCWebImageOperation> operation, NSUInteger state) {
    wc_setImageLoadOperation(static_cast<UIView&>(button), std::move(operation), buttonImageKey(state));
}

void wc_cancelImageLoadForState(UIButton& button, NSUInteger state) {
    wc_cancelImageLoadOperationWithKey(button, buttonImageKey(state));
}

void wc_setBackgroundImageLoadOperation(UIButton& button, std::shared_ptr<WCWebImageOperation> operation,
                                        NSUInteger state) {
    wc_setImageLoadOperation(static_cast<UIView&>(button), std::move(operation), buttonBackgroundKey(state));
}

void wc_cancelBackgroundImageLoadForState(UIButton& button, NSUInteger state) {
    wc_cancelImageLoadOperationWithKey(button, buttonBackgroundKey(state));
}

// ---- MKAnnotationView(WebCache) ---------------------------------------------------------------------------------

void wc_setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url,
                        const std::shared_ptr<UIImage>& placeholder, NSUInteger options,
                        WCWebImageCompletionBlock completed) {
    // The shared kImageURLKey association holds the URL, while the operation goes under
    // kAnnotationImageKey.
    wc_cancelCurrentImageLoad(view);
    objc_setAssociatedObject(&view, &kImageURLKey, url, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    view.setImage(placeholder);
    if (!url) return reportNilURL(completed);
    auto operation = load<MKAnnotationView>(
        view, url, options, nullptr,
        [](MKAnnotationView& v, const std::shared_ptr<UIImage>& image) { v.setImage(image); }, nullptr,
        std::move(completed));
    wc_setImageLoadOperation(view, operation, kAnnotationImageKey);
}

void wc_setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletionBlock completed) {
    wc_setImageWithURL(view, url, nullptr, 0, std::move(completed));
}

void wc_setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url,
                        const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletionBlock completed) {
    wc_setImageWithURL(view, url, placeholder, 0, std::move(completed));
}

std::shared_ptr<NSURL> wc_imageURL(const MKAnnotationView& view) {
    return objc_getAssociatedObject<NSURL>(&view, &kImageURLKey);
}

void wc_cancelCurrentImageLoad(MKAnnotationView& view) { wc_cancelImageLoadOperationWithKey(view, kAnnotationImageKey); }

// ---- The older names --------------------------------------------------------------------------------------------

WCWebImageCompletionBlock wc_completionDroppingURL(WCWebImageCompletedBlock completed) {
    // Adapts an older three-argument completion to the newer block by dropping the image URL; a
    // null completion stays null.
    if (!completed) return nullptr;
    return [completed](std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error, WCImageCacheType type,
                       std::shared_ptr<NSURL>) { completed(std::move(image), std::move(error), type); };
}

std::shared_ptr<NSURL> imageURL(const UIImageView& view) { return wc_imageURL(view); }
void setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                     NSUInteger options, WCWebImageDownloaderProgressBlock progress, WCWebImageCompletedBlock completed) {
    wc_setImageWithURL(view, url, placeholder, options, std::move(progress), wc_completionDroppingURL(std::move(completed)));
}
void setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletedBlock completed) {
    setImageWithURL(view, url, nullptr, 0, nullptr, std::move(completed));
}
void setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                     WCWebImageCompletedBlock completed) {
    setImageWithURL(view, url, placeholder, 0, nullptr, std::move(completed));
}
void setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                     NSUInteger options, WCWebImageCompletedBlock completed) {
    setImageWithURL(view, url, placeholder, options, nullptr, std::move(completed));
}
void cancelCurrentImageLoad(UIImageView& view) { wc_cancelCurrentImageLoad(view); }
// The older "array" name cancels the animation-images load.
void cancelCurrentArrayLoad(UIImageView& view) { wc_cancelCurrentAnimationImagesLoad(view); }
void setAnimationImagesWithURLs(UIImageView& view, const std::vector<std::shared_ptr<NSURL>>& urls) {
    wc_setAnimationImagesWithURLs(view, urls);
}

void setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, NSUInteger options,
                                WCWebImageDownloaderProgressBlock progress, WCWebImageCompletedBlock completed) {
    wc_setHighlightedImageWithURL(view, url, options, std::move(progress), wc_completionDroppingURL(std::move(completed)));
}
void setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletedBlock completed) {
    setHighlightedImageWithURL(view, url, 0, nullptr, std::move(completed));
}
void setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, NSUInteger options,
                                WCWebImageCompletedBlock completed) {
    setHighlightedImageWithURL(view, url, options, nullptr, std::move(completed));
}
void cancelCurrentHighlightedImageLoad(UIImageView& view) { wc_cancelCurrentHighlightedImageLoad(view); }

std::shared_ptr<NSURL> currentImageURL(const UIButton& button) { return wc_currentImageURL(button); }
std::shared_ptr<NSURL> imageURLForState(const UIButton& button, NSUInteger state) {
    return wc_imageURLForState(button, state);
}
void setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                     const std::shared_ptr<UIImage>& placeholder, NSUInteger options, WCWebImageCompletedBlock completed) {
    wc_setImageWithURL(button, url, state, placeholder, options, wc_completionDroppingURL(std::move(completed)));
}
void setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                     WCWebImageCompletedBlock completed) {
    setImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}
void setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                     const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletedBlock completed) {
    setImageWithURL(button, url, state, placeholder, 0, std::move(completed));
}
void setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                               const std::shared_ptr<UIImage>& placeholder, NSUInteger options,
                               WCWebImageCompletedBlock completed) {
    wc_setBackgroundImageWithURL(button, url, state, placeholder, options, wc_completionDroppingURL(std::move(completed)));
}
void setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                               WCWebImageCompletedBlock completed) {
    setBackgroundImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}
void setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                               const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletedBlock completed) {
    setBackgroundImageWithURL(button, url, state, placeholder, 0, std::move(completed));
}
// Cancels the image load only for the button's current state, leaving loads for other states
// running.
void cancelCurrentImageLoad(UIButton& button) { wc_cancelImageLoadForState(button, button.state()); }
void cancelBackgroundImageLoadForState(UIButton& button, NSUInteger state) {
    wc_cancelBackgroundImageLoadForState(button, state);
}

std::shared_ptr<NSURL> imageURL(const MKAnnotationView& view) { return wc_imageURL(view); }
void setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url,
                     const std::shared_ptr<UIImage>& placeholder, NSUInteger options, WCWebImageCompletedBlock completed) {
    wc_setImageWithURL(view, url, placeholder, options, wc_completionDroppingURL(std::move(completed)));
}
void setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletedBlock completed) {
    setImageWithURL(view, url, nullptr, 0, std::move(completed));
}
void setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url,
                     const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletedBlock completed) {
    setImageWithURL(view, url, placeholder, 0, std::move(completed));
}
void cancelCurrentImageLoad(MKAnnotationView& view) { wc_cancelCurrentImageLoad(view); }
