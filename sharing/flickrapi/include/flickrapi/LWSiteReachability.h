// Watches whether the network can be reached and confirms a site with an HTTP HEAD probe.
//
//   auto watcher = LWSiteReachability::init();   watcher->setDelegate(receiver);
//   watcher->startChecking();   // receiver: site(watcher, url, LWSiteReachabilityConnectionTypeWiFi) or siteIsNotAvailable
//   LWSetReachabilityFlagsSourceFactory([] { return fake; });   // tests drive the flags
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Foundation/NSTimer.h"
#include "Foundation/NSURL.h"
#include "flickrapi/LWHTTPRequest.h"

enum : uint32_t {
    kSCNetworkReachabilityFlagsReachable = 1u << 1,
    kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2,
    kSCNetworkReachabilityFlagsIsWWAN = 1u << 18,
};

// Compared by identity.
extern const char* const LWSiteReachabilityConnectionTypeWiFi;
extern const char* const LWSiteReachabilityConnectionTypeWWAN;
extern const char* const LWSiteReachabilityNotReachable;

// The reachability flags of "any network" (0.0.0.0) and their changes.
class LWReachabilityFlagsSource {
public:
    virtual ~LWReachabilityFlagsSource() = default;
    // Nullopt when the flags cannot be read.
    virtual std::optional<uint32_t> currentFlags() = 0;
    // Changes are reported through callback on the run loop of the thread that set it; null stops them.
    virtual void setCallback(std::function<void(uint32_t)> callback) = 0;
};

// Where new sources come from; the default reads the interfaces (reachable when one that is not loopback
// is up with an address) and reports no changes.
void LWSetReachabilityFlagsSourceFactory(std::function<std::shared_ptr<LWReachabilityFlagsSource>()> factory);

class LWSiteReachability;

class LWSiteReachabilityDelegate {
public:
    virtual ~LWSiteReachabilityDelegate() = default;
    // reachability:site:isAvailableOverConnectionType:
    virtual bool site(LWSiteReachability&, const std::shared_ptr<NSURL>& /*siteURL*/, const char* /*connectionType*/) {
        return false;
    }
    virtual bool siteIsNotAvailable(LWSiteReachability&, const std::shared_ptr<NSURL>& /*siteURL*/) { return false; }
};

class LWSiteReachability : public NSObject {
public:
    static std::shared_ptr<LWSiteReachability> init();
    ~LWSiteReachability() override;

    void startChecking();
    void stopChecking();
    bool isChecking() const { return source_ != nullptr; }
    NSTimeInterval timeoutInterval() const { return siteRequest_->timeoutInterval(); }
    void setTimeoutInterval(NSTimeInterval seconds) { siteRequest_->setTimeoutInterval(seconds); }
    std::shared_ptr<LWSiteReachabilityDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<LWSiteReachabilityDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<NSURL>& siteURL() const { return siteURL_; }
    void setSiteURL(std::shared_ptr<NSURL> url) { siteURL_ = std::move(url); }
    // The last status reported (one of the three constants), or null.
    const char* lastCheckStatus() const { return lastCheckStatus_; }

    static bool networkConnectivityExists();

    LWSiteReachability();

private:
    class Probe;
    void handleFlags(uint32_t flags);
    void reportNotReachable();
    void probeCompleted();

    std::weak_ptr<LWSiteReachabilityDelegate> delegate_;
    std::shared_ptr<NSURL> siteURL_;
    std::shared_ptr<LWReachabilityFlagsSource> source_;
    std::shared_ptr<LWHTTPRequest> siteRequest_;
    std::shared_ptr<Probe> probe_;
    std::shared_ptr<NSTimer> timeoutTimer_;
    const char* lastCheckStatus_ = nullptr;
    const char* probeConnectionType_ = nullptr;
};
