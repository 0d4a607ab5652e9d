// The Facebook client's login session: its states, login behaviours and audiences, and the session
// object the token cache, the login-flow logger and the app events refer to.
//
//   if (FBSessionUtility::sessionStateDescription(state) == "FBSessionStateOpen") ...
//   auto logger = FBSessionAuthLogger::initWithSession(session);
#pragma once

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

class FBSession : public NSObject {};
