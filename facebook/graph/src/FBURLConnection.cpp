/*
 * Fetches one URL for a completion handler, answering from the shared disk cache instead of the
 * network when the caller allows it. initWithRequest either calls the handler at once with cached
 * data, or stores the handler and starts a platform connection with this object as its delegate.
 * The delegate callbacks gather the body into data_, store successful content-delivery answers in
 * the cache and report the result through invokeHandler. invokeHandler takes handler_ out before
 * calling it, so at most one of finish, failure, redirect-from-cache or cancel reaches the caller.
 * Each message is logged under a per-connection serial number.
 */
#include "facebook/FBURLConnection.h"

#include <exception>
#include <utility>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "facebook/FBDataDiskCache.h"
#include "facebook/FBError.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// Whole kilobytes rounded down, with null counted as empty: 2047 bytes gives 1 and 1023 gives 0.
unsigned long kilobytes(const std::shared_ptr<NSData>& data) {
    return static_cast<unsigned long>((data ? data->length() : 0) / 1024);
}

// The suffix must end the host and start on a label boundary: with suffix "x.example", "x.example"
// and "img.x.example" match, but "badx.example" fails because the byte before the suffix is 'b',
// not '.'.
bool hasSuffixOnLabel(const std::string& host, const std::string& suffix) {
    if (suffix.empty() || host.size() < suffix.size()) return false;
    if (host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    // "evil" + suffix is another domain; only the suffix itself and names below it count.
    return host.size() == suffix.size() || host[host.size() - suffix.size() - 1] == '.';
}

// Responses that are not HTTP count as successes; HTTP ones do only for status 200 to 299.
bool isSuccessStatus(const std::shared_ptr<NSURLResponse>& response) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    return !http || (http->statusCode() >= 200 && http->statusCode() <= 299);
}

}  // namespace

// The plain URL form always takes the cache-first path.
std::shared_ptr<FBURLConnection> FBURLConnection::initWithURL(const std::shared_ptr<NSURL>& url,
                                                              FBURLConnectionHandler handler) {
    return initWithRequest(NSURLRequest::requestWithURL(url), true, std::move(handler));
}

// On a cache hit the handler runs before this returns, handler_ stays empty and no platform
// connection is made, so a later cancel reports nothing.
std::shared_ptr<FBURLConnection> FBURLConnection::initWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                                  bool skipRoundTripIfCached,
                                                                  FBURLConnectionHandler handler) {
    auto connection = std::make_shared<FBURLConnection>();
    connection->skipRoundtripIfCached_ = skipRoundTripIfCached;
    connection->loggerSerialNumber_ = FBLogger::newSerialNumber();
    const auto url = request ? request->URL() : nullptr;
    if (skipRoundTripIfCached) {
        if (auto cached = connection->getCache()->dataForURL(url)) {
            connection->logMessage(NSString::stringWithFormat("FBUrlConnection: <#%lu>.  Cached response %lu kB\n",
                                                              static_cast<unsigned long>(connection->loggerSerialNumber_),
                                                              kilobytes(cached)));
            if (handler) handler(connection, nullptr, nullptr, cached);
            FBSettings::autoPublishInstall(std::nullopt);
            return connection;
        }
    }
    // The start time and buffer are set only on the network path, which is the only path that
    // reaches logFinished through the delegate.
    connection->requestStartTime_ = FBUtility::currentTimeInMilliseconds();
    connection->data_ = NSData::data();
    connection->handler_ = std::move(handler);
    connection->logMessage(NSString::stringWithFormat("FBURLConnection <#%lu>:\n  URL: '%@'\n\n",
                                                      static_cast<unsigned long>(connection->loggerSerialNumber_),
                                                      url ? url->absoluteString() : std::string()));
    // connection_ is kept so that cancel can stop the transfer; the delegate is this same object.
    connection->connection_ = NSURLConnection::initWithRequest(
        request, std::static_pointer_cast<NSURLConnectionDataDelegate>(connection), true);
    FBSettings::autoPublishInstall(std::nullopt);
    return connection;
}

// If the handler already ran, or never was stored, cancel only stops the transfer and reports
// nothing.
void FBURLConnection::cancel() {
    if (connection_) connection_->cancel();
    if (!handler_) return;
    auto error = NSError::errorWithDomain(FacebookSDKDomain, FBErrorOperationCancelled);
    logFailure(error);
    invokeHandler(error, nullptr, nullptr, false);
}

// Both host and configured suffixes are lowercased before comparing; no URL or an empty suffix
// list gives false.
bool FBURLConnection::isCDNURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    const std::string host = NSString::lowercaseString(url->host());
    for (const auto& suffix : FBUtility::serviceConfiguration().contentDeliveryHostSuffixes)
        if (hasSuffixOnLabel(host, NSString::lowercaseString(suffix))) return true;
    return false;
}

std::shared_ptr<FBDataDiskCache> FBURLConnection::getCache() const { return FBDataDiskCache::sharedCache(); }

void FBURLConnection::logMessage(const std::string& message) const {
    FBLogger::singleShotLogEntry(FBLoggingBehaviorFBURLConnections, "%@", message);
}

// The duration is clamped to 0 if the clock reads earlier than the start time.
void FBURLConnection::logFinished(const std::shared_ptr<NSURLResponse>& response,
                                  const std::shared_ptr<NSData>& data) const {
    const uint64_t now = FBUtility::currentTimeInMilliseconds();
    const std::string mime = response ? response->MIMEType() : std::string();
    std::string message = NSString::stringWithFormat(
        "FBURLConnection <#%lu>:\n  Duration: %lu msec\nResponse Size: %lu kB\n  MIME type: %@\n",
        static_cast<unsigned long>(loggerSerialNumber_),
        static_cast<unsigned long>(now >= requestStartTime_ ? now - requestStartTime_ : 0), kilobytes(data), mime);
    // Only JavaScript bodies are written to the log, and their tokens are registered first, only
    // when this logging behaviour is enabled.
    if (mime == "text/javascript") {
        // A token answer (an extension, say) must not reach the log in the clear.
        if (data && FBSettings::loggingBehavior().count(FBLoggingBehaviorFBURLConnections))
            FBRequestConnection::registerTokensInAnswer(Value::fromJSON(data->stringValue()));
        message += NSString::stringWithFormat("  Response:\n%@\n\n", data ? data->stringValue() : std::string());
    }
    logMessage(message);
}

// error is dereferenced, so every caller must pass a non-null one.
void FBURLConnection::logFailure(const std::shared_ptr<NSError>& error) const {
    logMessage(NSString::stringWithFormat("FBURLConnection <#%lu>:\n  Error: '%@'\n%@\n",
                                          static_cast<unsigned long>(loggerSerialNumber_),
                                          error->localizedDescription(), error->userInfo()));
}

// With fromRunLoop false (the cancel path) an exception from the handler reaches the caller; from
// delegate callbacks it is caught and logged.
void FBURLConnection::invokeHandler(const std::shared_ptr<NSError>& error,
                                    const std::shared_ptr<NSURLResponse>& response,
                                    const std::shared_ptr<NSData>& data, bool fromRunLoop) {
    // Taking the handler out before calling it means a cancel or second callback made from inside
    // the handler finds nothing to call.
    FBURLConnectionHandler handler = std::exchange(handler_, nullptr);
    if (!handler) return;
    auto self = this->self<FBURLConnection>();
    if (!fromRunLoop) {
        handler(self, error, response, data);
        return;
    }
    // Nothing above the run loop could handle it: an exception stops here.
    try {
        handler(self, error, response, data);
    } catch (const NSException& e) {
        NSLog("FBURLConnection <#%lu>: the completion block raised %@: %@",
              static_cast<unsigned long>(loggerSerialNumber_), e.name(), e.reason());
    } catch (const std::exception& e) {
        NSLog("FBURLConnection <#%lu>: the completion block raised %@",
              static_cast<unsigned long>(loggerSerialNumber_), std::string(e.what()));
    }
}

// Acts only on redirects of a cache-first connection: if the redirect target is cached, the
// handler gets the cached bytes and the platform connection is stopped.
std::optional<std::shared_ptr<NSURLRequest>> FBURLConnection::connectionWillSendRequest(
    NSURLConnection& connection, const std::shared_ptr<NSURLRequest>& request,
    const std::shared_ptr<NSURLResponse>& redirectResponse) {
    if (!redirectResponse || !skipRoundtripIfCached_ || !request) return request;
    auto cached = getCache()->dataForURL(request->URL());
    if (!cached) return request;
    // Answered as a plain 200 of that URL, so readers of a status code see a success.
    auto response = NSHTTPURLResponse::initWithURL(
        request->URL(), 200, "HTTP/1.1",
        {{"Content-Type", "application/octet-stream; charset=utf8"},
         {"Content-Length", std::to_string(cached->length())}});
    logFinished(response, cached);
    // Nothing of the redirect answer may follow the block.
    connection.cancel();
    invokeHandler(nullptr, response, cached, true);
    return std::shared_ptr<NSURLRequest>();
}

// A new response discards any body gathered for an earlier one.
bool FBURLConnection::connectionDidReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>& response) {
    response_ = response;
    data_ = NSData::data();
    return true;
}

bool FBURLConnection::connectionDidReceiveData(NSURLConnection&, const std::shared_ptr<NSData>& data) {
    if (data) data_->appendData(*data);
    return true;
}

// Upload progress is passed on only when a delegate is set.
bool FBURLConnection::connectionDidSendBodyData(NSURLConnection&, NSInteger bytesWritten, NSInteger totalBytesWritten,
                                                NSInteger totalBytesExpectedToWrite) {
    if (auto d = delegate()) d->facebookURLConnection(*this, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
    return true;
}

bool FBURLConnection::connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>& error) {
    logFailure(error);
    invokeHandler(error, nullptr, nullptr, true);
    return true;
}

// The cache is written before the handler runs, so the handler can already find the data there.
bool FBURLConnection::connectionDidFinishLoading(NSURLConnection&) {
    // Only successes are kept: an error page must never come back later as the image.
    if (response_ && isCDNURL(response_->URL()) && isSuccessStatus(response_))
        getCache()->setData(data_, response_->URL());
    logFinished(response_, data_);
    invokeHandler(nullptr, response_, data_, true);
    return true;
}
