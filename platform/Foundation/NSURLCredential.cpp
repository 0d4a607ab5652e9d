// Credentials live in memory only and never print their password.
#include "Foundation/NSURLCredential.h"

#include "Foundation/NSString.h"

// Takes the user and password by value and moves them into the new credential.
std::shared_ptr<NSURLCredential> NSURLCredential::credentialWithUser(std::string user, std::string password,
                                                                     NSURLCredentialPersistence persistence) {
    return std::make_shared<NSURLCredential>(std::move(user), std::move(password), persistence);
}

std::string NSURLCredential::description() const {
    // The persistence appears as its integer value.
    return NSString::stringWithFormat("<NSURLCredential: user %@, persistence %d>", user_, static_cast<int>(persistence_));
}
