// The one door to the device's own Facebook account: access requests with the app id, permissions and
// audience, the account's token, and credential renewal (remembered across launches when it is owed).
//
//   FBSystemAccountStoreAdapter::sharedInstance()->requestAccessToFacebookAccountStore(
//       perms, FBSessionDefaultAudienceFriends, false, appID, session,
//       [](std::optional<std::string> token, std::shared_ptr<NSError> error) { ... });  // main queue
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Accounts/Accounts.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSError.h"
#include "facebook/FBSession.h"
#include "facebook/FBTask.h"

inline constexpr const char* FBForceBlockingRenewKey = "com.facebook.sdk:ForceBlockingRenewKey";

class FBSystemAccountStoreAdapter : public NSObject {
public:
    using TokenHandler = std::function<void(std::optional<std::string> oauthToken, std::shared_ptr<NSError> error)>;
    using RenewHandler = std::function<void(ACAccountCredentialRenewResult result, std::shared_ptr<NSError> error)>;

    // Reads the owed-renewal flag from the user defaults.
    FBSystemAccountStoreAdapter();

    static std::shared_ptr<FBSystemAccountStoreAdapter> sharedInstance();
    static void setSharedInstance(std::shared_ptr<FBSystemAccountStoreAdapter> instance);

    bool forceBlockingRenew() const { return forceBlockingRenew_; }
    void setForceBlockingRenew(bool value);

    // Null when the Accounts library cannot be opened.
    std::shared_ptr<ACAccountStore> accountStore();
    // Null when the device has no Facebook account type.
    std::shared_ptr<ACAccountType> accountTypeFB();
    bool canRequestAccessWithoutUI();

    // Raises NSInvalidArgumentException without an app id, and the session's invalid-operation
    // exception for publish permissions without an audience on a reauthorisation. The handler runs
    // once, on the main queue.
    void requestAccessToFacebookAccountStore(const std::shared_ptr<NSArray>& permissions,
                                             FBSessionDefaultAudience defaultAudience, bool isReauthorize,
                                             const std::string& appID, const std::shared_ptr<FBSession>& session,
                                             TokenHandler handler);
    // No permissions, the session's last audience and app id; the result is the token string.
    std::shared_ptr<FBTask> requestAccessToFacebookAccountStoreAsTask(const std::shared_ptr<FBSession>& session);

    void renewSystemAuthorization(RenewHandler handler);
    // The result is the renew result as a number.
    std::shared_ptr<FBTask> renewSystemAuthorizationAsTask();

    // The options sent with an access request (app id, adjusted permissions, audience when one maps).
    static std::shared_ptr<NSDictionary> accessOptions(const std::shared_ptr<NSArray>& permissions,
                                                       FBSessionDefaultAudience defaultAudience, bool isReauthorize,
                                                       const std::string& appID);

private:
    std::shared_ptr<ACAccount> firstAccount();
    void requestAccess(const std::shared_ptr<NSDictionary>& options, const std::shared_ptr<FBSession>& session,
                       TokenHandler handler);

    bool forceBlockingRenew_ = false;
    std::shared_ptr<ACAccountStore> accountStore_;
    std::shared_ptr<ACAccountType> accountTypeFB_;
    bool accountTypeLookedUp_ = false;
};
