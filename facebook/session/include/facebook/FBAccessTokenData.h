// The token record of a session: the access token with its permissions, dates, login type, app and user.
// Every change makes a new record; the token cache stores its dictionary form.
//
//   auto token = FBAccessTokenData::createTokenFromString("EAAB...", permissions, std::nullopt,
//                                                         FBSessionLoginTypeSystemAccount, std::nullopt);
//   cache->cacheTokenInformation(token->dictionary());       // token->description() never shows the token
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSArray.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSURL.h"
#include "facebook/FBError.h"

// Keys of the dictionary form.
inline constexpr const char* FBTokenInformationTokenKey = "com.facebook.sdk:TokenInformationTokenKey";
inline constexpr const char* FBTokenInformationExpirationDateKey = "com.facebook.sdk:TokenInformationExpirationDateKey";
inline constexpr const char* FBTokenInformationLoginTypeLoginKey = "com.facebook.sdk:TokenInformationLoginTypeLoginKey";
inline constexpr const char* FBTokenInformationRefreshDateKey = "com.facebook.sdk:TokenInformationRefreshDateKey";
inline constexpr const char* FBTokenInformationPermissionsKey = "com.facebook.sdk:TokenInformationPermissionsKey";
inline constexpr const char* FBTokenInformationDeclinedPermissionsKey =
    "com.facebook.sdk:TokenInformationDeclinedPermissionsKey";
inline constexpr const char* FBTokenInformationPermissionsRefreshDateKey =
    "com.facebook.sdk:TokenInformationPermissionsRefreshDateKey";
inline constexpr const char* FBTokenInformationAppIDKey = "com.facebook.sdk:TokenInformationAppIDKey";
inline constexpr const char* FBTokenInformationUserFBIDKey = "com.facebook.sdk:TokenInformationUserFBIDKey";
// Read from dictionaries of older versions only.
inline constexpr const char* FBTokenInformationIsFacebookLoginKey = "com.facebook.sdk:TokenInformationIsFacebookLoginKey";
// Added by the token cache.
inline constexpr const char* FBTokenInformationUUIDKey = "com.facebook.sdk:TokenInformationUUIDKey";

class FBAccessTokenData : public NSObject {
public:
    using Permissions = std::shared_ptr<NSArray>;
    using OptionalString = std::optional<std::string>;
    using OptionalDate = std::optional<NSDate>;

    // Stores copies of what it is given, with no checks and no defaults.
    static std::shared_ptr<FBAccessTokenData> initWithToken(const std::string& accessToken, const Permissions& permissions,
                                                            const Permissions& declinedPermissions,
                                                            const OptionalDate& expirationDate, FBSessionLoginType loginType,
                                                            const OptionalDate& refreshDate,
                                                            const OptionalDate& permissionsRefreshDate,
                                                            const OptionalString& appID, const OptionalString& userID);

    // Null for a missing token or one of only spaces and tabs; the token is kept untrimmed. Defaults: no
    // expiration date -> the distant future, no refresh date -> now, no permissions-refresh date -> the
    // distant past, no app id -> FBSettings defaultAppID.
    static std::shared_ptr<FBAccessTokenData> createTokenFromString(
        const OptionalString& accessToken, const Permissions& permissions, const Permissions& declinedPermissions,
        const OptionalDate& expirationDate, FBSessionLoginType loginType, const OptionalDate& refreshDate,
        const OptionalDate& permissionsRefreshDate, const OptionalString& appID, const OptionalString& userID);
    static std::shared_ptr<FBAccessTokenData> createTokenFromString(const OptionalString& accessToken,
                                                                    const Permissions& permissions,
                                                                    const OptionalDate& expirationDate,
                                                                    FBSessionLoginType loginType,
                                                                    const OptionalDate& refreshDate);
    static std::shared_ptr<FBAccessTokenData> createTokenFromString(const OptionalString& accessToken,
                                                                    const Permissions& permissions,
                                                                    const OptionalDate& expirationDate,
                                                                    FBSessionLoginType loginType,
                                                                    const OptionalDate& refreshDate,
                                                                    const OptionalDate& permissionsRefreshDate);
    static std::shared_ptr<FBAccessTokenData> createTokenFromString(
        const OptionalString& accessToken, const Permissions& permissions, const OptionalDate& expirationDate,
        FBSessionLoginType loginType, const OptionalDate& refreshDate, const OptionalDate& permissionsRefreshDate,
        const OptionalString& appID);
    // From the dictionary form; values of the wrong type count as absent.
    static std::shared_ptr<FBAccessTokenData> createTokenFromDictionary(const std::shared_ptr<NSDictionary>& dictionary);
    // From the callback URL of the Facebook application ("fb<appID><suffix>://authorize#access_token=...");
    // null for a URL of another app id or suffix, or without a token.
    static std::shared_ptr<FBAccessTokenData> createTokenFromFacebookURL(const std::shared_ptr<NSURL>& url,
                                                                         const OptionalString& appID,
                                                                         const OptionalString& urlSchemeSuffix);

    const std::string& accessToken() const { return accessToken_; }
    const OptionalString& appID() const { return appID_; }
    void setAppID(const OptionalString& appID) { appID_ = appID; }
    const OptionalString& userID() const { return userID_; }
    void setUserID(const OptionalString& userID) { userID_ = userID; }
    const Permissions& permissions() const { return permissions_; }
    void setPermissions(const Permissions& permissions);
    const Permissions& declinedPermissions() const { return declinedPermissions_; }
    void setDeclinedPermissions(const Permissions& declinedPermissions);
    const OptionalDate& expirationDate() const { return expirationDate_; }
    FBSessionLoginType loginType() const { return loginType_; }
    const OptionalDate& refreshDate() const { return refreshDate_; }
    void setRefreshDate(const OptionalDate& date) { refreshDate_ = date; }
    const OptionalDate& permissionsRefreshDate() const { return permissionsRefreshDate_; }
    void setPermissionsRefreshDate(const OptionalDate& date) { permissionsRefreshDate_ = date; }

    // A new dictionary: token, expiration date and login type (stopping at the first one missing), then
    // every other field that is set.
    std::shared_ptr<NSDictionary> dictionary() const;

    // Permission lists compare as sets; every other field exactly.
    bool isEqualToAccessTokenData(const std::shared_ptr<const FBAccessTokenData>& other) const;
    bool isEqual(const NSObject& other) const override;
    // Consistent with isEqual: permission lists hash as the sets they compare as.
    size_t hash() const override;
    std::shared_ptr<FBAccessTokenData> copy() const;
    // The record with the token redacted, so that no "%@" of a record ever writes the token out; code
    // that needs the token asks accessToken().
    std::string description() const override;

private:
    std::string accessToken_;
    OptionalString appID_;
    OptionalString userID_;
    Permissions permissions_;
    Permissions declinedPermissions_;
    OptionalDate expirationDate_;
    FBSessionLoginType loginType_ = FBSessionLoginTypeNone;
    OptionalDate refreshDate_;
    OptionalDate permissionsRefreshDate_;
};
