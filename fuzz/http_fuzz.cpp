// An answer's header block as a server sends it: the header-line reader, the response fields (type,
// charset, length) and the Set-Cookie lines turned into cookies and back into a Cookie field.
#include <Foundation/Foundation.h>

#include <cstdint>
#include <cstdlib>

#include "url/URLEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vb::url::ResponseHead head;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        if (head.addLine(text.data() + pos, end - pos) == vb::url::ResponseHead::Step::TooLarge) return 0;
        pos = end;
    }
    static const auto url = NSURL::URLWithString("https://photos.example.com/v2/upload");
    auto response = NSHTTPURLResponse::initWithURL(url, head.status, head.version, head.fields);
    response->allHeaderFields();
    response->valueForHTTPHeaderField("Set-Cookie");
    response->suggestedFilename();
    const auto cookies = NSHTTPCookie::cookiesWithResponseHeaderFields(head.fields, *url);
    for (const auto& cookie : cookies) {
        // What was accepted can be sent back: no part may break the Cookie field.
        if (cookie->name().empty() || cookie->name().find_first_of(";\r\n") != std::string::npos ||
            cookie->value().find_first_of(";\r\n") != std::string::npos)
            std::abort();
        cookie->matchesURL(*url);
        cookie->description();
    }
    NSHTTPCookie::requestHeaderFieldsWithCookies(cookies);
    return 0;
}
