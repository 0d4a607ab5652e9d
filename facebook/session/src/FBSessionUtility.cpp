/*
 * Helper routines for login and permission handling in the session code. They check and parse
 * login redirect URLs, pulling query parameters, a user id from a signed request and a JSON client
 * state out of them. Others turn response fields into an expiration date and permission lists,
 * check that requested permissions match read or publish use, and map session states, audiences
 * and login types to names or behaviours. All are stateless static functions that log through
 * FBLogger and raise exceptions only in validateRequestForPermissions.
 */
#include "facebook/FBSessionUtility.h"

#include <cmath>

#include "Foundation/NSException.h"
#include "Foundation/NSJSONSerialization.h"
#include "facebook/FBCrypto.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// A null list is skipped; containsObject keeps each permission once, so repeated response entries
// add nothing.
void addOnce(const std::shared_ptr<NSArray>& list, const Value& permission) {
    if (list && !list->containsObject(permission)) list->addObject(permission);
}

}  // namespace

// No app id is passed, so only URLs whose host is "authorize" and whose client state has a true
// open-session flag qualify.
bool FBSessionUtility::isOpenSessionResponseURL(const std::shared_ptr<NSURL>& url) {
    auto state = clientStateFromQueryParams(queryParamsFromLoginURL(url, std::nullopt, std::nullopt));
    return state && state->objectForKey(FBLoginUXClientStateIsOpenSession).boolValue();
}

std::shared_ptr<NSDictionary> FBSessionUtility::queryParamsFromLoginURL(const std::shared_ptr<NSURL>& url,
                                                                        const std::optional<std::string>& appID,
                                                                        const std::optional<std::string>& urlSchemeSuffix) {
    // With an app id the URL must start with that app's base URL; without one its host must be
    // "authorize". Any other URL returns null.
    if (!url) return nullptr;
    if (appID) {
        const std::string base = FBUtility::stringAppBaseUrlFromAppId(appID, urlSchemeSuffix);
        if (url->absoluteString().compare(0, base.size(), base) != 0) return nullptr;
    } else if (url->host() != "authorize") {
        return nullptr;
    }
    auto params = FBUtility::queryParamsDictionaryFromFBURL(url);
    if (!params) return nullptr;
    // A signed request whose payload carries a user id adds it as "user_id" to a copy of the
    // parameters.
    if (auto userID = userIDFromSignedRequest(FBUtility::stringForKey(params, "signed_request"))) {
        params = params->mutableCopy();
        params->setObject(*userID, "user_id");
    }
    return params;
}

std::shared_ptr<NSDictionary> FBSessionUtility::clientStateFromQueryParams(const std::shared_ptr<NSDictionary>& params) {
    auto text = FBUtility::stringForKey(params, FBLoginUXClientState);
    if (!text) return nullptr;
    // The client state is JSON in a query parameter; anything that is not a dictionary holding the
    // client-state marker key yields null.
    auto state = NSJSONSerialization::JSONObjectWithData(*NSData::dataWithString(*text), 0, nullptr).dictionary();
    if (!state || !state->containsKey(FBLoginUXClientStateIsClientState)) return nullptr;
    return state;
}

std::string FBSessionUtility::sessionStateDescription(NSUInteger sessionState) {
    switch (sessionState) {
        case FBSessionStateCreated: return "FBSessionStateCreated";
        case FBSessionStateCreatedTokenLoaded: return "FBSessionStateCreatedTokenLoaded";
        case FBSessionStateCreatedOpening: return "FBSessionStateCreatedOpening";
        case FBSessionStateOpen: return "FBSessionStateOpen";
        case FBSessionStateOpenTokenExtended: return "FBSessionStateOpenTokenExtended";
        case FBSessionStateClosedLoginFailed: return "FBSessionStateClosedLoginFailed";
        case FBSessionStateClosed: return "FBSessionStateClosed";
        default: return "[Unknown]";
    }
}

void FBSessionUtility::addWebLoginStartTimeToParams(const std::shared_ptr<NSDictionary>& params) {
    if (!params) return;
    // Milliseconds since the epoch, rounded: 1.5 seconds gives 1500, stored under "e2e" as the
    // JSON text {"init":1500}.
    const long long now = std::llround(NSDate::date().timeIntervalSince1970() * 1000.0);
    params->setObject(Value(NSDictionary::with({{"init", now}})).toJSON(), "e2e");
}

NSDate FBSessionUtility::expirationDateFromResponseParams(const std::shared_ptr<NSDictionary>& params) {
    // A relative "expires_in" wins over an absolute "expires"; with neither the token is treated
    // as never expiring.
    auto expires = FBUtility::expirationDateFromExpirationTimeIntervalString(FBUtility::stringForKey(params, "expires_in"));
    if (!expires) expires = FBUtility::expirationDateFromExpirationUnixTimeString(FBUtility::stringForKey(params, "expires"));
    return expires.value_or(NSDate::distantFuture());
}

bool FBSessionUtility::areRequiredPermissions(const std::shared_ptr<NSArray>& requiredPermissions,
                                              const std::shared_ptr<NSArray>& permissions) {
    // A null required list passes; once it has an entry, a null permission list fails.
    if (!requiredPermissions) return true;
    for (const Value& p : *requiredPermissions)
        if (!permissions || !permissions->containsObject(p)) return false;
    return true;
}

void FBSessionUtility::validateRequestForPermissions(const std::shared_ptr<NSArray>& permissions,
                                                     NSUInteger defaultAudience, bool allowSystemAccount, bool isRead) {
    // A null or empty list skips both checks.
    if (!permissions || permissions->count() == 0) return;
    // Only publish requests that allow the system account must name one of the three audiences.
    if (allowSystemAccount && !isRead && defaultAudience != FBSessionDefaultAudienceJustMe &&
        defaultAudience != FBSessionDefaultAudienceFriends && defaultAudience != FBSessionDefaultAudienceEveryone)
        NSException::raise(FBInvalidOperationException, "%@",
                           "FBSession: Publish permissions were requested without specifying an audience; use "
                           "FBSessionDefaultAudienceJustMe, FBSessionDefaultAudienceFriends, or "
                           "FBSessionDefaultAudienceEveryone");
    // Mixed permissions are logged only when the system account is allowed, and only read requests
    // raise; a publish request holding read permissions is logged but accepted.
    if (allowSystemAccount && logIfFoundUnexpectedPermissions(permissions, isRead) && isRead)
        NSException::raise(FBInvalidOperationException, "%@",
                           "FBSession: Publish or manage permissions are not permitted to to be requested with read "
                           "permissions.");
}

void FBSessionUtility::extractPermissionsFromResponse(const std::shared_ptr<NSDictionary>& response,
                                                      const std::shared_ptr<NSArray>& allPermissions,
                                                      const std::shared_ptr<NSArray>& grantedPermissions,
                                                      const std::shared_ptr<NSArray>& declinedPermissions) {
    auto data = response ? response->objectForKey("data").array() : nullptr;
    if (!data || data->count() == 0) return;
    // A single dictionary without a "permission" key is the older name-to-value form, and every
    // name in it counts as granted whatever its value. Example: data [{"email":1}] adds email to
    // all and granted.
    if (data->count() == 1) {
        auto only = data->objectAtIndex(0).dictionary();
        if (only && !only->containsKey("permission")) {
            // The older form: permission name -> value.
            for (const auto& [name, value] : *only) {
                addOnce(allPermissions, name);
                addOnce(grantedPermissions, name);
            }
            return;
        }
    }
    // In the newer form each entry needs a string "permission"; statuses other than "granted" or
    // "declined" only add to the full list.
    for (const Value& element : *data) {
        auto entry = element.dictionary();
        if (!entry) continue;
        const Value permission = entry->objectForKey("permission");
        if (!permission.string()) continue;
        addOnce(allPermissions, permission);
        const Value status = entry->objectForKey("status");
        if (status == Value("granted")) addOnce(grantedPermissions, permission);
        else if (status == Value("declined")) addOnce(declinedPermissions, permission);
    }
}

bool FBSessionUtility::logIfFoundUnexpectedPermissions(const std::shared_ptr<NSArray>& permissions, bool isRead) {
    bool publish = false, read = false;
    if (permissions) {
        // Any permission isPublishPermission rejects counts as read; the loop stops once both
        // kinds are seen.
        for (const Value& p : *permissions) {
            if (FBUtility::isPublishPermission(p.stringValue())) publish = true;
            else read = true;
            if (publish && read) break;
        }
    }
    // Returns true and logs once when a request holds the other kind of permission; a null list
    // returns false.
    if (!isRead && read) {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "FBSession: a permission request for publish or manage permissions contains "
                                     "unexpected read permissions");
        return true;
    }
    if (isRead && publish) {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "FBSession: a permission request for read permissions contains unexpected "
                                     "publish or manage permissions");
        return true;
    }
    return false;
}

FBSessionLoginBehavior FBSessionUtility::loginBehaviorForLoginType(NSUInteger loginType) {
    switch (loginType) {
        case FBSessionLoginTypeSystemAccount: return FBSessionLoginBehaviorSystemAccountFirst;
        case FBSessionLoginTypeWebView: return FBSessionLoginBehaviorWebViewOnly;
        // Any login type other than the two named maps to app switch with web fallback.
        default: return FBSessionLoginBehaviorAppSwitchWithWebFallback;
    }
}

std::optional<std::string> FBSessionUtility::userIDFromSignedRequest(const std::optional<std::string>& signedRequest) {
    if (!signedRequest) return std::nullopt;
    const size_t dot = signedRequest->find('.');
    // The request must have exactly one dot: "sig.payload" is accepted, "a.b.c" and a string with
    // no dot give nullopt.
    if (dot == std::string::npos || signedRequest->find('.', dot + 1) != std::string::npos) return std::nullopt;
    auto payload = FBBase64Decode(signedRequest->substr(dot + 1));
    if (!payload) return std::nullopt;
    const Value userID = NSJSONSerialization::JSONObjectWithData(*payload, 0, nullptr)["user_id"];
    if (const std::string* s = userID.string()) return *s;
    // A string user id is returned as is; an integer such as 123 becomes "123", while booleans and
    // fractional numbers are ignored.
    if (auto n = userID.number(); n && n->isInteger() && !n->isBoolean()) return n->description();
    return std::nullopt;
}

std::optional<std::string> FBSessionUtility::audienceNameWithAudience(NSUInteger audience) {
    switch (audience) {
        case FBSessionDefaultAudienceJustMe: return "only_me";
        case FBSessionDefaultAudienceFriends: return "friends";
        case FBSessionDefaultAudienceEveryone: return "everyone";
        // Unknown audiences give nullopt rather than a name.
        default: return std::nullopt;
    }
}
