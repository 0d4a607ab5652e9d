// App events end to end: names checked, buffers capped, flush triggers, the activities post on the
// loopback Graph service with its outcomes, and the file of unsent events.
#include <sys/stat.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AdSupport/AdSupport.h"
#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBRequestSessionAccess.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "graph_fixture.h"

namespace {

using vb::test::GraphHost;
using vb::test::Reply;
using vb::test::json;


// Each test starts and ends with the app-events singleton and the active session reset, so
// buffers, timers and flush settings never carry from one test into the next.
class AppEventsTest : public vb::test::GraphTest {
protected:
    AppEventsTest() {
        FBRequestSessionAccess::setShared(nullptr);  // real sessions: their tokens are what goes out
        FBAppEvents::resetForTesting();
        FBSession::resetActiveSessionForTesting();
        // The tests below search the captured log for app-events and developer-error messages
        // ("Invalid identifier", "due to 'Timer'", "Flush Result"), so both behaviors must be on
        // for those lines to be written at all.
        FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorAppEvents, FBLoggingBehaviorDeveloperErrors});
    }
    ~AppEventsTest() override {
        FBAppEvents::resetForTesting();
        FBSession::resetActiveSessionForTesting();
    }
    // An app-only session whose null cache strategy gives it no user token; events logged to it go
    // out under the app's client token, which is "123|ct" in the activities post checked below.
    static std::shared_ptr<FBSession> session(const std::string& appID) {
        return FBSession::initWithAppID(appID, nullptr, "", FBSessionTokenCachingStrategy::nullCacheInstance());
    }
    // The session events logged to `logged` are buffered in (the app-authenticated one).
    static std::shared_ptr<FBSessionAppEventsState> stateFor(const std::shared_ptr<FBSession>& logged) {
        return FBAppEvents::singleton()->sessionToSendRequestTo(logged)->appEventsState();
    }
    // Sums accumulated and in-flight entries because the thousand-event cap counts both lists, as
    // the buffer test shows after moving everything in flight.
    static NSUInteger buffered(const std::shared_ptr<FBSessionAppEventsState>& s) {
        return s->accumulatedEvents()->count() + s->inFlightEvents()->count();
    }
    // Queues one reply for the next Graph request, the app settings fetch that comes before the
    // first activities post; it switches implicit logging on.
    void answerSettings() { graph_.script(GraphHost::Graph, json(R"({"supports_implicit_sdk_logging":true})")); }
    // A session holding a user token of its own.
    static std::shared_ptr<FBSession> userSession(const std::string& appID) {
        // A manual caching strategy holding a user token that expires an hour from now, so the
        // session has a valid token of its own when the custom audience test builds its request.
        auto strategy = FBSessionManualTokenCachingStrategy::init();
        strategy->setAccessToken("user-token");
        strategy->setExpirationDate(NSDate::dateWithTimeIntervalSinceNow(3600));
        return FBSession::initWithAppID(appID, nullptr, "", strategy);
    }
    // The form field name of the multipart body, or nullopt.
    static std::optional<std::string> formField(const std::string& body, const std::string& name) {
        // The value starts after the quoted name and the blank line: 6 characters for name=" plus
        // 1 for the closing quote plus 4 for CRLF CRLF gives name.size() + 11. For "event" the
        // value starts 16 characters after the match and runs to the next CRLF.
        const auto at = body.find("name=\"" + name + "\"\r\n\r\n");
        if (at == std::string::npos) return std::nullopt;
        const auto start = at + name.size() + 11;
        return body.substr(start, body.find("\r\n", start) - start);
    }
    // Only POSTs are kept, so the settings GET that precedes the first flush never counts as a
    // sent batch.
    std::vector<vb::test::GraphRequest> posts() const {
        std::vector<vb::test::GraphRequest> out;
        for (auto& r : graph_.requests())
            if (r.method == "POST") out.push_back(r);
        return out;
    }
};

TEST_F(AppEventsTest, IdentifiersAreCheckedForLengthAndPattern) {
    auto s = session("123");
    // Explicit-only flushing keeps every accepted event in memory, so the buffer delta shows
    // exactly whether each name was kept.
    FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {std::string(40, 'a'), true}, {std::string(41, 'a'), false}, {"-x", false}, {" x", false},
        {"", false}, {"_a b-c", true}, {"a.b", false}, {"caf\xC3\xA9", false},
    };
    // Forty characters is the upper bound; a leading hyphen or space, the empty name, a dot and
    // non-ASCII bytes are all refused, while underscore, space and hyphen are accepted after the
    // first character.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = buffered(stateFor(s));
        // The log is cleared per case so the error search sees only this name's message; the
        // message must appear exactly when the name was refused.
        capture_.clear();
        FBAppEvents::logEvent(c.name, std::nullopt, nullptr, s);
        EXPECT_EQ(buffered(stateFor(s)), before + (c.kept ? 1 : 0));
        EXPECT_EQ(logText().find("Invalid identifier: '" + c.name + "'.  Must be between 1 and 40 characters") != std::string::npos,
                  !c.kept);
    }
    // A bad parameter key or value drops the whole event.
    const auto before = buffered(stateFor(s));
    FBAppEvents::logEvent("ok", std::nullopt, NSDictionary::with({{"-bad", "v"}}), s);
    // An array is not accepted as a parameter value, so this event is dropped like the one with
    // the bad key.
    FBAppEvents::logEvent("ok", std::nullopt, NSDictionary::with({{"k", Value(NSArray::array())}}), s);
    EXPECT_EQ(buffered(stateFor(s)), before);
}

TEST_F(AppEventsTest, TheBufferHoldsAThousandAndCountsTheRest) {
    // A standalone state, not tied to any session, so the cap and the counters are exercised
    // without flush triggers.
    auto state = std::make_shared<FBSessionAppEventsState>();
    for (int i = 0; i < 999; ++i) state->addEvent(NSDictionary::with({{"_eventName", "e"}}), false);
    state->addEvent(NSDictionary::with({{"_eventName", "e"}}), true);
    // Exactly 1000 entries fit, and none has been skipped yet.
    EXPECT_EQ(buffered(state), 1000u);
    EXPECT_EQ(state->numSkippedEventsDueToFullBuffer(), 0u);
    state->moveAccumulatedToInFlight();  // in-flight entries count against the cap too
    // With 1000 entries in flight the 1001st is refused and counted, so the total stays at 1000
    // and the skip count becomes 1.
    state->addEvent(NSDictionary::with({{"_eventName", "e"}}), false);
    EXPECT_EQ(buffered(state), 1000u);
    EXPECT_EQ(state->numSkippedEventsDueToFullBuffer(), 1u);
    EXPECT_FALSE(state->areAllEventsImplicit());
    // Clearing empties the in-flight list, which holds all 1000 entries after the move, and resets
    // the skip count and the implicit flag; with nothing in flight there is no JSON to encode.
    state->clearInFlightAndStats();
    EXPECT_EQ(state->numSkippedEventsDueToFullBuffer(), 0u);
    EXPECT_TRUE(state->areAllEventsImplicit());
    EXPECT_EQ(state->jsonEncodeInFlightEvents(true), std::nullopt);
}

TEST_F(AppEventsTest, TheHundredAndFirstEventFlushesTheActivitiesPost) {
    // Request logging is added so the activities URL shows up in the log, which lets the test
    // check that the client token was kept out of it.
    FBSettings::setLoggingBehavior(
        std::set<std::string>{FBLoggingBehaviorAppEvents, FBLoggingBehaviorDeveloperErrors, FBLoggingBehaviorFBRequests});
    answerSettings();
    // Every Graph request after the scripted settings reply answers "true", which the flush treats
    // as success.
    graph_.setDefault(GraphHost::Graph, json("true"));
    auto s = session("123");
    // One hundred events stay below the threshold: no request of any kind is made, not even the
    // settings fetch.
    for (int i = 0; i < 100; ++i) FBAppEvents::logEvent("tap", std::nullopt, nullptr, s);
    runUntilIdle();
    EXPECT_TRUE(graph_.requests().empty());
    // The 101st event crosses the threshold and carries a value to sum and a non-ASCII parameter,
    // both checked in the posted JSON.
    FBAppEvents::logEvent("tap", 2.5, NSDictionary::with({{"where", "ünïcode"}}), s);
    // Waiting for the post alone is not enough: the state must also report no request in flight
    // before its buffer is checked.
    ASSERT_TRUE(runUntil([&] { return posts().size() == 1 && !stateFor(s)->requestInFlight(); }));

    const auto all = graph_.requests();
    // Exactly two requests: the settings GET for app 123 with its field list, then the activities
    // POST.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].method, "GET");
    EXPECT_EQ(all[0].path, "/v2.1/123");
    EXPECT_EQ(all[0].query.at("fields"),
              "name,supports_attribution,supports_implicit_sdk_logging,gdpv4_nux_enabled,gdpv4_nux_content,ios_dialog_configs");
    const auto& post = all[1];
    EXPECT_EQ(post.path, "/v2.1/123/activities");
    EXPECT_EQ(post.query.at("format"), "json");
    EXPECT_EQ(post.query.at("sdk"), "ios");
    EXPECT_EQ(post.query.at("access_token"), "123|ct");
    const auto& body = post.raw.body;
    EXPECT_NE(body.find("name=\"event\"\r\n\r\nCUSTOM_APP_EVENTS"), std::string::npos);
    // No events were skipped, so the skip-count field is left out of the body entirely.
    EXPECT_EQ(body.find("num_skipped_events"), std::string::npos);
    const auto file = body.find("name=\"custom_events_file\"");
    ASSERT_NE(file, std::string::npos);
    // The file part's content runs from the blank line after its headers to the next multipart
    // boundary.
    const auto start = body.find("\r\n\r\n", file) + 4;
    const Value events = Value::fromJSON(body.substr(start, body.find("\r\n--", start) - start));
    ASSERT_TRUE(events.array());
    // All 101 events go in one array; index 100 is the triggering event.
    EXPECT_EQ(events.array()->count(), 101u);
    EXPECT_EQ(events[100]["_eventName"], Value("tap"));
    EXPECT_EQ(events[100]["_valueToSum"].doubleValue(), 2.5);
    EXPECT_EQ(events[100]["where"], Value("ünïcode"));
    // A successful send leaves neither accumulated nor in-flight events behind.
    EXPECT_EQ(buffered(stateFor(s)), 0u);
    EXPECT_NE(logText().find("due to 'EventCountThreshold'"), std::string::npos);
    EXPECT_NE(logText().find("Flush Result : Success"), std::string::npos);
    // The request was logged, its built-in client token never, not even escaped in the URL.
    EXPECT_NE(logText().find("/123/activities"), std::string::npos);
    EXPECT_EQ(logText().find("123|ct"), std::string::npos);
    EXPECT_EQ(logText().find("123%7Cct"), std::string::npos);
}

TEST_F(AppEventsTest, FlushOutcomesClearOrKeepTheEvents) {
    answerSettings();
    // 200 and 400 clear the sent event; a 500 or a truncated response keeps it for a later flush.
    const struct {
        const char* name;
        Reply reply;
        bool kept;
    } cases[] = {
        {"200", json("true"), false},
        {"400", json(R"({"error":{"message":"bad","code":100}})", 400), false},
        {"500", json(R"({"error":{"message":"down"}})", 500), true},
        {"cut off", [] {
             // The reply declares 5000 bytes but sends 100 and then closes, so the client sees a
             // cut-off body rather than a server answer.
             Reply cut = json(std::string(100, ' '));
             cut.declaredLength = 5000;
             cut.closeAfterBody = true;
             return cut;
         }(), true},
    };
    auto s = session("123");
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear, move, clear empties both lists: the first clear drops what is in flight, the move
        // brings any accumulated entries over, and the second clear drops those. Each case
        // therefore starts from zero, while the event kept by the last case survives the loop.
        auto state = stateFor(s);
        state->clearInFlightAndStats();
        state->moveAccumulatedToInFlight();
        state->clearInFlightAndStats();
        FBAppEvents::logEvent("buy", std::nullopt, nullptr, s);
        // The settings were answered once before the loop, so this reply goes to this case's POST.
        graph_.script(GraphHost::Graph, c.reply);
        FBAppEvents::flush();
        // `sent` counts the posts made so far, so each wait looks for exactly one new post.
        ASSERT_TRUE(runUntil([&] { return posts().size() == sent + 1 && !state->requestInFlight(); }));
        ++sent;
        EXPECT_EQ(buffered(state), c.kept ? 1u : 0u);
    }
    // What was kept goes out with the next flush together with newer events.
    FBAppEvents::logEvent("later", std::nullopt, nullptr, s);
    graph_.script(GraphHost::Graph, json("true"));
    FBAppEvents::flush();
    ASSERT_TRUE(runUntil([&] { return posts().size() == sent + 1 && !stateFor(s)->requestInFlight(); }));
    const auto body = posts().back().raw.body;
    EXPECT_NE(body.find("\"buy\""), std::string::npos);
    EXPECT_NE(body.find("\"later\""), std::string::npos);
}

TEST_F(AppEventsTest, ChangingSessionFlushesThePreviousOne) {
    answerSettings();
    graph_.setDefault(GraphHost::Graph, json("true"));
    // Two app-only sessions for different apps; logging to the second while the first holds events
    // is what triggers the flush.
    auto a = session("123"), b = session("456");
    FBAppEvents::logEvent("first", std::nullopt, nullptr, a);
    FBAppEvents::logEvent("second", std::nullopt, nullptr, b);
    // Only app 123's event is posted, with reason SessionChange, while app 456's event stays
    // buffered.
    ASSERT_TRUE(runUntil([&] { return posts().size() == 1 && !stateFor(a)->requestInFlight(); }));
    EXPECT_EQ(posts()[0].path, "/v2.1/123/activities");
    EXPECT_NE(logText().find("due to 'SessionChange'"), std::string::npos);
    EXPECT_EQ(buffered(stateFor(b)), 1u);
}

TEST_F(AppEventsTest, TheTimerFlushesEveryFifteenSeconds) {
    answerSettings();
    graph_.setDefault(GraphHost::Graph, json("true"));
    auto s = session("123");
    FBAppEvents::logEvent("tick", std::nullopt, nullptr, s);
    // Fourteen seconds is short of the interval, so no post is made; one more second fires the
    // timer flush.
    advance(14);
    runUntilIdle();
    EXPECT_TRUE(posts().empty());
    advance(1);
    ASSERT_TRUE(runUntil([&] { return posts().size() == 1 && !stateFor(s)->requestInFlight(); }));
    EXPECT_NE(logText().find("due to 'Timer'"), std::string::npos);
}

TEST_F(AppEventsTest, UnsentEventsSurviveLeavingTheForeground) {
    // Explicit-only flushing keeps the event unsent, so resigning active must write it to the
    // file.
    FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
    auto s = session("123");
    FBAppEvents::logEvent("kept", std::nullopt, NSDictionary::with({{"city", "Zürich 東京"}}), s);
    auto center = NSNotificationCenter::defaultCenter();
    // Resigning active moves the unsent events out of memory and into the file, which is created
    // with owner read and write only (0600).
    center->postNotificationName(UIApplicationWillResignActiveNotification, nullptr);
    EXPECT_EQ(buffered(stateFor(s)), 0u);
    const std::string path = FBAppEvents::persistenceDocumentFilePath(FBAppEventsPersistedEventsFileName);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Becoming active loads the file back as in-flight events, each wrapped under "event", keeps
    // the non-ASCII value intact, and deletes the file.
    center->postNotificationName(UIApplicationDidBecomeActiveNotification, nullptr);
    auto events = stateFor(s)->inFlightEvents();
    ASSERT_EQ(events->count(), 1u);
    EXPECT_EQ((*events->objectAtIndex(0)["event"].dictionary())["city"], Value("Zürich 東京"));
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(path));
}

TEST_F(AppEventsTest, EventsTheFileCannotTakeStayInMemory) {
    FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
    auto s = session("123");
    FBAppEvents::logEvent("kept", std::nullopt, nullptr, s);
    // A directory where the file goes: the write cannot end in place.
    const std::string path = FBAppEvents::persistenceDocumentFilePath(FBAppEventsPersistedEventsFileName);
    // A non-empty directory at the file's path blocks the atomic write, so the event must stay in
    // memory and a log line reports the failure.
    ASSERT_TRUE(NSFileManager::defaultManager()->createDirectoryAtPath(path + "/blocked", true, nullptr));
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillResignActiveNotification, nullptr);
    EXPECT_EQ(buffered(stateFor(s)), 1u);
    EXPECT_NE(logText().find("the events could not be written"), std::string::npos);
}

TEST_F(AppEventsTest, ADamagedFileOfUnsentEventsIsIgnoredAndRemoved) {
    const std::string path = FBAppEvents::persistenceDocumentFilePath(FBAppEventsPersistedEventsFileName);
    // Truncated JSON, text that is not JSON, a top-level array, and an "events" value that is not
    // an array: each load reports failure, adds nothing and removes the file.
    for (const char* content : {"{\"events\":[{\"event\":", "not json", "[1,2]", "{\"events\":7}"}) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(FBAppEvents::writeFileAtomically(path, content));
        auto state = std::make_shared<FBSessionAppEventsState>();
        EXPECT_FALSE(FBAppEvents::singleton()->updateAppEventsStateWithPersistedData(state));
        EXPECT_EQ(buffered(state), 0u);
        EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(path));
    }
}

TEST_F(AppEventsTest, APurchaseIsSentAtOnceUnlessFlushesAreExplicitOnly) {
    answerSettings();
    graph_.setDefault(GraphHost::Graph, json("true"));
    auto s = session("123");
    // While flushing is explicit-only, even a purchase stays buffered.
    FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
    FBAppEvents::logPurchase(1.5, "EUR", nullptr, s);
    runUntilIdle();
    EXPECT_TRUE(posts().empty());
    // With automatic flushing the next purchase flushes at once, reason EagerlyFlushingEvent, and
    // carries the earlier EUR purchase in the same post.
    FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorAuto);
    FBAppEvents::logPurchase(2.5, "USD", nullptr, s);
    ASSERT_TRUE(runUntil([&] { return posts().size() == 1 && !stateFor(s)->requestInFlight(); }));
    EXPECT_NE(logText().find("due to 'EagerlyFlushingEvent'"), std::string::npos);
    const std::string body = posts()[0].raw.body;  // a copy: posts() is a temporary
    EXPECT_NE(body.find("\"fb_currency\":\"EUR\""), std::string::npos);
    EXPECT_NE(body.find("\"fb_currency\":\"USD\""), std::string::npos);
}

TEST_F(AppEventsTest, TheSkippedCountGoesOutWithTheNextSend) {
    graph_.setDefault(GraphHost::Graph, json("true"));
    answerSettings();
    FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
    auto s = session("123");
    // 1002 events against the thousand-entry cap: 1000 are kept and 2 are counted as skipped, so
    // num_skipped_events is "2" in the next post.
    for (int i = 0; i < 1002; ++i) FBAppEvents::logEvent("tap", std::nullopt, nullptr, s);
    FBAppEvents::flush();
    ASSERT_TRUE(runUntil([&] { return posts().size() == 1 && !stateFor(s)->requestInFlight(); }));
    EXPECT_EQ(formField(posts()[0].raw.body, "num_skipped_events"), "2");
    EXPECT_EQ(formField(posts()[0].raw.body, "event"), "CUSTOM_APP_EVENTS");

    // Sent: the count starts again from zero and is left out.
    FBAppEvents::logEvent("tap", std::nullopt, nullptr, s);
    FBAppEvents::flush();
    ASSERT_TRUE(runUntil([&] { return posts().size() == 2 && !stateFor(s)->requestInFlight(); }));
    EXPECT_EQ(formField(posts()[1].raw.body, "num_skipped_events"), std::nullopt);
}

TEST_F(AppEventsTest, ImplicitEventsTheSettingsForbidAreDroppedNotKeptInFlight) {
    // The settings forbid implicit logging, but the two implicit events are logged before the
    // settings arrive, so both are buffered at first.
    graph_.script(GraphHost::Graph, json(R"({"supports_implicit_sdk_logging":false})"));
    graph_.setDefault(GraphHost::Graph, json("true"));
    auto s = session("123");
    FBAppEvents::logImplicitEvent("fb_dialogs_shown", std::nullopt, nullptr, s);
    FBAppEvents::logImplicitEvent("fb_dialogs_closed", std::nullopt, nullptr, s);
    ASSERT_EQ(buffered(stateFor(s)), 2u);
    // Once the implicit events are removed the flush has nothing left: no POST is made, only the
    // settings GET, and the buffer ends empty.
    FBAppEvents::flush();
    ASSERT_TRUE(runUntil([&] { return logText().find("Flushing skipped - no events after removing implicitly") != std::string::npos; }));
    runUntilIdle();
    EXPECT_EQ(graph_.requests().size(), 1u);  // the settings only
    EXPECT_EQ(buffered(stateFor(s)), 0u);

    // Later implicit events are not even buffered; explicit ones go out alone.
    FBAppEvents::logImplicitEvent("fb_dialogs_shown", std::nullopt, nullptr, s);
    FBAppEvents::logEvent("shared", std::nullopt, nullptr, s);
    FBAppEvents::flush();
    ASSERT_TRUE(runUntil([&] { return posts().size() == 1 && !stateFor(s)->requestInFlight(); }));
    const std::string body = posts()[0].raw.body;
    EXPECT_NE(body.find("\"shared\""), std::string::npos);
    EXPECT_EQ(body.find("fb_dialogs"), std::string::npos);
    EXPECT_EQ(buffered(stateFor(s)), 0u);
}

// Recording for tests happens only while a test asks: otherwise every entry would keep its session alive
// for the life of the process.
TEST_F(AppEventsTest, ImplicitEventsAreRecordedOnlyWhileATestAsks) {
    auto s = session("123");
    // Drains anything left over so the first check sees only this test's events.
    FBAppEvents::takeRecordedImplicitEventsForTesting();
    FBAppEvents::logImplicitEvent("fb_dialogs_shown", std::nullopt, nullptr, s);
    EXPECT_TRUE(FBAppEvents::takeRecordedImplicitEventsForTesting().empty());
    {
        // Events are recorded, with their session, only while an ImplicitEventRecording object
        // exists.
        FBAppEvents::ImplicitEventRecording recording;
        FBAppEvents::logImplicitEvent("fb_dialogs_closed", std::nullopt, nullptr, s);
        const auto events = FBAppEvents::takeRecordedImplicitEventsForTesting();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].eventName, "fb_dialogs_closed");
        EXPECT_EQ(events[0].session, s);
        FBAppEvents::logImplicitEvent("fb_dialogs_closed", std::nullopt, nullptr, s);
    }
    EXPECT_TRUE(FBAppEvents::takeRecordedImplicitEventsForTesting().empty()) << "dropped with the last recording";
}

TEST_F(AppEventsTest, TheSourceApplicationReadsBackWithItsKind) {
    const struct {
        std::optional<std::string> source;
        const char* url;
        const char* expected;
    } cases[] = {
        {"com.example.app", "fb123://host?al_applink_data=%7B%7D", "AppLink(com.example.app)"},
        {"com.example.app", "fb123://host#al_applink_data=%7B%7D", "AppLink(com.example.app)"},
        {"com.example.app", "fb123://host?other=1", "Unclassified(com.example.app)"},
        {std::nullopt, "fb123://host?al_applink_data=1", "AppLink"},
        {std::nullopt, "fb123://host", "Unclassified"},
    };
    // The kind is AppLink when al_applink_data appears in the query or the fragment, and
    // Unclassified otherwise; without a source application only the kind is returned.
    for (const auto& c : cases) {
        FBAppEvents::setSourceApplication(c.source, NSURL::URLWithString(c.url));
        EXPECT_EQ(FBAppEvents::getSourceApplication(), c.expected) << c.url;
    }
    // With the reset registered (for the rest of the process), entering the background forgets it.
    FBAppEvents::registerAutoResetSourceApplication();
    FBAppEvents::registerAutoResetSourceApplication();
    FBAppEvents::setSourceApplication(std::string("com.example.app"), true);
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidEnterBackgroundNotification, nullptr);
    EXPECT_EQ(FBAppEvents::getSourceApplication(), "Unclassified");
}

TEST_F(AppEventsTest, TheCustomAudienceRequestNeedsTrackingAndAnIdentity) {
    auto board = UIPasteboard::pasteboardWithName("fb_app_attribution", true);
    // Restores the pasteboard, the ad support state, limited event usage and restricted treatment
    // at scope exit, even when an ASSERT ends the test early.
    struct Restore {
        std::shared_ptr<UIPasteboard> board;
        ~Restore() {
            board->setString("");
            vb::AdSupportControl::reset();
            FBSettings::setLimitEventAndDataUsage(false);
            FBSettings::setRestrictedTreatment(FBRestrictedTreatmentNO);
        }
    } restore{board};
    const auto advertiser = NSUUID::UUID();
    auto appSession = session("123");
    // The session that requests built for the app-only session are sent with; it is the expected
    // sender in the app-token cases.
    auto appAuth = FBAppEvents::singleton()->sessionToSendRequestTo(appSession);
    auto user = userSession("123");
    const struct {
        const char* name;
        std::shared_ptr<FBSession> session;
        bool tracking;
        bool advertiserID;
        const char* attribution;
        bool limited;
        FBRestrictedTreatment treatment;
        std::shared_ptr<FBSession> sentWith;  // null: no request
        std::optional<std::string> udid;
    } cases[] = {
        {"app token, advertiser id first", appSession, true, true, "attr-1", false, FBRestrictedTreatmentNO, appAuth,
         advertiser->UUIDString()},
        {"app token, attribution id", appSession, true, false, "attr-1", false, FBRestrictedTreatmentNO, appAuth, "attr-1"},
        {"app token, no id", appSession, true, false, "", false, FBRestrictedTreatmentNO, nullptr, std::nullopt},
        {"user token, no id", user, true, false, "", false, FBRestrictedTreatmentNO, user, std::nullopt},
        {"tracking off", user, false, true, "attr-1", false, FBRestrictedTreatmentNO, nullptr, std::nullopt},
        {"usage limited", user, true, true, "attr-1", true, FBRestrictedTreatmentNO, nullptr, std::nullopt},
        {"restricted treatment", user, true, true, "attr-1", false, FBRestrictedTreatmentYES, nullptr, std::nullopt},
    };
    // With an app token, the advertiser ID wins over the pasteboard's attribution ID, and with
    // neither there is no request. A user token needs no ID. Tracking off, limited usage or
    // restricted treatment blocks the request for any session.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vb::AdSupportControl::setAdvertisingTrackingEnabled(c.tracking);
        vb::AdSupportControl::setAdvertisingIdentifier(c.advertiserID ? advertiser : nullptr);
        board->setString(c.attribution);
        FBAppEvents::setLimitEventUsage(c.limited);
        FBSettings::setRestrictedTreatment(c.treatment);
        const auto request = FBAppEvents::customAudienceThirdPartyIDRequest(c.session);
        ASSERT_EQ(bool(request), bool(c.sentWith));
        if (!request) continue;
        EXPECT_EQ(request->session(), c.sentWith);
        EXPECT_EQ(request->graphPath(), "123/custom_audience_third_party_id");
        EXPECT_EQ(request->HTTPMethod(), "GET");
        EXPECT_FALSE(request->canCloseSessionOnError());
        // Parameters may be absent, so a missing udid reads as an empty Value and compares as
        // nullopt.
        const Value udid = request->parameters() ? request->parameters()->objectForKey("udid") : Value();
        EXPECT_EQ(udid.isString() ? std::optional<std::string>(*udid.string()) : std::nullopt, c.udid);
        // The FBRequest factory must build a request with the same graph path.
        EXPECT_EQ(FBRequest::requestForCustomAudienceThirdPartyID(c.session)->graphPath(), request->graphPath());
    }
    // The requests were only built, so the loopback service saw none.
    EXPECT_TRUE(graph_.requests().empty());  // built, never started
}

TEST_F(AppEventsTest, AnEventNamesThePresentedViewController) {
    FBAppEvents::setFlushBehavior(FBAppEventsFlushBehaviorExplicitOnly);
    auto s = session("123");
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Before anything is presented, the event is tagged "no_ui".
    FBAppEvents::logEvent("plain", std::nullopt, nullptr, s);
    root->presentViewController(std::make_shared<UINavigationController>(), false);
    // Lets the presentation finish before the next event reads the presented controller.
    runUntilIdle();
    FBAppEvents::logEvent("over", std::nullopt, nullptr, s);
    // An event logged from another thread does not look at the UI and is tagged "off_thread".
    std::thread([&] { FBAppEvents::logEvent("elsewhere", std::nullopt, nullptr, s); }).join();
    const auto events = stateFor(s)->accumulatedEvents();
    ASSERT_EQ(events->count(), 3u);
    EXPECT_EQ(events->objectAtIndex(0)["event"]["_ui"], Value("no_ui"));
    EXPECT_EQ(events->objectAtIndex(1)["event"]["_ui"], Value("UINavigationController"));
    EXPECT_EQ(events->objectAtIndex(2)["event"]["_ui"], Value("off_thread"));
    // Clears the shared application so this window and its controllers do not reach later tests.
    UIApplication::sharedApplication()->reset();
}

TEST_F(AppEventsTest, WithoutAnyAppIDAnEventIsDroppedNotRaised) {
    // With no default app ID and no session given, the event has nowhere to go; it must be dropped
    // without throwing.
    FBSettings::setDefaultAppID("");
    EXPECT_NO_THROW(FBAppEvents::logEvent("lost"));
}

}  // namespace
