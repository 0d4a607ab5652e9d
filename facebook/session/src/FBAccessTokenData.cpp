/*
 * An access token record and its conversions. Every factory funnels into the full
 * createTokenFromString, which refuses a missing or blank token and fills in defaults before
 * initWithToken stores the fields. dictionary() gives the stored form, and
 * createTokenFromDictionary reads it back through the same defaults. Equality and hash treat both
 * permission lists as sets, so order and repeats never make two records differ.
 */
#include "facebook/FBAccessTokenData.h"

#include <functional>
#include <set>

#include "Foundation/NSString.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// Gives the record a fresh mutable array of its own rather than the caller's; null stays null.
std::shared_ptr<NSArray> copyOf(const std::shared_ptr<NSArray>& array) { return array ? array->mutableCopy() : nullptr; }

// The permissions as the set they compare as; nil is the empty set.
std::set<std::string> permissionSet(const std::shared_ptr<NSArray>& permissions) {
    std::set<std::string> set;
    if (permissions)
        for (const Value& p : *permissions) set.insert(p.description());
    return set;
}

// Empty counts as blank too, since find_first_not_of then answers npos. Only spaces and tabs are
// skipped, so a token of newlines is not blank.
bool isBlank(const std::string& token) { return token.find_first_not_of(" \t") == std::string::npos; }

// An absent value hashes to 0.
size_t hashOf(const std::optional<std::string>& s) { return s ? std::hash<std::string>()(*s) : 0; }
size_t hashOf(const std::optional<NSDate>& d) {
    // Equal dates have equal intervals, so they hash alike.
    return d ? std::hash<double>()(d->timeIntervalSinceReferenceDate()) : 0;
}
// Order-independent, and repeats count once, as the set equality requires.
size_t hashOf(const std::shared_ptr<NSArray>& permissions) {
    // Null and an empty array both give 0, matching the set comparison, which treats nil as empty.
    if (!permissions) return 0;
    size_t sum = 0;
    for (const std::string& p : permissionSet(permissions)) sum += std::hash<std::string>()(p);
    return sum;
}

}  // namespace

// Stores each argument as given, with no checks or defaults; only the two permission arrays are
// copied. copy() builds through here for that reason.
std::shared_ptr<FBAccessTokenData> FBAccessTokenData::initWithToken(
    const std::string& accessToken, const Permissions& permissions, const Permissions& declinedPermissions,
    const OptionalDate& expirationDate, FBSessionLoginType loginType, const OptionalDate& refreshDate,
    const OptionalDate& permissionsRefreshDate, const OptionalString& appID, const OptionalString& userID) {
    auto token = std::make_shared<FBAccessTokenData>();
    token->accessToken_ = accessToken;
    token->permissions_ = copyOf(permissions);
    token->declinedPermissions_ = copyOf(declinedPermissions);
    token->expirationDate_ = expirationDate;
    token->loginType_ = loginType;
    token->refreshDate_ = refreshDate;
    token->permissionsRefreshDate_ = permissionsRefreshDate;
    token->appID_ = appID;
    token->userID_ = userID;
    return token;
}

std::shared_ptr<FBAccessTokenData> FBAccessTokenData::createTokenFromString(
    const OptionalString& accessToken, const Permissions& permissions, const Permissions& declinedPermissions,
    const OptionalDate& expirationDate, FBSessionLoginType loginType, const OptionalDate& refreshDate,
    const OptionalDate& permissionsRefreshDate, const OptionalString& appID, const OptionalString& userID) {
    // A null, empty or blank token gives no record. Otherwise: no expiration means the distant
    // future, no refresh date means now, no permissions refresh date means the distant past, and
    // no app id means FBSettings' default.
    if (!accessToken || isBlank(*accessToken)) return nullptr;
    return initWithToken(*accessToken, permissions, declinedPermissions,
                         expirationDate.value_or(NSDate::distantFuture()), loginType,
                         refreshDate.value_or(NSDate::date()), permissionsRefreshDate.value_or(NSDate::distantPast()),
                         appID ? appID : OptionalString(FBSettings::defaultAppID()), userID);
}

std::shared_ptr<FBAccessTokenData> FBAccessTokenData::createTokenFromString(const OptionalString& accessToken,
                                                                            const Permissions& permissions,
                                                                            const OptionalDate& expirationDate,
                                                                            FBSessionLoginType loginType,
                                                                            const OptionalDate& refreshDate) {
    // The shorter overloads pass null declined permissions and nullopt for the rest, so they get
    // exactly the defaults of the full form.
    return createTokenFromString(accessToken, permissions, nullptr, expirationDate, loginType, refreshDate,
                                 std::nullopt, std::nullopt, std::nullopt);
}

std::shared_ptr<FBAccessTokenData> FBAccessTokenData::createTokenFromString(
    const OptionalString& accessToken, const Permissions& permissions, const OptionalDate& expirationDate,
    FBSessionLoginType loginType, const OptionalDate& refreshDate, const OptionalDate& permissionsRefreshDate) {
    return createTokenFromString(accessToken, permissions, nullptr, expirationDate, loginType, refreshDate,
                                 permissionsRefreshDate, std::nullopt, std::nullopt);
}

std::shared_ptr<FBAccessTokenData> FBAccessTokenData::createTokenFromString(
    const OptionalString& accessToken, const Permissions& permissions, const OptionalDate& expirationDate,
    FBSessionLoginType loginType, const OptionalDate& refreshDate, const OptionalDate& permissionsRefreshDate,
    const OptionalString& appID) {
    return createTokenFromString(accessToken, permissions, nullptr, expirationDate, loginType, refreshDate,
                                 permissionsRefreshDate, appID, std::nullopt);
}

std::shared_ptr<FBAccessTokenData> FBAccessTokenData::createTokenFromDictionary(
    const std::shared_ptr<NSDictionary>& dictionary) {
    if (!dictionary) return nullptr;
    const NSDictionary& d = *dictionary;
    // A stored dictionary whose login type reads as none but whose Facebook-login flag is set is
    // treated as a Facebook application login.
    auto loginType = static_cast<FBSessionLoginType>(d.objectForKey(FBTokenInformationLoginTypeLoginKey).intValue());
    if (loginType == FBSessionLoginTypeNone && d.objectForKey(FBTokenInformationIsFacebookLoginKey).boolValue())
        loginType = FBSessionLoginTypeFacebookApp;
    // Dates missing from the dictionary are defaulted on the way through. A dictionary with no
    // refresh date therefore comes back refreshed now, and one with no expiration date expires in
    // the distant future.
    return createTokenFromString(FBUtility::stringForKey(d, FBTokenInformationTokenKey), d[FBTokenInformationPermissionsKey].array(),
                                 d[FBTokenInformationDeclinedPermissionsKey].array(),
                                 d[FBTokenInformationExpirationDateKey].date(), loginType,
                                 d[FBTokenInformationRefreshDateKey].date(),
                                 d[FBTokenInformationPermissionsRefreshDateKey].date(),
                                 FBUtility::stringForKey(d, FBTokenInformationAppIDKey), FBUtility::stringForKey(d, FBTokenInformationUserFBIDKey));
}

std::shared_ptr<FBAccessTokenData> FBAccessTokenData::createTokenFromFacebookURL(const std::shared_ptr<NSURL>& url,
                                                                                 const OptionalString& appID,
                                                                                 const OptionalString& urlSchemeSuffix) {
    if (!url) return nullptr;
    // The URL must begin with the whole base URL for this app id and suffix. A URL shorter than
    // the prefix also fails the comparison.
    const std::string prefix = FBUtility::stringAppBaseUrlFromAppId(appID, urlSchemeSuffix);
    if (url->absoluteString().compare(0, prefix.size(), prefix) != 0) return nullptr;
    auto params = FBUtility::queryParamsDictionaryFromFBURL(url);
    if (!params) return nullptr;
    // If "expires_in" yields no date, the full factory substitutes the distant future.
    const auto expires = FBUtility::expirationDateFromExpirationTimeIntervalString(FBUtility::stringForKey(*params, "expires_in"));
    // A URL carries no permissions, so the record starts with none and with a Facebook application
    // login type.
    return createTokenFromString(FBUtility::stringForKey(*params, "access_token"), nullptr, expires, FBSessionLoginTypeFacebookApp,
                                 std::nullopt, std::nullopt, appID);
}

void FBAccessTokenData::setPermissions(const Permissions& permissions) { permissions_ = copyOf(permissions); }
void FBAccessTokenData::setDeclinedPermissions(const Permissions& declinedPermissions) {
    declinedPermissions_ = copyOf(declinedPermissions);
}

std::shared_ptr<NSDictionary> FBAccessTokenData::dictionary() const {
    auto d = NSDictionary::dictionary();
    // With no token the dictionary is empty; with no expiration date it holds the token alone,
    // without even the login type. Neither passes isValidTokenInformation, which needs both.
    if (accessToken_.empty()) return d;
    d->setObject(accessToken_, FBTokenInformationTokenKey);
    if (!expirationDate_) return d;
    d->setObject(*expirationDate_, FBTokenInformationExpirationDateKey);
    // Stored as a 32-bit number so that createTokenFromDictionary can read it back with intValue.
    d->setObject(static_cast<int32_t>(loginType_), FBTokenInformationLoginTypeLoginKey);
    if (refreshDate_) d->setObject(*refreshDate_, FBTokenInformationRefreshDateKey);
    if (permissions_) d->setObject(permissions_->mutableCopy(), FBTokenInformationPermissionsKey);
    if (declinedPermissions_) d->setObject(declinedPermissions_->mutableCopy(), FBTokenInformationDeclinedPermissionsKey);
    if (permissionsRefreshDate_) d->setObject(*permissionsRefreshDate_, FBTokenInformationPermissionsRefreshDateKey);
    if (appID_) d->setObject(*appID_, FBTokenInformationAppIDKey);
    if (userID_) d->setObject(*userID_, FBTokenInformationUserFBIDKey);
    return d;
}

bool FBAccessTokenData::isEqualToAccessTokenData(const std::shared_ptr<const FBAccessTokenData>& other) const {
    // A record is never equal to null but always equal to itself.
    if (!other) return false;
    if (other.get() == this) return true;
    // Optional fields are equal only when both are absent or both hold equal values. Permission
    // lists compare as sets, so nil equals an empty list.
    return accessToken_ == other->accessToken_ &&
           permissionSet(permissions_) == permissionSet(other->permissions_) &&
           permissionSet(declinedPermissions_) == permissionSet(other->declinedPermissions_) &&
           expirationDate_ == other->expirationDate_ && loginType_ == other->loginType_ &&
           refreshDate_ == other->refreshDate_ && permissionsRefreshDate_ == other->permissionsRefreshDate_ &&
           appID_ == other->appID_ && userID_ == other->userID_;
}

bool FBAccessTokenData::isEqual(const NSObject& other) const {
    // Anything that is not an FBAccessTokenData is unequal. For one that is, the shared_ptr built
    // below has an empty owner, so dropping it never deletes the record.
    auto token = dynamic_cast<const FBAccessTokenData*>(&other);
    if (!token) return false;
    if (token == this) return true;
    // Compared by value: the other record need not be held by a shared_ptr.
    return isEqualToAccessTokenData(std::shared_ptr<const FBAccessTokenData>(std::shared_ptr<const void>(), token));
}

size_t FBAccessTokenData::hash() const {
    // Folds each field as h = 31 * h + field, starting from 1. Two fields a and b give 31 * (31 +
    // a) + b. Each part is hashed the way equality compares it, so equal records always hash
    // alike.
    uint64_t h = 1;
    const uint64_t fields[] = {std::hash<std::string>()(accessToken_),
                               hashOf(permissions_),
                               hashOf(declinedPermissions_),
                               hashOf(expirationDate_),
                               hashOf(refreshDate_),
                               static_cast<uint64_t>(loginType_),
                               hashOf(permissionsRefreshDate_),
                               hashOf(appID_),
                               hashOf(userID_)};
    for (uint64_t field : fields) h = 31 * h + field;  // unsigned: wraps
    return static_cast<size_t>(h);
}

// Goes straight to initWithToken, so no defaults are applied. Absent dates stay absent, and the
// permission arrays are copied afresh.
std::shared_ptr<FBAccessTokenData> FBAccessTokenData::copy() const {
    return initWithToken(accessToken_, permissions_, declinedPermissions_, expirationDate_, loginType_, refreshDate_,
                         permissionsRefreshDate_, appID_, userID_);
}

// A present token is printed as a fixed placeholder and an empty one as nothing, so the token text
// never reaches a log.
std::string FBAccessTokenData::description() const {
    return NSString::stringWithFormat("<FBAccessTokenData: %p, accessToken: %@, loginType: %lu>",
                                      static_cast<const void*>(this), accessToken_.empty() ? "" : "ACCESS_TOKEN_REMOVED",
                                      static_cast<unsigned long>(loginType_));
}
