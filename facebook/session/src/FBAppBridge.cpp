/*
 * Carries dialog calls to the Facebook application over custom URLs and reads its encrypted
 * answers back. performDialogAppCall, run on the main queue through dispatchDialogAppCall, gets or
 * makes a symmetric key in the keychain and packs the app ID, the key and JSON bridge and method
 * arguments into a URL. Before opening that URL it records the call and its handler in
 * pendingAppCalls_ and callbacks_, keyed by call ID. handleOpenURL accepts only "bridge" answers
 * on the app's scheme from expected senders, decrypts them with the stored key, and
 * processResponse matches action_id to a tracked call or builds one for the fallback.
 * handleDidBecomeActive fails every call still waiting, and the JSON converter turns data and
 * images into tagged base64 dictionaries and back, reading only pasteboards listed under
 * FBAppBridgePasteboardsKey in the user defaults.
 */
#include "facebook/FBAppBridge.h"

#include <mutex>

#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIWindow.h"
#include "dispatch/dispatch.h"
#include "facebook/FBCrypto.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook/FBError.h"
#include "facebook/FBKeychainStore.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSession.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// Texts placed in error user info: the first three through invoke under "message",
// kUnprocessedMessage through failURL, and kNavigatedAwayMessage by handleDidBecomeActive.
constexpr const char* kArgumentsMessage =
    "Unable to present native dialog due to error processing arguments. The protocol used to communicate with the "
    "Facebook application requires arguments to be translated to JSON, which failed. Check the arguments and "
    "clientState to assure that they are well-formed.";
constexpr const char* kNoKeyMessage = "Unable to present native dialog: the app bridge's key could not be kept.";
constexpr const char* kOpenFailedMessage =
    "Failed to open native dialog. Please ensure that the Facebook app is installed";
constexpr const char* kUnprocessedMessage = "The URL could not be processed for an FBAppCall";
constexpr const char* kNavigatedAwayMessage =
    "The user navigated away from the Facebook app prior to completing this AppCall. This AppCall is now cancelled "
    "and needs to be retried to get a successful completion";
// Marks a dictionary as an encoded bridge value: jsonFromData puts the base64 text under this key,
// and any incoming dictionary that holds it is decoded instead of being walked.
constexpr const char* kJSONReadyValue = "fbAppBridgeType_jsonReadyValue";

// Guards only the sharedBridge pointer across sharedInstance, sharedInstanceIfAvailable and
// resetForTesting; the bridge's own maps get no locking here.
std::mutex sharedMutex;
std::shared_ptr<FBAppBridge> sharedBridge;

// True only for a value that exists and is not NSNull, so a JSON null in an answer counts as
// absent in errorFromDictionary.
bool present(const Value& v) { return v && !v.isNull(); }

// Walks lead bytes and checks that each is followed by the right number of bytes of the form
// 10xxxxxx. For "é" as C3 A9, C3 gives extra 1, two bytes remain, A9 & 0xC0 is 0x80, and i moves
// to 2, so the result is true. A lone trailing C3 fails the length test, and stray continuation
// bytes or lead bytes from F8 up map to extra 4 and fail.
bool isUTF8(const std::string& text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        // i < n here, so n - i cannot wrap; it must exceed extra for all continuation bytes to be
        // inside the string.
        if (extra == 4 || n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// A fresh store with no service name on each call; reads and writes of the key both go through it.
std::shared_ptr<FBKeychainStore> keyStore() { return FBKeychainStore::initWithService(std::nullopt); }

// The key kept in the keychain; one that older versions left in the user defaults is moved there and
// removed from the defaults file, which is not a place for secrets.
std::optional<std::string> storedMasterKey() {
    // With no legacy entry, the keychain value is returned as is, possibly absent.
    auto store = keyStore();
    auto key = store->stringForKey(FBAppBridgeCipherKeychainKey);
    auto defaults = NSUserDefaults::standardUserDefaults();
    const Value legacy = defaults->objectForKey(FBAppBridgeLegacyCipherKey);
    if (!legacy) return key;
    // The legacy value is copied only when the keychain holds no key and the value is a string,
    // stored accessible after first unlock on this device only.
    if (!key && legacy.string() &&
        store->setString(*legacy.string(), FBAppBridgeCipherKeychainKey,
                         FBDynamicFrameworkLoader::loadkSecAttrAccessibleAfterFirstUnlockThisDeviceOnly()))
        key = *legacy.string();
    // The defaults entry is removed once a key is held or when it is not a string; if copying a
    // string failed and no key exists, it stays so a later call can retry.
    if (key || !legacy.string()) {
        defaults->removeObjectForKey(FBAppBridgeLegacyCipherKey);
        defaults->synchronize();
    }
    return key;
}

// Both helpers give nullopt for a null session or an empty value, so callers fall back to the
// defaults from FBSettings.
std::optional<std::string> schemeSuffixOf(const std::shared_ptr<FBSession>& session) {
    if (session && !session->urlSchemeSuffix().empty()) return session->urlSchemeSuffix();
    return std::nullopt;
}

std::optional<std::string> appIDOf(const std::shared_ptr<FBSession>& session) {
    if (session && !session->appID().empty()) return session->appID();
    return std::nullopt;
}

}  // namespace

// ---- The shared bridge

std::shared_ptr<FBAppBridge> FBAppBridge::sharedInstance() {
    // Created on first use; the constructor raises when no app ID is set, so this call raises then
    // too.
    std::lock_guard lock(sharedMutex);
    if (!sharedBridge) sharedBridge = std::make_shared<FBAppBridge>();
    return sharedBridge;
}

std::shared_ptr<FBAppBridge> FBAppBridge::sharedInstanceIfAvailable() {
    std::lock_guard lock(sharedMutex);
    // Creates the bridge only when a default app ID exists, so the constructor cannot raise here;
    // otherwise it returns null and callers skip the bridge.
    if (!sharedBridge && !FBSettings::defaultAppID().empty()) sharedBridge = std::make_shared<FBAppBridge>();
    return sharedBridge;
}

void FBAppBridge::resetForTesting() {
    std::lock_guard lock(sharedMutex);
    // Only drops the shared pointer; holders of earlier copies keep their bridge.
    sharedBridge = nullptr;
}

FBAppBridge::FBAppBridge() {
    appID_ = FBSettings::defaultAppID();
    // Without an app ID no bridge is built: FBInvalidOperationException is raised.
    if (appID_.empty())
        NSException::raise(FBInvalidOperationException,
                           "FBAppBridge: AppID not found; Add a string valued key with the appropriate id named "
                           "FacebookAppID to the bundle *.plist");
    bundleID_ = NSBundle::mainBundle()->bundleIdentifier();
    appName_ = FBSettings::defaultDisplayName();
    jsonConverter_ = std::make_shared<FBAppBridgeTypeToJSONConverter>();
    // Lets the converter read only pasteboards this bridge recorded in the user defaults when
    // decoding answers.
    jsonConverter_->setPasteboardFilter([this](const std::string& name) { return isOwnPasteboard(name); });
}

// ---- Sending a call

void FBAppBridge::dispatchDialogAppCall(const std::shared_ptr<FBAppCall>& call,
                                        const std::shared_ptr<FBAppBridgeScheme>& scheme,
                                        const std::shared_ptr<FBSession>& session, const FBAppCallHandler& handler) {
    auto self = this->self<FBAppBridge>();
    // The work moves to the main queue; the block captures shared pointers and a copy of the
    // handler, so they outlive the caller's references.
    dispatch_async(dispatch_get_main_queue(),
                   [self, call, scheme, session, handler] { self->performDialogAppCall(call, scheme, session, handler); });
}

void FBAppBridge::performDialogAppCall(const std::shared_ptr<FBAppCall>& call,
                                       const std::shared_ptr<FBAppBridgeScheme>& scheme,
                                       const std::shared_ptr<FBSession>& givenSession, const FBAppCallHandler& handler) {
    // The session is used only for its URL scheme suffix.
    const auto session = givenSession ? givenSession : FBSession::activeSessionIfExists();
    // An invalid call, one without dialog data or a missing scheme returns without calling the
    // handler.
    if (!call || !call->isValid() || !call->dialogData() || !scheme) return;
    // An existing key is reused; a new one is made and stored only when none is kept.
    const auto key = symmetricKeyAndForceRefresh(false);
    if (!key) {
        invoke(handler, call, kNoKeyMessage);
        return;
    }
    // The key travels to the Facebook application in the URL: the protocol gives it no other way.
    auto query = NSDictionary::with({{"app_id", appID_}, {"cipher_key", *key}});
    // action_id lets processResponse match the answer to this call; app name and icon are added
    // next.
    auto bridgeArgs = NSDictionary::with({{"action_id", call->ID()}, {"sdk_version", FBSettings::sdkVersion()}});
    addAppMetadataToDictionary(bridgeArgs);
    // The client state becomes a JSON string nested inside bridge_args; if it cannot be encoded,
    // the handler gets kArgumentsMessage.
    if (const auto& state = call->dialogData()->clientState()) {
        auto text = FBUtility::simpleJSONEncode(state);
        if (!text) {
            invoke(handler, call, kArgumentsMessage);
            return;
        }
        bridgeArgs->setObject(*text, "client_state");
    }
    // The session's suffix wins; with an empty one and a default of "lite", scheme_suffix becomes
    // "lite", and with both empty the key is left out.
    const std::string suffix = schemeSuffixOf(session).value_or(FBSettings::defaultUrlSchemeSuffix());
    if (!suffix.empty()) query->setObject(suffix, "scheme_suffix");
    // Each conversion first clears the converter's list of created pasteboard names, so the list
    // read when saving names reflects the method-arguments conversion.
    const auto bridgeText = jsonStringFromDictionary(bridgeArgs);
    const auto methodText = jsonStringFromDictionary(call->dialogData()->arguments());
    if (!bridgeText || !methodText) {
        invoke(handler, call, kArgumentsMessage);
        return;
    }
    query->setObject(*bridgeText, "bridge_args");
    query->setObject(*methodText, "method_args");
    const auto url = scheme->URLForMethod(call->dialogData()->method(), query);
    // Tracking is undone below if no URL was built or it could not be opened, and the handler then
    // gets kOpenFailedMessage.
    trackAppCall(call, handler);
    savePasteboardNames(jsonConverter_->createdPasteboardNames(), call->ID());
    if (!url || !UIApplication::sharedApplication()->openURL(url)) {
        stopTrackingCallWithID(call->ID());
        invoke(handler, call, kOpenFailedMessage);
    }
}

void FBAppBridge::invoke(const FBAppCallHandler& handler, const std::shared_ptr<FBAppCall>& call,
                         const std::string& message) {
    // Without a handler nothing happens, and the call's error is not set either.
    if (!handler) return;
    call->setError(NSError::errorWithDomain(FacebookSDKDomain, FBErrorDialog, NSDictionary::with({{"message", message}})));
    handler(call);
}

void FBAppBridge::addAppMetadataToDictionary(const std::shared_ptr<NSDictionary>& dictionary) {
    // An empty display name is left out; the icon is added only when the bundle names one that
    // loads.
    if (!appName_.empty()) dictionary->setObject(appName_, "app_name");
    if (auto icon = appIconFromBundleInfo(NSBundle::mainBundle()->infoDictionary()))
        dictionary->setObject(Value(icon), "app_icon");
}

std::optional<std::string> FBAppBridge::jsonStringFromDictionary(const std::shared_ptr<NSDictionary>& dictionary) {
    // A null dictionary, or one that cannot be encoded after conversion, gives nullopt.
    if (!dictionary) return std::nullopt;
    return FBUtility::simpleJSONEncode(jsonConverter_->jsonDictionaryFromDictionaryWithAppBridgeTypes(dictionary));
}

std::shared_ptr<NSDictionary> FBAppBridge::dictionaryFromJSONString(const std::optional<std::string>& text) {
    // JSON that is not an object gives a null dictionary, which the converter returns unchanged,
    // so the result is null.
    if (!text) return nullptr;
    return jsonConverter_->dictionaryWithAppBridgeTypesFromJSONDictionary(FBUtility::simpleJSONDecode(text).dictionary());
}

// ---- Waiting calls

void FBAppBridge::trackAppCall(const std::shared_ptr<FBAppCall>& call, const FBAppCallHandler& handler) {
    // A repeated ID replaces the earlier entry; a null handler is stored as a no-op so later
    // lookups always find something callable.
    pendingAppCalls_[call->ID()] = call;
    callbacks_[call->ID()] = handler ? handler : [](const std::shared_ptr<FBAppCall>&) {};
}

void FBAppBridge::stopTrackingCallWithID(const std::string& ID) {
    // Unknown IDs are harmless; the call's recorded pasteboards are deleted as well.
    pendingAppCalls_.erase(ID);
    callbacks_.erase(ID);
    deletePasteboardsForAppCallID(ID);
}

void FBAppBridge::savePasteboardNames(const std::vector<std::string>& names, const std::string& ID) {
    // An empty list stores nothing; otherwise the stored map of call ID to pasteboard names is
    // copied, this call's list replaces any earlier one, and it is written back.
    if (names.empty()) return;
    auto defaults = NSUserDefaults::standardUserDefaults();
    auto stored = defaults->objectForKey(FBAppBridgePasteboardsKey).dictionary();
    auto all = stored ? stored->mutableCopy() : NSDictionary::dictionary();
    auto list = NSArray::array();
    for (const std::string& name : names) list->addObject(name);
    all->setObject(list, ID);
    defaults->setObject(all, FBAppBridgePasteboardsKey);
    defaults->synchronize();
}

void FBAppBridge::deletePasteboardsForAppCallID(const std::string& ID) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    auto stored = defaults->objectForKey(FBAppBridgePasteboardsKey).dictionary();
    // Only pasteboards that still exist are removed (looked up without creating), then the call's
    // entry is dropped from the stored map.
    if (!stored || !stored->containsKey(ID)) return;
    if (auto names = stored->objectForKey(ID).array())
        for (const Value& name : *names)
            if (name.string() && UIPasteboard::pasteboardWithName(*name.string(), false))
                UIPasteboard::removePasteboardWithName(*name.string());
    auto all = stored->mutableCopy();
    all->removeObjectForKey(ID);
    defaults->setObject(all, FBAppBridgePasteboardsKey);
    defaults->synchronize();
}

bool FBAppBridge::isOwnPasteboard(const std::string& name) const {
    auto stored = NSUserDefaults::standardUserDefaults()->objectForKey(FBAppBridgePasteboardsKey).dictionary();
    if (!stored) return false;
    // Scans every call's list; a name recorded for any call counts as this bridge's.
    for (const auto& entry : *stored)
        if (auto names = entry.second.array(); names && names->containsObject(name)) return true;
    return false;
}

void FBAppBridge::handleDidBecomeActive() {
    // With nothing pending, no error is built.
    if (pendingAppCalls_.empty()) return;
    auto error = NSError::errorWithDomain(
        FacebookSDKDomain, FBErrorAppActivatedWhilePendingAppCall,
        NSDictionary::with({{NSLocalizedFailureReasonErrorKey, kNavigatedAwayMessage},
                            {NSLocalizedDescriptionKey, kNavigatedAwayMessage}}));
    // Iterates a copy, since stopTrackingCallWithID erases from pendingAppCalls_ during the loop.
    const auto waiting = pendingAppCalls_;
    for (const auto& [ID, call] : waiting) {
        auto found = callbacks_.find(ID);
        // The callback is read before untracking erases it; every cancelled call gets the same
        // error object.
        FBAppCallHandler callback = found == callbacks_.end() ? nullptr : found->second;
        stopTrackingCallWithID(ID);
        if (!callback) continue;
        call->setError(error);
        callback(call);
    }
}

// ---- Answers

bool FBAppBridge::handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                                const std::shared_ptr<FBSession>& session, const FBAppCallHandler& fallback) {
    // Returns false only for a null URL or for a non-bridge URL that no fallback takes; every
    // bridge URL is consumed, even when it fails.
    if (!url) return false;
    const std::string scheme = FBSettings::defaultURLSchemeWithAppID(appIDOf(session), schemeSuffixOf(session));
    // Host and scheme compare case-insensitively; a URL that is not a bridge answer is tried as an
    // app link for the fallback.
    if (NSString::lowercaseString(url->host()) != "bridge" ||
        NSString::lowercaseString(url->scheme()) != NSString::lowercaseString(scheme)) {
        auto call = FBAppCall::appCallFromURL(url);
        if (call && fallback) {
            fallback(call);
            return true;
        }
        return false;
    }
    // An unexpected sender fails without touching the key: rotating it would let any application void
    // the answers still to come.
    if (!FBUtility::isFacebookBundleIdentifier(sourceApplication) &&
        !FBUtility::isSafariBundleIdentifier(sourceApplication)) {
        // Returning true marks the URL as consumed, so FBAppCall::handleOpenURL stops there.
        failURL(url, FBErrorUntrustedURL, session, fallback);
        return true;
    }
    const std::string path = url->path();
    // A path of "/" or none, or an empty query, is malformed; "/Share" gives the method "share".
    if (path.size() < 2 || url->query().empty()) {
        failURL(url, FBErrorMalformedURL, session, fallback);
        return true;
    }
    const std::string method = NSString::lowercaseString(path.substr(1));
    auto params = FBUtility::dictionaryByParsingURLQueryPart(url->query());
    // Only an answer sealed under this application's key is believed: a plain one could come from any
    // web page opened in Safari.
    params = params && params->containsKey("cipher") ? decryptUrlQueryParams(params, method, fallback) : nullptr;
    // Unparseable plaintext or a missing action_id reports a malformed URL.
    if (!params || !processResponse(params, method, session, fallback))
        failURL(url, FBErrorMalformedURL, session, fallback);
    return true;
}

void FBAppBridge::failURL(const std::shared_ptr<NSURL>& url, NSInteger code, const std::shared_ptr<FBSession>& session,
                          const FBAppCallHandler& fallback) {
    // The log entry is single-shot; the fallback still receives a fresh call, built without the
    // scheme check, whose error carries the URL under FBErrorUnprocessedURLKey.
    FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                 "FBAppBridge: a bridge answer could not be processed (code %d)", static_cast<int>(code));
    if (!fallback) return;
    auto call = FBAppCall::initWithID(std::nullopt, false, appIDOf(session), schemeSuffixOf(session));
    call->setError(NSError::errorWithDomain(FacebookSDKDomain, code,
                                            NSDictionary::with({{FBErrorUnprocessedURLKey, Value(url)},
                                                                {NSLocalizedFailureReasonErrorKey, kUnprocessedMessage},
                                                                {NSLocalizedDescriptionKey, kUnprocessedMessage}})));
    fallback(call);
}

std::shared_ptr<NSDictionary> FBAppBridge::decryptUrlQueryParams(const std::shared_ptr<NSDictionary>& params,
                                                                 const std::string& method, const FBAppCallHandler&) {
    // Reads the stored key only: decrypting never creates or rotates it.
    const auto key = storedMasterKey();
    const auto version = FBUtility::stringForKey(params, "version");
    const auto cipher = FBUtility::stringForKey(params, "cipher");
    if (!key || !version || !cipher) return nullptr;
    auto crypto = FBCrypto::initWithMasterKey(*key);
    if (!crypto) return nullptr;
    // The joined fields are passed as extra data to decrypt, so an answer sealed for another
    // method or version fails: bundle "B", app "123", method "share", version "1" give
    // "B:123:bridge:share:1".
    const std::string signedData =
        NSString::componentsJoinedByString({bundleID_, appID_, "bridge", method, *version}, ":");
    auto plain = crypto->decrypt(*cipher, NSData::dataWithString(signedData));
    if (!plain) return nullptr;
    const std::string text = plain->stringValue();
    // Plaintext that is not valid UTF-8 is rejected before parsing.
    if (!isUTF8(text)) return nullptr;
    auto result = FBUtility::dictionaryByParsingURLQueryPart(text);
    // Plaintext that parses to nothing still yields a dictionary, and the version is always copied
    // in, so the version check in processResponse passes for decrypted answers.
    result = result ? result->mutableCopy() : NSDictionary::dictionary();
    result->setObject(*version, "version");
    return result;
}

bool FBAppBridge::processResponse(const std::shared_ptr<NSDictionary>& params, const std::string& method,
                                  const std::shared_ptr<FBSession>& session, const FBAppCallHandler& fallback) {
    // The action_id comes from bridge_args JSON; without it the answer is malformed.
    const auto bridgeArgs = dictionaryFromJSONString(FBUtility::stringForKey(params, "bridge_args"));
    const auto ID = FBUtility::stringForKey(bridgeArgs, "action_id");
    if (!ID || !params->containsKey("version")) return false;

    // count comes before operator[] so that looking up an unknown ID does not insert empty
    // entries.
    auto call = pendingAppCalls_.count(*ID) ? pendingAppCalls_[*ID] : nullptr;
    FBAppCallHandler callback = callbacks_.count(*ID) ? callbacks_[*ID] : nullptr;
    // An answer for a call this bridge no longer tracks is rebuilt for the fallback from its
    // method arguments and client state.
    if (!call && fallback) {
        auto data = FBDialogsData::initWithMethod(method, dictionaryFromJSONString(FBUtility::stringForKey(params, "method_args")));
        if (auto state = FBUtility::stringForKey(bridgeArgs, "client_state"))
            data->setClientState(FBUtility::simpleJSONDecode(state).dictionary());
        call = FBAppCall::initWithID(*ID, false, appIDOf(session), schemeSuffixOf(session));
        call->setDialogData(data);
        callback = fallback;
    }
    // Tracking is removed before the callback runs, so the call cannot later be answered or
    // cancelled again.
    stopTrackingCallWithID(*ID);
    if (!call) return true;  // an answer nobody waits for is consumed
    // A tracked call without dialog data gets one named after the answer's method so results can
    // be attached.
    if (!call->dialogData()) call->setDialogData(FBDialogsData::initWithMethod(method, nullptr));
    call->dialogData()->setResults(dictionaryFromJSONString(FBUtility::stringForKey(params, "method_results")));
    // With no "error" dictionary the error is set to null, clearing any earlier one.
    call->setError(errorFromDictionary(bridgeArgs->objectForKey("error").dictionary()));
    if (callback) callback(call);
    return true;
}

// ---- Class operations

std::optional<std::string> FBAppBridge::symmetricKeyAndForceRefresh(bool forceRefresh) {
    // Without forceRefresh a stored key is returned; otherwise a new key replaces it in the
    // keychain.
    if (!forceRefresh)
        if (auto key = storedMasterKey()) return key;
    auto key = FBCrypto::makeMasterKey();
    if (!key || !keyStore()->setString(*key, FBAppBridgeCipherKeychainKey,
                                       FBDynamicFrameworkLoader::loadkSecAttrAccessibleAfterFirstUnlockThisDeviceOnly())) {
        // Failure is logged once and gives nullopt, which performDialogAppCall reports as
        // kNoKeyMessage.
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "FBAppBridge: the app bridge's key could not be made or kept in the keychain");
        return std::nullopt;
    }
    return key;
}

std::shared_ptr<UIImage> FBAppBridge::appIconFromBundleInfo(const std::shared_ptr<NSDictionary>& info) {
    if (!info) return nullptr;
    const Value icons = info->objectForKey("CFBundleIcons");
    // Icon files come from CFBundleIcons → CFBundlePrimaryIcon when present, else from top-level
    // CFBundleIconFiles; only the first entry is loaded, by name.
    const Value files = icons ? icons["CFBundlePrimaryIcon"]["CFBundleIconFiles"] : info->objectForKey("CFBundleIconFiles");
    const auto list = files.array();
    if (!list || list->count() == 0) return nullptr;
    const Value first = list->firstObject();
    return first.string() ? UIImage::imageNamed(*first.string()) : nullptr;
}

std::shared_ptr<NSError> FBAppBridge::errorFromDictionary(const std::shared_ptr<NSDictionary>& dictionary) {
    if (!dictionary) return nullptr;
    const Value domain = dictionary->objectForKey("domain");
    // error_code is used when present and not null; a result of 0 falls back to "code", so
    // {"error_code":0,"code":4} gives 4.
    NSInteger code = present(dictionary->objectForKey("error_code")) ? dictionary->objectForKey("error_code").integerValue() : 0;
    if (code == 0) code = dictionary->objectForKey("code").integerValue();
    auto userInfo = dictionary->objectForKey("user_info").dictionary();
    // Without a "user_info" dictionary, any present error, error_description and error_reason
    // values are collected; if none are present userInfo stays null.
    if (!userInfo) {
        for (const char* key : {"error", "error_description", "error_reason"}) {
            const Value value = dictionary->objectForKey(key);
            if (!present(value)) continue;
            if (!userInfo) userInfo = NSDictionary::dictionary();
            userInfo->setObject(value, key);
        }
    }
    // A domain that is not a string falls back to FacebookSDKDomain.
    return NSError::errorWithDomain(domain.string() ? *domain.string() : std::string(FacebookSDKDomain), code, userInfo);
}

// ---- The JSON converter

std::shared_ptr<NSDictionary> FBAppBridgeTypeToJSONConverter::jsonDictionaryFromDictionaryWithAppBridgeTypes(
    const std::shared_ptr<NSDictionary>& d) {
    // Clears the pasteboard names left by the previous outgoing conversion.
    createdPasteboardNames_.clear();
    return convertedDictionaryFromDictionary(d, true);
}

std::shared_ptr<NSDictionary> FBAppBridgeTypeToJSONConverter::dictionaryWithAppBridgeTypesFromJSONDictionary(
    const std::shared_ptr<NSDictionary>& d) {
    return convertedDictionaryFromDictionary(d, false);
}

Value FBAppBridgeTypeToJSONConverter::convertedObjectFromObject(const Value& object, bool convertingToJSON) {
    if (auto dictionary = object.dictionary()) {
        // Inbound dictionaries that carry the marker are decoded into data or images; others are
        // walked recursively.
        if (!convertingToJSON && dictionary->containsKey(kJSONReadyValue))
            return appBridgeTypeFromJSON(dictionary, pasteboardFilter_);
        return convertedDictionaryFromDictionary(dictionary, convertingToJSON);
    }
    if (auto array = object.array()) return convertedArrayFromArray(array, convertingToJSON);
    if (!convertingToJSON) return object;
    // Outbound data is tagged "data"; images are sent as JPEG bytes under the tag "png", which
    // appBridgeTypeFromJSON uses to rebuild an image.
    if (auto data = object.data()) return jsonFromData(data, "data");
    if (auto image = object.objectAs<UIImage>())
        return jsonFromData(UIImageJPEGRepresentation(image, FBSettings::defaultJPEGCompressionQuality()), "png");
    return object;
}

std::shared_ptr<NSDictionary> FBAppBridgeTypeToJSONConverter::convertedDictionaryFromDictionary(
    const std::shared_ptr<NSDictionary>& d, bool convertingToJSON) {
    // A null or empty dictionary comes back as the same object; entries whose conversion gives an
    // empty value are dropped.
    if (!d || d->count() == 0) return d;
    auto converted = NSDictionary::dictionary();
    for (const auto& [key, value] : *d)
        if (Value v = convertedObjectFromObject(value, convertingToJSON)) converted->setObject(std::move(v), key);
    return converted;
}

std::shared_ptr<NSArray> FBAppBridgeTypeToJSONConverter::convertedArrayFromArray(const std::shared_ptr<NSArray>& a,
                                                                                 bool convertingToJSON) {
    if (!a || a->count() == 0) return a;
    auto converted = NSArray::array();
    for (const Value& value : *a) {
        Value v = convertedObjectFromObject(value, convertingToJSON);
        // In arrays an empty result becomes NSNull, so element positions stay the same.
        converted->addObject(v ? std::move(v) : Value(NSNull::null()));
    }
    return converted;
}

std::shared_ptr<NSDictionary> FBAppBridgeTypeToJSONConverter::jsonFromData(const std::shared_ptr<NSData>& data,
                                                                           const std::string& tag) {
    return NSDictionary::with(
        {{"isBase64", true}, {"tag", tag}, {kJSONReadyValue, data ? FBBase64Encode(*data) : std::string()}});
}

Value FBAppBridgeTypeToJSONConverter::appBridgeTypeFromJSON(const std::shared_ptr<NSDictionary>& json,
                                                            const PasteboardFilter& allowed) {
    if (!json) return Value();
    const Value value = json->objectForKey(kJSONReadyValue);
    std::shared_ptr<NSData> bytes;
    // isBase64 is checked before isPasteboard; a dictionary with neither, or whose bytes cannot be
    // read, gives an empty value.
    if (json->containsKey("isBase64")) {
        if (value.string()) bytes = FBBase64Decode(*value.string());
    } else if (json->containsKey("isPasteboard")) {
        // The answer names the pasteboard: only one this bridge made is read, and then removed.
        if (value.string() && allowed && allowed(*value.string())) {
            if (auto board = UIPasteboard::pasteboardWithName(*value.string(), false)) {
                bytes = board->dataForPasteboardType(FBAppBridgePasteboardType);
                // The pasteboard is removed once read, so its content is used once.
                UIPasteboard::removePasteboardWithName(*value.string());
            }
        }
    }
    if (!bytes) return Value();
    // Bytes tagged "png" must decode to an image, or the value is empty.
    if (json->objectForKey("tag") == Value("png")) {
        auto image = UIImage::imageWithData(bytes);
        return image ? Value(image) : Value();
    }
    return Value(bytes);
}
