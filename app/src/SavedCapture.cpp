/*
 * Keeps sets of library photos that make up a saved capture: the processed photo is written first,
 * then each source photo, all into one album. The list of their URL strings is recorded in user
 * defaults, keyed by the processed photo's URL. initImageDocument reads such a list back, skips
 * its first URL, and rebuilds an image document from the source photos.
 * storePhotoSetWithImageDocument writes a document's photos and records the list only when every
 * write succeeded, and syncSavedCapturesWithCompletionBlock forgets sets whose photos are gone
 * from the library. Each change to the records is a read-change-write of the whole dictionary
 * under one mutex; the background work and its completions run on the global queue.
 */
#include "app/SavedCapture.h"

#include <AssetsLibrary/AssetsLibrary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "app/CustomPhotoAlbum.h"
#include "tonemap/pixel_ops.h"

namespace {

// Every read-change-write of the records holds this, so overlapping reconciles and stores keep each other's work.
std::mutex& recordsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex observerMutex;
// Called by the sync right after it reads the records and before it looks up any photo.
std::function<void()> reconcileReadObserver;

// Quality for writing the source photos; the processed photo is written without a quality
// argument.
constexpr float kSourceQuality = 0.95f;

std::shared_ptr<NSError> unableToLoadImage() {
    return NSError::errorWithDomain(kCorvantineErrorDomain, -1,
                                    NSDictionary::with({{NSLocalizedDescriptionKey, "Unable to load image"}}));
}

std::shared_ptr<NSError> corvantineError(const std::string& what) {
    return NSError::errorWithDomain(kCorvantineErrorDomain, -1, NSDictionary::with({{NSLocalizedDescriptionKey, what}}));
}

// The strings of one recorded list, in order; other entries are skipped.
std::vector<std::string> stringsOf(const Value& list) {
    std::vector<std::string> out;
    // A record that is not a list gives no strings.
    if (auto array = list.array())
        for (const Value& v : *array)
            if (v.isString()) out.push_back(v.stringValue());
    return out;
}

// The URL strings of a list as the reconcile checks them: an entry that is not a string cannot be found.
std::vector<std::optional<std::string>> checkedEntries(const Value& list) {
    std::vector<std::optional<std::string>> out;
    auto array = list.array();
    // A record that is not a list yields one unfindable entry, so the sync drops that set. An
    // empty list yields no entries and is never dropped.
    if (!array) return {std::nullopt};
    for (const Value& v : *array) out.push_back(v.isString() ? std::optional<std::string>(v.stringValue()) : std::nullopt);
    return out;
}

bool accessRefused(const std::shared_ptr<NSError>& error) {
    // Only the user's refusal of library access counts; other library errors are not refusals.
    return error && error->domain() == ALAssetsLibraryErrorDomain && error->code() == ALAssetsLibraryAccessUserDeniedError;
}

// Four bytes per pixel, rounded up to a multiple of 16. Width 3 gives 12, raised to 16; width 100
// gives exactly 400.
int32_t rgbaRowStride(int32_t width) { return (width * 4 + 15) / 16 * 16; }

// Source photo i of the document as a 32-bit image in the editor's layout, with the document's orientation.
std::shared_ptr<UIImage> sourcePhoto(const ImageDocument& document, int32_t i, uint32_t bitmapInfo) {
    // Photo i starts at byte i*w*h*3 of the big buffer, with three bytes per pixel and no row
    // padding.
    const int32_t w = document.width(), h = document.height(), stride = rgbaRowStride(w);
    std::vector<uint8_t> rgba(static_cast<std::size_t>(stride) * h, 0);
    rgb_to_rgba(rgba.data(), document.bigBuffer()->bytes() + static_cast<std::size_t>(i) * w * h * 3, w, h, stride);
    auto space = document.colorSpace();
    // Falls back to device RGB when the document carries no color space. The pixel bytes are moved
    // into the data provider.
    CGImageRef cg = CGImageCreate(static_cast<std::size_t>(w), static_cast<std::size_t>(h), 8, 32,
                                  static_cast<std::size_t>(stride), space ? space : CGColorSpaceCreateDeviceRGB(),
                                  bitmapInfo, CGDataProviderCreateWithBytes(std::move(rgba)), nullptr, false,
                                  kCGRenderingIntentDefault);
    const NSInteger o = document.orientation();
    // Orientation values 0 to 7 map directly onto UIImageOrientation; anything else shows the
    // photo up.
    return UIImage::imageWithCGImage(cg, 1.0, o >= 0 && o <= 7 ? static_cast<UIImageOrientation>(o) : UIImageOrientationUp);
}

// Why the document cannot be stored, or "".
std::string storeProblem(const std::shared_ptr<ImageDocument>& document, const std::shared_ptr<UIImage>& processed) {
    if (!document) return "There is no capture to store";
    if (!processed || !processed->CGImage()) return "There is no photo to store";
    const int32_t n = document->numImages(), w = document->width(), h = document->height();
    if (n < 1 || w < 1 || h < 1) return "The capture holds no photos";
    // For example, 3 photos of 4 by 2 pixels need at least 3*4*2*3 = 72 bytes in the big buffer.
    const auto bytes = static_cast<std::size_t>(n) * w * h * 3;
    if (!document->bigBuffer() || document->bigBuffer()->length() < bytes) return "The capture's photos are incomplete";
    return "";
}

// One write through the album utility, awaited: the URL string or the error.
struct WriteResult {
    // Empty when the write gave no URL.
    std::string url;
    std::shared_ptr<NSError> error;
};

template <class Write>
WriteResult awaitWrite(const Write& write) {
    // Blocks the calling thread until the first answer comes; the callers here run on the global
    // queue.
    auto done = dispatch_semaphore_create(0);
    auto result = std::make_shared<WriteResult>();
    // Several albums of the name each answer; the first answer counts.
    auto answered = std::make_shared<std::once_flag>();
    write([done, result, answered](std::shared_ptr<NSURL> url, std::shared_ptr<NSError> error) {
        std::call_once(*answered, [&] {
            if (url) result->url = url->absoluteString();
            result->error = error;
            // A callback with neither a URL nor an error still counts as a failed write, so a
            // result never has both fields empty.
            if (!url && !error) result->error = corvantineError("The photo was not written");
            dispatch_semaphore_signal(done);
        });
    });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    // The shared pointers keep result and the once flag alive past this return for any later
    // answers.
    return *result;
}

}  // namespace

bool SavedCapture::writeNSDataWithPointer(const uint8_t* bytes, std::size_t size, const std::string& fileName) {
    // A base name only: the name must not lead out of Documents.
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
        fileName.find('\0') != std::string::npos) {
        NSLog("Not writing %@: not a plain file name", fileName);
        return false;
    }
    const std::string documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0];
    auto data = bytes ? NSData::dataWithBytes(bytes, size) : NSData::data();
    // Writes atomically; a null pointer writes an empty file.
    return data->writeToFile(documents + "/" + fileName, true);
}

std::shared_ptr<NSDictionary> SavedCapture::getSetDict() {
    auto sets = NSUserDefaults::standardUserDefaults()->dictionaryForKey(kSavedSetsKey);
    // Missing records read as an empty dictionary.
    return sets ? sets : NSDictionary::dictionary();
}

void SavedCapture::setSetDict(const std::shared_ptr<NSDictionary>& sets) {
    // A null dictionary clears the records to empty.
    NSUserDefaults::standardUserDefaults()->setObject(sets ? sets : NSDictionary::dictionary(), kSavedSetsKey);
}

void SavedCapture::setReconcileReadObserver(std::function<void()> observer) {
    std::lock_guard lock(observerMutex);
    reconcileReadObserver = std::move(observer);
}

void SavedCapture::syncSavedCapturesWithCompletionBlock(std::function<void()> completion) {
    // Runs on a global queue and calls completion there, also when nothing is dropped or access is
    // refused.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [completion] {
        auto library = ALAssetsLibrary::init();
        auto sets = getSetDict();
        {
            std::lock_guard lock(observerMutex);
            if (reconcileReadObserver) reconcileReadObserver();
        }
        auto group = dispatch_group_create();
        std::mutex droppedMutex;
        std::map<std::string, Value> dropped;  // key -> the list that was checked
        // Starts as refused when access is already denied, which skips every lookup; a lookup can
        // also set it later. In either case the records are left untouched.
        std::atomic<bool> refused{ALAssetsLibrary::authorizationStatus() == ALAuthorizationStatusDenied};
        // Callbacks run on library threads, so dropped is shared under droppedMutex. The first
        // list recorded for a key is kept.
        auto drop = [&](const std::string& key, const Value& list) {
            std::lock_guard lock(droppedMutex);
            dropped.emplace(key, list);
        };
        for (const auto& [setKey, setList] : *sets) {
            // Checked only between sets: lookups already started for a set still complete.
            if (refused) break;
            // Named copies: the callbacks outlive this iteration, and bindings cannot be captured everywhere.
            const std::string key = setKey;
            const Value list = setList;
            for (const auto& entry : checkedEntries(list)) {
                // A non-string entry cannot be found, so its set is dropped without a lookup.
                if (!entry) {
                    drop(key, list);
                    continue;
                }
                // Entered before the lookup, so the wait below cannot return until this lookup's
                // callback leaves.
                dispatch_group_enter(group);
                library->assetForURL(
                    NSURL::URLWithString(*entry),
                    [&, key, list, group](std::shared_ptr<ALAsset> asset) {
                        // The URL names no asset, so the set is dropped.
                        if (!asset) drop(key, list);
                        dispatch_group_leave(group);
                    },
                    [&, key, list, group](std::shared_ptr<NSError> error) {
                        // Only a URL that is no asset's goes; a lookup that failed (a library file that could
                        // not be read now) says nothing of whether the photo is there.
                        if (accessRefused(error)) {
                            refused = true;
                        } else if (error && error->code() == ALAssetsLibraryDataUnavailableError) {
                            drop(key, list);
                        }
                        dispatch_group_leave(group);
                    });
            }
        }
        // Needed because the callbacks use this block's locals by reference.
        dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
        if (!refused && !dropped.empty()) {
            // Read again: a set stored meanwhile stays, and a set is forgotten only as it was checked.
            std::lock_guard lock(recordsMutex());
            auto current = getSetDict();
            for (const auto& [key, list] : dropped)
                if (current->objectForKey(key) == list) current->removeObjectForKey(key);
            setSetDict(current);
        }
        if (completion) completion();
    });
}

bool SavedCapture::hasSavedCaptures() { return getSetDict()->count() > 0; }

std::optional<std::vector<std::string>> SavedCapture::photoSetURLsContainingURL(const std::string& url) {
    auto sets = getSetDict();
    // A key match wins, so the URL of a set's processed photo finds that set directly. Otherwise
    // the first set that lists the URL is returned.
    if (Value list = sets->objectForKey(url); list.array()) return stringsOf(list);
    for (const auto& [key, list] : *sets) {
        auto strings = stringsOf(list);
        for (const auto& s : strings)
            if (s == url) return strings;
    }
    return std::nullopt;
}

void SavedCapture::storePhotoSetURLsWithKey(const std::string& key, const std::vector<std::string>& urls) {
    std::lock_guard lock(recordsMutex());
    auto sets = getSetDict();
    auto list = NSArray::array();
    for (const auto& u : urls) list->addObject(u);
    // Any set already under the same key is replaced.
    sets->setObject(list, key);
    setSetDict(sets);
}

void SavedCapture::deletePhotoSetContainingURL(const std::string& url) {
    std::lock_guard lock(recordsMutex());
    auto sets = getSetDict();
    // Only a set keyed by this URL is removed; a URL that appears only inside another set's list
    // removes nothing.
    sets->removeObjectForKey(url);
    setSetDict(sets);
}

void SavedCapture::initImageDocument(const std::shared_ptr<ImageDocument>& document,
                                     const std::vector<std::string>& urls, ErrorBlock completion) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [document, urls, completion] {
        auto finish = [&](std::shared_ptr<NSError> error) {
            if (completion) completion(error);
        };
        // A list without a source photo, or no document, gives nothing to edit.
        if (!document || urls.size() < 2) return finish(unableToLoadImage());
        // The first URL is the processed photo and is not read; four URLs give three source
        // photos.
        const auto n = static_cast<int32_t>(urls.size() - 1);
        auto library = ALAssetsLibrary::init();
        std::vector<std::shared_ptr<UIImage>> images(n);
        std::vector<std::shared_ptr<NSDictionary>> metadata(n);
        std::mutex lock;
        std::shared_ptr<NSError> failure;
        int32_t width = 0, height = 0;
        NSInteger orientation = 0;
        auto group = dispatch_group_create();
        // All entries come before any lookup, so a quick answer cannot bring the count to zero
        // while other lookups are still unstarted.
        for (int32_t i = 0; i < n; ++i) dispatch_group_enter(group);
        for (int32_t i = 0; i < n; ++i) {
            library->assetForURL(
                NSURL::URLWithString(urls[i + 1]),
                [&, i, group](std::shared_ptr<ALAsset> asset) {
                    auto rep = asset ? asset->defaultRepresentation() : nullptr;
                    CGImageRef full = rep ? rep->fullResolutionImage() : nullptr;
                    {
                        // Released before leaving: the waiter's stack, this lock included, goes once all have left.
                        std::lock_guard guard(lock);
                        if (!full) {
                            // Any failing lookup fails the whole document; the other photos are
                            // still waited for.
                            failure = unableToLoadImage();
                        } else {
                            images[i] = UIImage::imageWithCGImage(full, 1.0, UIImageOrientationUp);
                            metadata[i] = rep->metadata();
                            width = static_cast<int32_t>(CGImageGetWidth(full));
                            height = static_cast<int32_t>(CGImageGetHeight(full));
                            // Mirrored orientations are not carried over: the photo comes back up.
                            orientation = rep->orientation() < 4 ? static_cast<NSInteger>(rep->orientation()) : 0;
                        }
                    }
                    dispatch_group_leave(group);
                },
                [&, group](std::shared_ptr<NSError>) {
                    {
                        std::lock_guard guard(lock);
                        failure = unableToLoadImage();
                    }
                    dispatch_group_leave(group);
                });
        }
        dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
        if (failure) return finish(failure);

        // Every photo is drawn at the one size, the last reported.
        const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
        // n slices of w*h*3 bytes, where slice i holds photo i.
        auto bigBuffer = NSData::dataWithLength(w * h * 3 * n);
        std::vector<uint8_t> work(w * 4 * h, 0);
        for (int32_t i = 0; i < n; ++i) {
            // Cleared each time so transparent areas of one photo do not keep the previous photo's
            // pixels.
            std::fill(work.begin(), work.end(), 0);
            CGImageRef cg = images[i]->CGImage();
            auto context = CGBitmapContextCreate(work.data(), w, h, 8, w * 4, CGImageGetColorSpace(cg),
                                                 kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
            if (!context) return finish(unableToLoadImage());
            // Each photo is scaled into the w by h rectangle, whatever its own size.
            CGContextDrawImage(context, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), cg);
            // Drops the alpha byte of each pixel into the tightly packed slice.
            rgba_to_rgb(bigBuffer->mutableBytes() + i * w * h * 3, work.data(), width, height, width * 4);
        }
        document->setRestoredFromSavedSet(true);
        document->setNumImages(n);
        document->setWidth(width);
        document->setHeight(height);
        document->setOrientation(orientation);
        document->setTakenPhotos(images);
        document->setAllMetadata(metadata);
        // The middle photo's metadata is the one saved with the processed photo; with three photos
        // that is index 1.
        document->setMetadataToSave(metadata[n / 2]);
        document->setBigBuffer(bigBuffer);
        document->setTakenWithCamera(true);
        document->setImageURL(nullptr);
        // The color space comes from the first photo only.
        document->setColorSpace(CGImageGetColorSpace(images[0]->CGImage()));
        finish(nullptr);
    });
}

void SavedCapture::storePhotoSetWithImageDocument(const std::shared_ptr<ImageDocument>& document, uint32_t bitmapInfo,
                                                  const std::shared_ptr<UIImage>& processedPhoto,
                                                  ErrorBlock completion) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [document, bitmapInfo, processedPhoto, completion] {
        auto finish = [&](std::shared_ptr<NSError> error) {
            if (completion) completion(error);
        };
        // Checked before anything is written, so a document that fails the check writes nothing.
        if (auto problem = storeProblem(document, processedPhoto); !problem.empty())
            return finish(corvantineError(problem));
        auto library = ALAssetsLibrary::init();
        const int32_t n = document->numImages();
        // Entry 0 is the processed photo; entries 1 to n are the source photos in buffer order.
        std::vector<std::string> urls(static_cast<std::size_t>(n) + 1);

        WriteResult first = awaitWrite([&](SaveImageURLCompletion done) {
            // The processed photo carries the document's chosen metadata rather than any source
            // photo's.
            SaveImage(library, processedPhoto, kSavedSessionsAlbum, document->metadataToSave(), std::move(done));
        });
        NSLog("FIRST URL=%@\n", first.url.empty() ? std::string("(null)") : first.url);
        // The shown photo's URL keys the set: without it there is no set to record or to write photos for.
        if (first.error) return finish(first.error);
        urls[0] = first.url;

        std::shared_ptr<NSError> remembered;
        const auto& allMetadata = document->allMetadata();
        for (int32_t i = 0; i < n; ++i) {
            auto photo = sourcePhoto(*document, i, bitmapInfo);
            // A source photo without metadata of its own is written with none.
            auto metadata = static_cast<std::size_t>(i) < allMetadata.size() ? allMetadata[i] : nullptr;
            WriteResult written = awaitWrite([&](SaveImageURLCompletion done) {
                SaveImage(library, photo, kSourceQuality, kSavedSessionsAlbum, metadata, std::move(done));
            });
            urls[static_cast<std::size_t>(i) + 1] = written.url;
            // Writing goes on after a failure, and only the last error is kept.
            if (written.error) remembered = written.error;
        }
        // A set missing a photo could never be reopened: record only a whole one.
        if (!remembered) storePhotoSetURLsWithKey(urls[0], urls);
        // The caller gets the last source-write error, or null when the set was recorded.
        finish(remembered);
    });
}
