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
#include "Foundation/NSHTTPCookie.h"
#include "Foundation/NSURL.h"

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
