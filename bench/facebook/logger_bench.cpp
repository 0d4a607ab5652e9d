// The logger's emit: a 10 kB entry through the replacement table (n registered tokens, a few of them
// present in the entry), written to a sink that drops it.
//
//   facebook_bench --benchmark_filter='LoggerEmit'
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"

#include <benchmark/benchmark.h>

#include "Foundation/NSLog.h"

namespace {

void BM_LoggerEmit10kB(benchmark::State& state) {
    const auto tokens = state.range(0);
    FBLogger::resetForTesting();
    FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBRequests});
    for (int64_t i = 0; i < tokens; ++i)
        FBLogger::registerStringToReplace("EAAtoken" + std::to_string(i) + "xyz", "ACCESS_TOKEN_REMOVED");
    std::string entry;
    for (int line = 0; entry.size() < 10000; ++line)
        entry += "  URL:\thttps://graph.invalid/v2.1/me?access_token=EAAtoken" + std::to_string(line % 8) +
                 "xyz&format=json&sdk=ios\n";
    entry.resize(10000);
    auto previous = vb::setLogSink([](const std::string&) {});
    auto logger = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
    for (auto _ : state) {
        logger->setContents(entry);
        logger->emitToNSLog();
    }
    vb::setLogSink(previous);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(entry.size()));
    FBLogger::resetForTesting();
    FBSettings::resetForTesting();
}
BENCHMARK(BM_LoggerEmit10kB)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
