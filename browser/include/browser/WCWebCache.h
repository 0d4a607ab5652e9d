// Loading a web image into a view through the shared web image manager: the placeholder shows at once and the
// result replaces it on the main thread. Each view keeps its loads in a table under string keys, so a new load
// for the same purpose (or reuse of the view for another URL) cancels the one still running.
//
//   auto imageView = UIImageView::initWithFrame(CGRectMake(0, 0, 80, 80));
//   wc_setImageWithURL(*imageView, url, placeholder, 0, nullptr,
//       [](auto image, auto error, WCImageCacheType type, auto url) { /* main thread, once, at the end */ });
//
// The view must be held by a std::shared_ptr: loads hold it weakly and leave a released view alone. Call these
// on the main thread; the table and the URL records take no lock.
#pragma once

#include "browser/WCWebImageManager.h"
#include "browser/WCWebImageOperation.h"

#include <MapKit/MKAnnotationView.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIView.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using WCWebImageCompletionBlock = std::function<void(std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error,
                                                     WCImageCacheType cacheType, std::shared_ptr<NSURL> imageURL)>;
// The older completion, without the URL.
using WCWebImageCompletedBlock =
    std::function<void(std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error, WCImageCacheType cacheType)>;

// ---- UIView(WebCacheOperation) ----------------------------------------------------------------------------------
// Cancels what the key holds, then keeps the operation (or the list of operations) under it.
void wc_setImageLoadOperation(UIView& view, std::shared_ptr<WCWebImageOperation> operation, const std::string& key);
void wc_setImageLoadOperation(UIView& view, std::vector<std::shared_ptr<WCWebImageOperation>> operations,
                              const std::string& key);
// Cancels every operation under the key and forgets it; a key holding nothing is left alone.
void wc_cancelImageLoadOperationWithKey(UIView& view, const std::string& key);
void wc_removeImageLoadOperationWithKey(UIView& view, const std::string& key);
// How many operations the key holds (0 when none).
size_t wc_imageLoadOperationCount(const UIView& view, const std::string& key);

// ---- UIImageView(WebCache) --------------------------------------------------------------------------------------
void wc_setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url,
                        const std::shared_ptr<UIImage>& placeholder = nullptr, NSUInteger options = 0,
                        WCWebImageDownloaderProgressBlock progress = nullptr, WCWebImageCompletionBlock completed = nullptr);
void wc_setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletionBlock completed);
void wc_setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                        WCWebImageCompletionBlock completed);
void wc_setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                        NSUInteger options, WCWebImageCompletionBlock completed);
// The disk cache's image for the URL, when there is one, stands in for the placeholder.
void wc_setImageWithPreviousCachedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url,
                                               const std::shared_ptr<UIImage>& placeholder, NSUInteger options,
                                               WCWebImageDownloaderProgressBlock progress,
                                               WCWebImageCompletionBlock completed);
// Appends each image as its load completes (completion order, failures add nothing) and keeps animating.
void wc_setAnimationImagesWithURLs(UIImageView& view, const std::vector<std::shared_ptr<NSURL>>& urls);
std::shared_ptr<NSURL> wc_imageURL(const UIImageView& view);
void wc_cancelCurrentImageLoad(UIImageView& view);
void wc_cancelCurrentAnimationImagesLoad(UIImageView& view);

// ---- UIImageView(HighlightedWebCache) ---------------------------------------------------------------------------
void wc_setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, NSUInteger options = 0,
                                   WCWebImageDownloaderProgressBlock progress = nullptr,
                                   WCWebImageCompletionBlock completed = nullptr);
void wc_setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url,
                                   WCWebImageCompletionBlock completed);
void wc_setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, NSUInteger options,
                                   WCWebImageCompletionBlock completed);
void wc_cancelCurrentHighlightedImageLoad(UIImageView& view);

// ---- UIButton(WebCache) -----------------------------------------------------------------------------------------
void wc_setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                        const std::shared_ptr<UIImage>& placeholder = nullptr, NSUInteger options = 0,
                        WCWebImageCompletionBlock completed = nullptr);
void wc_setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                        WCWebImageCompletionBlock completed);
void wc_setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                        const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletionBlock completed);
void wc_setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                                  const std::shared_ptr<UIImage>& placeholder = nullptr, NSUInteger options = 0,
                                  WCWebImageCompletionBlock completed = nullptr);
void wc_setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                                  WCWebImageCompletionBlock completed);
void wc_setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                                  const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletionBlock completed);
std::shared_ptr<NSURL> wc_imageURLForState(const UIButton& button, NSUInteger state);
// The URL of the button's current state, else that of state 0 (normal).
std::shared_ptr<NSURL> wc_currentImageURL(const UIButton& button);
void wc_setImageLoadOperation(UIButton& button, std::shared_ptr<WCWebImageOperation> operation, NSUInteger state);
void wc_cancelImageLoadForState(UIButton& button, NSUInteger state);
void wc_setBackgroundImageLoadOperation(UIButton& button, std::shared_ptr<WCWebImageOperation> operation,
                                        NSUInteger state);
void wc_cancelBackgroundImageLoadForState(UIButton& button, NSUInteger state);

// ---- MKAnnotationView(WebCache) ---------------------------------------------------------------------------------
void wc_setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url,
                        const std::shared_ptr<UIImage>& placeholder = nullptr, NSUInteger options = 0,
                        WCWebImageCompletionBlock completed = nullptr);
void wc_setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletionBlock completed);
void wc_setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url,
                        const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletionBlock completed);
std::shared_ptr<NSURL> wc_imageURL(const MKAnnotationView& view);
void wc_cancelCurrentImageLoad(MKAnnotationView& view);

// ---- The older names, forwarding (their completions take no URL) ------------------------------------------------
WCWebImageCompletionBlock wc_completionDroppingURL(WCWebImageCompletedBlock completed);

std::shared_ptr<NSURL> imageURL(const UIImageView& view);
void setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url,
                     const std::shared_ptr<UIImage>& placeholder = nullptr, NSUInteger options = 0,
                     WCWebImageDownloaderProgressBlock progress = nullptr, WCWebImageCompletedBlock completed = nullptr);
void setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletedBlock completed);
void setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                     WCWebImageCompletedBlock completed);
void setImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIImage>& placeholder,
                     NSUInteger options, WCWebImageCompletedBlock completed);
void cancelCurrentImageLoad(UIImageView& view);
void cancelCurrentArrayLoad(UIImageView& view);
void setAnimationImagesWithURLs(UIImageView& view, const std::vector<std::shared_ptr<NSURL>>& urls);

void setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, NSUInteger options = 0,
                                WCWebImageDownloaderProgressBlock progress = nullptr,
                                WCWebImageCompletedBlock completed = nullptr);
void setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletedBlock completed);
void setHighlightedImageWithURL(UIImageView& view, const std::shared_ptr<NSURL>& url, NSUInteger options,
                                WCWebImageCompletedBlock completed);
void cancelCurrentHighlightedImageLoad(UIImageView& view);

std::shared_ptr<NSURL> currentImageURL(const UIButton& button);
std::shared_ptr<NSURL> imageURLForState(const UIButton& button, NSUInteger state);
void setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                     const std::shared_ptr<UIImage>& placeholder = nullptr, NSUInteger options = 0,
                     WCWebImageCompletedBlock completed = nullptr);
void setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                     WCWebImageCompletedBlock completed);
void setImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                     const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletedBlock completed);
void setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                               const std::shared_ptr<UIImage>& placeholder = nullptr, NSUInteger options = 0,
                               WCWebImageCompletedBlock completed = nullptr);
void setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                               WCWebImageCompletedBlock completed);
void setBackgroundImageWithURL(UIButton& button, const std::shared_ptr<NSURL>& url, NSUInteger state,
                               const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletedBlock completed);
void cancelCurrentImageLoad(UIButton& button);
void cancelBackgroundImageLoadForState(UIButton& button, NSUInteger state);

std::shared_ptr<NSURL> imageURL(const MKAnnotationView& view);
void setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url,
                     const std::shared_ptr<UIImage>& placeholder = nullptr, NSUInteger options = 0,
                     WCWebImageCompletedBlock completed = nullptr);
void setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url, WCWebImageCompletedBlock completed);
void setImageWithURL(MKAnnotationView& view, const std::shared_ptr<NSURL>& url,
                     const std::shared_ptr<UIImage>& placeholder, WCWebImageCompletedBlock completed);
void cancelCurrentImageLoad(MKAnnotationView& view);
