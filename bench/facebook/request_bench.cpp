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
#include "facebook/FBRequest.h"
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

namespace {

// One connection of n requests: the batch body built, sent to loopback, its n-item answer parsed and
// each handler called on the main queue. The loopback service answers a prepared text, so the time is
// almost all the client's; sizes 2, 10 and 50 show how it grows.
void BM_GraphBatch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string answer = "[";
    for (int i = 0; i < count; ++i) answer += std::string(i ? "," : "") + R"({"code":200,"body":"{\"id\":\"42\"}"})";
    answer += "]";
    vb::test::FakeGraph graph;
    graph.setDefault(vb::test::GraphHost::Graph, vb::test::json(answer));
    pointAt(graph.domain());
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        int answered = 0;
        auto connection = FBRequestConnection::init();
        for (int i = 0; i < count; ++i)
            connection->addRequest(FBRequest::requestForGraphPath("me"), [&](auto, const Value& result, auto error) {
                answered += !error && result["id"] == Value("42");
            });
        connection->start();
        if (!pump([&] { return answered == count; })) {
            state.SkipWithError("the batch was not answered");
            return;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["us_per_request"] = seconds * 1e6 / (static_cast<double>(state.iterations()) * count);
}
BENCHMARK(BM_GraphBatch)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
