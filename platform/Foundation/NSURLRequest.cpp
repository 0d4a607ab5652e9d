/*
 * Both factories build NSMutableURLRequest objects and return them through the immutable type, so
 * copy() can simply return mutableCopy(). mutableCopy() rebuilds a request through the mutable
 * setters, one field at a time.
 */
#include "Foundation/NSURLRequest.h"

#include "Foundation/NSMutableURLRequest.h"
#include "Foundation/NSString.h"
#include "url/HeaderFields.h"

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    return NSMutableURLRequest::requestWithURL(std::move(url));
}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                           NSTimeInterval timeoutInterval) {
    return NSMutableURLRequest::requestWithURL(std::move(url), policy, timeoutInterval);
}

std::optional<std::string> NSURLRequest::valueForHTTPHeaderField(const std::string& field) const {
    auto it = vb::url::findField(headers_, field);
    // A missing header gives nullopt, so it stays distinct from a header whose value is empty.
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<NSURLRequest> NSURLRequest::copy() const { return mutableCopy(); }

std::shared_ptr<NSMutableURLRequest> NSURLRequest::mutableCopy() const {
    auto r = NSMutableURLRequest::requestWithURL(url_, cachePolicy_, timeout_);
    r->setHTTPMethod(method_);
    r->setAllHTTPHeaderFields(headers_);
    // The copy gets its own body data; a null body stays null.
    r->setHTTPBody(body_ ? body_->copy() : nullptr);
    r->setHTTPBodyStream(bodyStream_);
    r->setHTTPShouldHandleCookies(handleCookies_);
    r->setHTTPShouldUsePipelining(pipelining_);
    r->setResponseLengthLimit(responseLengthLimit_);
    r->setResponseTimeLimit(responseTimeLimit_);
    return r;
}

std::string NSURLRequest::description() const {
    // Without a URL the text shows (null) in place of the address.
    return NSString::stringWithFormat("<NSURLRequest: %@ %@>", method_, url_ ? url_->absoluteString() : "(null)");
}
