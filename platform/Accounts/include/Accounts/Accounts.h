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

enum ACAccountCredentialRenewResult : NSInteger {
    ACAccountCredentialRenewResultRenewed = 0,
    ACAccountCredentialRenewResultRejected = 1,
    ACAccountCredentialRenewResultFailed = 2,
};

class ACAccountCredential : public NSObject {
public:
    explicit ACAccountCredential(std::string oauthToken) : oauthToken_(std::move(oauthToken)) {}
    static std::shared_ptr<ACAccountCredential> initWithOAuthToken(std::string token) {
        return std::make_shared<ACAccountCredential>(std::move(token));
    }
    const std::string& oauthToken() const { return oauthToken_; }

private:
    std::string oauthToken_;
};

class ACAccountType : public NSObject {
public:
    virtual std::string identifier() const = 0;
    // Whether the user let this application use accounts of the type; asked again by each call.
    virtual bool accessGranted() const = 0;
};

class ACAccount : public NSObject {
public:
    ACAccount(std::shared_ptr<ACAccountType> type, std::string identifier, std::string username,
              std::shared_ptr<ACAccountCredential> credential)
        : type_(std::move(type)), identifier_(std::move(identifier)), username_(std::move(username)),
          credential_(std::move(credential)) {}
    const std::shared_ptr<ACAccountType>& accountType() const { return type_; }
    const std::string& identifier() const { return identifier_; }
    const std::string& username() const { return username_; }
    const std::shared_ptr<ACAccountCredential>& credential() const { return credential_; }

private:
    std::shared_ptr<ACAccountType> type_;
    std::string identifier_, username_;
    std::shared_ptr<ACAccountCredential> credential_;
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

namespace vb {

// How the next access requests are answered.
enum class AccessAnswer {
    Automatic,             // granted when the device has an account of the type, else ACErrorAccountNotFound
    Grant,
    RefusePermission,      // not granted, ACErrorPermissionDenied (7)
    RefuseAccountMissing,  // not granted, ACErrorAccountNotFound (6)
    RefuseWithoutError,    // not granted, no error
};

// One access request as the store received it.
struct AccessRequestRecord {
    std::string accountTypeIdentifier;
    std::shared_ptr<NSDictionary> options;  // a copy; null when none were given
};

// The device behind every ACAccountStore of the process, for tests and the command-line driver
// (which link the library). Thread-safe.
class AccountsControl {
public:
    // The unscripted device: the Facebook type present, no account, access not granted, automatic
    // answers, renewals answered Renewed, nothing recorded.
    static void reset();
    static void setFacebookAccountTypePresent(bool present);
    // Adds a Facebook account whose credential carries the token.
    static void addFacebookAccount(const std::string& username, const std::string& oauthToken);
    // The grant as an earlier run left it; requests change it as they are answered.
    static void setAccessGranted(bool granted);
    // An empty description keeps the platform's text of the error.
    static void setAccessAnswer(AccessAnswer answer, const std::string& errorDescription = "");
    // How requests that ask for the permission are answered, ahead of the general answer. A refusal leaves the
    // access already granted as it was: a person who declines to let an app publish still lets it read.
    static void setAccessAnswerForPermission(const std::string& permission, AccessAnswer answer,
                                             const std::string& errorDescription = "");
    static void setRenewAnswer(ACAccountCredentialRenewResult result, std::shared_ptr<NSError> error = nullptr);
    static std::vector<AccessRequestRecord> accessRequests();
    static int renewRequestCount();
};

}  // namespace vb
