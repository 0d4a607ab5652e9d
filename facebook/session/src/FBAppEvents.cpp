#include "facebook/FBAppEvents.h"

#include <mutex>

namespace {

std::mutex gMutex;
std::vector<FBAppEvents::ImplicitEvent> gRecorded;

}  // namespace

void FBAppEvents::logImplicitEvent(const std::string& eventName, const std::optional<double>& valueToSum,
                                   const std::shared_ptr<NSDictionary>& parameters,
                                   const std::shared_ptr<FBSession>& session) {
    std::lock_guard lock(gMutex);
    gRecorded.push_back({eventName, valueToSum, parameters ? parameters->mutableCopy() : nullptr, session});
}

std::vector<FBAppEvents::ImplicitEvent> FBAppEvents::takeRecordedImplicitEventsForTesting() {
    std::lock_guard lock(gMutex);
    return std::exchange(gRecorded, {});
}
