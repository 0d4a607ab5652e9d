// App events: what the client logs about the application's use. So far only the implicit events of the
// login flow, which are recorded here until the event buffers exist.
//
//   FBAppEvents::logImplicitEvent("fb_mobile_login_start", std::nullopt, parameters, session);
//   auto calls = FBAppEvents::takeRecordedImplicitEventsForTesting();
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSDictionary.h"
#include "facebook/FBSession.h"

// A session's own buffer of app events. Empty for now: the event buffers come with event logging, and
// until then a session only carries one from its construction on.
class FBSessionAppEventsState : public NSObject {};

class FBAppEvents {
public:
    FBAppEvents() = delete;

    // An event the client logs on its own behalf, into the buffer of session.
    static void logImplicitEvent(const std::string& eventName, const std::optional<double>& valueToSum,
                                 const std::shared_ptr<NSDictionary>& parameters,
                                 const std::shared_ptr<FBSession>& session);

    struct ImplicitEvent {
        std::string eventName;
        std::optional<double> valueToSum;
        std::shared_ptr<NSDictionary> parameters;
        std::shared_ptr<FBSession> session;
    };
    // Tests only: the implicit events logged since the last call, oldest first.
    static std::vector<ImplicitEvent> takeRecordedImplicitEventsForTesting();
};
