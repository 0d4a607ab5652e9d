// Thread identity and detached threads.
#include "Foundation/NSThread.h"

#include <execinfo.h>

#include <mutex>

#include "Foundation/Clock.h"
#include "Foundation/NSException.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/Work.h"

namespace {

// Made during static initialisation, which runs on the thread that loads the program.
std::shared_ptr<NSThread>& mainThreadSlot() {
    // Held through a pointer that is never deleted, so the main thread object is not destroyed
    // while static destructors run.
    static auto* t = new std::shared_ptr<NSThread>(std::make_shared<NSThread>());
    return *t;
}
// Exists only to force the slot to be built, and named, during static initialisation.
const bool kMainThreadKnown = [] {
    mainThreadSlot()->setName("main");
    return true;
}();

// Each thread's cached NSThread; currentThread fills it lazily, and start sets it for threads it
// launches.
thread_local std::shared_ptr<NSThread> tCurrent;

}  // namespace

NSThread::NSThread() : id_(std::this_thread::get_id()) {}

std::shared_ptr<NSThread> NSThread::currentThread() {
    if (tCurrent) return tCurrent;
    // The main thread's cache is pointed at the shared main object, so every caller on it sees one
    // identity.
    if (isMainThread()) return tCurrent = mainThreadSlot();
    // A thread not started through NSThread (a pool worker): give it an identity on first use.
    tCurrent = std::make_shared<NSThread>();
    tCurrent->executing_ = true;
    return tCurrent;
}

std::shared_ptr<NSThread> NSThread::mainThread() { return mainThreadSlot(); }

bool NSThread::isMainThread() { return std::this_thread::get_id() == mainThreadSlot()->id_; }

bool NSThread::isMain() const { return this == mainThreadSlot().get(); }

void NSThread::detachNewThreadWithBlock(std::function<void()> block) { threadWithBlock(std::move(block))->start(); }

std::shared_ptr<NSThread> NSThread::threadWithBlock(std::function<void()> block) {
    if (!block) throw NSException(NSInvalidArgumentException, "thread with a nil block");
    auto t = std::make_shared<NSThread>();
    t->block_ = std::move(block);
    return t;
}

void NSThread::start() {
    // exchange sets and tests the flag in one step, so even two racing calls to start leave only
    // one of them running.
    if (started_.exchange(true)) throw NSException(NSInternalInconsistencyException, "thread started twice");
    if (!block_) throw NSException(NSInternalInconsistencyException, "this thread has nothing to run");
    // The lambda captures self, which keeps the object alive until the block has finished on the
    // new thread.
    auto self = std::static_pointer_cast<NSThread>(shared_from_this());
    executing_ = true;
    // A thread the system refuses leaves this one unstarted, to be started again.
    struct Unstarted {
        NSThread& t;
        bool armed = true;
        ~Unstarted() {
            if (armed) t.executing_ = t.started_ = false;
        }
    } unstarted{*this};
    vb::startWorkingThread([self] {
        {
            std::lock_guard lock(self->mutex_);
            // The new thread records its own id under the mutex before running the block,
            // replacing the id of the thread that built the object.
            self->id_ = std::this_thread::get_id();
        }
        tCurrent = self;
        self->block_();
        self->executing_ = false;
        self->finished_ = true;
        // The block is released after the run, so whatever it captured is freed along with it.
        self->block_ = nullptr;
        tCurrent.reset();
    });
    unstarted.armed = false;
}

std::shared_ptr<NSRunLoop> NSThread::runLoop() {
    std::lock_guard lock(mutex_);
    // Created on first request under the mutex, so concurrent callers share one run loop.
    if (!runLoop_) runLoop_ = std::make_shared<NSRunLoop>();
    return runLoop_;
}

std::string NSThread::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void NSThread::setName(const std::string& name) {
    std::lock_guard lock(mutex_);
    name_ = name;
}

void NSThread::sleepForTimeInterval(double seconds) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    const double until = vb::Clock::now() + seconds;
    // Asleep is idle until the clock reaches the end of the sleep.
    vb::IdleWait idle([until] { return vb::Clock::now() >= until; });
    // The predicate is always false, so no notification can end the wait; only vb::Clock reaching
    // until does.
    vb::Clock::waitUntil(lock, cv, until, [] { return false; });
}

std::vector<std::string> NSThread::callStackSymbols() {
    void* frames[64];
    // At most 64 frames are captured. backtrace_symbols returns one block that is freed whole, and
    // if it returns null the result is empty.
    int n = backtrace(frames, 64);
    std::vector<std::string> out;
    if (char** symbols = backtrace_symbols(frames, n)) {
        for (int i = 0; i < n; ++i) out.emplace_back(symbols[i]);
        free(symbols);
    }
    return out;
}
