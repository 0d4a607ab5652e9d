// Graph requests over loopback: 200 sequential GETs through the whole client (URL request, exchange,
// parsing, delivery on the main queue), one after the other.
//
//   build/bin/facebook_bench --benchmark_filter=Graph
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "Foundation/Foundation.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"
#include "graph_bench_support.h"
#include "support/FakeGraph.h"

namespace {

using vb::bench::Clock;
using vb::bench::pointAt;
using vb::bench::pump;

void BM_GraphSequentialGets(benchmark::State& state) {
    vb::test::FakeGraph graph;
    graph.setDefault(vb::test::GraphHost::Graph, vb::test::Reply::text(R"({"id":"42","name":"Bench"})", 200, "text/javascript"));
    pointAt(graph.domain());
    const int count = 200;
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            bool answered = false;
            const auto sent = Clock::now();
            FBRequestConnection::startWithGraphPath("me", [&](auto, const Value& result, auto error) {
                answered = !error && result["id"] == Value("42");
            });
            if (!pump([&] { return answered; })) {
                state.SkipWithError("a request was not answered");
                return;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::sort(latencies.begin(), latencies.end());
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
        state.counters["requests_per_s"] = count / seconds;
    }
}
BENCHMARK(BM_GraphSequentialGets)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
