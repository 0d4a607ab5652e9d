/*
 * Tries one way of starting authorization per strategy and returns false whenever that way's
 * preconditions fail, so a caller can try strategies in turn until one returns true. The
 * system-account strategy uses the system account store, while the Facebook-app, Safari and
 * login-dialog strategies first write client state into the params' web parameters through
 * addClientState. The app-switching strategy runs the Facebook-app strategy and then the Safari
 * strategy, and stores the name of the one that succeeded under a mutex so methodName can report
 * it. Some strategies attach logger extras for the next event before deciding.
 */
#include "facebook/FBSessionLoginStrategy.h"

#include "facebook/FBSessionUtility.h"
#include "facebook/FBUtility.h"

namespace {

// Puts the client state naming this method and the run's logger into the web parameters.
void addClientState(const FBSessionLoginStrategy& strategy, const std::shared_ptr<FBSessionLoginStrategyParams>& params,
                    const std::shared_ptr<FBSession>& session, const std::shared_ptr<FBSessionAuthLogger>& logger) {
    // The logger ID falls back to an empty string when no logger is given, so the state always
    // carries both keys; strategy.methodName() gives the name of the strategy object passed in, so
    // nested calls record their own name.
    auto state = NSDictionary::with({{FBSessionAuthLoggerParamAuthMethodKey, strategy.methodName()},
                                     {FBSessionAuthLoggerParamIDKey, logger ? logger->ID() : std::string()}});
    params->webParams()->setObject(session->jsonClientStateWithDictionary(state), FBLoginUXClientState);
}

}  // namespace

bool FBSessionSystemLoginStategy::tryPerformAuthorizeWithParams(
    const std::shared_ptr<FBSessionLoginStrategyParams>& params, const std::shared_ptr<FBSession>& session,
    const std::shared_ptr<FBSessionAuthLogger>& logger) {
    // Availability is logged before any early return, so the extra is attached even when this
    // strategy declines.
    const bool available = FBUtility::isSystemAccountStoreAvailable();
    if (logger) logger->addExtrasForNextEvent(NSDictionary::with({{"systemAccountStoreAvailable", available}}));
    if (!params->tryIntegratedAuth()) return false;
    // A reauthorization is taken here only if the session was logged in through the system
    // account; otherwise it falls through to the next strategy.
    if (params->isReauthorize()) {
        if (session->loginType() != FBSessionLoginTypeSystemAccount || !available) return false;
    } else if (!available) {
        return false;
    }
    // Returns true once the request is handed to the session, whatever the outcome of that call.
    session->authorizeUsingSystemAccountStore(params->permissions(), params->defaultAudience(),
                                              params->isReauthorize());
    return true;
}

bool FBSessionFacebookAppWebLoginStategy::tryPerformAuthorizeWithParams(
    const std::shared_ptr<FBSessionLoginStrategyParams>& params, const std::shared_ptr<FBSession>& session,
    const std::shared_ptr<FBSessionAuthLogger>& logger) {
    if (!params->tryFBAppAuth()) return false;
    addClientState(*this, params, session, logger);
    // The result is whatever the session reports for the Facebook-app attempt; false lets the
    // caller move on.
    return session->authorizeUsingFacebookApplication(params->webParams());
}

bool FBSessionSafariLoginStategy::tryPerformAuthorizeWithParams(
    const std::shared_ptr<FBSessionLoginStrategyParams>& params, const std::shared_ptr<FBSession>& session,
    const std::shared_ptr<FBSessionAuthLogger>& logger) {
    if (!params->trySafariAuth()) return false;
    addClientState(*this, params, session, logger);
    return session->authorizeUsingSafari(params->webParams());
}

bool FBSessionAppSwitchingLoginStategy::tryPerformAuthorizeWithParams(
    const std::shared_ptr<FBSessionLoginStrategyParams>& params, const std::shared_ptr<FBSession>& session,
    const std::shared_ptr<FBSessionAuthLogger>& logger) {
    const bool multitasking = FBUtility::isMultitaskingSupported();
    const bool registered = session->isURLSchemeRegistered();
    if (logger)
        logger->addExtrasForNextEvent(
            NSDictionary::with({{"isMultitaskingSupported", multitasking}, {"isURLSchemeRegistered", registered}}));
    // Switching apps needs both multitasking and a registered URL scheme to return to this app, so
    // either missing declines.
    if (!multitasking || !registered) return false;

    // The Facebook app is tried before Safari. Each attempt rewrites the client state with its own
    // method name, so a Safari success overwrites what the app attempt wrote.
    FBSessionFacebookAppWebLoginStategy app;
    FBSessionSafariLoginStategy safari;
    for (FBSessionLoginStrategy* strategy :
         {static_cast<FBSessionLoginStrategy*>(&app), static_cast<FBSessionLoginStrategy*>(&safari)}) {
        if (strategy->tryPerformAuthorizeWithParams(params, session, logger)) {
            // methodName_ is written under mutex_, and methodName reads it under the same lock.
            std::lock_guard lock(mutex_);
            methodName_ = strategy->methodName();
            return true;
        }
    }
    // Neither nested strategy succeeded, so the login type expected by a pending open-URL callback
    // is reset to none.
    session->setLoginTypeOfPendingOpenUrlCallback(FBSessionLoginTypeNone);
    return false;
}

std::string FBSessionAppSwitchingLoginStategy::methodName() const {
    std::lock_guard lock(mutex_);
    return methodName_;
}

bool FBSessionInlineWebViewLoginStategy::tryPerformAuthorizeWithParams(
    const std::shared_ptr<FBSessionLoginStrategyParams>& params, const std::shared_ptr<FBSession>& session,
    const std::shared_ptr<FBSessionAuthLogger>& logger) {
    // The login dialog is used only when the params allow a fallback.
    if (!params->tryFallback()) return false;
    addClientState(*this, params, session, logger);
    return session->authorizeUsingLoginDialog(params->webParams());
}
