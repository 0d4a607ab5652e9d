// One device account: its type, identifier, user name and credential.
//
//   for (auto& account : store->accountsWithAccountType(type))
//       if (auto credential = account->credential()) send(credential->oauthToken());
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Accounts/ACAccountCredential.h"
#include "Accounts/ACAccountType.h"

// Immutable once built: only the constructor sets the fields, so one account object can be shared
// by every list the store returns.
class ACAccount : public NSObject {
public:
    ACAccount(std::shared_ptr<ACAccountType> type, std::string identifier, std::string username,
              std::shared_ptr<ACAccountCredential> credential)
        : type_(std::move(type)), identifier_(std::move(identifier)), username_(std::move(username)),
          credential_(std::move(credential)) {}
    const std::shared_ptr<ACAccountType>& accountType() const { return type_; }
    const std::string& identifier() const { return identifier_; }
    const std::string& username() const { return username_; }
    // The accessors return references into the account, so copy the pointer to keep it longer. The
    // credential is whatever the constructor got, null included, which is why callers test it.
    const std::shared_ptr<ACAccountCredential>& credential() const { return credential_; }

private:
    std::shared_ptr<ACAccountType> type_;
    std::string identifier_, username_;
    std::shared_ptr<ACAccountCredential> credential_;
};
