// The application's delegate on the device's life cycle: a login the social client sent to the browser
// completes when its answer comes back by URL, and is given up when the person comes back without one.
#include <gtest/gtest.h>

#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <Security/Keychain.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIWindow.h>

#include <vector>

#include "app/AppDelegate.h"
#include "device/ApplicationLifeCycle.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace {

// Also the suffix of the fb4242 URL scheme that the answers use.
constexpr const char* kAppID = "4242";

class AppLifeCycleTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override {
        vb::Sandbox::setRoot(dir.path());
        NSUserDefaults::resetStandardUserDefaults();
        // An in-memory keychain keeps tokens from outliving the test.
        vb::Keychain::useMemory();
        // Registers the fb4242 URL scheme in the bundle's info, so the client can take login
        // answers sent back to that scheme.
        NSBundle::mainBundle()->setInfoDictionary(NSDictionary::with(
            {{"CFBundleURLTypes", NSArray::with({NSDictionary::with({{"CFBundleURLSchemes", NSArray::with({std::string("fb") + kAppID})}})})}}));
        FBSettings::resetForTesting();
        FBUtility::resetForTesting();
        FBSettings::setDefaultAppID(kAppID);
        // Stops the client from publishing an install during the tests.
        FBSettings::setShouldAutoPublishInstall(false);
        FBSession::resetActiveSessionForTesting();
        app->reset();
        app->setOpenableSchemes({"https"});  // the browser, not the Facebook application
        AppRegisterClasses();
        // The delegate is set only after the classes are registered.
        app->setDelegate(std::make_shared<AppDelegate>());
    }
    void TearDown() override {
        runUntilIdle();
        FBSession::resetActiveSessionForTesting();
        app->reset();
        FBSettings::resetForTesting();
        FBUtility::resetForTesting();
        // Puts the keychain back on its sandbox file for the rest of the program.
        vb::Keychain::useSandboxFile();
        NSUserDefaults::resetStandardUserDefaults();
    }

    // The person is sent to the browser to log in, and leaves the application for it.
    std::shared_ptr<FBSession> loginInTheBrowser() {
        // A session asking for user_photos, with an empty URL scheme suffix and a token caching
        // strategy.
        auto session = FBSession::initWithAppID(kAppID, NSArray::with({"user_photos"}), "", FBSessionTokenCachingStrategy::init());
        FBSession::setActiveSession(session);
        session->openWithBehavior(FBSessionLoginBehaviorSafariOnly,
                                  [this](std::shared_ptr<FBSession>, FBSessionState state, std::shared_ptr<NSError>) { states.push_back(state); });
        // The login opens exactly one URL, the browser's, because only https can be opened.
        EXPECT_EQ(app->openedURLs().size(), 1u);
        life.pressHome();
        return session;
    }
    // The browser's answer, carrying back the state the login sent.
    std::string answer(const std::string& fragment) const {
        // Reads the state parameter from the login URL that was opened; without it the answer
        // would not match the waiting login.
        const auto params = FBUtility::queryParamsDictionaryFromFBURL(app->openedURLs().back());
        return std::string("fb") + kAppID + "://authorize#" + fragment +
               "&state=" + FBUtility::stringByURLEncodingString(params->objectForKey("state").stringValue());
    }

    vb::test::TempDir dir;
    std::shared_ptr<UIApplication> app = UIApplication::sharedApplication();
    device::ApplicationLifeCycle& life = device::ApplicationLifeCycle::shared();
    std::vector<FBSessionState> states;
};

TEST_F(AppLifeCycleTest, ALoginAnswerArrivingByURLOpensTheSession) {
    auto session = loginInTheBrowser();
    // The answer is handled, and the app is active again afterwards.
    EXPECT_TRUE(life.openURL(answer("access_token=EAABbrowser&expires_in=3600"), "com.apple.mobilesafari"));
    EXPECT_EQ(app->applicationState(), UIApplicationStateActive);
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(session->accessToken(), std::optional<std::string>("EAABbrowser"));
    // The session reports open exactly once.
    EXPECT_EQ(states, (std::vector<FBSessionState>{FBSessionStateOpen})) << "becoming active after the URL leaves it open";

    // A second answer with no state, arriving after the login completed, is not handled.
    EXPECT_FALSE(life.openURL("fb4242://authorize#access_token=EAABlate&expires_in=3600", "com.apple.mobilesafari"))
        << "no login waits for an answer";
}

TEST_F(AppLifeCycleTest, ComingBackWithoutTheAnswerGivesTheLoginUp) {
    auto session = loginInTheBrowser();
    // Coming back without an answer closes the session as a failed login, reported once.
    life.returnToApplication();
    EXPECT_FALSE(session->isOpen());
    EXPECT_EQ(states, (std::vector<FBSessionState>{FBSessionStateClosedLoginFailed}));
}

}  // namespace
