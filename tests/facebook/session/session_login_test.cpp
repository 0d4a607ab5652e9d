/*
 * Tests how FBSession chooses a login method (system account, app switch, Safari or embedded
 * dialog) and how it accepts or refuses the answer each method returns. LoginTest switches to an
 * in-memory keychain and resets accounts, the active session and the shared application.
 * setEnvironment then writes the bundle URL scheme, the settings, device multitasking and openable
 * schemes, and points login pages at the loopback server. newSession records every state change in
 * calls_. answer() builds the callback URL from the state parameter of the last opened URL, so it
 * must follow a login that opened one.
 */
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Accounts/Accounts.h"
#include "Foundation/NSLog.h"
#include "Security/Security.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionAuthLogger.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSessionUtility.h"
#include "facebook_fixture.h"
#include "support/LoopbackServer.h"

namespace {

using vb::test::reasonOf;
using vb::test::strings;

// Used both as the default app ID and inside the registered scheme fb1234 plus any suffix.
constexpr const char* kAppID = "1234";

// Describes the device a case runs on. The defaults are no system account, a registered scheme,
// multitasking, and fbauth, fbauth2 and http openable. Each builder sets one field and returns
// *this, so a case can chain them, as in Environment().account().opens({}).
struct Environment {
    bool systemAccount = false;
    bool schemeRegistered = true;
    bool multitasking = true;
    std::set<std::string> openable = {"fbauth", "fbauth2", "http"};
    std::string suffix;

    Environment& account() { return systemAccount = true, *this; }
    Environment& unregistered() { return schemeRegistered = false, *this; }
    Environment& singleTasking() { return multitasking = false, *this; }
    Environment& opens(std::set<std::string> schemes) { return openable = std::move(schemes), *this; }
    Environment& withSuffix(std::string s) { return suffix = std::move(s), *this; }
};

class LoginTest : public vb::test::FacebookTest {
protected:
    LoginTest() {
        // Keychain writes go to memory during tests; the destructor returns to the sandbox file,
        // which SystemAccountAnswers also selects so it can read a cached token back.
        vb::Keychain::useMemory();
        vb::AccountsControl::reset();
        FBSession::resetActiveSessionForTesting();
        UIApplication::sharedApplication()->reset();
        setEnvironment({});
    }
    // Login pages come from the loopback server.
    void useLoopbackPages() {
        FBServiceConfiguration service;
        service.mobileWebURLPrefix = "http://";
        service.serviceDomain = "127.0.0.1:" + std::to_string(server_.port());
        FBUtility::setServiceConfiguration(service);
    }
    ~LoginTest() override {
        // Queued work that captures this fixture runs to completion before the session and
        // application are reset.
        runUntilIdle();
        FBSession::resetActiveSessionForTesting();
        vb::AccountsControl::reset();
        UIApplication::sharedApplication()->reset();
        // The multitasking flag is device-wide and singleTasking cases change it, so the
        // destructor restores it.
        UIDevice::currentDevice()->setMultitaskingSupported(true);
        vb::Keychain::useSandboxFile();
    }

    void setEnvironment(const Environment& env) {
        // For example, the "lite" suffix gives fb1234lite. An unregistered environment writes "x"
        // instead, so no scheme matches and the session logs that the scheme is not registered.
        const std::string scheme = std::string("fb") + kAppID + env.suffix;
        setInfo(NSDictionary::with(
            {{"CFBundleURLTypes",
              NSArray::with({NSDictionary::with(
                  {{"CFBundleURLSchemes", NSArray::with({env.schemeRegistered ? scheme : "x"})}})})}}));
        FBSettings::setDefaultAppID(kAppID);
        FBSettings::setShouldAutoPublishInstall(false);
        FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorDeveloperErrors});
        // Accounts are reset before the account type is set, so a case never sees an account added
        // by an earlier case.
        vb::AccountsControl::reset();
        vb::AccountsControl::setFacebookAccountTypePresent(env.systemAccount);
        UIDevice::currentDevice()->setMultitaskingSupported(env.multitasking);
        UIApplication::sharedApplication()->reset();
        UIApplication::sharedApplication()->setOpenableSchemes(env.openable);
        // Remembered so that newSession and answer() build sessions and callback URLs with the
        // same suffix.
        suffix_ = env.suffix;
        useLoopbackPages();
    }

    std::shared_ptr<FBSession> newSession(std::shared_ptr<NSArray> permissions = NSArray::with({"user_photos"}),
                                          FBSessionDefaultAudience audience = FBSessionDefaultAudienceFriends) {
        // All sessions share cache_, so tests clear its token between cases before checking that
        // nothing was cached.
        auto session = FBSession::initWithAppID(kAppID, permissions, audience, suffix_, cache_);
        session->setStateChangeHandler(
            [this](std::shared_ptr<FBSession>, FBSessionState state, std::shared_ptr<NSError> error) {
                // Each state change is appended with its error; tests read the count or the last
                // entry.
                calls_.push_back({state, error});
            });
        return session;
    }
    std::vector<std::shared_ptr<NSURL>> opened() const { return UIApplication::sharedApplication()->openedURLs(); }
    // The parameters of the last URL handed to another application.
    std::shared_ptr<NSDictionary> lastOpenedParams() const {
        auto urls = opened();
        // Returns null when nothing has been opened yet; answer() calls this and needs at least
        // one opened URL.
        return urls.empty() ? nullptr : FBUtility::queryParamsDictionaryFromFBURL(urls.back());
    }
    // An answer to the pending login, carrying back the client state it was sent (in the query when the
    // fragment is empty, so that the answer has none).
    std::shared_ptr<NSURL> answer(const std::string& fragment, bool withState = true) const {
        std::string text = std::string("fb") + kAppID + suffix_ + "://authorize";
        const std::string state =
            "state=" + FBUtility::stringByURLEncodingString(lastOpenedParams()->objectForKey("state").stringValue());
        if (fragment.empty()) return NSURL::URLWithString(text + (withState ? "?" + state : ""));
        text += "#" + fragment;
        if (withState) text += "&" + state;
        return NSURL::URLWithString(text);
    }
    // A session whose login went to the Facebook application and waits for its answer.
    std::shared_ptr<FBSession> waitingForTheApp(std::shared_ptr<NSArray> permissions = NSArray::with({"user_photos"})) {
        auto session = newSession(permissions);
        // With the default openable schemes, app-switch-only opens the app's authorize URL and
        // leaves the session waiting for its answer.
        session->openWithBehavior(FBSessionLoginBehaviorAppSwitchOnly, nullptr);
        EXPECT_EQ(session->state(), FBSessionStateCreatedOpening);
        EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeFacebookApp);
        return session;
    }

    struct Call {
        FBSessionState state;
        std::shared_ptr<NSError> error;
    };
    vb::test::LoopbackServer server_;
    std::vector<Call> calls_;
    std::string suffix_;
    std::shared_ptr<FBSessionTokenCachingStrategy> cache_ = FBSessionTokenCachingStrategy::init();
};

TEST_F(LoginTest, BehaviourAndEnvironmentChooseTheMethod) {
    // Every Safari and dialog login URL is expected to start with this prefix.
    const std::string dialogOAuth = FBUtility::dialogBaseURL() + "oauth?";
    enum Winner { System, App, Safari, Dialog, None };
    struct Case {
        const char* what;
        FBSessionLoginBehavior behavior;
        Environment env;
        Winner winner;
    };
    const Case cases[] = {
        {"system account first", FBSessionLoginBehaviorSystemAccountFirst, Environment().account(), System},
        {"then the app", FBSessionLoginBehaviorSystemAccountFirst, Environment(), App},
        {"then Safari", FBSessionLoginBehaviorSystemAccountFirst, Environment().opens({"http"}), Safari},
        {"nothing opens", FBSessionLoginBehaviorSystemAccountFirst, Environment().opens({}), None},
        {"scheme not registered", FBSessionLoginBehaviorSystemAccountFirst, Environment().unregistered(), None},
        {"no multitasking", FBSessionLoginBehaviorSystemAccountFirst, Environment().singleTasking(), None},
        {"app switch ignores the account", FBSessionLoginBehaviorAppSwitchWithWebFallback, Environment().account(),
         App},
        {"then the dialog", FBSessionLoginBehaviorAppSwitchWithWebFallback, Environment().opens({}), Dialog},
        {"suffix", FBSessionLoginBehaviorAppSwitchOnly, Environment().withSuffix("lite"), App},
        {"Safari only", FBSessionLoginBehaviorSafariOnly, Environment().account(), Safari},
        {"Safari with suffix", FBSessionLoginBehaviorSafariOnly, Environment().withSuffix("lite"), Safari},
        {"web view only never leaves", FBSessionLoginBehaviorWebViewOnly, Environment().account(), Dialog},
        {"app switch only has no dialog", FBSessionLoginBehaviorAppSwitchOnly, Environment().opens({}), None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the environment, which also resets the application's opened URLs and
        // the accounts, so the counts below are per case.
        setEnvironment(c.env);
        calls_.clear();
        vb::LogCapture log;
        auto session = newSession();
        session->openWithBehavior(c.behavior, nullptr);
        const auto urls = opened();
        const auto accessRequests = vb::AccountsControl::accessRequests();
        EXPECT_EQ(accessRequests.size(), c.winner == System ? 1u : 0u);
        EXPECT_EQ(urls.size(), c.winner == App || c.winner == Safari ? 1u : 0u);
        // Any method that starts leaves the session in CreatedOpening; only a case where nothing
        // can start closes it at once.
        EXPECT_EQ(session->state(), c.winner == None ? FBSessionStateClosedLoginFailed : FBSessionStateCreatedOpening);
        const FBSessionLoginType pending = c.winner == App      ? FBSessionLoginTypeFacebookApp
                                           : c.winner == Safari ? FBSessionLoginTypeSafari
                                           : c.winner == Dialog ? FBSessionLoginTypeWebView
                                                                : FBSessionLoginTypeNone;
        EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), pending);
        if (c.winner == App) {
            ASSERT_EQ(urls.size(), 1u);
            const std::string prefix = c.env.suffix.empty() ? "fbauth://authorize?" : "fbauth2://authorize?";
            // rfind(prefix, 0) == 0 is a starts-with test.
            EXPECT_EQ(urls[0]->absoluteString().rfind(prefix, 0), 0u) << urls[0]->absoluteString();
            EXPECT_EQ(lastOpenedParams()->objectForKey("redirect_uri"), Value("fbconnect://success"));
        }
        if (c.winner == Safari) {
            ASSERT_EQ(urls.size(), 1u);
            EXPECT_EQ(urls[0]->absoluteString().rfind(dialogOAuth, 0), 0u) << urls[0]->absoluteString();
            EXPECT_EQ(lastOpenedParams()->objectForKey("redirect_uri"),
                      Value(std::string("fb") + kAppID + c.env.suffix + "://authorize"));
        }
        EXPECT_EQ(session->loginDialog() != nullptr, c.winner == Dialog);
        if (c.winner == Dialog) {
            EXPECT_EQ(session->loginDialog()->loadingURL()->absoluteString().rfind(dialogOAuth, 0), 0u);
        }
        if (c.winner == None) {
            ASSERT_EQ(calls_.size(), 1u);
            EXPECT_EQ(reasonOf(calls_[0].error), FBErrorLoginFailedReasonLoginNotCancelled);
        }
        // The scheme warning is expected for any behaviour that may leave the application, but not
        // for one that stays in the web view.
        EXPECT_EQ(log.contains("is not registered as a URL Scheme"),
                  !c.env.schemeRegistered && c.behavior != FBSessionLoginBehaviorWebViewOnly);
        // Dismissed without animation so that the dialog does not outlive its case.
        if (session->loginDialog()) session->loginDialog()->dismiss(false);
        runUntilIdle();
    }
}

// Checks the app-switch query for a suffixed app: fixed keys, the audience and the comma-joined
// scope, local_client_id taken from the suffix, and an e2e key. The client state names the method,
// the active-session flag, the auth logger's ID and a 32-character nonce. auth_type is absent on a
// first login.
TEST_F(LoginTest, WebLoginParameters) {
    FBSettings::setLoggingBehavior(std::set<std::string>{});
    setEnvironment(Environment().withSuffix("lite"));
    auto session = newSession(NSArray::with({"user_photos", "email"}), FBSessionDefaultAudienceFriends);
    // The session is made active, and the client state is then expected to hold is_active_session
    // as true.
    FBSession::setActiveSession(session);
    session->openWithBehavior(FBSessionLoginBehaviorAppSwitchOnly, nullptr);
    auto params = lastOpenedParams();
    ASSERT_TRUE(params);
    const std::vector<std::pair<std::string, std::string>> expected = {{"client_id", kAppID},
                                                                       {"response_type", "token,signed_request"},
                                                                       {"redirect_uri", "fbconnect://success"},
                                                                       {"display", "touch"},
                                                                       {"sdk", "ios"},
                                                                       {"return_scopes", "true"},
                                                                       {"sdk_version", "3.19"},
                                                                       {"legacy_override", "v2.1"},
                                                                       {"default_audience", "friends"},
                                                                       {"scope", "user_photos,email"},
                                                                       {"local_client_id", "lite"}};
    for (const auto& [key, value] : expected) EXPECT_EQ(params->objectForKey(key), Value(value)) << key;
    EXPECT_FALSE(params->containsKey("auth_type")) << "only when reauthorising";
    EXPECT_TRUE(params->containsKey("e2e"));
    // The client state is read back out of the opened query parameters, the same place the answer
    // later carries it.
    auto state = FBSessionUtility::clientStateFromQueryParams(params);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->objectForKey("3_method"), Value("fb_application_web_auth"));
    EXPECT_EQ(state->objectForKey("is_active_session"), Value(true));
    EXPECT_EQ(state->objectForKey("0_auth_logger_id"), Value(session->authLogger()->ID()));
    EXPECT_EQ(state->objectForKey("nonce").stringValue().size(), 32u);

    // A reauthorising run asks the page to ask again; each run has its own nonce.
    session->retryableAuthorizeWithPermissions(NSArray::with({"publish_actions"}), FBSessionDefaultAudienceEveryone,
                                               false, true, false, false, true, true);
    auto again = lastOpenedParams();
    EXPECT_EQ(again->objectForKey("auth_type"), Value("rerequest"));
    EXPECT_EQ(again->objectForKey("default_audience"), Value("everyone"));
    EXPECT_NE(FBSessionUtility::clientStateFromQueryParams(again)->objectForKey("nonce"), state->objectForKey("nonce"));
    // Only the newly asked permission is recorded, not the user_photos already requested.
    EXPECT_EQ(strings(session->requestedReauthPermissions()), std::vector<std::string>{"publish_actions"});
}

// Each fragment goes back through handleOpenURL with the correct state. Every one is accepted
// (true) and clears the pending login type. A success opens the session and caches the token.
// granted_scopes and denied_scopes set the permission lists, a requested permission missing from
// granted_scopes counts as declined, and without them the requested permissions are taken as
// granted. Errors and damaged answers close the session with the listed reason and cache nothing.
TEST_F(LoginTest, AnswersThroughTheApplicationURL) {
    struct Case {
        const char* what;
        std::string fragment;
        FBSessionState state;
        std::string reason;  // of the error the handler gets
        std::vector<std::string> granted, declined;
    };
    const Case cases[] = {
        {"token with scopes",
         "access_token=EAABurl&expires_in=3600&granted_scopes=email,user_photos&denied_scopes=user_friends",
         FBSessionStateOpen,
         "",
         {"email", "user_photos"},
         {"user_friends"}},
        {"token without scopes", "access_token=EAABurl&expires_in=3600", FBSessionStateOpen, "", {"user_photos"}, {}},
        {"a requested permission not granted",
         "access_token=EAABurl&granted_scopes=email",
         FBSessionStateOpen,
         "",
         {"email"},
         {"user_photos"}},
        {"server error",
         "error=server&error_code=190&error_message=bad%20token",
         FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonOtherError,
         {},
         {}},
        {"refused",
         "error=access_denied",
         FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonUserCancelledValue,
         {},
         {}},
        {"empty token",
         "access_token=&expires_in=3600",
         FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonUserCancelledValue,
         {},
         {}},
        {"service disabled",
         "error=service_disabled",
         FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonLoginNotCancelled,
         {},
         {}},
        // Damaged answers: a failed login with a clear error, never a token.
        {"no fragment", "", FBSessionStateClosedLoginFailed, FBErrorLoginFailedReasonUserCancelledValue, {}, {}},
        {"bad expires_in",
         "access_token=EAABurl&expires_in=soon",
         FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonOtherError,
         {},
         {}},
        {"negative expires",
         "access_token=EAABurl&expires=-5",
         FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonOtherError,
         {},
         {}},
        {"percent garbage",
         "access_token=EAAB%25ZZ%C3%28",
         FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonOtherError,
         {},
         {}},
        {"unknown error code",
         "error_code=99999",
         FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonUserCancelledValue,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls_.clear();
        // The shared cache is cleared so that a token from an earlier success cannot pass the
        // "nothing cached" check of a failing case.
        cache_->clearToken();
        // Each case starts a fresh waiting session, so answer() uses that run's own state.
        auto session = waitingForTheApp();
        EXPECT_TRUE(session->handleOpenURL(answer(c.fragment)));
        EXPECT_EQ(session->state(), c.state);
        ASSERT_FALSE(calls_.empty());
        EXPECT_EQ(calls_.back().state, c.state);
        EXPECT_EQ(reasonOf(calls_.back().error), c.reason);
        EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeNone);
        if (c.state == FBSessionStateOpen) {
            EXPECT_EQ(session->accessToken(), "EAABurl");
            EXPECT_EQ(session->loginType(), FBSessionLoginTypeFacebookApp);
            EXPECT_EQ(strings(session->permissions()), c.granted);
            EXPECT_EQ(strings(session->declinedPermissions()), c.declined);
            EXPECT_EQ(cache_->fetchFBAccessTokenData()->accessToken(), "EAABurl");
        } else {
            EXPECT_FALSE(session->accessTokenData());
            EXPECT_FALSE(cache_->fetchFBAccessTokenData());
        }
    }
    // The error's details.
    calls_.clear();
    // A server error keeps error_code as the original error code and the decoded error_message as
    // the description. An access_denied answer nests an inner error whose reason is the raw error
    // value.
    waitingForTheApp()->handleOpenURL(answer("error=server&error_code=190&error_message=bad%20token"));
    EXPECT_EQ(reasonOf(calls_.back().error, FBErrorLoginFailedOriginalErrorCode), "190");
    EXPECT_EQ(calls_.back().error->localizedDescription(), "bad token");
    calls_.clear();
    waitingForTheApp()->handleOpenURL(answer("error=access_denied"));
    auto inner = std::dynamic_pointer_cast<NSError>(
        calls_.back().error->userInfo()->objectForKey(FBErrorInnerErrorKey).object());
    EXPECT_EQ(reasonOf(inner), "access_denied");
}

// error=service_disabled_use_browser keeps the session opening and restarts the login in Safari as
// a second opened URL. answer() then reads the state from that Safari URL, and Safari's token
// opens the session with Safari as its login type.
TEST_F(LoginTest, ServiceDisabledInTheAppRetriesInSafari) {
    auto session = waitingForTheApp();
    EXPECT_TRUE(session->handleOpenURL(answer("error=service_disabled_use_browser")));
    EXPECT_EQ(session->state(), FBSessionStateCreatedOpening);
    EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeSafari);
    ASSERT_EQ(opened().size(), 2u);
    EXPECT_EQ(opened()[1]->absoluteString().rfind(FBUtility::dialogBaseURL() + "oauth?", 0), 0u);
    // Safari's answer completes it.
    EXPECT_TRUE(session->handleOpenURL(answer("access_token=EAABsafari")));
    EXPECT_EQ(session->state(), FBSessionStateOpen);
    EXPECT_EQ(session->loginType(), FBSessionLoginTypeSafari);
}

// handleOpenURL returns false and changes nothing for another scheme, a missing state, a nonce off
// by one character, another address in the application's scheme, or another app ID. No state
// change is reported, and the forged token never appears in the log.
TEST_F(LoginTest, ForeignOrForgedAnswersAreRefusedAndChangeNothing) {
    auto session = waitingForTheApp();
    const std::string good = lastOpenedParams()->objectForKey("state").stringValue();
    std::string forged = good;
    // Adding 9, the length of "nonce":", points at the first character of the nonce value. It is
    // flipped between 'a' and 'b', so the forged state differs only in the nonce.
    const size_t at = forged.find("\"nonce\":\"") + 9;
    forged[at] = forged[at] == 'a' ? 'b' : 'a';
    const std::string base = std::string("fb") + kAppID + "://authorize#access_token=EAABforged";
    const std::vector<std::string> refused = {
        "other://authorize#access_token=EAABforged",
        base,                                                             // no client state
        base + "&state=" + FBUtility::stringByURLEncodingString(forged),  // another nonce
        std::string("fb") + kAppID + "://authorizex#access_token=EAABforged&state=" +
            FBUtility::stringByURLEncodingString(good),  // not the application's login address
        std::string("fb999://authorize#access_token=EAABforged&state=") + FBUtility::stringByURLEncodingString(good),
    };
    vb::LogCapture log;
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(session->handleOpenURL(NSURL::URLWithString(url)));
        EXPECT_EQ(session->state(), FBSessionStateCreatedOpening);
        EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeFacebookApp);
        EXPECT_FALSE(session->accessTokenData());
    }
    EXPECT_TRUE(calls_.empty());
    EXPECT_FALSE(log.contains("EAABforged"));

    // The genuine answer still completes the login, once.
    auto genuine = answer("access_token=EAABreal");
    // The genuine answer is built after the refusals, with the state still pending, and completes
    // the login.
    EXPECT_TRUE(session->handleOpenURL(genuine));
    EXPECT_EQ(session->state(), FBSessionStateOpen);
    EXPECT_FALSE(session->handleOpenURL(genuine)) << "no login is pending any more";
    EXPECT_EQ(session->accessToken(), "EAABreal");
}

// Becoming active while waiting for the app means the user came back with no answer. The session
// then fails with a null error and nothing stays pending.
TEST_F(LoginTest, ReturningWithoutAnAnswerCancels) {
    auto session = waitingForTheApp();
    session->handleDidBecomeActive();
    EXPECT_EQ(session->state(), FBSessionStateClosedLoginFailed);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].error, nullptr);
    EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeNone);
    // Nothing pending: nothing happens.
    auto idle = newSession();
    idle->handleDidBecomeActive();
    EXPECT_EQ(idle->state(), FBSessionStateCreated);
}

// Maps account access answers to outcomes. A grant opens the session with the account's token, a
// distant-future expiry and the requested permissions, and caches them in the keychain file. A
// refusal's description decides between the system-cancelled and system-error reasons, and a
// refusal without an error has its own reason. A missing account falls through to the other
// methods, and with nothing openable only the login dialog starts.
TEST_F(LoginTest, SystemAccountAnswers) {
    using vb::AccessAnswer;
    struct Case {
        const char* what;
        AccessAnswer answer;
        std::string description;
        bool account;
        FBSessionState state;
        std::string reason;
    };
    const Case cases[] = {
        {"granted", AccessAnswer::Grant, "", true, FBSessionStateOpen, ""},
        {"declined", AccessAnswer::RefusePermission, "The user declined", true, FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonSystemCancelledValue},
        {"invalid application", AccessAnswer::RefusePermission, "Invalid Application ID", true,
         FBSessionStateClosedLoginFailed, FBErrorLoginFailedReasonSystemError},
        {"refused without an error", AccessAnswer::RefuseWithoutError, "", true, FBSessionStateClosedLoginFailed,
         FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue},
        // No account on the device: the other methods are tried, and here only the login dialog starts.
        {"untosed device", AccessAnswer::RefuseAccountMissing, "", false, FBSessionStateCreatedOpening, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setEnvironment(Environment().account().opens({}));
        // The sandbox keychain file is used so that a granted token can be read back below through
        // a fresh caching strategy.
        vb::Keychain::useSandboxFile();
        cache_->clearToken();
        if (c.account) vb::AccountsControl::addFacebookAccount("someone", "EAABsystem");
        // The description is what the refusal reports, and it decides the failure reason expected
        // in the table.
        vb::AccountsControl::setAccessAnswer(c.answer, c.description);
        calls_.clear();
        auto session = newSession(NSArray::with({"user_photos"}));
        session->openWithBehavior(FBSessionLoginBehaviorSystemAccountFirst, nullptr);
        EXPECT_EQ(session->state(), FBSessionStateCreatedOpening);
        // Access is answered asynchronously, so the loop waits for either a state change or the
        // fallback dialog.
        ASSERT_TRUE(runUntil([&] { return !calls_.empty() || session->loginDialog(); }));
        EXPECT_EQ(session->state(), c.state);
        if (c.state == FBSessionStateCreatedOpening) {
            EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeWebView);
            session->loginDialog()->dismiss(false);
        } else {
            EXPECT_EQ(reasonOf(calls_.back().error), c.reason);
        }
        EXPECT_EQ(session->lastRequestedSystemAudience(), FBSessionDefaultAudienceFriends);
        if (c.state == FBSessionStateOpen) {
            EXPECT_EQ(session->accessToken(), "EAABsystem");
            EXPECT_EQ(session->loginType(), FBSessionLoginTypeSystemAccount);
            EXPECT_EQ(session->expirationDate(), NSDate::distantFuture());
            EXPECT_EQ(strings(session->permissions()), std::vector<std::string>{"user_photos"});
            // Cached in the keychain file, where a new process finds it.
            vb::Keychain::useSandboxFile();
            // A newly initialised caching strategy reads the same file, so it finds the token the
            // session stored.
            EXPECT_EQ(FBSessionTokenCachingStrategy::init()->fetchFBAccessTokenData()->accessToken(), "EAABsystem");
        }
        vb::AccountsControl::reset();
    }
}

// fbDialogNotLogin(true) on an opening session fails it with the user-cancelled reason and an
// inner inline-cancelled error. fbDialogLogin with a token but without this run's client state
// does not open the session and stores no token.
TEST_F(LoginTest, LoginDialogAnswers) {
    auto session = newSession();
    // Moves straight to opening without showing any dialog, so the dialog delegate methods can be
    // called directly.
    session->transitionToState(FBSessionStateCreatedOpening, nullptr, false);
    // A cancelled dialog.
    EXPECT_TRUE(session->fbDialogNotLogin(true));
    EXPECT_EQ(session->state(), FBSessionStateClosedLoginFailed);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(reasonOf(calls_[0].error), FBErrorLoginFailedReasonUserCancelledValue);
    auto inner =
        std::dynamic_pointer_cast<NSError>(calls_[0].error->userInfo()->objectForKey(FBErrorInnerErrorKey).object());
    EXPECT_EQ(reasonOf(inner), FBErrorLoginFailedReasonInlineCancelledValue);

    // A page answer without this run's client state is no login.
    calls_.clear();
    auto forged = newSession();
    forged->transitionToState(FBSessionStateCreatedOpening, nullptr, false);
    forged->fbDialogLogin("EAABdialog", std::nullopt, NSDictionary::with({{"access_token", "EAABdialog"}}));
    EXPECT_EQ(forged->state(), FBSessionStateClosedLoginFailed);
    EXPECT_FALSE(forged->accessTokenData());
}

// An error in the com.facebook.Facebook.platform domain gets ".login" appended to its domain and
// keeps its code and userInfo. An error in any other domain comes back as the same object, and
// null stays null.
TEST_F(LoginTest, NativeLoginErrorsMoveToTheLoginDomain) {
    auto info = NSDictionary::with({{"k", "v"}});
    auto moved = FBSession::sdkSurfacedErrorForNativeLoginError(
        NSError::errorWithDomain("com.facebook.Facebook.platform", 4, info));
    EXPECT_EQ(moved->domain(), "com.facebook.Facebook.platform.login");
    EXPECT_EQ(moved->code(), 4);
    EXPECT_EQ(moved->userInfo(), info);
    auto other = NSError::errorWithDomain("other", 4);
    EXPECT_EQ(FBSession::sdkSurfacedErrorForNativeLoginError(other), other);
    EXPECT_EQ(FBSession::sdkSurfacedErrorForNativeLoginError(nullptr), nullptr);
}

// Explicitly declined permissions come first, minus any that were granted. They are followed by
// requested permissions that were neither granted nor already listed, leaving out public_profile
// and basic_info. For example, requested a,b with declined b gives b then a, and all-null input
// gives an empty list.
TEST_F(LoginTest, DeclinedPermissions) {
    struct Case {
        std::shared_ptr<NSArray> requested, granted, declined;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {NSArray::with({"email", "user_photos", "public_profile", "basic_info"}),
         NSArray::with({"email"}),
         nullptr,
         {"user_photos"}},
        {NSArray::with({"email"}), NSArray::with({"email"}), NSArray::with({"email", "user_likes"}), {"user_likes"}},
        {NSArray::with({"a", "b"}), nullptr, NSArray::with({"b"}), {"b", "a"}},
        {nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings(FBSession::declinedPermissionsForRequestedPermissions(c.requested, c.granted, c.declined)),
                  c.expected);
}

}  // namespace

namespace {

TEST_F(LoginTest, LoginDialogWalksTheLoopbackPagesToAnOpenSession) {
    // The login page answers by redirecting to the client's scheme with the token and the state it got.
    const std::string path = NSURL::URLWithString(FBUtility::dialogBaseURL() + "oauth")->path();
    // Set by the test body and read inside the route handler, which serves the second session's
    // request.
    std::atomic<bool> forge{false};
    server_.route(path, [&forge](const vb::test::RecordedRequest& request) {
        // A target without '?' parses as an empty query, so the echoed state is then empty.
        const size_t q = request.target.find('?');
        auto query =
            FBUtility::dictionaryByParsingURLQueryPart(q == std::string::npos ? "" : request.target.substr(q + 1));
        const std::string state = forge ? "{}" : query->objectForKey("state").stringValue();
        return vb::test::Reply::redirect(302, "fbconnect://success#access_token=EAABweb&expires_in=3600&state=" +
                                                  FBUtility::stringByURLEncodingString(state));
    });
    auto session = newSession();
    session->openWithBehavior(FBSessionLoginBehaviorWebViewOnly, nullptr);
    ASSERT_TRUE(session->loginDialog());
    EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FBSessionLoginTypeWebView);
    ASSERT_TRUE(runUntil([&] { return session->state() != FBSessionStateCreatedOpening; }));
    EXPECT_EQ(session->state(), FBSessionStateOpen);
    EXPECT_EQ(session->accessToken(), "EAABweb");
    EXPECT_EQ(session->loginType(), FBSessionLoginTypeWebView);
    EXPECT_EQ(session->expirationDate(), NSDate::date().dateByAddingTimeInterval(3600));
    EXPECT_FALSE(session->loginDialog());
    EXPECT_EQ(server_.requestCount(path), 1u);

    // A page that redirects with another state is no login.
    forge = true;
    calls_.clear();
    // The token from the first session is cleared so that the second session's failure check
    // cannot see it.
    cache_->clearToken();
    auto other = newSession();
    other->openWithBehavior(FBSessionLoginBehaviorWebViewOnly, nullptr);
    ASSERT_TRUE(runUntil([&] { return other->state() != FBSessionStateCreatedOpening; }));
    EXPECT_EQ(other->state(), FBSessionStateClosedLoginFailed);
    EXPECT_FALSE(other->accessTokenData());
}

}  // namespace

namespace {

// A session opened through the system account asks again for publish_actions. A grant extends the
// token and appends the permission. A refusal keeps the session open with its old permissions,
// lists publish_actions as declined and passes a login-failed error. In both cases the reauthorise
// handler is cleared once it has run.
TEST_F(LoginTest, SystemAccountReauthorisation) {
    struct Case {
        const char* what;
        vb::AccessAnswer answer;
        FBSessionState state;
        bool succeeded;
    };
    const Case cases[] = {
        {"granted", vb::AccessAnswer::Grant, FBSessionStateOpenTokenExtended, true},
        {"refused", vb::AccessAnswer::RefusePermission, FBSessionStateOpen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setEnvironment(Environment().account().opens({}));
        vb::AccountsControl::addFacebookAccount("someone", "EAABsystem");
        cache_->clearToken();
        auto session = newSession(NSArray::with({"user_photos"}));
        session->openWithBehavior(FBSessionLoginBehaviorSystemAccountFirst, nullptr);
        ASSERT_TRUE(runUntil([&] { return session->isOpen(); }));

        // Set after the first open, so this answer applies only to the reauthorisation request.
        vb::AccountsControl::setAccessAnswer(c.answer);
        // Stays empty until the handler runs; a null error inside means success.
        std::optional<std::shared_ptr<NSError>> result;
        session->setReauthorizeHandler([&](std::shared_ptr<FBSession>, std::shared_ptr<NSError> e) { result = e; });
        session->authorizeWithPermissions(NSArray::with({"publish_actions"}), FBSessionLoginBehaviorSystemAccountFirst,
                                          FBSessionDefaultAudienceFriends, true);
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
        EXPECT_EQ(session->state(), c.state);
        EXPECT_EQ(*result == nullptr, c.succeeded);
        EXPECT_FALSE(session->reauthorizeHandler());
        if (c.succeeded) {
            EXPECT_EQ(strings(session->permissions()), (std::vector<std::string>{"user_photos", "publish_actions"}));
            EXPECT_EQ(session->loginType(), FBSessionLoginTypeSystemAccount);
        } else {
            EXPECT_EQ((*result)->code(), FBErrorLoginFailedOrCancelled);
            EXPECT_TRUE(session->hasGranted("user_photos"));
            EXPECT_FALSE(session->hasGranted("publish_actions"));
            EXPECT_EQ(strings(session->declinedPermissions()), std::vector<std::string>{"publish_actions"});
        }
        vb::AccountsControl::reset();
    }
}

}  // namespace
