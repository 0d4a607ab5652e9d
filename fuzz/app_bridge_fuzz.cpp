// URLs the application is opened with, as FBAppCall routes them: app-bridge answers (plain, sealed with
// garbage, and sealed around the input itself so the decrypted answer is fuzzed too), app links of each
// form, and bridge payload JSON. Nothing may crash, a bridge URL is always taken, and becoming active
// leaves no call waiting.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/Sandbox.h"
#include "Security/Security.h"
#include "facebook/FBAppBridge.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBCrypto.h"
#include "facebook/FBKeychainStore.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

constexpr const char* kKey = "AQABAgMEBQYHCAkKCwwNDg8=";

// The input as the plaintext of an answer to "share" that this application's key seals.
std::string sealed(const std::string& plain) {
    static const auto crypto = FBCrypto::initWithMasterKey(kKey);
    const std::string signedData = NSBundle::mainBundle()->bundleIdentifier() + ":555:bridge:share:1";
    auto cipher = crypto->encrypt(*NSData::dataWithString(plain), NSData::dataWithString(signedData));
    return "fb555://bridge/share?version=1&cipher=" + FBUtility::stringByURLEncodingString(*cipher);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool setUp = [] {
        char folder[] = "/tmp/app-bridge-fuzz-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        vb::Sandbox::setRoot(folder);
        vb::Keychain::useMemory();
        FBSettings::setLoggingBehavior(std::set<std::string>{});
        vb::setLogSink([](const std::string&) {});
        FBSettings::setDefaultAppID("555");
        FBSettings::setShouldAutoPublishInstall(false);
        FBKeychainStore::initWithService(std::nullopt)->setString(kKey, FBAppBridgeCipherKeychainKey);
        return true;
    }();
    (void)setUp;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto bridge = FBAppBridge::sharedInstance();
    const FBAppCallHandler ignore = [](const std::shared_ptr<FBAppCall>&) {};

    bridge->dictionaryFromJSONString(text);
    if (auto url = NSURL::URLWithString(text)) {
        FBAppCall::appCallFromURL(url);
        FBAppCall::handleOpenURL(url, "com.facebook.Facebook", ignore);
        FBAppCall::handleOpenURL(url, "com.example.other");
    }
    // A waiting call and a sealed answer whose plaintext is the input.
    auto call = FBAppCall::initWithID("ID1", false, std::nullopt, std::nullopt);
    call->setDialogData(FBDialogsData::initWithMethod("share", nullptr));
    bridge->trackAppCall(call, ignore);
    if (auto url = NSURL::URLWithString(sealed(text))) {
        if (!bridge->handleOpenURL(url, "com.facebook.Facebook", nullptr, ignore)) std::abort();
    }
    bridge->handleDidBecomeActive();
    if (bridge->pendingCallCount() != 0) std::abort();
    FBAppEvents::takeRecordedImplicitEventsForTesting();
    return 0;
}
