/*
 * Keeps one process-wide, mutex-guarded cache of the app settings fetched from the server.
 * fetchAppSettings answers from the cache unless it is empty or stale; otherwise it requests the
 * settings fields. fetchAppSettingsDidComplete parses the reply into an FBFetchedAppSettings with
 * its dialog configs, stamps the fetch time and reports through callTheFetchAppSettingsCallback.
 * FBDialogConfig instances come either from the reply's dictionaries or from a versioned archive.
 */
#include "facebook/FBFetchedAppSettings.h"

#include <mutex>

#include "Foundation/NSError.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequest.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"
#include "src/app_settings_cache.h"

namespace {

// Seconds after the last successful fetch before the cache counts as stale.
constexpr NSTimeInterval kAppSettingsMaxAge = 3600;
// initWithCoder rejects any archive whose version is not exactly this.
constexpr NSInteger kDialogConfigArchiveVersion = 1;

// One cache for the process, whatever application id is asked for. The fetch answers on the main
// thread, but the lock keeps a read from another thread defined.
struct AppSettingsCache {
    std::mutex mutex;
    std::shared_ptr<FBFetchedAppSettings> settings;
    std::shared_ptr<NSError> error;
    // Set only on a successful fetch. An error cached without a date is never stale, so
    // fetchAppSettings replays it until resetAppSettingsCache.
    std::optional<NSDate> fetchDate;
};

AppSettingsCache& cache() {
    static auto* c = new AppSettingsCache;
    return *c;
}

// Any non-string value, a missing one included, becomes nullopt.
std::optional<std::string> optionalString(const Value& value) {
    if (const std::string* text = value.string()) return *text;
    return std::nullopt;
}

// Accepts the URL either as text, which encodeWithCoder writes, or as a URL object.
std::shared_ptr<NSURL> urlFromValue(const Value& value) {
    if (const std::string* text = value.string()) return NSURL::URLWithString(*text);
    return value.objectAs<NSURL>();
}

}  // namespace

namespace vb::fb {

// Clears settings, error and date together, so the next fetchAppSettings always sends a request
// and fetchedAppSettings returns null until a reply arrives.
void resetAppSettingsCache() {
    std::lock_guard guard(cache().mutex);
    cache().settings.reset();
    cache().error.reset();
    cache().fetchDate.reset();
}

}  // namespace vb::fb

// Requires a string name; url and versions are optional and taken only when they have the right
// type. {"name": "share"} gives a config with no URL and no versions, while a dictionary whose
// name is a number gives null.
std::shared_ptr<FBDialogConfig> FBDialogConfig::dialogConfigWithDictionary(
    const std::shared_ptr<NSDictionary>& dictionary) {
    if (!dictionary) return nullptr;
    const Value name = dictionary->objectForKey("name");
    if (!name.string()) return nullptr;
    auto config = std::make_shared<FBDialogConfig>();
    config->name_ = *name.string();
    if (const Value url = dictionary->objectForKey("url"); url.string()) config->URL_ = NSURL::URLWithString(*url.string());
    if (auto versions = dictionary->objectForKey("versions").array()) config->versions_ = versions->mutableCopy();
    return config;
}

std::shared_ptr<FBDialogConfig> FBDialogConfig::initWithCoder(const NSCoder& decoder) {
    const auto version = decoder.decodeObjectForKey("version").number();
    // The version must be an integer equal to kDialogConfigArchiveVersion, or nothing is decoded.
    if (!version || !version->isInteger() || version->integerValue() != kDialogConfigArchiveVersion) return nullptr;
    auto config = std::make_shared<FBDialogConfig>();
    // A missing name becomes empty text rather than failing the decode.
    config->name_ = optionalString(decoder.decodeObjectForKey("name")).value_or("");
    config->URL_ = urlFromValue(decoder.decodeObjectForKey("url"));
    config->versions_ = decoder.decodeObjectForKey("versions").array();
    return config;
}

void FBDialogConfig::encodeWithCoder(NSCoder& encoder) const {
    encoder.encodeInteger(kDialogConfigArchiveVersion, "version");
    encoder.encodeObject(name_, "name");
    // The URL's text: an archive holds property-list values.
    if (URL_) encoder.encodeObject(URL_->absoluteString(), "url");
    if (versions_) encoder.encodeObject(Value(versions_), "versions");
}

std::shared_ptr<FBFetchedAppSettings> FBFetchedAppSettings::initWithAppID(const std::optional<std::string>& appID) {
    auto settings = std::make_shared<FBFetchedAppSettings>();
    // nullopt falls back to the default app id.
    settings->appID_ = appID ? *appID : FBSettings::defaultAppID();
    return settings;
}

std::shared_ptr<FBFetchedAppSettings> FBUtility::fetchedAppSettings() {
    std::shared_ptr<FBFetchedAppSettings> settings;
    {
        std::lock_guard guard(cache().mutex);
        settings = cache().settings;
    }
    // Returns the cached settings even when they are stale and starts a refresh with no callback,
    // so fresh data reaches the caller only on a later call. With no cache, it neither fetches nor
    // returns anything.
    if (settings && isFetchedFBAppSettingsStale()) fetchAppSettings(settings->appID(), nullptr);
    return settings;
}

void FBUtility::fetchAppSettings(const std::string& appID, const FBFetchAppSettingsCallback& callback) {
    bool answered;
    {
        std::lock_guard guard(cache().mutex);
        // A cached error also counts as an answer, so while it is not stale, a failed first fetch
        // is reported again rather than retried.
        answered = cache().error || cache().settings;
    }
    if (answered && !isFetchedFBAppSettingsStale()) {
        callTheFetchAppSettingsCallback(callback);
        return;
    }
    auto request = FBRequest::initWithSession(
        nullptr, appID + "?fields=name,supports_attribution,supports_implicit_sdk_logging,gdpv4_nux_enabled,"
                         "gdpv4_nux_content,ios_dialog_configs");
    request->setSkipClientToken(true);
    request->setCanCloseSessionOnError(false);
    // appID and callback are copied into the handler because it runs after this call returns.
    request->startWithCompletionHandler([appID, callback](const std::shared_ptr<FBRequestConnection>&, const Value& result,
                                                          const std::shared_ptr<NSError>& error) {
        fetchAppSettingsDidComplete(appID, result, error, callback);
    });
}

bool FBUtility::isFetchedFBAppSettingsStale() {
    std::lock_guard guard(cache().mutex);
    // -timeIntervalSinceNow is the age in seconds: a fetch 3700 s ago gives 3700 > 3600, so the
    // cache is stale, and with no date it is never stale.
    return cache().fetchDate && -cache().fetchDate->timeIntervalSinceNow() > kAppSettingsMaxAge;
}

// Copies the cache under the lock and calls out after releasing it, so the callback can re-enter
// these functions without blocking on the non-recursive mutex. An error wins over settings, and
// with neither the callback is not called.
void FBUtility::callTheFetchAppSettingsCallback(const FBFetchAppSettingsCallback& callback) {
    if (!callback) return;
    std::shared_ptr<FBFetchedAppSettings> settings;
    std::shared_ptr<NSError> error;
    {
        std::lock_guard guard(cache().mutex);
        settings = cache().settings;
        error = cache().error;
    }
    if (error)
        callback(nullptr, error);
    else if (settings)
        callback(settings, nullptr);
}

void FBUtility::fetchAppSettingsDidComplete(const std::string& appID, const Value& result,
                                            const std::shared_ptr<NSError>& error,
                                            const FBFetchAppSettingsCallback& callback) {
    bool refreshFailed = false;
    {
        std::lock_guard guard(cache().mutex);
        // Cleared first, so a success or a failed refresh drops any earlier error.
        cache().error.reset();
        if (!error) {
            // A reply that is not a dictionary stores nothing, which keeps any older settings and
            // date.
            if (const auto fields = result.dictionary()) {
                auto settings = FBFetchedAppSettings::initWithAppID(appID);
                settings->setServerAppName(optionalString(fields->objectForKey("name")));
                settings->setSupportsAttribution(fields->objectForKey("supports_attribution").boolValue());
                settings->setSupportsImplicitSdkLogging(fields->objectForKey("supports_implicit_sdk_logging").boolValue());
                settings->setEnableLoginTooltip(fields->objectForKey("gdpv4_nux_enabled").boolValue());
                settings->setLoginTooltipContent(optionalString(fields->objectForKey("gdpv4_nux_content")));
                settings->setDialogConfigs(_parseDialogConfigs(fields->objectForKey("ios_dialog_configs").dictionary()));
                cache().settings = settings;
                cache().fetchDate = NSDate::date();
            }
        } else if (cache().settings) {
            // A failed refresh keeps the older settings, which the callback then receives; the
            // failure is only logged.
            refreshFailed = true;
        } else {
            cache().error = error;
        }
    }
    // Logged after the lock is released.
    if (refreshFailed)
        FBLogger::singleShotLogEntry(FBLoggingBehaviorInformational, "fetchAppSettings refresh failed with %@",
                                     error->description());
    callTheFetchAppSettingsCallback(callback);
}

// Reads the configs from the data list. Entries without a string name are skipped, and a repeated
// name keeps the last entry.
std::map<std::string, std::shared_ptr<FBDialogConfig>> FBUtility::_parseDialogConfigs(
    const std::shared_ptr<NSDictionary>& dictionary) {
    std::map<std::string, std::shared_ptr<FBDialogConfig>> configs;
    if (!dictionary) return configs;
    const auto data = dictionary->objectForKey("data").array();
    if (!data) return configs;
    for (const Value& entry : *data)
        if (auto config = FBDialogConfig::dialogConfigWithDictionary(entry.dictionary()))
            configs[config->name()] = config;
    return configs;
}
