// Making a session when a token is cached: the keychain file is read and its item unarchived as a new
// process would (the keychain forgets what it held before each construction), then the token is checked
// and loaded. Beside it, a session with nothing cached, for the ratio.
//
//   facebook_bench --benchmark_filter=Session
#include "facebook/FBSession.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Foundation/NSFileManager.h"
#include "Foundation/Sandbox.h"
#include "Security/Security.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSettings.h"

namespace {

void prepare(bool withToken) {
    static const bool sandbox = [] {
        char dir[] = "/tmp/session_bench.XXXXXX";
        vb::Sandbox::setRoot(::mkdtemp(dir));
        FBSettings::setDefaultAppID("1234");
        FBSettings::setShouldAutoPublishInstall(false);
        FBSettings::setLoggingBehavior(std::set<std::string>{});
        return true;
    }();
    (void)sandbox;
    vb::Keychain::useSandboxFile();
    auto cache = FBSessionTokenCachingStrategy::defaultInstance();
    cache->clearToken();
    if (!withToken) return;
    auto permissions = NSArray::array();
    for (int i = 0; i < 20; ++i) permissions->addObject("user_permission_" + std::to_string(i));
    cache->cacheFBAccessTokenData(FBAccessTokenData::createTokenFromString(
        std::string(200, 'E'), permissions, NSArray::with({"publish_actions"}), NSDate::distantFuture(),
        FBSessionLoginTypeSystemAccount, NSDate::date(), NSDate::date(), std::string("1234"), std::string("42")));
}

void BM_SessionFromCachedToken(benchmark::State& state) {
    prepare(true);
    for (auto _ : state) {
        vb::Keychain::useSandboxFile();
        auto session = FBSession::init();
        if (session->state() != FBSessionStateCreatedTokenLoaded)
            state.SkipWithError("the cached token was not loaded");
        benchmark::DoNotOptimize(session);
    }
}
BENCHMARK(BM_SessionFromCachedToken)->Unit(benchmark::kMicrosecond);

void BM_SessionWithNothingCached(benchmark::State& state) {
    prepare(false);
    for (auto _ : state) {
        vb::Keychain::useSandboxFile();
        auto session = FBSession::init();
        benchmark::DoNotOptimize(session);
    }
}
BENCHMARK(BM_SessionWithNothingCached)->Unit(benchmark::kMicrosecond);

}  // namespace
