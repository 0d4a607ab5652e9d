/*
 * Keeps decoded images under string keys in two tiers: an in-memory NSCache costed in pixels, and
 * a folder of files named by the MD5 hash of the key. Extra read-only folders are searched after
 * that folder. Writes, query disk reads, removals and cleaning all run in order on one serial
 * queue, and their completions are sent to the main queue; fileManager_ is made on that queue and
 * the asynchronous paths use it there. A disk hit is decoded and put into memory, so the next
 * lookup is served from memory. Application notifications clear memory on a warning and clean the
 * folder on termination or on entering the background.
 */
#include "browser/WCImageCache.h"

#include "browser/WCImageDecoding.h"

#include <CommonCrypto/CommonDigest.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIGraphics.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kQueueLabel = "com.velmorant.WCWebImageCache";
constexpr const char* kFolderPrefix = "com.velmorant.WCWebImageCache.";
constexpr uint8_t kPNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Data that is missing or shorter than the signature counts as PNG too, so an image stored without
// its original bytes is always written as PNG.
bool isPNGOrTooShort(const std::shared_ptr<NSData>& data) {
    if (!data || data->length() < sizeof kPNGSignature) return true;
    return std::memcmp(data->bytes(), kPNGSignature, sizeof kPNGSignature) == 0;
}

// PNG has nowhere to record an orientation, so the pixels are drawn upright first.
std::shared_ptr<NSData> uprightPNG(const std::shared_ptr<UIImage>& image) {
    if (image->imageOrientation() == UIImageOrientationUp || !image->images().empty())
        return UIImagePNGRepresentation(image);
    const CGSize size = image->size();
    // The context takes the image's scale, so the PNG keeps the same pixel count as the source.
    UIGraphicsBeginImageContextWithOptions(size, false, image->scale());
    vb::drawImageInRect(UIGraphicsGetCurrentContext(), *image, CGRectMake(0, 0, size.width, size.height));
    const auto upright = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return UIImagePNGRepresentation(upright);
}

// Written under a hidden temporary name and renamed, so a reader or a clean never sees half a file.
bool writeReplacing(const std::string& path, const NSData& bytes) {
    const size_t slash = path.rfind('/');
    // For example, /c/abc becomes /c/.abc.XXXXXX. A path without a slash gives npos + 1 = 0, so
    // the temporary file is made beside it in the current directory.
    std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp creates the file readable by its owner only; 0644 gives it ordinary permissions.
    bool ok = ::fchmod(fd, 0644) == 0;
    const uint8_t* p = bytes.bytes();
    size_t left = bytes.length();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        // An interrupted write is retried, and a write of 0 bytes is treated as failure so that
        // the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else {
            p += n;
            left -= size_t(n);
        }
    }
    // A failed close also fails the write, since the data may not have reached the file.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

void onMain(std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); }

}  // namespace

WCImageCache::WCImageCache(const std::string& ns)
    : memCache_(std::make_shared<NSCache>()), ioQueue_(dispatch_queue_create(kQueueLabel, DISPATCH_QUEUE_SERIAL)) {
    // The memory cache name and the folder share one namespace, the fixed prefix plus ns. The
    // folder sits in the user's caches directory, or in the temporary directory when none is
    // found.
    const std::string fullNamespace = kFolderPrefix + ns;
    memCache_->setName(fullNamespace);
    const auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    diskCachePath_ = (caches.empty() ? NSTemporaryDirectory() : caches[0]) + "/" + fullNamespace;
    // Created synchronously on the I/O queue, so it exists before any block queued later uses it.
    dispatch_sync(ioQueue_, [this] { fileManager_ = std::make_shared<NSFileManager>(); });
}

// Drops every observer that registerForNotifications added for this cache.
WCImageCache::~WCImageCache() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

std::shared_ptr<WCImageCache> WCImageCache::initWithNamespace(const std::string& ns) {
    auto cache = std::make_shared<WCImageCache>(ns);
    // Registration needs shared_from_this, which cannot be used until make_shared has returned.
    cache->registerForNotifications();
    return cache;
}

std::shared_ptr<WCImageCache> WCImageCache::sharedImageCache() {
    // Built once, on the first call, and shared for the rest of the process.
    static const std::shared_ptr<WCImageCache> instance = initWithNamespace("default");
    return instance;
}

void WCImageCache::registerForNotifications() {
    const auto center = NSNotificationCenter::defaultCenter();
    // The blocks hold the cache weakly, so the notification center does not keep it alive.
    const std::weak_ptr<WCImageCache> weak = std::static_pointer_cast<WCImageCache>(shared_from_this());
    center->addObserver(
        this, [weak](const NSNotification&) { if (auto self = weak.lock()) self->clearMemory(); },
        UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    center->addObserver(
        this, [weak](const NSNotification&) { if (auto self = weak.lock()) self->cleanDisk(); },
        UIApplicationWillTerminateNotification, nullptr);
    center->addObserver(
        this, [weak](const NSNotification&) { if (auto self = weak.lock()) self->backgroundCleanDisk(); },
        UIApplicationDidEnterBackgroundNotification, nullptr);
}

// ---- Paths ------------------------------------------------------------------------------------------------------

void WCImageCache::addReadOnlyCachePath(const std::string& path) {
    std::lock_guard lock(pathsMutex_);
    // A folder already listed is not added twice; the list order is the search order after the
    // default folder.
    if (std::find(customPaths_.begin(), customPaths_.end(), path) == customPaths_.end()) customPaths_.push_back(path);
}

std::vector<std::string> WCImageCache::customPaths() const {
    std::lock_guard lock(pathsMutex_);
    // Returned as a copy, so callers can iterate without holding the lock.
    return customPaths_;
}

std::string WCImageCache::cachedFileNameForKey(const std::string& key) {
    unsigned char md[CC_MD5_DIGEST_LENGTH];
    CC_MD5(key.data(), static_cast<CC_LONG>(key.size()), md);
    char hex[2 * CC_MD5_DIGEST_LENGTH + 1];
    // Each of the 16 digest bytes becomes two lowercase hex digits. The closing zero from snprintf
    // lands in the spare 33rd char and is left out of the 32-character name.
    for (int i = 0; i < CC_MD5_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
    return std::string(hex, 2 * CC_MD5_DIGEST_LENGTH);
}

std::string WCImageCache::cachePathForKey(const std::string& key, const std::string& inPath) const {
    return inPath + "/" + cachedFileNameForKey(key);
}

std::string WCImageCache::defaultCachePathForKey(const std::string& key) const {
    return cachePathForKey(key, diskCachePath_);
}

// ---- Storing ----------------------------------------------------------------------------------------------------

NSUInteger WCImageCache::costForImage(const UIImage& image) {
    // Pixels, not points: an @2x image holds scale² as many.
    const CGSize size = image.size();
    const double scale = image.scale();
    // For example, a 100 x 50 point image at scale 2 costs 100 * 50 * 4 = 20,000.
    return static_cast<NSUInteger>(size.width * size.height * scale * scale);
}

void WCImageCache::memoryStore(const std::shared_ptr<UIImage>& image, const std::string& key) const {
    // image must be non-null; its cost counts against the limit set by setMaxMemoryCost.
    memCache_->setObject(Value(image), key, costForImage(*image));
}

void WCImageCache::storeImage(const std::shared_ptr<UIImage>& image, bool recalculateFromImage,
                              const std::shared_ptr<NSData>& imageData, const std::string& key, bool toDisk) {
    // A null image or an empty key stores nothing, not even in memory.
    if (!image || key.empty()) return;
    memoryStore(image, key);
    if (!toDisk) return;
    auto self = std::static_pointer_cast<WCImageCache>(shared_from_this());
    dispatch_async(ioQueue_, [self, image, recalculateFromImage, imageData, key] {
        std::shared_ptr<NSData> bytes;
        // Bytes passed with recalculateFromImage false are written as given. Otherwise they only
        // choose the format: PNG when they are missing, short or start with the PNG signature, and
        // JPEG at full quality in every other case.
        if (imageData && !recalculateFromImage)
            bytes = imageData;
        else
            bytes = isPNGOrTooShort(imageData) ? uprightPNG(image) : UIImageJPEGRepresentation(image, 1.0);
        if (bytes) self->writeFile(bytes, key);
    });
}

void WCImageCache::storeImage(const std::shared_ptr<UIImage>& image, const std::string& key) {
    // With no original bytes, this always writes PNG.
    storeImage(image, true, nullptr, key, true);
}

void WCImageCache::storeImage(const std::shared_ptr<UIImage>& image, const std::string& key, bool toDisk) {
    storeImage(image, true, nullptr, key, toDisk);
}

void WCImageCache::writeFile(const std::shared_ptr<NSData>& bytes, const std::string& key) {
    // The folder is created on the first write, and again after anything has removed it.
    if (!fileManager_->fileExistsAtPath(diskCachePath_)) fileManager_->createDirectoryAtPath(diskCachePath_, true, nullptr);
    const std::string path = defaultCachePathForKey(key);
    // A failed write is only logged; the image stays in memory.
    if (!writeReplacing(path, *bytes)) NSLog("WCImageCache: cannot write %@: %@", path, std::strerror(errno));
}

// ---- Reading ----------------------------------------------------------------------------------------------------

std::shared_ptr<UIImage> WCImageCache::imageFromMemoryCacheForKey(const std::string& key) const {
    if (key.empty()) return nullptr;
    return memCache_->objectForKey(key).objectAs<UIImage>();
}

std::shared_ptr<NSData> WCImageCache::diskImageDataBySearchingAllPathsForKey(const std::string& key) const {
    // The writable folder is tried first, then each read-only folder in the order it was added.
    if (auto data = NSData::dataWithContentsOfFile(defaultCachePathForKey(key))) return data;
    for (const std::string& folder : customPaths()) {
        // A read-only folder that is missing or lacks the file is simply passed over.
        if (auto data = NSData::dataWithContentsOfFile(cachePathForKey(key, folder))) return data;
    }
    return nullptr;
}

std::shared_ptr<UIImage> WCImageCache::scaledImageForKey(const std::string& key,
                                                         const std::shared_ptr<UIImage>& image) const {
    return WCImageScaledForCacheKey(key, image);
}

std::shared_ptr<UIImage> WCImageCache::diskImageForKey(const std::string& key) const {
    const auto data = diskImageDataBySearchingAllPathsForKey(key);
    if (!data) return nullptr;
    const auto image = wc_imageWithData(data);
    if (!image) {
        // A key is mostly a URL, and its query or fragment may carry a signature or a token.
        NSLog("WCImageCache: the file of %@ (%lu bytes) is not a readable image; treated as a miss",
              key.substr(0, key.find_first_of("?#")), static_cast<unsigned long>(data->length()));
        return nullptr;
    }
    return decodedImageWithImage(scaledImageForKey(key, image));
}

std::shared_ptr<UIImage> WCImageCache::imageFromDiskCacheForKey(const std::string& key) {
    if (key.empty()) return nullptr;
    // Runs on the caller's thread and checks memory first; a disk hit is copied into memory.
    if (auto image = imageFromMemoryCacheForKey(key)) return image;
    auto image = diskImageForKey(key);
    if (image) memoryStore(image, key);
    return image;
}

std::shared_ptr<NSOperation> WCImageCache::queryDiskCacheForKey(const std::string& key, QueryCompletion done) {
    if (!done) return nullptr;
    // An empty key or a memory hit calls done at once on the calling thread and returns no
    // operation.
    if (key.empty()) {
        done(nullptr, WCImageCacheTypeNone);
        return nullptr;
    }
    if (auto image = imageFromMemoryCacheForKey(key)) {
        done(image, WCImageCacheTypeMemory);
        return nullptr;
    }
    auto operation = std::make_shared<NSOperation>();
    auto self = std::static_pointer_cast<WCImageCache>(shared_from_this());
    dispatch_async(ioQueue_, [self, operation, key, done = std::move(done)] {
        // Cancelling the operation only helps while this block is still waiting on the queue; once
        // past this check, done is still called.
        if (operation->isCancelled()) return;
        auto image = self->diskImageForKey(key);
        if (image) self->memoryStore(image, key);
        // done always reaches the main queue with WCImageCacheTypeDisk, even when no image was
        // found, so callers must check the image for null.
        onMain([done, image] { done(image, WCImageCacheTypeDisk); });
    });
    return operation;
}

bool WCImageCache::diskImageExistsWithKey(const std::string& key) const {
    if (key.empty()) return false;
    // Only the default folder is checked, not the read-only ones, and this runs on the caller's
    // thread with the default manager.
    return NSFileManager::defaultManager()->fileExistsAtPath(defaultCachePathForKey(key));
}

void WCImageCache::diskImageExistsWithKey(const std::string& key, CheckCompletion completion) {
    auto self = std::static_pointer_cast<WCImageCache>(shared_from_this());
    dispatch_async(ioQueue_, [self, key, completion = std::move(completion)] {
        // An empty key reports false, and completion, when given, runs on the main queue.
        const bool exists = !key.empty() && self->fileManager_->fileExistsAtPath(self->defaultCachePathForKey(key));
        if (completion) onMain([completion, exists] { completion(exists); });
    });
}

// ---- Removing ---------------------------------------------------------------------------------------------------

void WCImageCache::removeImageForKey(const std::string& key) { removeImageForKey(key, true, nullptr); }

void WCImageCache::removeImageForKey(const std::string& key, NoParamsBlock completion) {
    removeImageForKey(key, true, std::move(completion));
}

void WCImageCache::removeImageForKey(const std::string& key, bool fromDisk) {
    removeImageForKey(key, fromDisk, nullptr);
}

void WCImageCache::removeImageForKey(const std::string& key, bool fromDisk, NoParamsBlock completion) {
    // An empty key returns here without calling completion.
    if (key.empty()) return;
    memCache_->removeObjectForKey(key);
    if (!fromDisk) {
        // Memory-only removal calls completion at once on the caller's thread; disk removal calls
        // it on the main queue after the file is gone.
        if (completion) completion();
        return;
    }
    auto self = std::static_pointer_cast<WCImageCache>(shared_from_this());
    dispatch_async(ioQueue_, [self, key, completion = std::move(completion)] {
        // Only the default folder is touched, so copies in read-only folders stay readable.
        self->fileManager_->removeItemAtPath(self->defaultCachePathForKey(key), nullptr);
        if (completion) onMain(completion);
    });
}

void WCImageCache::clearMemory() { memCache_->removeAllObjects(); }

void WCImageCache::clearDisk() { clearDiskOnCompletion(nullptr); }

void WCImageCache::clearDiskOnCompletion(NoParamsBlock completion) {
    auto self = std::static_pointer_cast<WCImageCache>(shared_from_this());
    dispatch_async(ioQueue_, [self, completion = std::move(completion)] {
        // The whole folder is deleted and made again empty, so later writes need not create it.
        self->fileManager_->removeItemAtPath(self->diskCachePath_, nullptr);
        self->fileManager_->createDirectoryAtPath(self->diskCachePath_, true, nullptr);
        if (completion) onMain(completion);
    });
}

void WCImageCache::cleanDisk() { cleanDiskWithCompletionBlock(nullptr); }

void WCImageCache::cleanDiskWithCompletionBlock(NoParamsBlock completion) {
    auto self = std::static_pointer_cast<WCImageCache>(shared_from_this());
    dispatch_async(ioQueue_, [self, completion = std::move(completion)] {
        self->cleanDiskNow();
        if (completion) onMain(completion);
    });
}

void WCImageCache::cleanDiskNow() {
    // Hidden files are skipped, and these include the half-written temporary files from
    // writeReplacing.
    const auto entries = fileManager_->enumerateAtPath(diskCachePath_, NSDirectoryEnumerationSkipsHiddenFiles);
    // Files last modified maxCacheAge_ seconds ago or earlier count as expired.
    const NSDate expiration = NSDate::dateWithTimeIntervalSinceNow(-double(maxCacheAge_.load()));
    uint64_t total = 0;
    std::vector<const NSDirectoryEntry*> kept;
    for (const NSDirectoryEntry& entry : entries) {
        if (entry.isDirectory) continue;
        if (entry.modificationDate <= expiration) {
            fileManager_->removeItemAtPath(entry.path, nullptr);
            continue;
        }
        // Size is counted as space allocated on disk, not as file length.
        total += entry.allocatedSize;
        kept.push_back(&entry);
    }
    const uint64_t limit = maxCacheSize_.load();
    // A maximum size of 0 means there is no size limit.
    if (limit == 0 || total <= limit) return;
    // Once over the limit, the folder is trimmed oldest first to under half of it. With a 100 MB
    // limit and 130 MB kept, files are removed until fewer than 50 MB remain.
    const uint64_t target = limit / 2;
    std::sort(kept.begin(), kept.end(), [](const NSDirectoryEntry* a, const NSDirectoryEntry* b) {
        return a->modificationDate < b->modificationDate;
    });
    for (const NSDirectoryEntry* entry : kept) {
        // A file that cannot be removed is passed over, and its size stays in the total.
        if (!fileManager_->removeItemAtPath(entry->path, nullptr)) continue;
        total -= entry->allocatedSize;
        if (total < target) break;
    }
}

void WCImageCache::backgroundCleanDisk() {
    const auto application = UIApplication::sharedApplication();
    auto self = std::static_pointer_cast<WCImageCache>(shared_from_this());
    // finish may run twice, once from expiry and once from completion; exchange lets only the
    // first call end the task.
    const auto finish = [self, application] {
        const UIBackgroundTaskIdentifier task = self->backgroundTask_.exchange(UIBackgroundTaskInvalid);
        if (task != UIBackgroundTaskInvalid) application->endBackgroundTask(task);
    };
    // The task id is stored before cleaning is queued, so the finish call that comes from
    // completion sees it.
    backgroundTask_ = application->beginBackgroundTaskWithExpirationHandler(finish);
    cleanDiskWithCompletionBlock(finish);
}

// ---- Limits and sizes -------------------------------------------------------------------------------------------

NSUInteger WCImageCache::maxMemoryCost() const { return memCache_->totalCostLimit(); }

// Cost is in pixels, as costForImage counts them.
void WCImageCache::setMaxMemoryCost(NSUInteger cost) { memCache_->setTotalCostLimit(cost); }

NSUInteger WCImageCache::getSize() {
    NSUInteger size = 0;
    // Blocks until the queued work ahead of it has finished. It must not be called from a block on
    // ioQueue_, because dispatch_sync there would never return.
    dispatch_sync(ioQueue_, [&] {
        // Unlike cleaning and calculateSize, this count includes hidden files.
        for (const NSDirectoryEntry& entry : fileManager_->enumerateAtPath(diskCachePath_, 0)) size += entry.fileSize;
    });
    return size;
}

NSUInteger WCImageCache::getDiskCount() {
    NSUInteger count = 0;
    dispatch_sync(ioQueue_, [&] { count = fileManager_->enumerateAtPath(diskCachePath_, 0).size(); });
    return count;
}

void WCImageCache::calculateSizeWithCompletionBlock(CalculateSizeBlock completion) {
    auto self = std::static_pointer_cast<WCImageCache>(shared_from_this());
    dispatch_async(ioQueue_, [self, completion = std::move(completion)] {
        NSUInteger count = 0, size = 0;
        for (const NSDirectoryEntry& entry :
             self->fileManager_->enumerateAtPath(self->diskCachePath_, NSDirectoryEnumerationSkipsHiddenFiles)) {
            ++count;
            size += entry.fileSize;
        }
        // The byte totals are file lengths, unlike the allocated sizes that cleanDiskNow weighs.
        if (completion) onMain([completion, count, size] { completion(count, size); });
    });
}
