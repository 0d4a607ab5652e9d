// The platform's Accounts library: the device's Facebook account. It is a shared library
// (libAccounts.so) that the social client opens by path; the class object it exports as
// "ACAccountStore" (a runtime Class) makes stores, and the option keys and audiences are C strings.
//
//   auto cls = static_cast<Class>(dlsym(handle, "ACAccountStore"));
//   auto store = std::static_pointer_cast<ACAccountStore>(cls->create());
//   store->requestAccessToAccountsWithType(store->accountTypeWithAccountTypeIdentifier("com.apple.facebook"),
//                                          options, [](bool granted, std::shared_ptr<NSError> error) { ... });  // a worker thread
//
// The classes below are interfaces or header-only records, so code that reaches the library only
// through dlopen never needs to link it (it reads the constants with dlsym too). What the store
// answers is scripted with vb::AccountsControl.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Accounts/ACAccount.h"
#include "Accounts/ACAccountCredential.h"
#include "Accounts/ACAccountType.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"

typedef const char* CFStringRef;

extern "C" {

// Keys and values of the access request's options.
extern const CFStringRef ACFacebookAppIdKey;
extern const CFStringRef ACFacebookPermissionsKey;
extern const CFStringRef ACFacebookAudienceKey;
extern const CFStringRef ACFacebookAudienceOnlyMe;
extern const CFStringRef ACFacebookAudienceFriends;
extern const CFStringRef ACFacebookAudienceEveryone;

extern const CFStringRef ACAccountTypeIdentifierFacebook;  // "com.apple.facebook"
extern const CFStringRef ACErrorDomain;                    // "com.apple.accounts"

}  // extern "C"

enum ACErrorCode : NSInteger {
    ACErrorAccountTypeInvalid = 4,
    ACErrorAccountNotFound = 6,
    ACErrorPermissionDenied = 7,
};

class ACAccountStore : public NSObject {
public:
    using AccessCompletion = std::function<void(bool granted, std::shared_ptr<NSError> error)>;
    using RenewCompletion = std::function<void(ACAccountCredentialRenewResult result, std::shared_ptr<NSError> error)>;

    // The type, or null when the device has none of it.
    virtual std::shared_ptr<ACAccountType> accountTypeWithAccountTypeIdentifier(const std::string& identifier) = 0;
    // The device's accounts of the type; empty unless access to the type was granted.
    virtual std::vector<std::shared_ptr<ACAccount>> accountsWithAccountType(const std::shared_ptr<ACAccountType>& type) = 0;
    // Asks the user (as scripted) for access with the options; the completion runs once, on a worker
    // thread, never on the caller's. A null or absent type is refused with ACErrorAccountTypeInvalid.
    virtual void requestAccessToAccountsWithType(const std::shared_ptr<ACAccountType>& type,
                                                 const std::shared_ptr<NSDictionary>& options,
                                                 AccessCompletion completion) = 0;
    // Renews the account's credentials; the completion runs once, on a worker thread.
    virtual void renewCredentialsForAccount(const std::shared_ptr<ACAccount>& account, RenewCompletion completion) = 0;
};
