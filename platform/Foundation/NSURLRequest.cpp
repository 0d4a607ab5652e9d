// Requests and their mutable form.
#include "Foundation/NSURLRequest.h"

#include <strings.h>

#include "Foundation/NSString.h"

namespace {

template <class Fields>
auto findField(Fields& fields, const std::string& name) {
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (strcasecmp(it->first.c_str(), name.c_str()) == 0) return it;
    return fields.end();
}

template <class T>
std::shared_ptr<T> makeRequest(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy, NSTimeInterval timeout) {
    auto r = std::make_shared<T>();
    r->setURL(std::move(url));
    r->setCachePolicy(policy);
    r->setTimeoutInterval(timeout);
    return r;
}

}  // namespace

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    return NSMutableURLRequest::requestWithURL(std::move(url));
}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                           NSTimeInterval timeoutInterval) {
    return NSMutableURLRequest::requestWithURL(std::move(url), policy, timeoutInterval);
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    return requestWithURL(std::move(url), NSURLRequestUseProtocolCachePolicy, NSURLRequestDefaultTimeoutInterval);
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url,
                                                                         NSURLRequestCachePolicy policy,
                                                                         NSTimeInterval timeoutInterval) {
    return makeRequest<NSMutableURLRequest>(std::move(url), policy, timeoutInterval);
}

std::optional<std::string> NSURLRequest::valueForHTTPHeaderField(const std::string& field) const {
    auto it = findField(headers_, field);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<NSURLRequest> NSURLRequest::copy() const { return mutableCopy(); }

std::shared_ptr<NSMutableURLRequest> NSURLRequest::mutableCopy() const {
    auto r = NSMutableURLRequest::requestWithURL(url_, cachePolicy_, timeout_);
    r->setHTTPMethod(method_);
    r->setAllHTTPHeaderFields(headers_);
    r->setHTTPBody(body_ ? body_->copy() : nullptr);
    r->setHTTPBodyStream(bodyStream_);
    r->setHTTPShouldHandleCookies(handleCookies_);
    r->setHTTPShouldUsePipelining(pipelining_);
    r->setResponseLengthLimit(responseLengthLimit_);
    r->setResponseTimeLimit(responseTimeLimit_);
    return r;
}

std::string NSURLRequest::description() const {
    return NSString::stringWithFormat("<NSURLRequest: %@ %@>", method_, url_ ? url_->absoluteString() : "(null)");
}

void NSMutableURLRequest::setValue(const std::optional<std::string>& value, const std::string& field) {
    auto it = findField(headers_, field);
    if (!value) {
        if (it != headers_.end()) headers_.erase(it);
        return;
    }
    if (it != headers_.end())
        it->second = *value;
    else
        headers_.emplace_back(field, *value);
}

void NSMutableURLRequest::addValue(const std::string& value, const std::string& field) {
    auto it = findField(headers_, field);
    if (it != headers_.end())
        it->second += ", " + value;
    else
        headers_.emplace_back(field, value);
}

void NSMutableURLRequest::setAllHTTPHeaderFields(std::vector<std::pair<std::string, std::string>> fields) {
    headers_.clear();
    for (auto& [name, value] : fields) setValue(value, name);
}
