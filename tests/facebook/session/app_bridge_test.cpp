/*
 * Tests the bridge that sends dialog calls to another application by URL and takes sealed answers
 * back, along with key storage and migration, pasteboard bookkeeping, JSON encoding of images and
 * data, and the open graph parameter classes. An incoming answer is checked against its sender,
 * decrypted with the master key from the keychain and handed to the call waiting under the same
 * action ID. Any answer that fails goes to a fallback handler as a call carrying an error. The
 * fixture resets the bridge, session, application, pasteboards and events around every test, so
 * tracked calls and stored keys never carry over from one test to the next.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Foundation/NSLog.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIImage.h"
#include "app_bridge_fixture.h"
#include "facebook/FBDialogsParams.h"
#include "graph_fixture.h"

namespace {

using namespace vb::test;

// An answer for call "ID1" with results {"ok": 1}, sealed for "share" version 20140410 under kMasterKey with a
// fixed IV, as the Facebook application would send it.
const std::string kSealedCipher =
    "AQbd5sXievbUtmJ2%2FItucalVsMVu%2BzG0bWYSkW2xsZProKGio6SlpqeoqaqrrK2ur6zp038WU5AQrg2dBnLBowxXliKmzwFbkPUPQAjQ7gdOotT"
    "PvTZupg12FYpvdbYpFxBK7m0%2Fpx08hoXZ1OOfEQ0kSzoVrwx42avjtLO%2FWWS9";
// This answer opens only with kMasterKey and the fixture's bundle ID and app ID, the method
// "share" and this version, because those form the additional data it was sealed with.
const std::string kSealedAnswer = "fb1234567890://bridge/share?version=20140410&cipher=" + kSealedCipher;
// Carries the same action ID and results as the sealed answer, but in the clear.
const std::string kPlainQuery = "bridge_args=%7B%22action_id%22%3A%22ID1%22%7D&method_results=%7B%22ok%22%3A1%7D";

// Only the first occurrence is replaced; if from is absent, find returns npos and replace throws
// std::out_of_range, so every pattern passed in must exist in the text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

class BridgeAnswerTest : public AppBridgeTest {};

// Success path: the waiting handler fires once with that same call, which now holds the decrypted
// results and no error; the fallback stays empty, tracking ends and the stored key is kept.
TEST_F(BridgeAnswerTest, ASealedAnswerReachesItsWaitingCall) {
    storeMasterKey(kMasterKey);
    AppCallLog waiting, fallback;
    auto call = waitingCall("ID1", waiting);
    EXPECT_TRUE(FBAppCall::handleOpenURL(NSURL::URLWithString(kSealedAnswer), "com.facebook.Facebook", fallback.handler()));
    ASSERT_EQ(waiting.calls.size(), 1u);
    EXPECT_EQ(waiting.calls[0], call);
    EXPECT_EQ(call->dialogData()->results()->objectForKey("ok"), Value(1));
    EXPECT_EQ(call->error(), nullptr);
    EXPECT_TRUE(fallback.calls.empty());
    EXPECT_FALSE(FBAppBridge::sharedInstance()->isTrackingCallWithID("ID1"));
    EXPECT_EQ(storedMasterKey(), kMasterKey);
}

TEST_F(BridgeAnswerTest, AnswersThatCannotBeBelievedFailWithoutTouchingTheWaitingCall) {
    // Editing the opening characters of the base64 cipher text changes the sealed bytes but keeps
    // the URL well formed.
    const std::string flippedTag = replaced(kSealedAnswer, "cipher=AQbd", "cipher=AQbe");
    const std::string otherVersionByte = replaced(kSealedAnswer, "cipher=AQbd", "cipher=Agbd");
    // An encoded cipher cut to 80 characters leaves too few bytes to open.
    const std::string tooShort = std::string("fb") + kBridgeAppID + "://bridge/share?version=20140410&cipher=" +
                                 kSealedCipher.substr(0, 80);
    struct Case {
        const char* what;
        std::string url;
        std::string source;
        NSInteger code;
    };
    // Only the wrong sender gives code 11; every other failure gives 12, from a method or version
    // that differs from the signed data to a cipher that is malformed or missing.
    const Case cases[] = {
        {"another method signed", replaced(kSealedAnswer, "/share?", "/feed?"), "com.facebook.Facebook", 12},
        {"another version signed", replaced(kSealedAnswer, "20140410", "20140411"), "com.facebook.Facebook", 12},
        {"unexpected sender", kSealedAnswer, "com.example.other", 11},
        {"plain answer", std::string("fb") + kBridgeAppID + "://bridge/share?version=20140410&" + kPlainQuery,
         "com.apple.mobilesafari", 12},
        {"cipher not base64", std::string("fb") + kBridgeAppID + "://bridge/share?version=20140410&cipher=%21%21",
         "com.facebook.Facebook", 12},
        {"too short", tooShort, "com.facebook.Facebook", 12},
        {"tampered", flippedTag, "com.facebook.Facebook", 12},
        {"message version 2", otherVersionByte, "com.facebook.Facebook", 12},
        {"no version", replaced(kSealedAnswer, "version=20140410&", ""), "com.facebook.Facebook", 12},
        {"path of / alone", replaced(kSealedAnswer, "/share?", "/?"), "com.facebook.Facebook", 12},
        {"no query", std::string("fb") + kBridgeAppID + "://bridge/share", "com.facebook.Facebook", 12},
    };
    storeMasterKey(kMasterKey);
    // handleOpenURL returns true even for a bad answer. The waiting call keeps waiting with no
    // results, and the fallback gets one call whose error carries the SDK domain, the case's code
    // and the unprocessed URL.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppCallLog waiting, fallback;
        auto call = waitingCall("ID1", waiting);
        EXPECT_TRUE(FBAppCall::handleOpenURL(NSURL::URLWithString(c.url), c.source, fallback.handler()));
        EXPECT_TRUE(waiting.calls.empty());
        EXPECT_EQ(call->dialogData()->results(), nullptr);
        EXPECT_TRUE(FBAppBridge::sharedInstance()->isTrackingCallWithID("ID1"));
        ASSERT_EQ(fallback.calls.size(), 1u);
        const auto& error = fallback.calls[0]->error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), FacebookSDKDomain);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->userInfo()->objectForKey(FBErrorUnprocessedURLKey).objectAs<NSURL>()->absoluteString(), c.url);
        EXPECT_EQ(storedMasterKey(), kMasterKey) << "a failed answer never replaces the key";
        // Tracking stops here so the next case can register "ID1" again with a fresh log.
        FBAppBridge::sharedInstance()->stopTrackingCallWithID("ID1");
    }
}

TEST_F(BridgeAnswerTest, AFailedAnswerWithoutAFallbackIsLogged) {
    vb::LogCapture log;
    // With no fallback handler the error is logged instead; the sender is wrong, so the log names
    // code 11, as in the table above.
    EXPECT_TRUE(FBAppBridge::sharedInstance()->handleOpenURL(NSURL::URLWithString(kSealedAnswer), "com.example.other",
                                                             nullptr, nullptr));
    EXPECT_TRUE(log.contains("code 11"));
}

TEST_F(BridgeAnswerTest, AnAnswerNobodyWaitsForIsConsumedOrGoesToTheFallback) {
    storeMasterKey(kMasterKey);
    auto bridge = FBAppBridge::sharedInstance();
    // An answer for "ID1" with no call waiting and no fallback is still consumed and returns true.
    EXPECT_TRUE(bridge->handleOpenURL(NSURL::URLWithString(kSealedAnswer), "com.facebook.Facebook", nullptr, nullptr));

    AppCallLog fallback;
    // client_state travels as a JSON string inside bridge_args, and method_args as URL-encoded
    // JSON. The fallback call is rebuilt from them: the action ID, the method from the path, the
    // arguments and the client state decoded from its string.
    const std::string withState = sealedAnswer(
        "share", "20140410",
        "bridge_args=" + FBUtility::stringByURLEncodingString(R"({"action_id":"ID7","client_state":"{\"step\":2}"})") +
            "&method_args=" + FBUtility::stringByURLEncodingString(R"({"link":"https://a.example"})"));
    EXPECT_TRUE(bridge->handleOpenURL(NSURL::URLWithString(withState), "com.facebook.Facebook", nullptr,
                                      fallback.handler()));
    ASSERT_EQ(fallback.calls.size(), 1u);
    const auto& call = fallback.calls[0];
    EXPECT_EQ(call->ID(), "ID7");
    EXPECT_EQ(call->dialogData()->method(), "share");
    EXPECT_EQ(call->dialogData()->arguments()->objectForKey("link"), Value("https://a.example"));
    EXPECT_EQ(call->dialogData()->clientState()->objectForKey("step"), Value(2));
}

TEST_F(BridgeAnswerTest, TheAnswersErrorDictionaryBecomesTheCallsError) {
    struct Case {
        const char* json;
        std::string domain;
        NSInteger code;
        std::string userInfoKey;
    };
    // Row one keeps the error's own domain, code and user_info. Row two has no domain, so the SDK
    // domain and "code" apply; error_reason lands in userInfo and a null "error" is left out. In
    // row three "code" wins over an error_code of 0 and userInfo stays null.
    const Case cases[] = {
        {R"({"domain":"com.facebook.Facebook.platform","error_code":102,"user_info":{"k":1}})",
         "com.facebook.Facebook.platform", 102, "k"},
        {R"({"code":4,"error_reason":"user_denied","error":null})", FacebookSDKDomain, 4, "error_reason"},
        {R"({"error_code":0,"code":9})", FacebookSDKDomain, 9, ""},
    };
    storeMasterKey(kMasterKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        AppCallLog waiting;
        auto call = waitingCall("ID2", waiting);
        // The error dictionary travels inside bridge_args next to the action ID and is sealed
        // under the stored key.
        const std::string args = R"({"action_id":"ID2","error":)" + std::string(c.json) + "}";
        EXPECT_TRUE(FBAppCall::handleOpenURL(
            NSURL::URLWithString(sealedAnswer("share", "20140410", "bridge_args=" + FBUtility::stringByURLEncodingString(args))),
            "com.facebook.Facebook"));
        ASSERT_EQ(waiting.calls.size(), 1u);
        ASSERT_TRUE(call->error());
        EXPECT_EQ(call->error()->domain(), c.domain);
        EXPECT_EQ(call->error()->code(), c.code);
        if (c.userInfoKey.empty()) {
            EXPECT_EQ(call->error()->userInfo(), nullptr);
        } else {
            EXPECT_TRUE(call->error()->userInfo()->containsKey(c.userInfoKey));
            EXPECT_FALSE(call->error()->userInfo()->containsKey("error")) << "null counts as absent";
        }
    }
}

TEST_F(BridgeAnswerTest, BecomingActiveCancelsEveryWaitingCall) {
    AppCallLog first, second;
    auto a = waitingCall("A", first);
    auto b = waitingCall("B", second);
    // Every call waiting at activation is finished with FBErrorAppActivatedWhilePendingAppCall and
    // removed. The second activation finds nothing pending, so no handler fires twice.
    FBAppCall::handleDidBecomeActive();
    ASSERT_EQ(first.calls.size(), 1u);
    ASSERT_EQ(second.calls.size(), 1u);
    for (const auto& call : {a, b}) {
        ASSERT_TRUE(call->error());
        EXPECT_EQ(call->error()->code(), FBErrorAppActivatedWhilePendingAppCall);
    }
    EXPECT_EQ(FBAppBridge::sharedInstance()->pendingCallCount(), 0u);
    FBAppCall::handleDidBecomeActive();
    EXPECT_EQ(first.calls.size(), 1u);
}

// Only the legacy entry in the user defaults holds a key. Opening an answer reads it, moves it
// into the keychain and deletes the defaults entry, and the answer still decrypts.
TEST_F(BridgeAnswerTest, AKeyLeftInTheUserDefaultsMovesToTheKeychain) {
    NSUserDefaults::standardUserDefaults()->setObject(kMasterKey, FBAppBridgeLegacyCipherKey);
    AppCallLog waiting;
    auto call = waitingCall("ID1", waiting);
    EXPECT_TRUE(FBAppCall::handleOpenURL(NSURL::URLWithString(kSealedAnswer), "com.facebook.Facebook"));
    ASSERT_EQ(waiting.calls.size(), 1u);
    EXPECT_EQ(call->error(), nullptr);
    EXPECT_EQ(storedMasterKey(), kMasterKey);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(FBAppBridgeLegacyCipherKey));
}

// Both pasteboards hold data, but only "ours" is registered for a call. A registered reference is
// read once and its pasteboard deleted; an unregistered one is dropped from the result and its
// pasteboard left in place.
TEST_F(BridgeAnswerTest, OnlyPasteboardsOfThisBridgeAreRead) {
    const std::string bytes = "pasted bytes";
    for (const char* name : {"ours", "someone-else"})
        UIPasteboard::pasteboardWithName(name, true)->setData(NSData::dataWithString(bytes), FBAppBridgePasteboardType);
    auto bridge = FBAppBridge::sharedInstance();
    bridge->savePasteboardNames({"ours"}, "ID9");
    auto answer = bridge->dictionaryFromJSONString(
        R"({"a":{"isPasteboard":true,"tag":"data","fbAppBridgeType_jsonReadyValue":"ours"},)"
        R"("b":{"isPasteboard":true,"tag":"data","fbAppBridgeType_jsonReadyValue":"someone-else"}})");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->objectForKey("a").data());
    EXPECT_EQ(answer->objectForKey("a").data()->stringValue(), bytes);
    EXPECT_FALSE(UIPasteboard::pasteboardWithName("ours", false)) << "read once, then removed";
    EXPECT_FALSE(answer->containsKey("b"));
    EXPECT_TRUE(UIPasteboard::pasteboardWithName("someone-else", false)) << "another's pasteboard is left alone";
}

// Names are saved per call ID in the user defaults. An empty list saves no entry, so "ID5" is
// absent. Stopping a call deletes its pasteboards and its entry and leaves other calls'
// pasteboards alone.
TEST_F(BridgeAnswerTest, AFinishedCallTakesItsPasteboardsWithIt) {
    auto bridge = FBAppBridge::sharedInstance();
    for (const char* name : {"p1", "p2", "other"}) UIPasteboard::pasteboardWithName(name, true);
    bridge->savePasteboardNames({"p1", "p2"}, "ID3");
    bridge->savePasteboardNames({"other"}, "ID4");
    bridge->savePasteboardNames({}, "ID5");
    auto stored = NSUserDefaults::standardUserDefaults()->objectForKey(FBAppBridgePasteboardsKey).dictionary();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->allKeys(), (std::vector<std::string>{"ID3", "ID4"}));
    bridge->stopTrackingCallWithID("ID3");
    EXPECT_FALSE(UIPasteboard::pasteboardWithName("p1", false));
    EXPECT_FALSE(UIPasteboard::pasteboardWithName("p2", false));
    EXPECT_TRUE(UIPasteboard::pasteboardWithName("other", false));
    stored = NSUserDefaults::standardUserDefaults()->objectForKey(FBAppBridgePasteboardsKey).dictionary();
    EXPECT_EQ(stored->allKeys(), (std::vector<std::string>{"ID4"}));
}

TEST_F(BridgeAnswerTest, ARefreshedKeyReplacesTheOldOneInTheKeychainOnly) {
    storeMasterKey(kMasterKey);
    // Without refresh the stored key comes back unchanged; with refresh a new 24-character key
    // replaces it in the keychain and nothing is written to the user defaults.
    EXPECT_EQ(FBAppBridge::symmetricKeyAndForceRefresh(false), kMasterKey);
    const auto fresh = FBAppBridge::symmetricKeyAndForceRefresh(true);
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, kMasterKey);
    EXPECT_EQ(fresh->size(), 24u);
    EXPECT_EQ(storedMasterKey(), fresh);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(FBAppBridgeLegacyCipherKey));
    // A value in the defaults that is no key at all is removed, never believed.
    NSUserDefaults::standardUserDefaults()->setObject(42, FBAppBridgeLegacyCipherKey);
    // A non-string value under the legacy name is deleted, and the keychain key is returned as
    // before.
    EXPECT_EQ(FBAppBridge::symmetricKeyAndForceRefresh(false), fresh);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(FBAppBridgeLegacyCipherKey));
}

// Lookup goes CFBundleIcons, then CFBundlePrimaryIcon, then its CFBundleIconFiles. The top-level
// CFBundleIconFiles is used only when CFBundleIcons is absent, and only the first name in a list
// is tried.
TEST_F(BridgeAnswerTest, TheApplicationIconIsFoundWhereTheBundleKeepsIt) {
    auto icon = testImage(4, 4);
    // The resolver knows only "Icon" and is cleared at the end, so later tests see no stubbed
    // images.
    UIImage::setNamedImageResolver([icon](const std::string& name) { return name == "Icon" ? icon : nullptr; });
    struct Case {
        const char* what;
        std::shared_ptr<NSDictionary> info;
        bool found;
    };
    const auto files = [](std::initializer_list<Value> names) { return NSDictionary::with({{"CFBundleIconFiles", NSArray::with(names)}}); };
    const Case cases[] = {
        {"primary icon", NSDictionary::with({{"CFBundleIcons", NSDictionary::with({{"CFBundlePrimaryIcon", files({"Icon", "Other"})}})}}), true},
        {"top-level list", files({"Icon"}), true},
        {"icons without files hide the top-level list",
         NSDictionary::with({{"CFBundleIcons", NSDictionary::dictionary()}, {"CFBundleIconFiles", NSArray::with({"Icon"})}}), false},
        {"empty list", files({}), false},
        {"first name unknown", files({"Other", "Icon"}), false},
        {"nothing", NSDictionary::dictionary(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FBAppBridge::appIconFromBundleInfo(c.info) == icon, c.found);
    }
    UIImage::setNamedImageResolver(nullptr);
}

class BridgeCallTest : public AppBridgeTest {
protected:
    std::shared_ptr<FBAppCall> shareCall(std::shared_ptr<NSDictionary> arguments) {
        // No ID is passed in; whatever ID the call ends up with is what the bridge sends as
        // action_id and then tracks.
        auto call = FBAppCall::initWithID(std::nullopt, false, std::nullopt, std::nullopt);
        call->setDialogData(FBDialogsData::initWithMethod("share", std::move(arguments)));
        return call;
    }
    std::shared_ptr<TestBridgeScheme> scheme_ = std::make_shared<TestBridgeScheme>("20140410");
};

TEST_F(BridgeCallTest, ACallLeavesWithItsArgumentsAndTheKeyAndWaits) {
    FBSettings::setDefaultDisplayName("Photo");
    UIApplication::sharedApplication()->setOpenableSchemes({"testbridge"});
    AppCallLog log;
    auto call = shareCall(NSDictionary::with({{"link", "https://a.example"}, {"blob", NSData::dataWithString("xyz")}}));
    call->dialogData()->setClientState(NSDictionary::with({{"step", 2}}));
    // dispatchDialogAppCall defers the open to the main queue, so nothing is opened until
    // runUntilIdle drains it.
    FBAppBridge::sharedInstance()->dispatchDialogAppCall(call, scheme_, nullptr, log.handler());
    EXPECT_TRUE(UIApplication::sharedApplication()->openedURLs().empty()) << "sent later, on the main queue";
    runUntilIdle();
    const auto opened = UIApplication::sharedApplication()->openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->absoluteString().rfind("testbridge://dialog/share?", 0), 0u);
    // The query carries the app ID and the keychain key as cipher_key, and no scheme_suffix.
    auto query = FBUtility::dictionaryByParsingURLQueryPart(opened[0]->query());
    EXPECT_EQ(query->objectForKey("app_id"), Value(kBridgeAppID));
    ASSERT_TRUE(storedMasterKey());
    EXPECT_EQ(query->objectForKey("cipher_key"), Value(*storedMasterKey()));
    EXPECT_FALSE(query->containsKey("scheme_suffix"));
    // bridge_args and method_args are JSON strings; client_state is JSON nested again as a string,
    // and NSData becomes an object holding a tag and base64 text.
    const Value bridgeArgs = FBUtility::simpleJSONDecode(query->objectForKey("bridge_args").stringValue());
    EXPECT_EQ(bridgeArgs["action_id"], Value(call->ID()));
    EXPECT_EQ(bridgeArgs["sdk_version"], Value("3.19"));
    EXPECT_EQ(bridgeArgs["app_name"], Value("Photo"));
    EXPECT_EQ(FBUtility::simpleJSONDecode(bridgeArgs["client_state"].stringValue())["step"], Value(2));
    const Value methodArgs = FBUtility::simpleJSONDecode(query->objectForKey("method_args").stringValue());
    EXPECT_EQ(methodArgs["link"], Value("https://a.example"));
    EXPECT_EQ(methodArgs["blob"]["tag"], Value("data"));
    EXPECT_EQ(methodArgs["blob"]["fbAppBridgeType_jsonReadyValue"], Value("eHl6"));
    EXPECT_TRUE(FBAppBridge::sharedInstance()->isTrackingCallWithID(call->ID()));
    EXPECT_TRUE(log.calls.empty());

    // The key never reaches the user defaults file.
    NSUserDefaults::standardUserDefaults()->synchronize();
    // After synchronize, the defaults file on disk must hold neither the cipher_key name nor the
    // key itself; the key lives in the keychain only.
    std::ifstream file(NSUserDefaults::standardUserDefaults()->path());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find("cipher_key"), std::string::npos);
    EXPECT_EQ(text.str().find(*storedMasterKey()), std::string::npos);
}

TEST_F(BridgeCallTest, ACallTheSystemCannotOpenEndsWithCode7) {
    struct Case {
        const char* what;
        std::shared_ptr<NSDictionary> arguments;
        std::set<std::string> openable;
        const char* messageStart;
    };
    const Case cases[] = {
        {"no Facebook application", NSDictionary::with({{"link", "x"}}), {}, "Failed to open native dialog"},
        {"arguments JSON cannot hold", NSDictionary::with({{"when", Value(NSDate::date())}}), {"testbridge"},
         "Unable to present native dialog due to error processing arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIApplication::sharedApplication()->setOpenableSchemes(c.openable);
        AppCallLog log;
        auto call = shareCall(c.arguments);
        // performDialogAppCall fails synchronously when the scheme cannot be opened or an argument
        // such as a date cannot become JSON. The handler then runs once with an FBErrorDialog
        // error whose message starts as given, and the call is not tracked.
        FBAppBridge::sharedInstance()->performDialogAppCall(call, scheme_, nullptr, log.handler());
        ASSERT_EQ(log.calls.size(), 1u);
        ASSERT_TRUE(call->error());
        EXPECT_EQ(call->error()->code(), FBErrorDialog);
        EXPECT_EQ(call->error()->userInfo()->objectForKey("message").stringValue().rfind(c.messageStart, 0), 0u);
        EXPECT_FALSE(FBAppBridge::sharedInstance()->isTrackingCallWithID(call->ID()));
    }
}

TEST_F(BridgeCallTest, ImagesAndDataSurviveTheJSONRoundTrip) {
    auto bridge = FBAppBridge::sharedInstance();
    auto image = testImage(8, 6);
    auto original = NSDictionary::with({{"photo", Value(image)},
                                        {"raw", NSData::dataWithString("\x01\x02\xff")},
                                        {"list", NSArray::with({NSData::dataWithString("a"), "text", 3})},
                                        {"empty", NSDictionary::dictionary()}});
    const auto text = bridge->jsonStringFromDictionary(original);
    ASSERT_TRUE(text);
    const Value json = FBUtility::simpleJSONDecode(*text);
    // Images are encoded as PNG with isBase64 set and come back as a UIImage of the same size;
    // data, mixed lists and an empty dictionary come back equal.
    EXPECT_EQ(json["photo"]["tag"], Value("png"));
    EXPECT_EQ(json["photo"]["isBase64"], Value(true));
    auto back = bridge->dictionaryFromJSONString(*text);
    ASSERT_TRUE(back);
    auto photo = back->objectForKey("photo").objectAs<UIImage>();
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->size().width, 8);
    EXPECT_EQ(photo->size().height, 6);
    EXPECT_EQ(back->objectForKey("raw"), Value(NSData::dataWithString("\x01\x02\xff")));
    EXPECT_EQ(back->objectForKey("list"), Value(NSArray::with({NSData::dataWithString("a"), "text", 3})));
    EXPECT_EQ(back->objectForKey("empty"), Value(NSDictionary::dictionary()));
    // A value whose bytes do not decode is dropped from a dictionary and null in a list.
    auto broken = bridge->dictionaryFromJSONString(
        R"({"x":{"isBase64":true,"fbAppBridgeType_jsonReadyValue":"!"},"l":[{"isBase64":true,"fbAppBridgeType_jsonReadyValue":"!"}]})");
    EXPECT_FALSE(broken->containsKey("x"));
    EXPECT_EQ(broken->objectForKey("l"), Value(NSArray::with({NSNull::null()})));
}

class OpenGraphParamsTest : public AppBridgeTest {
protected:
    static std::shared_ptr<FBGraphObject> object(std::initializer_list<NSDictionary::Entry> entries) {
        // object wraps a plain dictionary; toCreate builds an object to be created on post, with a
        // type and title and the other values empty.
        return FBGraphObject::graphObjectWrappingDictionary(NSDictionary::with(entries));
    }
    static std::shared_ptr<FBGraphObject> toCreate(const std::string& type) {
        return FBGraphObject::openGraphObjectForPostWithType(type, "A title", Value(), Value(), Value());
    }
};

TEST_F(OpenGraphParamsTest, ValidateNamesWhatIsMissing) {
    struct Case {
        const char* what;
        std::shared_ptr<FBGraphObject> action;
        std::string preview;
        const char* reason;
        const char* messageStart;
    };
    // A missing action and an empty preview name share one message. An object needs an id or url
    // unless it is one to create, and the preview name must be a property of the action.
    const Case cases[] = {
        {"no action", nullptr, "book", FBDialogsInvalidOpenGraphActionParameters, "You must supply the action"},
        {"no preview name", object({{"book", Value(object({{"id", "1"}}))}}), "", FBDialogsInvalidOpenGraphActionParameters,
         "You must supply the action"},
        {"object without id or url", object({{"book", Value(object({{"title", "t"}}))}}), "book",
         FBDialogsInvalidOpenGraphObject, "The Open Graph object must either have a url or id"},
        {"preview not on the action", object({{"book", Value(object({{"id", "1"}}))}}), "movie",
         FBDialogsInvalidOpenGraphActionParameters, "There was no object found for previewPropertyName [movie]"},
        {"object by id", object({{"book", Value(object({{"id", "1"}}))}}), "book", nullptr, nullptr},
        {"object by url", object({{"book", Value(object({{"url", "https://b.example"}}))}}), "book", nullptr, nullptr},
        {"object to create", object({{"book", Value(toCreate("books.book"))}}), "book", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = FBOpenGraphActionParams::initWithAction(c.action, "books.reads", c.preview)->validate();
        // Rows without a reason must validate with no error.
        if (!c.reason) {
            EXPECT_EQ(error, nullptr);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), FBErrorDialog);
        EXPECT_EQ(error->userInfo()->objectForKey(FBErrorDialogReasonKey), Value(c.reason));
        EXPECT_EQ(error->userInfo()->objectForKey(NSLocalizedFailureReasonErrorKey).stringValue().rfind(c.messageStart, 0),
                  0u);
    }
}

TEST_F(OpenGraphParamsTest, FlatteningFollowsTheBridgeVersion) {
    auto action = object({{"book", Value(toCreate("books.book"))},
                          {"friends", NSArray::with({object({{"id", "7"}}), object({{"url", "https://f.example"}})})},
                          {"image", Value(object({{"id", "img"}}))},
                          {"note", "plain"}});
    // The version strings all have eight digits, so the plain string comparison below orders them
    // as numbers.
    for (const char* version : {"20130409", "20130410", "20140410"}) {
        SCOPED_TRACE(version);
        auto params = FBOpenGraphActionParams::initWithAction(action, "books.reads", "book");
        params->setBridgeScheme(std::make_shared<TestBridgeScheme>(version));
        const Value args = params->dictionaryMethodArgs();
        EXPECT_EQ(args["actionType"], Value("books.reads"));
        EXPECT_EQ(args["previewPropertyName"], Value("book"));
        // Objects in a list flatten to their id or, if they have none, to their url.
        EXPECT_EQ(args["action"]["friends"], Value(NSArray::with({"7", "https://f.example"})));
        EXPECT_TRUE(args["action"]["image"].dictionary()) << "the image is never flattened";
        EXPECT_EQ(args["action"]["note"], Value("plain"));
        const Value book = args["action"]["book"];
        // Before 20130410 an object to create is marked by fbsdk:create_object_of_type holding its
        // type; from 20130410 on it keeps type and gets the fbsdk:create_object flag.
        if (std::string(version) < "20130410") {
            EXPECT_EQ(book["fbsdk:create_object_of_type"], Value("books.book"));
            EXPECT_FALSE(book["fbsdk:create_object"]);
            EXPECT_FALSE(book["type"]);
        } else {
            EXPECT_EQ(book["type"], Value("books.book"));
            EXPECT_TRUE(book["fbsdk:create_object"]);
            EXPECT_FALSE(book["fbsdk:create_object_of_type"]);
        }
        EXPECT_EQ(book["title"], Value("A title"));
    }
    // Flattening works on a copy, so the caller's object still has its type.
    EXPECT_EQ(action->objectForKey("book")["type"], Value("books.book")) << "the caller's action is left as it was";
}

TEST_F(OpenGraphParamsTest, ImagesAreFoundAtAnyDepthAndCopiesAreSeparate) {
    auto image = testImage(2, 2);
    // containsUIImages looks through nested dictionaries and arrays at any depth.
    EXPECT_TRUE(FBOpenGraphActionParams::containsUIImages(Value(image)));
    EXPECT_TRUE(FBOpenGraphActionParams::containsUIImages(
        NSDictionary::with({{"a", NSArray::with({NSDictionary::with({{"b", Value(image)}})})}})));
    EXPECT_FALSE(FBOpenGraphActionParams::containsUIImages(NSDictionary::with({{"a", NSArray::with({"x"})}})));

    auto original = std::make_shared<FBOpenGraphActionShareDialogParams>();
    original->setAction(object({{"book", "1"}}));
    original->setActionType("books.reads");
    // The copy keeps the subclass, its action type and the "ogshare" method name, and changing its
    // action leaves the original's action untouched; the base class has no method name and throws.
    auto copy = std::dynamic_pointer_cast<FBOpenGraphActionShareDialogParams>(original->copy());
    ASSERT_TRUE(copy) << "a copy keeps the class";
    copy->action()->setObject("2", "book");
    EXPECT_EQ(original->action()->objectForKey("book"), Value("1"));
    EXPECT_EQ(copy->actionType(), "books.reads");
    EXPECT_EQ(copy->methodName(), "ogshare");
    EXPECT_THROW(FBDialogsParams().methodName(), NSException);
}

}  // namespace
