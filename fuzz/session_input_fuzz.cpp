// The session's readers of outside bytes: base64 text, encrypted answers, signed requests, login callback
// URLs with their client state, the permissions answer (also as an open session takes it), and token
// dictionaries from JSON or a keychain archive. Nothing may crash, and what decodes must survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "Foundation/NSCoder.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSLog.h"
#include "facebook/FBAccessTokenData.h"
#include "facebook/FBCrypto.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSessionUtility.h"
#include "facebook/FBSettings.h"

namespace {

void readToken(const std::shared_ptr<NSDictionary>& dictionary) {
    auto token = FBAccessTokenData::createTokenFromDictionary(dictionary);
    if (!token) return;
    // What the record writes reads back as an equal record.
    auto again = FBAccessTokenData::createTokenFromDictionary(token->dictionary());
    if (!again || !again->isEqual(*token) || again->hash() != token->hash()) std::abort();
}

// An open session takes a permissions answer into its record: it keeps its token and state, and grants
// nothing the answer does not list.
void refreshPermissions(const Value& answer) {
    static const auto session = [] {
        auto s = FBSession::initWithAppID("555", nullptr, "", FBSessionTokenCachingStrategy::nullCacheInstance());
        s->openFromAccessTokenData(FBAccessTokenData::createTokenFromString(std::string("T"), nullptr,
                                                                            NSDate::distantFuture(),
                                                                            FBSessionLoginTypeFacebookApp, std::nullopt),
                                   nullptr);
        return s;
    }();
    const auto before = session->accessTokenData();
    session->handleRefreshPermissions(answer);
    if (!session->isOpen() || session->accessToken() != std::optional<std::string>("T")) std::abort();
    if (session->accessTokenData() == before) return;
    auto listed = NSArray::array();
    if (auto json = answer.dictionary()) FBSessionUtility::extractPermissionsFromResponse(json, listed, nullptr, nullptr);
    for (const Value& p : *session->permissions())
        if (!listed->containsObject(p)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto crypto = [] {
        FBSettings::setLoggingBehavior(std::set<std::string>{});
        vb::setLogSink([](const std::string&) {});
        FBSettings::setDefaultAppID("555");
        FBSettings::setShouldAutoPublishInstall(false);
        return FBCrypto::initWithMasterKey("AQABAgMEBQYHCAkKCwwNDg8=");
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto bytes = NSData::dataWithBytes(data, size);

    if (auto decoded = FBBase64Decode(text)) {
        if (decoded->length() > size) std::abort();
        auto back = FBBase64Decode(FBBase64Encode(*decoded));
        if (!back || !back->isEqual(*decoded)) std::abort();
    }
    if (auto plain = crypto->decrypt(text, bytes)) {
        if (plain->length() + 49 > size) std::abort();
    }
    FBSessionUtility::userIDFromSignedRequest(text);

    if (auto url = NSURL::URLWithString(text)) {
        FBSessionUtility::queryParamsFromLoginURL(url, "555", std::nullopt);
        FBSessionUtility::queryParamsFromLoginURL(url, std::nullopt, std::nullopt);
        FBSessionUtility::isOpenSessionResponseURL(url);
        FBAccessTokenData::createTokenFromFacebookURL(url, "555", std::nullopt);
    }

    if (auto json = Value::fromJSON(text).dictionary()) {
        auto all = NSArray::array(), granted = NSArray::array(), declined = NSArray::array();
        FBSessionUtility::extractPermissionsFromResponse(json, all, granted, declined);
        FBSessionUtility::clientStateFromQueryParams(json);
        FBSessionUtility::expirationDateFromResponseParams(json);
        readToken(json);
    }
    refreshPermissions(Value::fromJSON(text));
    readToken(NSKeyedUnarchiver::unarchiveObjectWithData(*bytes).dictionary());
    return 0;
}
