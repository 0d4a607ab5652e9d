// Bundles: a folder of resources plus its information dictionary (Info.plist). The main bundle is the
// project's resources/ folder unless the program or a test points it elsewhere.
//
//   std::string preset = NSBundle::mainBundle()->pathForResource("Interior 1", "xmp");   // "" when absent
//   Value appId = NSBundle::mainBundle()->objectForInfoDictionaryKey("FacebookAppID");
//   NSBundle::mainBundle()->setInfoDictionary(NSDictionary::with({{"FacebookAppID", "123"}}));  // tests
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Foundation/NSDictionary.h"

class NSBundle : public NSObject {
public:
    // The main bundle: the folder set by setMainBundlePath, else $VINDLEBARR_RESOURCES, else ./resources.
    static std::shared_ptr<NSBundle> mainBundle();
    // Replaces the main bundle (the program's start-up, or a test).
    static void setMainBundlePath(const std::string& path);
    // A bundle over any folder; null when the folder does not exist.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::string& path);

    explicit NSBundle(std::string path);
    const std::string& bundlePath() const { return path_; }
    const std::string& resourcePath() const { return path_; }

    // Full path of name.type in the bundle (searching one level of subfolders too, and the given
    // subfolder first when one is named); "" when absent. Names containing ".." are refused.
    std::string pathForResource(const std::string& name, const std::string& type,
                                const std::string& inDirectory = "") const;
    // Every file of a type, sorted by name.
    std::vector<std::string> pathsForResourcesOfType(const std::string& type, const std::string& inDirectory = "") const;

    // Info.plist of the bundle (empty when absent or unreadable) unless a test set one.
    std::shared_ptr<NSDictionary> infoDictionary() const;
    void setInfoDictionary(std::shared_ptr<NSDictionary> info);
    Value objectForInfoDictionaryKey(const std::string& key) const;
    // CFBundleIdentifier, or "com.velmorant.vindlebarr" when the information dictionary has none.
    std::string bundleIdentifier() const;

    // The bundle has no translations: a key without an entry answers value when it is not empty, else
    // the key itself.
    std::string localizedStringForKey(const std::string& key, const std::string& value, const std::string& table) const;

private:
    std::string path_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<NSDictionary> info_;
};

// NSLocalizedString(key, comment): the main bundle's localized string for key.
std::string NSLocalizedString(const std::string& key, const std::string& comment);
