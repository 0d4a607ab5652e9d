// Cookies: Set-Cookie parsing (RFC 6265's attributes, no public-suffix list) and matching.
#include "Foundation/NSHTTPCookie.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>

#include "Foundation/Clock.h"
#include "Foundation/NSString.h"

namespace {

std::string trim(std::string_view s) { return NSString::stringByTrimmingWhitespace(s); }

bool hasControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The host must equal the domain or end with "." plus the domain: "a.example.com" matches
// "example.com", but "badexample.com" does not.
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// A prefix match that must end on a path boundary. Cookie path "/docs" matches "/docs" and
// "/docs/x" but not "/docsx"; "/docs/" matches "/docs/x".
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string requestPathOf(const NSURL& url) {
    std::string p = url.path();
    return p.empty() ? "/" : p;
}

// Takes the directory of the request path: "/a/b/c" gives "/a/b", while "/a" or an empty path
// gives "/".
std::string defaultPath(const NSURL& url) {
    std::string p = requestPathOf(url);
    size_t slash = p.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
}

// The first ";" part must be name=value; unknown attributes are ignored. The domain defaults to
// the lowercased request host. Once Max-Age has parsed, later Expires attributes are skipped, and
// a Max-Age after Expires overwrites it. A Max-Age of zero or less sets the expiry to time 0, so
// the cookie is already expired.
std::shared_ptr<NSHTTPCookie> parseSetCookie(const std::string& line, const NSURL& url) {
    auto parts = NSString::componentsSeparatedByString(line, ";");
    if (parts.empty()) return nullptr;
    size_t eq = parts[0].find('=');
    if (eq == std::string::npos) return nullptr;
    NSHTTPCookie::Properties p;
    p.name = trim(parts[0].substr(0, eq));
    p.value = trim(parts[0].substr(eq + 1));
    std::string host = NSString::lowercaseString(url.host());
    p.domain = host;
    p.path = defaultPath(url);
    std::optional<double> maxAge;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string attr = trim(parts[i]);
        size_t e = attr.find('=');
        std::string key = NSString::lowercaseString(trim(attr.substr(0, e)));
        std::string value = e == std::string::npos ? "" : trim(attr.substr(e + 1));
        if (key == "domain" && !value.empty()) {
            // Drops a leading dot and lowercases the domain: ".Example.com" becomes "example.com".
            if (value[0] == '.') value.erase(0, 1);
            value = NSString::lowercaseString(value);
            if (!domainMatches(host, value)) return nullptr;  // a host may not set cookies for others
            p.domain = value;
            p.hostOnly = false;
        } else if (key == "path" && !value.empty() && value[0] == '/') {
            p.path = value;
        } else if (key == "expires" && !maxAge) {
            time_t t = curl_getdate(value.c_str(), nullptr);
            if (t != -1) p.expiresDate = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(t));
        } else if (key == "max-age" && !value.empty()) {
            char* end = nullptr;
            long long seconds = std::strtoll(value.c_str(), &end, 10);
            // The whole value must parse as a number, so "10s" is ignored.
            if (end && *end == '\0') {
                maxAge = static_cast<double>(seconds);
                p.expiresDate = NSDate::dateWithTimeIntervalSince1970(seconds <= 0 ? 0.0 : vb::Clock::now() + *maxAge);
            }
        } else if (key == "secure") {
            p.secure = true;
        } else if (key == "httponly") {
            p.httpOnly = true;
        }
    }
    return NSHTTPCookie::cookieWithProperties(std::move(p));
}

}  // namespace

// Rejects an empty name, domain or path, a control character or ';' in any of the four fields, and
// '=' in the name. The value may be empty.
std::shared_ptr<NSHTTPCookie> NSHTTPCookie::cookieWithProperties(Properties p) {
    if (p.name.empty() || p.domain.empty() || p.path.empty()) return nullptr;
    for (const std::string* s : {&p.name, &p.value, &p.domain, &p.path})
        if (hasControl(*s) || s->find(';') != std::string::npos) return nullptr;
    if (p.name.find('=') != std::string::npos) return nullptr;
    return std::make_shared<NSHTTPCookie>(std::move(p));
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookie::cookiesWithResponseHeaderFields(
    const std::vector<std::pair<std::string, std::string>>& fields, const NSURL& url) {
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    // Without a host there is nothing to scope a cookie to, so no cookies are returned.
    if (url.host().empty()) return out;
    for (const auto& [name, value] : fields) {
        if (strcasecmp(name.c_str(), "Set-Cookie") != 0) continue;
        if (auto c = parseSetCookie(value, url)) out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> NSHTTPCookie::requestHeaderFieldsWithCookies(
    const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies) {
    std::vector<std::string> pairs;
    // Joins the cookies in the given order: a=1 and b=2 give the single field "Cookie: a=1; b=2",
    // and no cookies give no field.
    for (const auto& c : cookies) pairs.push_back(c->name() + "=" + c->value());
    if (pairs.empty()) return {};
    return {{"Cookie", NSString::componentsJoinedByString(pairs, "; ")}};
}

// A cookie without an expiry never expires here; an expiry equal to the current time already
// counts as expired.
bool NSHTTPCookie::isExpired() const {
    return p_.expiresDate && p_.expiresDate->timeIntervalSince1970() <= vb::Clock::now();
}

// Secure cookies need the exact scheme "https". Host-only cookies need the exact host, and the
// rest use domainMatches.
bool NSHTTPCookie::matchesURL(const NSURL& url) const {
    std::string host = NSString::lowercaseString(url.host());
    if (host.empty() || isExpired()) return false;
    if (p_.secure && url.scheme() != "https") return false;
    if (p_.hostOnly ? host != p_.domain : !domainMatches(host, p_.domain)) return false;
    return pathMatches(requestPathOf(url), p_.path);
}

std::string NSHTTPCookie::description() const {
    return NSString::stringWithFormat("<NSHTTPCookie %@=%@; domain=%@; path=%@>", p_.name, p_.value, p_.domain, p_.path);
}
