// Reachability from scripted flags, confirmed by a HEAD probe to the loopback server.
#include <gtest/gtest.h>

#include "flickrapi/LWSiteReachability.h"
#include "support/LoopbackServer.h"
#include "transport_fixtures.h"

using namespace flickrapi_test;

namespace {

// Scripted flags source: currentFlags answers whatever is held, and an empty optional stands for
// flags that cannot be read; change stores the new flags before calling the registered callback
// synchronously, so reports that need no probe can be checked straight after it returns.
class FakeFlags : public LWReachabilityFlagsSource {
public:
    std::optional<uint32_t> flags;
    std::function<void(uint32_t)> callback;
    std::optional<uint32_t> currentFlags() override { return flags; }
    void setCallback(std::function<void(uint32_t)> c) override { callback = std::move(c); }
    void change(uint32_t f) {
        flags = f;
        if (callback) callback(f);
    }
};

// Records each delegate report as its type string, in arrival order, so tests can compare the
// whole sequence and count repeats.
class Watcher : public LWSiteReachabilityDelegate {
public:
    std::vector<std::string> reports;
    bool site(LWSiteReachability&, const std::shared_ptr<NSURL>&, const char* type) override {
        reports.push_back(type);
        return true;
    }
    bool siteIsNotAvailable(LWSiteReachability&, const std::shared_ptr<NSURL>&) override {
        reports.push_back(LWSiteReachabilityNotReachable);
        return true;
    }
};

class ReachabilityTest : public ::testing::Test {
protected:
    // Real time is used because the probe travels through the loopback server and the timeout must
    // actually elapse; the factory returns this fixture's fake, and TearDown clears it so no later
    // test calls back into a destroyed fixture.
    void SetUp() override {
        vb::Clock::useReal();
        LWSetReachabilityFlagsSourceFactory([this] { return flags; });
        reachability->setDelegate(watcher);
        reachability->setSiteURL(NSURL::URLWithString(server.url("/probe")));
        server.route("/probe", vb::test::Reply::text("", 404));  // any status counts as available
    }
    void TearDown() override { LWSetReachabilityFlagsSourceFactory(nullptr); }

    vb::test::LoopbackServer server;
    std::shared_ptr<FakeFlags> flags = std::make_shared<FakeFlags>();
    // Built before SetUp installs the factory, so the fake can only be in use if the flags source
    // is taken after construction.
    std::shared_ptr<LWSiteReachability> reachability = LWSiteReachability::init();
    std::shared_ptr<Watcher> watcher = std::make_shared<Watcher>();
};

TEST_F(ReachabilityTest, FlagsThenProbeDecideAndEachStatusIsReportedOnce) {
    // Reachable plus WWAN with a probe site set: the WWAN report waits for the HEAD probe to
    // answer, hence the pumping.
    flags->flags = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
    reachability->startChecking();
    EXPECT_TRUE(reachability->isChecking());
    ASSERT_TRUE(pumpUntil([&] { return !watcher->reports.empty(); }));
    EXPECT_EQ(watcher->reports, std::vector<std::string>{LWSiteReachabilityConnectionTypeWWAN});
    EXPECT_EQ(server.requests().at(0).method, "HEAD");

    // Going unreachable needs no probe and is reported at once; the second identical change adds
    // nothing, which leaves two reports.
    flags->change(0);
    flags->change(0);
    EXPECT_EQ(watcher->reports.back(), LWSiteReachabilityNotReachable);
    EXPECT_EQ(watcher->reports.size(), 2u) << "not reachable is reported once";

    // Reachable without the WWAN bit is reported as WiFi, again only after a fresh probe.
    flags->change(kSCNetworkReachabilityFlagsReachable);
    ASSERT_TRUE(pumpUntil([&] { return watcher->reports.size() == 3; }));
    EXPECT_EQ(watcher->reports.back(), LWSiteReachabilityConnectionTypeWiFi);

    // A probe that fails reports the site as not available.
    reachability->setSiteURL(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(vb::test::closedLoopbackPort()) + "/"));
    // The flags match the previous change, yet a new probe runs; because it fails, the reported
    // status moves from WiFi to not reachable.
    flags->change(kSCNetworkReachabilityFlagsReachable);
    ASSERT_TRUE(pumpUntil([&] { return watcher->reports.size() == 4; }));
    EXPECT_EQ(watcher->reports.back(), LWSiteReachabilityNotReachable);

    reachability->stopChecking();
    EXPECT_FALSE(reachability->isChecking());
    // Stopping clears the callback registered with the flags source.
    EXPECT_FALSE(flags->callback);
}

TEST_F(ReachabilityTest, WithoutAProbeSiteTheFlagsDecideAlone) {
    reachability->setSiteURL(nullptr);
    flags->flags = kSCNetworkReachabilityFlagsReachable;
    reachability->startChecking();
    flags->change(kSCNetworkReachabilityFlagsReachable);  // the same status again: nothing new
    flags->change(kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN |
                  kSCNetworkReachabilityFlagsConnectionRequired);  // not yet usable: nothing
    // The single WiFi report comes from startChecking reading the current flags, since neither
    // later change altered the usable status.
    EXPECT_EQ(watcher->reports, std::vector<std::string>{LWSiteReachabilityConnectionTypeWiFi});
    flags->change(0);
    EXPECT_EQ(watcher->reports.back(), LWSiteReachabilityNotReachable);
    EXPECT_TRUE(server.requests().empty());
}

// With no readable flags, nothing is reported at start; not reachable follows once the 0.2 s
// timeout passes, and pumping allows up to 3 s for it.
TEST_F(ReachabilityTest, UnreadableFlagsReportNotReachableAfterTheTimeOut) {
    flags->flags.reset();
    reachability->setTimeoutInterval(0.2);
    reachability->startChecking();
    EXPECT_TRUE(watcher->reports.empty());
    ASSERT_TRUE(pumpUntil([&] { return !watcher->reports.empty(); }, 3));
    EXPECT_EQ(watcher->reports, std::vector<std::string>{LWSiteReachabilityNotReachable});

    flags->flags = kSCNetworkReachabilityFlagsReachable;
    // The static check reads the factory's current flags on each call: reachable gives true, and 0
    // gives false.
    EXPECT_TRUE(LWSiteReachability::networkConnectivityExists());
    flags->flags = 0;
    EXPECT_FALSE(LWSiteReachability::networkConnectivityExists());
}

}  // namespace
