/*
 * Checks FBSettings, a set of process-wide static values: strings read from the main bundle's
 * information dictionary and kept once read until set or cleared, logging behaviours, URL scheme
 * building, fixed versions and switches, the user-defaults flag for limiting event usage,
 * scheduling of the install ping, and the launch hook. Several tests read a setting's default
 * before changing it, so each depends on starting with the settings at their defaults. setInfo
 * replaces the bundle's information dictionary. advance moves the clock forward so that timers on
 * the main run loop can fire.
 */
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Foundation/Clock.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBSettings.h"
#include "facebook/FBTimeSpentData.h"
#include "facebook_fixture.h"

namespace {

using vb::test::FacebookTest;

class SettingsTest : public FacebookTest {};

// Binds one information-dictionary key to its getter and setter, so the same caching rules can be
// checked for all seven string settings in one loop.
struct StringSettingCase {
    const char* key;
    std::function<std::string()> get;
    std::function<void(const std::string&)> set;
};

const StringSettingCase kStringSettings[] = {
    {"FacebookAppVersion", FBSettings::appVersion, FBSettings::setAppVersion},
    {"FacebookClientToken", FBSettings::clientToken, FBSettings::setClientToken},
    {"FacebookAppID", FBSettings::defaultAppID, FBSettings::setDefaultAppID},
    {"FacebookDisplayName", FBSettings::defaultDisplayName, FBSettings::setDefaultDisplayName},
    {"FacebookUrlSchemeSuffix", FBSettings::defaultUrlSchemeSuffix, FBSettings::setDefaultUrlSchemeSuffix},
    {"FacebookDomainPart", FBSettings::facebookDomainPart, FBSettings::setFacebookDomainPart},
    {"FacebookBundleName", FBSettings::resourceBundleName, FBSettings::setResourceBundleName},
};

TEST_F(SettingsTest, StringsComeFromTheInformationDictionaryUnlessSet) {
    for (const auto& c : kStringSettings) {
        SCOPED_TRACE(c.key);
        // An empty dictionary gives the empty string for each key.
        setInfo(NSDictionary::dictionary());
        EXPECT_EQ(c.get(), "") << "absent";

        // An absent key is looked up again on the next read.
        NSBundle::mainBundle()->setInfoDictionary(NSDictionary::with({{c.key, "from-info"}}));
        EXPECT_EQ(c.get(), "from-info");
        // Once read, the value is kept.
        NSBundle::mainBundle()->setInfoDictionary(NSDictionary::with({{c.key, "changed"}}));
        EXPECT_EQ(c.get(), "from-info");

        // An explicit value overrides the kept one; setting the empty string clears it, so the
        // next read goes back to the dictionary, which now holds "changed".
        c.set("explicit");
        EXPECT_EQ(c.get(), "explicit");
        c.set("");
        EXPECT_EQ(c.get(), "changed") << "clearing reads the dictionary again";
    }
}

TEST_F(SettingsTest, WronglyTypedValuesReadAsAbsentWithOneDeveloperLine) {
    vb::LogCapture log;
    setInfo(NSDictionary::with({{"FacebookAppID", 123}, {"FacebookLoggingBehavior", "fb_requests"}}));
    // A value of the wrong type reads as empty and is reported once per key, not once per read:
    // two reads of each setting give two log lines in all.
    EXPECT_EQ(FBSettings::defaultAppID(), "");
    EXPECT_EQ(FBSettings::defaultAppID(), "");
    // A behaviour value that is not an array falls back to developer errors alone, the same set as
    // an absent key, which is why the developer lines are still written.
    EXPECT_EQ(FBSettings::loggingBehavior(), std::set<std::string>{FBLoggingBehaviorDeveloperErrors});
    EXPECT_EQ(FBSettings::loggingBehavior(), std::set<std::string>{FBLoggingBehaviorDeveloperErrors});
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  // Writing the first report reads the behaviours, which reports theirs first.
                  "FBSDKLog: The information dictionary's FacebookLoggingBehavior is not an array of strings; it is "
                  "ignored.",
                  "FBSDKLog: The information dictionary's FacebookAppID is not a string; it is ignored."}));

    log.clear();
    // An array with one non-string entry is rejected whole rather than filtered: "fb_requests" is
    // dropped too, and one line is logged.
    setInfo(NSDictionary::with({{"FacebookLoggingBehavior", NSArray::with({"fb_requests", 7})}}));
    EXPECT_EQ(FBSettings::loggingBehavior(), std::set<std::string>{FBLoggingBehaviorDeveloperErrors});
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SettingsTest, LoggingBehaviourDefaultsOnlyWhenTheKeyIsAbsent) {
    // Only an absent key gives the developer_errors default; an empty array is taken as no
    // behaviours at all.
    const struct {
        const char* name;
        std::shared_ptr<NSDictionary> info;
        std::set<std::string> expected;
    } cases[] = {
        {"absent", NSDictionary::dictionary(), {"developer_errors"}},
        {"empty array", NSDictionary::with({{"FacebookLoggingBehavior", NSArray::array()}}), {}},
        {"two behaviours",
         NSDictionary::with({{"FacebookLoggingBehavior", NSArray::with({"fb_requests", "informational"})}}),
         {"fb_requests", "informational"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInfo(c.info);
        EXPECT_EQ(FBSettings::loggingBehavior(), c.expected);
    }
    FBSettings::setLoggingBehavior(std::set<std::string>{"app_events"});
    EXPECT_EQ(FBSettings::loggingBehavior(), std::set<std::string>{"app_events"});
    // Setting nullopt clears the explicit set, so the behaviours from the last case's dictionary
    // come back.
    FBSettings::setLoggingBehavior(std::nullopt);
    EXPECT_EQ(FBSettings::loggingBehavior(), (std::set<std::string>{"fb_requests", "informational"}));
}

TEST_F(SettingsTest, DefaultURLScheme) {
    // Explicit arguments win over configured values, and an explicit empty suffix suppresses the
    // configured one. Trace: with no appID argument, configured "456" and suffix "pro" over
    // configured "lite", the scheme is "fb" + "456" + "pro" = "fb456pro".
    const struct {
        std::optional<std::string> appID, suffix, configuredAppID, configuredSuffix;
        const char* expected;
    } cases[] = {
        {"123", std::nullopt, std::nullopt, std::nullopt, "fb123"},
        {"123", std::nullopt, std::nullopt, "lite", "fb123lite"},
        {"123", "", std::nullopt, "lite", "fb123"},
        {std::nullopt, "pro", "456", "lite", "fb456pro"},
        {std::nullopt, std::nullopt, "456", std::nullopt, "fb456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Setting the empty string clears a configured value, as the string-settings test shows,
        // so nullopt cases run with nothing configured.
        FBSettings::setDefaultAppID(c.configuredAppID.value_or(""));
        FBSettings::setDefaultUrlSchemeSuffix(c.configuredSuffix.value_or(""));
        EXPECT_EQ(FBSettings::defaultURLSchemeWithAppID(c.appID, c.suffix), c.expected);
    }
}

TEST_F(SettingsTest, FixedValuesAndSwitches) {
    // Each value is read once at its default before it is changed; enabling platform compatibility
    // also changes the reported platform version.
    EXPECT_EQ(FBSettings::sdkVersion(), "3.19");
    EXPECT_EQ(FBSettings::platformVersion(), "v2.1");
    FBSettings::enablePlatformCompatibility(true);
    EXPECT_TRUE(FBSettings::isPlatformCompatibilityEnabled());
    EXPECT_EQ(FBSettings::platformVersion(), "v1.0");

    EXPECT_DOUBLE_EQ(FBSettings::defaultJPEGCompressionQuality(), 0.9);
    FBSettings::setdefaultJPEGCompressionQuality(0.5);
    EXPECT_DOUBLE_EQ(FBSettings::defaultJPEGCompressionQuality(), 0.5);

    EXPECT_EQ(FBSettings::restrictedTreatment(), FBRestrictedTreatmentNO);
    FBSettings::setRestrictedTreatment(FBRestrictedTreatmentYES);
    EXPECT_EQ(FBSettings::restrictedTreatment(), FBRestrictedTreatmentYES);

    EXPECT_TRUE(FBSettings::shouldAutoPublishInstall());
    FBSettings::setShouldAutoPublishInstall(false);
    EXPECT_FALSE(FBSettings::shouldAutoPublishInstall());
}

// Restricting the user must close an open active session; the active session is reset at the end
// so that it does not carry into later tests.
TEST_F(SettingsTest, RestrictingTheUserClosesTheOpenActiveSession) {
    auto session = vb::test::openActiveSession("tok-R");
    FBSettings::setRestrictedTreatment(FBRestrictedTreatmentNO);
    EXPECT_TRUE(session->isOpen());
    FBSettings::setRestrictedTreatment(FBRestrictedTreatmentYES);
    EXPECT_EQ(FBSettings::restrictedTreatment(), FBRestrictedTreatmentYES);
    EXPECT_EQ(session->state(), FBSessionStateClosed);
    FBSession::resetActiveSessionForTesting();
}

// A mask is enabled only when every one of its bits is: 0b0001 alone fails 0b0011; adding 0b0110
// gives 0b0111, which passes; clearing 0b0010 leaves 0b0101, which fails 0b0011 and passes 0b0101.
TEST_F(SettingsTest, BetaFeatureMaskNeedsEveryBit) {
    FBSettings::enableBetaFeature(0b0001);
    EXPECT_FALSE(FBSettings::isBetaFeatureEnabled(0b0011));
    FBSettings::enableBetaFeatures(0b0110);
    EXPECT_TRUE(FBSettings::isBetaFeatureEnabled(0b0011));
    FBSettings::disableBetaFeature(0b0010);
    EXPECT_FALSE(FBSettings::isBetaFeatureEnabled(0b0011));
    EXPECT_TRUE(FBSettings::isBetaFeatureEnabled(0b0101));
}

// The flag is stored in the standard user defaults under the key checked below, so it survives a
// reset of the defaults object.
TEST_F(SettingsTest, LimitEventUsageLivesInTheUserDefaults) {
    EXPECT_FALSE(FBSettings::limitEventAndDataUsage());
    FBSettings::setLimitEventAndDataUsage(true);
    NSUserDefaults::resetStandardUserDefaults();  // as in the next run of the program
    EXPECT_TRUE(FBSettings::limitEventAndDataUsage());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()
                    ->objectForKey("com.facebook.sdk:FBAppEventsLimitEventUsage")
                    .boolValue());
    FBSettings::setLimitEventAndDataUsage(false);
    EXPECT_FALSE(FBSettings::limitEventAndDataUsage());
}

TEST_F(SettingsTest, InstallPingGuards) {
    auto loop = NSRunLoop::mainRunLoop();
    // Without an application id a manual ping does nothing at all.
    FBSettings::publishInstall(std::nullopt);
    EXPECT_TRUE(FBSettings::shouldAutoPublishInstall());

    // An automatic ping is scheduled as a timer 0.1 seconds ahead of the clock; advancing by 0.1
    // fires it and leaves no timer, and a second call in the same process schedules none.
    FBSettings::autoPublishInstall("123");
    auto scheduled = loop->nextTimer();
    ASSERT_TRUE(scheduled.has_value());
    EXPECT_DOUBLE_EQ(scheduled->first, vb::Clock::now() + 0.1);
    advance(0.1);
    EXPECT_FALSE(loop->nextTimer().has_value());
    FBSettings::autoPublishInstall("123");
    EXPECT_FALSE(loop->nextTimer().has_value()) << "once per process";

    // After resetForTesting a ping can be scheduled again, so the manual path starts from a fresh
    // state.
    FBSettings::resetForTesting();
    FBSettings::publishInstall("123");
    // A manual ping with an id turns automatic pings off, so the following automatic call
    // schedules nothing.
    EXPECT_FALSE(FBSettings::shouldAutoPublishInstall()) << "a manual ping turns automatic ones off";
    FBSettings::autoPublishInstall("123");
    EXPECT_FALSE(loop->nextTimer().has_value());
}

TEST_F(SettingsTest, LaunchHookObservesTheEndOfLaunchingOnce) {
    auto center = NSNotificationCenter::defaultCenter();
    // What the hook starts observes for the rest of the process: in place before counting.
    FBBoltsMeasurementEventListener::defaultListener();
    FBAppEvents::registerAutoResetSourceApplication();
    const size_t before = center->observerCount();
    // Calling load twice adds only one observer.
    FBSettings::load();
    FBSettings::load();
    EXPECT_EQ(center->observerCount(), before + 1);
    // Posting the end-of-launch notification runs the observer, which removes itself, and a later
    // load adds none.
    center->postNotificationName(UIApplicationDidFinishLaunchingNotification, nullptr, NSDictionary::dictionary());
    EXPECT_EQ(center->observerCount(), before) << "the observer goes once it has run";
    FBSettings::load();
    EXPECT_EQ(center->observerCount(), before) << "the hook has run for this process";
}

}  // namespace
