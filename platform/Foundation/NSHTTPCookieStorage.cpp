// The shared cookie store.
#include "Foundation/NSHTTPCookieStorage.h"

#include <algorithm>

#include "Foundation/Clock.h"

// A function-local static, so it is created once even when first called from several threads.
std::shared_ptr<NSHTTPCookieStorage> NSHTTPCookieStorage::sharedHTTPCookieStorage() {
    static auto storage = std::make_shared<NSHTTPCookieStorage>();
    return storage;
}

// Expired cookies stay stored but are left out; the result keeps storing order.
std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookies() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    for (const auto& s : cookies_)
        if (!s.cookie->isExpired()) out.push_back(s.cookie);
    return out;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookiesForURL(const NSURL& url) const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    for (const auto& s : cookies_)
        if (s.cookie->matchesURL(url)) out.push_back(s.cookie);
    return out;
}

// A cookie's identity is its name, domain and path. Under the Never policy cookies are dropped. An
// expired cookie acts as a deletion of the stored one with the same identity.
void NSHTTPCookieStorage::setCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    std::lock_guard lock(mutex_);
    if (policy_ == NSHTTPCookieAcceptPolicyNever) return;
    auto same = [&](const Stored& s) {
        return s.cookie->name() == cookie->name() && s.cookie->domain() == cookie->domain() &&
               s.cookie->path() == cookie->path();
    };
    auto it = std::find_if(cookies_.begin(), cookies_.end(), same);
    if (cookie->isExpired()) {
        if (it != cookies_.end()) cookies_.erase(it);
        return;
    }
    if (it != cookies_.end())
        it->cookie = cookie;  // keeps its place and its first storing time
    else
        cookies_.push_back({cookie, vb::Clock::now()});
}

// Ignores the URL; each cookie goes through setCookie, taking the lock separately.
void NSHTTPCookieStorage::setCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies, const NSURL*) {
    for (const auto& c : cookies) setCookie(c);
}

void NSHTTPCookieStorage::deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    std::lock_guard lock(mutex_);
    // Matches by pointer, not by name, domain and path, so an equal but distinct object removes
    // nothing.
    std::erase_if(cookies_, [&](const Stored& s) { return s.cookie == cookie; });
}

void NSHTTPCookieStorage::removeCookiesSinceDate(NSDate date) {
    std::lock_guard lock(mutex_);
    double since = date.timeIntervalSince1970();
    // storedAt is the first storing time, so a cookie stored before date and replaced after it is
    // kept.
    std::erase_if(cookies_, [&](const Stored& s) { return s.storedAt >= since; });
}

NSHTTPCookieAcceptPolicy NSHTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void NSHTTPCookieStorage::setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}
