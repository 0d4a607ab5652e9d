// Login answers as they reach a session: a URL handed to the application ("fb<appid>://authorize...") or a
// redirect seen by the login dialog ("fbconnect://success#..."). Nothing may crash, and a session that
// ends open holds a plain-text token.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "Foundation/NSLog.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBLoginDialog.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSessionUtility.h"
#include "facebook/FBSettings.h"

namespace {

bool isPlain(const std::string& token) {
    for (unsigned char c : token)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~' && c != '|') return false;
    return !token.empty();
}

void checkOutcome(const FBSession& session) {
    if (session.isOpen() && (!session.accessToken() || !isPlain(*session.accessToken()))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool setUp = [] {
        FBSettings::setLoggingBehavior(std::set<std::string>{});
        vb::setLogSink([](const std::string&) {});
        FBSettings::setDefaultAppID("555");
        FBSettings::setShouldAutoPublishInstall(false);
        return true;
    }();
    (void)setUp;
    const std::string text(reinterpret_cast<const char*>(data), size);

    for (const char* needle : {"access_token=", "expires_in=", "error_code=", "error_msg="})
        FBDialog::getStringFromUrl(text, needle);

    auto url = NSURL::URLWithString(text);
    if (!url) return 0;
    const auto cache = FBSessionTokenCachingStrategy::nullCacheInstance();

    // An answer through the application's URL, as a session waiting for the Facebook application reads it.
    if (auto params = FBSessionUtility::queryParamsFromLoginURL(url, "555", std::nullopt)) {
        auto session = FBSession::initWithAppID("555", nullptr, "", cache);
        session->transitionToState(FBSessionStateCreatedOpening, nullptr, false);
        const Value token = params->objectForKey("access_token");
        session->handleAuthorizationCallbacks(
            token.string() ? std::optional<std::string>(*token.string()) : std::nullopt, params,
            FBSessionLoginTypeFacebookApp);
        checkOutcome(*session);
        session->handleOpenURL(url);  // no login pending: refused
    }

    // A redirect seen by the login dialog, reported to a waiting session.
    auto session = FBSession::initWithAppID("555", nullptr, "", cache);
    session->transitionToState(FBSessionStateCreatedOpening, nullptr, false);
    auto dialog = FBLoginDialog::initWithURL("http://127.0.0.1:9/dialog/oauth", nullptr, session);
    dialog->shouldStartLoadWithRequest(*dialog->webView(), NSURLRequest::requestWithURL(url),
                                       UIWebViewNavigationTypeOther);
    checkOutcome(*session);
    FBAppEvents::takeRecordedImplicitEventsForTesting();
    return 0;
}
