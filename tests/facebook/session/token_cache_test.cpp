/*
 * Tests the keychain-backed token caching strategy. Token data is stored as a keychain item under
 * "FBAccessTokenInformationKey", together with an identifier that is also kept in user defaults. A
 * fetch returns the token only while both copies of that identifier agree. The fixture points the
 * keychain at memory and sets the default app ID for each test, then restores the sandbox-file
 * keychain afterwards; two tests switch to the file on purpose to see what reaches disk or fails
 * to. The remaining tests cover moving a legacy defaults entry, rejecting unreadable items, raw
 * keychain-store attributes, logging of failed writes, and the null and manual strategies.
 */
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Foundation/NSCoder.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSLog.h"
#include "Security/Security.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook_fixture.h"

namespace {

using vb::test::FacebookTest;
using L = FBDynamicFrameworkLoader;

// Reads the whole file as raw bytes, so the defaults file can be searched for the token text.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TokenCacheTest : public FacebookTest {
protected:
    // Each test starts on an in-memory keychain with app ID 555; the destructor puts the
    // sandbox-file keychain back, so later tests see the usual store.
    TokenCacheTest() {
        vb::Keychain::useMemory();
        FBSettings::setDefaultAppID("555");
    }
    ~TokenCacheTest() override { vb::Keychain::useSandboxFile(); }

    // How many items the keychain holds for the cache's key.
    static bool itemExists(FBSessionTokenCachingStrategy& cache) {
        // True when the store holds data under the cache's own key name; a cleared item reads back
        // as null.
        return cache.keychainStore()->dataForKey(cache.accessTokenInformationKeyName()) != nullptr;
    }
    // Builds a token with the email permission, a distant-future expiry and system-account login;
    // the default text is the string later searched for on disk and in the log.
    static std::shared_ptr<FBAccessTokenData> token(const std::string& text = "EAABsecret") {
        return FBAccessTokenData::createTokenFromString(text, NSArray::with({"email"}), NSDate::distantFuture(),
                                                       FBSessionLoginTypeSystemAccount, std::nullopt);
    }
    // Fetched again on every call, so a reset of the standard defaults, as in the reinstall test,
    // is picked up.
    std::shared_ptr<NSUserDefaults> defaults() const { return NSUserDefaults::standardUserDefaults(); }
    // A default member initializer, so it runs before the constructor body switches the keychain
    // to memory.
    std::shared_ptr<FBSessionTokenCachingStrategy> cache_ = FBSessionTokenCachingStrategy::init();
};

TEST_F(TokenCacheTest, CachesFetchesAndClears) {
    EXPECT_EQ(cache_->fetchFBAccessTokenData(), nullptr);
    cache_->cacheFBAccessTokenData(token());
    // The first write creates the identifier in defaults and stores the same value inside the
    // keychain dictionary.
    const std::string uuid = defaults()->stringForKey("FBAccessTokenInformationKeyUUID");
    EXPECT_FALSE(uuid.empty());
    auto stored = cache_->keychainStore()->dictionaryForKey("FBAccessTokenInformationKey");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->objectForKey(FBTokenInformationUUIDKey), Value(uuid));

    auto fetched = cache_->fetchFBAccessTokenData();
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(fetched->isEqual(*token()));
    // The identifier is stripped from the information handed back, so callers see only token
    // fields.
    EXPECT_FALSE(cache_->fetchTokenInformation()->containsKey(FBTokenInformationUUIDKey));

    // A second write updates the one item, keeping the identifier.
    cache_->cacheFBAccessTokenData(token("second"));
    EXPECT_EQ(cache_->fetchFBAccessTokenData()->accessToken(), "second");
    EXPECT_EQ(defaults()->stringForKey("FBAccessTokenInformationKeyUUID"), uuid);
    // Clearing deletes the keychain item but keeps the identifier in defaults, so the next write
    // reuses it.
    cache_->clearToken();
    EXPECT_FALSE(itemExists(*cache_)) << "one item only: after one delete nothing is left";
    EXPECT_EQ(defaults()->stringForKey("FBAccessTokenInformationKeyUUID"), uuid);
    // Clearing what is not there is a success.
    EXPECT_TRUE(cache_->keychainStore()->setData(nullptr, "FBAccessTokenInformationKey"));
    // A store call without a key name fails even when it has data.
    EXPECT_FALSE(cache_->keychainStore()->setData(NSData::data(), std::nullopt));
}

TEST_F(TokenCacheTest, ItemOfAnEarlierInstallationIsThrownAway) {
    cache_->cacheFBAccessTokenData(token());
    // The application is removed and installed again: its user defaults go, the keychain item stays.
    ASSERT_EQ(std::remove(defaults()->path().c_str()), 0);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(cache_->fetchFBAccessTokenData(), nullptr);
    EXPECT_FALSE(itemExists(*cache_));
}

TEST_F(TokenCacheTest, LegacyTokenMovesOnce) {
    auto legacy = token("legacy")->dictionary();
    // A token dictionary written straight into defaults is the legacy layout; the first fetch
    // moves it into the keychain, removes it from defaults and creates an identifier.
    defaults()->setObject(legacy, "FBAccessTokenInformationKey");
    auto first = cache_->fetchTokenInformation();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEqual(*legacy));
    EXPECT_FALSE(defaults()->objectForKey("FBAccessTokenInformationKey"));
    EXPECT_FALSE(defaults()->stringForKey("FBAccessTokenInformationKeyUUID").empty());
    auto second = cache_->fetchTokenInformation();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isEqual(*legacy)) << "now from the keychain, without the identifier";

    // Anything but a dictionary under the legacy key is dropped, and the keychain answers as usual.
    defaults()->setObject("junk", "FBAccessTokenInformationKey");
    EXPECT_EQ(cache_->fetchFBAccessTokenData()->accessToken(), "legacy");
    EXPECT_FALSE(defaults()->objectForKey("FBAccessTokenInformationKey"));
}

TEST_F(TokenCacheTest, UnreadableItemsAreNoToken) {
    cache_->cacheFBAccessTokenData(token());  // makes the identifier
    auto store = cache_->keychainStore();
    // Each payload is written raw under the cache's key; the last one carries the correct
    // identifier, so it fails on its empty token text alone.
    const std::pair<std::shared_ptr<NSData>, const char*> items[] = {
        {NSData::dataWithString("not an archive"), "not an archive"},
        {NSKeyedArchiver::archivedDataWithRootObject(NSArray::with({"a"})), "an archived array"},
        {NSKeyedArchiver::archivedDataWithRootObject(NSDictionary::with(
             {{FBTokenInformationTokenKey, ""},
              {FBTokenInformationExpirationDateKey, NSDate()},
              {FBTokenInformationUUIDKey, defaults()->stringForKey("FBAccessTokenInformationKeyUUID")}})),
         "an empty token"}};
    for (const auto& [data, what] : items) {
        ASSERT_TRUE(store->setData(data, "FBAccessTokenInformationKey")) << what;
        EXPECT_EQ(cache_->fetchFBAccessTokenData(), nullptr) << what;
    }
    // An expiration date given as a string is rejected even with a token present.
    EXPECT_FALSE(FBSessionTokenCachingStrategy::isValidTokenInformation(
        NSDictionary::with({{FBTokenInformationTokenKey, "T"}, {FBTokenInformationExpirationDateKey, "tomorrow"}})));
}

TEST_F(TokenCacheTest, KeychainItemCarriesItsAttributes) {
    auto store = FBKeychainStore::initWithService("svc", "group");
    ASSERT_TRUE(store->setString("v1", "k", L::loadkSecAttrAccessibleAfterFirstUnlockThisDeviceOnly()));
    // Writing the same key again with default accessibility replaces the item rather than adding a
    // second one.
    ASSERT_TRUE(store->setString("v2", "k"));
    EXPECT_EQ(store->stringForKey("k"), "v2");
    // Items are scoped by service name, so another service in the same access group sees nothing.
    EXPECT_EQ(FBKeychainStore::initWithService("other", "group")->stringForKey("k"), std::nullopt);
    // The query built for a key holds the key as the generic attribute plus the access group;
    // adding return-data makes it usable with SecItemCopyMatching directly.
    auto query = store->_queryForKey("k");
    EXPECT_EQ(query->objectForKey(L::loadkSecAttrGeneric()), Value("k"));
    EXPECT_EQ(query->objectForKey(L::loadkSecAttrAccessGroup()), Value("group"));
    Value found;
    query->setObject(true, L::loadkSecReturnData());
    EXPECT_EQ(FBDynamicSecItemCopyMatching(query.get(), &found), errSecSuccess);
    // A null string deletes the item.
    EXPECT_TRUE(store->setString(std::nullopt, "k"));
    EXPECT_EQ(store->stringForKey("k"), std::nullopt);
}

TEST_F(TokenCacheTest, TokenReachesTheKeychainFileOnly) {
    // This test uses the real sandbox file, so permissions and file contents can be checked.
    vb::Keychain::useSandboxFile();
    cache_->cacheFBAccessTokenData(token());
    defaults()->synchronize();
    const std::string keychain = vb::Keychain::sandboxFilePath();
    struct stat st {};
    ASSERT_EQ(stat(keychain.c_str(), &st), 0);
    // Only the owner may read or write the keychain file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The token text must not reach the defaults file, even though defaults hold something (the
    // identifier), as the next check shows.
    EXPECT_EQ(fileText(defaults()->path()).find("EAABsecret"), std::string::npos);
    EXPECT_FALSE(fileText(defaults()->path()).empty());
    // A new process reads the token back from the file.
    vb::Keychain::useSandboxFile();
    // A fresh strategy instance, with nothing kept in memory, must find the token in the file.
    auto again = FBSessionTokenCachingStrategy::init()->fetchFBAccessTokenData();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->accessToken(), "EAABsecret");
}

TEST_F(TokenCacheTest, FailedWriteIsReported) {
    vb::LogCapture log;
    vb::Keychain::useSandboxFile();
    // A folder where the keychain file belongs: every write fails, whoever runs the test.
    ASSERT_TRUE(NSFileManager::defaultManager()->createDirectoryAtPath(vb::Keychain::sandboxFilePath(), true, nullptr));
    cache_->cacheFBAccessTokenData(token());
    // The failure is logged, but the token text itself is kept out of the log.
    EXPECT_TRUE(log.contains("the keychain refused to store the cached token"));
    EXPECT_FALSE(log.contains("EAABsecret"));
}

TEST_F(TokenCacheTest, OtherStrategies) {
    // The null strategy is a single shared instance that ignores writes and returns an empty
    // dictionary and a null token.
    auto none = FBSessionTokenCachingStrategy::nullCacheInstance();
    EXPECT_EQ(none, FBSessionTokenCachingStrategy::nullCacheInstance());
    none->cacheFBAccessTokenData(token());
    EXPECT_EQ(none->fetchTokenInformation()->count(), 0u);
    EXPECT_EQ(none->fetchFBAccessTokenData(), nullptr);
    // The null strategy never touches the keychain used by the regular cache.
    EXPECT_FALSE(itemExists(*cache_));
    EXPECT_EQ(FBSessionTokenCachingStrategy::defaultInstance(), FBSessionTokenCachingStrategy::defaultInstance());

    // The manual strategy keeps its fields in memory; setting only the token leaves the token key
    // as the sole entry.
    auto manual = FBSessionManualTokenCachingStrategy::init();
    EXPECT_EQ(manual->fetchTokenInformation()->count(), 0u);
    manual->setAccessToken("T");
    EXPECT_EQ(manual->fetchTokenInformation()->allKeys(), std::vector<std::string>{FBTokenInformationTokenKey});
    manual->cacheFBAccessTokenData(token("M"));
    EXPECT_EQ(manual->fetchFBAccessTokenData()->accessToken(), "M");
    // Caching a token copies its expiry into the manual strategy's field.
    EXPECT_EQ(manual->expirationDate(), NSDate::distantFuture());
    manual->clearToken();
    EXPECT_EQ(manual->accessToken(), std::nullopt);
    EXPECT_EQ(manual->expirationDate(), std::nullopt);
}

}  // namespace
