// What the cache tests share: a direct SQLite connection to a cache.db for seeding rows and reading them
// back, a delegate that records the files it is told to write and delete, and a client whose shared data
// cache lives in the test's sandbox.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "facebook/FBCacheIndex.h"
#include "facebook/FBDataDiskCache.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook_fixture.h"

namespace vb::test {

class CacheDatabase {
public:
    explicit CacheDatabase(const std::string& path) {
        FBDynamicSqlite3OpenV2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        exec("PRAGMA busy_timeout=5000");  // an index may be closing the file just now
    }
    ~CacheDatabase() { FBDynamicSqlite3Close(db_); }
    CacheDatabase(const CacheDatabase&) = delete;
    CacheDatabase& operator=(const CacheDatabase&) = delete;

    int exec(const std::string& sql) { return FBDynamicSqlite3Exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    // Every row of a query, NULL columns as "NULL".
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        auto collect = [](void* target, int columns, char** values, char**) {
            std::vector<std::string> row;
            for (int i = 0; i < columns; ++i) row.emplace_back(values[i] ? values[i] : "NULL");
            static_cast<std::vector<std::vector<std::string>>*>(target)->push_back(std::move(row));
            return 0;
        };
        FBDynamicSqlite3Exec(db_, sql.c_str(), collect, &out, nullptr);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

class RecordingFileDelegate : public FBCacheIndexFileDelegate {
public:
    void cacheIndex(FBCacheIndex&, const std::string& name, const std::shared_ptr<NSData>&) override {
        std::lock_guard lock(mutex_);
        written_.push_back(name);
    }
    void cacheIndex(FBCacheIndex&, const std::string& name) override {
        std::lock_guard lock(mutex_);
        deleted_.push_back(name);
    }
    std::vector<std::string> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }
    std::vector<std::string> deleted() const {
        std::lock_guard lock(mutex_);
        return deleted_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> written_, deleted_;
};

class CacheTest : public FacebookTest {
protected:
    CacheTest() {
        FBDataDiskCache::resetSharedCacheForTesting();
        FBSettings::setShouldAutoPublishInstall(false);
    }
    ~CacheTest() override { FBDataDiskCache::resetSharedCacheForTesting(); }

    static void drain(const FBCacheIndex& index) { dispatch_sync(index.databaseQueue(), [] {}); }
    static std::string cacheFolder() {
        return NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front() + "/DataDiskCache";
    }
};

}  // namespace vb::test
