#include "facebook/FBRequestSessionAccess.h"

#include <mutex>

#include "facebook/FBSession.h"

// The session keeps only its app id so far: until it carries a token and a state of its own, every
// session answers as one that is not open and has no token, and the steps that change it do nothing.

std::optional<std::string> FBRequestSessionAccess::accessToken(const std::shared_ptr<FBSession>&) { return std::nullopt; }

std::string FBRequestSessionAccess::appID(const std::shared_ptr<FBSession>& session) {
    return session ? session->appID() : std::string();
}

bool FBRequestSessionAccess::isOpen(const std::shared_ptr<FBSession>&) { return false; }

FBSessionLoginType FBRequestSessionAccess::loginType(const std::shared_ptr<FBSession>&) { return FBSessionLoginTypeNone; }

bool FBRequestSessionAccess::isRepairing(const std::shared_ptr<FBSession>&) { return false; }

bool FBRequestSessionAccess::shouldExtendAccessToken(const std::shared_ptr<FBSession>&) { return false; }

void FBRequestSessionAccess::close(const std::shared_ptr<FBSession>&) {}

void FBRequestSessionAccess::closeAndClearTokenInformation(const std::shared_ptr<FBSession>&,
                                                           const std::shared_ptr<NSError>&) {}

void FBRequestSessionAccess::refreshAccessToken(const std::shared_ptr<FBSession>&, const std::string&, const NSDate&) {}

std::shared_ptr<FBSession> FBRequestSessionAccess::activeSessionIfOpen() { return nullptr; }

namespace {

std::mutex gMutex;
std::shared_ptr<FBRequestSessionAccess>& current() {
    static std::shared_ptr<FBRequestSessionAccess> access = std::make_shared<FBRequestSessionAccess>();
    return access;
}

}  // namespace

std::shared_ptr<FBRequestSessionAccess> FBRequestSessionAccess::shared() {
    std::lock_guard lock(gMutex);
    return current();
}

void FBRequestSessionAccess::setShared(std::shared_ptr<FBRequestSessionAccess> access) {
    std::lock_guard lock(gMutex);
    current() = access ? std::move(access) : std::make_shared<FBRequestSessionAccess>();
}
