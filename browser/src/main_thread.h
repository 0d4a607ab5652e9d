// The web image classes report on the main thread: directly when already there, otherwise by a synchronous
// hop, so the reporting thread waits until the caller's block has run.
#pragma once

#include <Foundation/NSThread.h>
#include <dispatch/dispatch.h>

#include <functional>

namespace browser_detail {

inline void runOnMainSync(const std::function<void()>& block) {
    if (NSThread::isMainThread())
        block();
    else
        dispatch_sync(dispatch_get_main_queue(), block);
}

inline void runOnMainAsyncUnlessMain(const std::function<void()>& block) {
    if (NSThread::isMainThread())
        block();
    else
        dispatch_async(dispatch_get_main_queue(), block);
}

}  // namespace browser_detail
