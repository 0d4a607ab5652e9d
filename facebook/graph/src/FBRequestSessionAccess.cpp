/*
 * Wraps each FBSession call the request code makes so that a null session is harmless: reads fall
 * back to an empty or negative value, and actions do nothing. One process-wide instance is kept
 * behind a mutex. It is handed out by shared() and can be swapped with setShared(), so callers
 * reach sessions through whichever instance is installed.
 */
#include "facebook/FBRequestSessionAccess.h"

#include <mutex>

#include "facebook/FBSession.h"

// An empty token is turned into nullopt, so callers see one "no token" case whether the session is
// null, has no token, or holds an empty one.
std::optional<std::string> FBRequestSessionAccess::accessToken(const std::shared_ptr<FBSession>& session) {
    if (!session) return std::nullopt;
    auto token = session->accessToken();
    if (token && token->empty()) return std::nullopt;
    return token;
}

std::string FBRequestSessionAccess::appID(const std::shared_ptr<FBSession>& session) {
    return session ? session->appID() : std::string();
}

bool FBRequestSessionAccess::isOpen(const std::shared_ptr<FBSession>& session) { return session && session->isOpen(); }

FBSessionLoginType FBRequestSessionAccess::loginType(const std::shared_ptr<FBSession>& session) {
    return session ? session->loginType() : FBSessionLoginTypeNone;
}

bool FBRequestSessionAccess::isRepairing(const std::shared_ptr<FBSession>& session) {
    return session && session->isRepairing();
}

bool FBRequestSessionAccess::shouldExtendAccessToken(const std::shared_ptr<FBSession>& session) {
    return session && session->shouldExtendAccessToken();
}

bool FBRequestSessionAccess::shouldRefreshPermissions(const std::shared_ptr<FBSession>& session) {
    return session && session->shouldRefreshPermissions();
}

void FBRequestSessionAccess::handleRefreshPermissions(const std::shared_ptr<FBSession>& session, const Value& result) {
    if (session) session->handleRefreshPermissions(result);
}

// With a null session, done is never called. Otherwise the session argument of the repair handler
// is dropped and only the error reaches done; an empty done is skipped.
void FBRequestSessionAccess::repair(const std::shared_ptr<FBSession>& session,
                                    std::function<void(const std::shared_ptr<NSError>& error)> done) {
    if (!session) return;
    session->repairWithHandler([done = std::move(done)](const std::shared_ptr<FBSession>&,
                                                        const std::shared_ptr<NSError>& error) {
        if (done) done(error);
    });
}

void FBRequestSessionAccess::close(const std::shared_ptr<FBSession>& session) {
    if (session) session->close();
}

void FBRequestSessionAccess::closeAndClearTokenInformation(const std::shared_ptr<FBSession>& session,
                                                           const std::shared_ptr<NSError>& error) {
    if (session) session->closeAndClearTokenInformation(error);
}

void FBRequestSessionAccess::refreshAccessToken(const std::shared_ptr<FBSession>& session, const std::string& token,
                                                const NSDate& expirationDate) {
    if (session) session->refreshAccessToken(token, expirationDate);
}

std::shared_ptr<FBSession> FBRequestSessionAccess::activeSessionIfOpen() { return FBSession::activeSessionIfOpen(); }

namespace {

std::mutex gMutex;
// A function-local static, so the default instance exists on first use. It returns a reference so
// setShared can replace the instance in place, and every read or write of it happens under gMutex.
std::shared_ptr<FBRequestSessionAccess>& current() {
    static std::shared_ptr<FBRequestSessionAccess> access = std::make_shared<FBRequestSessionAccess>();
    return access;
}

}  // namespace

// Returns a copy of the pointer, so a caller keeps the instance it got even if setShared later
// replaces it.
std::shared_ptr<FBRequestSessionAccess> FBRequestSessionAccess::shared() {
    std::lock_guard lock(gMutex);
    return current();
}

void FBRequestSessionAccess::setShared(std::shared_ptr<FBRequestSessionAccess> access) {
    std::lock_guard lock(gMutex);
    // Passing null installs a fresh default instance, so shared() never returns null.
    current() = access ? std::move(access) : std::make_shared<FBRequestSessionAccess>();
}
