/*
 * Keeps a per-thread stack of open transactions: begin pushes a frame, the setters and getters
 * work on the innermost one, and commit pops it. Completion blocks and blocks from
 * scheduleAfterCommit are held in per-thread lists until the commit that empties the stack. Then
 * all of them go to the main run loop, each with its own delay.
 */
#include "QuartzCore/CATransaction.h"

#include <Foundation/NSException.h>
#include <Foundation/NSRunLoop.h>

#include <utility>
#include <vector>

namespace {

// Settings of one open transaction. A fresh frame has actions enabled and the same 0.25 s duration
// that animationDuration reports when no transaction is open.
struct Frame {
    bool disableActions = false;
    NSTimeInterval duration = 0.25;
    std::function<void()> completion;
};

// A block from scheduleAfterCommit, held with its delay in seconds until the outermost commit.
struct Deferred {
    NSTimeInterval delay;
    std::function<void()> block;
};

// The back of this stack is the innermost open transaction. Being thread_local, transactions
// opened on different threads never nest with each other.
thread_local std::vector<Frame> tFrames;
thread_local std::vector<Deferred> tDeferred;
// Completion blocks of nested transactions wait for the outermost commit.
thread_local std::vector<std::pair<NSTimeInterval, std::function<void()>>> tCompletions;

// Runs the block delay seconds from now on the main run loop, whichever thread calls.
void schedule(NSTimeInterval delay, std::function<void()> block) {
    NSRunLoop::mainRunLoop()->performAfterDelay(nullptr, std::move(block), delay);
}

}  // namespace

void CATransaction::begin() { tFrames.push_back(Frame{}); }

void CATransaction::commit() {
    if (tFrames.empty()) throw NSException(NSInternalInconsistencyException, "CATransaction commit without begin");
    // The frame is moved out before pop_back, so its completion survives the pop.
    Frame f = std::move(tFrames.back());
    tFrames.pop_back();
    // The delay is the frame's own duration. For example, an inner transaction with duration 0.5
    // and a completion fires 0.5 s after the outermost commit, not after its own.
    if (f.completion) tCompletions.emplace_back(f.duration, std::move(f.completion));
    // An inner commit stops here, and nothing is scheduled yet.
    if (!tFrames.empty()) return;
    // Outermost commit: the transactions' completions first, then the view animations begun inside.
    auto completions = std::move(tCompletions);
    auto deferred = std::move(tDeferred);
    // A moved-from vector is only valid, not guaranteed empty, so both are cleared before the next
    // transaction uses them.
    tCompletions.clear();
    tDeferred.clear();
    for (auto& [delay, block] : completions) schedule(delay, std::move(block));
    for (auto& d : deferred) schedule(d.delay, std::move(d.block));
}

// This is false outside any transaction.
bool CATransaction::disableActions() { return !tFrames.empty() && tFrames.back().disableActions; }

void CATransaction::setDisableActions(bool disable) {
    if (!tFrames.empty()) tFrames.back().disableActions = disable;
}

NSTimeInterval CATransaction::animationDuration() { return tFrames.empty() ? 0.25 : tFrames.back().duration; }

void CATransaction::setAnimationDuration(NSTimeInterval duration) {
    if (!tFrames.empty()) tFrames.back().duration = duration;
}

// Inside a transaction this replaces any earlier block of the innermost frame, and an empty
// function clears it. Outside one, a non-empty block is scheduled with delay 0 and a null one is
// dropped.
void CATransaction::setCompletionBlock(std::function<void()> block) {
    if (tFrames.empty()) {
        // The platform's implicit transaction commits at the end of this turn of the run loop.
        if (block) schedule(0, std::move(block));
        return;
    }
    tFrames.back().completion = std::move(block);
}

bool CATransaction::isOpen() { return !tFrames.empty(); }

// Inside a transaction, even a nested one, the block waits for the outermost commit.
void CATransaction::scheduleAfterCommit(NSTimeInterval delay, std::function<void()> block) {
    if (tFrames.empty()) {
        schedule(delay, std::move(block));
        return;
    }
    tDeferred.push_back({delay, std::move(block)});
}
