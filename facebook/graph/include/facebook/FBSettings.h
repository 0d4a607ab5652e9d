// The client's process-wide configuration: versions, the application's identity from the main bundle's
// information dictionary (read lazily, overridable by the setters), the enabled logging behaviours and
// a few switches. Safe to read from any thread; meant to be set at start-up.
//
//   FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBRequests});
//   std::string scheme = FBSettings::defaultURLSchemeWithAppID(std::nullopt, std::nullopt);   // "fb123"
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Foundation/NSDictionary.h"

// Logging behaviours: a log line is written only when its behaviour is enabled.
inline constexpr const char* FBLoggingBehaviorFBRequests = "fb_requests";
inline constexpr const char* FBLoggingBehaviorFBURLConnections = "fburl_connections";
// Not a log of its own: when enabled, access tokens are written instead of being redacted.
inline constexpr const char* FBLoggingBehaviorAccessTokens = "include_access_tokens";
inline constexpr const char* FBLoggingBehaviorSessionStateTransitions = "state_transitions";
inline constexpr const char* FBLoggingBehaviorPerformanceCharacteristics = "perf_characteristics";
inline constexpr const char* FBLoggingBehaviorAppEvents = "app_events";
inline constexpr const char* FBLoggingBehaviorInformational = "informational";
inline constexpr const char* FBLoggingBehaviorCacheErrors = "cache_errors";
inline constexpr const char* FBLoggingBehaviorDeveloperErrors = "developer_errors";

enum FBRestrictedTreatment : int64_t {
    FBRestrictedTreatmentNO = 0,
    FBRestrictedTreatmentYES = 1,
};

class FBSettings {
public:
    FBSettings() = delete;

    // Strings from the information dictionary. A getter answers the stored value, else reads its key
    // ("FacebookAppVersion", "FacebookClientToken", "FacebookAppID", "FacebookDisplayName",
    // "FacebookUrlSchemeSuffix", "FacebookDomainPart", "FacebookBundleName") and keeps what it found;
    // "" when neither has one (a value that is not a string counts as absent and is reported under
    // "developer_errors"). Setting "" forgets the value, so the next get reads the dictionary again.
    static std::string appVersion();
    static void setAppVersion(const std::string& value);
    // The client token stays in the information dictionary by design; it is never logged.
    static std::string clientToken();
    static void setClientToken(const std::string& value);
    static std::string defaultAppID();
    static void setDefaultAppID(const std::string& value);
    static std::string defaultDisplayName();
    static void setDefaultDisplayName(const std::string& value);
    static std::string defaultUrlSchemeSuffix();
    static void setDefaultUrlSchemeSuffix(const std::string& value);
    static std::string facebookDomainPart();
    static void setFacebookDomainPart(const std::string& value);
    static std::string resourceBundleName();
    static void setResourceBundleName(const std::string& value);

    // The enabled behaviours: the stored set, else the array under "FacebookLoggingBehavior", else
    // {"developer_errors"} when the key is absent (an empty array turns every log off). nullopt forgets.
    static std::set<std::string> loggingBehavior();
    static void setLoggingBehavior(std::optional<std::set<std::string>> behaviors);

    static double defaultJPEGCompressionQuality();  // 0.9
    static void setdefaultJPEGCompressionQuality(double quality);

    static std::string sdkVersion();       // "3.19"
    static std::string platformVersion();  // "v2.1", or "v1.0" while compatibility is enabled
    static bool isPlatformCompatibilityEnabled();
    static void enablePlatformCompatibility(bool enable);

    static FBRestrictedTreatment restrictedTreatment();
    // YES also closes the open active session (its token stays cached).
    static void setRestrictedTreatment(FBRestrictedTreatment treatment);

    static bool shouldAutoPublishInstall();
    static void setShouldAutoPublishInstall(bool autoPublishInstall);
    // The install ping (appID nullopt: defaultAppID). A manual one turns automatic ones off for the
    // process; the automatic one starts at most once per process (until a ping fails), 0.1 s later on
    // the current run loop. The ping fetches the app settings, then posts "MOBILE_APP_INSTALL" to
    // "<appid>/activities" and records the date and answer in the user defaults, once per application.
    static void publishInstall(const std::optional<std::string>& appID);
    static void autoPublishInstall(const std::optional<std::string>& appID);
    static void publishInstall(const std::optional<std::string>& appID, bool isAutoPublish);

    // Kept in the user defaults under "com.facebook.sdk:FBAppEventsLimitEventUsage" (absent: NO).
    static bool limitEventAndDataUsage();
    static void setLimitEventAndDataUsage(bool limit);

    static void enableBetaFeatures(uint64_t betaFeatures);
    static void enableBetaFeature(uint64_t betaFeature);
    static void disableBetaFeature(uint64_t betaFeature);
    // YES only when every bit of the mask is enabled.
    static bool isBetaFeatureEnabled(uint64_t betaFeature);

    // "fb" + the app id (nullopt: defaultAppID) + the suffix (nullopt: defaultUrlSchemeSuffix, or none).
    static std::string defaultURLSchemeWithAppID(const std::optional<std::string>& appID,
                                                 const std::optional<std::string>& urlSchemeSuffix);

    // The launch hook: load() (idempotent; the application calls it at start-up) observes the end of
    // launching once and then calls FBSDKInitializeWithLaunchData with the launch options, whose body
    // runs once per process.
    static void load();
    static void FBSDKInitializeWithLaunchData(const std::shared_ptr<NSDictionary>& launchData);

    // Tests only: every value back to its start (nothing read yet, nothing set).
    static void resetForTesting();
};
