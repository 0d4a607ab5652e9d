#include "facebook/FBSession.h"

#include "Foundation/NSDictionary.h"

std::shared_ptr<NSError> FBSession::errorLoginFailedWithReason(const std::string& reason, const std::string& errorCode,
                                                               const std::shared_ptr<NSError>& innerError,
                                                               const std::string& localizedDescription) {
    auto info = NSDictionary::dictionary();
    if (!reason.empty()) {
        info->setObject(reason, FBErrorLoginFailedReason);
        info->setObject(reason, NSLocalizedFailureReasonErrorKey);
    }
    if (!errorCode.empty()) info->setObject(errorCode, FBErrorLoginFailedOriginalErrorCode);
    if (innerError) info->setObject(innerError, FBErrorInnerErrorKey);
    if (!localizedDescription.empty()) info->setObject(localizedDescription, NSLocalizedDescriptionKey);
    info->setObject(std::static_pointer_cast<FBSession>(shared_from_this()), FBErrorSessionKey);
    return NSError::errorWithDomain(FacebookSDKDomain, FBErrorLoginFailedOrCancelled, info);
}
