// The install ping and the app-settings fetch it starts with, against the fake Graph service.
#include <set>

#include <gtest/gtest.h>

#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIPasteboard.h"
#include "facebook/FBFetchedAppSettings.h"
#include "graph_fixture.h"

namespace {

using namespace vb::test;


// A fresh process as far as settings, the app-settings cache and the user defaults go, with an
// attribution id on the pasteboard.
class InstallPingTest : public GraphTest {
protected:
    // Saves the service configuration before the resets and restores it afterwards, so requests
    // still reach the fake service. App id 123 and client token ct later combine into the access
    // token "123|ct".
    InstallPingTest() {
        const auto configuration = FBUtility::serviceConfiguration();
        FBSettings::resetForTesting();
        FBUtility::resetForTesting();
        FBUtility::setServiceConfiguration(configuration);
        FBSettings::setDefaultAppID("123");
        FBSettings::setClientToken("ct");
        NSUserDefaults::resetStandardUserDefaults();
        UIPasteboard::pasteboardWithName("fb_app_attribution", true)->setString("attr-1");
    }
    // Clears the pasteboard and resets both singletons so attribution, caches and settings do not
    // leak into the next test.
    ~InstallPingTest() override {
        UIPasteboard::pasteboardWithName("fb_app_attribution", true)->setString("");
        FBUtility::resetForTesting();
        FBSettings::resetForTesting();
    }
};

TEST_F(InstallPingTest, ThePingAsksForSettingsThenPostsTheInstallOnce) {
    // The two scripted answers are consumed in order: first the settings fetch, then the install
    // post.
    graph_.script(GraphHost::Graph, json(R"({"supports_attribution":true})"));
    graph_.script(GraphHost::Graph, json(R"({"success":true})"));
    FBSettings::publishInstall("123");
    const std::string pingKey = "com.facebook.sdk:lastAttributionPing123";
    // The ping record key is a fixed prefix followed by the app id, and its appearance marks the
    // post as done.
    ASSERT_TRUE(runUntil([&] { return bool(NSUserDefaults::standardUserDefaults()->objectForKey(pingKey)); }));
    runUntilIdle();
    const auto requests = graph_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path.substr(requests[0].path.rfind('/')), "/123");
    EXPECT_NE(requests[0].query.at("fields").find("supports_attribution"), std::string::npos);
    EXPECT_EQ(requests[0].query.count("access_token"), 0u);  // no client token for the settings
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path.substr(requests[1].path.rfind("/123/")), "/123/activities");
    // The post carries the app-id|client-token access token, and its body includes the install
    // event and the pasteboard's attribution id.
    EXPECT_EQ(requests[1].query.at("access_token"), "123|ct");
    EXPECT_NE(requests[1].raw.body.find("MOBILE_APP_INSTALL"), std::string::npos);
    EXPECT_NE(requests[1].raw.body.find("attr-1"), std::string::npos);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->objectForKey("com.facebook.sdk:lastInstallResponse123")["success"],
              Value(true));
    EXPECT_FALSE(FBSettings::shouldAutoPublishInstall());

    // A second publish sends nothing because the ping is already recorded.
    FBSettings::publishInstall("123");
    runUntilIdle();
    EXPECT_EQ(graph_.requests().size(), 2u);
}

TEST_F(InstallPingTest, ASettingsFailureBeforeAnySuccessIsKeptForTheProcess) {
    // A 500 answer to the first settings fetch leaves no install post and no ping record.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":1}})", 500));
    FBSettings::publishInstall("123");
    ASSERT_TRUE(runUntil([&] { return !graph_.requests().empty(); }));
    runUntilIdle();
    EXPECT_EQ(graph_.requests().size(), 1u);  // no install post
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey("com.facebook.sdk:lastAttributionPing123"));

    int answers = 0;
    // The cached failure answers this fetch exactly once with an error and no settings, without a
    // new request. The later publish also sends nothing, so the count stays 1.
    FBUtility::fetchAppSettings("123", [&](const std::shared_ptr<FBFetchedAppSettings>& settings,
                                           const std::shared_ptr<NSError>& error) {
        ++answers;
        EXPECT_FALSE(settings);
        EXPECT_TRUE(error);
    });
    FBSettings::publishInstall("123");
    runUntilIdle();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(graph_.requests().size(), 1u);
}

// An install answer the user defaults cannot hold is logged; the ping still counts as made.
TEST_F(InstallPingTest, AnAnswerThatCannotBeKeptIsLoggedAndThePingStillCounts) {
    // Informational logging is turned on so the failure message reaches logText.
    FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorInformational});
    graph_.script(GraphHost::Graph, json(R"({"supports_attribution":true})"));
    // The answer carries a null member, and the checks below expect the ping key to be written but
    // the response key not.
    graph_.script(GraphHost::Graph, json(R"({"success":true,"note":null})"));
    FBSettings::publishInstall("123");
    ASSERT_TRUE(runUntil([&] { return logText().find("Failure after install publish") != std::string::npos; }));
    runUntilIdle();
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults->objectForKey("com.facebook.sdk:lastAttributionPing123"));
    EXPECT_FALSE(defaults->objectForKey("com.facebook.sdk:lastInstallResponse123"));
    EXPECT_EQ(graph_.requests().size(), 2u);
    FBSettings::publishInstall("123");
    runUntilIdle();
    EXPECT_EQ(graph_.requests().size(), 2u);
}

}  // namespace
