/*
 * Process-wide helpers: building service URLs, parsing and escaping query strings, JSON encoding
 * and decoding, sorting permissions into read and publish, advertising identifiers and tracking
 * flags, bundle and device facts, and OS version checks. Values that are costly or fixed for the
 * process (bundle info, running OS version, display scale, the resource bundle) are read lazily
 * into one OnceState guarded by its mutex. The service configuration in the same state is set by
 * setServiceConfiguration and read as a copy by the URL builders. Tests clear all of it with
 * resetForTesting, which also resets the app settings cache.
 */
#include "facebook/FBUtility.h"

#include <sys/random.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "AdSupport/AdSupport.h"
#include "Accounts/Accounts.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSHTTPCookieStorage.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSProcessInfo.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUUID.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableView.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"
#include "src/app_settings_cache.h"

namespace {

constexpr const char* kAttributionPasteboard = "fb_app_attribution";
constexpr const char* kFacebookAccountType = "com.apple.facebook";
// Everything the platform's escaping keeps that may delimit a query or URL part.
constexpr const char* kQueryValueEscapes = ":!*();@/&?#[]+$,='%\"";

// Compared field by field in isRunningOnOrAfter, major first.
struct Version {
    NSInteger major = 0, minor = 0, patch = 0;
};
// Both tables are indexed by the same version number, so index 2 pairs system 7.0.0 with UIKit
// build 2903.
constexpr Version kSystemVersions[FBIOSVersionCount] = {{6, 0, 0}, {6, 1, 0}, {7, 0, 0}, {7, 1, 0}, {8, 0, 0}};
constexpr uint32_t kUIKitVersions[FBIOSVersionCount] = {2372, 2380, 2903, 2935, 3302};

// Filled from the main bundle's info dictionary; a missing or non-string key becomes an empty
// string.
struct BundleInfo {
    std::string identifier, version, shortVersion;
    std::vector<std::string> urlSchemes;
};

// Values read once, as the platform reads them; a test forgets them with resetForTesting.
struct OnceState {
    // Guards every field below, including the service configuration.
    std::mutex mutex;
    FBServiceConfiguration service;
    std::optional<BundleInfo> bundleInfo;
    std::optional<Version> runningVersion;
    std::optional<bool> retina;
    // Kept apart from resourceBundle because a null bundle is a valid, remembered result of the
    // search.
    bool resourceBundleSearched = false;
    std::shared_ptr<NSBundle> resourceBundle;
    // Set only through setLinkedUIKitVersionForTesting; while empty, isUIKitLinkedOnOrAfter gives
    // false.
    std::optional<uint32_t> linkedUIKitVersion;
};

// Allocated once and never deleted, so it stays usable while other statics are destroyed.
OnceState& once() {
    static auto* s = new OnceState;
    return *s;
}

// The whole read happens with the mutex held, so concurrent first callers read the bundle once.
const BundleInfo& bundleInfo() {
    std::lock_guard guard(once().mutex);
    if (!once().bundleInfo) {
        const auto bundle = NSBundle::mainBundle();
        const auto info = bundle->infoDictionary();
        BundleInfo read;
        read.identifier = FBUtility::stringForKey(info, "CFBundleIdentifier").value_or("");
        read.version = FBUtility::stringForKey(info, "CFBundleVersion").value_or("");
        read.shortVersion = FBUtility::stringForKey(info, "CFBundleShortVersionString").value_or("");
        // Schemes are collected from every URL type in order; non-array and non-string entries are
        // skipped.
        if (auto types = info->objectForKey("CFBundleURLTypes").array())
            for (const Value& type : *types)
                if (auto schemes = type["CFBundleURLSchemes"].array())
                    for (const Value& scheme : *schemes)
                        if (const std::string* text = scheme.string()) read.urlSchemes.push_back(*text);
        once().bundleInfo = std::move(read);
    }
    return *once().bundleInfo;
}

// Returns -1 for any byte that is not a hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Checks that every byte sequence is a shortest-form UTF-8 scalar value: C3 A9 gives 0x03 << 6 |
// 0x29 = 0xE9, which is at least 0x80 and accepted, while C0 80 gives 0, an overlong form, and is
// rejected.
bool isValidUTF8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, codePoint = c & 0x07;
        } else {
            return false;
        }
        // A lead byte whose sequence runs past the end is rejected.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not text.
        static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kMinimum[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The class is looked up at run time; null if it is not loaded, has no sharedManager or yields
// another type.
std::shared_ptr<ASIdentifierManager> advertisingManager() {
    Class cls = FBDynamicASIdentifierManagerClass();
    if (!cls) return nullptr;
    auto sharedManager = class_getMethod<std::shared_ptr<NSObject>()>(cls, "sharedManager");
    if (!sharedManager) return nullptr;
    return std::dynamic_pointer_cast<ASIdentifierManager>(sharedManager());
}

// Prefers the structured OS version; otherwise parses the version string, so "7.1" gives 7.1.0.
Version readRunningVersion() {
    const auto processInfo = NSProcessInfo::processInfo();
    if (processInfo->respondsToSelector("operatingSystemVersion")) {
        const NSOperatingSystemVersion v = processInfo->operatingSystemVersion();
        return {v.majorVersion, v.minorVersion, v.patchVersion};
    }
    const std::string text = UIDevice::currentDevice()->systemVersion();
    std::vector<std::string> pieces;
    if (!text.empty()) pieces = NSString::componentsSeparatedByString(text, ".");
    // With no version text, the presence of a class is the only clue: 7.0.0 if it exists, else
    // 6.0.0.
    if (pieces.empty()) return NSClassFromString("UIDynamicBehavior") ? Version{7, 0, 0} : Version{6, 0, 0};
    Version version;
    version.major = NSString::integerValue(pieces[0]);
    if (pieces.size() > 1) version.minor = NSString::integerValue(pieces[1]);
    if (pieces.size() > 2) version.patch = NSString::integerValue(pieces[2]);
    return version;
}

}  // namespace

// Returns a copy, so callers never hold a reference into the guarded state.
FBServiceConfiguration FBUtility::serviceConfiguration() {
    std::lock_guard guard(once().mutex);
    return once().service;
}

void FBUtility::setServiceConfiguration(const FBServiceConfiguration& configuration) {
    std::lock_guard guard(once().mutex);
    once().service = configuration;
}

std::string FBUtility::buildFacebookUrlWithPre(const std::string& pre, const std::optional<std::string>& post,
                                               const std::optional<std::string>& version) {
    const std::string domainPart = FBSettings::facebookDomainPart();
    std::string v = version ? *version : FBSettings::platformVersion();
    if (!v.empty()) v = "/" + v;
    const std::string path = post.value_or("");

    // A path that starts "/v<digits>." carries its own version.
    if (path.size() >= 3 && !v.empty() && path[1] == 'v') {
        // State 0 expects the first digit after 'v', state 1 is inside the digits, and state 2
        // means a dot followed them: "/v2.1/me" reaches state 2, so its own version replaces the
        // default, while "/vx" stops at once.
        int state = 0;
        bool found = false;
        for (size_t i = 2; i < path.size() && state != 2; ++i) {
            const bool digit = path[i] >= '0' && path[i] <= '9';
            if (state == 0 && digit) {
                state = 1;
            } else if (state == 1 && path[i] == '.') {
                state = 2;
                found = true;
            } else if (!(state == 1 && digit)) {
                break;
            }
        }
        if (found) v.clear();
    }

    const std::string domain = serviceConfiguration().serviceDomain;
    const std::string host = domainPart.empty() ? domain : domainPart + "." + domain;
    return pre + host + v + path;
}

std::string FBUtility::buildFacebookUrlWithPre(const std::string& pre) {
    return buildFacebookUrlWithPre(pre, std::nullopt, std::nullopt);
}

std::string FBUtility::buildFacebookUrlWithPre(const std::string& pre, const std::string& post) {
    return buildFacebookUrlWithPre(pre, post, std::nullopt);
}

// The dialog base is the mobile web prefix with the default version and path "/dialog/".
std::string FBUtility::dialogBaseURL() {
    return buildFacebookUrlWithPre(serviceConfiguration().mobileWebURLPrefix, std::string("/dialog/"));
}

std::string FBUtility::stringAppBaseUrlFromAppId(const std::optional<std::string>& appID,
                                                 const std::optional<std::string>& urlSchemeSuffix) {
    return "fb" + appID.value_or("") + urlSchemeSuffix.value_or("") + "://authorize";
}

// Fragment entries are merged after the query's, so a key in both ends with the fragment's value.
std::shared_ptr<NSDictionary> FBUtility::queryParamsDictionaryFromFBURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return nullptr;
    auto parameters = dictionaryByParsingURLQueryPart(url->query());
    parameters->addEntriesFromDictionary(*dictionaryByParsingURLQueryPart(url->fragment()));
    return parameters;
}

// "a=1&b&&c=%20" gives a:"1", b:"" and c:" "; empty pieces are skipped, and both key and value are
// decoded.
std::shared_ptr<NSDictionary> FBUtility::dictionaryByParsingURLQueryPart(const std::string& query) {
    auto result = NSDictionary::dictionary();
    for (const std::string& piece : NSString::componentsSeparatedByString(query, "&")) {
        if (piece.empty()) continue;
        const size_t equals = piece.find('=');
        const std::string key = equals == std::string::npos ? piece : piece.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
        result->setObject(stringByURLDecodingString(value), stringByURLDecodingString(key));
    }
    return result;
}

// Keys are written as they are; string values are escaped, others written through their
// description.
std::string FBUtility::stringBySerializingQueryParameters(const std::shared_ptr<NSDictionary>& parameters) {
    if (!parameters) return {};
    std::string query;
    for (const auto& [key, value] : *parameters) {
        if (!query.empty()) query += '&';
        query += key;
        query += '=';
        query += value.string() ? stringByURLEncodingString(*value.string()) : value.description();
    }
    return query;
}

// '+' becomes a space and "%41" becomes 'A'.
std::string FBUtility::stringByURLDecodingString(const std::string& escaped) {
    std::string decoded;
    decoded.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            const int high = i + 2 < escaped.size() ? hexDigit(escaped[i + 1]) : -1;
            const int low = high >= 0 ? hexDigit(escaped[i + 2]) : -1;
            // A bad or cut-off escape such as "%G1" or a trailing "%4" returns the input
            // unchanged.
            if (low < 0) return escaped;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += c;
        }
    }
    // Decoded bytes that are not valid UTF-8, such as a lone "%E2", also return the input
    // unchanged.
    return isValidUTF8(decoded) ? decoded : escaped;
}

std::string FBUtility::stringByURLEncodingString(const std::string& unescaped) {
    // Non-ASCII (the right single quotation mark included) is always escaped, byte by byte.
    return CFURLCreateStringByAddingPercentEscapes(unescaped, "", kQueryValueEscapes);
}

// Exact, case-sensitive match against the main bundle's schemes.
bool FBUtility::isRegisteredURLScheme(const std::string& urlScheme) {
    for (const std::string& scheme : bundleInfo().urlSchemes)
        if (scheme == urlScheme) return true;
    return false;
}

// Deletes only the cookies sent to the dialog base URL; nothing is done if that URL does not
// parse.
void FBUtility::deleteFacebookCookies() {
    const auto url = NSURL::URLWithString(dialogBaseURL());
    if (!url) return;
    const auto storage = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    for (const auto& cookie : storage->cookiesForURL(*url)) storage->deleteCookie(cookie);
}

// A present but non-string value is treated as absent.
std::optional<std::string> FBUtility::stringForKey(const NSDictionary& d, const char* key) {
    const Value v = d.objectForKey(key);
    if (const std::string* text = v.string()) return *text;
    return std::nullopt;
}

// A nil object gives nullopt without touching error; an object that cannot be JSON gives nullopt
// and an error when a pointer is given.
std::optional<std::string> FBUtility::simpleJSONEncode(const Value& object, std::shared_ptr<NSError>* error,
                                                       NSUInteger writingOptions) {
    if (object.isNil()) return std::nullopt;
    if (!NSJSONSerialization::isValidJSONObject(object)) {
        // The platform raises here; a caller's odd value is an error to report, not a reason to stop.
        if (error)
            *error = NSError::errorWithDomain(
                NSCocoaErrorDomain, NSPropertyListWriteInvalidError,
                NSDictionary::with({{"NSDebugDescription", "Invalid top-level type or content in JSON write"}}));
        return std::nullopt;
    }
    return NSJSONSerialization::dataWithJSONObject(object, writingOptions, error)->stringValue();
}

// No text gives a nil value and leaves error untouched.
Value FBUtility::simpleJSONDecode(const std::optional<std::string>& jsonEncoding, std::shared_ptr<NSError>* error) {
    if (!jsonEncoding) return Value();
    std::shared_ptr<NSError> parseError;
    Value result = NSJSONSerialization::JSONObjectWithData(*NSData::dataWithString(*jsonEncoding), 0, &parseError);
    if (result.isNil()) {
        // A bare scalar is valid JSON the platform's parser declines; only broken text is a developer error.
        if (Value::fromJSON(*jsonEncoding).isNil())
            FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                         "FBUtility: %lu bytes of text could not be parsed as JSON",
                                         static_cast<unsigned long>(jsonEncoding->size()));
        if (error) *error = parseError;
    }
    return result;
}

// Prefixes "publish" and "manage" plus three named permissions: "publish_actions" and
// "manage_pages" are publish permissions, "email" is not.
bool FBUtility::isPublishPermission(const std::string& permission) {
    return permission.rfind("publish", 0) == 0 || permission.rfind("manage", 0) == 0 ||
           permission == "ads_management" || permission == "create_event" || permission == "rsvp_event";
}

// A null list and non-string entries count as read permissions.
bool FBUtility::areAllPermissionsReadPermissions(const std::shared_ptr<NSArray>& permissions) {
    if (!permissions) return true;
    for (const Value& permission : *permissions)
        if (permission.string() && isPublishPermission(*permission.string())) return false;
    return true;
}

// Adds "email" only when absent, so repeated calls do not duplicate it.
void FBUtility::addBasicInfoPermission(const std::shared_ptr<NSArray>& permissions) {
    if (permissions && !permissions->containsObject("email")) permissions->addObject("email");
}

std::string FBUtility::newUUIDString() { return CFUUIDCreateString(); }

// The named pasteboard is only looked up, never created; a missing board or empty text gives
// nullopt.
std::optional<std::string> FBUtility::attributionID() {
    const auto board = UIPasteboard::pasteboardWithName(kAttributionPasteboard, false);
    if (!board) return std::nullopt;
    const std::string text = board->string();
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> FBUtility::advertiserID() {
    const auto manager = advertisingManager();
    if (!manager) return std::nullopt;
    const auto identifier = manager->advertisingIdentifier();
    if (!identifier) return std::nullopt;
    return identifier->UUIDString();
}

// Restricted treatment forces Disallowed before the manager is asked; no manager gives
// Unspecified.
FBAdvertisingTrackingStatus FBUtility::advertisingTrackingStatus() {
    if (FBSettings::restrictedTreatment() == FBRestrictedTreatmentYES) return AdvertisingTrackingDisallowed;
    const auto manager = advertisingManager();
    if (!manager) return AdvertisingTrackingUnspecified;
    return manager->isAdvertisingTrackingEnabled() ? AdvertisingTrackingAllowed : AdvertisingTrackingDisallowed;
}

// An Unspecified tracking status leaves advertiser_tracking_enabled unset;
// application_tracking_enabled is "0" when event and data usage is limited. Bundle fields are
// added only when non-empty, and URL schemes go in as a JSON array string.
void FBUtility::updateParametersWithEventUsageLimitsAndBundleInfo(const std::shared_ptr<NSDictionary>& parameters,
                                                                  bool accessAdvertisingTrackingStatus) {
    if (!parameters) return;
    if (accessAdvertisingTrackingStatus) {
        const FBAdvertisingTrackingStatus status = advertisingTrackingStatus();
        if (status != AdvertisingTrackingUnspecified)
            parameters->setObject(status == AdvertisingTrackingAllowed ? "1" : "0", "advertiser_tracking_enabled");
    }
    parameters->setObject(FBSettings::limitEventAndDataUsage() ? "0" : "1", "application_tracking_enabled");

    const BundleInfo& info = bundleInfo();
    if (!info.identifier.empty()) parameters->setObject(info.identifier, "bundle_id");
    if (!info.urlSchemes.empty()) {
        auto schemes = NSArray::array();
        for (const std::string& scheme : info.urlSchemes) schemes->addObject(scheme);
        if (auto json = simpleJSONEncode(Value(schemes))) parameters->setObject(*json, "url_schemes");
    }
    if (!info.version.empty()) parameters->setObject(info.version, "bundle_version");
    if (!info.shortVersion.empty()) parameters->setObject(info.shortVersion, "bundle_short_version");
}

// Whole seconds and the fraction are converted apart: 1.2345 s gives 1000 + 234 = 1234 ms.
uint64_t FBUtility::currentTimeInMilliseconds() {
    const double seconds = NSDate::date().timeIntervalSince1970();
    const double whole = std::floor(seconds);
    const auto microseconds = static_cast<uint64_t>((seconds - whole) * 1e6);
    return static_cast<uint64_t>(whole) * 1000 + microseconds / 1000;
}

// r / 4294967295 lies in [0, 1], so both ends are reachable; if the random read fails, r is 0 and
// minValue is returned.
NSTimeInterval FBUtility::randomTimeInterval(NSTimeInterval minValue, NSTimeInterval maxValue) {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) r = 0;
    return minValue + (maxValue - minValue) * r / 4294967295.0;
}

// Absolute Unix seconds; "0" or text that does not parse gives nullopt.
std::optional<NSDate> FBUtility::expirationDateFromExpirationUnixTimeString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const double seconds = NSString::doubleValue(*text);
    if (seconds == 0) return std::nullopt;
    return NSDate::dateWithTimeIntervalSince1970(seconds);
}

// Seconds from now, parsed as an integer; a result of 0 gives nullopt.
std::optional<NSDate> FBUtility::expirationDateFromExpirationTimeIntervalString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const NSInteger seconds = NSString::integerValue(*text);
    if (seconds == 0) return std::nullopt;
    return NSDate::dateWithTimeIntervalSinceNow(static_cast<NSTimeInterval>(seconds));
}

// A dictionary with a string "id" yields that id; anything else yields its description.
std::string FBUtility::stringFBIDFromObject(const Value& object) {
    if (object.dictionary())
        if (const Value id = object["id"]; id.string()) return *id.string();
    return object.description();
}

// Returns the first element matching item by graph object ID, or nil if none does or the array is
// null.
Value FBUtility::graphObjectInArray(const std::shared_ptr<NSArray>& array, const Value& item) {
    if (!array) return Value();
    for (const Value& candidate : *array)
        if (FBGraphObject::isGraphObjectID(candidate, item)) return candidate;
    return Value();
}

// Centers on the middle whole row: bounds height 440 with row height 44 gives floor(floor(10) / 2)
// = 5 rows, so y = 22 + 220 = 242. A row height of 0 gives y = 0.
void FBUtility::centerView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UITableView>& tableView) {
    if (!view || !tableView) return;
    const CGRect bounds = tableView->bounds();
    const CGFloat rowHeight = tableView->rowHeight();
    CGFloat y = rowHeight * 0.5;
    if (rowHeight > 0) y += rowHeight * std::floor(std::floor(bounds.size.height / rowHeight) / 2);
    const CGPoint middle = CGPointMake(CGRectGetMidX(bounds), y);
    view->setCenter(tableView->convertPointToView(middle, view->superview()));
}

// The search runs outside the lock; if two threads race, the first to record its result wins and
// both return it.
std::shared_ptr<NSBundle> FBUtility::facebookSDKBundle() {
    {
        std::lock_guard guard(once().mutex);
        if (once().resourceBundleSearched) return once().resourceBundle;
    }
    std::shared_ptr<NSBundle> found;
    const std::string name = FBSettings::resourceBundleName();
    if (!name.empty()) {
        const std::string path = NSBundle::mainBundle()->pathForResource(name, "bundle");
        if (!path.empty()) found = NSBundle::bundleWithPath(path);
    }
    std::lock_guard guard(once().mutex);
    if (!once().resourceBundleSearched) {
        once().resourceBundleSearched = true;
        once().resourceBundle = found;
    }
    return once().resourceBundle;
}

std::string FBUtility::localizedStringForKey(const std::string& key, const std::string& defaultValue) {
    return localizedStringForKey(key, defaultValue, facebookSDKBundle());
}

// A null bundle gives the default value; the default table is used.
std::string FBUtility::localizedStringForKey(const std::string& key, const std::string& defaultValue,
                                             const std::shared_ptr<NSBundle>& bundle) {
    if (!bundle) return defaultValue;
    return bundle->localizedStringForKey(key, defaultValue, "");
}

// Prefix match on either form; a bare "com.facebook" without the dot does not match.
bool FBUtility::isFacebookBundleIdentifier(const std::string& bundleIdentifier) {
    return bundleIdentifier.rfind("com.facebook.", 0) == 0 || bundleIdentifier.rfind(".com.facebook.", 0) == 0;
}

bool FBUtility::isSafariBundleIdentifier(const std::string& bundleIdentifier) {
    return bundleIdentifier == "com.apple.mobilesafari";
}

// Cached the same way as the resource bundle. Only a scale of exactly 2.0 counts, so a scale of
// 3.0 gives false.
bool FBUtility::isRetinaDisplay() {
    {
        std::lock_guard guard(once().mutex);
        if (once().retina) return *once().retina;
    }
    const auto screen = UIScreen::mainScreen();
    const bool retina = screen->respondsToSelector("displayLinkWithTarget:selector:") && screen->scale() == 2.0;
    std::lock_guard guard(once().mutex);
    if (!once().retina) once().retina = retina;
    return *once().retina;
}

bool FBUtility::isMultitaskingSupported() {
    const auto device = UIDevice::currentDevice();
    return device->respondsToSelector("isMultitaskingSupported") && device->isMultitaskingSupported();
}

// Out-of-range indexes and an unset linked version give false.
bool FBUtility::isUIKitLinkedOnOrAfter(int version) {
    if (version < 0 || version >= FBIOSVersionCount) return false;
    std::lock_guard guard(once().mutex);
    return once().linkedUIKitVersion && *once().linkedUIKitVersion >= kUIKitVersions[version];
}

// With 7.1.0 running, index 2 (7.0.0) is true because the minor is greater, while 6.1.2 is false
// because its major is lower.
bool FBUtility::isRunningOnOrAfter(int version) {
    if (version < 0 || version >= FBIOSVersionCount) return false;
    std::optional<Version> known;
    {
        std::lock_guard guard(once().mutex);
        known = once().runningVersion;
    }
    if (!known) {
        const Version read = readRunningVersion();
        std::lock_guard guard(once().mutex);
        if (!once().runningVersion) once().runningVersion = read;
        known = once().runningVersion;
    }
    const Version& running = *known;
    const Version& wanted = kSystemVersions[version];
    if (running.major != wanted.major) return running.major > wanted.major;
    if (running.minor != wanted.minor) return running.minor > wanted.minor;
    return running.patch >= wanted.patch;
}

// The class must carry exactly that name; an instance is made only to ask whether the account type
// exists.
bool FBUtility::isSystemAccountStoreAvailable() {
    Class cls = FBDynamicACAccountStoreClass();
    if (!cls || cls->name != "ACAccountStore") return false;
    const auto store = std::dynamic_pointer_cast<ACAccountStore>(class_createInstance(cls));
    return store && store->accountTypeWithAccountTypeIdentifier(kFacebookAccountType) != nullptr;
}

void FBUtility::setLinkedUIKitVersionForTesting(std::optional<uint32_t> version) {
    std::lock_guard guard(once().mutex);
    once().linkedUIKitVersion = version;
}

// The app settings cache is reset after the mutex is released.
void FBUtility::resetForTesting() {
    {
        std::lock_guard guard(once().mutex);
        OnceState& s = once();
        s.service = FBServiceConfiguration();
        s.bundleInfo.reset();
        s.runningVersion.reset();
        s.retina.reset();
        s.resourceBundleSearched = false;
        s.resourceBundle.reset();
        s.linkedUIKitVersion.reset();
    }
    vb::fb::resetAppSettingsCache();
}
