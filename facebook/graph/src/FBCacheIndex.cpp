/*
 * Keeps an SQLite table mapping each cache key to a generated UUID file name, its last access time
 * and its body size, plus a running tally of those sizes. All statements run on one serial
 * dispatch queue, through dispatch_sync for reads and dispatch_async for writes, so a queued write
 * is applied before any later read. Entries that are read or stored are held in an NSCache of up
 * to 500; access times change there and reach the table when a dirty entry is evicted. The
 * delegate writes and deletes the bodies, and once the tally passes the disk capacity, the least
 * recently used rows and their files go.
 */
#include "facebook/FBCacheIndex.h"

#include <climits>
#include <cstdio>
#include <utility>

#include "Foundation/NSDate.h"
#include "Foundation/NSException.h"
#include "Foundation/NSUUID.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"

namespace {

// At most this many entries stay in cachedEntries_; evictions past it are what trigger write-backs
// of access times.
constexpr NSUInteger kEntryCacheCountLimit = 500;
// A trim frees enough to bring usage down to 80% of the capacity, not just under it, which leaves
// room for later stores before the next trim.
constexpr double kTrimTargetFraction = 0.8;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, file_size INTEGER)";
constexpr const char* kSelectByKey = "SELECT uuid, key, access_time, file_size FROM cache_index WHERE key = ?";
// Used with likeLiteral: the ESCAPE clause makes the backslashes it adds mark literal wildcard
// characters.
constexpr const char* kSelectByKeyFragment =
    "SELECT uuid, key, access_time, file_size FROM cache_index WHERE key LIKE ? ESCAPE '\\'";
constexpr const char* kSelectExcludingKeyFragment =
    "SELECT uuid, key, access_time, file_size FROM cache_index WHERE key NOT LIKE ? ESCAPE '\\'";
// Values go in column order: uuid, key, access_time, file_size.
constexpr const char* kInsert = "INSERT INTO cache_index VALUES (?, ?, ?, ?)";
constexpr const char* kUpdate = "UPDATE cache_index SET uuid=?, access_time=?, file_size=? WHERE key=?";
constexpr const char* kRemoveByKey = "DELETE FROM cache_index WHERE key=?";
constexpr const char* kTotalSize = "SELECT SUM(file_size) FROM cache_index";
constexpr const char* kDropTrimmed = "DROP TABLE IF EXISTS trimmed";
// For each row, running_total adds its own size to the sizes of all rows with an earlier access
// time, so totals grow from the oldest row; rows whose total is at most the bound go into trimmed.
// Example with bound 2611392 and sizes 1000000, 1500000, 500000 from oldest: the totals are
// 1000000, 2500000 and 3000000, so the first two rows are trimmed.
constexpr const char* kTrim =
    "CREATE TABLE trimmed AS SELECT uuid, key, access_time, file_size, running_total FROM ( SELECT a1.uuid, a1.key, "
    "a1.access_time, a1.file_size, SUM(a2.file_size) running_total FROM cache_index a1, cache_index a2 WHERE "
    "a1.access_time > a2.access_time OR (a1.access_time = a2.access_time AND a1.uuid = a2.uuid) GROUP BY a1.uuid "
    "ORDER BY a1.access_time) rt WHERE rt.running_total <= ?";
constexpr const char* kSelectTrimmed = "SELECT uuid, key, file_size FROM trimmed";
// Deletes by key, after the trimmed rows have been read and their files queued for deletion.
constexpr const char* kDeleteTrimmed = "DELETE FROM cache_index WHERE key IN (SELECT key from trimmed)";

// A LIKE pattern matching text itself: its wildcards and the escape character escaped.
std::string likeLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Example: "50%_off" becomes "50\%\_off", which with the ESCAPE clause matches only those
        // literal characters.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Sizes are stored and read as 32-bit integers; a negative one can only come from a tampered file.
uint64_t sizeFromColumn(int value) { return value < 0 ? 0 : static_cast<uint64_t>(value); }
// Sizes past INT_MAX are stored as INT_MAX, since the column is bound as a 32-bit int.
int sizeForColumn(uint64_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

// Holds the SQLite connection and its kept statements; each use in this file runs on the index's
// serial database queue, so they are not used from two threads at once.
struct FBCacheIndex::Database {
    // Null once closed or when opening failed.
    sqlite3* db = nullptr;
    // Each kept statement starts null, is prepared by kept on first use, and is finalised and
    // cleared by finalizeKept.
    sqlite3_stmt* insertStatement = nullptr;
    sqlite3_stmt* updateStatement = nullptr;
    sqlite3_stmt* selectByKeyStatement = nullptr;
    sqlite3_stmt* selectByKeyFragmentStatement = nullptr;
    sqlite3_stmt* selectExcludingKeyFragmentStatement = nullptr;
    sqlite3_stmt* removeByKeyStatement = nullptr;
    sqlite3_stmt* trimStatement = nullptr;

    // Logs a result other than the expected one; the work goes on either way, as SQLite refuses calls on a
    // statement that failed to prepare.
    bool expect(int expected, int actual, bool withMessage = true) const {
        // Returns true when the results match.
        if (expected == actual) return true;
        FBLogger::singleShotLogEntry(FBLoggingBehaviorCacheErrors, "FBCacheIndex: Expecting result %d, actual %d",
                                     expected, actual);
        // The connection's own message is added only when asked for and when a connection exists.
        if (withMessage && db)
            FBLogger::singleShotLogEntry(FBLoggingBehaviorCacheErrors, "FBCacheIndex: SQLite error: %s",
                                         std::string(FBDynamicSqlite3ErrMsg(db)));
        return false;
    }

    // A kept statement: prepared on first use, reset before every later one.
    sqlite3_stmt* kept(sqlite3_stmt*& slot, const char* sql) const {
        // Every caller binds all of a kept statement's parameters after this returns.
        if (!slot)
            expect(SQLITE_OK, FBDynamicSqlite3PrepareV2(db, sql, -1, &slot, nullptr));
        else
            expect(SQLITE_OK, FBDynamicSqlite3Reset(slot));
        // If preparing fails the slot stays null, so the next use tries to prepare again.
        return slot;
    }

    void bindText(sqlite3_stmt* statement, int index, const std::string& text) const {
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the pattern built in
        // readEntries may be destroyed right after binding.
        expect(SQLITE_OK, FBDynamicSqlite3BindText(statement, index, text.data(), static_cast<int>(text.size()),
                                                   SQLITE_TRANSIENT));
    }
    void bindInt(sqlite3_stmt* statement, int index, int value) const {
        expect(SQLITE_OK, FBDynamicSqlite3BindInt(statement, index, value));
    }
    void bindDouble(sqlite3_stmt* statement, int index, double value) const {
        expect(SQLITE_OK, FBDynamicSqlite3BindDouble(statement, index, value));
    }

    static std::string text(sqlite3_stmt* statement, int column) {
        const unsigned char* t = FBDynamicSqlite3ColumnText(statement, column);
        // A NULL column reads as an empty string.
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    }
    static std::shared_ptr<FBCacheEntityInfo> entry(sqlite3_stmt* statement) {
        // Columns follow the SELECT lists: uuid 0, key 1, access_time 2, file_size 3; initWithKey
        // takes the key first, hence the swapped indices.
        return FBCacheEntityInfo::initWithKey(text(statement, 1), text(statement, 0),
                                              FBDynamicSqlite3ColumnDouble(statement, 2),
                                              sizeFromColumn(FBDynamicSqlite3ColumnInt(statement, 3)));
    }

    // A statement used once: prepared, stepped until done (each row to onRow), finalised.
    void runOnce(const char* sql, const std::function<void(sqlite3_stmt*)>& onRow = {}, int bindAmount = -1) const {
        // A negative bindAmount, the default, binds nothing; otherwise it fills parameter 1.
        sqlite3_stmt* statement = nullptr;
        // If preparing fails there is nothing to step or finalise.
        if (!expect(SQLITE_OK, FBDynamicSqlite3PrepareV2(db, sql, -1, &statement, nullptr))) return;
        if (bindAmount >= 0) bindInt(statement, 1, bindAmount);
        stepRows(statement, onRow);
        FBDynamicSqlite3Finalize(statement);
    }
    void stepRows(sqlite3_stmt* statement, const std::function<void(sqlite3_stmt*)>& onRow) const {
        int rc;
        while ((rc = FBDynamicSqlite3Step(statement)) == SQLITE_ROW) {
            // Without onRow the statement is expected to finish at its first step; a row is then
            // logged as unexpected and stepping stops, leaving the statement to be reset by kept
            // or finalised by runOnce.
            if (!onRow) {
                expect(SQLITE_DONE, rc);
                return;
            }
            onRow(statement);
        }
        // The loop ends on SQLITE_DONE or on an error, and only an error is logged here.
        expect(SQLITE_DONE, rc);
    }

    void finalizeKept() {
        // Each slot is cleared even when finalising fails, so a second call finalises nothing
        // twice.
        for (sqlite3_stmt** slot : {&insertStatement, &updateStatement, &selectByKeyStatement,
                                    &selectByKeyFragmentStatement, &selectExcludingKeyFragmentStatement,
                                    &removeByKeyStatement, &trimStatement}) {
            if (*slot) expect(SQLITE_OK, FBDynamicSqlite3Finalize(*slot), false);
            *slot = nullptr;
        }
    }
    void close() {
        // Statements go first, because sqlite3_close refuses with SQLITE_BUSY a connection that
        // still has unfinalised statements.
        finalizeKept();
        if (!db) return;
        expect(SQLITE_OK, FBDynamicSqlite3Close(db));
        db = nullptr;
    }

    // Opens path and makes sure the table exists and the file reads as a sound database. On failure
    // *unusable tells whether the file's content is to blame (so starting afresh can help) rather than a
    // lock or the folder.
    static std::shared_ptr<Database> open(const std::string& path, bool* unusable) {
        auto database = std::make_shared<Database>();
        // SQLITE_OPEN_CREATE makes a missing file a new empty database.
        int rc = FBDynamicSqlite3OpenV2(path.c_str(), &database->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                        nullptr);
        if (database->expect(SQLITE_OK, rc)) {
            // An index let go of just now may still be closing (and checkpointing) the same file.
            FBDynamicSqlite3Exec(database->db, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr);
            // Each check runs only if the one before succeeded, so rc carries the first failure: a
            // file that is not a database can fail here with SQLITE_NOTADB, damage fails
            // quick_check with SQLITE_CORRUPT, and a foreign table fails tableCheck with
            // SQLITE_ERROR.
            rc = FBDynamicSqlite3Exec(database->db, kCreateTable, nullptr, nullptr, nullptr);
            if (database->expect(SQLITE_OK, rc)) rc = database->quickCheck();
            if (rc == SQLITE_OK) rc = database->tableCheck();
        }
        *unusable = rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_ERROR;
        if (rc == SQLITE_OK) {
            // A cache may lose its last writes to a power cut, but must not wait for the disk on every store
            // and access-time write-back: write-ahead logging without a sync per commit keeps the file sound.
            FBDynamicSqlite3Exec(database->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            FBDynamicSqlite3Exec(database->db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
            return database;
        }
        // sqlite3_open_v2 can hand back a connection even when it fails, so that connection is
        // closed here as well.
        if (database->db) FBDynamicSqlite3Close(database->db);
        database->db = nullptr;
        return nullptr;
    }

    // A table of the same name made by something else (other columns) fails to prepare with SQLITE_ERROR.
    int tableCheck() const {
        // kSelectByKey checks the columns by name and kInsert checks that there are four of them.
        for (const char* sql : {kSelectByKey, kInsert}) {
            sqlite3_stmt* statement = nullptr;
            const int rc = FBDynamicSqlite3PrepareV2(db, sql, -1, &statement, nullptr);
            // Finalising the null statement a failed prepare leaves behind does nothing.
            FBDynamicSqlite3Finalize(statement);
            if (!expect(SQLITE_OK, rc)) return rc;
        }
        return SQLITE_OK;
    }

    // SQLITE_CORRUPT when the check finds damage it reports as rows.
    int quickCheck() const {
        std::string verdict;
        auto collect = [](void* out, int columns, char** values, char**) {
            // Keeps only the first row's first column; a sound database yields a single row
            // reading ok.
            if (columns > 0 && values[0] && static_cast<std::string*>(out)->empty())
                *static_cast<std::string*>(out) = values[0];
            // Returning 0 lets the check go on through all its rows.
            return 0;
        };
        const int rc = FBDynamicSqlite3Exec(db, "PRAGMA quick_check", collect, &verdict, nullptr);
        if (!expect(SQLITE_OK, rc)) return rc;
        // Any other first row is the first problem found; it is logged and counts as damage.
        if (verdict == "ok") return SQLITE_OK;
        FBLogger::singleShotLogEntry(FBLoggingBehaviorCacheErrors, "FBCacheIndex: SQLite error: %s", verdict);
        return SQLITE_CORRUPT;
    }
};

namespace {

// Runs on the database queue, as every caller reaches it from a queued or synchronous block. The
// key is the primary key, so at most one row comes back, but the statement is still stepped to
// SQLITE_DONE so that it is finished before its next reset.
std::shared_ptr<FBCacheEntityInfo> readRow(const FBCacheIndex::Database& d, sqlite3_stmt*& slot,
                                           const std::string& key) {
    sqlite3_stmt* statement = d.kept(slot, kSelectByKey);
    d.bindText(statement, 1, key);
    std::shared_ptr<FBCacheEntityInfo> row;
    d.stepRows(statement, [&](sqlite3_stmt* r) {
        if (!row) row = FBCacheIndex::Database::entry(r);
    });
    return row;
}

// Binds in kUpdate's placeholder order: uuid, access time, size, then the key for the WHERE
// clause; a key without a row updates nothing.
void updateRow(const FBCacheIndex::Database& d, sqlite3_stmt*& slot, const FBCacheEntityInfo& entry) {
    sqlite3_stmt* statement = d.kept(slot, kUpdate);
    d.bindText(statement, 1, entry.uuid());
    d.bindDouble(statement, 2, entry.accessTime());
    d.bindInt(statement, 3, sizeForColumn(entry.fileSize()));
    d.bindText(statement, 4, entry.key());
    d.stepRows(statement, {});
}

}  // namespace

// ---- FBCacheEntityInfo

std::shared_ptr<FBCacheEntityInfo> FBCacheEntityInfo::initWithKey(const std::string& key, const std::string& uuid,
                                                                  double accessTime, uint64_t fileSize) {
    return std::make_shared<FBCacheEntityInfo>(key, uuid, accessTime, fileSize);
}

FBCacheEntityInfo::FBCacheEntityInfo(std::string key, std::string uuid, double accessTime, uint64_t fileSize)
    : key_(std::move(key)), uuid_(std::move(uuid)), accessTime_(accessTime), fileSize_(fileSize) {}

// Marks the entry dirty so that, when cachedEntries_ evicts it, cache queues a write-back of the
// new time.
void FBCacheEntityInfo::registerAccess() {
    accessTime_.store(CFAbsoluteTimeGetCurrent());
    dirty_.store(true);
}

// ---- FBCacheIndex

std::shared_ptr<FBCacheIndex> FBCacheIndex::initWithCacheFolder(const std::string& folder) {
    // Serial queue: every database statement runs here, one at a time, at low priority.
    dispatch_queue_t queue = dispatch_queue_create("Data Cache queue", DISPATCH_QUEUE_SERIAL);
    dispatch_set_target_queue(queue, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0));
    std::shared_ptr<Database> database;
    // Opening is synchronous, so the index comes back either with a working database or not at
    // all.
    dispatch_sync(queue, [&] {
        const std::string path = folder + "/cache.db";
        try {
            bool unusable = false;
            database = Database::open(path, &unusable);
            // A failure caused by a lock or by the folder keeps the file and gives no index.
            if (database || !unusable) return;
            // Not a database we can use (garbage, truncated, another program's): start an empty one.
            // Only the database's own files go; the bodies beside them are the delegate's.
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
            // If the fresh file fails too, database stays null and no index is made.
            database = Database::open(path, &unusable);
        } catch (const NSException& e) {  // SQLite itself cannot be loaded
            FBLogger::singleShotLogEntry(FBLoggingBehaviorCacheErrors, "FBCacheIndex: %@", e.reason());
            database = nullptr;
        }
    });
    if (!database) return nullptr;
    auto index = std::make_shared<FBCacheIndex>(queue, database);
    // The first queued task fills currentDiskUsage_ from the table, ahead of any write queued
    // after this returns.
    dispatch_async(queue, [index] { index->recountDiskUsage(); });
    std::weak_ptr<FBCacheIndex> weak = index;
    // The handler holds the index weakly: cachedEntries_ belongs to the index, so a strong capture
    // would keep the index alive through its own cache.
    index->cachedEntries_->setEvictionHandler([weak](NSCache& cache, const Value& object) {
        if (auto self = weak.lock()) self->cache(cache, object);
    });
    return index;
}

FBCacheIndex::FBCacheIndex(dispatch_queue_t queue, std::shared_ptr<Database> database)
    : databaseQueue_(std::move(queue)), database_(std::move(database)), cachedEntries_(std::make_shared<NSCache>()) {
    cachedEntries_->setCountLimit(kEntryCacheCountLimit);
}

FBCacheIndex::~FBCacheIndex() {
    // Once teardown starts, no eviction calls cache.
    cachedEntries_->setEvictionHandler(nullptr);
    // The block keeps its own reference to the Database, so closing runs after all earlier queued
    // work and outlives this object.
    dispatch_async(databaseQueue_, [database = database_] { database->close(); });
}

std::shared_ptr<FBCacheEntityInfo> FBCacheIndex::_entryForKey(const std::string& key) {
    // A memory hit needs no trip to the queue.
    if (auto entry = cachedEntries_->objectForKey(key).objectAs<FBCacheEntityInfo>()) return entry;
    std::shared_ptr<FBCacheEntityInfo> entry;
    // The queue is serial, so a store or removal queued earlier for this key has reached the table
    // before this read.
    dispatch_sync(databaseQueue_, [&] { entry = readRow(*database_, database_->selectByKeyStatement, key); });
    // Keys without a row are not cached, so a later lookup asks the table again.
    if (entry) cachedEntries_->setObject(entry, key);
    return entry;
}

std::optional<std::string> FBCacheIndex::fileNameForKey(const std::string& key) {
    auto entry = _entryForKey(key);
    if (!entry) return std::nullopt;
    // Only the in-memory time changes; the table learns of it when the entry is evicted.
    entry->registerAccess();
    return entry->uuid();
}

std::string FBCacheIndex::storeFileForKey(const std::string& key, const std::shared_ptr<NSData>& data) {
    // A null body is indexed with size 0 and written as empty data.
    const uint64_t length = data ? data->length() : 0;
    // Every store gets a fresh file name; writeEntry deletes the replaced row's file once the new
    // row is in.
    auto entry = FBCacheEntityInfo::initWithKey(key, CFUUIDCreateString(), 0, length);
    entry->registerAccess();
    // The row is written on the queue while the body goes to the delegate, which writes it on its
    // own queue.
    dispatch_async(databaseQueue_, [self = self<FBCacheIndex>(), entry, length] { self->writeEntry(entry, length); });
    if (auto d = delegate()) d->cacheIndex(*this, entry->uuid(), data ? data : NSData::data());
    // Replacing an entry does not evict it, so the replaced one never queues a write-back of its own.
    cachedEntries_->setObject(entry, key);
    return entry->uuid();
}

void FBCacheIndex::removeEntryForKey(const std::string& key) {
    auto entry = _entryForKey(key);
    if (!entry) return;
    // With dirty cleared, neither the entry's eviction nor an already queued write-back writes its
    // access time again.
    entry->setDirty(false);
    cachedEntries_->removeObjectForKey(key);
    dispatch_async(databaseQueue_, [self = self<FBCacheIndex>(), entry] {
        const Database& d = *self->database_;
        sqlite3_stmt* statement = d.kept(self->database_->removeByKeyStatement, kRemoveByKey);
        d.bindText(statement, 1, entry->key());
        d.stepRows(statement, {});
        // A size larger than the tally means the tally has drifted, so it is recounted from the
        // table rather than wrapping: tally 500 and size 800 give a recount, not 2^64 - 300.
        const uint64_t usage = self->currentDiskUsage_.load();
        if (entry->fileSize() > usage)
            self->recountDiskUsage();
        else
            self->currentDiskUsage_.store(usage - entry->fileSize());
        // The file goes only after its row, so no row is left naming a deleted file.
        self->deleteFile(entry->uuid());
    });
}

void FBCacheIndex::removeEntries(const std::optional<std::string>& fragment, bool excludingFragment) {
    // No fragment means nothing is removed.
    if (!fragment) return;
    std::vector<std::shared_ptr<FBCacheEntityInfo>> entries;
    dispatch_sync(databaseQueue_, [&] { entries = readEntries(*fragment, excludingFragment); });
    for (const auto& entry : entries) {
        // Putting the entry in cachedEntries_ lets removeEntryForKey find it without a second
        // table read.
        if (!cachedEntries_->objectForKey(entry->key())) cachedEntries_->setObject(entry, entry->key());
        removeEntryForKey(entry->key());
    }
}

std::vector<std::shared_ptr<FBCacheEntityInfo>> FBCacheIndex::readEntries(const std::string& fragment,
                                                                          bool excludingFragment) {
    const Database& d = *database_;
    // Called only from a dispatch_sync block on the database queue.
    sqlite3_stmt* statement =
        excludingFragment ? d.kept(database_->selectExcludingKeyFragmentStatement, kSelectExcludingKeyFragment)
                          : d.kept(database_->selectByKeyFragmentStatement, kSelectByKeyFragment);
    // Example: fragment "a_b" becomes "%a\_b%", which matches any key containing a_b; SQLite's
    // LIKE ignores ASCII case.
    d.bindText(statement, 1, "%" + likeLiteral(fragment) + "%");
    std::vector<std::shared_ptr<FBCacheEntityInfo>> entries;
    d.stepRows(statement, [&](sqlite3_stmt* row) { entries.push_back(Database::entry(row)); });
    return entries;
}

void FBCacheIndex::cache(NSCache&, const Value& object) {
    auto entry = object.objectAs<FBCacheEntityInfo>();
    // Clean entries have nothing new to write; removeEntryForKey and trimIfNeeded clear dirty
    // before taking an entry out.
    if (!entry || !entry->isDirty()) return;
    dispatch_async(databaseQueue_, [self = self<FBCacheIndex>(), entry] { self->writeBack(entry); });
}


// ---- on the queue

void FBCacheIndex::writeEntry(const std::shared_ptr<FBCacheEntityInfo>& entry, uint64_t addedBytes) {
    Database& d = *database_;
    // Bytes of the body this store replaces; zero for a new key.
    uint64_t replacedBytes = 0;
    if (auto row = readRow(d, d.selectByKeyStatement, entry->key())) {
        updateRow(d, d.updateStatement, *entry);
        entry->setDirty(false);
        replacedBytes = row->fileSize();
        // A new file name means no row names the old body any more, so it is deleted.
        if (row->uuid() != entry->uuid()) deleteFile(row->uuid());
    } else {
        sqlite3_stmt* statement = d.kept(d.insertStatement, kInsert);
        d.bindText(statement, 1, entry->uuid());
        d.bindText(statement, 2, entry->key());
        d.bindDouble(statement, 3, entry->accessTime());
        d.bindInt(statement, 4, sizeForColumn(entry->fileSize()));
        d.stepRows(statement, {});
        entry->setDirty(false);
    }
    // The replaced body is gone from the disk, so its bytes leave the usage.
    const uint64_t usage = currentDiskUsage_.load() + addedBytes;
    if (replacedBytes > usage) {
        recountDiskUsage();
    } else {
        currentDiskUsage_.store(usage - replacedBytes);
    }
    // Any store can push usage past the capacity, so trimming is checked after each one.
    trimIfNeeded();
}

void FBCacheIndex::writeBack(const std::shared_ptr<FBCacheEntityInfo>& entry) {
    if (!entry->isDirty()) return;
    Database& d = *database_;
    // An entry evicted after its key was stored again, removed or trimmed must not bring back its row
    // (its file is gone), so only the access time of the entry's own row is written.
    auto row = readRow(d, d.selectByKeyStatement, entry->key());
    if (!row || row->uuid() != entry->uuid()) return;
    updateRow(d, d.updateStatement, *entry);
    entry->setDirty(false);
}

void FBCacheIndex::trimIfNeeded() {
    const uint64_t usage = currentDiskUsage_.load();
    const uint64_t capacity = diskCapacity_.load();
    // Nothing is trimmed until usage exceeds the capacity.
    if (usage <= capacity) return;
    Database& d = *database_;
    // A trimmed table left by an earlier run would make the CREATE TABLE fail.
    d.runOnce(kDropTrimmed);
    // Example: capacity 10485760 and usage 11000000 give 11000000 - 0.8 × 10485760 = 2611392 bytes
    // to free.
    const double toFree = static_cast<double>(usage) - kTrimTargetFraction * static_cast<double>(capacity);
    // The bound is bound as a 32-bit int, so it is capped at INT_MAX.
    const int amount = toFree >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(toFree);
    sqlite3_stmt* statement = d.kept(d.trimStatement, kTrim);
    d.bindInt(statement, 1, amount);
    // CREATE TABLE yields no rows, so a single step completes it.
    d.stepRows(statement, {});
    uint64_t freed = 0;
    d.runOnce(kSelectTrimmed, [&](sqlite3_stmt* row) {
        const std::string uuid = Database::text(row, 0);
        const std::string key = Database::text(row, 1);
        freed += sizeFromColumn(FBDynamicSqlite3ColumnInt(row, 2));
        if (auto entry = cachedEntries_->objectForKey(key).objectAs<FBCacheEntityInfo>()) {
            // Cleared so that the entry's eviction writes nothing back for a deleted row.
            entry->setDirty(false);
            cachedEntries_->removeObjectForKey(key);
        }
        deleteFile(uuid);
    });
    d.runOnce(kDeleteTrimmed);
    const uint64_t now = currentDiskUsage_.load();
    // Same guard as in writeEntry: freeing more than the tally holds triggers a recount.
    if (freed > now)
        recountDiskUsage();
    else
        currentDiskUsage_.store(now - freed);
    // The helper table is dropped so it does not linger in the file.
    d.runOnce(kDropTrimmed);
}

void FBCacheIndex::recountDiskUsage() {
    uint64_t total = 0;
    // SUM over an empty table is NULL, which reads as 0.
    database_->runOnce(kTotalSize, [&](sqlite3_stmt* row) { total = sizeFromColumn(FBDynamicSqlite3ColumnInt(row, 0)); });
    currentDiskUsage_.store(total);
}

void FBCacheIndex::deleteFile(const std::string& name) {
    // Without a delegate the row is gone but no file is deleted.
    if (auto d = delegate()) d->cacheIndex(*this, name);
}
