// The identity of the application and the signed-in user towards the photo-sharing web API, and the
// signing of call arguments: the legacy MD5 "api_sig" rule and OAuth 1.0 HMAC-SHA1.
//
//   auto context = FLFlickrAPIContext::initWithAPIKey(key, secret);
//   context->setOAuthToken(token); context->setOAuthTokenSecret(tokenSecret);
//   auto url = context->oauthURLFromBaseURL(*NSURL::URLWithString(endpoint), "GET", arguments);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSURL.h"

// MD5 of the UTF-8 bytes as 32 lower-case hex digits.
std::string FLMD5HexOfString(const std::string& text);
// Percent escaping as the platform's URL escaping does it, with extraCharacters escaped as well.
std::string FLPercentEscapeString(const std::string& text, const std::string& extraCharacters);
// 36 upper-case hex characters in 8-4-4-4-12 groups.
std::string FLNewUUIDString();
// The 20-byte SHA-1 digest.
std::shared_ptr<NSData> FLSHA1OfData(const NSData& data);
// HMAC-SHA1 of message under key (both as UTF-8 bytes), in standard base64.
std::string FLHMACSHA1Base64(const std::string& key, const std::string& message);
// Name-value pairs of a form-style text ("a=1&b=2"); null for "" or when a piece is not exactly one pair.
// Nothing is percent-decoded.
std::shared_ptr<NSDictionary> FLParseQueryString(const std::string& text);

// The OAuth escaping set: what is escaped on top of the platform's escaping, so that only letters, digits,
// ".", "_" and "-" stay as they are.
extern const char* const kFLOAuthEscapeCharacters;

using FLArgumentPairs = std::vector<std::pair<std::string, std::string>>;

// The service's endpoints; their hosts are configuration values.
struct FLServiceEndpoints {
    static const char* const RESTAPIEndpoint;
    static const char* const photoSource;
    static const char* const photoWebPageSource;
    static const char* const authEndpoint;
    static const char* const uploadEndpoint;
};

class FLFlickrAPIContext : public NSObject {
public:
    static std::shared_ptr<FLFlickrAPIContext> initWithAPIKey(const std::string& key, const std::string& sharedSecret);

    const std::string& key() const { return key_; }
    const std::string& sharedSecret() const { return sharedSecret_; }

    // Tokens are nil (nullopt) until set.
    const std::optional<std::string>& authToken() const { return authToken_; }
    void setAuthToken(std::optional<std::string> token) { authToken_ = std::move(token); }
    const std::optional<std::string>& OAuthToken() const { return OAuthToken_; }
    void setOAuthToken(std::optional<std::string> token) { OAuthToken_ = std::move(token); }
    const std::optional<std::string>& OAuthTokenSecret() const { return OAuthTokenSecret_; }
    void setOAuthTokenSecret(std::optional<std::string> secret) { OAuthTokenSecret_ = std::move(secret); }

    const std::string& RESTAPIEndpoint() const { return RESTAPIEndpoint_; }
    void setRESTAPIEndpoint(std::string v) { RESTAPIEndpoint_ = std::move(v); }
    const std::string& photoSource() const { return photoSource_; }
    void setPhotoSource(std::string v) { photoSource_ = std::move(v); }
    const std::string& photoWebPageSource() const { return photoWebPageSource_; }
    void setPhotoWebPageSource(std::string v) { photoWebPageSource_ = std::move(v); }
    const std::string& authEndpoint() const { return authEndpoint_; }
    void setAuthEndpoint(std::string v) { authEndpoint_ = std::move(v); }
    const std::string& uploadEndpoint() const { return uploadEndpoint_; }
    void setUploadEndpoint(std::string v) { uploadEndpoint_ = std::move(v); }

    // The OAuth token endpoints and the authorisation page live beside authEndpoint.
    std::string requestTokenEndpoint() const { return authEndpoint_ + "request_token"; }
    std::string accessTokenEndpoint() const { return authEndpoint_ + "access_token"; }

    // "<OAuth base>authorize?oauth_token=T" (the token as given) and "&perms=P" for a non-empty permission.
    std::shared_ptr<NSURL> userAuthorizationURLWithRequestToken(const std::string& token,
                                                                const std::string& permission) const;
    std::shared_ptr<NSURL> photoSourceURLFromDictionary(const NSDictionary& photo, const std::string& size) const;
    std::shared_ptr<NSURL> photoWebPageURLFromDictionary(const NSDictionary& photo) const;
    // Legacy login: the frob is the "_text" of the answer's "frob" element.
    std::shared_ptr<NSURL> loginURLFromFrobDictionary(const NSDictionary& response, const std::string& permission) const;

    // Legacy signing: sorted [name, value] pairs with "api_key" (and "auth_token") added and "api_sig" last;
    // values escaped with "&" as well when useURIEscape, bare otherwise. The signature covers bare values.
    FLArgumentPairs signedArgumentComponentsFromArguments(const NSDictionary* arguments, bool useURIEscape) const;
    std::string signedQueryFromArguments(const NSDictionary* arguments) const;
    // OAuth 1.0 HMAC-SHA1: the arguments with every "oauth_" entry added, "oauth_signature" last.
    std::shared_ptr<NSDictionary> signedOAuthHTTPQueryArguments(const NSDictionary* arguments, const NSURL& baseURL,
                                                               const std::string& method) const;
    // baseURL + "?" + the signed entries in their dictionary order; null when that is no URL.
    std::shared_ptr<NSURL> oauthURLFromBaseURL(const NSURL& baseURL, const std::string& method,
                                               const NSDictionary* arguments) const;

    // Sources of the nonce (8 characters) and of the time in seconds since 1970; tests fix them.
    void setNonceSource(std::function<std::string()> source) { nonceSource_ = std::move(source); }
    void setClockSource(std::function<double()> source) { clockSource_ = std::move(source); }

    FLFlickrAPIContext(std::string key, std::string sharedSecret);

private:
    std::string key_, sharedSecret_;
    std::optional<std::string> authToken_, OAuthToken_, OAuthTokenSecret_;
    std::string RESTAPIEndpoint_, photoSource_, photoWebPageSource_, authEndpoint_, uploadEndpoint_;
    std::function<std::string()> nonceSource_;
    std::function<double()> clockSource_;
};
