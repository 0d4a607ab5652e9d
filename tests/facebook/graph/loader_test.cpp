/*
 * Checks the loader that opens system libraries on first need and resolves their constants and
 * functions by name, and the FBDynamic wrappers built on it. Each test starts and ends with
 * resetForTesting, so libraries begin unopened in every test. The fixture turns on informational
 * logging, so every open or failed open leaves one captured line, and the tests count these lines
 * to show a library is opened at most once. Library locations come from vb::libraryPath.
 * setLibraryPath can point one at a missing file to force failure, and the destructor restores
 * them.
 */
#include <sqlite3.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook_fixture.h"
#include "runtime/library_paths.h"

namespace {

using vb::test::FacebookTest;

class LoaderTest : public FacebookTest {
protected:
    // The reset comes first, so a handle left open by an earlier test cannot hide an open this
    // test expects to see logged.
    LoaderTest() {
        FBDynamicFrameworkLoader::resetForTesting();
        FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorInformational});
    }
    // Paths are restored before the reset, so the next test inherits neither a redirected path nor
    // a handle opened from it.
    ~LoaderTest() override {
        vb::resetLibraryPaths();
        FBDynamicFrameworkLoader::resetForTesting();
    }
    // Filters the captured log by substring, so a test can count opens or failures and ignore
    // every other line.
    std::vector<std::string> linesContaining(const std::string& fragment) const {
        std::vector<std::string> found;
        for (const auto& line : log_.lines())
            if (line.find(fragment) != std::string::npos) found.push_back(line);
        return found;
    }
    // Captures log output for the fixture's lifetime; the tests read it back with lines().
    vb::LogCapture log_;
};

TEST_F(LoaderTest, SecurityOpensOnceForEveryConstant) {
    const std::string kind = FBDynamicFrameworkLoader::loadkSecClass();
    const std::string data = FBDynamicFrameworkLoader::loadkSecValueData();
    EXPECT_FALSE(kind.empty());
    // Two different constants must resolve to different values, which shows the loader is not
    // handing one symbol back for every name.
    EXPECT_NE(kind, data);
    EXPECT_EQ(FBDynamicFrameworkLoader::loadkSecClass(), FBDynamicFrameworkLoader::loadkSecClass());
    // Exactly one line: Security was opened once for all these lookups, and no other library was
    // opened along the way.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"FBSDKLog: Dynamically loaded library at " +
                                                      vb::libraryPath("Security")}))
        << "nothing else is opened before it is needed";
}

TEST_F(LoaderTest, KeychainRoundTripThroughTheLoadedFunctions) {
    using L = FBDynamicFrameworkLoader;
    auto item = NSDictionary::with({{L::loadkSecClass(), L::loadkSecClassGenericPassword()},
                                    {L::loadkSecAttrService(), "com.facebook.sdk.tokencache"},
                                    {L::loadkSecAttrAccount(), "token"},
                                    {L::loadkSecValueData(), NSData::dataWithBytes("secret", 6)}});
    // Adds a generic-password item; the query below must find it through the same service and
    // account.
    ASSERT_EQ(FBDynamicSecItemAdd(item.get(), nullptr), errSecSuccess);
    auto query = NSDictionary::with({{L::loadkSecClass(), L::loadkSecClassGenericPassword()},
                                     {L::loadkSecAttrService(), "com.facebook.sdk.tokencache"},
                                     {L::loadkSecAttrAccount(), "token"},
                                     {L::loadkSecReturnData(), true},
                                     {L::loadkSecMatchLimit(), L::loadkSecMatchLimitOne()}});
    // found receives the item's bytes because the query sets kSecReturnData to true with a match
    // limit of one.
    Value found;
    ASSERT_EQ(FBDynamicSecItemCopyMatching(query.get(), &found), errSecSuccess);
    ASSERT_TRUE(found.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.data()->bytes()), found.data()->length()), "secret");
    auto identity = NSDictionary::with({{L::loadkSecClass(), L::loadkSecClassGenericPassword()},
                                        {L::loadkSecAttrService(), "com.facebook.sdk.tokencache"},
                                        {L::loadkSecAttrAccount(), "token"}});
    // Deletes by the identity keys alone; repeating the earlier query then gives
    // errSecItemNotFound, so the item is gone.
    EXPECT_EQ(FBDynamicSecItemDelete(identity.get()), errSecSuccess);
    EXPECT_EQ(FBDynamicSecItemCopyMatching(query.get(), &found), errSecItemNotFound);

    unsigned char bytes[16] = {};
    // SecRandomCopyBytes reports success as 0.
    EXPECT_EQ(FBDynamicSecRandomCopyBytes(L::loadkSecRandomDefault(), sizeof bytes, bytes), 0);
    // Every Security constant and function used above came through a single opening of the
    // library.
    EXPECT_EQ(linesContaining("Dynamically loaded library").size(), 1u);
}

TEST_F(LoaderTest, MissingAdSupportAnswersNilEveryTimeAndLogsOnce) {
    vb::test::TempDir dir;
    // A file name inside an empty temporary directory names nothing that exists, so opening it
    // fails.
    const std::string missing = dir.file("libAdSupport.so");
    vb::setLibraryPath("AdSupport", missing);
    // All three calls answer nullptr; the failure is remembered rather than retried, as the single
    // log line below shows.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FBDynamicASIdentifierManagerClass(), nullptr);
    // The handle accessor exposes the same remembered failure as nullptr.
    EXPECT_EQ(FBDynamicFrameworkLibraryHandleAdSupport(), nullptr);
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"FBSDKLog: Failed to load library at " + missing}));
}

TEST_F(LoaderTest, AccountsGivesItsConstantsAndAStoreClass) {
    const std::string keys[] = {FBDynamicACFacebookAppIdKey(),    FBDynamicACFacebookAudienceEveryone(),
                                FBDynamicACFacebookAudienceFriends(), FBDynamicACFacebookAudienceKey(),
                                FBDynamicACFacebookAudienceOnlyMe(), FBDynamicACFacebookPermissionsKey()};
    // Each Accounts constant must resolve to a non-empty string.
    for (const auto& key : keys) EXPECT_FALSE(key.empty());
    Class store = FBDynamicACAccountStoreClass();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->name, "ACAccountStore");
    // create is the class's factory: it must be set and must produce an instance.
    ASSERT_TRUE(store->create);
    EXPECT_NE(store->create(), nullptr);
    // The real AdSupport is there too: its class is found.
    EXPECT_NE(FBDynamicASIdentifierManagerClass(), nullptr);
}

TEST_F(LoaderTest, MissingConstantOrFunctionRaisesNamingTheSymbol) {
    vb::test::TempDir dir;
    // Both Security and sqlite3 point at missing files, so every symbol lookup in either library
    // fails.
    vb::setLibraryPath("Security", dir.file("libSecurity.so"));
    vb::setLibraryPath("sqlite3", dir.file("libsqlite3.so.0"));
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { FBDynamicFrameworkLoader::loadkSecClass(); }, "kSecClass"},
        {[] { FBDynamicSecItemDelete(nullptr); }, "SecItemDelete"},
        {[] { FBDynamicSqlite3ErrMsg(nullptr); }, "sqlite3_errmsg"},
    };
    // Each call is made twice: the second attempt must raise again and name the symbol, rather
    // than return a stale or null result.
    for (const auto& [call, symbol] : cases) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                call();
                ADD_FAILURE() << symbol << " did not raise";
            } catch (const NSException& e) {
                EXPECT_EQ(e.name(), NSInternalInconsistencyException);
                // The reason must contain the symbol's name, e.g. "SecItemDelete" for the second
                // case.
                EXPECT_NE(e.reason().find(symbol), std::string::npos) << e.reason();
            }
        }
    }
    // Six calls against two libraries log only two failures. Security is tried once, although two
    // of its symbols are each asked for twice, and sqlite3 once.
    EXPECT_EQ(linesContaining("Failed to load library").size(), 2u) << "each library is tried once";
}

TEST_F(LoaderTest, WrapperResolvesItsFunctionOnlyOnTheFirstCall) {
    const size_t before = FBDynamicFrameworkLoader::symbolLookupCount();
    EXPECT_STREQ(FBDynamicSqlite3ErrMsg(nullptr), "out of memory");  // SQLite's answer for no connection
    // The first call resolved sqlite3_errmsg, which costs one lookup.
    EXPECT_EQ(FBDynamicFrameworkLoader::symbolLookupCount(), before + 1);
    FBDynamicSqlite3ErrMsg(nullptr);
    FBDynamicSqlite3ErrMsg(nullptr);
    // Two more calls reuse the resolved pointer, so the count stays at before + 1.
    EXPECT_EQ(FBDynamicFrameworkLoader::symbolLookupCount(), before + 1);
}

TEST_F(LoaderTest, RacingFirstNeedsOpenAndResolveOnce) {
    const size_t before = FBDynamicFrameworkLoader::symbolLookupCount();
    std::vector<std::thread> threads;
    // Eight threads each record the constant they saw; all eight must agree.
    std::vector<std::string> seen(8);
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&seen, t] {
            seen[t] = FBDynamicFrameworkLoader::loadkSecAttrGeneric();
            FBDynamicSqlite3ErrMsg(nullptr);
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& value : seen) EXPECT_EQ(value, seen[0]);
    // Eight racing first needs still give exactly two lookups: one for kSecAttrGeneric and one for
    // sqlite3_errmsg.
    EXPECT_EQ(FBDynamicFrameworkLoader::symbolLookupCount(), before + 2);
    // Security and sqlite3 are each opened once.
    EXPECT_EQ(linesContaining("Dynamically loaded library").size(), 2u);
}

TEST_F(LoaderTest, SqliteWrappersWorkOnARealFile) {
    vb::test::TempDir dir;
    const std::string path = dir.file("cache.db");
    sqlite3* db = nullptr;
    // READWRITE | CREATE creates the database file on this first open.
    ASSERT_EQ(FBDynamicSqlite3OpenV2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_EQ(FBDynamicSqlite3Exec(db, "CREATE TABLE cache_index (key TEXT PRIMARY KEY, size INTEGER, access REAL)",
                                   nullptr, nullptr, nullptr),
              SQLITE_OK);

    sqlite3_stmt* insert = nullptr;
    // A length of -1 tells SQLite to read the statement up to its terminating NUL.
    ASSERT_EQ(FBDynamicSqlite3PrepareV2(db, "INSERT INTO cache_index VALUES (?, ?, ?)", -1, &insert, nullptr),
              SQLITE_OK);
    const struct {
        const char* key;
        int size;
        double access;
    } rows[] = {{"a'; DROP TABLE cache_index; --", 10, 1.5}, {"b", 20, 2.25}};
    for (const auto& row : rows) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on row.key
        // staying alive.
        FBDynamicSqlite3BindText(insert, 1, row.key, -1, SQLITE_TRANSIENT);
        FBDynamicSqlite3BindInt(insert, 2, row.size);
        FBDynamicSqlite3BindDouble(insert, 3, row.access);
        EXPECT_EQ(FBDynamicSqlite3Step(insert), SQLITE_DONE);
        // Reset rewinds the statement so it can be stepped again; its bindings remain, and the
        // duplicate insert below relies on that.
        FBDynamicSqlite3Reset(insert);
    }
    // A duplicate key fails and says why.
    FBDynamicSqlite3BindText(insert, 1, "b", -1, SQLITE_TRANSIENT);
    // Only the key was rebound, so size and access keep the last row's values. Key "b" already
    // exists, and the primary key rejects it.
    EXPECT_EQ(FBDynamicSqlite3Step(insert), SQLITE_CONSTRAINT);
    // errmsg on the connection names the constraint that failed.
    EXPECT_NE(std::string(FBDynamicSqlite3ErrMsg(db)).find("UNIQUE"), std::string::npos);
    FBDynamicSqlite3Finalize(insert);
    // The statement was finalized first, so no statement is open on the connection and close
    // returns SQLITE_OK.
    ASSERT_EQ(FBDynamicSqlite3Close(db), SQLITE_OK);

    // Read back from the file through a fresh connection.
    ASSERT_EQ(FBDynamicSqlite3OpenV2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    // ORDER BY size returns 10 then 20, the same order as rows, so the loop below can compare row
    // by row.
    ASSERT_EQ(FBDynamicSqlite3PrepareV2(db, "SELECT key, size, access FROM cache_index ORDER BY size", -1, &select,
                                        nullptr),
              SQLITE_OK);
    for (const auto& row : rows) {
        ASSERT_EQ(FBDynamicSqlite3Step(select), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(FBDynamicSqlite3ColumnText(select, 0)), row.key);
        EXPECT_EQ(FBDynamicSqlite3ColumnInt(select, 1), row.size);
        EXPECT_DOUBLE_EQ(FBDynamicSqlite3ColumnDouble(select, 2), row.access);
    }
    // Only two rows come back: the rejected duplicate was not stored.
    EXPECT_EQ(FBDynamicSqlite3Step(select), SQLITE_DONE);
    FBDynamicSqlite3Finalize(select);
    EXPECT_EQ(FBDynamicSqlite3Close(db), SQLITE_OK);
}

}  // namespace
