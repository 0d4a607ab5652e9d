// Credentials and authentication challenges. A credential lives only in memory; a connection sends it
// (Basic) only to the host and port of its original request, over https, and never after a redirect
// to another origin.
//
//   bool connectionWillSendRequestForAuthenticationChallenge(NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>& c) override {
//       if (c->previousFailureCount() == 0) c->sender()->useCredential(credential, *c);
//       else c->sender()->continueWithoutCredentialForAuthenticationChallenge(*c);
//       return true;
//   }
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Foundation/NSError.h"
#include "Foundation/NSURLResponse.h"

enum NSURLCredentialPersistence : NSUInteger {
    NSURLCredentialPersistenceNone = 0,
    NSURLCredentialPersistenceForSession = 1,
    NSURLCredentialPersistencePermanent = 2,  // kept for the session only: nothing is stored on disk
    NSURLCredentialPersistenceSynchronizable = 3,
};

inline constexpr const char* NSURLProtectionSpaceHTTP = "http";
inline constexpr const char* NSURLProtectionSpaceHTTPS = "https";
inline constexpr const char* NSURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* NSURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* NSURLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
inline constexpr const char* NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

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

class NSURLProtectionSpace : public NSObject {
public:
    NSURLProtectionSpace(std::string host, NSInteger port, std::string protocol, std::string realm, std::string method)
        : host_(std::move(host)), port_(port), protocol_(std::move(protocol)), realm_(std::move(realm)),
          method_(std::move(method)) {}
    const std::string& host() const { return host_; }
    NSInteger port() const { return port_; }
    const std::string& protocol() const { return protocol_; }  // "http" or "https"
    const std::string& realm() const { return realm_; }
    const std::string& authenticationMethod() const { return method_; }
    bool receivesCredentialSecurely() const { return protocol_ == NSURLProtectionSpaceHTTPS; }

private:
    std::string host_;
    NSInteger port_;
    std::string protocol_, realm_, method_;
};

class NSURLAuthenticationChallenge;

// How a challenge is answered; the first answer counts, later ones are ignored. Any thread may answer.
class NSURLAuthenticationChallengeSender {
public:
    virtual ~NSURLAuthenticationChallengeSender() = default;
    virtual void useCredential(const std::shared_ptr<NSURLCredential>& credential, const NSURLAuthenticationChallenge& challenge) = 0;
    // The answer that asked becomes the response (a 401 reaches the delegate as such).
    virtual void continueWithoutCredentialForAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge) = 0;
    // The load fails with NSURLErrorUserCancelledAuthentication.
    virtual void cancelAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge) = 0;
    // Without stored credentials both mean continuing without one.
    virtual void performDefaultHandlingForAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge) {
        continueWithoutCredentialForAuthenticationChallenge(challenge);
    }
    virtual void rejectProtectionSpaceAndContinueWithChallenge(const NSURLAuthenticationChallenge& challenge) {
        continueWithoutCredentialForAuthenticationChallenge(challenge);
    }
};

class NSURLAuthenticationChallenge : public NSObject {
public:
    NSURLAuthenticationChallenge(std::shared_ptr<NSURLProtectionSpace> space, NSInteger previousFailureCount,
                                 std::shared_ptr<NSURLResponse> failureResponse,
                                 std::shared_ptr<NSURLAuthenticationChallengeSender> sender)
        : space_(std::move(space)), failures_(previousFailureCount), response_(std::move(failureResponse)),
          sender_(std::move(sender)) {}
    const std::shared_ptr<NSURLProtectionSpace>& protectionSpace() const { return space_; }
    // How many answers for this protection space the server has already refused in this load.
    NSInteger previousFailureCount() const { return failures_; }
    std::shared_ptr<NSURLCredential> proposedCredential() const { return nullptr; }
    const std::shared_ptr<NSURLResponse>& failureResponse() const { return response_; }
    std::shared_ptr<NSError> error() const { return nullptr; }
    const std::shared_ptr<NSURLAuthenticationChallengeSender>& sender() const { return sender_; }

private:
    std::shared_ptr<NSURLProtectionSpace> space_;
    NSInteger failures_;
    std::shared_ptr<NSURLResponse> response_;
    std::shared_ptr<NSURLAuthenticationChallengeSender> sender_;
};
