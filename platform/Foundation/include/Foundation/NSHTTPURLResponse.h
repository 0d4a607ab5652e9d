// An HTTP answer: status, version and header fields, from which the MIME type, encoding and expected
// length are read.
//
//   if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response); http && http->statusCode() > 399) ...
//   auto type = http->valueForHTTPHeaderField("content-type");   // any case; repeats joined with ", "
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSURLResponse.h"

class NSHTTPURLResponse : public NSURLResponse {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Fields as received; the MIME type, encoding and expected length are read from them (Content-Length
    // counts only without a Transfer-Encoding).
    static std::shared_ptr<NSHTTPURLResponse> initWithURL(std::shared_ptr<NSURL> url, NSInteger statusCode,
                                                         std::string HTTPVersion, Fields headerFields);
    NSHTTPURLResponse(std::shared_ptr<NSURL> url, NSInteger statusCode, std::string version, Fields fields);

    NSInteger statusCode() const { return status_; }
    const std::string& HTTPVersion() const { return version_; }
    // One entry per field name in first-seen order; repeated fields joined with ", ".
    std::shared_ptr<NSDictionary> allHeaderFields() const;
    // Case-insensitive; repeated fields joined with ", ".
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
    // Every field as received, repeats apart (Set-Cookie).
    const Fields& headerFieldList() const { return fields_; }
    static std::string localizedStringForStatusCode(NSInteger statusCode);

private:
    NSInteger status_;
    std::string version_;
    Fields fields_;
};
