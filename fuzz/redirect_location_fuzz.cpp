// A redirect's Location resolved against the URL that answered it, as URL loading follows it: the
// input's first byte picks that URL (and whether the load went over https before), the rest is the field.
#include <Foundation/Foundation.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "url/AnswerFields.h"

using vb::url::RedirectTarget;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::shared_ptr<NSURL> bases[] = {
        NSURL::URLWithString("https://graph.example.com/v2.1/me/photos?access_token=T"),
        NSURL::URLWithString("http://127.0.0.1:8080/services/upload/"),
        NSURL::URLWithString("https://[::1]:8443/a/b/c;p?q=1#f"),
        NSURL::URLWithString("http://up.example.com"),
    };
    const auto& from = bases[data[0] % 4];
    const bool wentSecure = (data[0] & 4) != 0;
    const std::string location(reinterpret_cast<const char*>(data) + 1, size - 1);
    const RedirectTarget target = vb::url::resolveRedirect(from, location, wentSecure);
    if (!target.url) {
        if (target.verdict != RedirectTarget::Verdict::Unreadable) std::abort();
        return 0;
    }
    const std::string scheme = NSString::lowercaseString(target.url->scheme());
    const bool secureBefore = wentSecure || from->scheme() == "https";
    switch (target.verdict) {
        case RedirectTarget::Verdict::Follow:
            // Only http(s), and never plain http once the load went over https.
            if (scheme != "https" && (scheme != "http" || secureBefore)) std::abort();
            break;
        case RedirectTarget::Verdict::Downgrade:
            if (scheme != "http" || !secureBefore) std::abort();
            break;
        case RedirectTarget::Verdict::NotHTTP:
            if (scheme == "http" || scheme == "https") std::abort();
            break;
        case RedirectTarget::Verdict::Unreadable: std::abort();
    }
    if (target.sameOrigin != (vb::url::originOf(*target.url) == vb::url::originOf(*from))) std::abort();
    target.url->absoluteString();
    target.url->host();
    return 0;
}
