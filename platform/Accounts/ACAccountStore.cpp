// A scripted device account database behind ACAccountStore. Every store of the process sees the one
// device; completions run on threads of their own, as the platform's come on its own queues.
#include "Accounts/ACAccountStore.h"

#include <map>
#include <mutex>
#include <tuple>

#include "AccountsDevice.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSUUID.h"
#include "Foundation/Work.h"

// Exported as C strings for dlsym. identifier() returns a std::string, so the store matches types
// against these by content.
const CFStringRef ACFacebookAppIdKey = "ACFacebookAppIdKey";
const CFStringRef ACFacebookPermissionsKey = "ACFacebookPermissionsKey";
const CFStringRef ACFacebookAudienceKey = "ACFacebookAudienceKey";
const CFStringRef ACFacebookAudienceOnlyMe = "me";
const CFStringRef ACFacebookAudienceFriends = "friends";
const CFStringRef ACFacebookAudienceEveryone = "everyone";
const CFStringRef ACAccountTypeIdentifierFacebook = "com.apple.facebook";
const CFStringRef ACErrorDomain = "com.apple.accounts";

namespace {

using vb::accounts::Device;
using vb::accounts::device;
using vb::accounts::facebookType;

// False for null. Any type whose identifier equals the Facebook identifier passes, not just
// facebookType().
bool isFacebook(const std::shared_ptr<ACAccountType>& type) {
    return type && type->identifier() == ACAccountTypeIdentifierFacebook;
}

std::shared_ptr<NSError> accountsError(NSInteger code, const std::string& description) {
    return NSError::errorWithDomain(ACErrorDomain, code, NSDictionary::with({{NSLocalizedDescriptionKey, description}}));
}

// Throws std::system_error ("cannot start a thread: ...") when the system refuses one; work has then not run.
void runOnWorker(std::function<void()> work) { vb::startDetachedThread(std::move(work)); }

// Holds no state: every call locks the one shared device, so each store that create() makes sees
// the same accounts, grant and script.
class Store : public ACAccountStore {
public:
    std::shared_ptr<ACAccountType> accountTypeWithAccountTypeIdentifier(const std::string& identifier) override {
        std::lock_guard lock(device().mutex);
        // Null for other identifiers or while the type is absent; otherwise the one shared type
        // object.
        return identifier == ACAccountTypeIdentifierFacebook && device().typePresent ? facebookType() : nullptr;
    }

    std::vector<std::shared_ptr<ACAccount>> accountsWithAccountType(const std::shared_ptr<ACAccountType>& type) override {
        std::lock_guard lock(device().mutex);
        Device& d = device();
        // Empty for a null or other type, an absent type, or no grant. Otherwise it returns a copy
        // of the list, which later additions do not reach.
        if (!isFacebook(type) || !d.typePresent || !d.accessGranted) return {};
        return d.accounts;
    }

    void requestAccessToAccountsWithType(const std::shared_ptr<ACAccountType>& type,
                                         const std::shared_ptr<NSDictionary>& options,
                                         AccessCompletion completion) override {
        bool granted = false;
        std::shared_ptr<NSError> error;
        {
            std::lock_guard lock(device().mutex);
            Device& d = device();
            // Recorded before it is judged, refusals included. A null type records an empty
            // identifier, and absent options record a null dictionary.
            d.requests.push_back({type ? type->identifier() : std::string(),
                                  options ? Value(options).deepCopy().dictionary() : nullptr});
            vb::AccessAnswer answer = d.answer;
            std::string description = d.errorDescription;
            bool forPermission = false;
            // The first listed permission with a scripted answer replaces the general answer and
            // text; non-string entries are skipped. Asking for [email, publish] with only publish
            // scripted, publish decides.
            if (auto list = options ? options->objectForKey(ACFacebookPermissionsKey).array() : nullptr)
                for (size_t i = 0; i < list->count() && !forPermission; ++i)
                    if (auto name = list->objectAtIndex(i).string())
                        if (auto it = d.permissionAnswers.find(*name); it != d.permissionAnswers.end()) {
                            std::tie(answer, description) = it->second;
                            forPermission = true;
                        }
            auto text = [&](const char* fallback) { return description.empty() ? std::string(fallback) : description; };
            // Resolved after the override, against the accounts present now: none gives
            // RefuseAccountMissing, any gives Grant.
            if (answer == vb::AccessAnswer::Automatic)
                answer = d.accounts.empty() ? vb::AccessAnswer::RefuseAccountMissing : vb::AccessAnswer::Grant;
            // An unusable type overrides every answer and its text. RefuseWithoutError matches no
            // branch, so granted stays false and error stays null.
            if (!isFacebook(type) || !d.typePresent) {
                error = accountsError(ACErrorAccountTypeInvalid, "The account type is not available on this device.");
            } else if (answer == vb::AccessAnswer::Grant) {
                granted = true;
            } else if (answer == vb::AccessAnswer::RefusePermission) {
                error = accountsError(ACErrorPermissionDenied, text("Access to the Facebook account was not granted."));
            } else if (answer == vb::AccessAnswer::RefuseAccountMissing) {
                error = accountsError(ACErrorAccountNotFound, text("No Facebook account is set up on this device."));
            }
            // Only a usable type changes the stored grant: a general refusal revokes an earlier
            // grant, but a permission refusal leaves it. Granted before, then publish refused:
            // accessGranted stays true and the completion gets false.
            if (isFacebook(type) && d.typePresent && (granted || !forPermission)) d.accessGranted = granted;
        }
        // Started after the lock is released, so a completion may call the store again without
        // blocking. If no thread starts, the exception reaches the caller after the device has
        // changed.
        if (completion) runOnWorker([completion = std::move(completion), granted, error] { completion(granted, error); });
    }

    // Ignores the account; it counts the call and reads the scripted answer under the lock, with
    // or without a completion.
    void renewCredentialsForAccount(const std::shared_ptr<ACAccount>&, RenewCompletion completion) override {
        ACAccountCredentialRenewResult result;
        std::shared_ptr<NSError> error;
        {
            std::lock_guard lock(device().mutex);
            ++device().renewCount;
            result = device().renewResult;
            error = device().renewError;
        }
        if (completion) runOnWorker([completion = std::move(completion), result, error] { completion(result, error); });
    }
};

}  // namespace

// The class object a loader finds with dlsym(handle, "ACAccountStore"): create() makes a store.
ClassInfo accountStoreClass asm("ACAccountStore") = [] {
    ClassInfo cls;
    cls.name = "ACAccountStore";
    cls.superclass = NSObject::objcClass();
    cls.instanceSize = sizeof(Store);
    cls.create = [] { return std::shared_ptr<NSObject>(std::make_shared<Store>()); };
    return cls;
}();
