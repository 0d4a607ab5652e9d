// The sign-in answers the sharers read from outside: the photo site's callback after its authorisation
// page, the photo-sharing application's redirect carrying its token, and its user check's answer.
//
//   auto cb = sharing::flickrCallback(*url);            // nullopt: not "ridezadevazevavav://auth"
//   auto r = sharing::instagramRedirect(*url, state);   // r.kind == InstagramRedirect::Token: r.token
//   std::string logged = sharing::addressForLog(*url);  // query and fragment dropped
#pragma once

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>

#include <optional>
#include <string>

namespace sharing {

inline constexpr const char* kSignInScheme = "ridezadevazevavav";
inline constexpr const char* kFlickrCallbackURL = "ridezadevazevavav://auth";
inline constexpr const char* kInstagramRedirectURI = "ridezadevazevavav://auth_ins";

struct FlickrCallback {
    std::string token, verifier;  // as sent (still percent-encoded, as the site issued the token)
};
// True for the application's photo-site callback address (scheme and host), whatever its query.
bool isFlickrCallback(const NSURL& url);
// Its "oauth_token" and "oauth_verifier"; nullopt when url is not the callback or either is missing or empty.
std::optional<FlickrCallback> flickrCallback(const NSURL& url);

struct InstagramRedirect {
    enum Kind {
        NotRedirect,  // another address (its scheme or host differ)
        Denied,       // no "access_token=": the person refused
        EmptyToken,   // "access_token=" with nothing before the next "&"
        WrongState,   // the sign-in's state is missing or another
        Token,
    } kind = NotRedirect;
    std::string token;
};
// The redirect to "ridezadevazevavav://auth_ins" with the token in the fragment ("#access_token=T&...");
// the token is the text after "access_token=" up to the first "&". It counts only with the "state" the
// sign-in sent.
InstagramRedirect instagramRedirect(const NSURL& url, const std::string& expectedState);

// True when the user check's answer is a JSON object with a "data" entry.
bool userCheckAnswerHasData(const NSData& body);

// scheme://host[:port]/path of url, without its query, fragment or user part, for log lines.
std::string addressForLog(const NSURL& url);
std::string addressForLog(const std::string& text);

}  // namespace sharing
