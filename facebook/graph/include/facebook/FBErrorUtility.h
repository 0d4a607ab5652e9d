// What a client error means for the caller: its category (retry, reconnect, ask for permissions, give
// up, nothing), whether to tell the user, and the text to tell them; plus the two synthetic errors the
// client raises itself, a JSON-safe form of an error, and network-failure detection.
//
//   int code = 0, subcode = 0;
//   FBErrorUtility::fberrorGetCodeValueForError(error, index, &code, &subcode);
//   std::optional<std::string> message;  bool notify = false;
//   auto category = FBErrorUtility::fberrorCategoryFromError(error, code, subcode, &message, &notify);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"

enum FBErrorCategory : int {
    FBErrorCategoryOtherServiceError = -1,
    FBErrorCategoryNotClassified = 0,
    FBErrorCategoryRetryable = 1,
    FBErrorCategoryReconnect = 2,
    FBErrorCategoryPermissionDenied = 3,
    FBErrorCategoryServiceFailure = 4,
    FBErrorCategoryRateLimited = 5,
    FBErrorCategoryCancelledByUser = 6,
};

class FBErrorUtility {
public:
    FBErrorUtility() = delete;

    // The category of error for the Graph code and subcode given; fills the user message (nullopt when
    // there is none) and the notify flag when their outputs are given. A non-empty "error_user_msg" of
    // the answer is the message, with notify YES, whatever the category.
    static FBErrorCategory fberrorCategoryFromError(const std::shared_ptr<NSError>& error, int32_t code,
                                                    int32_t subcode, std::optional<std::string>* returningUserMessage,
                                                    bool* andShouldNotifyUser);
    // Writes the Graph error's "code" and "error_subcode" read at index of a batch answer (or from the
    // single answer) into the outputs given, where present; the others keep what the caller put there.
    static void fberrorGetCodeValueForError(const std::shared_ptr<NSError>& error, NSUInteger index, int* code,
                                            int* subcode);
    static FBErrorCategory errorCategoryForError(const std::shared_ptr<NSError>& error);
    static bool shouldNotifyUserForError(const std::shared_ptr<NSError>& error);
    static std::optional<std::string> userMessageForError(const std::shared_ptr<NSError>& error);

    // YES when the failed request's session logged in through the system account, or the underlying
    // error comes from the account store.
    static bool fberrorIsErrorFromSystemSession(const std::shared_ptr<NSError>& error);
    // The Graph error of a single answer ("body", "error"); null for a batch answer.
    static std::shared_ptr<NSDictionary> innerErrorInfoFromError(const std::shared_ptr<NSError>& error);
    static std::optional<std::string> userTitleForError(const std::shared_ptr<NSError>& error);
    static std::optional<std::string> apiUserMessageForError(const std::shared_ptr<NSError>& error);
    static bool isTransientError(const std::shared_ptr<NSError>& error);

    // Graph error 190/65000: a request the connection must send again.
    static std::shared_ptr<NSError> fberrorForRetry(const std::shared_ptr<NSError>& innerError);
    // Graph error 190/65001: the system account's credentials must be renewed.
    static std::shared_ptr<NSError> fberrorForSystemPasswordChange(const std::shared_ptr<NSError>& innerError);

    // "code", "domain" and the JSON-safe user-information entries (the underlying error as its own such
    // dictionary); null for null.
    static std::shared_ptr<NSDictionary> jsonDictionaryForError(const std::shared_ptr<NSError>& error);
    // YES for a URL-loading failure (time-out, host not found, no connection, ...) of any domain, here or
    // in the underlying error.
    static bool errorIsNetworkError(const std::shared_ptr<NSError>& error);
};
