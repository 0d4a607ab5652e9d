/*
 * Parses the URLs the sign-in flows send back to the app, checks a user-check answer and trims
 * addresses before they are logged. A Flickr callback is recognised by scheme and host and must
 * carry a token and a verifier in the query. An Instagram redirect carries its token in the
 * fragment and is accepted only when its state matches the one the caller expected. addressForLog
 * keeps scheme, host, port and path, and drops user info, query and fragment.
 */
#include "sharing/SignInCallbacks.h"

#include <Foundation/NSJSONSerialization.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <map>

namespace sharing {

namespace {

// "a=1&b=2" into its pairs, values as written; a later repeat of a name is ignored.
std::map<std::string, std::string> pairs(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    // The test is <= so the segment after a trailing '&' is still visited; that segment and an
    // empty text have no '=' and add nothing. For "a=1&b&c=" the result is a→1 and c→empty.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) out.emplace(pair.substr(0, eq), pair.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

}  // namespace

bool isFlickrCallback(const NSURL& url) { return url.scheme() == kSignInScheme && url.host() == "auth"; }

std::optional<FlickrCallback> flickrCallback(const NSURL& url) {
    if (!isFlickrCallback(url)) return std::nullopt;
    const auto p = pairs(url.query());
    auto token = p.find("oauth_token"), verifier = p.find("oauth_verifier");
    if (token == p.end() || verifier == p.end() || token->second.empty() || verifier->second.empty()) return std::nullopt;
    return FlickrCallback{token->second, verifier->second};
}

InstagramRedirect instagramRedirect(const NSURL& url, const std::string& expectedState) {
    InstagramRedirect r;
    if (url.scheme() != kSignInScheme || url.host() != "auth_ins") return r;
    const std::string& fragment = url.fragment();
    const std::string marker = "access_token=";
    const size_t at = fragment.find(marker);
    // The marker must open the fragment or follow an '&', so a longer name ending in access_token=
    // counts as a denial, not a token.
    if (at == std::string::npos || (at > 0 && fragment[at - 1] != '&')) {
        r.kind = InstagramRedirect::Denied;
        return r;
    }
    const size_t from = at + marker.size();
    const size_t to = fragment.find('&', from);
    r.token = fragment.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (r.token.empty()) {
        r.kind = InstagramRedirect::EmptyToken;
        return r;
    }
    const auto p = pairs(fragment);
    auto state = p.find("state");
    // An empty expected state never matches, and the token is cleared so that a mismatched
    // redirect hands no token back.
    if (expectedState.empty() || state == p.end() || state->second != expectedState) {
        r.kind = InstagramRedirect::WrongState;
        r.token.clear();
        return r;
    }
    r.kind = InstagramRedirect::Token;
    return r;
}

bool userCheckAnswerHasData(const NSData& body) {
    std::shared_ptr<NSError> error;
    const Value answer = NSJSONSerialization::JSONObjectWithData(body, 0, &error);
    auto object = answer.dictionary();
    // True only for a JSON object whose data key holds a non-nil value.
    return object && !object->objectForKey("data").isNil();
}

std::string addressForLog(const NSURL& url) {
    std::string out = url.scheme() + "://" + url.host();
    if (url.port()) out += ":" + std::to_string(*url.port());
    // The path as written: decoding it could bring back a "?" or "#" and whatever follows it.
    std::string rest = url.resourceSpecifier();
    rest.resize(std::min(rest.size(), rest.find_first_of("?#")));
    if (rest.rfind("//", 0) == 0) rest = rest.find('/', 2) == std::string::npos ? "" : rest.substr(rest.find('/', 2));
    return out + rest;
}

std::string addressForLog(const std::string& text) {
    if (auto url = NSURL::URLWithString(text)) return addressForLog(*url);
    // Not a URL: keep only what comes before any query or fragment.
    return text.substr(0, text.find_first_of("?#"));
}

}  // namespace sharing
