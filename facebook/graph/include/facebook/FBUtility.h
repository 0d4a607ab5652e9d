// The small operations the whole client shares: service URLs, query and JSON coding, permissions,
// identifiers, time helpers, the bundle information sent with install and event requests, and the
// system-version, device and URL-scheme checks. Class operations only; meant for the main thread.
//
//   std::string url = FBUtility::buildFacebookUrlWithPre(FBUtility::serviceConfiguration().graphURLPrefix, "/me");
//   auto params = FBUtility::dictionaryByParsingURLQueryPart("a=1&b=x%20y");
//   std::string query = FBUtility::stringBySerializingQueryParameters(params);   // "a=1&b=x%20y"
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSArray.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"

class FBDialogConfig;
class FBFetchedAppSettings;
class NSBundle;
class UIView;
class UITableView;

// Where the service lives. Each prefix is a scheme and, in the product, the endpoint's leading host
// label and a dot; the host is the prefix, the domain part (when set) with a dot, and the domain.
// Tests point everything at a loopback server ("http://" and "127.0.0.1:<port>").
struct FBServiceConfiguration {
    std::string graphURLPrefix = "https://graph.";
    std::string graphVideoURLPrefix = "https://graph-video.";
    std::string apiURLPrefix = "https://api.";
    std::string mobileWebURLPrefix = "https://m.";
    std::string serviceDomain = "facebook.com";
    // Hosts of the image content-delivery network, whose answers the data cache keeps; a host matches
    // itself and every name below it.
    std::vector<std::string> contentDeliveryHostSuffixes = {"fbcdn.net", "akamaihd.net"};
};

enum FBAdvertisingTrackingStatus : int {
    AdvertisingTrackingAllowed = 0,
    AdvertisingTrackingDisallowed = 1,
    AdvertisingTrackingUnspecified = 2,
};

// Indexes into the system-version table: 6.0, 6.1, 7.0, 7.1, 8.0.
enum FBIOSVersion : int {
    FBIOSVersion_6_0 = 0,
    FBIOSVersion_6_1 = 1,
    FBIOSVersion_7_0 = 2,
    FBIOSVersion_7_1 = 3,
    FBIOSVersion_8_0 = 4,
    FBIOSVersionCount = 5,
};

class FBUtility {
public:
    FBUtility() = delete;

    static FBServiceConfiguration serviceConfiguration();
    static void setServiceConfiguration(const FBServiceConfiguration& configuration);

    // ---- URLs and query strings
    // prefix + host + version + path. The version (nullopt: FBSettings platformVersion; "": none) is left
    // out when the path already starts with "/v<digits>." .
    static std::string buildFacebookUrlWithPre(const std::string& pre, const std::optional<std::string>& post,
                                               const std::optional<std::string>& version);
    static std::string buildFacebookUrlWithPre(const std::string& pre);
    static std::string buildFacebookUrlWithPre(const std::string& pre, const std::string& post);
    static std::string dialogBaseURL();
    // "fb<appId><suffix>://authorize".
    static std::string stringAppBaseUrlFromAppId(const std::optional<std::string>& appID,
                                                 const std::optional<std::string>& urlSchemeSuffix);
    // The query's pairs, then the fragment's over them (a fragment key wins). Empty for a URL without
    // either; null for a null URL.
    static std::shared_ptr<NSDictionary> queryParamsDictionaryFromFBURL(const std::shared_ptr<NSURL>& url);
    // "a=1&&b&c=x%20y+z" -> a: "1", b: "", c: "x y z". A key or value whose escapes do not decode to
    // UTF-8 text keeps its raw text.
    static std::shared_ptr<NSDictionary> dictionaryByParsingURLQueryPart(const std::string& query);
    // key=value pairs in the dictionary's order joined by "&"; string values URL-encoded, any other value
    // as its description (numbers and booleans as decimal text); keys as they are.
    static std::string stringBySerializingQueryParameters(const std::shared_ptr<NSDictionary>& parameters);
    // "+" becomes a blank, then %XX escapes are decoded as UTF-8; text whose escapes are broken or do not
    // decode to UTF-8 comes back as it was given.
    static std::string stringByURLDecodingString(const std::string& escaped);
    // Percent-encodes, as UTF-8, everything but ASCII letters, digits and - . _ ~ .
    static std::string stringByURLEncodingString(const std::string& unescaped);
    static bool isRegisteredURLScheme(const std::string& urlScheme);
    // Deletes the shared cookie store's cookies for dialogBaseURL.
    static void deleteFacebookCookies();

    // The text under key; nullopt when the dictionary is nil or the value is not text.
    static std::optional<std::string> stringForKey(const NSDictionary& d, const char* key);
    static std::optional<std::string> stringForKey(const std::shared_ptr<NSDictionary>& d, const char* key) {
        return d ? stringForKey(*d, key) : std::nullopt;
    }

    // ---- JSON
    // JSON text of a container; nullopt (with *error) for nil or a value JSON cannot hold.
    static std::optional<std::string> simpleJSONEncode(const Value& object, std::shared_ptr<NSError>* error = nullptr,
                                                       NSUInteger writingOptions = 0);
    // The parsed document; nil (with *error) when the text is not JSON or is a bare scalar ("true", "3"),
    // which the platform's parser refuses. Malformed text is also reported under "developer_errors".
    static Value simpleJSONDecode(const std::optional<std::string>& jsonEncoding, std::shared_ptr<NSError>* error = nullptr);

    // ---- Permissions
    static bool isPublishPermission(const std::string& permission);
    static bool areAllPermissionsReadPermissions(const std::shared_ptr<NSArray>& permissions);
    static void addBasicInfoPermission(const std::shared_ptr<NSArray>& permissions);

    // ---- Identity, time and environment
    static std::string newUUIDString();
    // The text on the pasteboard "fb_app_attribution"; nullopt when there is none.
    static std::optional<std::string> attributionID();
    // The advertising identifier's text; nullopt when the device gives none.
    static std::optional<std::string> advertiserID();
    static FBAdvertisingTrackingStatus advertisingTrackingStatus();
    // Adds "advertiser_tracking_enabled" (when asked and the status is known), "application_tracking_enabled",
    // and the bundle's "bundle_id", "url_schemes" (JSON), "bundle_version", "bundle_short_version" when set.
    static void updateParametersWithEventUsageLimitsAndBundleInfo(const std::shared_ptr<NSDictionary>& parameters,
                                                                  bool accessAdvertisingTrackingStatus);
    // The clock's time in whole milliseconds since 1970.
    static uint64_t currentTimeInMilliseconds();
    static NSTimeInterval randomTimeInterval(NSTimeInterval minValue, NSTimeInterval maxValue);
    // Seconds since 1970 / from now; nullopt for nullopt or a value of 0.
    static std::optional<NSDate> expirationDateFromExpirationUnixTimeString(const std::optional<std::string>& text);
    static std::optional<NSDate> expirationDateFromExpirationTimeIntervalString(const std::optional<std::string>& text);
    // The "id" text of a dictionary, else the object's description.
    static std::string stringFBIDFromObject(const Value& object);
    static Value graphObjectInArray(const std::shared_ptr<NSArray>& array, const Value& item);
    // Centres view on the middle row of tableView (in view's superview's coordinates).
    static void centerView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UITableView>& tableView);
    // The resource bundle named by FBSettings resourceBundleName, found once; null when absent.
    static std::shared_ptr<NSBundle> facebookSDKBundle();
    static std::string localizedStringForKey(const std::string& key, const std::string& defaultValue);
    static std::string localizedStringForKey(const std::string& key, const std::string& defaultValue,
                                             const std::shared_ptr<NSBundle>& bundle);
    static bool isFacebookBundleIdentifier(const std::string& bundleIdentifier);
    static bool isSafariBundleIdentifier(const std::string& bundleIdentifier);
    static bool isRetinaDisplay();
    static bool isMultitaskingSupported();
    static bool isUIKitLinkedOnOrAfter(int version);
    static bool isRunningOnOrAfter(int version);
    static bool isSystemAccountStoreAvailable();

    // ---- App settings: one cache for the process (settings, error, date of the last good fetch).
    using FBFetchAppSettingsCallback =
        std::function<void(const std::shared_ptr<FBFetchedAppSettings>&, const std::shared_ptr<NSError>&)>;
    // Answers from the cache while it is fresh (a failure before any success stays cached for the
    // process); otherwise asks the service, without a session or client token, and answers from the
    // cache once the answer is in.
    static void fetchAppSettings(const std::string& appID, const FBFetchAppSettingsCallback& callback);
    // The cached settings at once (possibly stale, possibly null).
    static std::shared_ptr<FBFetchedAppSettings> fetchedAppSettings();
    // Stale once more than 3600 s have passed since the last good fetch; never without one.
    static bool isFetchedFBAppSettingsStale();
    // callback(nil, error) when an error is cached, else callback(settings, nil) when settings are,
    // else nothing.
    static void callTheFetchAppSettingsCallback(const FBFetchAppSettingsCallback& callback);
    // The end of a fetch for appID: a dictionary result replaces the cached settings and dates them now;
    // an error keeps settings fetched before (logged under "informational") or is cached when there are
    // none; then the callback is answered from the cache.
    static void fetchAppSettingsDidComplete(const std::string& appID, const Value& result,
                                            const std::shared_ptr<NSError>& error,
                                            const FBFetchAppSettingsCallback& callback);
    // The configs of "data" (an array of dictionaries) by name, a later one winning.
    static std::map<std::string, std::shared_ptr<FBDialogConfig>> _parseDialogConfigs(
        const std::shared_ptr<NSDictionary>& dictionary);

    // Tests only: the UIKit version the program counts as linked against (nullopt: not linked, so every
    // answer of isUIKitLinkedOnOrAfter is NO); read once like the platform's.
    static void setLinkedUIKitVersionForTesting(std::optional<uint32_t> version);
    // Tests only: forget everything read once (bundle information, URL types, versions, retina, the
    // resource bundle) and the app-settings cache; the service configuration and the linked UIKit
    // version back to their defaults.
    static void resetForTesting();
};
