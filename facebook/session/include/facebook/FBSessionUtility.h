// Stateless helpers of the session and its login paths: reading login callback URLs and their client
// state, naming states and audiences, checking requested permissions, splitting the server's permissions
// answer, and the user id of a signed request. Class operations only.
//
//   auto params = FBSessionUtility::queryParamsFromLoginURL(url, "1234567890", std::nullopt);  // null: not ours
//   FBSessionUtility::validateRequestForPermissions(permissions, audience, true, false);      // may raise
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSArray.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSURL.h"
#include "facebook/FBSession.h"

inline constexpr const char* FBLoginUXClientState = "state";
inline constexpr const char* FBLoginUXClientStateIsClientState = "com.facebook.sdk_client_state";
inline constexpr const char* FBLoginUXClientStateIsOpenSession = "is_open_session";

class FBSessionUtility {
public:
    FBSessionUtility() = delete;

    // The URL's client state says it answers a session's open.
    static bool isOpenSessionResponseURL(const std::shared_ptr<NSURL>& url);
    // With an app id the URL must begin with "fb<appID><suffix>://authorize", without one its host must
    // be "authorize"; null otherwise. Query and fragment merged, plus "user_id" from a "signed_request".
    static std::shared_ptr<NSDictionary> queryParamsFromLoginURL(const std::shared_ptr<NSURL>& url,
                                                                 const std::optional<std::string>& appID,
                                                                 const std::optional<std::string>& urlSchemeSuffix);
    // The JSON object in "state" when it is the client's own; null otherwise.
    static std::shared_ptr<NSDictionary> clientStateFromQueryParams(const std::shared_ptr<NSDictionary>& params);
    // "FBSessionStateOpen" and so on; "[Unknown]" for another value.
    static std::string sessionStateDescription(NSUInteger sessionState);
    // Sets "e2e" to {"init": now in milliseconds since 1970}, as JSON text.
    static void addWebLoginStartTimeToParams(const std::shared_ptr<NSDictionary>& params);
    // "expires_in" (seconds from now), else "expires" (Unix time), else the distant future.
    static NSDate expirationDateFromResponseParams(const std::shared_ptr<NSDictionary>& params);
    // The first list, as a set, is within the second (nil lists are empty).
    static bool areRequiredPermissions(const std::shared_ptr<NSArray>& requiredPermissions,
                                       const std::shared_ptr<NSArray>& permissions);
    // Raises FBInvalidOperationException for publish permissions without an audience when the system
    // account may be used, and for read requests holding publish permissions there.
    static void validateRequestForPermissions(const std::shared_ptr<NSArray>& permissions,
                                              NSUInteger defaultAudience, bool allowSystemAccount, bool isRead);
    // Fills the collections (any may be null) from a "me/permissions" answer, in either of its two forms.
    // Each permission is added once.
    static void extractPermissionsFromResponse(const std::shared_ptr<NSDictionary>& response,
                                               const std::shared_ptr<NSArray>& allPermissions,
                                               const std::shared_ptr<NSArray>& grantedPermissions,
                                               const std::shared_ptr<NSArray>& declinedPermissions);
    // Logs (under "developer_errors") a read request holding publish permissions or the reverse; YES when
    // it logged.
    static bool logIfFoundUnexpectedPermissions(const std::shared_ptr<NSArray>& permissions, bool isRead);
    static FBSessionLoginBehavior loginBehaviorForLoginType(NSUInteger loginType);
    // The "user_id" of a signed request's payload. The signature is NOT checked (that takes the app
    // secret, which a client must not hold), so the answer is advisory: never an authorisation.
    static std::optional<std::string> userIDFromSignedRequest(const std::optional<std::string>& signedRequest);
    // "only_me", "friends", "everyone"; nullopt for another value.
    static std::optional<std::string> audienceNameWithAudience(NSUInteger audience);
};
