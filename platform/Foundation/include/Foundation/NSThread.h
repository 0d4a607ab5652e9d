// Threads: identity of the current and main threads, detached threads, each with its own run loop.
//
//   if (!NSThread::isMainThread()) abort();
//   NSThread::detachNewThreadWithBlock([] { NSRunLoop::currentRunLoop()->run(); });
//   auto t = NSThread::currentThread(); t->setName("connection");
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSObject.h"

class NSRunLoop;

class NSThread : public NSObject {
public:
    static std::shared_ptr<NSThread> currentThread();
    // The thread that loaded the program (the test's own thread).
    static std::shared_ptr<NSThread> mainThread();
    static bool isMainThread();
    bool isMain() const;

    // Starts a detached thread that runs block.
    static void detachNewThreadWithBlock(std::function<void()> block);
    // A thread that runs block once started; start() twice throws NSInternalInconsistencyException.
    static std::shared_ptr<NSThread> threadWithBlock(std::function<void()> block);
    void start();
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }

    // This thread's run loop (made on first use; it runs only when the thread runs it).
    std::shared_ptr<NSRunLoop> runLoop();
    std::string name() const;
    void setName(const std::string& name);

    // Waits on the clock: a virtual clock must be advanced (or the same real span must pass).
    static void sleepForTimeInterval(double seconds);
    static std::vector<std::string> callStackSymbols();

    NSThread();

private:
    std::function<void()> block_;
    std::atomic<bool> started_{false}, executing_{false}, finished_{false}, cancelled_{false};
    std::thread::id id_;
    mutable std::mutex mutex_;
    std::string name_;
    std::shared_ptr<NSRunLoop> runLoop_;
    friend struct ThreadRegistry;
};
