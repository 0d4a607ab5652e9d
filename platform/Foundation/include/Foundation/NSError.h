// An error: domain, code and user info, passed as std::shared_ptr<NSError> (null meaning none).
//
//   auto err = NSError::errorWithDomain("WCWebImageErrorDomain", -1,
//                                       NSDictionary::with({{NSLocalizedDescriptionKey, "Downloaded image has 0 pixels"}}));
//   if (err) NSLog("%@", err->localizedDescription());
#pragma once

#include <memory>
#include <string>

#include "Foundation/NSDictionary.h"

// Holds an error's domain, code and user-info dictionary, set once in the constructor; no member
// changes them afterwards. The string keys name entries looked up in the user info, and the
// enumerations give the numbers compared with code(). The same code number means different errors
// in different domains, so a code is read together with domain().
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
inline constexpr const char* NSURLErrorFailingURLErrorKey = "NSErrorFailingURLKey";
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

// Codes of NSURLErrorDomain the clients test for.
enum : NSInteger {
    // Unnamed, with NSInteger as its base, so each name compares with code() without a cast; every
    // value listed here is negative.
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorUserCancelledAuthentication = -1012,
    NSURLErrorRequestBodyStreamExhausted = -1021,
    NSURLErrorAppTransportSecurityRequiresSecureConnection = -1022,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorFileIsDirectory = -1101,
    NSURLErrorNoPermissionsToReadFile = -1102,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateUntrusted = -1202,
    NSURLErrorCannotOpenFile = -3000,
};
// Codes of NSCocoaErrorDomain used here.
enum : NSInteger {
    // These positive codes belong to NSCocoaErrorDomain; under NSPOSIXErrorDomain or
    // NSURLErrorDomain the same number names a different error.
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileWriteUnknownError = 512,
    NSPropertyListReadCorruptError = 3840,
    NSCoderReadCorruptError = 4864,
    NSPropertyListWriteInvalidError = 3851,
};

class NSError : public NSObject {
public:
    // The user-info dictionary is held by shared pointer, not copied, so later changes made
    // through another pointer to it show up in this error; it may be null.
    NSError(std::string domain, NSInteger code, std::shared_ptr<NSDictionary> userInfo)
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}
    // Built with make_shared so the result can be passed as the std::shared_ptr<NSError> that
    // callers test for null; omitting userInfo leaves it null.
    static std::shared_ptr<NSError> errorWithDomain(std::string domain, NSInteger code,
                                                    std::shared_ptr<NSDictionary> userInfo = nullptr) {
        return std::make_shared<NSError>(std::move(domain), code, std::move(userInfo));
    }

    const std::string& domain() const { return domain_; }
    NSInteger code() const { return code_; }
    // May be null.
    const std::shared_ptr<NSDictionary>& userInfo() const { return userInfo_; }
    // The user info's NSLocalizedDescriptionKey, else "The operation couldn’t be completed. (<domain> error <code>.)"
    std::string localizedDescription() const;
    // The user info's NSLocalizedFailureReasonErrorKey, or "".
    std::string localizedFailureReason() const;

    std::string description() const override;
    bool isEqual(const NSObject& other) const override;

private:
    std::string domain_;
    NSInteger code_;
    std::shared_ptr<NSDictionary> userInfo_;
};
