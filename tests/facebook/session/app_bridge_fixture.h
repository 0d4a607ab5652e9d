// What the app-call and app-bridge tests share: an application "com.example.photo" with app id
// 1234567890 that registers "fb1234567890" and "myapp", an empty in-memory keychain, a fresh bridge,
// and answers sealed under a known master key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Security/Security.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIWindow.h"
#include "facebook/FBAppBridge.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBCrypto.h"
#include "facebook/FBKeychainStore.h"
#include "facebook/FBSession.h"
#include "facebook_fixture.h"

namespace vb::test {

inline constexpr const char* kBridgeAppID = "1234567890";
inline constexpr const char* kBridgeBundleID = "com.example.photo";
inline constexpr const char* kMasterKey = "AQABAgMEBQYHCAkKCwwNDg8=";

// The calls a handler received, in order.
struct AppCallLog {
    FBAppCallHandler handler() {
        return [this](const std::shared_ptr<FBAppCall>& call) { calls.push_back(call); };
    }
    std::vector<std::shared_ptr<FBAppCall>> calls;
};

// A bridge scheme that builds "testbridge://dialog/<method>?<query>".
class TestBridgeScheme : public FBAppBridgeScheme {
public:
    explicit TestBridgeScheme(std::string version) : version_(std::move(version)) {}
    std::shared_ptr<NSURL> URLForMethod(const std::string& method,
                                        const std::shared_ptr<NSDictionary>& queryParams) const override {
        return NSURL::URLWithString("testbridge://dialog/" + method + "?" +
                                    FBUtility::stringBySerializingQueryParameters(queryParams));
    }
    std::string version() const override { return version_; }

private:
    std::string version_;
};

class AppBridgeTest : public FacebookTest {
protected:
    AppBridgeTest() {
        Keychain::useMemory();
        setApplicationSchemes({std::string("fb") + kBridgeAppID, "myapp"});
        resetClient();
    }
    ~AppBridgeTest() override {
        runUntilIdle();
        resetClient();
        Keychain::useSandboxFile();
    }
    void resetClient() {
        FBAppBridge::resetForTesting();
        FBSession::resetActiveSessionForTesting();
        UIApplication::sharedApplication()->reset();
        UIPasteboard::resetAll();
        FBAppEvents::resetForTesting();
        FBAppEvents::takeRecordedImplicitEventsForTesting();
        FBAppEvents::setSourceApplication(std::nullopt, false);
    }
    // The information dictionary with these URL schemes; the app id and logging set again.
    void setApplicationSchemes(const std::vector<std::string>& schemes) {
        auto list = NSArray::array();
        for (const auto& scheme : schemes) list->addObject(scheme);
        setInfo(NSDictionary::with({{"CFBundleIdentifier", kBridgeBundleID},
                                    {"CFBundleURLTypes", NSArray::with({NSDictionary::with({{"CFBundleURLSchemes", list}})})}}));
        FBSettings::setDefaultAppID(kBridgeAppID);
        FBSettings::setShouldAutoPublishInstall(false);
        FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorDeveloperErrors});
    }
    static std::shared_ptr<FBKeychainStore> keychain() { return FBKeychainStore::initWithService(std::nullopt); }
    static void storeMasterKey(const std::string& key) { keychain()->setString(key, FBAppBridgeCipherKeychainKey); }
    static std::optional<std::string> storedMasterKey() { return keychain()->stringForKey(FBAppBridgeCipherKeychainKey); }

    // An answer to "fb1234567890://bridge/<method>" sealed under the master key with the bridge's
    // additional data.
    static std::string sealedAnswer(const std::string& method, const std::string& version, const std::string& plainQuery,
                                    const std::string& key = kMasterKey) {
        auto crypto = FBCrypto::initWithMasterKey(key);
        const std::string signedData = std::string(kBridgeBundleID) + ":" + kBridgeAppID + ":bridge:" + method + ":" + version;
        auto cipher = crypto->encrypt(*NSData::dataWithString(plainQuery), NSData::dataWithString(signedData));
        return std::string("fb") + kBridgeAppID + "://bridge/" + method + "?version=" + version +
               "&cipher=" + FBUtility::stringByURLEncodingString(*cipher);
    }
    // A call waiting for its answer under ID.
    std::shared_ptr<FBAppCall> waitingCall(const std::string& ID, AppCallLog& log, const std::string& method = "share") {
        auto call = FBAppCall::initWithID(ID, false, std::nullopt, std::nullopt);
        call->setDialogData(FBDialogsData::initWithMethod(method, nullptr));
        FBAppBridge::sharedInstance()->trackAppCall(call, log.handler());
        return call;
    }
};

}  // namespace vb::test
