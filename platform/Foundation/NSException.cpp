/*
 * Keeps name, reason and userInfo, and builds what_ once as "name: reason".
 */
#include "Foundation/NSException.h"

NSException::NSException(std::string name, std::string reason, std::shared_ptr<NSDictionary> userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {
    what_ = name_ + ": " + reason_;
}
