/*
 * Records one login run as implicit app events that all share one run ID: a start event, a start
 * and a completion event for each login method, and a final completion event. Each event begins as
 * a fresh parameter set from newEventParameters, holding the ID, a timestamp and the current auth
 * method. The overload that takes a result then adds the result and the error details. Extras
 * queued by addExtrasForNextEvent, and any inner-error details, gather in extras_. They are
 * JSON-encoded into the next event that is actually sent and then cleared. logStartAuthMethod sets
 * the method name that later events carry, until logEndAuthMethodWithResult clears it.
 */
#include "facebook/FBSessionAuthLogger.h"

#include <cmath>

#include "facebook/FBAppEvents.h"
#include "facebook/FBError.h"
#include "facebook/FBUtility.h"

namespace {

// The error's own message: its server text, else the login-failure reason.
Value messageOf(const NSError& error) {
    // An error without userInfo yields an empty Value, so callers leave the "" placeholder in
    // place.
    const auto& info = error.userInfo();
    if (!info) return Value();
    // The server's "error_message" wins over the login-failed reason when both are present.
    if (Value message = info->objectForKey("error_message")) return message;
    return info->objectForKey(FBErrorLoginFailedReason);
}

// The code the server gave, else the error's own code, as text.
Value codeOf(const NSError& error) {
    if (error.userInfo())
        if (Value original = error.userInfo()->objectForKey(FBErrorLoginFailedOriginalErrorCode)) return original;
    // Falls back to the numeric code as decimal text, e.g. code 5 becomes "5".
    return std::to_string(error.code());
}

}  // namespace

std::shared_ptr<FBSessionAuthLogger> FBSessionAuthLogger::initWithSession(const std::shared_ptr<FBSession>& session) {
    return initWithSession(session, std::nullopt, std::nullopt);
}

std::shared_ptr<FBSessionAuthLogger> FBSessionAuthLogger::initWithSession(const std::shared_ptr<FBSession>& session,
                                                                          const std::optional<std::string>& ID,
                                                                          const std::optional<std::string>& authMethod) {
    auto logger = std::make_shared<FBSessionAuthLogger>();
    logger->session_ = session;
    // A caller-supplied ID lets a logger rebuilt from an answer's client state continue the same
    // run's ID. Without one, a new UUID starts a new run.
    logger->ID_ = ID ? *ID : FBUtility::newUUIDString();
    logger->authMethod_ = authMethod;
    return logger;
}

void FBSessionAuthLogger::logStartAuth() { logEvent(FBSessionAuthLoggerEventLoginStart, newEventParameters()); }

void FBSessionAuthLogger::logStartAuthMethod(const std::string& authMethodName) {
    // Stays set, and appears in every event, until logEndAuthMethodWithResult resets it.
    authMethod_ = authMethodName;
    logEvent(FBSessionAuthLoggerEventLoginMethodStart, newEventParameters());
}

void FBSessionAuthLogger::logEndAuthMethodWithResult(const std::string& result, const std::shared_ptr<NSError>& error) {
    logEvent(FBSessionAuthLoggerEventLoginMethodComplete, result, error);
    // The reset comes after logging so that the completion event still names the method.
    authMethod_.reset();
}

void FBSessionAuthLogger::logEndAuthWithResult(const std::string& result, const std::shared_ptr<NSError>& error) {
    logEvent(FBSessionAuthLoggerEventLoginComplete, result, error);
}

void FBSessionAuthLogger::addExtrasForNextEvent(const std::shared_ptr<NSDictionary>& extras) {
    // A null dictionary is ignored. Keys already queued are overwritten by same-named ones.
    if (extras) extras_->addEntriesFromDictionary(*extras);
}

std::shared_ptr<NSDictionary> FBSessionAuthLogger::newEventParameters() const {
    // Milliseconds since the epoch, rounded, e.g. 12.3456 s gives 12346.
    const long long now = std::llround(NSDate::date().timeIntervalSince1970() * 1000.0);
    // Every key is present, with "" placeholders, so each event has the same shape. Later steps
    // overwrite only what they know.
    return NSDictionary::with({{FBSessionAuthLoggerParamIDKey, ID_},
                               {FBSessionAuthLoggerParamTimestampKey, now},
                               {FBSessionAuthLoggerParamResultKey, ""},
                               {FBSessionAuthLoggerParamAuthMethodKey, authMethod_.value_or("")},
                               {FBSessionAuthLoggerParamErrorCodeKey, ""},
                               {FBSessionAuthLoggerParamErrorMessageKey, ""},
                               {FBSessionAuthLoggerParamExtrasKey, ""}});
}

void FBSessionAuthLogger::logEvent(const std::string& eventName, const std::string& result,
                                   const std::shared_ptr<NSError>& error) {
    auto params = newEventParameters();
    params->setObject(result, FBSessionAuthLoggerParamResultKey);
    // Only SDK-domain errors get a message, a server code and inner-error extras. An error from
    // any other domain records just its numeric code.
    if (error && error->domain() == FacebookSDKDomain) {
        if (Value message = messageOf(*error)) params->setObject(message, FBSessionAuthLoggerParamErrorMessageKey);
        params->setObject(codeOf(*error), FBSessionAuthLoggerParamErrorCodeKey);
        auto inner = error->userInfo() ? error->userInfo()->objectForKey(FBErrorInnerErrorKey).objectAs<NSError>()
                                       : nullptr;
        if (inner) {
            // Inner details go into extras_ rather than params, so the logEvent call below encodes
            // them into this same event.
            if (Value message = messageOf(*inner)) extras_->setObject(message, FBSessionAuthLoggerExtrasInnerErrorMessage);
            extras_->setObject(codeOf(*inner), FBSessionAuthLoggerExtrasInnerErrorCode);
        } else {
            // "0" is recorded as the inner code when the SDK error carries no inner NSError.
            extras_->setObject("0", FBSessionAuthLoggerExtrasInnerErrorCode);
        }
    } else if (error) {
        params->setObject(error->code(), FBSessionAuthLoggerParamErrorCodeKey);
    }
    logEvent(eventName, params);
}

void FBSessionAuthLogger::logEvent(const std::string& eventName, const std::shared_ptr<NSDictionary>& params) {
    auto session = session_.lock();
    // Returning here also skips the clear below, so queued extras wait for a later event.
    if (!session || ID_.empty()) return;
    // If encoding fails, the "" placeholder from newEventParameters stays.
    if (auto json = FBUtility::simpleJSONEncode(extras_)) params->setObject(*json, FBSessionAuthLoggerParamExtrasKey);
    // Cleared after each sent event, so extras apply to exactly one event.
    extras_->removeAllObjects();
    FBAppEvents::logImplicitEvent(eventName, std::nullopt, params, session);
}
