// Cookies: one shared in-memory store. Connections whose request handles cookies send the matching ones
// and store what Set-Cookie answers (from every hop, redirects included).
//
//   auto storage = NSHTTPCookieStorage::sharedHTTPCookieStorage();
//   for (auto& c : storage->cookiesForURL(*url)) NSLog("%@=%@", c->name(), c->value());
//   storage->removeCookiesSinceDate(NSDate::distantPast());   // empty it
#pragma once

#include <memory>
#include <mutex>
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
    // Whether a request to url should carry this cookie (domain, path, secure and expiry on the clock).
    bool matchesURL(const NSURL& url) const;
    std::string description() const override;

private:
    friend class NSHTTPCookieStorage;
    Properties p_;
};

enum NSHTTPCookieAcceptPolicy : NSUInteger {
    NSHTTPCookieAcceptPolicyAlways = 0,
    NSHTTPCookieAcceptPolicyNever = 1,
    NSHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain = 2,  // treated as Always: there are no documents
};

class NSHTTPCookieStorage : public NSObject {
public:
    static std::shared_ptr<NSHTTPCookieStorage> sharedHTTPCookieStorage();

    // Every unexpired cookie, in the order first stored.
    std::vector<std::shared_ptr<NSHTTPCookie>> cookies() const;
    std::vector<std::shared_ptr<NSHTTPCookie>> cookiesForURL(const NSURL& url) const;
    // Replaces a cookie of the same name, domain and path; an expired one deletes it.
    void setCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    void setCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies, const NSURL* url = nullptr);
    void deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    // Removes the cookies stored at or after date (distantPast: all).
    void removeCookiesSinceDate(NSDate date);
    NSHTTPCookieAcceptPolicy cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy policy);

private:
    struct Stored {
        std::shared_ptr<NSHTTPCookie> cookie;
        double storedAt;
    };
    mutable std::mutex mutex_;
    std::vector<Stored> cookies_;
    NSHTTPCookieAcceptPolicy policy_ = NSHTTPCookieAcceptPolicyAlways;
};
