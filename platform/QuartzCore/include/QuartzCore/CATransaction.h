// Transactions: model changes grouped on this thread, and blocks run after the outermost commit.
//
//   CATransaction::begin();  CATransaction::setCompletionBlock([] { ... });
//   layer->setOpacity(0);    CATransaction::commit();
#pragma once

#include <Foundation/NSObject.h>

#include <functional>

// Transactions group model changes; the completion block runs on the clock at commit + duration (at the
// next drain of the main loop when the duration is 0). Nested transactions complete with the outermost.
// View animations started inside a transaction complete after the transaction's own completion.
class CATransaction {
public:
    CATransaction() = delete;
    static void begin();
    static void commit();  // raises NSInternalInconsistencyException without a begin
    static bool disableActions();
    static void setDisableActions(bool disable);
    static NSTimeInterval animationDuration();
    static void setAnimationDuration(NSTimeInterval duration);
    static void setCompletionBlock(std::function<void()> block);
    // True while a transaction is open on this thread.
    static bool isOpen();
    // Schedules block delay seconds after the outermost commit (now when no transaction is open), after
    // the transaction's own completion when both fall due together.
    static void scheduleAfterCommit(NSTimeInterval delay, std::function<void()> block);
};
