/*
 * Holds the SDK's process-wide settings in one State behind a single mutex: string values that
 * fall back to the main bundle's information dictionary, logging behaviours, flags and a beta
 * feature bitmask. String and logging reads return an explicit setting first; otherwise they read
 * the information dictionary and cache what they find, and a wrongly typed entry is reported once
 * and treated as absent. The file also posts the install ping and stores its outcome in user
 * defaults. It hooks application launch to pass the launch options on to app events. Bundle reads
 * and logging run with the mutex released.
 */
#include "facebook/FBSettings.h"

#include <atomic>
#include <mutex>

#include "Foundation/NSArray.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "Foundation/NSLog.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBFetchedAppSettings.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequest.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBRequestSessionAccess.h"
#include "facebook/FBTimeSpentData.h"
#include "facebook/FBUtility.h"

namespace {

// Kept in user defaults rather than in State, so it persists between launches and is read without
// the mutex.
constexpr const char* kLimitEventUsageKey = "com.facebook.sdk:FBAppEventsLimitEventUsage";

// Indexes both State::strings and kInfoKeys, and kStringSettingCount sizes both arrays. A new
// setting goes before the count, with its key added at the same position in kInfoKeys.
enum StringSetting : size_t {
    kAppVersion,
    kClientToken,
    kAppID,
    kDisplayName,
    kUrlSchemeSuffix,
    kDomainPart,
    kBundleName,
    kStringSettingCount,
};

constexpr const char* kInfoKeys[kStringSettingCount] = {
    "FacebookAppVersion", "FacebookClientToken", "FacebookAppID",     "FacebookDisplayName",
    "FacebookUrlSchemeSuffix", "FacebookDomainPart", "FacebookBundleName",
};
constexpr const char* kLoggingBehaviorKey = "FacebookLoggingBehavior";

// The values are set at start-up and read from any thread (the logger reads the behaviours on every
// queue), so they sit behind one lock.
struct State {
    std::mutex mutex;
    // nullopt means the setting was neither set nor yet found in the information dictionary; a
    // value found there is cached here.
    std::optional<std::string> strings[kStringSettingCount];
    // nullopt means follow the information dictionary; setLoggingBehavior(nullopt) returns to
    // that.
    std::optional<std::set<std::string>> loggingBehavior;
    std::set<std::string> reportedKeys;  // wrongly typed keys already reported
    double jpegQuality = 0.9;
    bool platformCompatibility = false;
    FBRestrictedTreatment restrictedTreatment = FBRestrictedTreatmentNO;
    bool shouldAutoPublishInstall = true;
    // Set once an automatic install ping is scheduled, so autoPublishInstall schedules at most
    // one; cleared again when the ping request fails.
    bool installPingStarted = false;
    uint64_t betaFeatures = 0;
    // The launch notification observer. The handler moves it out and removes it, so it fires once.
    std::shared_ptr<NSObject> launchObserver;
    // True once FBSDKInitializeWithLaunchData has run. It keeps the launch hook to a single run
    // and stops load from registering again.
    bool launchHookDone = false;
};

State& state() {
    static auto* s = new State;  // read by loggers until the process ends
    return *s;
}

// A value of the wrong type reads as absent; it is reported once per key (the report itself reads the
// behaviours, which may be the wrong value, so it is marked before it is written).
void reportWrongType(const std::string& key, const char* expected) {
    {
        // The lock is dropped before logging, since the logger reads the behaviours through this
        // same mutex.
        std::lock_guard guard(state().mutex);
        if (!state().reportedKeys.insert(key).second) return;
    }
    FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                 "The information dictionary's %@ is not %s; it is ignored.", key, expected);
}

std::string stringSetting(StringSetting which) {
    {
        std::lock_guard guard(state().mutex);
        // An explicit or already cached value wins over the bundle.
        if (state().strings[which]) return *state().strings[which];
    }
    // The bundle is read with the mutex released. An absent key or a wrongly typed value returns
    // an empty string and caches nothing, so later calls read the bundle again.
    const Value value = NSBundle::mainBundle()->objectForInfoDictionaryKey(kInfoKeys[which]);
    if (value.isNil()) return {};
    const std::string* text = value.string();
    if (!text) {
        reportWrongType(kInfoKeys[which], "a string");
        return {};
    }
    std::lock_guard guard(state().mutex);
    // Another thread may have set or cached a value while the lock was free; the stored value is
    // kept and returned.
    if (!state().strings[which]) state().strings[which] = *text;
    return *state().strings[which];
}

void setStringSetting(StringSetting which, const std::string& value) {
    std::lock_guard guard(state().mutex);
    // An empty value clears the setting instead of storing it, so the next read falls back to the
    // information dictionary.
    if (value.empty()) {
        state().strings[which].reset();
    } else {
        state().strings[which] = value;
    }
}

// The behaviours of the information dictionary: nullopt when the key is absent or wrongly typed.
std::optional<std::set<std::string>> infoLoggingBehavior() {
    const Value value = NSBundle::mainBundle()->objectForInfoDictionaryKey(kLoggingBehaviorKey);
    if (value.isNil()) return std::nullopt;
    auto array = value.array();
    std::set<std::string> behaviors;
    bool typed = static_cast<bool>(array);
    if (array) {
        // The loop stops at the first element that is not a string, and that one element makes the
        // whole value count as wrongly typed; an empty array is valid and yields an empty set. For
        // example, three elements with the second a number end the loop after two passes.
        for (NSUInteger i = 0; i < array->count() && typed; ++i) {
            const std::string* name = array->objectAtIndex(i).string();
            if (name) behaviors.insert(*name);
            typed = name != nullptr;
        }
    }
    if (!typed) {
        reportWrongType(kLoggingBehaviorKey, "an array of strings");
        return std::nullopt;
    }
    return behaviors;
}

}  // namespace

std::string FBSettings::appVersion() { return stringSetting(kAppVersion); }
void FBSettings::setAppVersion(const std::string& value) { setStringSetting(kAppVersion, value); }
std::string FBSettings::clientToken() { return stringSetting(kClientToken); }
void FBSettings::setClientToken(const std::string& value) { setStringSetting(kClientToken, value); }
std::string FBSettings::defaultAppID() { return stringSetting(kAppID); }
void FBSettings::setDefaultAppID(const std::string& value) { setStringSetting(kAppID, value); }
std::string FBSettings::defaultDisplayName() { return stringSetting(kDisplayName); }
void FBSettings::setDefaultDisplayName(const std::string& value) { setStringSetting(kDisplayName, value); }
std::string FBSettings::defaultUrlSchemeSuffix() { return stringSetting(kUrlSchemeSuffix); }
void FBSettings::setDefaultUrlSchemeSuffix(const std::string& value) { setStringSetting(kUrlSchemeSuffix, value); }
std::string FBSettings::facebookDomainPart() { return stringSetting(kDomainPart); }
void FBSettings::setFacebookDomainPart(const std::string& value) { setStringSetting(kDomainPart, value); }
std::string FBSettings::resourceBundleName() { return stringSetting(kBundleName); }
void FBSettings::setResourceBundleName(const std::string& value) { setStringSetting(kBundleName, value); }

std::set<std::string> FBSettings::loggingBehavior() {
    {
        std::lock_guard guard(state().mutex);
        if (state().loggingBehavior) return *state().loggingBehavior;
    }
    auto fromInfo = infoLoggingBehavior();
    // With no usable information dictionary entry, only developer errors are logged. Nothing is
    // cached, so the bundle is consulted again on the next call.
    if (!fromInfo) return {FBLoggingBehaviorDeveloperErrors};
    std::lock_guard guard(state().mutex);
    // A value stored by setLoggingBehavior while the lock was free is kept.
    if (!state().loggingBehavior) state().loggingBehavior = std::move(fromInfo);
    return *state().loggingBehavior;
}

// nullopt clears the override, so the next read goes back to the information dictionary.
void FBSettings::setLoggingBehavior(std::optional<std::set<std::string>> behaviors) {
    std::lock_guard guard(state().mutex);
    state().loggingBehavior = std::move(behaviors);
}

double FBSettings::defaultJPEGCompressionQuality() {
    std::lock_guard guard(state().mutex);
    return state().jpegQuality;
}

void FBSettings::setdefaultJPEGCompressionQuality(double quality) {
    std::lock_guard guard(state().mutex);
    state().jpegQuality = quality;
}

std::string FBSettings::sdkVersion() { return "3.19"; }

std::string FBSettings::platformVersion() { return isPlatformCompatibilityEnabled() ? "v1.0" : "v2.1"; }

bool FBSettings::isPlatformCompatibilityEnabled() {
    std::lock_guard guard(state().mutex);
    return state().platformCompatibility;
}

void FBSettings::enablePlatformCompatibility(bool enable) {
    std::lock_guard guard(state().mutex);
    state().platformCompatibility = enable;
}

FBRestrictedTreatment FBSettings::restrictedTreatment() {
    std::lock_guard guard(state().mutex);
    return state().restrictedTreatment;
}

void FBSettings::setRestrictedTreatment(FBRestrictedTreatment treatment) {
    {
        std::lock_guard guard(state().mutex);
        state().restrictedTreatment = treatment;
    }
    // A restricted user keeps no open session; closing reads the settings, so it runs outside the lock.
    if (treatment != FBRestrictedTreatmentYES) return;
    auto sessions = FBRequestSessionAccess::shared();
    if (auto active = sessions->activeSessionIfOpen()) sessions->close(active);
}

bool FBSettings::shouldAutoPublishInstall() {
    std::lock_guard guard(state().mutex);
    return state().shouldAutoPublishInstall;
}

void FBSettings::setShouldAutoPublishInstall(bool autoPublishInstall) {
    std::lock_guard guard(state().mutex);
    state().shouldAutoPublishInstall = autoPublishInstall;
}

// An explicit publish passes false, which in the overload below also turns off automatic
// publishing.
void FBSettings::publishInstall(const std::optional<std::string>& appID) { publishInstall(appID, false); }

void FBSettings::autoPublishInstall(const std::optional<std::string>& appID) {
    {
        std::lock_guard guard(state().mutex);
        // Nothing happens when automatic publishing is off or a ping was already scheduled. The
        // flag is claimed under the lock, so concurrent callers schedule only one ping.
        if (!state().shouldAutoPublishInstall || state().installPingStarted) return;
        state().installPingStarted = true;
    }
    // The publish runs 0.1 seconds later on the current thread's run loop, with appID captured by
    // value.
    NSRunLoop::currentRunLoop()->performAfterDelay(
        nullptr, [appID] { publishInstall(appID, true); }, 0.1);
}

void FBSettings::publishInstall(const std::optional<std::string>& appID, bool isAutoPublish) {
    // Without an explicit ID, the default app ID is used. An empty ID ends the call before any
    // flag changes.
    const std::string id = appID ? *appID : defaultAppID();
    if (id.empty()) return;
    if (!isAutoPublish) setShouldAutoPublishInstall(false);
    // Both user defaults keys end with the app ID, so each app keeps its own record; for ID 123
    // the ping key ends in lastAttributionPing123.
    const std::string pingKey = "com.facebook.sdk:lastAttributionPing" + id;
    const std::string responseKey = "com.facebook.sdk:lastInstallResponse" + id;
    // Each stage, including the two asynchronous callbacks, catches std::exception and logs it
    // instead of letting it propagate.
    try {
        const auto attribution = FBUtility::attributionID();
        const auto advertiser = FBUtility::advertiserID();
        // Returns when a ping date is already stored for this app, or when neither an attribution
        // nor an advertiser ID is available.
        if (NSUserDefaults::standardUserDefaults()->objectForKey(pingKey) || (!attribution && !advertiser)) return;
        FBUtility::fetchAppSettings(id, [=](const std::shared_ptr<FBFetchedAppSettings>& settings,
                                            const std::shared_ptr<NSError>& error) {
            // A failed settings fetch ends silently and writes no ping record.
            if (error || !settings) return;
            try {
                auto defaults = NSUserDefaults::standardUserDefaults();
                // When the app does not support attribution, a ping date is still stored so later
                // calls stop at the check above, and any earlier response is removed.
                if (!settings->supportsAttribution()) {
                    defaults->setObject(Value(NSDate::date()), pingKey);
                    defaults->removeObjectForKey(responseKey);
                    defaults->synchronize();
                    return;
                }
                auto ping = FBGraphObject::graphObject();
                ping->setObject("MOBILE_APP_INSTALL", "event");
                if (attribution) ping->setObject(*attribution, "attribution");
                if (advertiser) ping->setObject(*advertiser, "advertiser_id");
                // Adds event usage limits and bundle info to the ping, which is then posted to the
                // app's activities path with no session.
                FBUtility::updateParametersWithEventUsageLimitsAndBundleInfo(ping, true);
                ping->setObject(std::string(isAutoPublish ? "1" : "0"), "auto_publish");
                FBRequest::initForPostWithSession(nullptr, id + "/activities", ping)
                    ->startWithCompletionHandler([=](const std::shared_ptr<FBRequestConnection>&, const Value& result,
                                                     const std::shared_ptr<NSError>& failure) {
                        if (failure) {
                            std::lock_guard guard(state().mutex);
                            // Clearing the flag lets a later autoPublishInstall try again; the
                            // ping key was not written, so the stored-ping check lets that attempt
                            // through.
                            state().installPingStarted = false;
                            return;
                        }
                        try {
                            auto store = NSUserDefaults::standardUserDefaults();
                            // On success, the date marks this app as pinged and the server's
                            // result is kept under the response key.
                            store->setObject(Value(NSDate::date()), pingKey);
                            store->setObject(result, responseKey);
                            store->synchronize();
                        } catch (const std::exception& e) {
                            FBLogger::singleShotLogEntry(FBLoggingBehaviorInformational,
                                                         "Failure after install publish: %@", std::string(e.what()));
                        }
                    });
            } catch (const std::exception& e) {
                FBLogger::singleShotLogEntry(FBLoggingBehaviorInformational, "Failure during install publish: %@",
                                             std::string(e.what()));
            }
        });
    } catch (const std::exception& e) {
        NSLog("Failure before/during install ping: %@", std::string(e.what()));
    }
}

// Read from user defaults on each call; an unset key reads as false.
bool FBSettings::limitEventAndDataUsage() {
    return NSUserDefaults::standardUserDefaults()->boolForKey(kLimitEventUsageKey);
}

void FBSettings::setLimitEventAndDataUsage(bool limit) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(NSNumber(limit), kLimitEventUsageKey);
    defaults->synchronize();
}

void FBSettings::enableBetaFeatures(uint64_t betaFeatures) {
    std::lock_guard guard(state().mutex);
    // Bits are ORed in, so enabling adds to the features already on.
    state().betaFeatures |= betaFeatures;
}

void FBSettings::enableBetaFeature(uint64_t betaFeature) { enableBetaFeatures(betaFeature); }

void FBSettings::disableBetaFeature(uint64_t betaFeature) {
    std::lock_guard guard(state().mutex);
    state().betaFeatures &= ~betaFeature;
}

bool FBSettings::isBetaFeatureEnabled(uint64_t betaFeature) {
    std::lock_guard guard(state().mutex);
    // Every bit of the argument must be on: with 0b101 enabled, 0b001 reads true but 0b011 reads
    // false. An argument of zero always reads true.
    return (state().betaFeatures & betaFeature) == betaFeature;
}

std::string FBSettings::defaultURLSchemeWithAppID(const std::optional<std::string>& appID,
                                                  const std::optional<std::string>& urlSchemeSuffix) {
    // A missing argument falls back to the stored default; for app ID 123 and suffix lite the
    // scheme is fb123lite.
    return "fb" + (appID ? *appID : defaultAppID()) + (urlSchemeSuffix ? *urlSchemeSuffix : defaultUrlSchemeSuffix());
}

void FBSettings::load() {
    auto center = NSNotificationCenter::defaultCenter();
    std::lock_guard guard(state().mutex);
    // Returns when an observer is already registered or the launch hook already ran, so repeated
    // calls register at most one observer.
    if (state().launchObserver || state().launchHookDone) return;
    state().launchObserver = center->addObserverForName(
        UIApplicationDidFinishLaunchingNotification, nullptr, [](const NSNotification& notification) {
            FBSDKInitializeWithLaunchData(notification.userInfo());
            std::shared_ptr<NSObject> observer;
            {
                std::lock_guard guard(state().mutex);
                // The observer is moved out under the lock and removed after the lock is released.
                // Of this handler and a concurrent resetForTesting, only one gets a non-null
                // observer to remove.
                observer = std::move(state().launchObserver);
            }
            if (observer) NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
        });
}

void FBSettings::FBSDKInitializeWithLaunchData(const std::shared_ptr<NSDictionary>& launchData) {
    {
        std::lock_guard guard(state().mutex);
        // Claimed under the lock, so the body runs once even if both the launch notification and a
        // direct call arrive.
        if (state().launchHookDone) return;
        state().launchHookDone = true;
    }
    FBBoltsMeasurementEventListener::defaultListener();
    const Value source = launchData ? launchData->objectForKey(UIApplicationLaunchOptionsSourceApplicationKey) : Value();
    const Value url = launchData ? launchData->objectForKey(UIApplicationLaunchOptionsURLKey) : Value();
    // The URL option may hold a URL object or a string. A string is parsed, and anything else
    // leaves launchURL null; the source application is passed on only when it is a string.
    std::shared_ptr<NSURL> launchURL = url.objectAs<NSURL>();
    if (!launchURL && url.isString()) launchURL = NSURL::URLWithString(*url.string());
    FBAppEvents::setSourceApplication(source.isString() ? std::optional<std::string>(*source.string()) : std::nullopt,
                                      launchURL);
    FBAppEvents::registerAutoResetSourceApplication();
}

void FBSettings::resetForTesting() {
    std::shared_ptr<NSObject> observer;
    {
        // Restores every State field to the initial value set in State's member initializers. The
        // launch observer is taken out here and removed after the lock is released.
        std::lock_guard guard(state().mutex);
        observer = std::move(state().launchObserver);
        for (auto& value : state().strings) value.reset();
        state().loggingBehavior.reset();
        state().reportedKeys.clear();
        state().jpegQuality = 0.9;
        state().platformCompatibility = false;
        state().restrictedTreatment = FBRestrictedTreatmentNO;
        state().shouldAutoPublishInstall = true;
        state().installPingStarted = false;
        state().betaFeatures = 0;
        state().launchHookDone = false;
    }
    if (observer) NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}
