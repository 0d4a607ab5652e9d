/*
 * Builds mutable URL requests with a cache policy and a timeout. It edits their header list in
 * place, finding a field by name through vb::url::findField.
 */
#include "Foundation/NSMutableURLRequest.h"

#include "url/HeaderFields.h"

namespace {

template <class T>
std::shared_ptr<T> makeRequest(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy, NSTimeInterval timeout) {
    auto r = std::make_shared<T>();
    r->setURL(std::move(url));
    r->setCachePolicy(policy);
    r->setTimeoutInterval(timeout);
    return r;
}

}  // namespace

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    return requestWithURL(std::move(url), NSURLRequestUseProtocolCachePolicy, NSURLRequestDefaultTimeoutInterval);
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url,
                                                                         NSURLRequestCachePolicy policy,
                                                                         NSTimeInterval timeoutInterval) {
    return makeRequest<NSMutableURLRequest>(std::move(url), policy, timeoutInterval);
}

void NSMutableURLRequest::setValue(const std::optional<std::string>& value, const std::string& field) {
    auto it = vb::url::findField(headers_, field);
    // An empty optional removes the field found by name; if there is no such field, nothing
    // changes.
    if (!value) {
        if (it != headers_.end()) headers_.erase(it);
        return;
    }
    // An existing field keeps its place and takes the new value; a new field goes to the end.
    if (it != headers_.end())
        it->second = *value;
    else
        headers_.emplace_back(field, *value);
}

void NSMutableURLRequest::addValue(const std::string& value, const std::string& field) {
    auto it = vb::url::findField(headers_, field);
    // A repeated field joins its values with a comma: adding "b" to "a" gives "a, b".
    if (it != headers_.end())
        it->second += ", " + value;
    else
        headers_.emplace_back(field, value);
}

void NSMutableURLRequest::setAllHTTPHeaderFields(std::vector<std::pair<std::string, std::string>> fields) {
    headers_.clear();
    // Because this goes through setValue, a name given twice ends with its last value, at the
    // position of its first.
    for (auto& [name, value] : fields) setValue(value, name);
}
