// The client's error domain, codes and user-information keys, shared by the request, session and
// error-category code.
//
//   auto error = NSError::errorWithDomain(FacebookSDKDomain, FBErrorHTTPError,
//                                         NSDictionary::with({{FBErrorParsedJSONResponseKey, parsed}}));
#pragma once

#include "Foundation/NSObject.h"

inline constexpr const char* FacebookSDKDomain = "com.facebook.sdk";

enum FBErrorCode : NSInteger {
    FBErrorInvalid = 0,
    FBErrorOperationCancelled = 1,
    FBErrorLoginFailedOrCancelled = 2,
    FBErrorRequestConnectionApi = 3,
    FBErrorProtocolMismatch = 4,
    FBErrorHTTPError = 5,
    FBErrorNonTextMimeTypeReturned = 6,
    FBErrorDialog = 7,
    FBErrorAppEvents = 8,
    FBErrorSystemAPI = 9,
    FBErrorAppActivatedWhilePendingAppCall = 10,
    FBErrorUntrustedURL = 11,
    FBErrorMalformedURL = 12,
    FBErrorSessionReconnectInProgess = 13,
    FBErrorOperationDisallowedForRestrictedTreatment = 14,
};

inline constexpr const char* FBErrorHTTPStatusCodeKey = "com.facebook.sdk:HTTPStatusCode";
inline constexpr const char* FBErrorParsedJSONResponseKey = "com.facebook.sdk:ParsedJSONResponseKey";
inline constexpr const char* FBErrorSessionKey = "com.facebook.sdk:ErrorSessionKey";
inline constexpr const char* FBErrorInnerErrorKey = "com.facebook.sdk:ErrorInnerErrorKey";
inline constexpr const char* FBErrorLoginFailedReason = "com.facebook.sdk:ErrorLoginFailedReason";
inline constexpr const char* FBErrorLoginFailedOriginalErrorCode = "com.facebook.sdk:ErrorLoginFailedOriginalErrorCode";

// Reasons of a failed login (code 2), under FBErrorLoginFailedReason.
inline constexpr const char* FBErrorLoginFailedReasonInlineCancelledValue = "com.facebook.sdk:InlineLoginCancelled";
inline constexpr const char* FBErrorLoginFailedReasonSystemCancelledValue = "com.facebook.sdk:SystemLoginCancelled";
inline constexpr const char* FBErrorLoginFailedReasonUserCancelledValue = "com.facebook.sdk:UserLoginCancelled";
inline constexpr const char* FBErrorReauthorizeFailedReasonUserCancelled =
    "com.facebook.sdk:ErrorReauthorizeFailedReasonUserCancelled";
inline constexpr const char* FBErrorReauthorizeFailedReasonUserCancelledSystem =
    "com.facebook.sdk:ErrorReauthorizeFailedReasonUserCancelledSystem";
inline constexpr const char* FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue =
    "com.facebook.sdk:SystemLoginDisallowedWithoutError";
inline constexpr const char* FBErrorLoginFailedReasonSystemError = "com.facebook.sdk:SystemLoginError";

// How a session's token was obtained.
enum FBSessionLoginType : NSUInteger {
    FBSessionLoginTypeNone = 0,
    FBSessionLoginTypeSystemAccount = 1,
    FBSessionLoginTypeFacebookApp = 2,
    FBSessionLoginTypeSafari = 3,
    FBSessionLoginTypeWebView = 4,
};

// What the error categories ask of the session a failed request carried (under FBErrorSessionKey): the
// session implements it, so errors can be judged without the graph code knowing the session.
class FBSessionTokenLoginTypeSource {
public:
    virtual ~FBSessionTokenLoginTypeSource() = default;
    // The login type of the session's current token; FBSessionLoginTypeNone without a token.
    virtual FBSessionLoginType accessTokenLoginType() const = 0;
};
