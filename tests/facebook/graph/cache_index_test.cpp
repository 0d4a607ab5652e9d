/*
 * Tests the SQLite-backed cache index and the data disk cache built over it. Helpers seed a
 * cache.db directly with the same cache_index schema the index creates and read rows back through
 * a separate connection. After each call on an index, a test drains its database queue so the
 * table and the delegate's record of written and deleted files include all queued work. The later
 * tests go through the shared FBDataDiskCache, which the fixture resets before and after each
 * test, so state does not leak between them.
 */
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSLog.h"
#include "cache_fixture.h"
#include "support/test_paths.h"

namespace {

using vb::test::CacheDatabase;
using vb::test::CacheTest;
using vb::test::RecordingFileDelegate;
using vb::test::TempDir;

// Same text as the schema the index itself creates (see the schema test), so seeded tables are
// ones the index takes as its own.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, file_size INTEGER)";

// One seeded row: time is the access time and size the file size in bytes, the figures that
// trimming and usage work from.
struct Row {
    std::string uuid, key;
    double time;
    int size;
};

// Makes a UUID-shaped name whose last group is n padded with zeros to twelve digits, so 7 gives
// one ending in 000000000007; names stay distinct and can be matched against deletions.
std::string uuidFor(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Writes through its own connection, which closes when the function returns, so the rows are on
// disk before an index opens the file.
void seed(const std::string& folder, const std::vector<Row>& rows) {
    CacheDatabase db(folder + "/cache.db");
    ASSERT_EQ(db.exec(kSchema), SQLITE_OK);
    for (const auto& r : rows)
        ASSERT_EQ(db.exec("INSERT INTO cache_index VALUES ('" + r.uuid + "', '" + r.key + "', " +
                          std::to_string(r.time) + ", " + std::to_string(r.size) + ")"),
                  SQLITE_OK);
}

// Reads keys straight from the file, so it shows only what the index has already written; call
// drain first.
std::set<std::string> keysIn(const std::string& folder) {
    std::set<std::string> keys;
    for (const auto& row : CacheDatabase(folder + "/cache.db").rows("SELECT key FROM cache_index")) keys.insert(row[0]);
    return keys;
}

// n bytes of the same letter, for calls where only the size matters.
std::shared_ptr<NSData> bytes(size_t n) { return NSData::dataWithString(std::string(n, 'x')); }

class CacheIndexTest : public CacheTest {
protected:
    // Opens an index on the test's folder and wires in the recording delegate and a 1000-byte
    // capacity; returns null untouched when the folder cannot hold a database.
    std::shared_ptr<FBCacheIndex> open() {
        auto index = FBCacheIndex::initWithCacheFolder(dir_.path());
        if (!index) return index;
        index->setDelegate(files_);
        index->setDiskCapacity(1000);
        return index;
    }
    TempDir dir_;
    std::shared_ptr<RecordingFileDelegate> files_ = std::make_shared<RecordingFileDelegate>();
};

// Each case seeds rows, stores one new entry that pushes usage over capacity, then checks the
// surviving keys, the deleted uuids, the usage and that only the new file was written.
TEST_F(CacheIndexTest, TrimFreesTheOldestEntriesDownToEightyPercentOfTheCapacity) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        uint64_t capacity;
        size_t stored;
        std::set<std::string> removed;
        uint64_t usage;
    };
    std::vector<Row> tenRows;
    for (int t = 1; t <= 10; ++t) tenRows.push_back({uuidFor(t), "k" + std::to_string(t), double(t), 100});
    // The cases expect a seeded row to go when its size plus the sizes of rows with strictly
    // earlier times is at most usage minus 80% of capacity; the new entry itself always stays.
    const std::vector<Case> cases = {
        // 1001 - 800 = 201 to free: the rows of times 1 and 2 (running totals 100, 200).
        {"ten rows and one byte", tenRows, 1000, 1, {"k1", "k2"}, 801},
        // 550 - 400 = 150 to free; equal times do not count toward each other, so both go.
        {"equal access times",
         {{uuidFor(1), "a", 1, 100}, {uuidFor(2), "b", 1, 100}, {uuidFor(3), "c", 2, 100}, {uuidFor(4), "d", 3, 100},
          {uuidFor(5), "e", 4, 100}},
         500, 50, {"a", "b"}, 350},
        // 1001 - 800 = 201 to free, but the oldest entry alone is larger: nothing goes.
        {"oldest entry too large", {{uuidFor(1), "big", 1, 900}}, 1000, 101, {}, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and delegate, so deletions from one case cannot appear in
        // another.
        TempDir folder;
        seed(folder.path(), c.rows);
        auto files = std::make_shared<RecordingFileDelegate>();
        auto index = FBCacheIndex::initWithCacheFolder(folder.path());
        ASSERT_TRUE(index);
        index->setDelegate(files);
        index->setDiskCapacity(c.capacity);
        // The name returned here is the only file the delegate may be asked to write; the seeded
        // rows have no bodies to rewrite.
        const std::string name = index->storeFileForKey("new", bytes(c.stored));
        drain(*index);

        EXPECT_EQ(index->currentDiskUsage(), c.usage);
        std::set<std::string> expectedKeys{"new"};
        std::set<std::string> expectedDeleted;
        for (const auto& r : c.rows) {
            if (c.removed.count(r.key))
                expectedDeleted.insert(r.uuid);
            else
                expectedKeys.insert(r.key);
        }
        EXPECT_EQ(keysIn(folder.path()), expectedKeys);
        const auto deleted = files->deleted();
        EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()), expectedDeleted);
        EXPECT_EQ(files->written(), std::vector<std::string>{name});
        // No table named trimmed may remain in the database once the trim is done.
        EXPECT_TRUE(CacheDatabase(folder.path() + "/cache.db")
                        .rows("SELECT name FROM sqlite_master WHERE name = 'trimmed'")
                        .empty());
    }
}

TEST_F(CacheIndexTest, OverwritingAKeyKeepsOneRowTheNewFileAndTheRightUsage) {
    auto index = open();
    ASSERT_TRUE(index);
    // A large capacity keeps trimming out of the way, so only the overwrite changes usage and
    // files.
    index->setDiskCapacity(10000);
    const std::string first = index->storeFileForKey("k", bytes(100));
    drain(*index);
    ASSERT_EQ(index->fileNameForKey("k"), first);  // the entry is now dirty
    auto stale = index->_entryForKey("k");
    // Moves the test clock so the second store has a later time than the first.
    advance(5);
    const std::string second = index->storeFileForKey("k", bytes(40));
    drain(*index);

    CacheDatabase db(dir_.path() + "/cache.db");
    EXPECT_EQ(db.rows("SELECT uuid, file_size FROM cache_index"),
              (std::vector<std::vector<std::string>>{{second, "40"}}));
    EXPECT_EQ(index->currentDiskUsage(), 40u);
    // The first file is deleted once, when the key is overwritten.
    EXPECT_EQ(files_->deleted(), std::vector<std::string>{first});

    // The replaced entry, still dirty, must not point the row back at its deleted file when evicted late.
    ASSERT_TRUE(stale->isDirty());
    NSCache unused;
    // Hands the stale entry to the index's cache callback as a late eviction would; the row must
    // keep naming the second file, and no further delete may follow.
    index->cache(unused, Value(stale));
    drain(*index);
    EXPECT_EQ(db.rows("SELECT uuid FROM cache_index"), (std::vector<std::vector<std::string>>{{second}}));
    EXPECT_EQ(files_->deleted(), std::vector<std::string>{first});
    EXPECT_EQ(index->fileNameForKey("k"), second);
}

TEST_F(CacheIndexTest, AccessTimeReachesTheTableOnlyWhenADirtyEntryIsEvicted) {
    auto index = open();
    ASSERT_TRUE(index);
    index->setDiskCapacity(1000);
    // With room for one entry in memory, storing a second key evicts k, which is the moment its
    // newer access time gets written.
    index->setEntryCacheCountLimit(1);
    index->storeFileForKey("k", bytes(10));
    drain(*index);
    CacheDatabase db(dir_.path() + "/cache.db");
    const std::string stored = db.rows("SELECT access_time FROM cache_index")[0][0];

    advance(100);
    // A lookup 100 seconds after the store changes the access time held in memory only.
    ASSERT_TRUE(index->fileNameForKey("k"));
    drain(*index);
    EXPECT_EQ(db.rows("SELECT access_time FROM cache_index WHERE key = 'k'")[0][0], stored);  // a hit writes nothing

    index->storeFileForKey("other", bytes(10));  // evicts "k"
    drain(*index);
    const double written = std::stod(db.rows("SELECT access_time FROM cache_index WHERE key = 'k'")[0][0]);
    // The value written on eviction is the lookup's time: 100 seconds after the stored one.
    EXPECT_NEAR(written - std::stod(stored), 100.0, 1e-3);
}

TEST_F(CacheIndexTest, RemovesByKeyAndByFragment) {
    seed(dir_.path(), {{uuidFor(1), "http://g/me?access_token=T1", 1, 10},
                       {uuidFor(2), "http://g/me?access_token=T2", 2, 20},
                       {uuidFor(3), "http://cdn/a.jpg", 3, 30},
                       {uuidFor(4), "http://cdn/b.jpg", 4, 40}});
    auto index = open();
    ASSERT_TRUE(index);
    // false removes keys containing the fragment and true removes keys lacking it: T1 goes first,
    // then both cdn keys, which lack access_token, leaving only the T2 key.
    index->removeEntries("T1", false);
    index->removeEntries("access_token", true);
    index->removeEntries(std::nullopt, true);  // nothing
    // An unknown key removes nothing and deletes no file.
    index->removeEntryForKey("no such key");
    drain(*index);
    EXPECT_EQ(keysIn(dir_.path()), std::set<std::string>{"http://g/me?access_token=T2"});
    const auto deleted = files_->deleted();
    EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()),
              (std::set<std::string>{uuidFor(1), uuidFor(3), uuidFor(4)}));
    // Usage falls to the one surviving row's 20 bytes.
    EXPECT_EQ(index->currentDiskUsage(), 20u);
}

// A fragment is matched as plain text: "%", "_" and the escape character in it match only themselves.
TEST_F(CacheIndexTest, FragmentsMatchTheirWildcardCharactersLiterally) {
    const std::vector<std::string> keys = {"http://x/a%b", "http://x/aZZb", "http://x/a_b", "http://x/aQb",
                                           "http://x/a\\b"};
    struct Case { const char* fragment; bool excluding; std::set<std::string> left; };
    // With excluding set, every key lacking the fragment goes, so % leaves only the key with a
    // literal percent sign.
    const Case cases[] = {
        {"a%b", false, {keys[1], keys[2], keys[3], keys[4]}},
        {"a_b", false, {keys[0], keys[1], keys[3], keys[4]}},
        {"a\\b", false, {keys[0], keys[1], keys[2], keys[3]}},
        {"%", true, {keys[0]}},
        {"A_B", false, {keys[0], keys[1], keys[3], keys[4]}},  // case still folds, as before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        TempDir dir;
        std::vector<Row> rows;
        // Every case starts from a fresh folder holding all five keys, so the cases cannot affect
        // each other.
        for (size_t i = 0; i < keys.size(); ++i) rows.push_back({uuidFor(static_cast<int>(i)), keys[i], 1.0 + i, 10});
        seed(dir.path(), rows);
        auto index = FBCacheIndex::initWithCacheFolder(dir.path());
        ASSERT_TRUE(index);
        index->setDelegate(files_);
        index->removeEntries(c.fragment, c.excluding);
        drain(*index);
        EXPECT_EQ(keysIn(dir.path()), c.left);
    }
}

TEST_F(CacheIndexTest, TheTableHasExactlyTheDocumentedSchema) {
    auto index = open();
    ASSERT_TRUE(index);
    drain(*index);
    const std::string path = dir_.path() + "/cache.db";
    // SQLite keeps the text after "CREATE TABLE" as written, minus "IF NOT EXISTS".
    EXPECT_EQ(CacheDatabase(path).rows("SELECT sql FROM sqlite_master WHERE name = 'cache_index'"),
              (std::vector<std::vector<std::string>>{
                  {"CREATE TABLE cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, file_size INTEGER)"}}));
    // The sqlite3 command-line tool is optional: if it cannot be started or exits with an error,
    // this second check is skipped.
    if (FILE* shell = popen(("sqlite3 '" + path + "' .schema 2>/dev/null").c_str(), "r")) {
        std::string out;
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, shell)) out.append(buffer, n);
        if (pclose(shell) == 0) {
            EXPECT_EQ(out, "CREATE TABLE cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, file_size "
                           "INTEGER);\n");
        }
    }
}

// Two ways of spoiling cache.db, a file of one repeated byte and a real database cut short; each
// time the index must log a SQLite error, start an empty table that accepts new entries, and leave
// other files alone.
TEST_F(CacheIndexTest, AnUnusableDatabaseFileIsRebuiltEmptyTouchingNothingElse) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> spoil;
    };
    const std::vector<Case> cases = {
        {"garbage", [](const std::string& path) { std::ofstream(path) << std::string(5000, '\x5a'); }},
        {"truncated",
         [](const std::string& path) {
             {
                 CacheDatabase db(path);
                 db.exec(kSchema);
                 // 300 rows with keys padded by 200 characters make a file far larger than the two
                 // 4096-byte blocks plus 100 bytes the truncation keeps.
                 for (int i = 0; i < 300; ++i)
                     db.exec("INSERT INTO cache_index VALUES ('u', 'key" + std::to_string(i) + std::string(200, 'p') +
                             "', 1, 1)");
             }
             ::truncate(path.c_str(), 2 * 4096 + 100);
         }},
    };
    // Cache-error logging must be on for the capture below to see the SQLite error line.
    FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorCacheErrors});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir parent;
        const std::string folder = parent.file("DataDiskCache");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // A file beside the cache folder and a body file inside it, both of which must still exist
        // after the rebuild.
        std::ofstream(parent.file("neighbour")) << "kept";
        std::ofstream(folder + "/" + uuidFor(9)) << "body";
        c.spoil(folder + "/cache.db");
        vb::LogCapture log;

        auto index = FBCacheIndex::initWithCacheFolder(folder);
        ASSERT_TRUE(index);
        index->setDiskCapacity(1000);
        EXPECT_TRUE(log.contains("FBCacheIndex: SQLite error: ")) << (log.lines().empty() ? "" : log.lines()[0]);
        index->storeFileForKey("k", bytes(3));
        drain(*index);
        // The rebuilt table holds only the new key, and usage counts only its 3 bytes.
        EXPECT_EQ(keysIn(folder), std::set<std::string>{"k"});
        EXPECT_EQ(index->currentDiskUsage(), 3u);
        struct stat st;
        EXPECT_EQ(::stat(parent.file("neighbour").c_str(), &st), 0);
        EXPECT_EQ(::stat((folder + "/" + uuidFor(9)).c_str(), &st), 0);
    }
}

// An index let go of closes its database on its queue, perhaps while the next one opens the same file: a
// lock met there must not read as a damaged file (which would be emptied).
TEST_F(CacheIndexTest, ReopeningWhileThePreviousIndexClosesKeepsEveryEntry) {
    FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorCacheErrors});
    vb::LogCapture log;
    std::set<std::string> keys;
    // Each pass releases its index at the end of the loop body, so the next pass opens the same
    // file right after; every key must survive and nothing may be logged.
    for (int i = 0; i < 20; ++i) {
        auto index = open();
        ASSERT_TRUE(index);
        keys.insert("k" + std::to_string(i));
        index->storeFileForKey("k" + std::to_string(i), bytes(1));
        drain(*index);
    }
    EXPECT_EQ(keysIn(dir_.path()), keys);
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
}

TEST_F(CacheIndexTest, AFolderThatCannotHoldTheDatabaseGivesNoIndex) {
    std::ofstream(dir_.file("plain-file")) << "x";
    // A path that is a plain file and one whose parent folder is missing both give a null index.
    EXPECT_FALSE(FBCacheIndex::initWithCacheFolder(dir_.file("plain-file")));
    EXPECT_FALSE(FBCacheIndex::initWithCacheFolder(dir_.file("missing/folder")));
}

// ---- the data cache over the index

TEST_F(CacheTest, DataCacheKeepsBodiesInUUIDFilesOfAPrivateFolder) {
    auto cache = FBDataDiskCache::sharedCache();
    ASSERT_TRUE(cache->cacheIndex());
    // The shared cache starts with 1048576 bytes of memory and 10485760 bytes of disk capacity.
    EXPECT_EQ(cache->cacheSizeMemory(), 1048576u);
    EXPECT_EQ(cache->cacheIndex()->diskCapacity(), 10485760u);
    auto url = NSURL::URLWithString("http://img.fbcdn.net/a.jpg");
    cache->setData(NSData::dataWithString("jpeg bytes"), url);
    cache->waitForPendingWork();

    struct stat st;
    ASSERT_EQ(::stat(cacheFolder().c_str(), &st), 0);
    // The cache folder is created with permissions 0700, owner access only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto rows = CacheDatabase(cacheFolder() + "/cache.db").rows("SELECT uuid, key FROM cache_index");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], url->absoluteString());
    // The body file is named by the row's uuid and holds exactly the stored bytes.
    EXPECT_TRUE(cache->_doesFileExist(rows[0][0]));
    EXPECT_EQ(NSData::dataWithContentsOfFile(cacheFolder() + "/" + rows[0][0])->stringValue(), "jpeg bytes");

    // A fresh cache (empty memory) reads it back from the file.
    FBDataDiskCache::resetSharedCacheForTesting();
    auto again = FBDataDiskCache::sharedCache()->dataForURL(url);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->stringValue(), "jpeg bytes");

    FBDataDiskCache::sharedCache()->removeDataForUrl(url);
    FBDataDiskCache::sharedCache()->waitForPendingWork();
    EXPECT_FALSE(FBDataDiskCache::sharedCache()->dataForURL(url));
    // The old instance can still check the file, which removal deleted.
    EXPECT_FALSE(cache->_doesFileExist(rows[0][0]));
}

TEST_F(CacheTest, ClosingASessionDropsItsAnswersFromDiskAndMemory) {
    auto cache = FBDataDiskCache::sharedCache();
    const std::vector<std::string> urls = {"http://g/me?access_token=T1", "http://g/me?access_token=T2",
                                           "http://img.fbcdn.net/a.jpg", "http://g/x?other=T1"};
    for (const auto& u : urls) cache->setData(NSData::dataWithString(u), NSURL::URLWithString(u));
    cache->waitForPendingWork();

    // Closing session T1 leaves only the T2 answer: the expected result drops the keys containing
    // T1 and also the image URL that carries no token.
    cache->removeDataForSession(std::string("T1"));
    cache->waitForPendingWork();
    for (const auto& u : urls) {
        SCOPED_TRACE(u);
        EXPECT_EQ(cache->dataForURL(NSURL::URLWithString(u)) != nullptr, u == "http://g/me?access_token=T2");
    }
    // The disk table matches memory: only the T2 key remains.
    EXPECT_EQ(keysIn(cacheFolder()), std::set<std::string>{"http://g/me?access_token=T2"});

    // A session without a token removes only the entries that carry none.
    cache->setData(NSData::dataWithString("b"), NSURL::URLWithString("http://img.fbcdn.net/b.jpg"));
    cache->removeDataForSession(std::nullopt);
    cache->waitForPendingWork();
    EXPECT_FALSE(cache->dataForURL(NSURL::URLWithString("http://img.fbcdn.net/b.jpg")));
    EXPECT_TRUE(cache->dataForURL(NSURL::URLWithString("http://g/me?access_token=T2")));
}

TEST_F(CacheTest, FileNamesFromATamperedIndexNeverReachOutsideTheFolder) {
    const std::string folder = cacheFolder();
    ASSERT_TRUE(NSFileManager::defaultManager()->createDirectoryAtPath(folder, true, nullptr));
    std::ofstream(folder + "/../victim") << "precious";
    // One row names its file with a relative path leading out of the folder; the next adds a row
    // with NULL uuid, time and size.
    seed(folder, {{"../victim", "http://x/a", 1, 8}});
    {
        CacheDatabase db(folder + "/cache.db");
        db.exec("INSERT INTO cache_index VALUES (NULL, 'http://x/b', NULL, NULL)");
    }
    auto cache = FBDataDiskCache::sharedCache();
    ASSERT_TRUE(cache->cacheIndex());
    // Neither row yields data: the relative name and the NULL name both read as a miss.
    EXPECT_FALSE(cache->dataForURL(NSURL::URLWithString("http://x/a")));
    EXPECT_FALSE(cache->dataForURL(NSURL::URLWithString("http://x/b")));
    cache->removeDataForUrl(NSURL::URLWithString("http://x/a"));
    cache->removeDataForUrl(NSURL::URLWithString("http://x/b"));
    cache->waitForPendingWork();
    // The file outside the folder is untouched, and both rows are gone from the table after the
    // removals.
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(folder + "/../victim"));
    EXPECT_TRUE(keysIn(folder).empty());
}

TEST_F(CacheTest, AnUnopenableFolderLeavesAMemoryOnlyCache) {
    const std::string caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front();
    ASSERT_TRUE(NSFileManager::defaultManager()->createDirectoryAtPath(caches, true, nullptr));
    // A plain file where the cache folder should be keeps the index from opening.
    std::ofstream(cacheFolder()) << "not a folder";
    auto cache = FBDataDiskCache::sharedCache();
    EXPECT_FALSE(cache->cacheIndex());
    auto url = NSURL::URLWithString("http://img.fbcdn.net/a.jpg");
    // Without an index, data is still stored, served and removed through memory alone.
    cache->setData(NSData::dataWithString("kept in memory"), url);
    ASSERT_TRUE(cache->dataForURL(url));
    EXPECT_EQ(cache->dataForURL(url)->stringValue(), "kept in memory");
    cache->removeDataForUrl(url);
    EXPECT_FALSE(cache->dataForURL(url));
}

}  // namespace
