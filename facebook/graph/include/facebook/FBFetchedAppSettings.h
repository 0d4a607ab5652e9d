// The records the server's app settings fill: FBFetchedAppSettings (one per fetch) and FBDialogConfig
// (one per native dialog, kept in keyed archives).
//
//   auto settings = FBFetchedAppSettings::initWithAppID(std::nullopt);     // FBSettings defaultAppID
//   auto config = FBDialogConfig::dialogConfigWithDictionary(entry);       // null without a "name" text
//   auto again = FBDialogConfig::initWithCoder(*coder);                    // null unless "version" is 1
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSArray.h"
#include "Foundation/NSCoder.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSURL.h"

class FBDialogConfig : public NSObject {
public:
    // Null when "name" is not a string; "url" is taken when it is a string (and a URL), "versions" when
    // it is an array.
    static std::shared_ptr<FBDialogConfig> dialogConfigWithDictionary(const std::shared_ptr<NSDictionary>& dictionary);
    // Null for an archive of another "version" than 1 (or none).
    static std::shared_ptr<FBDialogConfig> initWithCoder(const NSCoder& decoder);
    void encodeWithCoder(NSCoder& encoder) const;

    const std::string& name() const { return name_; }
    const std::shared_ptr<NSURL>& URL() const { return URL_; }
    const std::shared_ptr<NSArray>& versions() const { return versions_; }

private:
    std::string name_;
    std::shared_ptr<NSURL> URL_;
    std::shared_ptr<NSArray> versions_;
};

class FBFetchedAppSettings : public NSObject {
public:
    static std::shared_ptr<FBFetchedAppSettings> init() { return initWithAppID(std::nullopt); }
    // appID, or FBSettings defaultAppID when nullopt.
    static std::shared_ptr<FBFetchedAppSettings> initWithAppID(const std::optional<std::string>& appID);

    const std::optional<std::string>& serverAppName() const { return serverAppName_; }
    void setServerAppName(std::optional<std::string> name) { serverAppName_ = std::move(name); }
    bool supportsAttribution() const { return supportsAttribution_; }
    void setSupportsAttribution(bool value) { supportsAttribution_ = value; }
    bool supportsImplicitSdkLogging() const { return supportsImplicitSdkLogging_; }
    void setSupportsImplicitSdkLogging(bool value) { supportsImplicitSdkLogging_ = value; }
    bool enableLoginTooltip() const { return enableLoginTooltip_; }
    void setEnableLoginTooltip(bool value) { enableLoginTooltip_ = value; }
    const std::string& appID() const { return appID_; }
    const std::optional<std::string>& loginTooltipContent() const { return loginTooltipContent_; }
    void setLoginTooltipContent(std::optional<std::string> content) { loginTooltipContent_ = std::move(content); }
    const std::map<std::string, std::shared_ptr<FBDialogConfig>>& dialogConfigs() const { return dialogConfigs_; }
    void setDialogConfigs(std::map<std::string, std::shared_ptr<FBDialogConfig>> configs) {
        dialogConfigs_ = std::move(configs);
    }

private:
    std::optional<std::string> serverAppName_;
    bool supportsAttribution_ = false;
    bool supportsImplicitSdkLogging_ = false;
    bool enableLoginTooltip_ = false;
    std::string appID_;
    std::optional<std::string> loginTooltipContent_;
    std::map<std::string, std::shared_ptr<FBDialogConfig>> dialogConfigs_;
};
