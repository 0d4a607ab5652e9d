// Time spent in the foreground on the virtual clock, with the file that carries it across launches,
// and the measurement notifications turned into app events.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBRequestSessionAccess.h"
#include "facebook/FBTimeSpentData.h"
#include "graph_fixture.h"

namespace {

// Events are kept in the buffer (explicit flushes only) so that a test reads what was logged; whatever
// might still go out goes to the loopback service.
class TimeSpentTest : public vb::test::GraphTest {
protected:
    FBAppEvents::ImplicitEventRecording recording_;
    // Clears every static store the time-spent logic touches, sets an app id and explicit-only
    // flushing so logged events stay in the buffer, and discards implicit events recorded so far.
    TimeSpentTest() {
        FBRequestSessionAccess::setShared(nullptr);
        FBAppEvents::resetForTesting();
        FBTimeSpentData::resetForTesting();
        FBSession::resetActiveSessionForTesting();
        FBSettings::setDefaultAppID("123");
        FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
        FBAppEvents::takeRecordedImplicitEventsForTesting();
    }
    ~TimeSpentTest() override {
        FBAppEvents::resetForTesting();
        FBTimeSpentData::resetForTesting();
        FBSession::resetActiveSessionForTesting();
    }
    // The events logged so far, in order, as their dictionaries.
    static std::vector<Value> logged() {
        // Reads the buffered events from the app events state of the session that requests would
        // go to, keeping only each entry's event dictionary.
        auto state = FBAppEvents::singleton()->sessionToSendRequestTo(nullptr)->appEventsState();
        std::vector<Value> out;
        for (const Value& entry : *state->accumulatedEvents()) out.push_back(entry["event"]);
        return out;
    }
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Value& event : logged()) out.push_back(*event["_eventName"].string());
        return out;
    }
    // The time-spent file in the persistence library directory, which suspend writes and restore
    // reads.
    static std::string path() { return FBAppEvents::persistenceLibraryFilePath(FBTimeSpentFileName); }
    // A new process: nothing in memory, only the file.
    static void relaunch() { FBTimeSpentData::resetForTesting(); }
};

using Names = std::vector<std::string>;

TEST_F(TimeSpentTest, AFirstLaunchLogsTheActivationOnly) {
    // Restoring with true when there is no file logs only the activation, with the launch source
    // Unclassified.
    FBTimeSpentData::restore(true);
    ASSERT_EQ(names(), Names{"fb_mobile_activate_app"});
    EXPECT_EQ(logged()[0]["fb_mobile_launch_source"], Value("Unclassified"));
    // A second restore while the state is loaded changes nothing.
    FBTimeSpentData::restore(true);
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(TimeSpentTest, AShortAbsenceCountsAnInterruptionAndCarriesTheTimeOn) {
    FBTimeSpentData::restore(true);
    // The 30 second absence counts as short. The relaunch restores the 10 seconds and counts one
    // interruption without logging a new event. A further 5 seconds, then suspend and
    // restore(false) in the same process, give 15 seconds and a second interruption.
    advance(10);
    FBTimeSpentData::suspend();
    advance(30);
    relaunch();
    FBTimeSpentData::restore(true);
    EXPECT_EQ(names(), Names{"fb_mobile_activate_app"});
    EXPECT_EQ(FBTimeSpentData::singleton()->numInterruptions(), 1);
    EXPECT_EQ(FBTimeSpentData::singleton()->secondsSpentInCurrentSession(), 10);
    advance(5);
    FBTimeSpentData::suspend();
    FBTimeSpentData::restore(false);
    EXPECT_EQ(FBTimeSpentData::singleton()->secondsSpentInCurrentSession(), 15);
    EXPECT_EQ(FBTimeSpentData::singleton()->numInterruptions(), 2);
}

TEST_F(TimeSpentTest, ALongAbsenceReportsTheClosedSessionOnTheNextActivation) {
    FBTimeSpentData::restore(true);
    advance(120);
    FBTimeSpentData::suspend();
    // Suspending writes the counters to the file as JSON, and the file is readable and writable
    // only by its owner.
    const Value file = Value::fromJSON(NSData::dataWithContentsOfFile(path())->stringValue());
    EXPECT_EQ(file["secondsSpentInCurrentSession"].integerValue(), 120);
    EXPECT_EQ(file["numInterruptions"].integerValue(), 0);
    struct stat st{};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // After 400 seconds away, the relaunch logs two activations and a deactivation for the closed
    // session. Its value to sum is the 120 seconds, its time-away bucket is 1 because 400 lies in
    // the 301 to 900 range, and the seconds count restarts at 0.
    advance(400);
    relaunch();
    FBTimeSpentData::restore(true);
    ASSERT_EQ(names(), (Names{"fb_mobile_activate_app", "fb_mobile_activate_app", "fb_mobile_deactivate_app"}));
    const Value deactivate = logged()[2];
    EXPECT_EQ(deactivate["_valueToSum"].doubleValue(), 120);
    EXPECT_EQ(deactivate["fb_mobile_time_between_sessions"], Value("session_quanta_1"));
    EXPECT_EQ(deactivate["fb_mobile_app_interruptions"].integerValue(), 0);
    EXPECT_EQ(deactivate["fb_mobile_launch_source"], Value("Unclassified"));
    EXPECT_EQ(FBTimeSpentData::singleton()->secondsSpentInCurrentSession(), 0);
}

TEST_F(TimeSpentTest, RestoringOnBecomingActiveLoadsWithoutLogging) {
    FBTimeSpentData::restore(true);
    advance(120);
    FBTimeSpentData::suspend();
    advance(400);
    // restore(false) after the long absence reloads the state but logs neither an activation nor
    // the closed session.
    FBTimeSpentData::restore(false);
    EXPECT_EQ(names(), Names{"fb_mobile_activate_app"});
    // Loaded: the activation that follows finds nothing to do.
    FBTimeSpentData::restore(true);
    EXPECT_EQ(names(), Names{"fb_mobile_activate_app"});
}

TEST_F(TimeSpentTest, InterruptionsStopCountingAtTwoHundred) {
    // 250 suspend and restore cycles of one second each; the interruption count stops at 200.
    FBTimeSpentData::restore(false);
    for (int i = 0; i < 250; ++i) {
        FBTimeSpentData::suspend();
        advance(1);
        FBTimeSpentData::restore(false);
    }
    EXPECT_EQ(FBTimeSpentData::singleton()->numInterruptions(), 200);
}

TEST_F(TimeSpentTest, TheTimeAwayFallsIntoTwentyBuckets) {
    const struct {
        int64_t seconds;
        int bucket;
    } cases[] = {{0, 0}, {300, 0}, {301, 1}, {900, 1}, {901, 2}, {86400, 6}, {31536000, 18}, {31536001, 19}};
    for (const auto& c : cases) EXPECT_EQ(FBTimeSpentData::quantaIndex(c.seconds), c.bucket) << c.seconds;
}

TEST_F(TimeSpentTest, AFileWithGarbageCountsAsAFirstLaunch) {
    // Non-JSON text, a non-object, a string seconds count, an extreme negative suspend time and a
    // fractional seconds value are all rejected, so the restore behaves as a first launch with
    // both counters at zero.
    for (const char* content : {"not json", "[]", R"({"secondsSpentInCurrentSession":"12","numInterruptions":1,"lastSuspendTime":1})",
                                R"({"secondsSpentInCurrentSession":1,"numInterruptions":1,"lastSuspendTime":-9.2233720368547758e18})",
                                R"({"secondsSpentInCurrentSession":1.5,"numInterruptions":1,"lastSuspendTime":1})"}) {
        SCOPED_TRACE(content);
        // Each content gets a fresh event buffer, since each restore logs an activation into it.
        FBAppEvents::resetForTesting();
        FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
        ASSERT_TRUE(FBAppEvents::writeFileAtomically(path(), content));
        relaunch();
        FBTimeSpentData::restore(true);
        EXPECT_EQ(names(), Names{"fb_mobile_activate_app"});
        EXPECT_EQ(FBTimeSpentData::singleton()->numInterruptions(), 0);
        EXPECT_EQ(FBTimeSpentData::singleton()->secondsSpentInCurrentSession(), 0);
    }
}

TEST_F(TimeSpentTest, TheApplicationsLifeCycleSuspendsAndRestores) {
    // activateApp restores the time-spent state and logs the activation. The resign-active
    // notification then suspends and writes the 45 seconds to the file, and becoming active again
    // counts one interruption.
    FBAppEvents::activateApp();
    ASSERT_EQ(names(), Names{"fb_mobile_activate_app"});
    advance(45);
    auto center = NSNotificationCenter::defaultCenter();
    center->postNotificationName(UIApplicationWillResignActiveNotification, nullptr);
    EXPECT_EQ(Value::fromJSON(NSData::dataWithContentsOfFile(path())->stringValue())["secondsSpentInCurrentSession"],
              Value(45));
    advance(20);
    center->postNotificationName(UIApplicationDidBecomeActiveNotification, nullptr);
    EXPECT_EQ(FBTimeSpentData::singleton()->numInterruptions(), 1);
}

TEST_F(TimeSpentTest, MeasurementKeysAreSanitised) {
    const struct {
        const char* key;
        const char* sanitised;
    } cases[] = {{"a.b", "a-b"}, {"-ab-", "ab"}, {" a b ", "a b"}, {"a..b", "a--b"}, {"x/\xC3\xA9", "x"}, {"...", ""}};
    for (const auto& c : cases) EXPECT_EQ(FBBoltsMeasurementEventListener::sanitizedKey(c.key), c.sanitised) << c.key;
}

TEST_F(TimeSpentTest, AnAppLinkNavigationBecomesAnImplicitEventAndTheLaunchSource) {
    // Getting the default listener subscribes it to measurement notifications.
    FBBoltsMeasurementEventListener::defaultListener();
    auto center = NSNotificationCenter::defaultCenter();
    // event_name gets the bf_ prefix, and event_args become the parameters with sanitised keys. An
    // al_nav_in carrying a sourceApplication also sets the launch source to AppLink of that app.
    center->postNotificationName(
        FBBoltsMeasurementEventNotificationName, nullptr,
        NSDictionary::with({{"event_name", "al_nav_in"},
                            {"event_args", NSDictionary::with({{"sourceApplication", "com.example.app"},
                                                               {"target.url", "https://example.com/"}})}}));
    center->postNotificationName(FBBoltsMeasurementEventNotificationName, nullptr,
                                 NSDictionary::with({{"event_name", "al_nav_out"}}));
    const auto events = FBAppEvents::takeRecordedImplicitEventsForTesting();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventName, "bf_al_nav_in");
    EXPECT_EQ(events[0].valueToSum, std::nullopt);
    EXPECT_EQ(Value(events[0].parameters),
              Value(NSDictionary::with({{"sourceApplication", "com.example.app"}, {"target-url", "https://example.com/"}})));
    EXPECT_EQ(events[1].eventName, "bf_al_nav_out");
    EXPECT_EQ(events[1].parameters->count(), 0u);
    EXPECT_EQ(FBAppEvents::getSourceApplication(), "AppLink(com.example.app)");
    // Both went into the buffer as implicit events.
    EXPECT_EQ(names(), (Names{"bf_al_nav_in", "bf_al_nav_out"}));
    EXPECT_EQ(logged()[0]["_implicitlyLogged"], Value("1"));
}

TEST_F(TimeSpentTest, TheLaunchHookListensForMeasurementsAndRecordsTheLaunchSource) {
    // Launch options with a source application and a URL holding al_applink_data set the launch
    // source and start the measurement listener. Entering the background resets the source to
    // Unclassified.
    FBSettings::FBSDKInitializeWithLaunchData(NSDictionary::with(
        {{UIApplicationLaunchOptionsSourceApplicationKey, "com.example.app"},
         {UIApplicationLaunchOptionsURLKey, Value(NSURL::URLWithString("fb123://authorize?al_applink_data=%7B%7D"))}}));
    EXPECT_EQ(FBAppEvents::getSourceApplication(), "AppLink(com.example.app)");
    NSNotificationCenter::defaultCenter()->postNotificationName(FBBoltsMeasurementEventNotificationName, nullptr,
                                                                NSDictionary::with({{"event_name", "al_ref_back_out"}}));
    const auto events = FBAppEvents::takeRecordedImplicitEventsForTesting();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventName, "bf_al_ref_back_out");
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidEnterBackgroundNotification, nullptr);
    EXPECT_EQ(FBAppEvents::getSourceApplication(), "Unclassified");
}

}  // namespace
