// App events: logging into one session from 1, 4 and 8 threads with explicit-only flushes (nothing is
// sent; the buffer is emptied now and then so that events are kept, not counted as skipped), preparing
// the send of 1,000 events (JSON of the events and the multipart body), and writing 1,000 events to
// the file and merging them back.
//
//   build/bin/facebook_bench --benchmark_filter=AppEvents
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <set>
#include <string>

#include "Foundation/NSFileManager.h"
#include "Foundation/Sandbox.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBRequestBody.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// The number of events in the filled buffer that the prepare and persist benchmarks use.
constexpr int kEvents = 1000;

// One session is built on first call, after the sandbox and settings are in place. Explicit-only
// flushing means logging never starts a send on its own, so nothing leaves the process.
std::shared_ptr<FBSession> benchSession() {
    static const auto session = [] {
        char dir[] = "/tmp/app_events_bench.XXXXXX";
        vb::Sandbox::setRoot(::mkdtemp(dir));
        FBSettings::setDefaultAppID("123");
        FBSettings::setClientToken("ct");
        FBSettings::setShouldAutoPublishInstall(false);
        FBSettings::setLoggingBehavior(std::set<std::string>{});
        FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
        return FBSession::initWithAppID("123", nullptr, "", FBSessionTokenCachingStrategy::nullCacheInstance());
    }();
    return session;
}

// Four keys per event. The exposure is `0.5 * i`, so parameters(7) carries 3.5.
std::shared_ptr<NSDictionary> parameters(int i) {
    return NSDictionary::with({{"fb_content_type", "photo"},
                               {"fb_content_id", "IMG_" + std::to_string(i)},
                               {"filter", "mono"},
                               {"exposure", 0.5 * i}});
}

// A buffer of kEvents events as logging leaves them.
std::shared_ptr<FBSessionAppEventsState> filledState() {
    auto state = std::make_shared<FBSessionAppEventsState>();
    for (int i = 0; i < kEvents; ++i) {
        auto event = parameters(i)->mutableCopy();
        event->setObject("photo_edited", "_eventName");
        event->setObject(static_cast<NSInteger>(1767225600 + i), "_logTime");
        event->setObject("no_ui", "_ui");
        event->setObject(1.0, "_valueToSum");
        // `i % 10 == 0` passes `true` for 100 of the 1,000 events: i = 0, 10, … 990.
        state->addEvent(event, i % 10 == 0);
    }
    return state;
}

void BM_AppEventsLogEvent(benchmark::State& state) {
    const auto session = benchSession();
    // Fetched once: this is the buffer that `logEvent` fills for this session, so draining it
    // below frees room for every thread.
    const auto buffer = FBAppEvents::singleton()->sessionToSendRequestTo(session)->appEventsState();
    const auto params = parameters(7);
    int64_t logged = 0;
    for (auto _ : state) {
        FBAppEvents::logEvent("photo_edited", 1.0, params, session);
        // Every thread looks every 64 events, so the buffer stays well under its cap of 1,000.
        if (++logged % 64 == 0 && buffer->getAccumulatedEventCount() >= 400) {
            // The move and the clear happen under the buffer's lock, so no other thread adds an
            // event between them.
            std::lock_guard l(buffer->lock());
            buffer->moveAccumulatedToInFlight();
            buffer->clearInFlightAndStats();
        }
    }
    state.SetItemsProcessed(logged);
    // Any skipped event means the drains did not keep up, and the timing would then include events
    // that were dropped rather than kept.
    if (buffer->numSkippedEventsDueToFullBuffer() != 0) state.SkipWithError("events were skipped, not kept");
}
BENCHMARK(BM_AppEventsLogEvent)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void BM_AppEventsPrepareFlush(benchmark::State& state) {
    benchSession();
    const auto events = filledState();
    // Moved to in-flight once, before timing. The loop only reads the in-flight events, so each
    // iteration encodes the same 1,000.
    events->moveAccumulatedToInFlight();
    for (auto _ : state) {
        const bool allImplicit = events->areAllEventsImplicit();
        const auto json = events->jsonEncodeInFlightEvents(true);
        auto params = NSDictionary::with({{"event", "CUSTOM_APP_EVENTS"}});
        FBUtility::updateParametersWithEventUsageLimitsAndBundleInfo(params, !allImplicit);
        auto body = FBRequestBody::init();
        // Every parameter value is appended as a string.
        for (const auto& [key, value] : *params) body->appendWithKey(key, *value.string(), nullptr);
        body->appendWithKey("custom_events_file", NSData::dataWithString(*json), nullptr);
        benchmark::DoNotOptimize(body->data()->length());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_AppEventsPrepareFlush)->Unit(benchmark::kMicrosecond);

void BM_AppEventsPersistAndMerge(benchmark::State& state) {
    benchSession();
    auto app = FBAppEvents::singleton();
    const auto events = filledState();
    for (auto _ : state) {
        app->persistAppEventsData(events);
        // If nothing is merged back, the benchmark stops with an error rather than timing an empty
        // merge.
        if (!app->updateAppEventsStateWithPersistedData(events)) {
            state.SkipWithError("nothing merged back");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_AppEventsPersistAndMerge)->Unit(benchmark::kMillisecond);

}  // namespace
