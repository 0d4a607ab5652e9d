/*
 * Sorts SDK errors into categories and picks a user-facing message and notify flag for each, using
 * the Graph code and subcode read from the parsed response in the error's userInfo. The three
 * convenience calls each read code and subcode from entry 0 and then run fberrorCategoryFromError.
 * That call routes through verdictFor to the authentication, Graph or login rules, and a
 * server-sent error_user_msg overrides the chosen message. Synthetic auth errors are built in the
 * same JSON shape the readers expect. Errors can also be converted to JSON-ready dictionaries and
 * tested for network codes through nested inner errors.
 */
#include "facebook/FBErrorUtility.h"

#include <algorithm>
#include <array>

#include "Foundation/NSArray.h"
#include "Foundation/NSJSONSerialization.h"
#include "facebook/FBError.h"
#include "facebook/FBSafeCollections.h"
#include "facebook/FBUtility.h"

namespace {

// User messages: key and English default.
struct Message {
    // Localization key passed to FBUtility::localizedStringForKey; text is its default.
    const char* key;
    const char* text;
};
// Shared default text for kWebLogIn and kUnconfirmed. Those two differ only by key, as do
// kAppNotInstalled and kReconnectApplication.
constexpr const char* kAccountLocked =
    "Your Facebook account is locked. Please log into the Facebook web site to continue.";
constexpr Message kGrantPermission{
    "FBE:GrantPermission",
    "This app doesn't have permission to do this. To change permissions, try logging into the app again."};
constexpr Message kPasswordChangedDevice{
    "FBE:PasswordChangedDevice",
    "Your Facebook password has changed. To confirm your password, open Settings > Facebook and tap your name."};
constexpr Message kPasswordChanged{
    "FBE:PasswordChanged",
    "Your Facebook password has changed. Please log into this app again to reconnect your Facebook account."};
constexpr Message kAppNotInstalled{"FBE:AppNotInstalled",
                                   "Please log into this app again to reconnect your Facebook account."};
constexpr Message kReconnectApplication{"FBE:ReconnectApplication",
                                        "Please log into this app again to reconnect your Facebook account."};
constexpr Message kWebLogIn{"FBE:WebLogIn", kAccountLocked};
constexpr Message kUnconfirmed{"FBE:Unconfirmed", kAccountLocked};
constexpr Message kOAuthDevice{
    "FBE:OAuthDevice",
    "To use your Facebook account with this app, open Settings > Facebook and make sure this app is turned on."};
constexpr Message kDeviceError{
    "FBE:DeviceError",
    "Something went wrong. Please make sure you're connected to the internet and try again."};

// Login failure reasons that count as the user cancelling; loginVerdict matches the reason string
// against each entry.
constexpr std::array<const char*, 5> kCancellationReasons = {
    FBErrorLoginFailedReasonInlineCancelledValue, FBErrorLoginFailedReasonSystemCancelledValue,
    FBErrorLoginFailedReasonUserCancelledValue, FBErrorReauthorizeFailedReasonUserCancelled,
    FBErrorReauthorizeFailedReasonUserCancelledSystem};

// Codes that errorIsNetworkError accepts on the error or on any inner error; the domain is not
// checked.
constexpr std::array<NSInteger, 9> kNetworkErrorCodes = {-1001, -1003, -1004, -1005, -1006, -1009, -1018, -1019, -1020};

// The account store's error domain (the library is opened at run time, so its constant is not linked).
constexpr const char* kAccountsErrorDomain = "com.apple.accounts";

// Graph codes and subcodes of token problems.
constexpr int kGraphAuthErrorCode = 190;
// authenticationVerdict treats this code like 190, except in its default branch, where only 190
// can yield the OAuthDevice message.
constexpr int kGraphLegacyAuthErrorCode = 102;
// Only fberrorForRetry and fberrorForSystemPasswordChange write these subcodes, and
// authenticationVerdict reads them back.
constexpr int kSubcodeRetry = 65000;
constexpr int kSubcodeSystemPasswordChange = 65001;

// Returns an empty Value when the error or its userInfo is null, so callers can chain lookups
// without their own checks.
Value userInfoValue(const std::shared_ptr<NSError>& error, const char* key) {
    if (!error || !error->userInfo()) return Value();
    return error->userInfo()->objectForKey(key);
}

// Reads the error stored under FBErrorInnerErrorKey, one level down only.
std::shared_ptr<NSError> innerError(const std::shared_ptr<NSError>& error) {
    return userInfoValue(error, FBErrorInnerErrorKey).objectAs<NSError>();
}

// Builds an HTTP error in the SDK domain whose parsed response is body.error {code: 190,
// error_subcode: subcode}, the exact path fberrorGetCodeValueForError reads. fberrorForRetry's
// error, for example, reads back as 190/65000 and classifies as Retryable with no message and no
// notify.
std::shared_ptr<NSError> syntheticAuthError(int subcode, const std::shared_ptr<NSError>& inner) {
    auto graphError = NSDictionary::with({{"code", kGraphAuthErrorCode}, {"error_subcode", subcode}});
    auto userInfo = NSDictionary::with(
        {{FBErrorParsedJSONResponseKey, NSDictionary::with({{"body", NSDictionary::with({{"error", graphError}})}})}});
    if (inner) userInfo->setObject(Value(inner), FBErrorInnerErrorKey);
    return NSError::errorWithDomain(FacebookSDKDomain, FBErrorHTTPError, userInfo);
}

// Result of classification: the category, an optional message, an optional replacement for its
// text, and whether to notify the user.
struct Verdict {
    FBErrorCategory category = FBErrorCategoryOtherServiceError;
    std::optional<Message> message;
    std::string deviceErrorText;  // the default of "FBE:DeviceError" when it is the message
    bool notify = false;
};

// Switches on the subcode whether the code is 102 or 190. systemSession is a lambda, so
// fberrorIsErrorFromSystemSession runs only for 460, 463 and the default branch. For example, code
// 102 with subcode 0 from a system session gives Reconnect with no message, while code 190 in the
// same case gives kOAuthDevice with notify.
Verdict authenticationVerdict(const std::shared_ptr<NSError>& error, int code, int subcode) {
    auto systemSession = [&] { return FBErrorUtility::fberrorIsErrorFromSystemSession(error); };
    switch (subcode) {
    case kSubcodeRetry: return {FBErrorCategoryRetryable, std::nullopt, {}, false};
    case kSubcodeSystemPasswordChange: return {FBErrorCategoryReconnect, kPasswordChangedDevice, {}, true};
    case 458: return {FBErrorCategoryReconnect, kAppNotInstalled, {}, false};
    case 459: return {FBErrorCategoryRetryable, kWebLogIn, {}, true};
    case 460:
        if (systemSession()) return {FBErrorCategoryReconnect, kPasswordChangedDevice, {}, true};
        return {FBErrorCategoryReconnect, kPasswordChanged, {}, false};
    case 463:
        if (systemSession()) return {FBErrorCategoryReconnect, std::nullopt, {}, false};
        return {FBErrorCategoryReconnect, kReconnectApplication, {}, false};
    case 464: return {FBErrorCategoryReconnect, kUnconfirmed, {}, true};
    default:
        if (code == kGraphAuthErrorCode && systemSession()) return {FBErrorCategoryReconnect, kOAuthDevice, {}, true};
        return {FBErrorCategoryReconnect, std::nullopt, {}, false};
    }
}

// Maps the remaining Graph codes. A code of 0, as when the response carried none, lands in
// OtherServiceError. Code 250 falls in 200–299 and gives PermissionDenied with kGrantPermission.
Verdict graphVerdict(int code) {
    if (code == 1 || code == 2) return {FBErrorCategoryServiceFailure, std::nullopt, {}, false};
    if (code == 4 || code == 17) return {FBErrorCategoryRateLimited, std::nullopt, {}, false};
    if (code == 10 || (code >= 200 && code <= 299)) return {FBErrorCategoryPermissionDenied, kGrantPermission, {}, false};
    return {FBErrorCategoryOtherServiceError, std::nullopt, {}, false};
}

// Called only from verdictFor, after it has checked that the error is non-null. A missing reason
// becomes empty text, which matches no rule and falls through to the original-code check.
Verdict loginVerdict(const std::shared_ptr<NSError>& error) {
    const std::string reason = FBSafeCollections::stringForKey(FBErrorLoginFailedReason, Value(error->userInfo())).value_or("");
    if (std::find(kCancellationReasons.begin(), kCancellationReasons.end(), reason) != kCancellationReasons.end())
        return {FBErrorCategoryCancelledByUser, std::nullopt, {}, false};
    if (reason == FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue)
        return {FBErrorCategoryServiceFailure, kOAuthDevice, {}, true};
    if (reason == FBErrorLoginFailedReasonSystemError) {
        // Starts with the default text as the replacement, then prefers the inner error's
        // localized description, then its failure reason. The key stays FBE:DeviceError, so
        // localization still looks up that key and uses the chosen text as the fallback.
        Verdict verdict{FBErrorCategoryServiceFailure, kDeviceError, kDeviceError.text, true};
        if (const auto inner = innerError(error)) {
            const Value info(inner->userInfo());
            if (auto text = FBSafeCollections::stringForKey(NSLocalizedDescriptionKey, info))
                verdict.deviceErrorText = *text;
            else if (auto reasonText = FBSafeCollections::stringForKey(NSLocalizedFailureReasonErrorKey, info))
                verdict.deviceErrorText = *reasonText;
        }
        return verdict;
    }
    // A login failure whose original code is the restricted-treatment one counts as a cancel; any
    // other remaining login failure is Retryable.
    const auto original = FBSafeCollections::numberForKey(FBErrorLoginFailedOriginalErrorCode, Value(error->userInfo()));
    if (original && original->integerValue() == FBErrorOperationDisallowedForRestrictedTreatment)
        return {FBErrorCategoryCancelledByUser, std::nullopt, {}, false};
    return {FBErrorCategoryRetryable, std::nullopt, {}, false};
}

// Errors outside the SDK domain, null included, are NotClassified. Inside it, only HTTP and login
// errors get specific rules, and every other code is OtherServiceError.
Verdict verdictFor(const std::shared_ptr<NSError>& error, int code, int subcode) {
    if (!error || error->domain() != FacebookSDKDomain) return {FBErrorCategoryNotClassified, std::nullopt, {}, false};
    if (error->code() == FBErrorHTTPError) {
        if (code == kGraphLegacyAuthErrorCode || code == kGraphAuthErrorCode)
            return authenticationVerdict(error, code, subcode);
        return graphVerdict(code);
    }
    if (error->code() == FBErrorLoginFailedOrCancelled) return loginVerdict(error);
    return {FBErrorCategoryOtherServiceError, std::nullopt, {}, false};
}

}  // namespace

// Either out pointer may be null. When a message exists, it is localized from its key with the
// default text as fallback. A non-empty error_user_msg from the server replaces both key and
// default, so it is looked up by its own text, and it forces notify to true whatever the category,
// even NotClassified.
FBErrorCategory FBErrorUtility::fberrorCategoryFromError(const std::shared_ptr<NSError>& error, int32_t code,
                                                         int32_t subcode,
                                                         std::optional<std::string>* returningUserMessage,
                                                         bool* andShouldNotifyUser) {
    const Verdict verdict = verdictFor(error, code, subcode);
    std::optional<std::string> key, defaultText;
    if (verdict.message) {
        key = verdict.message->key;
        defaultText = verdict.deviceErrorText.empty() ? verdict.message->text : verdict.deviceErrorText;
    }
    bool notify = verdict.notify;
    if (auto serverMessage = apiUserMessageForError(error); serverMessage && !serverMessage->empty()) {
        key = defaultText = *serverMessage;
        notify = true;
    }
    if (andShouldNotifyUser) *andShouldNotifyUser = notify;
    if (returningUserMessage)
        *returningUserMessage = key ? std::optional<std::string>(FBUtility::localizedStringForKey(*key, *defaultText))
                                    : std::nullopt;
    return verdict.category;
}

// Leaves code and subcode untouched when the response has no error dictionary or no such number,
// so callers set them to 0 first. index picks an entry when the parsed response holds a list; if
// no dictionary is found there, the parsed value itself is used as the single response.
void FBErrorUtility::fberrorGetCodeValueForError(const std::shared_ptr<NSError>& error, NSUInteger index, int* code,
                                                 int* subcode) {
    const Value parsed = userInfoValue(error, FBErrorParsedJSONResponseKey);
    auto item = FBSafeCollections::dictionaryAtIndex(index, parsed);
    if (!item) item = parsed.dictionary();
    const auto body = FBSafeCollections::dictionaryForKey("body", Value(item));
    const auto graphError = FBSafeCollections::dictionaryForKey("error", Value(body));
    if (!graphError) return;
    if (auto number = FBSafeCollections::numberForKey("code", Value(graphError)); number && code) *code = number->intValue();
    if (auto number = FBSafeCollections::numberForKey("error_subcode", Value(graphError)); number && subcode)
        *subcode = number->intValue();
}

// This and the next two calls each classify with entry 0's codes and keep only one of the outputs.
FBErrorCategory FBErrorUtility::errorCategoryForError(const std::shared_ptr<NSError>& error) {
    int code = 0, subcode = 0;
    fberrorGetCodeValueForError(error, 0, &code, &subcode);
    return fberrorCategoryFromError(error, code, subcode, nullptr, nullptr);
}

bool FBErrorUtility::shouldNotifyUserForError(const std::shared_ptr<NSError>& error) {
    int code = 0, subcode = 0;
    fberrorGetCodeValueForError(error, 0, &code, &subcode);
    bool notify = false;
    fberrorCategoryFromError(error, code, subcode, nullptr, &notify);
    return notify;
}

std::optional<std::string> FBErrorUtility::userMessageForError(const std::shared_ptr<NSError>& error) {
    int code = 0, subcode = 0;
    fberrorGetCodeValueForError(error, 0, &code, &subcode);
    std::optional<std::string> message;
    fberrorCategoryFromError(error, code, subcode, &message, nullptr);
    return message;
}

// True when the stored session reports a system-account login, or when the direct inner error is
// in the account store's domain; deeper inner errors are not examined.
bool FBErrorUtility::fberrorIsErrorFromSystemSession(const std::shared_ptr<NSError>& error) {
    const auto session = userInfoValue(error, FBErrorSessionKey).object();
    if (const auto* source = dynamic_cast<const FBSessionTokenLoginTypeSource*>(session.get()))
        if (source->accessTokenLoginType() == FBSessionLoginTypeSystemAccount) return true;
    const auto inner = innerError(error);
    return inner && inner->domain() == kAccountsErrorDomain;
}

// Reads the body.error dictionary of the parsed response, the source for the title, the server
// message and the transient flag.
std::shared_ptr<NSDictionary> FBErrorUtility::innerErrorInfoFromError(const std::shared_ptr<NSError>& error) {
    const auto parsed = FBSafeCollections::dictionaryForKey(FBErrorParsedJSONResponseKey, Value(error ? error->userInfo() : nullptr));
    const auto body = FBSafeCollections::dictionaryForKey("body", Value(parsed));
    return FBSafeCollections::dictionaryForKey("error", Value(body));
}

std::optional<std::string> FBErrorUtility::userTitleForError(const std::shared_ptr<NSError>& error) {
    return FBSafeCollections::stringForKey("error_user_title", Value(innerErrorInfoFromError(error)));
}

std::optional<std::string> FBErrorUtility::apiUserMessageForError(const std::shared_ptr<NSError>& error) {
    return FBSafeCollections::stringForKey("error_user_msg", Value(innerErrorInfoFromError(error)));
}

// False unless that dictionary exists and its is_transient value is true.
bool FBErrorUtility::isTransientError(const std::shared_ptr<NSError>& error) {
    const auto info = innerErrorInfoFromError(error);
    return info && info->objectForKey("is_transient").boolValue();
}

std::shared_ptr<NSError> FBErrorUtility::fberrorForRetry(const std::shared_ptr<NSError>& innerError) {
    return syntheticAuthError(kSubcodeRetry, innerError);
}

std::shared_ptr<NSError> FBErrorUtility::fberrorForSystemPasswordChange(const std::shared_ptr<NSError>& innerError) {
    return syntheticAuthError(kSubcodeSystemPasswordChange, innerError);
}

// Keeps only the userInfo values that pass isValidJSONObject, then converts the inner error
// recursively. The result is {code, domain if non-empty, userInfo}, so an error with code 5 and an
// empty domain yields just code and userInfo.
std::shared_ptr<NSDictionary> FBErrorUtility::jsonDictionaryForError(const std::shared_ptr<NSError>& error) {
    if (!error) return nullptr;
    auto userInfo = NSDictionary::dictionary();
    if (error->userInfo())
        for (const auto& [key, value] : *error->userInfo())
            if (NSJSONSerialization::isValidJSONObject(value)) userInfo->setObject(value, key);
    // Set after the copy loop so it overwrites whatever the loop stored under the inner key.
    if (const auto inner = innerError(error)) userInfo->setObject(Value(jsonDictionaryForError(inner)), FBErrorInnerErrorKey);
    auto result = NSDictionary::with({{"code", error->code()}});
    if (!error->domain().empty()) result->setObject(error->domain(), "domain");
    result->setObject(Value(userInfo), "userInfo");
    return result;
}

// Checks the inner errors first, recursing until an error has none; a null error ends the chain.
bool FBErrorUtility::errorIsNetworkError(const std::shared_ptr<NSError>& error) {
    if (!error) return false;
    if (errorIsNetworkError(innerError(error))) return true;
    return std::find(kNetworkErrorCodes.begin(), kNetworkErrorCodes.end(), error->code()) != kNetworkErrorCodes.end();
}
