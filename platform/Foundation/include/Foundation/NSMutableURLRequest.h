// A request whose URL, method, header fields, body and limits may be set.
//
//   auto request = NSMutableURLRequest::requestWithURL(url, NSURLRequestReloadIgnoringLocalCacheData, 15.0);
//   request->setValue("image/webp,image/*;q=0.8", "Accept");   // nullopt removes the field
//   request->setHTTPShouldHandleCookies(false);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSURLRequest.h"

class NSMutableURLRequest : public NSURLRequest {
public:
    static std::shared_ptr<NSMutableURLRequest> requestWithURL(std::shared_ptr<NSURL> url);
    static std::shared_ptr<NSMutableURLRequest> requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                               NSTimeInterval timeoutInterval);

    void setURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    void setHTTPMethod(const std::string& method) { method_ = method; }
    // Replaces the field (first place kept); nullopt removes it. A name or value holding CR, LF or NUL is
    // still stored but never sent (connections drop and log it), so it cannot smuggle another header.
    void setValue(const std::optional<std::string>& value, const std::string& field);
    // Appends ", value" to an existing field, or sets it.
    void addValue(const std::string& value, const std::string& field);
    void setAllHTTPHeaderFields(std::vector<std::pair<std::string, std::string>> fields);
    // Setting a body clears a body stream, and the other way round.
    void setHTTPBody(std::shared_ptr<NSData> body) {
        body_ = std::move(body);
        if (body_) bodyStream_.reset();
    }
    void setHTTPBodyStream(std::shared_ptr<NSInputStream> stream) {
        bodyStream_ = std::move(stream);
        if (bodyStream_) body_.reset();
    }
    void setTimeoutInterval(NSTimeInterval seconds) { timeout_ = seconds; }
    void setResponseLengthLimit(long long bytes) { responseLengthLimit_ = bytes; }
    void setResponseTimeLimit(NSTimeInterval seconds) { responseTimeLimit_ = seconds; }
    void setCachePolicy(NSURLRequestCachePolicy policy) { cachePolicy_ = policy; }
    void setHTTPShouldHandleCookies(bool handle) { handleCookies_ = handle; }
    void setHTTPShouldUsePipelining(bool pipelining) { pipelining_ = pipelining; }
};
