// The disk cache's index on a real SQLite file: 1,000 stores, then 1,000 look-ups answered from the entry
// cache (warm) or from SQLite (cold: an entry cache of one, so every look-up reads its row), and the
// least-recently-used trim over n rows (its self-join grows with n squared).
//
//   facebook_bench --benchmark_filter='CacheIndex'
#include "facebook/FBCacheIndex.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "facebook/FBDynamicFrameworkLoader.h"

namespace {

constexpr int kEntries = 1000;

class Folder {
public:
    Folder() {
        char tmpl[] = "/tmp/cache-index-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        path_ = tmpl;
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string key(int i) { return "https://scontent.fbcdn.net/v/photo" + std::to_string(i) + ".jpg?oh=abc&oe=def"; }

void drain(const FBCacheIndex& index) { dispatch_sync(index.databaseQueue(), [] {}); }

// Lets the index go and waits until its queue has closed the database, before the file is opened again.
void close(std::shared_ptr<FBCacheIndex>& index) {
    const auto queue = index->databaseQueue();
    index.reset();
    dispatch_sync(queue, [] {});
}

std::shared_ptr<FBCacheIndex> filledIndex(const std::string& folder) {
    auto index = FBCacheIndex::initWithCacheFolder(folder);
    if (!index) std::abort();
    index->setDiskCapacity(1ull << 40);
    auto body = NSData::dataWithString(std::string(100, 'b'));
    for (int i = 0; i < kEntries; ++i) index->storeFileForKey(key(i), body);
    drain(*index);
    return index;
}

void BM_CacheIndexStore(benchmark::State& state) {
    auto body = NSData::dataWithString(std::string(100, 'b'));
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        auto index = FBCacheIndex::initWithCacheFolder(folder.path());
        index->setDiskCapacity(1ull << 40);
        drain(*index);
        state.ResumeTiming();
        for (int i = 0; i < kEntries; ++i) index->storeFileForKey(key(i), body);
        drain(*index);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_CacheIndexStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The entry cache keeps the 500 most recent entries: each is looked up twice.
void BM_CacheIndexLookupWarm(benchmark::State& state) {
    Folder folder;
    auto index = filledIndex(folder.path());
    const int kept = static_cast<int>(index->entryCacheCountLimit());
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i) benchmark::DoNotOptimize(index->fileNameForKey(key(kEntries - 1 - i % kept)));
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_CacheIndexLookupWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A reopened index (empty entry cache): every look-up reads its row, and past 500 the evicted entries'
// new access times are written back meanwhile.
void BM_CacheIndexLookupCold(benchmark::State& state) {
    Folder folder;
    {
        auto filled = filledIndex(folder.path());
        close(filled);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto index = FBCacheIndex::initWithCacheFolder(folder.path());
        index->setDiskCapacity(1ull << 40);
        drain(*index);
        state.ResumeTiming();
        for (int i = 0; i < kEntries; ++i) benchmark::DoNotOptimize(index->fileNameForKey(key(i)));
        drain(*index);
        state.PauseTiming();
        close(index);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_CacheIndexLookupCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// n rows of 100 bytes at times 1..n and a capacity of exactly their total: one more byte trims about a
// fifth of them.
void BM_CacheIndexTrim(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        {
            sqlite3* db = nullptr;
            FBDynamicSqlite3OpenV2((folder.path() + "/cache.db").c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            std::string sql =
                "CREATE TABLE IF NOT EXISTS cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, "
                "file_size INTEGER); BEGIN;";
            for (int i = 1; i <= rows; ++i)
                sql += "INSERT INTO cache_index VALUES ('u" + std::to_string(i) + "', '" + key(i) + "', " +
                       std::to_string(i) + ", 100);";
            sql += "COMMIT;";
            FBDynamicSqlite3Exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            FBDynamicSqlite3Close(db);
        }
        auto index = FBCacheIndex::initWithCacheFolder(folder.path());
        index->setDiskCapacity(static_cast<uint64_t>(rows) * 100);
        drain(*index);
        state.ResumeTiming();
        index->storeFileForKey("one more", NSData::dataWithString("x"));
        drain(*index);
        state.PauseTiming();
        if (index->currentDiskUsage() > static_cast<uint64_t>(rows) * 80 + 1) std::abort();
        close(index);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CacheIndexTrim)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
