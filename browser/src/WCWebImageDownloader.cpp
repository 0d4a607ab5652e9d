/*
 * Downloads images over URL connections and merges simultaneous requests for the same URL into one
 * transfer. WCWebImageDownloader keeps a map from each URL's absolute string to its registered
 * callers, guarded by a concurrent dispatch queue on which every write runs as a barrier. The
 * first registration for a URL creates a WCWebImageDownloaderOperation and queues it. The
 * operation runs its connection on the thread that calls start, spinning that thread's run loop
 * until a delegate callback or a cancel stops it, and reports progress, optional partial previews
 * and the final decoded image through blocks that fan out to every caller registered under the
 * same transfer number. A token lets one caller withdraw, and the withdrawal of the last caller
 * cancels the transfer.
 */
#include "browser/WCWebImageDownloader.h"

#include "browser/WCImageDecoding.h"
#include "browser/WCWebImageManager.h"
#include "main_thread.h"

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSRunLoop.h>
#include <ImageIO/ImageIO.h>
#include <runtime/runtime.h>

#include <algorithm>

namespace {

// The decoder refuses larger images; a preview of one would cost as much memory per arriving piece.
constexpr uint64_t kMaxPartialPixels = uint64_t(1) << 27;
// Used by makeOperation whenever downloadTimeout_ is zero.
constexpr NSTimeInterval kDefaultTimeout = 15.0;

// Feeds the stopActivity hook that initialize registers; the object is the operation on
// cancellation and null on finish or failure.
void postStop(std::shared_ptr<NSObject> object) {
    NSNotificationCenter::defaultCenter()->postNotificationName(WCWebImageDownloadStopNotification, std::move(object));
}

}  // namespace

// ---- Partial images ---------------------------------------------------------------------------------------------

CGImageRef WCPartialImageFromData(const std::shared_ptr<NSData>& data, long long expectedSize,
                                  WCPartialImageState& state) {
    // Builds a full-size preview from the bytes received so far, or returns null. Dimensions and
    // orientation are parsed once and cached in state across calls for the same transfer; no data
    // or an unknown total size yields null.
    if (!data || expectedSize <= 0) return nullptr;
    const long long total = static_cast<long long>(data->length());
    const CGImageSourceRef source = CGImageSourceCreateIncremental(nullptr);
    // The final flag is true only when the received length equals the expected size, telling
    // ImageIO the data is complete.
    CGImageSourceUpdateData(source, data, total == expectedSize);

    // A width plus height of zero means the header has not been read yet; once either is nonzero
    // it is never parsed again.
    if (state.width + state.height == 0) {
        if (auto properties = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr)) {
            const int64_t height = (*properties)[kCGImagePropertyPixelHeight].integerValue();
            const int64_t width = (*properties)[kCGImagePropertyPixelWidth].integerValue();
            const Value orientation = (*properties)[kCGImagePropertyOrientation];
            state.height = height > 0 ? size_t(height) : 0;
            state.width = width > 0 ? size_t(width) : 0;
            // A missing orientation property counts as 1.
            state.orientation = WCWebImageDownloaderOperation::orientationFromPropertyValue(
                orientation.isNil() ? 1 : orientation.integerValue());
        }
    }
    // No preview while the header is unreadable, and none once every byte has arrived, since the
    // finish path decodes the whole image instead.
    if (state.width + state.height == 0 || total >= expectedSize) return nullptr;
    // Example: 12000 by 12000 is 144,000,000 pixels, above the 134,217,728 limit, so no preview is
    // drawn.
    if (state.width == 0 || state.height == 0 || uint64_t(state.width) * uint64_t(state.height) > kMaxPartialPixels)
        return nullptr;

    const CGImageRef partial = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    if (!partial) return nullptr;
    // Four bytes per pixel with alpha first; a 1000-pixel-wide image gives 4000 bytes per row, so
    // a 1000 by 1000 preview costs about 4 MB on each arriving piece.
    const CGContextRef context =
        CGBitmapContextCreate(nullptr, state.width, state.height, 8, state.width * 4, CGColorSpaceCreateDeviceRGB(),
                              kCGBitmapByteOrderDefault | kCGImageAlphaPremultipliedFirst);
    if (!context) return nullptr;
    // User space starts at the bottom: a partial image shorter than the whole is placed against the top, where
    // its rows belong.
    const CGFloat partialHeight = CGFloat(CGImageGetHeight(partial));
    // Example: a full height of 800 and a partial image of 300 rows give a rect at y 500 that
    // spans 500 to 800.
    CGContextDrawImage(context,
                       CGRectMake(0, CGFloat(state.height) - partialHeight, CGFloat(state.width), partialHeight),
                       partial);
    // The caller gets an image with the full dimensions even though only some rows have been
    // drawn.
    return CGBitmapContextCreateImage(context);
}

// ---- The operation ----------------------------------------------------------------------------------------------

std::shared_ptr<WCWebImageDownloaderOperation> WCWebImageDownloaderOperation::initWithRequest(
    std::shared_ptr<NSURLRequest> request, WCWebImageDownloaderOptions options,
    WCWebImageDownloaderProgressBlock progress, WCWebImageDownloaderCompletedBlock completed,
    WCWebImageNoParamsBlock cancelled) {
    // Each block is moved in and kept until reset() clears it.
    return std::make_shared<WCWebImageDownloaderOperation>(std::move(request), options, std::move(progress),
                                                           std::move(completed), std::move(cancelled));
}

WCWebImageDownloaderOperation::WCWebImageDownloaderOperation(std::shared_ptr<NSURLRequest> request,
                                                             WCWebImageDownloaderOptions options,
                                                             WCWebImageDownloaderProgressBlock progress,
                                                             WCWebImageDownloaderCompletedBlock completed,
                                                             WCWebImageNoParamsBlock cancelled)
    : request_(std::move(request)), options_(options), progressBlock_(std::move(progress)),
      completedBlock_(std::move(completed)), cancelBlock_(std::move(cancelled)) {}

// These accessors lock because cancel and the delegate callbacks can run on threads other than the
// one that set the fields.
std::shared_ptr<NSThread> WCWebImageDownloaderOperation::thread() const {
    std::lock_guard lock(synchronizationMutex());
    return thread_;
}

std::shared_ptr<NSURLCredential> WCWebImageDownloaderOperation::credential() const {
    std::lock_guard lock(synchronizationMutex());
    return credential_;
}

void WCWebImageDownloaderOperation::setCredential(std::shared_ptr<NSURLCredential> credential) {
    std::lock_guard lock(synchronizationMutex());
    credential_ = std::move(credential);
}

WCWebImageDownloaderCompletedBlock WCWebImageDownloaderOperation::completedBlock() const {
    std::lock_guard lock(synchronizationMutex());
    return completedBlock_;
}

WCWebImageDownloaderProgressBlock WCWebImageDownloaderOperation::progressBlock() const {
    std::lock_guard lock(synchronizationMutex());
    return progressBlock_;
}

bool WCWebImageDownloaderOperation::shouldContinueWhenAppEntersBackground() const {
    return (options_ & WCWebImageDownloaderOptionContinueInBackground) != 0;
}

// Blocks the queue's worker thread: it spins the current run loop until failWith,
// connectionDidFinishLoading or cancelInternalAndStop stops it. An operation cancelled before it
// starts finishes at once without calling any block.
void WCWebImageDownloaderOperation::start() {
    std::shared_ptr<NSURLConnection> connection;
    {
        std::lock_guard lock(synchronizationMutex());
        // Finishing here lets the queue drop an operation that was cancelled while still waiting.
        if (isCancelled()) {
            markFinished();
            reset();
            return;
        }
        if (shouldContinueWhenAppEntersBackground()) {
            std::weak_ptr<WCWebImageDownloaderOperation> weak = self<WCWebImageDownloaderOperation>();
            // On expiry the transfer is cancelled and the task ended; the weak capture keeps the
            // handler from holding the operation alive.
            backgroundTaskId_ = UIApplication::sharedApplication()->beginBackgroundTaskWithExpirationHandler([weak] {
                if (auto me = weak.lock()) {
                    me->cancel();
                    me->endBackgroundTask();
                }
            });
        }
        // The isExecuting change is announced by hand, as a queue observes that key on an
        // operation that manages its own state.
        willChangeValueForKey("isExecuting");
        setExecuting(true);
        didChangeValueForKey("isExecuting");
        // A request no loader takes (an unknown scheme) gets no connection at all.
        if (request_->URL() && NSURLConnection::canHandleRequest(*request_)) {
            auto me = self<WCWebImageDownloaderOperation>();
            // The operation is its own delegate, passed through a pointer that shares ownership
            // with me; false defers starting so that it happens after the lock is released.
            connection_ = NSURLConnection::initWithRequest(
                request_, std::shared_ptr<NSURLConnectionDataDelegate>(me, static_cast<NSURLConnectionDataDelegate*>(me.get())),
                false);
        }
        connection = connection_;
        // Recording the thread lets cancel send its stop to this thread's run loop.
        thread_ = NSThread::currentThread();
    }

    // Started outside the lock because the delegate callbacks and the accessors take the same
    // mutex.
    if (connection) {
        connection->start();
        // Before any response the length is reported as unknown with zero bytes received.
        if (auto progress = progressBlock()) progress(0, NSURLResponseUnknownLength);
        NSNotificationCenter::defaultCenter()->postNotificationName(WCWebImageDownloadStartNotification,
                                                                    self<WCWebImageDownloaderOperation>());
        NSRunLoop::currentRunLoop()->run();
        // A run loop that returns while the operation is unfinished counts as a timeout: the
        // connection is cancelled and failure is reported with NSURLErrorTimedOut and the failing
        // URL.
        if (!isFinished()) {
            connection->cancel();
            auto url = request_->URL();
            connectionDidFailWithError(
                *connection, NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorTimedOut,
                                                      NSDictionary::with({{NSURLErrorFailingURLErrorKey, Value(url)}})));
        }
    } else {
        // Without a connection the caller gets error code 0 with finished set.
        if (auto completed = completedBlock())
            completed(nullptr, nullptr,
                      NSError::errorWithDomain(NSURLErrorDomain, 0,
                                               NSDictionary::with({{NSLocalizedDescriptionKey,
                                                                    "Connection can't be initialized"}})),
                      true);
        // Otherwise it would hold its place in the queue for ever.
        done();
    }
    // Reached on every path that ran a connection or failed to create one; the exchange below
    // makes a second call a no-op.
    endBackgroundTask();
}

void WCWebImageDownloaderOperation::endBackgroundTask() {
    // The atomic exchange lets only one caller, this path or the expiry handler, end the task.
    const UIBackgroundTaskIdentifier task = backgroundTaskId_.exchange(UIBackgroundTaskInvalid);
    if (task != UIBackgroundTaskInvalid) UIApplication::sharedApplication()->endBackgroundTask(task);
}

// Once started, stopping must run on the transfer's thread, since stop affects only the current
// thread's run loop; before that, cancelInternal runs directly.
void WCWebImageDownloaderOperation::cancel() {
    std::lock_guard lock(synchronizationMutex());
    if (thread_) {
        // The run loop to stop is the transfer's own.
        std::weak_ptr<WCWebImageDownloaderOperation> weak = self<WCWebImageDownloaderOperation>();
        thread_->runLoop()->performBlock([weak] {
            if (auto me = weak.lock()) me->cancelInternalAndStop();
        });
    } else {
        cancelInternal();
    }
}

// Runs on the transfer thread through the performBlock queued by cancel; stopping the run loop
// makes start return.
void WCWebImageDownloaderOperation::cancelInternalAndStop() {
    if (isFinished()) return;
    cancelInternal();
    NSRunLoop::currentRunLoop()->stop();
}

// The cancel block runs before the connection is cancelled, removing the URL entry so no new
// caller joins. Only a started connection is marked finished here; an unstarted operation is
// finished by start when it sees isCancelled. reset afterwards means completed never fires for a
// cancelled transfer.
void WCWebImageDownloaderOperation::cancelInternal() {
    if (isFinished()) return;
    NSOperation::cancel();
    WCWebImageNoParamsBlock cancelled;
    std::shared_ptr<NSURLConnection> connection;
    {
        std::lock_guard lock(synchronizationMutex());
        // Blocks are copied under the lock and called outside it, so callers never run while the
        // mutex is held.
        cancelled = cancelBlock_;
        connection = connection_;
    }
    if (cancelled) cancelled();
    if (connection) {
        connection->cancel();
        postStop(self<WCWebImageDownloaderOperation>());
        markFinished();
    }
    reset();
}

void WCWebImageDownloaderOperation::done() {
    markFinished();
    reset();
}

// Does nothing on a second call; when the operation was executing, both key changes are announced
// around finish().
void WCWebImageDownloaderOperation::markFinished() {
    if (isFinished()) return;
    const bool wasExecuting = isExecuting();
    willChangeValueForKey("isFinished");
    if (wasExecuting) willChangeValueForKey("isExecuting");
    finish();
    if (wasExecuting) didChangeValueForKey("isExecuting");
    didChangeValueForKey("isFinished");
}

// After this no block fires again: later callbacks read null blocks, and the connection, buffer
// and thread are released.
void WCWebImageDownloaderOperation::reset() {
    std::lock_guard lock(synchronizationMutex());
    cancelBlock_ = nullptr;
    completedBlock_ = nullptr;
    progressBlock_ = nullptr;
    connection_.reset();
    imageData_.reset();
    thread_.reset();
}

void WCWebImageDownloaderOperation::failWith(const std::shared_ptr<NSError>& error) {
    // Runs on the transfer thread, so this returns start from its run loop.
    NSRunLoop::currentRunLoop()->stop();
    postStop(nullptr);
    if (auto completed = completedBlock()) completed(nullptr, nullptr, error, true);
    done();
}

bool WCWebImageDownloaderOperation::connectionDidReceiveResponse(NSURLConnection& connection,
                                                                 const std::shared_ptr<NSURLResponse>& response) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    // Status 400 and above cancels the connection and reports an error whose code is the status,
    // for example 404 in NSURLErrorDomain.
    if (http && http->statusCode() > 399) {
        connection.cancel();
        failWith(NSError::errorWithDomain(NSURLErrorDomain, http->statusCode()));
        return true;
    }
    // An unknown or negative length is stored as 0, which turns off previews and reports an
    // expected size of 0 to progress.
    expectedSize_ = response->expectedContentLength() > 0 ? response->expectedContentLength() : 0;
    if (auto progress = progressBlock()) progress(0, NSInteger(expectedSize_));
    // The buffer restarts with each response.
    imageData_ = NSData::data();
    return true;
}

std::string WCWebImageDownloaderOperation::cacheKey() const {
    return WCWebImageManager::sharedManager()->cacheKeyForURL(request_->URL());
}

std::shared_ptr<UIImage> WCWebImageDownloaderOperation::scaledImageForKey(const std::string& key,
                                                                          const std::shared_ptr<UIImage>& image) const {
    return WCImageScaledForCacheKey(key, image);
}

UIImageOrientation WCWebImageDownloaderOperation::orientationFromPropertyValue(NSInteger value) {
    // Values outside -1 to 9 are clamped first; 42 becomes 9.
    return wc_exifOrientationToiOSOrientation(int(std::clamp<NSInteger>(value, -1, 9)));
}

bool WCWebImageDownloaderOperation::connectionDidReceiveData(NSURLConnection&, const std::shared_ptr<NSData>& data) {
    // Covers data arriving while no buffer exists.
    if (!imageData_) imageData_ = NSData::data();
    imageData_->appendData(*data);

    // Previews need the option, a known size and a completion block still set.
    if ((options_ & WCWebImageDownloaderOptionProgressiveDownload) && expectedSize_ > 0 && completedBlock()) {
        if (const CGImageRef partial = WCPartialImageFromData(imageData_, expectedSize_, partial_)) {
            auto image = UIImage::imageWithCGImage(partial, 1.0, partial_.orientation);
            image = decodedImageWithImage(scaledImageForKey(cacheKey(), image));
            auto me = self<WCWebImageDownloaderOperation>();
            // Synchronous on the main thread, so the transfer thread waits while callers take the
            // preview, which arrives with finished false.
            browser_detail::runOnMainSync([me, image] {
                if (auto completed = me->completedBlock()) completed(image, nullptr, nullptr, false);
            });
        }
    }
    // Reports the cumulative byte count, not the size of this piece.
    if (auto progress = progressBlock()) progress(NSInteger(imageData_->length()), NSInteger(expectedSize_));
    return true;
}

bool WCWebImageDownloaderOperation::connectionDidFinishLoading(NSURLConnection&) {
    auto completed = completedBlock();
    std::shared_ptr<NSData> data = imageData_ ? imageData_ : NSData::data();
    {
        std::lock_guard lock(synchronizationMutex());
        // Clearing thread_ and connection_ under the lock sends any later cancel down the direct
        // path instead of queuing a stop on this run loop.
        NSRunLoop::currentRunLoop()->stop();
        thread_.reset();
        connection_.reset();
        postStop(nullptr);
    }
    // The flag is cleared when the URL cache holds nothing for the request;
    // connectionWillCacheResponse also clears it.
    if (!NSURLCache::sharedURLCache()->cachedResponseForRequest(*request_)) responseFromCached_ = false;

    if (completed) {
        // With IgnoreCachedResponse and a cached answer, callers get all nulls with finished set.
        if ((options_ & WCWebImageDownloaderOptionIgnoreCachedResponse) && responseFromCached_) {
            completed(nullptr, nullptr, nullptr, true);
        } else {
            auto image = scaledImageForKey(cacheKey(), wc_imageWithData(data));
            // Animated images, those with frames in images(), are not decoded again.
            if (image && image->images().empty()) image = decodedImageWithImage(image);
            const CGSize size = image ? image->size() : CGSizeZero;
            // A zero width or height, including a failed decode, becomes an error in
            // WCWebImageErrorDomain.
            if (size.width == 0 || size.height == 0)
                completed(nullptr, nullptr,
                          NSError::errorWithDomain(WCWebImageErrorDomain, 0,
                                                   NSDictionary::with({{NSLocalizedDescriptionKey,
                                                                        "Downloaded image has 0 pixels"}})),
                          true);
            else
                completed(image, data, nullptr, true);
        }
    }
    // Clears the NSOperation completion block before the operation is marked finished.
    setCompletionBlock(nullptr);
    done();
    return true;
}

bool WCWebImageDownloaderOperation::connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>& error) {
    failWith(error);
    return true;
}

std::optional<std::shared_ptr<NSCachedURLResponse>> WCWebImageDownloaderOperation::connectionWillCacheResponse(
    NSURLConnection&, const std::shared_ptr<NSCachedURLResponse>& proposed) {
    // A response that is about to be cached came from the network.
    responseFromCached_ = false;
    // Under this policy the result holds a null pointer rather than being empty, so nothing is
    // stored.
    if (request_->cachePolicy() == NSURLRequestReloadIgnoringLocalCacheData)
        return std::shared_ptr<NSCachedURLResponse>();
    return proposed;
}

bool WCWebImageDownloaderOperation::connectionWillSendRequestForAuthenticationChallenge(
    NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>& challenge) {
    const auto& sender = challenge->sender();
    // Server trust goes to the default handling; only other challenges use the stored credential.
    if (challenge->protectionSpace()->authenticationMethod() == NSURLAuthenticationMethodServerTrust) {
        // The platform's own evaluation: peer and name verified, never waived.
        sender->performDefaultHandlingForAuthenticationChallenge(*challenge);
        return true;
    }
    auto credential = this->credential();
    // The credential is offered only on the first attempt; after a failure the connection goes on
    // without one, so a wrong password is not retried.
    if (challenge->previousFailureCount() == 0 && credential)
        sender->useCredential(credential, *challenge);
    else
        sender->continueWithoutCredentialForAuthenticationChallenge(*challenge);
    return true;
}

// ---- The downloader ---------------------------------------------------------------------------------------------

void WCWebImageDownloadToken::cancel() {
    // Does nothing once the downloader is gone.
    if (auto downloader = downloader_.lock()) downloader->withdraw(url_, registration_);
}

std::shared_ptr<WCWebImageDownloader> WCWebImageDownloader::sharedDownloader() {
    // The heap-held pointer is never deleted, so the shared downloader survives static
    // destruction.
    static dispatch_once_t once;
    static std::shared_ptr<WCWebImageDownloader>* shared = nullptr;
    dispatch_once(&once, [] { shared = new std::shared_ptr<WCWebImageDownloader>(init()); });
    return *shared;
}

std::shared_ptr<WCWebImageDownloader> WCWebImageDownloader::init() { return std::make_shared<WCWebImageDownloader>(); }

// Hooks an activity-indicator class looked up by name at runtime; when the class, its shared
// instance or a method is missing, that part is skipped. Earlier observers are removed first so a
// repeat call does not register twice, and the observers hold the indicator weakly.
void WCWebImageDownloader::initialize() {
    Class cls = NSClassFromString("WCNetworkActivityIndicator");
    if (!cls) return;
    auto shared = class_getMethod<std::shared_ptr<NSObject>()>(cls, "sharedActivityIndicator");
    auto indicator = shared ? shared() : nullptr;
    if (!indicator) return;
    auto center = NSNotificationCenter::defaultCenter();
    center->removeObserver(indicator.get(), WCWebImageDownloadStartNotification, nullptr);
    center->removeObserver(indicator.get(), WCWebImageDownloadStopNotification, nullptr);
    std::weak_ptr<NSObject> weak = indicator;
    const std::pair<const char*, const char*> hooks[] = {{WCWebImageDownloadStartNotification, "startActivity"},
                                                         {WCWebImageDownloadStopNotification, "stopActivity"}};
    for (const auto& [name, selector] : hooks) {
        auto operation = class_getMethod<void(NSObject&)>(cls, selector);
        if (!operation) continue;
        center->addObserver(
            indicator.get(),
            [weak, operation](const NSNotification&) {
                if (auto i = weak.lock()) operation(*i);
            },
            name, nullptr);
    }
}

// Starts with one Accept header, runs initialize once per process and allows two downloads at a
// time.
WCWebImageDownloader::WCWebImageDownloader()
    : downloadQueue_(std::make_shared<NSOperationQueue>()),
      barrierQueue_(dispatch_queue_create("com.velmorant.WCWebImageDownloaderBarrierQueue", DISPATCH_QUEUE_CONCURRENT)),
      HTTPHeaders_{{"Accept", "image/webp,image/*;q=0.8"}} {
    static dispatch_once_t once;
    dispatch_once(&once, [] { initialize(); });
    downloadQueue_->setMaxConcurrentOperationCount(2);
}

// Cancels every queued operation when the downloader is destroyed.
WCWebImageDownloader::~WCWebImageDownloader() { downloadQueue_->cancelAllOperations(); }

NSInteger WCWebImageDownloader::maxConcurrentDownloads() const { return downloadQueue_->maxConcurrentOperationCount(); }
void WCWebImageDownloader::setMaxConcurrentDownloads(NSInteger count) {
    downloadQueue_->setMaxConcurrentOperationCount(count);
}
NSUInteger WCWebImageDownloader::currentDownloadCount() const { return downloadQueue_->operationCount(); }

NSTimeInterval WCWebImageDownloader::downloadTimeout() const {
    std::lock_guard lock(mutex_);
    return downloadTimeout_;
}
void WCWebImageDownloader::setDownloadTimeout(NSTimeInterval seconds) {
    std::lock_guard lock(mutex_);
    downloadTimeout_ = seconds;
}
WCWebImageDownloaderExecutionOrder WCWebImageDownloader::executionOrder() const {
    std::lock_guard lock(mutex_);
    return executionOrder_;
}
void WCWebImageDownloader::setExecutionOrder(WCWebImageDownloaderExecutionOrder order) {
    std::lock_guard lock(mutex_);
    executionOrder_ = order;
}
void WCWebImageDownloader::setUsername(std::optional<std::string> username) {
    std::lock_guard lock(mutex_);
    username_ = std::move(username);
}
void WCWebImageDownloader::setPassword(std::optional<std::string> password) {
    std::lock_guard lock(mutex_);
    password_ = std::move(password);
}
std::optional<std::string> WCWebImageDownloader::username() const {
    std::lock_guard lock(mutex_);
    return username_;
}
void WCWebImageDownloader::setHeadersFilter(WCWebImageDownloaderHeadersFilterBlock filter) {
    std::lock_guard lock(mutex_);
    headersFilter_ = std::move(filter);
}

// A null value removes the header; an existing one keeps its place with the new value, and a new
// one is appended. Only the first match is touched.
void WCWebImageDownloader::setValue(const std::optional<std::string>& value, const std::string& field) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(HTTPHeaders_.begin(), HTTPHeaders_.end(), [&](const auto& f) { return f.first == field; });
    if (!value) {
        if (it != HTTPHeaders_.end()) HTTPHeaders_.erase(it);
    } else if (it != HTTPHeaders_.end()) {
        it->second = *value;
    } else {
        HTTPHeaders_.emplace_back(field, *value);
    }
}

std::optional<std::string> WCWebImageDownloader::valueForHTTPHeaderField(const std::string& field) const {
    std::lock_guard lock(mutex_);
    for (const auto& [name, value] : HTTPHeaders_)
        if (name == field) return value;
    return std::nullopt;
}

void WCWebImageDownloader::setSuspended(bool suspended) { downloadQueue_->setSuspended(suspended); }

// Registers the caller; when it is the first for the URL, makeOperation runs inside the
// registration barrier, and otherwise the running operation is looked up. A null URL calls
// completed with nulls and finished false, then returns null.
std::shared_ptr<WCWebImageDownloadToken> WCWebImageDownloader::downloadImageWithURL(
    const std::shared_ptr<NSURL>& url, WCWebImageDownloaderOptions options, WCWebImageDownloaderProgressBlock progress,
    WCWebImageDownloaderCompletedBlock completed) {
    std::shared_ptr<WCWebImageDownloaderOperation> created;
    const auto registration = addProgressCallback(std::move(progress), std::move(completed), url, [&](uint64_t transfer) {
        created = makeOperation(url, options, transfer);
    });
    if (!registration) return nullptr;
    std::shared_ptr<WCWebImageDownloaderOperation> operation = created;
    if (!operation) {
        // The stored operation is weak and may have expired, which leaves the token with a null
        // operation.
        dispatch_sync(barrierQueue_, [&] {
            auto it = URLCallbacks_.find(url->absoluteString());
            if (it != URLCallbacks_.end()) operation = it->second.operation.lock();
        });
    }
    auto token = std::make_shared<WCWebImageDownloadToken>(self<WCWebImageDownloader>(), url->absoluteString(),
                                                           *registration, operation);
    // True only for the caller whose registration created the transfer.
    token->startedTransfer_ = created != nullptr;
    return token;
}

// Called from inside addProgressCallback's barrier block, which is why it writes URLCallbacks_
// without taking the barrier again.
std::shared_ptr<WCWebImageDownloaderOperation> WCWebImageDownloader::makeOperation(const std::shared_ptr<NSURL>& url,
                                                                                   WCWebImageDownloaderOptions options,
                                                                                   uint64_t transfer) {
    NSTimeInterval timeout;
    WCHTTPHeaderFields headers;
    WCWebImageDownloaderHeadersFilterBlock filter;
    std::shared_ptr<NSURLCredential> credential;
    WCWebImageDownloaderExecutionOrder order;
    {
        std::lock_guard lock(mutex_);
        // A timeout of zero means 15 seconds.
        timeout = downloadTimeout_ == 0 ? kDefaultTimeout : downloadTimeout_;
        headers = HTTPHeaders_;
        filter = headersFilter_;
        // A credential is built only when both a username and a password are set.
        if (username_ && password_)
            credential = NSURLCredential::credentialWithUser(*username_, *password_, NSURLCredentialPersistenceForSession);
        order = executionOrder_;
    }
    auto request = NSMutableURLRequest::requestWithURL(
        url, (options & WCWebImageDownloaderOptionUseURLCache) ? NSURLRequestUseProtocolCachePolicy
                                                                : NSURLRequestReloadIgnoringLocalCacheData,
        timeout);
    request->setHTTPShouldHandleCookies((options & WCWebImageDownloaderOptionHandleCookies) != 0);
    request->setHTTPShouldUsePipelining(true);
    request->setResponseLengthLimit(WCWebImageDownloaderMaximumImageLength);
    request->setResponseTimeLimit(WCWebImageDownloaderResponseTimeLimit);
    request->setAllHTTPHeaderFields(filter ? filter(url, headers) : headers);

    std::weak_ptr<WCWebImageDownloader> weak = self<WCWebImageDownloader>();
    const std::string key = url->absoluteString();
    auto operation = WCWebImageDownloaderOperation::initWithRequest(
        request, options,
        [weak, key, transfer](NSInteger received, NSInteger expected) {
            auto me = weak.lock();
            if (!me) return;
            for (const auto& callbacks : me->snapshot(key, transfer))
                if (callbacks.progress) callbacks.progress(received, expected);
        },
        [weak, key, transfer](std::shared_ptr<UIImage> image, std::shared_ptr<NSData> data,
                              std::shared_ptr<NSError> error, bool finished) {
            auto me = weak.lock();
            if (!me) return;
            // The last snapshot and the removal are one step, so no caller can join a transfer that has ended.
            const auto callers = finished ? me->takeForFinish(key, transfer) : me->snapshot(key, transfer);
            for (const auto& callbacks : callers)
                if (callbacks.completed) callbacks.completed(image, data, error, finished);
        },
        [weak, key, transfer] {
            auto me = weak.lock();
            if (!me) return;
            // At once, so that no caller joins a transfer that will never answer.
            dispatch_barrier_sync(me->barrierQueue_, [&] {
                auto it = me->URLCallbacks_.find(key);
                if (it != me->URLCallbacks_.end() && it->second.transfer == transfer) me->URLCallbacks_.erase(it);
            });
        });
    if (credential) operation->setCredential(credential);
    if (options & WCWebImageDownloaderOptionHighPriority)
        operation->setQueuePriority(NSOperationQueuePriorityHigh);
    else if (options & WCWebImageDownloaderOptionLowPriority)
        operation->setQueuePriority(NSOperationQueuePriorityLow);

    URLCallbacks_[key].operation = operation;  // inside the registration's barrier
    downloadQueue_->addOperation(operation);
    // Each earlier operation waits on the next one added: after A, B and C, A waits on B and B on
    // C, so C runs first.
    if (order == WCWebImageDownloaderOrderLIFO) {
        std::lock_guard lock(mutex_);
        if (auto last = lastAddedOperation_.lock()) last->addDependency(operation);
        lastAddedOperation_ = operation;
    }
    return operation;
}

std::optional<uint64_t> WCWebImageDownloader::addProgressCallback(WCWebImageDownloaderProgressBlock progress,
                                                                  WCWebImageDownloaderCompletedBlock completed,
                                                                  const std::shared_ptr<NSURL>& url,
                                                                  const std::function<void(uint64_t)>& createCallback) {
    // No registration is made for a null URL.
    if (!url) {
        if (completed) completed(nullptr, nullptr, nullptr, false);
        return std::nullopt;
    }
    uint64_t registration = 0;
    dispatch_barrier_sync(barrierQueue_, [&] {
        const std::string key = url->absoluteString();
        auto [it, first] = URLCallbacks_.try_emplace(key);
        // Registration numbers only increase, and the first one for a URL doubles as its transfer
        // number: if 5 creates the entry and 6 joins, the transfer is 5.
        registration = nextRegistration_++;
        if (first) it->second.transfer = registration;
        it->second.callbacks.push_back(Callbacks{registration, std::move(progress), std::move(completed)});
        // Runs inside the barrier, so no other caller can register before the operation is stored.
        if (first && createCallback) createCallback(it->second.transfer);
    });
    return registration;
}

std::vector<WCWebImageDownloader::Callbacks> WCWebImageDownloader::callbacksForURL(const std::shared_ptr<NSURL>& url) const {
    std::vector<Callbacks> copy;
    if (!url) return copy;
    dispatch_sync(barrierQueue_, [&] {
        auto it = URLCallbacks_.find(url->absoluteString());
        if (it != URLCallbacks_.end()) copy = it->second.callbacks;
    });
    return copy;
}

void WCWebImageDownloader::removeCallbacksForURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return;
    auto me = self<WCWebImageDownloader>();
    const std::string key = url->absoluteString();
    // Asynchronous, and it erases whatever transfer the URL currently holds.
    dispatch_barrier_async(barrierQueue_, [me, key] { me->URLCallbacks_.erase(key); });
}

std::vector<WCWebImageDownloader::Callbacks> WCWebImageDownloader::snapshot(const std::string& url,
                                                                            uint64_t transfer) const {
    std::vector<Callbacks> copy;
    dispatch_sync(barrierQueue_, [&] {
        auto it = URLCallbacks_.find(url);
        if (it != URLCallbacks_.end() && it->second.transfer == transfer) copy = it->second.callbacks;
    });
    return copy;
}

std::vector<WCWebImageDownloader::Callbacks> WCWebImageDownloader::takeForFinish(const std::string& url,
                                                                                 uint64_t transfer) {
    std::vector<Callbacks> taken;
    dispatch_barrier_sync(barrierQueue_, [&] {
        auto it = URLCallbacks_.find(url);
        // On a mismatch nothing is taken, leaving the callers of a newer transfer untouched.
        if (it == URLCallbacks_.end() || it->second.transfer != transfer) return;
        taken = std::move(it->second.callbacks);
        URLCallbacks_.erase(it);
    });
    return taken;
}

// Removes one registration; when it was the last, the entry is erased and the operation cancelled
// after the barrier, because cancelling can run the cancel block, which issues its own barrier on
// this same queue.
void WCWebImageDownloader::withdraw(const std::string& url, uint64_t registration) {
    std::shared_ptr<WCWebImageDownloaderOperation> orphaned;
    dispatch_barrier_sync(barrierQueue_, [&] {
        auto it = URLCallbacks_.find(url);
        if (it == URLCallbacks_.end()) return;
        auto& callbacks = it->second.callbacks;
        std::erase_if(callbacks, [&](const Callbacks& c) { return c.registration == registration; });
        if (!callbacks.empty()) return;
        orphaned = it->second.operation.lock();
        URLCallbacks_.erase(it);
    });
    // Nobody waits any more: the transfer stops.
    if (orphaned) orphaned->cancel();
}
