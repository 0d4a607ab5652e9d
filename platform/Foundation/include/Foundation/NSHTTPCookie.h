// One cookie: made from Set-Cookie fields (RFC 6265's attributes, no public-suffix list), matched
// against request URLs, and sent back as a Cookie field.
//
//   auto cookies = NSHTTPCookie::cookiesWithResponseHeaderFields(http->headerFieldList(), *url);
//   auto fields = NSHTTPCookie::requestHeaderFieldsWithCookies(cookies);   // {"Cookie", "a=1; b=2"}
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSURL.h"

class NSHTTPCookie : public NSObject {
public:
    struct Properties {
        std::string name, value, domain, path = "/";
        std::optional<NSDate> expiresDate;  // none: a session cookie
        bool secure = false, httpOnly = false;
        bool hostOnly = true;  // no Domain attribute: only the exact host gets it back
    };
    explicit NSHTTPCookie(Properties p) : p_(std::move(p)) {}
    // Null when name or domain is empty or a part holds a control character or ';'.
    static std::shared_ptr<NSHTTPCookie> cookieWithProperties(Properties properties);
    // Cookies of the Set-Cookie fields among fields, as answered for url. Unusable lines (no '=', a Domain
    // the host does not belong to, control characters) are skipped.
    static std::vector<std::shared_ptr<NSHTTPCookie>> cookiesWithResponseHeaderFields(
        const std::vector<std::pair<std::string, std::string>>& fields, const NSURL& url);
    // {"Cookie", "a=1; b=2"}, or nothing for no cookies.
    static std::vector<std::pair<std::string, std::string>> requestHeaderFieldsWithCookies(
        const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies);

    const std::string& name() const { return p_.name; }
    const std::string& value() const { return p_.value; }
    const std::string& domain() const { return p_.domain; }
    const std::string& path() const { return p_.path; }
    const std::optional<NSDate>& expiresDate() const { return p_.expiresDate; }
    bool isSessionOnly() const { return !p_.expiresDate.has_value(); }
    bool isSecure() const { return p_.secure; }
    bool isHTTPOnly() const { return p_.httpOnly; }
    // True once the expiry date has passed on the clock; a session cookie never expires.
    bool isExpired() const;
    // Whether a request to url should carry this cookie (domain, path, secure and expiry on the clock).
    bool matchesURL(const NSURL& url) const;
    std::string description() const override;

private:
    friend class NSHTTPCookieStorage;
    Properties p_;
};
