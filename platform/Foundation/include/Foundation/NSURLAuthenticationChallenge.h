// An authentication challenge and how it is answered. A connection sends a credential (Basic) only to
// the host and port of its original request, over https, and never after a redirect to another origin.
//
//   bool connectionWillSendRequestForAuthenticationChallenge(NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>& c) override {
//       if (c->previousFailureCount() == 0) c->sender()->useCredential(credential, *c);
//       else c->sender()->continueWithoutCredentialForAuthenticationChallenge(*c);
//       return true;
//   }
#pragma once

#include <memory>
#include <utility>

#include "Foundation/NSError.h"
#include "Foundation/NSURLCredential.h"
#include "Foundation/NSURLProtectionSpace.h"
#include "Foundation/NSURLResponse.h"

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
