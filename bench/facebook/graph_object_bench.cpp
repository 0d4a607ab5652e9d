// A Graph answer of albums (about 200 bytes each; 5000 albums is about 1 MB): parsed, wrapped, and every
// album's name and owner read through graph objects. Wrapping is lazy and each value is wrapped once,
// so the time grows linearly with the answer; the plain-parse figure is the floor it is measured against.
//
//   facebook_bench --benchmark_filter='GraphAnswer'
#include "facebook/FBGraphObject.h"
#include "facebook/FBUtility.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string albumsAnswer(int64_t albums) {
    std::string text = R"({"data":[)";
    for (int64_t i = 0; i < albums; ++i) {
        if (i) text += ',';
        const std::string n = std::to_string(i);
        text += R"({"id":")" + n + R"(","name":"Album )" + n + R"(","count":)" + std::to_string(i % 97) +
                R"(,"from":{"id":"42","name":"Ann Example"},"privacy":"everyone","type":"normal",)"
                R"("created_time":"2014-09-01T10:00:00+0000","can_upload":true})";
    }
    text += R"(],"paging":{"cursors":{"before":"MA","after":"MQ"}}})";
    return text;
}

void BM_GraphAnswerParseOnly(benchmark::State& state) {
    const std::string text = albumsAnswer(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(FBUtility::simpleJSONDecode(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GraphAnswerParseOnly)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_GraphAnswerReadAllAlbumNames(benchmark::State& state) {
    const std::string text = albumsAnswer(state.range(0));
    size_t names = 0;
    for (auto _ : state) {
        const auto answer = FBGraphObject::graphObjectWrappingObject(FBUtility::simpleJSONDecode(text)).objectAs<FBGraphObject>();
        const auto albums = answer->objectForKey("data").objectAs<FBGraphObjectArray>();
        for (const Value& album : *albums) {
            const auto object = album.objectAs<FBGraphObject>();
            names += object->objectForKey("name").string()->size();
            names += object->objectForKey("from").objectAs<FBGraphObject>()->objectForKey("id").string()->size();
        }
    }
    benchmark::DoNotOptimize(names);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GraphAnswerReadAllAlbumNames)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
