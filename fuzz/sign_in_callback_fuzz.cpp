// The sign-in answers the sharers read: the photo site's callback address, the photo-sharing service's
// redirect with its token, the user check's JSON answer, and the log form of any address. The first
// line of the input is the address, the rest the answer body.
#include <Foundation/Foundation.h>

#include <cstdint>
#include <cstdlib>

#include "sharing/SignInCallbacks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string address = input.substr(0, newline);
    const std::string body = newline == std::string::npos ? "" : input.substr(newline + 1);

    const std::string logged = sharing::addressForLog(address);
    if (logged.find('?') != std::string::npos || logged.find('#') != std::string::npos) std::abort();
    if (auto url = NSURL::URLWithString(address)) {
        if (auto cb = sharing::flickrCallback(*url); cb && (cb->token.empty() || cb->verifier.empty())) std::abort();
        const auto r = sharing::instagramRedirect(*url, "S1");
        // A token is taken only with this sign-in's state, and is never empty.
        if (r.kind == sharing::InstagramRedirect::Token && (r.token.empty() || url->fragment().find("state=S1") == std::string::npos))
            std::abort();
        if (r.kind != sharing::InstagramRedirect::Token && !r.token.empty()) std::abort();
    }
    sharing::userCheckAnswerHasData(*NSData::dataWithBytes(body.data(), body.size()));
    return 0;
}
