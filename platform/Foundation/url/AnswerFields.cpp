#include "url/AnswerFields.h"

#include <strings.h>

#include "Foundation/NSString.h"

namespace vb::url {

int effectivePort(const NSURL& url) { return url.port().value_or(url.scheme() == "https" ? 443 : 80); }

std::string originOf(const NSURL& url) {
    return NSString::lowercaseString(url.scheme()) + "://" + NSString::lowercaseString(url.host()) + ":" +
           std::to_string(effectivePort(url));
}

bool basicRealm(const std::string& field, std::string& realm) {
    // The field must start with "Basic", in any case, followed by nothing or a space, so "Bearer
    // ..." and "Basicx" answer false. The realm= search runs on a lowered copy, so "REALM=" is
    // found too.
    if (strncasecmp(field.c_str(), "Basic", 5) != 0 || (field.size() > 5 && field[5] != ' ')) return false;
    size_t r = NSString::lowercaseString(field).find("realm=");
    // Without a realm= the realm argument is left as the caller passed it.
    if (r == std::string::npos) return true;
    std::string v = field.substr(r + 6);
    // 'Basic realm="Photos"' gives Photos, and an unclosed quote takes the rest of the field.
    // 'Basic realm=x, charset=UTF-8' gives x, stopping at the first comma or space.
    if (!v.empty() && v[0] == '"') {
        size_t end = v.find('"', 1);
        realm = v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        realm = v.substr(0, v.find_first_of(", "));
    }
    return true;
}

RedirectTarget resolveRedirect(const std::shared_ptr<NSURL>& from, const std::string& location, bool wentSecure) {
    RedirectTarget target;
    target.url = NSURL::URLWithString(location, from);
    // A Location that does not parse against from leaves the verdict at Unreadable and url null.
    if (!target.url) return target;
    const std::string scheme = NSString::lowercaseString(target.url->scheme());
    // wentSecure catches an https request earlier in the load even when from itself is http, so
    // any later hop to http is a Downgrade.
    if (scheme != "http" && scheme != "https")
        target.verdict = RedirectTarget::Verdict::NotHTTP;
    else if (scheme == "http" && (wentSecure || (from && NSString::lowercaseString(from->scheme()) == "https")))
        target.verdict = RedirectTarget::Verdict::Downgrade;
    else
        target.verdict = RedirectTarget::Verdict::Follow;
    // Set whatever the verdict, and false when from is null.
    target.sameOrigin = from && originOf(*target.url) == originOf(*from);
    return target;
}

}  // namespace vb::url
