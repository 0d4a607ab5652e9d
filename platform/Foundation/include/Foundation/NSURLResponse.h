// Responses: what a load answered before its body. HTTP answers are NSHTTPURLResponse; a file:// answer is
// a plain NSURLResponse (no status code) whose expected length is the file's size.
//
//   if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response); http && http->statusCode() > 399) ...
//   long long expected = response->expectedContentLength();   // -1 when unknown
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSURL.h"

inline constexpr long long NSURLResponseUnknownLength = -1;

class NSURLResponse : public NSObject {
public:
    static std::shared_ptr<NSURLResponse> initWithURL(std::shared_ptr<NSURL> url, std::string MIMEType,
                                                      long long expectedContentLength, std::string textEncodingName);
    NSURLResponse(std::shared_ptr<NSURL> url, std::string MIMEType, long long expectedContentLength,
                  std::string textEncodingName)
        : url_(std::move(url)), mime_(std::move(MIMEType)), expected_(expectedContentLength),
          encoding_(std::move(textEncodingName)) {}

    const std::shared_ptr<NSURL>& URL() const { return url_; }
    // Lower case, without parameters ("text/html"); "" when the answer named none.
    const std::string& MIMEType() const { return mime_; }
    long long expectedContentLength() const { return expected_; }
    // The charset parameter as written ("utf-8"), or "".
    const std::string& textEncodingName() const { return encoding_; }
    // The last path component of the URL, or "Unknown".
    std::string suggestedFilename() const;

private:
    std::shared_ptr<NSURL> url_;
    std::string mime_;
    long long expected_;
    std::string encoding_;
};
