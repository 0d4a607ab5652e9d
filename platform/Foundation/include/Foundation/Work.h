// Work the platform started that a test waiting for idle must wait for: operations of operation
// queues, bodies of threads started through NSThread, and anything else that holds a vb::WorkToken,
// such as a URL transfer in flight. A platform thread that waits in its run loop or sleeps on the clock
// is not working while it waits, unless what it waits for is already there.
//
//   vb::WorkToken transfer;            // counts from here until end() or destruction
//   transfer.end();
//   if (vb::workInFlight() == 0) ...   // what the test fixture's runUntilIdle asks (with dispatch's count)
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vb {

class WorkToken {
public:
    WorkToken();
    ~WorkToken() { end(); }
    WorkToken(WorkToken&& other) noexcept : active_(other.active_) { other.active_ = false; }
    WorkToken& operator=(WorkToken&& other) noexcept;
    WorkToken(const WorkToken&) = delete;
    WorkToken& operator=(const WorkToken&) = delete;
    // Idempotent.
    void end();
    bool active() const { return active_; }

private:
    bool active_ = true;
};

// Tokens held, plus waits of working threads whose condition already holds.
size_t workInFlight();

// The raw form of a token, for work that starts and ends in different places; every beginWork is
// matched by exactly one endWork.
void beginWork();
void endWork();

// Runs body on a new detached thread that counts as work from this call until body has returned and
// everything it captured is released. Throws std::system_error ("cannot start a thread: ...") when the system
// refuses a thread; body has then not run and counts as no work.
void startWorkingThread(std::function<void()> body);

// Starts a detached thread running body. When the system refuses it (the user's thread limit, say), threads
// that sit idle elsewhere in the process are freed through the reclaimer set below and the start is tried again;
// throws std::system_error ("cannot start a thread: REASON") when none can be had, body not having run.
void startDetachedThread(std::function<void()> body);

// What frees threads that sit idle elsewhere in the process (the imaging engines' parked workers), returning
// how many it freed. Set by the program that links those; nothing by default.
void setIdleThreadReclaimer(std::function<int()> reclaim);

// Test hook: after `n` more starts through startDetachedThread, every start fails as if the system refused a
// thread (n < 0, the default: none fails). Process-wide; only tests set it.
void setThreadStartFailureAfter(int n);

// Marks the calling thread as working for its lifetime (the body of a thread the platform started).
class WorkingThread {
public:
    WorkingThread();
    ~WorkingThread();
    WorkingThread(const WorkingThread&) = delete;
    WorkingThread& operator=(const WorkingThread&) = delete;
};

// Around a wait of the calling thread: a working thread stops counting while it waits, but counts again
// whenever ready() holds (so nobody sees idle between the wake-up and the thread running again).
// ready() may be called from any thread and must not block for long. Does nothing on other threads.
class IdleWait {
public:
    explicit IdleWait(std::function<bool()> ready);
    ~IdleWait();
    IdleWait(const IdleWait&) = delete;
    IdleWait& operator=(const IdleWait&) = delete;

private:
    std::shared_ptr<std::function<bool()>> entry_;
};

}  // namespace vb
