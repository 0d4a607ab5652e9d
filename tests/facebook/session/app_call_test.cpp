/*
 * Tests how FBAppCall handles URLs that open the app. The tests cover app links of both forms, the
 * fallback handler for URLs nobody else takes, timing logs for web login, pending logins completed
 * by native and sealed bridge answers, and deferred app links fetched from a fake Graph service.
 * AppLinkTest and AppCallLoginTest extend AppBridgeTest and use its helpers, such as sealedAnswer,
 * storeMasterKey, waitingCall and AppCallLog. DeferredAppLinkTest extends GraphTest and scripts
 * the replies of graph_. Most tests loop over a table of cases, and SCOPED_TRACE names the case
 * that fails.
 */
#include <gtest/gtest.h>

#include "Foundation/NSLog.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"
#include "app_bridge_fixture.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "graph_fixture.h"

namespace {

using namespace vb::test;

// URL-encodes text so a JSON payload can sit inside a query or fragment value; every JSON argument
// in these tests goes through it.
std::string encoded(const std::string& text) { return FBUtility::stringByURLEncodingString(text); }

// Takes the recorded implicit events and keeps only those with the given name. Events of other
// names taken in the same call are dropped, so they are not available to a later call.
std::vector<FBAppEvents::ImplicitEvent> eventsNamed(const std::string& name) {
    std::vector<FBAppEvents::ImplicitEvent> out;
    for (auto& event : FBAppEvents::takeRecordedImplicitEventsForTesting())
        if (event.eventName == name) out.push_back(event);
    return out;
}

// Adds only an implicit event recording to AppBridgeTest.
class AppLinkTest : public AppBridgeTest {
protected:
    // Lives as long as each test, so that eventsNamed can read the events the calls under test
    // record.
    FBAppEvents::ImplicitEventRecording recording_;
};

// Each case gives a query and the link form it must produce: none, version 1 (al_applink_data) or
// version 2 (fb_applink_args).
TEST_F(AppLinkTest, LinkFormsAreRecognised) {
    // The version 1 payload fills target, ref, user agent and referer data, so that every accessor
    // can be checked against a known value.
    const std::string v1 =
        encoded(R"({"target_url":"https://t.example/a","ref":"r1","user_agent":"ua","referer_data":{"app_name":"FB","url":"https://fb.example"}})");
    // A valid version 2 payload needs version 2 and the bridge method "applink"; the negative
    // cases below change one of these at a time.
    const std::string v2 = encoded(R"({"version":2,"bridge_args":{"method":"applink"},"method_args":{"target_url":"https://t.example/b"}})");
    enum Form { None, V1, V2 };
    struct Case {
        const char* what;
        std::string query;
        Form form;
    };
    // The cases fix the precedence: al_applink_data is read first even when listed second. If
    // al_applink_data is present but broken, or is a list, fb_applink_args is not tried at all.
    const Case cases[] = {
        {"version 1", "al_applink_data=" + v1, V1},
        {"both keys read as version 1", "fb_applink_args=" + v2 + "&al_applink_data=" + v1, V1},
        {"broken version 1 tries nothing else", "al_applink_data=%7Bbroken&fb_applink_args=" + v2, None},
        {"version 1 that is a list", "al_applink_data=" + encoded("[1]"), None},
        {"version 2 with click time", "fb_applink_args=" + v2 + "&fb_click_time_utc=1400", V2},
        {"version 2 marked version 1",
         "fb_applink_args=" + encoded(R"({"version":1,"bridge_args":{"method":"applink"},"method_args":{}})"), None},
        {"version 2 of another method",
         "fb_applink_args=" + encoded(R"({"version":2,"bridge_args":{"method":"share"},"method_args":{}})"), None},
        {"version 2 broken", "fb_applink_args=%5B", None},
        {"no link", "a=1", None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Discards events left over from the previous case, so that inbound counts only this URL.
        FBAppEvents::takeRecordedImplicitEventsForTesting();
        const auto url = NSURL::URLWithString("myapp://open?" + c.query);
        auto call = FBAppCall::appCallFromURL(url);
        const auto inbound = eventsNamed(FBAppEventNameFBAppLinkInbound);
        // A rejected URL must give a null call and log no inbound event.
        if (c.form == None) {
            EXPECT_EQ(call, nullptr);
            EXPECT_TRUE(inbound.empty());
            continue;
        }
        ASSERT_TRUE(call);
        const auto& link = call->appLinkData();
        ASSERT_TRUE(link);
        EXPECT_TRUE(call->isValid());
        EXPECT_EQ(link->originalURL(), url);
        // The original query parameters keep the key that carried the link.
        EXPECT_TRUE(link->originalQueryParameters()->containsKey(c.form == V1 ? "al_applink_data" : "fb_applink_args"));
        ASSERT_EQ(inbound.size(), 1u);
        // The inbound event records the scheme of the opened URL, "myapp" for every case here.
        EXPECT_EQ(inbound[0].parameters->objectForKey("inputURLScheme"), Value("myapp"));
        if (c.form == V1) {
            EXPECT_EQ(link->targetURL()->absoluteString(), "https://t.example/a");
            EXPECT_EQ(link->ref(), "r1");
            EXPECT_EQ(link->userAgent(), "ua");
            EXPECT_EQ(link->refererData()->objectForKey("app_name"), Value("FB"));
            // A version 1 link has no arguments dictionary. Its referer app name and target host
            // go into the inbound event instead.
            EXPECT_EQ(link->arguments(), nullptr);
            EXPECT_EQ(inbound[0].parameters->objectForKey("referralAppName"), Value("FB"));
            EXPECT_EQ(inbound[0].parameters->objectForKey("targetURLHost"), Value("t.example"));
        } else {
            EXPECT_EQ(link->targetURL()->absoluteString(), "https://t.example/b");
            // The fb_click_time_utc value, 1400, is exposed as tap_time_utc inside the arguments,
            // next to the target_url from method_args.
            EXPECT_EQ(link->arguments()->objectForKey("tap_time_utc"), Value("1400"));
            EXPECT_EQ(link->arguments()->objectForKey("target_url"), Value("https://t.example/b"));
            // A version 2 link carries no ref.
            EXPECT_FALSE(link->ref());
        }
    }
}

// Each case says whether handleOpenURL reports the URL as handled and whether the fallback handler
// received a call.
TEST_F(AppLinkTest, InboundURLsAreRoutedToTheFallback) {
    struct Case {
        const char* what;
        std::string url;
        bool handled;
        bool called;
    };
    // The empty URL marks the case whose URL is built from a sealed bridge answer inside the loop.
    const Case cases[] = {
        {"classic link", "myapp://x?target_url=https%3A%2F%2Fa.example&fb_action_ids=1,2&fb_action_types=og.likes", true,
         true},
        {"version 1 link", "myapp://x?al_applink_data=" + encoded(R"({"target_url":"https://a.example"})"), true, true},
        {"nothing for us", "myapp://x?a=1", false, false},
        {"unknown bridge call with nobody waiting", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppCallLog log;
        std::string url = c.url;
        // The sealed share answer comes from the Facebook app with no handler. No call is waiting
        // for its action ID, yet it still counts as handled. The source application checks below
        // are skipped for it.
        if (url.empty()) {
            storeMasterKey(kMasterKey);
            url = sealedAnswer("share", "20140410", "bridge_args=" + encoded(R"({"action_id":"ID5"})"));
            EXPECT_TRUE(FBAppCall::handleOpenURL(NSURL::URLWithString(url), "com.facebook.Facebook"));
            continue;
        }
        EXPECT_EQ(FBAppCall::handleOpenURL(NSURL::URLWithString(url), "com.example.any", log.handler()), c.handled);
        // The source application is recorded as "AppLink" for version 1 links and "Unclassified"
        // otherwise, followed by the bundle ID in parentheses. This holds even for the URL that is
        // not handled.
        const bool v1 = url.find("al_applink_data") != std::string::npos;
        EXPECT_EQ(FBAppEvents::getSourceApplication(), std::string(v1 ? "AppLink" : "Unclassified") + "(com.example.any)");
        ASSERT_EQ(log.calls.size(), c.called ? 1u : 0u);
        if (!c.called) continue;
        const auto& link = log.calls[0]->appLinkData();
        ASSERT_TRUE(link);
        EXPECT_EQ(link->targetURL()->absoluteString(), "https://a.example");
        // A link handed to the fallback handler carries no access token.
        EXPECT_EQ(log.calls[0]->accessTokenData(), nullptr);
        // Only the classic link has fb_action_ids and fb_action_types. The comma list "1,2" splits
        // into two IDs.
        if (std::string(c.what) == "classic link") {
            EXPECT_EQ(strings(link->actionIDs()), (std::vector<std::string>{"1", "2"}));
            EXPECT_EQ(strings(link->actionTypes()), (std::vector<std::string>{"og.likes"}));
        }
    }
}

// A web login answer carries e2e JSON in its fragment. The logged event keeps the given init
// value, 5, and adds a numeric close value.
TEST_F(AppLinkTest, AWebLoginAnswerLogsItsTiming) {
    FBAppCall::handleOpenURL(
        NSURL::URLWithString(std::string("fb") + kBridgeAppID + "://authorize#e2e=" + encoded(R"({"init":5})")),
        "com.apple.mobilesafari");
    const auto events = eventsNamed(FBAppEventNameFBDialogsWebLoginCompleted);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameters->objectForKey("app_id"), Value(kBridgeAppID));
    // fb_web_login_e2e holds the timing as a JSON string, so it is decoded before it is read.
    const Value timing = FBUtility::simpleJSONDecode(events[0].parameters->objectForKey("fb_web_login_e2e").stringValue());
    EXPECT_EQ(timing["init"], Value(5));
    EXPECT_TRUE(timing["close"].isNumber());
}

// init() with its default argument checks that the fb scheme for the app ID is registered. Once
// only "myapp" is registered, it returns null and logs the missing scheme. init(false) skips the
// check.
TEST_F(AppLinkTest, ACallNeedsItsSchemeRegisteredWhenAsked) {
    // The fixture's starting schemes pass the check.
    EXPECT_TRUE(FBAppCall::init());
    setApplicationSchemes({"myapp"});
    vb::LogCapture log;
    EXPECT_EQ(FBAppCall::init(), nullptr);
    EXPECT_TRUE(log.contains("fb1234567890 is not registered as a URL Scheme"));
    auto call = FBAppCall::init(false);
    ASSERT_TRUE(call);
    // A fresh call gets a 36-character ID.
    EXPECT_EQ(call->ID().size(), 36u);
    // Equality and hash follow the ID: a second call built with the same ID is equal to the first
    // and hashes the same.
    EXPECT_TRUE(call->isEqual(*FBAppCall::initWithID(call->ID(), false, std::nullopt, std::nullopt)));
    EXPECT_EQ(call->hash(), FBAppCall::initWithID(call->ID(), false, std::nullopt, std::nullopt)->hash());

    // The description must not contain the token string, but it must still name the token field.
    call->setAccessTokenData(FBAccessTokenData::createTokenFromString("EAABsecret", nullptr, std::nullopt,
                                                                      FBSessionLoginTypeFacebookApp, std::nullopt));
    call->setDialogData(FBDialogsData::initWithMethod("", nullptr));
    EXPECT_EQ(call->description().find("EAABsecret"), std::string::npos);
    EXPECT_NE(call->description().find("accesstoken"), std::string::npos);
    // Dialog data with an empty method makes the whole call invalid.
    EXPECT_FALSE(call->isValid()) << "dialog data without a method";
}

// Logins answered through another application, reaching FBAppCall.
class AppCallLoginTest : public AppBridgeTest {
protected:
    FBAppEvents::ImplicitEventRecording recording_;
    // Clears the accounts state, turns on multitasking and makes "fbauth" openable, so that an
    // app-switch login can leave for the Facebook app. The destructor clears the accounts state
    // again so it does not carry into the next test.
    AppCallLoginTest() {
        vb::AccountsControl::reset();
        UIDevice::currentDevice()->setMultitaskingSupported(true);
        UIApplication::sharedApplication()->setOpenableSchemes({"fbauth"});
    }
    ~AppCallLoginTest() override { vb::AccountsControl::reset(); }

    // The active session, gone to the Facebook application for its login.
    std::shared_ptr<FBSession> activeWaitingForTheApp() {
        // Uses the null token cache, so the session cannot open from a stored token.
        auto session = FBSession::initWithAppID(kBridgeAppID, nullptr, "", cache_);
        FBSession::setActiveSession(session);
        // AppSwitchOnly opens by switching apps; the check confirms that a Facebook app callback
        // is now pending.
        session->openWithBehavior(FBSessionLoginBehaviorAppSwitchOnly, nullptr);
        EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeFacebookApp);
        return session;
    }
    // The login answer with the client state the login sent, or another one.
    std::shared_ptr<NSURL> answer(const std::string& token, const std::string& state = "") const {
        // The last opened URL is the login request just sent, and its state parameter is the
        // client state the answer must echo.
        const auto sent = FBUtility::queryParamsDictionaryFromFBURL(UIApplication::sharedApplication()->openedURLs().back());
        // An empty state argument means the answer echoes the sent state; any other value replaces
        // it.
        const std::string clientState = state.empty() ? sent->objectForKey("state").stringValue() : state;
        // The answer puts token, lifetime and state in the fragment of the fb<app id>://authorize
        // URL.
        return NSURL::URLWithString(std::string("fb") + kBridgeAppID + "://authorize#access_token=" + token +
                                    "&expires_in=3600&state=" + encoded(clientState));
    }
    // Each session starts without a cached token.
    std::shared_ptr<FBSessionTokenCachingStrategy> cache_ = FBSessionTokenCachingStrategy::nullCacheInstance();
};

// A closed session refuses an answer whose state is forged. The genuine answer replaces the closed
// session with a new open one, and replaying that answer after close is refused.
TEST_F(AppCallLoginTest, AClosedActiveSessionIsReplacedOnlyByTheAnswerToItsOwnLogin) {
    auto session = activeWaitingForTheApp();
    const std::string sent = FBUtility::queryParamsDictionaryFromFBURL(UIApplication::sharedApplication()->openedURLs().back())
                                 ->objectForKey("state")
                                 .stringValue();
    std::string forged = sent;
    // The search string "nonce":" is 9 characters long, so adding 9 points at the first character
    // of the nonce value.
    const size_t at = forged.find("\"nonce\":\"") + 9;
    // Swaps that character between 'a' and 'b', so the forged state always differs from the sent
    // one, whatever the character was.
    forged[at] = forged[at] == 'a' ? 'b' : 'a';
    session->close();
    ASSERT_EQ(session->state(), FBSessionStateClosedLoginFailed);

    vb::LogCapture log;
    AppCallLog fallback;
    // The forged answer is not handled: the active session stays the same, the fallback gets
    // nothing and the token never appears in the log.
    EXPECT_FALSE(FBAppCall::handleOpenURL(answer("EAABforged", forged), "com.facebook.Facebook", fallback.handler()));
    EXPECT_EQ(FBSession::activeSessionIfExists(), session);
    EXPECT_TRUE(fallback.calls.empty()) << "a refused login answer hands its token to nobody";
    EXPECT_FALSE(log.contains("EAABforged"));

    // With no state given, the answer echoes the sent state and is accepted.
    EXPECT_TRUE(FBAppCall::handleOpenURL(answer("EAABgenuine"), "com.facebook.Facebook", fallback.handler()));
    auto active = FBSession::activeSessionIfExists();
    // A new session object becomes active; the closed one is not reopened.
    ASSERT_NE(active, session);
    EXPECT_EQ(active->state(), FBSessionStateOpen);
    EXPECT_EQ(active->accessToken(), "EAABgenuine");
    EXPECT_TRUE(fallback.calls.empty());

    // The same answer again: no login is pending any more.
    active->close();
    // The refused replay leaves the closed session as the active one.
    EXPECT_FALSE(FBAppCall::handleOpenURL(answer("EAABgenuine"), "com.facebook.Facebook"));
    EXPECT_EQ(FBSession::activeSessionIfExists(), active);
}

// Feeds a finished auth3 app call to handleDidCompleteNativeLoginForAppCall and checks the four
// outcomes: opened, failed, cancelled and refused.
TEST_F(AppCallLoginTest, ANativeLoginAnswerCompletesThePendingLogin) {
    enum Outcome { Opened, Failed, Cancelled, Refused };
    struct Case {
        const char* what;
        std::shared_ptr<NSDictionary> results;
        std::shared_ptr<NSError> error;
        bool pending;
        Outcome outcome;
    };
    const Case cases[] = {
        {"token", NSDictionary::with({{"access_token", "EAABnative"}, {"expires_in", "3600"}}), nullptr, true, Opened},
        {"platform error", nullptr, NSError::errorWithDomain("com.facebook.Facebook.platform", 102, nullptr), true, Failed},
        {"became active", nullptr, NSError::errorWithDomain(FacebookSDKDomain, FBErrorAppActivatedWhilePendingAppCall, nullptr),
         true, Cancelled},
        {"no login pending", NSDictionary::with({{"access_token", "EAABnative"}}), nullptr, false, Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<NSError>> errors;
        auto session = FBSession::initWithAppID(kBridgeAppID, nullptr, "", cache_);
        session->setStateChangeHandler([&](std::shared_ptr<FBSession>, FBSessionState, std::shared_ptr<NSError> error) {
            errors.push_back(error);
        });
        // Only pending cases start a login. In the refused case the session stays in the Created
        // state.
        if (c.pending) session->openWithBehavior(FBSessionLoginBehaviorAppSwitchOnly, nullptr);
        auto call = FBAppCall::initWithID("N1", false, std::nullopt, std::nullopt);
        // The method "auth3" marks the call as a native login. Its action ID, "N1", must reappear
        // in the dialog end event.
        call->setDialogData(FBDialogsData::initWithMethod("auth3", nullptr));
        call->dialogData()->setResults(c.results);
        call->setError(c.error);
        // The result is true whenever the session took the call, including failed and cancelled
        // logins.
        const bool taken = session->handleDidCompleteNativeLoginForAppCall(call);
        EXPECT_EQ(taken, c.outcome != Refused);
        switch (c.outcome) {
        case Opened:
            EXPECT_EQ(session->state(), FBSessionStateOpen);
            EXPECT_EQ(session->accessToken(), "EAABnative");
            EXPECT_EQ(session->loginType(), FBSessionLoginTypeFacebookApp);
            break;
        case Failed: {
            EXPECT_EQ(session->state(), FBSessionStateClosedLoginFailed);
            ASSERT_FALSE(errors.empty());
            ASSERT_TRUE(errors.back());
            // The platform error reaches the handler wrapped. Its inner error's domain gains the
            // suffix ".login".
            auto inner = errors.back()->userInfo()->objectForKey(FBErrorInnerErrorKey).objectAs<NSError>();
            ASSERT_TRUE(inner);
            EXPECT_EQ(inner->domain(), "com.facebook.Facebook.platform.login");
            break;
        }
        case Cancelled:
            EXPECT_EQ(session->state(), FBSessionStateClosedLoginFailed);
            // Cancelling also clears the pending callback type.
            EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeNone);
            break;
        case Refused: EXPECT_EQ(session->state(), FBSessionStateCreated); break;
        }
        // Only opened and failed logins log a dialog end event; cancelled and refused ones log
        // none.
        const auto ended = eventsNamed("fb_dialogs_native_login_dialog_end");
        EXPECT_EQ(ended.size(), c.outcome == Opened || c.outcome == Failed ? 1u : 0u);
        if (!ended.empty()) {
            EXPECT_EQ(ended[0].parameters->objectForKey("action_id"), Value("N1"));
        }
    }
}

TEST_F(AppCallLoginTest, ASealedNativeLoginOpensTheActiveSessionAndAPlainOneNever) {
    storeMasterKey(kMasterKey);
    // expires is given in seconds since the epoch, as a string. The expected date is built from
    // the same number.
    const std::string results = R"({"access_token":"EAABnative","expires":"4102444800","permissions":["email"],)"
                                R"("signed_request":"sig.eyJ1c2VyX2lkIjoiNDIifQ"})";
    const std::string query =
        "bridge_args=" + encoded(R"({"action_id":"N9"})") + "&method_results=" + encoded(results);
    AppCallLog fallback;

    // Sent plain, as a page opened in Safari could: refused, and no session opens.
    EXPECT_TRUE(FBAppCall::handleOpenURL(
        NSURL::URLWithString(std::string("fb") + kBridgeAppID + "://bridge/auth3?version=20140410&" + query),
        "com.apple.mobilesafari", fallback.handler()));
    // The plain answer counts as handled, but the fallback gets an FBErrorMalformedURL error and
    // no session opens.
    ASSERT_EQ(fallback.calls.size(), 1u);
    EXPECT_EQ(fallback.calls[0]->error()->code(), FBErrorMalformedURL);
    EXPECT_FALSE(FBSession::activeSessionIfOpen());

    // Sealed by the Facebook application: the token opens the active session.
    EXPECT_TRUE(FBAppCall::handleOpenURL(NSURL::URLWithString(sealedAnswer("auth3", "20140410", query)),
                                         "com.facebook.Facebook", fallback.handler()));
    // A sealed successful login does not reach the fallback, so its count stays at 1.
    EXPECT_EQ(fallback.calls.size(), 1u);
    auto active = FBSession::activeSessionIfOpen();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->accessToken(), "EAABnative");
    EXPECT_EQ(active->loginType(), FBSessionLoginTypeFacebookApp);
    // The user ID "42" must come from the answer, since the session had no cached token.
    EXPECT_EQ(active->accessTokenData()->userID(), "42");
    EXPECT_EQ(active->expirationDate(), NSDate::dateWithTimeIntervalSince1970(4102444800));

    // A sealed native login that failed reaches the handler as a failed login.
    const std::string failed = "bridge_args=" +
                               encoded(R"({"action_id":"N10","error":{"domain":"com.facebook.Facebook.platform","code":5}})");
    EXPECT_TRUE(FBAppCall::handleOpenURL(NSURL::URLWithString(sealedAnswer("auth3", "20140410", failed)),
                                         "com.facebook.Facebook", fallback.handler()));
    ASSERT_EQ(fallback.calls.size(), 2u);
    const auto& error = fallback.calls[1]->error();
    ASSERT_TRUE(error);
    // The failure reaches the handler as FBErrorLoginFailedOrCancelled. Its platform error is kept
    // under "inner_error_object", with the domain suffixed ".login".
    EXPECT_EQ(error->code(), FBErrorLoginFailedOrCancelled);
    auto inner = error->userInfo()->objectForKey("inner_error_object").objectAs<NSError>();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->domain(), "com.facebook.Facebook.platform.login");
}

// session->handleOpenURL passes sealed bridge answers to the waiting call and declines app links
// and unrelated URLs. handleDidBecomeActive ends calls that are still waiting.
TEST_F(AppCallLoginTest, TheSessionHandsBridgeAnswersOnAndCancelsWaitingCalls) {
    storeMasterKey(kMasterKey);
    auto session = FBSession::initWithAppID(kBridgeAppID, nullptr, "", cache_);
    AppCallLog waiting;
    auto call = waitingCall("ID1", waiting);
    const std::string sealed =
        sealedAnswer("share", "20140410", "bridge_args=" + encoded(R"({"action_id":"ID1"})") + "&method_results=" +
                                              encoded(R"({"ok":1})"));
    // The method_results JSON is decoded into the dialog data of the waiting call, so "ok" reads
    // back as the number 1.
    EXPECT_TRUE(session->handleOpenURL(NSURL::URLWithString(sealed)));
    ASSERT_EQ(waiting.calls.size(), 1u);
    EXPECT_EQ(call->dialogData()->results()->objectForKey("ok"), Value(1));

    // An app link is passed on, not taken by the session.
    EXPECT_FALSE(session->handleOpenURL(
        NSURL::URLWithString("myapp://x?al_applink_data=" + encoded(R"({"target_url":"https://a.example"})"))));
    EXPECT_FALSE(session->handleOpenURL(NSURL::URLWithString("myapp://x?a=1")));

    AppCallLog later;
    auto other = waitingCall("ID2", later);
    // Becoming active ends the wait of the ID2 call with FBErrorAppActivatedWhilePendingAppCall
    // and passes it to its log.
    session->handleDidBecomeActive();
    ASSERT_EQ(later.calls.size(), 1u);
    EXPECT_EQ(other->error()->code(), FBErrorAppActivatedWhilePendingAppCall);
}

// The deferred app link against the fake Graph service.
class DeferredAppLinkTest : public GraphTest {
protected:
    // Registers "myapp" as the app's own URL scheme. The service configuration is saved before
    // setInfo and set again after it. App ID 123 sets both the user defaults key and the request
    // path. Automatic install publishing is off, and the tests count exactly one Graph request per
    // fetch.
    DeferredAppLinkTest() {
        const auto configuration = FBUtility::serviceConfiguration();
        setInfo(NSDictionary::with(
            {{"CFBundleURLTypes", NSArray::with({NSDictionary::with({{"CFBundleURLSchemes", NSArray::with({"myapp"})}})})}}));
        FBUtility::setServiceConfiguration(configuration);
        FBSettings::setDefaultAppID("123");
        FBSettings::setClientToken("ct");
        FBSettings::setShouldAutoPublishInstall(false);
        UIApplication::sharedApplication()->reset();
        UIApplication::sharedApplication()->setOpenableSchemes({"myapp", "https"});
    }
    ~DeferredAppLinkTest() override { UIApplication::sharedApplication()->reset(); }

    // Counts how many times the fallback handler ran and keeps the last error it got.
    struct Outcome {
        int calls = 0;
        std::shared_ptr<NSError> error;
    };
    // Captures the outcome by reference, so the outcome must outlive every fetch that may still
    // call the handler.
    FBAppLinkFallbackHandler handler(Outcome& outcome) {
        return [&outcome](const std::shared_ptr<NSError>& error) {
            ++outcome.calls;
            outcome.error = error;
        };
    }
    // Absolute strings of the URLs the application was asked to open, in order.
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const auto& url : UIApplication::sharedApplication()->openedURLs()) out.push_back(url->absoluteString());
        return out;
    }
    // The user defaults key whose presence marks the deferred link as fetched. It ends with the
    // app ID, 123.
    static constexpr const char* kKey = "com.facebook.sdk:lastDeferredAppLink123";
};

// Only a link in the app's own scheme is opened, with the click time appended as
// fb_click_time_utc. It is added after '&' when the URL has a query and after '?' otherwise, and
// the click time may be a string or a number. Otherwise the fallback runs once with no error.
TEST_F(DeferredAppLinkTest, TheLinkIsOpenedOnceAndOnlyInTheApplicationsOwnSchemes) {
    struct Case {
        const char* what;
        const char* answer;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"own scheme with a query", R"({"applink_url":"myapp://x?a=1","click_time":"123"})",
         {"myapp://x?a=1&fb_click_time_utc=123"}},
        {"own scheme without a query", R"({"applink_url":"myapp://x","click_time":123})", {"myapp://x?fb_click_time_utc=123"}},
        {"another application's scheme", R"({"applink_url":"https://evil.example/x","click_time":"123"})", {}},
        {"no link", R"({"success":true})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the fetched marker and the opened URLs, so that each case fetches afresh.
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(kKey);
        UIApplication::sharedApplication()->reset();
        UIApplication::sharedApplication()->setOpenableSchemes({"myapp", "https"});
        const size_t before = graph_.requests().size();
        graph_.script(GraphHost::Graph, Reply::text(c.answer, 200, "text/javascript"));
        Outcome outcome;
        FBAppCall::openDeferredAppLink(handler(outcome));
        // Waits until the marker is stored, then until the run loop is idle, so that any open or
        // fallback has finished.
        ASSERT_TRUE(runUntil([&] { return bool(NSUserDefaults::standardUserDefaults()->objectForKey(kKey)); }));
        runUntilIdle();
        const auto requests = graph_.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().method, "POST");
        // Checks the part of the path from the last "/123/" on, so any prefix before it does not
        // matter.
        EXPECT_EQ(requests.back().path.substr(requests.back().path.rfind("/123/")), "/123/activities");
        EXPECT_NE(requests.back().raw.body.find("DEFERRED_APP_LINK"), std::string::npos);
        EXPECT_EQ(opened(), c.opened);
        EXPECT_EQ(outcome.calls, c.opened.empty() ? 1 : 0);
        EXPECT_EQ(outcome.error, nullptr);

        // Once fetched, never again.
        Outcome again;
        // Once the marker is stored, no request is sent. The handler runs once, later, with no
        // error, even when the first fetch opened a link.
        FBAppCall::openDeferredAppLink(handler(again));
        EXPECT_EQ(again.calls, 0) << "answered later, on the main queue";
        ASSERT_TRUE(runUntil([&] { return again.calls == 1; }));
        EXPECT_EQ(again.error, nullptr);
        EXPECT_EQ(graph_.requests().size(), before + 1);
    }
}

// A failed fetch reports its error to the handler and stores no marker, so the next call fetches
// again. Nothing is opened.
TEST_F(DeferredAppLinkTest, AFailedFetchIsReportedAndTriedAgainNextTime) {
    graph_.script(GraphHost::Graph, Reply::text(R"({"error":{"code":1,"message":"down"}})", 500, "text/javascript"));
    Outcome outcome;
    FBAppCall::openDeferredAppLink(handler(outcome));
    ASSERT_TRUE(runUntil([&] { return outcome.calls == 1; }));
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(kKey));
    EXPECT_TRUE(opened().empty());
}

}  // namespace
