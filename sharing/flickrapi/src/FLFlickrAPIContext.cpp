/*
 * Holds one API key and shared secret plus the service endpoints, and turns argument dictionaries
 * into signed requests in two schemes. In the legacy scheme, an MD5 hex of the secret followed by
 * every sorted name and value becomes an api_sig argument. In OAuth 1.0 with HMAC-SHA1, a nonce,
 * timestamp, consumer key and token are added, and a signature over the method, URL and sorted
 * escaped arguments is stored as oauth_signature. Free helpers supply the hashing, escaping, UUIDs
 * and query-string parsing that both schemes and the request class rely on. The const URL builders
 * for photos, photo pages and authorization read only the fields held by the context.
 */
#include "flickrapi/FLFlickrAPIContext.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "CommonCrypto/CommonDigest.h"
#include "Foundation/Clock.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUUID.h"

// Characters escaped on top of the base escaping for OAuth values and the signature base string,
// so reserved punctuation is always percent-encoded there.
const char* const kFLOAuthEscapeCharacters = "`~!@#$^&*()=+[]\\{}|;':\",/<>?";

const char* const FLServiceEndpoints::RESTAPIEndpoint = "https://api.flickr.com/services/rest/";
const char* const FLServiceEndpoints::photoSource = "https://static.flickr.com/";
const char* const FLServiceEndpoints::photoWebPageSource = "https://www.flickr.com/photos/";
const char* const FLServiceEndpoints::authEndpoint = "https://www.flickr.com/services/oauth/";
const char* const FLServiceEndpoints::uploadEndpoint = "https://up.flickr.com/services/upload/";

namespace {

// Lower-case hex with the high nibble first: the byte 0xA7 becomes "a7", so n bytes give 2n
// characters.
std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Sizes the buffer for the padded encoding, 4 characters per started group of 3 bytes, then trims
// it to the count the encoder reports. A 20-byte digest gives 28 characters, and a negative count
// leaves an empty string.
std::string base64(const unsigned char* bytes, size_t n) {
    std::string out(4 * ((n + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
    out.resize(static_cast<size_t>(std::max(written, 0)));
    return out;
}

// Escapes with the OAuth set. It is used on each argument value and again on the joined argument
// string inside the signature base.
std::string E(const std::string& text) { return FLPercentEscapeString(text, kFLOAuthEscapeCharacters); }

// True only for an engaged optional holding at least one character, so an empty token counts as
// absent.
bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

// Hex of the MD5 digest of the raw bytes, used for the legacy api_sig.
std::string FLMD5HexOfString(const std::string& text) {
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5(text.data(), static_cast<CC_LONG>(text.size()), digest);
    return hex(digest, sizeof digest);
}

std::string FLPercentEscapeString(const std::string& text, const std::string& extraCharacters) {
    return CFURLCreateStringByAddingPercentEscapes(text, "", extraCharacters);
}

std::string FLNewUUIDString() { return CFUUIDCreateString(); }

std::shared_ptr<NSData> FLSHA1OfData(const NSData& data) {
    unsigned char digest[CC_SHA1_DIGEST_LENGTH];
    CC_SHA1(data.bytes(), static_cast<CC_LONG>(data.length()), digest);
    return NSData::dataWithBytes(digest, sizeof digest);
}

std::string FLHMACSHA1Base64(const std::string& key, const std::string& message) {
    // RFC 2104 over SHA-1: a key longer than the 64-byte block is hashed first, then zero-padded.
    constexpr size_t kBlock = 64;
    unsigned char block[kBlock] = {};
    if (key.size() > kBlock)
        CC_SHA1(key.data(), static_cast<CC_LONG>(key.size()), block);
    else
        std::memcpy(block, key.data(), key.size());

    // The platform digest is one-shot, so each pass hashes one buffer: pad then payload.
    std::string innerText(kBlock + message.size(), '\0');
    // Sized for the outer pad followed by the 20-byte inner digest, which the first hash writes
    // straight into place at offset 64.
    std::string outerText(kBlock + CC_SHA1_DIGEST_LENGTH, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        // Both pads are the key block XORed with the HMAC constants. Bytes past a short key stay
        // zero, so in the pads they become the constants themselves.
        innerText[i] = static_cast<char>(block[i] ^ 0x36);
        outerText[i] = static_cast<char>(block[i] ^ 0x5C);
    }
    std::memcpy(innerText.data() + kBlock, message.data(), message.size());
    CC_SHA1(innerText.data(), static_cast<CC_LONG>(innerText.size()),
            reinterpret_cast<unsigned char*>(outerText.data() + kBlock));
    unsigned char digest[CC_SHA1_DIGEST_LENGTH];
    CC_SHA1(outerText.data(), static_cast<CC_LONG>(outerText.size()), digest);
    // The signature is the base64 of the 20-byte outer digest, 28 characters.
    return base64(digest, sizeof digest);
}

// Splits on & and then on =. An empty text, or any piece that does not split into exactly one name
// and one value (such as "a" or "a=b=c"), makes the whole result null rather than partial. Nothing
// is unescaped.
std::shared_ptr<NSDictionary> FLParseQueryString(const std::string& text) {
    if (text.empty()) return nullptr;
    auto result = NSDictionary::dictionary();
    for (const std::string& piece : NSString::componentsSeparatedByString(text, "&")) {
        auto parts = NSString::componentsSeparatedByString(piece, "=");
        if (parts.size() != 2) return nullptr;
        result->setObject(parts[1], parts[0]);
    }
    return result;
}

std::shared_ptr<FLFlickrAPIContext> FLFlickrAPIContext::initWithAPIKey(const std::string& key,
                                                                       const std::string& sharedSecret) {
    return std::make_shared<FLFlickrAPIContext>(key, sharedSecret);
}

// Endpoints start as the shared constants, and every URL builder below reads these copies.
FLFlickrAPIContext::FLFlickrAPIContext(std::string key, std::string sharedSecret)
    : key_(std::move(key)),
      sharedSecret_(std::move(sharedSecret)),
      RESTAPIEndpoint_(FLServiceEndpoints::RESTAPIEndpoint),
      photoSource_(FLServiceEndpoints::photoSource),
      photoWebPageSource_(FLServiceEndpoints::photoWebPageSource),
      authEndpoint_(FLServiceEndpoints::authEndpoint),
      uploadEndpoint_(FLServiceEndpoints::uploadEndpoint) {}

std::shared_ptr<NSURL> FLFlickrAPIContext::userAuthorizationURLWithRequestToken(const std::string& token,
                                                                                const std::string& permission) const {
    // The token is appended as given, without escaping, and perms is added only when a permission
    // is named.
    std::string url = authEndpoint_ + "authorize?oauth_token=" + token;
    if (!permission.empty()) url += "&perms=" + permission;
    return NSURL::URLWithString(url);
}

std::shared_ptr<NSURL> FLFlickrAPIContext::photoSourceURLFromDictionary(const NSDictionary& photo,
                                                                        const std::string& size) const {
    auto base = NSURL::URLWithString(photoSource_);
    if (!base) return nullptr;
    std::string host = base->host();
    std::string farm = photo["farm"].isNil() ? "" : photo["farm"].description();
    if (!farm.empty()) host = NSString::stringWithFormat("farm%@.%@", farm, host);
    std::string suffix = size.empty() ? "" : NSString::stringWithFormat("_%@", size);
    std::string path = NSString::stringWithFormat("/%@/%@_%@%@.%@", photo["server"].description(),
                                                  photo["id"].description(), photo["secret"].description(), suffix, "jpg");
    std::string authority = host;
    if (base->port()) authority += ":" + std::to_string(*base->port());
    return NSURL::URLWithString(base->scheme() + "://" + authority + path);
}

// Page URL is the page source followed by owner and id: owner "X" and id "456" give <source>X/456.
std::shared_ptr<NSURL> FLFlickrAPIContext::photoWebPageURLFromDictionary(const NSDictionary& photo) const {
    return NSURL::URLWithString(
        NSString::stringWithFormat("%@%@/%@", photoWebPageSource_, photo["owner"].description(), photo["id"].description()));
}

// Builds the legacy login URL. It takes the frob from the _text under frob in the response, or an
// empty string if missing, adds perms when given, and signs the query with the legacy scheme.
std::shared_ptr<NSURL> FLFlickrAPIContext::loginURLFromFrobDictionary(const NSDictionary& response,
                                                                      const std::string& permission) const {
    Value frob = response["frob"]["_text"];
    auto arguments = NSDictionary::with({{"frob", frob.isNil() ? "" : frob.description()}});
    if (!permission.empty()) arguments->setObject(permission, "perms");
    return NSURL::URLWithString(NSString::stringWithFormat("%@?%@", authEndpoint_, signedQueryFromArguments(arguments.get())));
}

// Adds api_key and auth_token when present, sorts the names, and signs the secret followed by each
// name and its unescaped value. Example: secret "s" with arguments b=2 and a=1 and an empty key
// gives the MD5 hex of "sa1b2". Escaping, when asked, touches only the returned values and never
// the signed text. api_sig is appended last and is not escaped.
FLArgumentPairs FLFlickrAPIContext::signedArgumentComponentsFromArguments(const NSDictionary* arguments,
                                                                         bool useURIEscape) const {
    auto all = arguments ? arguments->mutableCopy() : NSDictionary::dictionary();
    if (!key_.empty()) all->setObject(key_, "api_key");
    if (nonEmpty(authToken_)) all->setObject(*authToken_, "auth_token");

    std::string signature = sharedSecret_;
    auto keys = all->allKeys();
    std::sort(keys.begin(), keys.end());  // byte order: the code-unit order of compare: for these names
    FLArgumentPairs pairs;
    for (const std::string& k : keys) {
        std::string value = (*all)[k].description();
        signature += k + value;
        pairs.emplace_back(k, useURIEscape ? FLPercentEscapeString(value, "&") : value);
    }
    pairs.emplace_back("api_sig", FLMD5HexOfString(signature));
    return pairs;
}

// Joins the escaped pairs as name=value with &. The names themselves are not escaped.
std::string FLFlickrAPIContext::signedQueryFromArguments(const NSDictionary* arguments) const {
    std::vector<std::string> parts;
    for (const auto& [k, v] : signedArgumentComponentsFromArguments(arguments, true)) parts.push_back(k + "=" + v);
    return NSString::componentsJoinedByString(parts, "&");
}

// Copies the arguments and adds the OAuth fields. An oauth_token the caller passes is kept, as the
// access-token exchange does with the request token; otherwise the context's token is added. The
// signing key is the secret, then &, then the token secret, or only the secret and & when no token
// secret is held. The signature is added after signing, so it is never part of its own base
// string.
std::shared_ptr<NSDictionary> FLFlickrAPIContext::signedOAuthHTTPQueryArguments(const NSDictionary* arguments,
                                                                               const NSURL& baseURL,
                                                                               const std::string& method) const {
    auto all = arguments ? arguments->mutableCopy() : NSDictionary::dictionary();
    // Nonce is the injected source's value or the first 8 characters of a new UUID. The timestamp
    // is whole seconds, truncated and floored at 0, so 12.9 becomes "12".
    all->setObject(nonceSource_ ? nonceSource_() : FLNewUUIDString().substr(0, 8), "oauth_nonce");
    double now = clockSource_ ? clockSource_() : vb::Clock::now();
    all->setObject(NSString::stringWithFormat("%lu", static_cast<unsigned long>(std::max(0.0, std::trunc(now)))),
                   "oauth_timestamp");
    all->setObject("1.0", "oauth_version");
    all->setObject("HMAC-SHA1", "oauth_signature_method");
    all->setObject(key_, "oauth_consumer_key");
    if (!all->containsKey("oauth_token") && OAuthToken_) all->setObject(*OAuthToken_, "oauth_token");

    std::string signingKey = OAuthTokenSecret_ ? NSString::stringWithFormat("%@&%@", sharedSecret_, *OAuthTokenSecret_)
                                               : NSString::stringWithFormat("%@&", sharedSecret_);
    auto keys = all->allKeys();
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> parts;
    for (const std::string& k : keys) parts.push_back(k + "=" + E((*all)[k].description()));
    // Each value is escaped, the name-sorted pairs are joined, and the joined string is escaped
    // again before forming method&URL&params.
    std::string base = method + "&" + E(baseURL.absoluteString()) + "&" + E(NSString::componentsJoinedByString(parts, "&"));
    all->setObject(FLHMACSHA1Base64(signingKey, base), "oauth_signature");
    return all;
}

// Sends every signed field, the signature included, as query arguments in the dictionary's own
// order. Only the values are escaped.
std::shared_ptr<NSURL> FLFlickrAPIContext::oauthURLFromBaseURL(const NSURL& baseURL, const std::string& method,
                                                              const NSDictionary* arguments) const {
    auto signed_ = signedOAuthHTTPQueryArguments(arguments, baseURL, method);
    std::vector<std::string> parts;
    for (const auto& [k, v] : *signed_) parts.push_back(k + "=" + E(v.description()));
    return NSURL::URLWithString(baseURL.absoluteString() + "?" + NSString::componentsJoinedByString(parts, "&"));
}
