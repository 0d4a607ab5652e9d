// The app bridge: dialog calls leave for the Facebook application as URLs, and their answers come back
// as "fb<appID><suffix>://bridge/<method>?version=...&cipher=..." URLs, encrypted under a master key that
// the bridge keeps in the keychain and hands to the Facebook application with every call.
//
//   auto call = FBAppCall::initWithID(std::nullopt, false, std::nullopt, std::nullopt);
//   call->setDialogData(FBDialogsData::initWithMethod("share", arguments));
//   FBAppBridge::sharedInstance()->dispatchDialogAppCall(call, scheme, nullptr, [](auto call) { ... });
//   ... the answer arrives through FBAppCall::handleOpenURL.
//
// Main thread only. Only encrypted answers are taken; the master key never goes to the user defaults.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "facebook/FBAppCall.h"

class FBSession;
class UIImage;

// User defaults of the bridge: the pasteboards made per call, and the place older versions kept the
// master key (moved to the keychain and removed when found).
inline constexpr const char* FBAppBridgePasteboardsKey = "FBAppBridgePasteboards";
inline constexpr const char* FBAppBridgeLegacyCipherKey = "cipher_key";
// The keychain item of the master key.
inline constexpr const char* FBAppBridgeCipherKeychainKey = "com.facebook.sdk:AppBridgeCipherKey";
inline constexpr const char* FBAppBridgePasteboardType = "com.facebook.Facebook.FBAppBridgeType";
inline constexpr const char* FBErrorUnprocessedURLKey = "com.facebook.sdk:UnprocessedURLKey";
inline constexpr const char* FBErrorDialogReasonKey = "com.facebook.sdk:DialogReasonKey";

// How a call reaches the Facebook application: a URL for a method and query, and the protocol version
// the call speaks. The application provides one per protocol version it supports.
class FBAppBridgeScheme : public NSObject {
public:
    virtual std::shared_ptr<NSURL> URLForMethod(const std::string& method,
                                                const std::shared_ptr<NSDictionary>& queryParams) const = 0;
    virtual std::string version() const = 0;
};

// Images and raw data in call arguments become JSON-ready dictionaries and back:
// {"isBase64": true, "tag": "data" | "png" | "", "fbAppBridgeType_jsonReadyValue": base64}.
class FBAppBridgeTypeToJSONConverter : public NSObject {
public:
    // Names of pasteboards an answer may read its bytes from; none by default, so an answer naming a
    // pasteboard gets nothing.
    using PasteboardFilter = std::function<bool(const std::string& name)>;

    std::shared_ptr<NSDictionary> jsonDictionaryFromDictionaryWithAppBridgeTypes(const std::shared_ptr<NSDictionary>& d);
    std::shared_ptr<NSDictionary> dictionaryWithAppBridgeTypesFromJSONDictionary(const std::shared_ptr<NSDictionary>& d);
    // Recursive; a dictionary value converting to none is dropped, a list element becomes the null object.
    Value convertedObjectFromObject(const Value& object, bool convertingToJSON);
    std::shared_ptr<NSDictionary> convertedDictionaryFromDictionary(const std::shared_ptr<NSDictionary>& d,
                                                                    bool convertingToJSON);
    std::shared_ptr<NSArray> convertedArrayFromArray(const std::shared_ptr<NSArray>& a, bool convertingToJSON);
    static std::shared_ptr<NSDictionary> jsonFromData(const std::shared_ptr<NSData>& data, const std::string& tag);
    // The bytes (an image for the tag "png"); none when the value carries none. A pasteboard is read, and
    // removed, only when allowed says so.
    static Value appBridgeTypeFromJSON(const std::shared_ptr<NSDictionary>& json, const PasteboardFilter& allowed = {});

    const std::vector<std::string>& createdPasteboardNames() const { return createdPasteboardNames_; }
    void setPasteboardFilter(PasteboardFilter filter) { pasteboardFilter_ = std::move(filter); }

private:
    std::vector<std::string> createdPasteboardNames_;
    PasteboardFilter pasteboardFilter_;
};

class FBAppBridge : public NSObject {
public:
    // Made on first use; raises FBInvalidOperationException without a default app id.
    static std::shared_ptr<FBAppBridge> sharedInstance();
    // The shared bridge when one exists or can be made; null without an app id instead of raising.
    static std::shared_ptr<FBAppBridge> sharedInstanceIfAvailable();
    // Tests only: the next use makes a new bridge.
    static void resetForTesting();

    FBAppBridge();

    // performDialogAppCall later on the main queue.
    void dispatchDialogAppCall(const std::shared_ptr<FBAppCall>& call, const std::shared_ptr<FBAppBridgeScheme>& scheme,
                               const std::shared_ptr<FBSession>& session, const FBAppCallHandler& handler);
    // A valid call with dialog data leaves through the scheme's URL; the call waits for its answer
    // unless the system refuses the URL (handler gets code 7).
    void performDialogAppCall(const std::shared_ptr<FBAppCall>& call, const std::shared_ptr<FBAppBridgeScheme>& scheme,
                              const std::shared_ptr<FBSession>& session, const FBAppCallHandler& handler);
    // NO for a URL that is neither a bridge answer nor an app link; a bridge URL is always taken, its
    // failures (code 11 unexpected source, 12 malformed, plain or undecryptable) going to fallback, or
    // to the log without one.
    bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::string& sourceApplication,
                       const std::shared_ptr<FBSession>& session, const FBAppCallHandler& fallback);
    // Every waiting call ends with code 10.
    void handleDidBecomeActive();

    void trackAppCall(const std::shared_ptr<FBAppCall>& call, const FBAppCallHandler& handler);
    void stopTrackingCallWithID(const std::string& ID);
    bool isTrackingCallWithID(const std::string& ID) const { return pendingAppCalls_.count(ID) != 0; }
    size_t pendingCallCount() const { return pendingAppCalls_.size(); }
    void savePasteboardNames(const std::vector<std::string>& names, const std::string& ID);
    void deletePasteboardsForAppCallID(const std::string& ID);

    std::optional<std::string> jsonStringFromDictionary(const std::shared_ptr<NSDictionary>& dictionary);
    std::shared_ptr<NSDictionary> dictionaryFromJSONString(const std::optional<std::string>& text);
    void addAppMetadataToDictionary(const std::shared_ptr<NSDictionary>& dictionary);
    void invoke(const FBAppCallHandler& handler, const std::shared_ptr<FBAppCall>& call, const std::string& message);
    // The answer's parameters from its "cipher", with the outer "version"; null for anything missing or
    // not decrypting under this application's bundle id, app id, the method and the version.
    std::shared_ptr<NSDictionary> decryptUrlQueryParams(const std::shared_ptr<NSDictionary>& params,
                                                        const std::string& method, const FBAppCallHandler& fallback);
    // NO for an answer without call id or version.
    bool processResponse(const std::shared_ptr<NSDictionary>& params, const std::string& method,
                         const std::shared_ptr<FBSession>& session, const FBAppCallHandler& fallback);

    // The master key from the keychain (a key found in the user defaults is moved there once); a new one
    // when there is none or refresh is asked. nullopt when no key can be made or kept.
    static std::optional<std::string> symmetricKeyAndForceRefresh(bool forceRefresh);
    static std::shared_ptr<UIImage> appIconFromBundleInfo(const std::shared_ptr<NSDictionary>& info);
    static std::shared_ptr<NSError> errorFromDictionary(const std::shared_ptr<NSDictionary>& dictionary);

    const std::string& appID() const { return appID_; }
    const std::string& bundleID() const { return bundleID_; }
    const std::string& appName() const { return appName_; }

private:
    void failURL(const std::shared_ptr<NSURL>& url, NSInteger code, const std::shared_ptr<FBSession>& session,
                 const FBAppCallHandler& fallback);
    bool isOwnPasteboard(const std::string& name) const;

    std::map<std::string, std::shared_ptr<FBAppCall>> pendingAppCalls_;
    std::map<std::string, FBAppCallHandler> callbacks_;
    std::shared_ptr<FBAppBridgeTypeToJSONConverter> jsonConverter_;
    std::string appID_;
    std::string bundleID_;
    std::string appName_;
};
