// Generic-password keychain items of one service (and access group), one per key, reached through the
// run-time framework loader.
//
//   auto store = FBKeychainStore::initWithService("com.example.photo");
//   store->setDictionary(token->dictionary(), "FBAccessTokenInformationKey",
//                        FBDynamicFrameworkLoader::loadkSecAttrAccessibleAfterFirstUnlockThisDeviceOnly());
//   std::shared_ptr<NSDictionary> cached = store->dictionaryForKey("FBAccessTokenInformationKey");
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Security/SecItem.h"

class FBKeychainStore : public NSObject {
public:
    // No service: the main bundle's identifier.
    static std::shared_ptr<FBKeychainStore> initWithService(const std::optional<std::string>& service);
    static std::shared_ptr<FBKeychainStore> initWithService(const std::optional<std::string>& service,
                                                            const std::optional<std::string>& accessGroup);

    const std::string& service() const { return service_; }
    const std::optional<std::string>& accessGroup() const { return accessGroup_; }

    // Writes the item of key (updating it, or adding it with the accessibility when it is new); null data
    // deletes it, and deleting a missing item succeeds. NO for no key or any other failure.
    bool setData(const std::shared_ptr<NSData>& value, const std::optional<std::string>& key,
                 CFStringRef accessibility = nullptr);
    // The item's data; null when there is no key, no item, or the read fails.
    std::shared_ptr<NSData> dataForKey(const std::optional<std::string>& key);
    // As a keyed archive; a null dictionary deletes.
    bool setDictionary(const std::shared_ptr<NSDictionary>& value, const std::optional<std::string>& key,
                       CFStringRef accessibility = nullptr);
    // Null unless the item is an archive of a dictionary.
    std::shared_ptr<NSDictionary> dictionaryForKey(const std::optional<std::string>& key);
    // As UTF-8 bytes; nullopt deletes.
    bool setString(const std::optional<std::string>& value, const std::optional<std::string>& key,
                   CFStringRef accessibility = nullptr);
    std::optional<std::string> stringForKey(const std::optional<std::string>& key);

    // The attributes that identify key's item: class, service, generic = key, access group when set.
    std::shared_ptr<NSDictionary> _queryForKey(const std::string& key) const;

private:
    std::string service_;
    std::optional<std::string> accessGroup_;
};
