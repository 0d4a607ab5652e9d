/*
 * Decides whether a probe site can be reached and tells the delegate when that answer changes. A
 * flags source, from an installed factory or else the host's network interfaces, gives the network
 * state. Reachable flags start a HEAD request to the site: its completion reports the connection
 * type, and its failure reports the site not available. If the source gives no state at start, a
 * timer reports not available after timeoutInterval(). lastCheckStatus_ holds the last reported
 * constant, compared by pointer, so each state reaches the delegate once until stopChecking clears
 * it.
 */
#include "flickrapi/LWSiteReachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <mutex>

#include "Foundation/NSRunLoop.h"

const char* const LWSiteReachabilityConnectionTypeWiFi = "LWSiteReachabilityConnectionTypeWiFi";
const char* const LWSiteReachabilityConnectionTypeWWAN = "LWSiteReachabilityConnectionTypeWWAN";
const char* const LWSiteReachabilityNotReachable = "LWSiteReachabilityNotReachable";

namespace {

// The probe site (a configuration value).
constexpr const char* kDefaultSiteURL = "https://www.example.com/";
constexpr NSTimeInterval kSiteRequestTimeout = 15.0;

// The default source counts as reachable when any interface that is up and not loopback has an
// IPv4 or IPv6 address. It never sets the WWAN bit, so every network counts as Wi-Fi. It drops its
// callback, so changes are seen only by a new startChecking.
class InterfaceFlagsSource : public LWReachabilityFlagsSource {
public:
    std::optional<uint32_t> currentFlags() override {
        ifaddrs* list = nullptr;
        // A failed interface query gives no flags, and startChecking answers that with the
        // time-out timer.
        if (getifaddrs(&list) != 0) return std::nullopt;
        uint32_t flags = 0;
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
            int family = i->ifa_addr->sa_family;
            if (family == AF_INET || family == AF_INET6) flags = kSCNetworkReachabilityFlagsReachable;
        }
        freeifaddrs(list);
        return flags;
    }
    void setCallback(std::function<void(uint32_t)>) override {}
};

// Guards the factory so it can be installed while sources are being made.
std::mutex factoryMutex;
std::function<std::shared_ptr<LWReachabilityFlagsSource>()> sourceFactory;

std::shared_ptr<LWReachabilityFlagsSource> makeSource() {
    std::lock_guard lock(factoryMutex);
    if (sourceFactory) return sourceFactory();
    return std::make_shared<InterfaceFlagsSource>();
}

}  // namespace

void LWSetReachabilityFlagsSourceFactory(std::function<std::shared_ptr<LWReachabilityFlagsSource>()> factory) {
    std::lock_guard lock(factoryMutex);
    sourceFactory = std::move(factory);
}

// The HEAD probe's receiver: completion (any status) means available, failure means not.
class LWSiteReachability::Probe : public LWHTTPRequestDelegate {
public:
    // Holds the owner weakly so the probe does not keep it alive; a result that arrives after the
    // owner is gone is dropped.
    explicit Probe(std::weak_ptr<LWSiteReachability> owner) : owner_(std::move(owner)) {}
    bool httpRequestDidComplete(LWHTTPRequest&) override {
        if (auto o = owner_.lock()) o->probeCompleted();
        return true;
    }
    bool didFailWithError(LWHTTPRequest&, const std::string&) override {
        if (auto o = owner_.lock()) o->reportNotReachable();
        return true;
    }

private:
    std::weak_ptr<LWSiteReachability> owner_;
};

std::shared_ptr<LWSiteReachability> LWSiteReachability::init() {
    auto r = std::make_shared<LWSiteReachability>();
    // The probe needs a shared_ptr to the new object, so it is wired here and not in the
    // constructor.
    r->probe_ = std::make_shared<Probe>(r);
    r->siteRequest_->setDelegate(r->probe_);
    return r;
}

LWSiteReachability::LWSiteReachability() : siteURL_(NSURL::URLWithString(kDefaultSiteURL)), siteRequest_(LWHTTPRequest::init()) {
    siteRequest_->setTimeoutInterval(kSiteRequestTimeout);
}

LWSiteReachability::~LWSiteReachability() {
    siteRequest_->setDelegate(nullptr);
    siteRequest_->cancelWithoutDelegateMessage();
    if (timeoutTimer_) timeoutTimer_->invalidate();
    if (source_) source_->setCallback(nullptr);
}

void LWSiteReachability::startChecking() {
    // Restarting drops any earlier source, timer, request and last status, so the first state
    // found is reported again.
    stopChecking();
    source_ = makeSource();
    std::optional<uint32_t> flags = source_->currentFlags();
    if (flags) handleFlags(*flags);
    std::weak_ptr<LWSiteReachability> weak = self<LWSiteReachability>();
    if (source_)
        source_->setCallback([weak](uint32_t f) {
            if (auto me = weak.lock(); me && me->source_) me->handleFlags(f);
        });
    // The timer runs only when the source gave no state; if flags arrive first, handleFlags
    // cancels it.
    if (!flags) {
        timeoutTimer_ = NSTimer::timerWithTimeInterval(timeoutInterval(), false, [weak](NSTimer&) {
            if (auto me = weak.lock()) me->reportNotReachable();
        });
        NSRunLoop::currentRunLoop()->addTimer(timeoutTimer_, NSRunLoopCommonModes);
    }
}

void LWSiteReachability::stopChecking() {
    siteRequest_->cancelWithoutDelegateMessage();
    if (timeoutTimer_) std::exchange(timeoutTimer_, nullptr)->invalidate();
    if (source_) std::exchange(source_, nullptr)->setCallback(nullptr);
    lastCheckStatus_ = nullptr;
}

void LWSiteReachability::handleFlags(uint32_t flags) {
    if (timeoutTimer_) std::exchange(timeoutTimer_, nullptr)->invalidate();
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) return reportNotReachable();
    // For example, Reachable|IsWWAN reports WWAN, and Reachable alone reports WiFi.
    const char* type = (flags & kSCNetworkReachabilityFlagsIsWWAN) ? LWSiteReachabilityConnectionTypeWWAN
                                                                   : LWSiteReachabilityConnectionTypeWiFi;
    if (siteURL_) {
        // A newer state replaces any probe in flight without a delegate message, and the type
        // waits in probeConnectionType_ until the probe completes.
        siteRequest_->cancelWithoutDelegateMessage();
        probeConnectionType_ = type;
        siteRequest_->setSessionInfo(type);
        if (!siteRequest_->performMethod("HEAD", siteURL_, std::shared_ptr<NSData>())) reportNotReachable();
        return;
    }
    // Without a probe site the flags decide alone: a reachable network is never reported as unreachable.
    if (type == lastCheckStatus_ || (flags & kSCNetworkReachabilityFlagsConnectionRequired)) return;
    lastCheckStatus_ = type;
    if (auto d = delegate()) d->site(*this, siteURL_, type);
}

void LWSiteReachability::reportNotReachable() {
    // A time-out, a failed probe or unreachable flags notify the delegate only once, until another
    // status is reported or checking stops.
    if (lastCheckStatus_ == LWSiteReachabilityNotReachable) return;
    lastCheckStatus_ = LWSiteReachabilityNotReachable;
    if (auto d = delegate()) d->siteIsNotAvailable(*this, siteURL_);
}

void LWSiteReachability::probeCompleted() {
    const char* type = probeConnectionType_;
    // A null type means no probe has been started yet.
    if (!type || type == lastCheckStatus_) return;
    lastCheckStatus_ = type;
    if (auto d = delegate()) d->site(*this, siteURL_, type);
}

bool LWSiteReachability::networkConnectivityExists() {
    // Makes a one-off source with no callback or timer; getting no flags counts as no
    // connectivity.
    auto flags = makeSource()->currentFlags();
    return flags && (*flags & kSCNetworkReachabilityFlagsReachable);
}
