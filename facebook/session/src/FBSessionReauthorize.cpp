// How an open session keeps its token useful: more permissions (reauthorisation, validated against the
// service), repair after a rejected token, and the extension and permission refresh that ride along with
// ordinary requests.
#include "Foundation/NSException.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequest.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBSession.h"
#include "facebook/FBSessionAuthLogger.h"
#include "facebook/FBSessionTokenCachingStrategy.h"
#include "facebook/FBSessionUtility.h"
#include "facebook/FBSettings.h"

namespace {

// Exception reasons for reauthorizing a closed session and for overlapping reauthorizations; the
// third text is logged when a repair takes over a pending reauthorization.
constexpr const char* kNotOpenReason =
    "FBSession: an attempt was made reauthorize permissions on an unopened session";
constexpr const char* kPendingReason =
    "FBSession: It is not valid to reauthorize while a previous reauthorize call has not yet completed.";
constexpr const char* kRepairReplacesReason =
    "Warning: a session is being reconnected while there might have been an existing reauthorization in progress. "
    "The pre-existing reauthorization will be ignored.";

// An extension or permission refresh is considered at most this often...
constexpr double kAttemptInterval = 3600;
// ...and only for what was last read longer ago than this.
constexpr double kRefreshAge = 86400;

// Error code passed to a repair caller when another repair is already running.
constexpr NSInteger kRepairRunningCode = 13;

// A missing date counts as the distant past, so the interval is very large and passes any age
// threshold.
double secondsSince(const std::optional<NSDate>& date, const NSDate& now) {
    return now.timeIntervalSinceDate(date.value_or(NSDate::distantPast()));
}

// Yields nullopt both for a null dictionary and for a value that is not a string.
std::optional<std::string> stringParam(const std::shared_ptr<NSDictionary>& params, const char* key) {
    if (!params) return std::nullopt;
    const Value v = params->objectForKey(key);
    if (!v.string()) return std::nullopt;
    return *v.string();
}

}  // namespace

// ---- Reauthorisation

void FBSession::requestNewReadPermissions(const std::shared_ptr<NSArray>& readPermissions,
                                          FBSessionRequestPermissionResultHandler handler) {
    // Read permissions use the session's current login behavior and no default audience.
    reauthorizeWithPermissions(readPermissions, true, loginBehavior_, FBSessionDefaultAudienceNone, std::move(handler));
}

void FBSession::requestNewPublishPermissions(const std::shared_ptr<NSArray>& writePermissions,
                                             FBSessionDefaultAudience defaultAudience,
                                             FBSessionRequestPermissionResultHandler handler) {
    reauthorizeWithPermissions(writePermissions, false, loginBehavior_, defaultAudience, std::move(handler));
}

// This overload always treats the permissions as publish permissions with no default audience.
void FBSession::reauthorizeWithPermissions(const std::shared_ptr<NSArray>& permissions, FBSessionLoginBehavior behavior,
                                           FBSessionRequestPermissionResultHandler handler) {
    reauthorizeWithPermissions(permissions, false, behavior, FBSessionDefaultAudienceNone, std::move(handler));
}

// Forwards to requestNewReadPermissions.
void FBSession::reauthorizeWithReadPermissions(const std::shared_ptr<NSArray>& readPermissions,
                                               FBSessionRequestPermissionResultHandler handler) {
    requestNewReadPermissions(readPermissions, std::move(handler));
}

// Forwards to requestNewPublishPermissions.
void FBSession::reauthorizeWithPublishPermissions(const std::shared_ptr<NSArray>& writePermissions,
                                                  FBSessionDefaultAudience defaultAudience,
                                                  FBSessionRequestPermissionResultHandler handler) {
    requestNewPublishPermissions(writePermissions, defaultAudience, std::move(handler));
}

void FBSession::reauthorizeWithPermissions(const std::shared_ptr<NSArray>& permissions, bool isRead,
                                           FBSessionLoginBehavior behavior, FBSessionDefaultAudience defaultAudience,
                                           FBSessionRequestPermissionResultHandler handler) {
    // Checks run in order: thread, open state, no pending reauthorization, then permission
    // validation; each failure throws before any state is changed.
    checkThreadAffinity();
    if (!isOpen()) throw NSException(FBInvalidOperationException, kNotOpenReason);
    if (reauthorizeHandler_) throw NSException(FBInvalidOperationException, kPendingReason);
    FBSessionUtility::validateRequestForPermissions(permissions, defaultAudience,
                                                    behavior == FBSessionLoginBehaviorSystemAccountFirst, isRead);
    // A handler that is empty still marks the reauthorisation as pending.
    reauthorizeHandler_ = handler ? std::move(handler)
                                  : [](const std::shared_ptr<FBSession>&, const std::shared_ptr<NSError>&) {};
    // The final true marks the authorization as a reauthorization.
    authorizeWithPermissions(permissions, behavior, defaultAudience, true);
}

// A non-empty token goes to validation. Otherwise the error comes from an inner NSError if
// present, else from error_message, else the case counts as user cancellation. The method always
// returns true.
bool FBSession::handleReauthorize(const std::shared_ptr<NSDictionary>& params,
                                  const std::optional<std::string>& accessToken) {
    if (accessToken && !accessToken->empty()) {
        validateReauthorizedAccessToken(*accessToken, FBSessionUtility::expirationDateFromResponseParams(params));
        return true;
    }
    // A missing or non-string error_code becomes an empty code.
    const std::string code = stringParam(params, "error_code").value_or("");
    const Value innerValue = params ? params->objectForKey("inner_error_object") : Value();
    std::shared_ptr<NSError> error;
    std::string result = FBSessionAuthLoggerResultError;
    if (auto inner = std::dynamic_pointer_cast<NSError>(innerValue.object())) {
        error = errorLoginFailedWithReason(FBErrorLoginFailedReasonOtherError, code, inner);
    } else if (auto message = stringParam(params, "error_message")) {
        error = errorLoginFailedWithReason(FBErrorLoginFailedReasonOtherError, code, nullptr, *message);
    } else {
        error = errorLoginFailedWithReason(FBErrorReauthorizeFailedReasonUserCancelled, "", nullptr);
        result = FBSessionAuthLoggerResultCancelled;
    }
    // Repair state is cleared before the handler runs, so the handler sees no repair in progress.
    isRepairing_ = false;
    if (authLogger_) authLogger_->logEndAuthMethodWithResult(result, error);
    // The true flag makes permissions that were requested but not granted count as declined.
    callReauthorizeHandlerAndClearState(error, true);
    return true;
}

// A repair skips validation and keeps the current permissions. Otherwise three requests check that
// the new token belongs to the same user, and the last answer to arrive decides the outcome.
void FBSession::validateReauthorizedAccessToken(const std::string& accessToken, const NSDate& expirationDate) {
    if (isRepairing_) {
        isRepairing_ = false;
        completeReauthorizeWithAccessToken(accessToken, expirationDate, permissions(), declinedPermissions());
        return;
    }

    // What the three answers leave for the last of them to judge.
    struct Check {
        // Counts down once per answer, so only the third callback acts, whatever order the answers
        // arrive in.
        int pending = 3;
        std::vector<std::string> userIDs;
        std::shared_ptr<NSDictionary> permissions;
        std::shared_ptr<NSError> failure;
    };
    auto check = std::make_shared<Check>();
    auto self = this->self<FBSession>();
    auto step = [self, check, accessToken, expirationDate](bool isUser, const Value& result,
                                                            const std::shared_ptr<NSError>& error) {
        // Only the first error is kept.
        if (error && !check->failure) check->failure = error;
        if (isUser) {
            // Only string ids are collected, so an answer without one leaves fewer than two ids
            // and ends in the wrong-user branch.
            if (const Value id = result["id"]; id.string()) check->userIDs.push_back(*id.string());
        } else {
            check->permissions = result.dictionary();
        }
        // Earlier answers only record their data and return.
        if (--check->pending > 0) return;
        // A close meanwhile has already finished the reauthorisation.
        if (!self->isOpen()) return;
        if (check->failure) {
            // Without both answers nothing is known about the user: the cause is the caller's error.
            if (self->authLogger_) self->authLogger_->logEndAuthMethodWithResult(FBSessionAuthLoggerResultError,
                                                                                 check->failure);
            self->callReauthorizeHandlerAndClearState(check->failure, false);
            return;
        }
        // Example: ids "5" and "5" complete the reauthorization; "5" and "6", or a single id, fail
        // with the wrong-user error.
        if (check->userIDs.size() == 2 && check->userIDs[0] == check->userIDs[1]) {
            auto granted = NSArray::array();
            auto declined = NSArray::array();
            // No list of all permissions is needed here, so nullptr is passed for it.
            FBSessionUtility::extractPermissionsFromResponse(check->permissions, nullptr, granted, declined);
            self->completeReauthorizeWithAccessToken(accessToken, expirationDate, granted, declined);
            return;
        }
        auto wrongUser = self->errorLoginFailedWithReason(FBErrorReauthorizeFailedReasonWrongUser, "", nullptr);
        if (self->authLogger_) self->authLogger_->logEndAuthMethodWithResult(FBSessionAuthLoggerResultError, wrongUser);
        self->callReauthorizeHandlerAndClearState(wrongUser, false);
    };
    // Builds a connection callback that tags its answer as a user or permissions answer.
    auto handler = [step](bool isUser) {
        return [step, isUser](const std::shared_ptr<FBRequestConnection>&, const Value& result,
                              const std::shared_ptr<NSError>& error) { step(isUser, result, error); };
    };

    auto connection = FBRequestConnection::init();
    // This "me" request uses the session's own token.
    auto heldUser = FBRequest::requestForGraphPath("me");
    heldUser->setSession(self);
    connection->addRequest(heldUser, handler(true));
    // No session is attached and the new token is passed explicitly, so this "me" answer
    // identifies the new token's user.
    connection->addRequest(
        FBRequest::initWithSession(nullptr, "me", NSDictionary::with({{"access_token", accessToken}}), std::nullopt),
        handler(true));
    connection->addRequest(FBRequest::initWithSession(self, "me/permissions"), handler(false));
    connection->start();
}

// Success is logged first. Declined permissions are derived from the requested reauth permissions,
// and the new record keeps the held user ID with both refresh dates set to now.
void FBSession::completeReauthorizeWithAccessToken(const std::string& accessToken, const NSDate& expirationDate,
                                                   const std::shared_ptr<NSArray>& permissions,
                                                   const std::shared_ptr<NSArray>& declinedPermissions) {
    if (authLogger_) authLogger_->logEndAuthMethodWithResult(FBSessionAuthLoggerResultSuccess, nullptr);
    auto declined =
        declinedPermissionsForRequestedPermissions(requestedReauthPermissions_, permissions, declinedPermissions);
    auto record = FBAccessTokenData::createTokenFromString(
        accessToken, permissions, declined, expirationDate, FBSessionLoginTypeNone, NSDate::date(), NSDate::date(),
        appID_, accessTokenData_ ? accessTokenData_->userID() : std::nullopt);
    // The session moves to the token-extended state before the handler runs, so the handler sees
    // the new token.
    transitionAndCallHandlerWithState(FBSessionStateOpenTokenExtended, nullptr, record, true);
    // False is passed because declined permissions were already computed for this record.
    callReauthorizeHandlerAndClearState(nullptr, false);
}

void FBSession::callReauthorizeHandlerAndClearState(const std::shared_ptr<NSError>& error,
                                                    bool updateDeclinedPermissions) {
    // The record is copied, updated, then swapped in and cached, so the held token data is
    // replaced rather than changed in place.
    if (updateDeclinedPermissions && accessTokenData_) {
        // What was asked for and not granted counts as declined from now on.
        auto record = accessTokenData_->copy();
        record->setDeclinedPermissions(declinedPermissionsForRequestedPermissions(
            requestedReauthPermissions_, accessTokenData_->permissions(), accessTokenData_->declinedPermissions()));
        accessTokenData_ = record;
        if (tokenCachingStrategy_) tokenCachingStrategy_->cacheFBAccessTokenData(record);
    }
    if (authLogger_) {
        std::string result = FBSessionAuthLoggerResultSuccess;
        if (error) {
            const Value reason =
                error->userInfo() ? error->userInfo()->objectForKey(FBErrorLoginFailedReason) : Value();
            // Cancellation is read from the error's login-failed reason; any other error logs as
            // an error.
            result = reason.string() && *reason.string() == FBErrorReauthorizeFailedReasonUserCancelled
                         ? FBSessionAuthLoggerResultCancelled
                         : FBSessionAuthLoggerResultError;
        }
        authLogger_->logEndAuthWithResult(result, error);
        // The logger is dropped once the authorization has ended.
        authLogger_ = nullptr;
    }
    // The handler is moved out and cleared before it is called, so it can start a new
    // reauthorization without hitting the pending check.
    FBSessionRequestPermissionResultHandler handler = std::move(reauthorizeHandler_);
    reauthorizeHandler_ = nullptr;
    if (handler) handler(self<FBSession>(), error);
    isRepairing_ = false;
}

// ---- Repair

void FBSession::repairWithHandler(FBSessionRequestPermissionResultHandler handler) {
    // Only one repair runs at a time: the flag is set under upkeepMutex_, and authorization starts
    // after the lock is released. A second caller immediately gets the already-running error.
    bool start = false;
    {
        std::lock_guard lock(upkeepMutex_);
        if (!isRepairing_) {
            isRepairing_ = true;
            if (reauthorizeHandler_) FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, kRepairReplacesReason);
            // A repair replaces any pending reauthorization handler, and an empty handler still
            // marks it as pending.
            reauthorizeHandler_ = handler ? handler : [](const std::shared_ptr<FBSession>&, const std::shared_ptr<NSError>&) {};
            start = true;
        }
    }
    if (start) {
        // No permissions are passed, and the login behavior follows the session's current login
        // type.
        authorizeWithPermissions(nullptr, FBSessionUtility::loginBehaviorForLoginType(loginType()),
                                 FBSessionDefaultAudienceNone, true);
    } else if (handler) {
        handler(self<FBSession>(), NSError::errorWithDomain(FacebookSDKDomain, kRepairRunningCode, nullptr));
    }
}

// ---- Token extension

bool FBSession::shouldExtendAccessToken() {
    // Extension is only for system-account, Facebook-app and Safari logins on an open session. The
    // last attempt must be more than 3600 s old, e.g. an attempt 1800 s ago gives false, and the
    // token must be older than 86400 s.
    std::lock_guard lock(upkeepMutex_);
    const FBSessionLoginType type = loginType();
    if (type != FBSessionLoginTypeSystemAccount && type != FBSessionLoginTypeFacebookApp &&
        type != FBSessionLoginTypeSafari)
        return false;
    const NSDate now = NSDate::date();
    if (!isOpen() || now.timeIntervalSinceDate(attemptedRefreshDate_) <= kAttemptInterval ||
        secondsSince(refreshDate(), now) <= kRefreshAge)
        return false;
    // Recording the attempt under the lock means callers within the next hour get false.
    attemptedRefreshDate_ = now;
    return true;
}

void FBSession::refreshAccessToken(const std::optional<std::string>& accessToken,
                                   const std::optional<NSDate>& expirationDate) {
    // A missing token keeps the held one. Permissions, declined permissions, permission refresh
    // date, app ID and user ID carry over, the refresh date becomes now, and the login type is
    // none.
    const auto& held = accessTokenData_;
    auto record = FBAccessTokenData::createTokenFromString(
        accessToken ? accessToken : (held ? std::optional<std::string>(held->accessToken()) : std::nullopt),
        held ? held->permissions() : nullptr, held ? held->declinedPermissions() : nullptr, expirationDate,
        FBSessionLoginTypeNone, NSDate::date(), held ? held->permissionsRefreshDate() : std::nullopt,
        held ? held->appID() : std::nullopt, held ? held->userID() : std::nullopt);
    transitionAndCallHandlerWithState(FBSessionStateOpenTokenExtended, nullptr, record, true);
}

// ---- Permission refresh

bool FBSession::shouldRefreshPermissions() {
    // Same throttling as token extension, but measured against the permission refresh date and the
    // last permission-refresh attempt.
    std::lock_guard lock(upkeepMutex_);
    const NSDate now = NSDate::date();
    if (!isOpen() || now.timeIntervalSinceDate(attemptedPermissionsRefreshDate_) <= kAttemptInterval ||
        secondsSince(accessTokenData_ ? accessTokenData_->permissionsRefreshDate() : std::nullopt, now) <= kRefreshAge)
        return false;
    attemptedPermissionsRefreshDate_ = now;
    return true;
}

void FBSession::handleRefreshPermissions(const Value& result) {
    auto answer = result.dictionary();
    auto data = answer ? answer->objectForKey("data").array() : nullptr;
    // A closed session, missing token data, or a missing or empty data array leaves the held token
    // untouched.
    if (!isOpen() || !accessTokenData_ || !data || data->count() == 0) return;
    auto all = NSArray::array();
    auto granted = NSArray::array();
    auto declined = NSArray::array();
    FBSessionUtility::extractPermissionsFromResponse(answer, all, granted, declined);
    // Nothing is stored when the response yields no permissions at all.
    if (all->count() == 0) return;
    const auto& held = accessTokenData_;
    // Only the permission lists and the permission refresh date change; the other token fields are
    // copied from the held record.
    auto record = FBAccessTokenData::createTokenFromString(
        held->accessToken(), granted, declinedPermissionsForRequestedPermissions(all, granted, declined),
        held->expirationDate(), held->loginType(), held->refreshDate(), NSDate::date(), held->appID(), held->userID());
    {
        std::lock_guard lock(upkeepMutex_);
        // Refreshing the attempt time means a later shouldRefreshPermissions waits another
        // interval.
        attemptedPermissionsRefreshDate_ = NSDate::date();
    }
    accessTokenData_ = record;
    if (tokenCachingStrategy_) tokenCachingStrategy_->cacheFBAccessTokenData(record);
}

void FBSession::refreshPermissionsWithCompletionHandler(FBSessionRequestPermissionResultHandler handler) {
    auto request = FBRequest::initWithSession(self<FBSession>(), "me/permissions");
    // A failed refresh must not close the session.
    request->setCanCloseSessionOnError(false);
    auto connection = FBRequestConnection::init();
    auto self = this->self<FBSession>();
    connection->addRequest(request, [self, handler = std::move(handler)](const std::shared_ptr<FBRequestConnection>&,
                                                                          const Value& result,
                                                                          const std::shared_ptr<NSError>& error) {
        // The handler runs whether or not the request failed, but the token is updated only on
        // success.
        if (!error) self->handleRefreshPermissions(result);
        if (handler) handler(self, error);
    });
    connection->start();
}
