// What URL loading reads from an answer's fields to decide its next step: the realm of a Basic
// challenge and where a redirect leads (and whether it may be followed).
#pragma once

#include <memory>
#include <string>

#include "Foundation/NSURL.h"

namespace vb::url {

// The URL's port, else the scheme's (443 for https, 80 otherwise).
int effectivePort(const NSURL& url);
// "https://host:443": scheme, host (both lower case) and the effective port.
std::string originOf(const NSURL& url);

// A WWW-Authenticate field naming the Basic scheme first: true, with realm set to its realm ("" when it
// names none). Only the field's first challenge counts.
bool basicRealm(const std::string& field, std::string& realm);

// Where a redirect's Location leads from the URL that answered it.
struct RedirectTarget {
    enum class Verdict {
        Follow,
        Unreadable,  // no URL: the redirect answer is the final answer
        NotHTTP,     // another scheme (file, ftp, ...)
        Downgrade,   // plain http after https
    };
    Verdict verdict = Verdict::Unreadable;
    std::shared_ptr<NSURL> url;
    bool sameOrigin = false;  // same scheme, host and port as the URL that answered
};
// wentSecure: some earlier request of the same load went over https.
RedirectTarget resolveRedirect(const std::shared_ptr<NSURL>& from, const std::string& location, bool wentSecure);

}  // namespace vb::url
