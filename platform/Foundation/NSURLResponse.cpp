/*
 * Creates responses and derives a download name from the URL's last path component.
 */
#include "Foundation/NSURLResponse.h"

std::shared_ptr<NSURLResponse> NSURLResponse::initWithURL(std::shared_ptr<NSURL> url, std::string MIMEType,
                                                          long long expectedContentLength, std::string textEncodingName) {
    return std::make_shared<NSURLResponse>(std::move(url), std::move(MIMEType), expectedContentLength,
                                           std::move(textEncodingName));
}

std::string NSURLResponse::suggestedFilename() const {
    std::string name = url_ ? url_->lastPathComponent() : "";
    // No URL, an empty component or a bare "/" all fall back to "Unknown".
    return name.empty() || name == "/" ? "Unknown" : name;
}
