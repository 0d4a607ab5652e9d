// A bridge answer carrying a photo: the URL is parsed, its cipher decrypted, the decrypted query parsed,
// its JSON decoded and the base64 photo turned back into bytes for the waiting call. Measured at 256 KiB,
// 1 MiB and 4 MiB of photo bytes (bytes/s are of the photo), so a step that grows faster than the answer
// shows at once.
//
//   facebook_bench --benchmark_filter=BridgeAnswer
#include "facebook/FBAppBridge.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/Sandbox.h"
#include "Security/Security.h"
#include "facebook/FBCrypto.h"
#include "facebook/FBKeychainStore.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

constexpr const char* kKey = "AQABAgMEBQYHCAkKCwwNDg8=";
constexpr int64_t kKiB = 1 << 10;

std::string sealedAnswer(int64_t photoBytes) {
    static const bool sandbox = [] {
        char dir[] = "/tmp/app_bridge_bench.XXXXXX";
        vb::Sandbox::setRoot(::mkdtemp(dir));
        return true;
    }();
    (void)sandbox;
    FBSettings::setDefaultAppID("1234");
    FBSettings::setShouldAutoPublishInstall(false);
    FBSettings::setLoggingBehavior(std::set<std::string>{});
    vb::Keychain::useMemory();
    FBKeychainStore::initWithService(std::nullopt)->setString(kKey, FBAppBridgeCipherKeychainKey);
    FBAppBridge::resetForTesting();

    auto photo = NSData::dataWithLength(static_cast<NSUInteger>(photoBytes));
    for (int64_t i = 0; i < photoBytes; ++i) photo->mutableBytes()[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    const std::string results = R"({"photo":{"isBase64":true,"tag":"data","fbAppBridgeType_jsonReadyValue":")" +
                                FBBase64Encode(*photo) + R"("}})";
    const std::string plain = "bridge_args=" + FBUtility::stringByURLEncodingString(R"({"action_id":"ID1"})") +
                              "&method_results=" + FBUtility::stringByURLEncodingString(results);
    const std::string signedData = NSBundle::mainBundle()->bundleIdentifier() + ":1234:bridge:share:20140410";
    auto cipher = FBCrypto::initWithMasterKey(kKey)->encrypt(*NSData::dataWithString(plain),
                                                           NSData::dataWithString(signedData));
    return "fb1234://bridge/share?version=20140410&cipher=" + FBUtility::stringByURLEncodingString(*cipher);
}

void BM_BridgeAnswer(benchmark::State& state) {
    const auto url = NSURL::URLWithString(sealedAnswer(state.range(0)));
    auto bridge = FBAppBridge::sharedInstance();
    for (auto _ : state) {
        bool answered = false;
        auto call = FBAppCall::initWithID("ID1", false, std::nullopt, std::nullopt);
        call->setDialogData(FBDialogsData::initWithMethod("share", nullptr));
        bridge->trackAppCall(call, [&answered](const std::shared_ptr<FBAppCall>& c) {
            const Value photo = c->dialogData()->results() ? c->dialogData()->results()->objectForKey("photo") : Value();
            answered = photo.data() != nullptr;
        });
        bridge->handleOpenURL(url, "com.facebook.Facebook", nullptr, nullptr);
        if (!answered) state.SkipWithError("the answer did not reach its call");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BridgeAnswer)->Arg(256 * kKiB)->Arg(1024 * kKiB)->Arg(4096 * kKiB)->Unit(benchmark::kMillisecond);

}  // namespace
