// The device behind every ACAccountStore of the process, scripted by tests and the command-line driver
// (which link the library).
//
//   vb::AccountsControl::reset();  vb::AccountsControl::addFacebookAccount("ann", "token-1");
//   vb::AccountsControl::setAccessAnswer(vb::AccessAnswer::Grant);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Accounts/ACAccountCredential.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"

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
