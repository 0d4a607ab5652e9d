/*
 * Performs one HTTP exchange at a time over a URL connection and turns its callbacks into delegate
 * messages. start builds the request and creates a fresh Receiver, whose callbacks reach the
 * request only while it is still the current receiver. Because cleanUp drops the receiver and the
 * connection, anything arriving late is silenced. Two one-second timers watch progress: one while
 * the body uploads, replaced by one for the download once the response arrives. Either timer times
 * the exchange out when nothing moves for longer than timeoutInterval_. Completion, failure,
 * cancellation and timeout all pass through cleanUp first.
 */
#include "flickrapi/LWHTTPRequest.h"

#include <algorithm>
#include <cstring>

#include "Foundation/Clock.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSMutableURLRequest.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURLRequest.h"

namespace {

constexpr NSUInteger kDefaultReadBufferSize = 16384;
// The transfer's own idle limit stays far out of the way: the request's trackers time it out.
constexpr NSTimeInterval kTransferIdleLimit = 24 * 3600;

}  // namespace

// Receives one exchange's connection calls; a receiver left over from an earlier exchange is ignored.
class LWHTTPRequest::Receiver : public NSURLConnectionDataDelegate {
public:
    explicit Receiver(std::weak_ptr<LWHTTPRequest> owner) : owner_(std::move(owner)) {}

    // Returning an empty request refuses a redirect. The proposed request is returned unchanged
    // for the first send and for allowed redirects.
    std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        NSURLConnection&, const std::shared_ptr<NSURLRequest>& request,
        const std::shared_ptr<NSURLResponse>& redirectResponse) override {
        auto owner = current();
        if (owner && redirectResponse && owner->refuseRedirect(*request, redirectResponse))
            return std::shared_ptr<NSURLRequest>();
        return request;
    }
    bool connectionDidReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>& response) override {
        if (auto owner = current()) owner->handleResponse(response);
        return true;
    }
    bool connectionDidReceiveData(NSURLConnection&, const std::shared_ptr<NSData>& data) override {
        if (auto owner = current()) owner->handleData(*data);
        return true;
    }
    // Only the running total of body bytes written is forwarded.
    bool connectionDidSendBodyData(NSURLConnection&, NSInteger, NSInteger total, NSInteger) override {
        if (auto owner = current()) owner->handleSent(total);
        return true;
    }
    bool connectionDidFinishLoading(NSURLConnection&) override {
        if (auto owner = current()) owner->handleFinish();
        return true;
    }
    bool connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>& error) override {
        if (auto owner = current()) {
            NSLog("HTTP request failed: %@", error ? error->localizedDescription() : std::string("unknown"));
            owner->handleFailure();
        }
        return true;
    }

private:
    // Returns the owner only while it is alive and still holds this receiver; otherwise null, so
    // stale receivers do nothing.
    std::shared_ptr<LWHTTPRequest> current() const {
        auto owner = owner_.lock();
        return owner && owner->receiver_.get() == this ? owner : nullptr;
    }
    std::weak_ptr<LWHTTPRequest> owner_;
};

std::shared_ptr<LWHTTPRequest> LWHTTPRequest::init() { return std::make_shared<LWHTTPRequest>(); }

LWHTTPRequest::LWHTTPRequest() : receivedData_(NSData::data()), readBuffer_(kDefaultReadBufferSize, 0) {}

LWHTTPRequest::~LWHTTPRequest() {
    if (connection_) connection_->cancel();
    if (receivedDataTracker_) receivedDataTracker_->invalidate();
    if (requestMessageBodyTracker_) requestMessageBodyTracker_->invalidate();
}

// At least one byte, so the copy loop in handleData always advances.
void LWHTTPRequest::setReadBufferSize(NSUInteger size) { readBuffer_.assign(std::max<NSUInteger>(size, 1), 0); }

// Hands the buffer to the caller and starts an empty one, so later bytes never go into the
// returned data.
std::shared_ptr<NSData> LWHTTPRequest::getReceivedDataAndDetachFromRequest() {
    auto data = receivedData_;
    receivedData_ = NSData::data();
    receivedContentType_.reset();
    return data;
}

bool LWHTTPRequest::performMethod(const std::string& method, const std::shared_ptr<NSURL>& url,
                                  const std::shared_ptr<NSData>& data) {
    return start(method, url, data, nullptr, 0);
}

bool LWHTTPRequest::performMethod(const std::string& method, const std::shared_ptr<NSURL>& url,
                                  const std::shared_ptr<NSInputStream>& stream, NSUInteger knownContentSize) {
    return start(method, url, nullptr, stream, knownContentSize);
}

bool LWHTTPRequest::start(const std::string& method, const std::shared_ptr<NSURL>& url,
                          const std::shared_ptr<NSData>& data, const std::shared_ptr<NSInputStream>& stream,
                          NSUInteger knownContentSize) {
    // Only http or https URLs with a host start, and never while an exchange is running.
    if (!url || isRunning()) return false;
    std::string scheme = NSString::lowercaseString(url->scheme());
    if ((scheme != "http" && scheme != "https") || url->host().empty()) return false;

    auto request = NSMutableURLRequest::requestWithURL(url, NSURLRequestReloadIgnoringLocalCacheData, kTransferIdleLimit);
    request->setHTTPMethod(method);
    request->setHTTPShouldHandleCookies(false);
    request->setResponseLengthLimit(static_cast<long long>(LWHTTPRequestMaximumResponseLength));
    request->setResponseTimeLimit(LWHTTPRequestResponseTimeLimit);
    if (userAgent_) request->setValue(*userAgent_, "User-Agent");
    if (contentType_) request->setValue(*contentType_, "Content-Type");
    if (stream) {
        // Known size 0 is sent as unknown: no length, chunked.
        if (knownContentSize != 0 && knownContentSize != LWHTTPRequestUnknownSize) {
            request->setValue(NSString::stringWithFormat("%ju", knownContentSize), "Content-Length");
            requestMessageBodySize_ = knownContentSize;
        } else {
            requestMessageBodySize_ = LWHTTPRequestUnknownSize;
        }
        request->setHTTPBodyStream(stream);
    } else {
        // An empty or null data body sends no Content-Length.
        NSUInteger length = data ? data->length() : 0;
        if (length != 0) request->setValue(NSString::stringWithFormat("%ju", length), "Content-Length");
        requestMessageBodySize_ = length;
        if (data) request->setHTTPBody(data);
    }
    if (requestHeader_)
        for (const auto& [name, value] : *requestHeader_) request->setValue(value.description(), name);

    // A non-empty buffer from the previous exchange is replaced rather than cleared, so data
    // already handed out stays intact.
    if (receivedData_->length() != 0) receivedData_ = NSData::data();
    expectedDataLength_ = LWHTTPRequestUnknownSize;
    headerSeen_ = false;
    bytesWritten_ = 0;
    startScheme_ = scheme;
    // The receiver is created before the connection so its callbacks are routed. If no connection
    // results, the receiver is dropped again.
    receiver_ = std::make_shared<Receiver>(self<LWHTTPRequest>());
    connection_ = NSURLConnection::initWithRequest(request, receiver_, false);
    if (!connection_) {
        receiver_.reset();
        return false;
    }
    auto keepAlive = self<LWHTTPRequest>();  // a delegate may drop its last reference during the wait
    connection_->start();

    // The upload tracker starts even without a body; the download tracker replaces it when the
    // response arrives.
    lastSentBytes_ = 0;
    lastSentDataUpdateTime_ = vb::Clock::now();
    requestMessageBodyTracker_ = startTracker(&LWHTTPRequest::uploadTick);

    // In wait mode the current run loop is spun until cleanUp ends the exchange, so the callbacks
    // and timers run inside this call.
    if (shouldWaitUntilDone_) {
        auto loop = NSRunLoop::currentRunLoop();
        while (isRunning()) loop->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::distantFuture());
    }
    return true;
}

// A repeating one-second timer whose first fire is immediate. It holds only a weak reference and
// invalidates itself once the request is gone. It runs in common modes so it also fires while
// start spins the default mode.
std::shared_ptr<NSTimer> LWHTTPRequest::startTracker(void (LWHTTPRequest::*tick)(NSTimer&)) {
    std::weak_ptr<LWHTTPRequest> weak = self<LWHTTPRequest>();
    auto timer = NSTimer::timerWithTimeInterval(1.0, true, [weak, tick](NSTimer& t) {
        if (auto me = weak.lock()) (me.get()->*tick)(t);
        else t.invalidate();
    });
    timer->setFireDate(NSDate::date());
    NSRunLoop::currentRunLoop()->addTimer(timer, NSRunLoopCommonModes);
    return timer;
}

// The connection and receiver are detached before the cancel, so any callback raised during the
// cancel finds no current owner. All counters and sizes return to their idle values.
void LWHTTPRequest::cleanUp() {
    auto connection = std::exchange(connection_, nullptr);
    receiver_.reset();
    if (connection) connection->cancel();
    if (receivedDataTracker_) std::exchange(receivedDataTracker_, nullptr)->invalidate();
    if (requestMessageBodyTracker_) std::exchange(requestMessageBodyTracker_, nullptr)->invalidate();
    requestMessageBodySize_ = 0;
    expectedDataLength_ = LWHTTPRequestUnknownSize;
    lastReceivedDataUpdateTime_ = lastSentDataUpdateTime_ = 0;
    lastReceivedBytes_ = lastSentBytes_ = bytesWritten_ = 0;
}

void LWHTTPRequest::cancel() {
    cleanUp();
    if (auto d = delegate()) d->httpRequestDidCancel(*this);
}

void LWHTTPRequest::cancelWithoutDelegateMessage() { cleanUp(); }

// Only a redirect from https to http is refused; the exchange is cleaned up and reported as a lost
// connection. Any other redirect proceeds.
bool LWHTTPRequest::refuseRedirect(const NSURLRequest& proposed, const std::shared_ptr<NSURLResponse>&) {
    // Never from https down to plain http: the body and the signed arguments would go out in the clear.
    std::string target = proposed.URL() ? NSString::lowercaseString(proposed.URL()->scheme()) : "";
    if (startScheme_ != "https" || target != "http") return false;
    NSLog("HTTP request: redirect from https to %@ refused", proposed.URL()->absoluteString());
    auto keep = self<LWHTTPRequest>();
    cleanUp();
    if (auto d = delegate()) d->didFailWithError(*this, LWHTTPRequestConnectionLostError);
    return true;
}

// Only the first response counts. The delegate first sees the upload as complete, with sent equal
// to total at bytesWritten_, and the upload tracker stops. If the delegate's status callback ends
// or restarts the exchange, no download tracker is started for the old one.
void LWHTTPRequest::handleResponse(const std::shared_ptr<NSURLResponse>& response) {
    if (headerSeen_) return;
    headerSeen_ = true;
    auto keep = self<LWHTTPRequest>();
    if (auto d = delegate()) d->sentBytes(*this, bytesWritten_, bytesWritten_);
    if (requestMessageBodyTracker_) std::exchange(requestMessageBodyTracker_, nullptr)->invalidate();

    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    long long expected = response->expectedContentLength();
    // A missing or unreadable length is unknown, never 0.
    expectedDataLength_ = expected < 0 ? LWHTTPRequestUnknownSize : static_cast<NSUInteger>(expected);
    receivedContentType_ = http ? http->valueForHTTPHeaderField("Content-Type") : std::nullopt;
    auto connection = connection_;
    if (auto d = delegate())
        d->didReceiveStatusCode(*this, http ? static_cast<NSUInteger>(http->statusCode()) : 0, response->URL(), http);
    if (connection_ != connection || !connection_) return;  // the delegate stopped or restarted the exchange
    lastReceivedBytes_ = 0;
    lastReceivedDataUpdateTime_ = vb::Clock::now();
    receivedDataTracker_ = startTracker(&LWHTTPRequest::downloadTick);
}

// Example: 40000 bytes with the default 16384-byte buffer reach the delegate as 16384, 16384 and
// 7232. If the delegate accepts a piece through writeReceivedBytes, it keeps that piece and only
// the counter grows. Otherwise the piece is appended and receivedBytes reports the buffered total.
// Each piece resets the download idle clock, and the loop stops if the delegate ends or restarts
// the exchange.
void LWHTTPRequest::handleData(const NSData& data) {
    auto keep = self<LWHTTPRequest>();
    auto connection = connection_;
    NSUInteger offset = 0;
    // Pieces reach the delegate in reads of at most the read buffer's size.
    while (offset < data.length() && connection_ == connection && connection_) {
        NSUInteger n = std::min<NSUInteger>(readBuffer_.size(), data.length() - offset);
        std::memcpy(readBuffer_.data(), data.bytes() + offset, n);
        offset += n;
        auto d = delegate();
        if (d && d->writeReceivedBytes(*this, readBuffer_.data(), n, expectedDataLength_)) {
            lastReceivedBytes_ += n;
        } else {
            receivedData_->appendBytes(readBuffer_.data(), n);
            lastReceivedBytes_ = receivedData_->length();
            if (d) d->receivedBytes(*this, lastReceivedBytes_, expectedDataLength_);
        }
        lastReceivedDataUpdateTime_ = vb::Clock::now();
    }
}

// Zero or negative totals are ignored, so such a report never resets the count.
void LWHTTPRequest::handleSent(NSInteger totalBytesWritten) {
    if (totalBytesWritten > 0) bytesWritten_ = static_cast<NSUInteger>(totalBytesWritten);
}

void LWHTTPRequest::handleFinish() {
    auto keep = self<LWHTTPRequest>();
    cleanUp();
    if (auto d = delegate()) d->httpRequestDidComplete(*this);
}

void LWHTTPRequest::handleFailure() {
    auto keep = self<LWHTTPRequest>();
    cleanUp();
    if (auto d = delegate()) d->didFailWithError(*this, LWHTTPRequestConnectionLostError);
}

// A fire from a replaced timer is ignored. Growth in bytes written reports progress and resets the
// idle clock; with an interval of 30, a body stalled for over 30 seconds times out. After the last
// byte is sent, this tracker keeps running until a response arrives, so a reply slower than the
// interval also times out here.
void LWHTTPRequest::uploadTick(NSTimer& timer) {
    if (requestMessageBodyTracker_.get() != &timer) return;
    double now = vb::Clock::now();
    if (bytesWritten_ > lastSentBytes_) {
        lastSentBytes_ = bytesWritten_;
        lastSentDataUpdateTime_ = now;
        if (auto d = delegate()) d->sentBytes(*this, lastSentBytes_, requestMessageBodySize_);
    } else if (now - lastSentDataUpdateTime_ > timeoutInterval_) {
        timer.invalidate();
        timeOut();
    }
}

// Times out when no data has arrived for longer than timeoutInterval_ since the response or the
// last piece.
void LWHTTPRequest::downloadTick(NSTimer& timer) {
    if (receivedDataTracker_.get() != &timer) return;
    if (vb::Clock::now() - lastReceivedDataUpdateTime_ > timeoutInterval_) {
        timer.invalidate();
        timeOut();
    }
}

// Timeouts go through cleanUp and reach the delegate as the timeout error.
void LWHTTPRequest::timeOut() {
    auto keep = self<LWHTTPRequest>();
    cleanUp();
    if (auto d = delegate()) d->didFailWithError(*this, LWHTTPRequestTimeoutError);
}

// Encodes names and values in the dictionary's iteration order, joined with &, as form body bytes.
std::shared_ptr<NSData> dataAsWWWURLEncodedFormFromDictionary(const NSDictionary& dictionary) {
    std::string text;
    bool first = true;
    for (const auto& [name, value] : dictionary) {
        text += NSString::stringWithFormat(first ? "%@=%@" : "&%@=%@", NSString::stringByAddingPercentEscapes(name),
                                           NSString::stringByAddingPercentEscapes(value.description()));
        first = false;
    }
    return NSData::dataWithBytes(text.data(), text.size());
}
