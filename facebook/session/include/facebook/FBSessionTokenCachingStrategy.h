// Where a session keeps its token between launches. The default strategy keeps the token dictionary in
// one keychain item, tagged with an identifier kept in the user defaults, so that an item left behind by
// an earlier installation (whose user defaults are gone) is thrown away; it also moves a token that older
// versions kept in the user defaults into the keychain, once. Two more strategies: one that keeps
// nothing, and one that keeps the token in memory.
//
//   auto cache = FBSessionTokenCachingStrategy::defaultInstance();
//   cache->cacheFBAccessTokenData(token);
//   std::shared_ptr<FBAccessTokenData> again = cache->fetchFBAccessTokenData();   // null: none cached
//
// The strategies take no locks: a session calls them from its own thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Foundation/NSDictionary.h"
#include "facebook/FBAccessTokenData.h"
#include "facebook/FBKeychainStore.h"

inline constexpr const char* FBTokenInformationKeyName = "FBAccessTokenInformationKey";

class FBSessionTokenCachingStrategy : public NSObject {
public:
    FBSessionTokenCachingStrategy() : FBSessionTokenCachingStrategy(std::nullopt) {}
    // No name: "FBAccessTokenInformationKey".
    explicit FBSessionTokenCachingStrategy(const std::optional<std::string>& tokenInformationKeyName);
    static std::shared_ptr<FBSessionTokenCachingStrategy> init();
    static std::shared_ptr<FBSessionTokenCachingStrategy> initWithUserDefaultTokenInformationKeyName(
        const std::optional<std::string>& tokenInformationKeyName);

    // The three primitives the other strategies replace.
    virtual void cacheTokenInformation(const std::shared_ptr<NSDictionary>& tokenInformation);
    // The cached dictionary without the identifier tag; null when there is none, or when its tag is not
    // the one in the user defaults (the item is then deleted).
    virtual std::shared_ptr<NSDictionary> fetchTokenInformation();
    // Deletes the keychain item; the identifier stays in the user defaults.
    virtual void clearToken();

    void cacheFBAccessTokenData(const std::shared_ptr<FBAccessTokenData>& accessToken);
    // Null unless the cached dictionary holds a token and an expiration date.
    std::shared_ptr<FBAccessTokenData> fetchFBAccessTokenData();

    // A non-empty token string and an expiration date; expiry itself is the session's business.
    static bool isValidTokenInformation(const std::shared_ptr<NSDictionary>& tokenInformation);
    // Shared instances, made once: the default strategy and the one that caches nothing.
    static std::shared_ptr<FBSessionTokenCachingStrategy> defaultInstance();
    static std::shared_ptr<FBSessionTokenCachingStrategy> nullCacheInstance();

    const std::string& accessTokenInformationKeyName() const { return accessTokenInformationKeyName_; }
    // Made on first use, for the main bundle's identifier.
    std::shared_ptr<FBKeychainStore> keychainStore();
    // The user default that holds the identifier: the key name + "UUID".
    std::string userDefaultsKeyForKeychainValidation() const;

private:
    std::string accessTokenInformationKeyName_;
    std::shared_ptr<FBKeychainStore> keychainStore_;
};

// Caches nothing; its fetch answers an empty dictionary (which is no valid token).
class FBSessionTokenCachingStrategyNoOpInstance : public FBSessionTokenCachingStrategy {
public:
    void cacheTokenInformation(const std::shared_ptr<NSDictionary>& tokenInformation) override;
    std::shared_ptr<NSDictionary> fetchTokenInformation() override;
    void clearToken() override;
};

// Keeps only the token and its expiration date, in memory; safe from any thread.
class FBSessionManualTokenCachingStrategy : public FBSessionTokenCachingStrategy {
public:
    static std::shared_ptr<FBSessionManualTokenCachingStrategy> init() {
        return std::make_shared<FBSessionManualTokenCachingStrategy>();
    }
    std::optional<std::string> accessToken() const;
    void setAccessToken(const std::optional<std::string>& accessToken);
    std::optional<NSDate> expirationDate() const;
    void setExpirationDate(const std::optional<NSDate>& expirationDate);

    void cacheTokenInformation(const std::shared_ptr<NSDictionary>& tokenInformation) override;
    // Empty without a token; the token alone without a date.
    std::shared_ptr<NSDictionary> fetchTokenInformation() override;
    void clearToken() override;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> accessToken_;
    std::optional<NSDate> expirationDate_;
};
