// The Facebook client's login session: its states, login behaviours and audiences, and the session
// object the token cache, the login-flow logger and the app events refer to.
//
//   if (FBSessionUtility::sessionStateDescription(state) == "FBSessionStateOpen") ...
//   auto logger = FBSessionAuthLogger::initWithSession(session);
#pragma once

#include <memory>
#include <string>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "facebook/FBError.h"

// Bit 0x200 marks the open states, bit 0x100 the closed ones.
enum FBSessionState : NSUInteger {
    FBSessionStateCreated = 0,
    FBSessionStateCreatedTokenLoaded = 1,
    FBSessionStateCreatedOpening = 2,
    FBSessionStateOpen = 513,
    FBSessionStateOpenTokenExtended = 514,
    FBSessionStateClosedLoginFailed = 257,
    FBSessionStateClosed = 258,
};

enum FBSessionLoginBehavior : NSUInteger {
    FBSessionLoginBehaviorAppSwitchWithWebFallback = 0,
    FBSessionLoginBehaviorAppSwitchOnly = 1,
    FBSessionLoginBehaviorWebViewOnly = 2,
    FBSessionLoginBehaviorSystemAccountFirst = 3,
    FBSessionLoginBehaviorSafariOnly = 4,
};

enum FBSessionDefaultAudience : NSUInteger {
    FBSessionDefaultAudienceNone = 0,
    FBSessionDefaultAudienceJustMe = 10,
    FBSessionDefaultAudienceFriends = 20,
    FBSessionDefaultAudienceEveryone = 30,
};

inline constexpr const char* FBInvalidOperationException = "com.facebook.sdk:InvalidOperationException";

class FBSession : public NSObject {
public:
    const std::string& appID() const { return appID_; }
    void setAppID(std::string appID) { appID_ = std::move(appID); }
    FBSessionDefaultAudience lastRequestedSystemAudience() const { return lastRequestedSystemAudience_; }
    void setLastRequestedSystemAudience(FBSessionDefaultAudience audience) { lastRequestedSystemAudience_ = audience; }

    // The login-failure error (code 2); an empty reason or error code leaves its key out.
    std::shared_ptr<NSError> errorLoginFailedWithReason(const std::string& reason, const std::string& errorCode,
                                                        const std::shared_ptr<NSError>& innerError,
                                                        const std::string& localizedDescription = "");

private:
    std::string appID_;
    FBSessionDefaultAudience lastRequestedSystemAudience_ = FBSessionDefaultAudienceNone;
};
