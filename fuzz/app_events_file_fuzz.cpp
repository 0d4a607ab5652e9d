// The files of unsent app events and of time spent: whatever bytes they hold, reading them merges only
// well-formed entries or starts afresh, removes a damaged events file, and never raises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/Sandbox.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBTimeSpentData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        char tmpl[] = "/tmp/app-events-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        vb::Sandbox::setRoot(tmpl);
        vb::setLogSink([](const std::string&) {});
        return true;
    }();
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = FBAppEvents::persistenceDocumentFilePath(FBAppEventsPersistedEventsFileName);
    if (!FBAppEvents::writeFileAtomically(path, bytes)) std::abort();
    auto state = std::make_shared<FBSessionAppEventsState>();
    FBAppEvents::singleton()->updateAppEventsStateWithPersistedData(state);
    if (NSFileManager::defaultManager()->fileExistsAtPath(path)) std::abort();  // read or damaged: gone either way
    for (const Value& entry : *state->inFlightEvents())
        if (!entry["event"].dictionary()) std::abort();
    state->jsonEncodeInFlightEvents(true);

    // The same bytes as the time-spent record of a new process.
    if (!FBAppEvents::writeFileAtomically(FBAppEvents::persistenceLibraryFilePath(FBTimeSpentFileName), bytes)) std::abort();
    FBTimeSpentData::resetForTesting();
    FBTimeSpentData::restore(false);
    const auto timeSpent = FBTimeSpentData::singleton();
    if (timeSpent->numInterruptions() < 0 || timeSpent->numInterruptions() > 200) std::abort();
    FBTimeSpentData::suspend();
    return 0;
}
