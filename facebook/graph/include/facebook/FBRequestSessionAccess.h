// What Graph requests need of a session: its token, whether it is open, how its token was obtained,
// and the few session steps the request connection takes (close on a rejected token, refresh after a
// renewal). The connection asks through this one door, so the session can be replaced in tests by a
// double and the request code stays apart from the session's own machinery.
//
//   auto sessions = FBRequestSessionAccess::shared();
//   if (auto token = sessions->accessToken(session)) request->parameters()->setObject(*token, "access_token");
//   FBRequestSessionAccess::setShared(std::make_shared<FakeSessions>());   // tests
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"
#include "facebook/FBError.h"

class FBSession;

class FBRequestSessionAccess {
public:
    virtual ~FBRequestSessionAccess() = default;

    // The token the session's requests carry; nullopt without one (also for a null session).
    virtual std::optional<std::string> accessToken(const std::shared_ptr<FBSession>& session);
    virtual std::string appID(const std::shared_ptr<FBSession>& session);
    virtual bool isOpen(const std::shared_ptr<FBSession>& session);
    virtual FBSessionLoginType loginType(const std::shared_ptr<FBSession>& session);
    virtual bool isRepairing(const std::shared_ptr<FBSession>& session);
    virtual bool shouldExtendAccessToken(const std::shared_ptr<FBSession>& session);
    virtual bool shouldRefreshPermissions(const std::shared_ptr<FBSession>& session);
    virtual void handleRefreshPermissions(const std::shared_ptr<FBSession>& session, const Value& result);
    // Asks the session to repair itself (a login that keeps the user); done hears the outcome.
    virtual void repair(const std::shared_ptr<FBSession>& session,
                        std::function<void(const std::shared_ptr<NSError>& error)> done);
    virtual void close(const std::shared_ptr<FBSession>& session);
    virtual void closeAndClearTokenInformation(const std::shared_ptr<FBSession>& session,
                                               const std::shared_ptr<NSError>& error);
    virtual void refreshAccessToken(const std::shared_ptr<FBSession>& session, const std::string& token,
                                    const NSDate& expirationDate);
    // The process's active session when it is open, else null.
    virtual std::shared_ptr<FBSession> activeSessionIfOpen();

    // The door in use; by default the one that asks the sessions themselves (each operation above answers
    // for a session the way the session does, and as one that is not open for a null session).
    static std::shared_ptr<FBRequestSessionAccess> shared();
    // Null puts the default back.
    static void setShared(std::shared_ptr<FBRequestSessionAccess> access);
};
