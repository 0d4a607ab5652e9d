// The credential of a device account: its OAuth token.
//
//   auto credential = ACAccountCredential::initWithOAuthToken(token);
//   send(account->credential()->oauthToken());
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Foundation/NSObject.h"

// The result handed to a renewal completion. The device answers Renewed (0) unless setRenewAnswer
// scripts another.
enum ACAccountCredentialRenewResult : NSInteger {
    ACAccountCredentialRenewResultRenewed = 0,
    ACAccountCredentialRenewResultRejected = 1,
    ACAccountCredentialRenewResultFailed = 2,
};

class ACAccountCredential : public NSObject {
public:
    explicit ACAccountCredential(std::string oauthToken) : oauthToken_(std::move(oauthToken)) {}
    // Named after the platform's initializer, it only wraps make_shared; the token is kept as
    // given, an empty one included.
    static std::shared_ptr<ACAccountCredential> initWithOAuthToken(std::string token) {
        return std::make_shared<ACAccountCredential>(std::move(token));
    }
    const std::string& oauthToken() const { return oauthToken_; }

private:
    std::string oauthToken_;
};
