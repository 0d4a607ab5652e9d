/*
 * Keeps a Facebook session's token information between launches and exposes it through a cache,
 * fetch and clear interface that other variants override. The default strategy writes the token
 * dictionary to a keychain store under a key name and tags it with a UUID kept in user defaults; a
 * fetch returns the entry only when the tag still matches that UUID. A fetch first moves any old
 * token found directly in user defaults into the keychain. The no-op variant stores nothing, and
 * the manual variant holds a token string and expiration date in memory under a mutex.
 */
#include "facebook/FBSessionTokenCachingStrategy.h"

#include "Foundation/NSUserDefaults.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// The strategy has no caller to tell, but a token that silently fails to persist logs the user out at
// the next launch: say so.
void reportFailedWrite(const char* what) {
    FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                 "FBSessionTokenCachingStrategy: the keychain refused to %s the cached token", what);
}

}  // namespace

// A missing name falls back to FBTokenInformationKeyName; the same name is the keychain key, the
// legacy user-defaults key and the stem of the UUID key.
FBSessionTokenCachingStrategy::FBSessionTokenCachingStrategy(const std::optional<std::string>& tokenInformationKeyName)
    : accessTokenInformationKeyName_(tokenInformationKeyName ? *tokenInformationKeyName : FBTokenInformationKeyName) {}

std::shared_ptr<FBSessionTokenCachingStrategy> FBSessionTokenCachingStrategy::init() {
    return std::make_shared<FBSessionTokenCachingStrategy>();
}

std::shared_ptr<FBSessionTokenCachingStrategy> FBSessionTokenCachingStrategy::initWithUserDefaultTokenInformationKeyName(
    const std::optional<std::string>& tokenInformationKeyName) {
    return std::make_shared<FBSessionTokenCachingStrategy>(tokenInformationKeyName);
}

// The store is created on first use and reused; nothing here guards this against concurrent first
// calls.
std::shared_ptr<FBKeychainStore> FBSessionTokenCachingStrategy::keychainStore() {
    if (!keychainStore_) keychainStore_ = FBKeychainStore::initWithService(std::nullopt);
    return keychainStore_;
}

// With the key name "T" the validation UUID lives in user defaults under "TUUID".
std::string FBSessionTokenCachingStrategy::userDefaultsKeyForKeychainValidation() const {
    return accessTokenInformationKeyName_ + "UUID";
}

// The UUID is made once and then reused by every later write, so each keychain entry carries the
// same tag that fetchTokenInformation compares against. A null dictionary still writes an entry
// holding only the UUID. The keychain write uses the after-first-unlock, this-device-only
// accessibility value.
void FBSessionTokenCachingStrategy::cacheTokenInformation(const std::shared_ptr<NSDictionary>& tokenInformation) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    const std::string uuidKey = userDefaultsKeyForKeychainValidation();
    std::string uuid = defaults->stringForKey(uuidKey);
    if (uuid.empty()) {
        uuid = FBUtility::newUUIDString();
        defaults->setObject(uuid, uuidKey);
        defaults->synchronize();
    }
    auto tagged = tokenInformation ? tokenInformation->mutableCopy() : NSDictionary::dictionary();
    tagged->setObject(uuid, FBTokenInformationUUIDKey);
    if (!keychainStore()->setDictionary(tagged, accessTokenInformationKeyName_,
                                        FBDynamicFrameworkLoader::loadkSecAttrAccessibleAfterFirstUnlockThisDeviceOnly()))
        reportFailedWrite("store");
}

// Reads the token back and strips the UUID tag, so callers get the same keys they cached.
std::shared_ptr<NSDictionary> FBSessionTokenCachingStrategy::fetchTokenInformation() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    const Value legacy = defaults->objectForKey(accessTokenInformationKeyName_);
    // The legacy value is removed from user defaults whatever its type, so the migration runs at
    // most once per value.
    if (legacy) {
        defaults->removeObjectForKey(accessTokenInformationKeyName_);
        defaults->synchronize();
        // Only a dictionary is a token of older versions; anything else is dropped.
        if (auto dictionary = legacy.dictionary()) {
            // Re-caching copies the old token into the keychain with a fresh tag, so the next
            // fetch goes the keychain path.
            cacheTokenInformation(dictionary);
            return dictionary;
        }
    }

    const Value uuid = defaults->objectForKey(userDefaultsKeyForKeychainValidation());
    auto cached = keychainStore()->dictionaryForKey(accessTokenInformationKeyName_);
    const Value tag = cached ? cached->objectForKey(FBTokenInformationUUIDKey) : Value();
    // The entry counts only if both tags are strings and equal: defaults "A" with keychain tag "A"
    // returns the entry, while tag "B", no tag or no defaults UUID deletes the keychain entry and
    // yields null.
    if (!tag.string() || !uuid.string() || *tag.string() != *uuid.string()) {
        clearToken();
        return nullptr;
    }
    auto result = cached->mutableCopy();
    result->removeObjectForKey(FBTokenInformationUUIDKey);
    return result;
}

void FBSessionTokenCachingStrategy::clearToken() {
    // Writing null data under the key removes the keychain entry.
    if (!keychainStore()->setData(nullptr, accessTokenInformationKeyName_)) reportFailedWrite("delete");
}

void FBSessionTokenCachingStrategy::cacheFBAccessTokenData(const std::shared_ptr<FBAccessTokenData>& accessToken) {
    // A null token caches a dictionary holding only the UUID tag, which later fails
    // isValidTokenInformation.
    cacheTokenInformation(accessToken ? accessToken->dictionary() : nullptr);
}

std::shared_ptr<FBAccessTokenData> FBSessionTokenCachingStrategy::fetchFBAccessTokenData() {
    auto information = fetchTokenInformation();
    if (!isValidTokenInformation(information)) return nullptr;
    return FBAccessTokenData::createTokenFromDictionary(information);
}

// Valid means a non-empty string under the token key and a date under the expiration key; a
// missing date alone makes the information invalid.
bool FBSessionTokenCachingStrategy::isValidTokenInformation(const std::shared_ptr<NSDictionary>& tokenInformation) {
    if (!tokenInformation) return false;
    const Value token = tokenInformation->objectForKey(FBTokenInformationTokenKey);
    return token.string() && !token.string()->empty() &&
           tokenInformation->objectForKey(FBTokenInformationExpirationDateKey).date().has_value();
}

// Both shared instances are built once, on first call, by function-local statics.
std::shared_ptr<FBSessionTokenCachingStrategy> FBSessionTokenCachingStrategy::defaultInstance() {
    static const auto instance = std::make_shared<FBSessionTokenCachingStrategy>();
    return instance;
}

std::shared_ptr<FBSessionTokenCachingStrategy> FBSessionTokenCachingStrategy::nullCacheInstance() {
    static const std::shared_ptr<FBSessionTokenCachingStrategy> instance =
        std::make_shared<FBSessionTokenCachingStrategyNoOpInstance>();
    return instance;
}

void FBSessionTokenCachingStrategyNoOpInstance::cacheTokenInformation(const std::shared_ptr<NSDictionary>&) {}
std::shared_ptr<NSDictionary> FBSessionTokenCachingStrategyNoOpInstance::fetchTokenInformation() {
    // Returns an empty dictionary rather than null; it has no token key, so
    // isValidTokenInformation rejects it.
    return NSDictionary::dictionary();
}
void FBSessionTokenCachingStrategyNoOpInstance::clearToken() {}

std::optional<std::string> FBSessionManualTokenCachingStrategy::accessToken() const {
    std::lock_guard lock(mutex_);
    return accessToken_;
}
void FBSessionManualTokenCachingStrategy::setAccessToken(const std::optional<std::string>& accessToken) {
    std::lock_guard lock(mutex_);
    accessToken_ = accessToken;
}
std::optional<NSDate> FBSessionManualTokenCachingStrategy::expirationDate() const {
    std::lock_guard lock(mutex_);
    return expirationDate_;
}
void FBSessionManualTokenCachingStrategy::setExpirationDate(const std::optional<NSDate>& expirationDate) {
    std::lock_guard lock(mutex_);
    expirationDate_ = expirationDate;
}

// Both values are read before the lock is taken; a non-string token or non-date expiration becomes
// empty, so caching a dictionary replaces both fields and never keeps the old ones.
void FBSessionManualTokenCachingStrategy::cacheTokenInformation(const std::shared_ptr<NSDictionary>& tokenInformation) {
    std::optional<std::string> token;
    std::optional<NSDate> expiration;
    if (tokenInformation) {
        const Value value = tokenInformation->objectForKey(FBTokenInformationTokenKey);
        if (const std::string* s = value.string()) token = *s;
        expiration = tokenInformation->objectForKey(FBTokenInformationExpirationDateKey).date();
    }
    std::lock_guard lock(mutex_);
    accessToken_ = token;
    expirationDate_ = expiration;
}

std::shared_ptr<NSDictionary> FBSessionManualTokenCachingStrategy::fetchTokenInformation() {
    std::lock_guard lock(mutex_);
    auto information = NSDictionary::dictionary();
    // Without a token the result is empty even when an expiration date is held.
    if (!accessToken_) return information;
    information->setObject(*accessToken_, FBTokenInformationTokenKey);
    if (expirationDate_) information->setObject(*expirationDate_, FBTokenInformationExpirationDateKey);
    return information;
}

void FBSessionManualTokenCachingStrategy::clearToken() {
    std::lock_guard lock(mutex_);
    accessToken_.reset();
    expirationDate_.reset();
}
