// A clean client for each test: a private sandbox (user defaults), an empty information dictionary,
// settings, logger and utility state as at process start, the main loop and a virtual clock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/Sandbox.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSArray.h"
#include "facebook/FBAccessTokenData.h"
#include "facebook/FBError.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace vb::test {

class FacebookTest : public MainLoopTest {
protected:
    FacebookTest() {
        Sandbox::setRoot(sandbox_.path());
        NSUserDefaults::resetStandardUserDefaults();
        setInfo(NSDictionary::dictionary());
    }
    ~FacebookTest() override {
        FBSettings::resetForTesting();
        FBLogger::resetForTesting();
        FBUtility::resetForTesting();
        NSUserDefaults::resetStandardUserDefaults();
    }
    // Replaces the information dictionary and forgets every value read from the previous one.
    void setInfo(std::shared_ptr<NSDictionary> info) {
        NSBundle::mainBundle()->setInfoDictionary(std::move(info));
        FBSettings::resetForTesting();
        FBLogger::resetForTesting();
        FBUtility::resetForTesting();
    }

private:
    TempDir sandbox_;
};

// A session of app "123" opened with token (as from the Facebook application, cached nowhere) and made the
// active session.
inline std::shared_ptr<FBSession> openActiveSession(const std::string& token) {
    FBSession::resetActiveSessionForTesting();
    auto session = FBSession::initWithAppID("123", nullptr, "", FBSessionTokenCachingStrategy::nullCacheInstance());
    session->openFromAccessTokenData(
        FBAccessTokenData::createTokenFromString(token, nullptr, nullptr, NSDate::distantFuture(),
                                                 FBSessionLoginTypeFacebookApp, std::nullopt, std::nullopt,
                                                 std::string("123"), std::nullopt),
        nullptr);
    FBSession::setActiveSession(session);
    return session;
}

// The reason under key that an error carries ("" for none).
inline std::string reasonOf(const std::shared_ptr<NSError>& error, const char* key = FBErrorLoginFailedReason) {
    if (!error || !error->userInfo()) return "";
    const Value v = error->userInfo()->objectForKey(key);
    return v.string() ? *v.string() : "";
}

// The items of a list as text, in order.
inline std::vector<std::string> strings(const std::shared_ptr<NSArray>& list) {
    std::vector<std::string> out;
    if (list)
        for (const Value& v : *list) out.push_back(v.stringValue());
    return out;
}

}  // namespace vb::test
