/*
 * Wraps the device's system account store for Facebook sign-in and credential renewal. A shared
 * adapter, kept behind a mutex and replaceable, lazily creates the store through the dynamic
 * framework loader and caches the Facebook account type. Access requests build an options
 * dictionary from permissions, audience and app id, optionally renew credentials first when the
 * persisted force-blocking-renew flag is set, and then return the first account's OAuth token or
 * an error. Handler results are delivered on the main queue, and the task variants adapt the
 * handlers to FBTaskCompletionSource results. Callbacks capture a shared pointer to the adapter,
 * so instances must be owned by a shared_ptr.
 */
#include "facebook/FBSystemAccountStoreAdapter.h"

#include <mutex>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUserDefaults.h"
#include "dispatch/dispatch.h"
#include "facebook/FBDynamicFrameworkLoader.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// Guards sharedAdapter; both the lazy creation and replacement take it.
std::mutex sharedLock;
std::shared_ptr<FBSystemAccountStoreAdapter> sharedAdapter;

constexpr const char* kAppIdMismatchFormat =
    "System authorization failed:'%@'. This may be caused by a mismatch between the bundle identifier and your app "
    "configuration on the server at https://developers.facebook.com/apps";

// Builds an error in the SDK domain with the system API code and the same message as both reason
// and description.
std::shared_ptr<NSError> systemAPIError(const std::string& message) {
    return NSError::errorWithDomain(FacebookSDKDomain, FBErrorSystemAPI,
                                    NSDictionary::with({{NSLocalizedFailureReasonErrorKey, message},
                                                        {NSLocalizedDescriptionKey, message}}));
}

}  // namespace

// The flag starts from user defaults so a renewal requirement survives restarts.
FBSystemAccountStoreAdapter::FBSystemAccountStoreAdapter()
    : forceBlockingRenew_(NSUserDefaults::standardUserDefaults()->boolForKey(FBForceBlockingRenewKey)) {}

std::shared_ptr<FBSystemAccountStoreAdapter> FBSystemAccountStoreAdapter::sharedInstance() {
    std::lock_guard lock(sharedLock);
    if (!sharedAdapter) sharedAdapter = std::make_shared<FBSystemAccountStoreAdapter>();
    return sharedAdapter;
}

// Passing null makes the next sharedInstance call create a fresh adapter.
void FBSystemAccountStoreAdapter::setSharedInstance(std::shared_ptr<FBSystemAccountStoreAdapter> instance) {
    std::lock_guard lock(sharedLock);
    sharedAdapter = std::move(instance);
}

void FBSystemAccountStoreAdapter::setForceBlockingRenew(bool value) {
    // User defaults are written only when the value changes.
    if (value == forceBlockingRenew_) return;
    forceBlockingRenew_ = value;
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBool(value, FBForceBlockingRenewKey);
    defaults->synchronize();
}

std::shared_ptr<ACAccountStore> FBSystemAccountStoreAdapter::accountStore() {
    if (!accountStore_) {
        // Stays null when the dynamic class or its factory is missing, and creation is retried on
        // each later call.
        if (Class cls = FBDynamicACAccountStoreClass(); cls && cls->create)
            accountStore_ = std::dynamic_pointer_cast<ACAccountStore>(cls->create());
    }
    return accountStore_;
}

std::shared_ptr<ACAccountType> FBSystemAccountStoreAdapter::accountTypeFB() {
    // The looked-up flag is set only when a store exists, so a null type from a real store is
    // cached but a missing store is retried.
    if (!accountTypeLookedUp_) {
        if (auto store = accountStore()) {
            accountTypeFB_ = store->accountTypeWithAccountTypeIdentifier("com.apple.facebook");
            accountTypeLookedUp_ = true;
        }
    }
    return accountTypeFB_;
}

std::shared_ptr<ACAccount> FBSystemAccountStoreAdapter::firstAccount() {
    auto type = accountTypeFB();
    if (!type) return nullptr;
    auto accounts = accountStore()->accountsWithAccountType(type);
    return accounts.empty() ? nullptr : accounts.front();
}

// True only when access is granted and the first account holds a non-empty OAuth token.
bool FBSystemAccountStoreAdapter::canRequestAccessWithoutUI() {
    auto type = accountTypeFB();
    if (!type || !type->accessGranted()) return false;
    auto account = firstAccount();
    return account && account->credential() && !account->credential()->oauthToken().empty();
}

std::shared_ptr<NSDictionary> FBSystemAccountStoreAdapter::accessOptions(const std::shared_ptr<NSArray>& permissions,
                                                                         FBSessionDefaultAudience defaultAudience,
                                                                         bool isReauthorize, const std::string& appID) {
    // An empty app id is rejected before any permission work.
    if (appID.empty()) throw NSException(NSInvalidArgumentException, "appID cannot be nil");
    auto list = permissions ? permissions->mutableCopy() : NSMutableArray::array();
    // A list of only read permissions gets the basic info permission; "public_profile" is then
    // removed from the list in every case.
    if (FBUtility::areAllPermissionsReadPermissions(list)) FBUtility::addBasicInfoPermission(list);
    list->removeObject(Value("public_profile"));

    CFStringRef audience = nullptr;
    switch (defaultAudience) {
    case FBSessionDefaultAudienceJustMe: audience = FBDynamicACFacebookAudienceOnlyMe(); break;
    case FBSessionDefaultAudienceFriends: audience = FBDynamicACFacebookAudienceFriends(); break;
    case FBSessionDefaultAudienceEveryone: audience = FBDynamicACFacebookAudienceEveryone(); break;
    default: break;
    }
    // A reauthorization with an unrecognized audience fails if any permission begins with
    // "publish"; for example {"publish_actions"} with no audience throws, while a first
    // authorization passes.
    if (!audience && isReauthorize) {
        for (const Value& p : *list) {
            const std::string* s = p.string();
            if (s && s->rfind("publish", 0) == 0)
                throw NSException(FBInvalidOperationException,
                                  "FBSession: One or more publish permission was requested without specifying an "
                                  "audience; use FBSessionDefaultAudienceJustMe, FBSessionDefaultAudienceFriends, "
                                  "or FBSessionDefaultAudienceEveryone");
        }
    }
    auto options = NSDictionary::dictionary();
    options->setObject(appID, FBDynamicACFacebookAppIdKey());
    options->setObject(list, FBDynamicACFacebookPermissionsKey());
    // The audience key is set only when one of the three audiences was mapped.
    if (audience) options->setObject(std::string(audience), FBDynamicACFacebookAudienceKey());
    return options;
}

void FBSystemAccountStoreAdapter::requestAccessToFacebookAccountStore(const std::shared_ptr<NSArray>& permissions,
                                                                      FBSessionDefaultAudience defaultAudience,
                                                                      bool isReauthorize, const std::string& appID,
                                                                      const std::shared_ptr<FBSession>& session,
                                                                      TokenHandler handler) {
    // accessOptions may throw here, before any asynchronous work starts.
    auto options = accessOptions(permissions, defaultAudience, isReauthorize, appID);
    // When a renewal is pending and an account exists, credentials are renewed first; only a
    // renewed result clears the flag and goes on to the access request.
    if (forceBlockingRenew_ && firstAccount()) {
        // shared_from_this keeps the adapter alive until the callback runs.
        auto self = std::static_pointer_cast<FBSystemAccountStoreAdapter>(shared_from_this());
        renewSystemAuthorization([self, options, session, handler](ACAccountCredentialRenewResult result,
                                                                   std::shared_ptr<NSError> error) {
            if (result == ACAccountCredentialRenewResultRenewed) {
                self->setForceBlockingRenew(false);
                self->requestAccess(options, session, handler);
            } else {
                // Any non-renewed result is reported as a system password change error and no
                // access request is made.
                handler(std::nullopt, FBErrorUtility::fberrorForSystemPasswordChange(error));
            }
        });
        return;
    }
    requestAccess(options, session, std::move(handler));
}

void FBSystemAccountStoreAdapter::requestAccess(const std::shared_ptr<NSDictionary>& options,
                                                const std::shared_ptr<FBSession>& session, TokenHandler handler) {
    auto type = accountTypeFB();
    // A missing account type is still reported on the main queue, with a system-error login
    // failure when a session is present.
    if (!type) {
        // Reported on the main queue like every other outcome, so callers see one thread.
        auto error = session ? session->errorLoginFailedWithReason(FBErrorLoginFailedReasonSystemError, "", nullptr)
                             : nullptr;
        dispatch_async(dispatch_get_main_queue(), [handler, error] { handler(std::nullopt, error); });
        return;
    }
    auto self = std::static_pointer_cast<FBSystemAccountStoreAdapter>(shared_from_this());
    accountStore()->requestAccessToAccountsWithType(
        type, options, [self, session, handler](bool granted, std::shared_ptr<NSError> error) {
            // The app id mismatch case is only logged; the grant result and error still pass
            // through below.
            if (!granted && error && error->code() == ACErrorPermissionDenied &&
                error->localizedDescription().find("remote_app_id does not match stored id") != std::string::npos) {
                FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, kAppIdMismatchFormat,
                                             error->localizedDescription());
            }
            dispatch_async(dispatch_get_main_queue(), [self, session, handler, granted, error] {
                std::optional<std::string> token;
                if (granted) {
                    // The token is read on the main queue from the first account after access is
                    // granted.
                    if (auto account = self->firstAccount(); account && account->credential())
                        token = account->credential()->oauthToken();
                }
                auto result = error;
                // A call with no error and no token gets a synthesized login failure; with no
                // session the handler can receive both empty.
                if (!result && !token && session)
                    result = session->errorLoginFailedWithReason(
                        FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue, "", nullptr);
                handler(token, result);
            });
        });
}

std::shared_ptr<FBTask> FBSystemAccountStoreAdapter::requestAccessToFacebookAccountStoreAsTask(
    const std::shared_ptr<FBSession>& session) {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    // Requests with no permissions and no reauthorization, using the session's last audience and
    // app id; session must be non-null.
    requestAccessToFacebookAccountStore(nullptr, session->lastRequestedSystemAudience(), false, session->appID(),
                                        session, [source](std::optional<std::string> token,
                                                          std::shared_ptr<NSError> error) {
                                            if (error) source->setError(error);
                                            else source->setResult(token ? Value(*token) : Value());
                                        });
    return source->task();
}

void FBSystemAccountStoreAdapter::renewSystemAuthorization(RenewHandler handler) {
    auto type = accountTypeFB();
    // Renewal needs granted access and an account; otherwise the error text tells an ungranted
    // account from a missing one.
    auto account = type && type->accessGranted() ? firstAccount() : nullptr;
    if (account) {
        accountStore()->renewCredentialsForAccount(
            account, [handler](ACAccountCredentialRenewResult result, std::shared_ptr<NSError> error) {
                // Errors are logged with the numeric result before the handler is called.
                if (error)
                    FBLogger::singleShotLogEntry(FBLoggingBehaviorAccessTokens,
                                                 "renewCredentialsForAccount result:%ld, error: %@",
                                                 static_cast<long>(result), error->description());
                if (handler)
                    dispatch_async(dispatch_get_main_queue(), [handler, result, error] { handler(result, error); });
            });
        return;
    }
    // Without a handler there is nothing to report, so no error is built.
    if (!handler) return;
    auto error = systemAPIError(type && !type->accessGranted()
                                    ? "Access has not been granted to the Facebook account. Verify device settings."
                                    : "The Facebook account has not been configured on the device.");
    dispatch_async(dispatch_get_main_queue(),
                   [handler, error] { handler(ACAccountCredentialRenewResultRejected, error); });
}

std::shared_ptr<FBTask> FBSystemAccountStoreAdapter::renewSystemAuthorizationAsTask() {
    auto source = FBTaskCompletionSource::taskCompletionSource();
    renewSystemAuthorization([source](ACAccountCredentialRenewResult result, std::shared_ptr<NSError> error) {
        if (error) source->setError(error);
        else source->setResult(static_cast<NSInteger>(result));
    });
    return source->task();
}
