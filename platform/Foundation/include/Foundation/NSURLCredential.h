// A user name and password for a protection space. A credential lives only in memory and never prints
// its password.
//
//   auto credential = NSURLCredential::credentialWithUser(user, password, NSURLCredentialPersistenceForSession);
//   challenge->sender()->useCredential(credential, *challenge);
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Foundation/NSObject.h"

enum NSURLCredentialPersistence : NSUInteger {
    NSURLCredentialPersistenceNone = 0,
    NSURLCredentialPersistenceForSession = 1,
    NSURLCredentialPersistencePermanent = 2,  // kept for the session only: nothing is stored on disk
    NSURLCredentialPersistenceSynchronizable = 3,
};

class NSURLCredential : public NSObject {
public:
    static std::shared_ptr<NSURLCredential> credentialWithUser(std::string user, std::string password,
                                                               NSURLCredentialPersistence persistence);
    NSURLCredential(std::string user, std::string password, NSURLCredentialPersistence persistence)
        : user_(std::move(user)), password_(std::move(password)), persistence_(persistence) {}
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    bool hasPassword() const { return !password_.empty(); }
    NSURLCredentialPersistence persistence() const { return persistence_; }
    // Never shows the password.
    std::string description() const override;

private:
    std::string user_, password_;
    NSURLCredentialPersistence persistence_;
};
