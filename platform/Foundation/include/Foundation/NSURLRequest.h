// Requests: URL, method, headers, body, idle time-out, cache policy and cookie handling. Read-only here;
// NSMutableURLRequest sets them.
//
//   auto request = NSURLRequest::requestWithURL(url);
//   std::optional<std::string> accept = request->valueForHTTPHeaderField("Accept");
//   auto edited = request->mutableCopy();  edited->setHTTPMethod("POST");
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSInputStream.h"
#include "Foundation/NSURL.h"

enum NSURLRequestCachePolicy : NSUInteger {
    NSURLRequestUseProtocolCachePolicy = 0,         // a GET found in the shared URL cache is answered from it
    NSURLRequestReloadIgnoringLocalCacheData = 1,   // always the network
};

// Seconds without any progress after which a load fails with NSURLErrorTimedOut.
inline constexpr NSTimeInterval NSURLRequestDefaultTimeoutInterval = 60.0;

namespace vb {
// What an answer may take when its request sets no budget of its own (see responseLengthLimit()).
inline constexpr long long kURLResponseLengthBudget = 64LL << 20;
inline constexpr NSTimeInterval kURLResponseTimeBudget = 600.0;
}  // namespace vb

class NSMutableURLRequest;

class NSURLRequest : public NSObject {
public:
    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<NSURL> url);
    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                        NSTimeInterval timeoutInterval);

    // May be null: a connection for such a request fails with NSURLErrorUnsupportedURL.
    const std::shared_ptr<NSURL>& URL() const { return url_; }
    const std::string& HTTPMethod() const { return method_; }
    // Header fields in the order first set; names compare without case.
    const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
    const std::shared_ptr<NSData>& HTTPBody() const { return body_; }
    // A body read from a stream while it is sent (on the loading thread), instead of HTTPBody. Its length
    // is the request's "Content-Length" field; without one it goes out chunked. A stream is read once, so
    // a redirect that would send the body again fails the load.
    const std::shared_ptr<NSInputStream>& HTTPBodyStream() const { return bodyStream_; }
    // An idle interval: the load fails when nothing arrives or leaves for this long (0 or less: the default).
    NSTimeInterval timeoutInterval() const { return timeout_; }
    // The answer's budget (0 or less: vb::kURLResponseLengthBudget and vb::kURLResponseTimeBudget), which
    // the idle interval alone cannot give: a body longer than responseLengthLimit() bytes fails the load
    // with NSURLErrorDataLengthExceedsMaximum (at once when its Content-Length says so), and an answer
    // still arriving responseTimeLimit() seconds after its first line fails with NSURLErrorTimedOut,
    // however steadily it trickles in.
    long long responseLengthLimit() const { return responseLengthLimit_; }
    NSTimeInterval responseTimeLimit() const { return responseTimeLimit_; }
    NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    // Accepted for the callers that set it; connections are reused, never pipelined.
    bool HTTPShouldUsePipelining() const { return pipelining_; }

    std::shared_ptr<NSURLRequest> copy() const;
    std::shared_ptr<NSMutableURLRequest> mutableCopy() const;

    std::string description() const override;

protected:
    std::shared_ptr<NSURL> url_;
    std::string method_ = "GET";
    std::vector<std::pair<std::string, std::string>> headers_;
    std::shared_ptr<NSData> body_;
    std::shared_ptr<NSInputStream> bodyStream_;
    NSTimeInterval timeout_ = NSURLRequestDefaultTimeoutInterval;
    long long responseLengthLimit_ = 0;
    NSTimeInterval responseTimeLimit_ = 0;
    NSURLRequestCachePolicy cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
    bool handleCookies_ = true;
    bool pipelining_ = false;
};
