// Workers for short batches of independent jobs inside one call: started on construction, joined on
// destruction. A batch returns only when every worker has left it, so the caller may reuse its buffers.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "thread_start.h"

class BatchPool {
public:
    // threads counts the caller, which always takes part; a worker that fails to start is simply absent.
    explicit BatchPool(int32_t threads) {
        for (int32_t i = 1; i < threads; ++i) {
            pthread_t id;
            if (reglib_thread_start(&id, &BatchPool::worker_main, this) != 0) break;
            ids_.push_back(id);
        }
    }
    ~BatchPool() {
        stop_.store(true, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        for (pthread_t id : ids_) pthread_join(id, nullptr);
    }
    BatchPool(const BatchPool&) = delete;
    BatchPool& operator=(const BatchPool&) = delete;

    // Threads taking part in a batch, the caller included.
    int32_t threads() const { return static_cast<int32_t>(ids_.size()) + 1; }

    // Calls job(i) for i in [0, n), in any order and on any thread.
    template <class F>
    void run(int32_t n, F& job) {
        if (ids_.empty() || n < 2) {
            for (int32_t i = 0; i < n; ++i) job(i);
            return;
        }
        job_ = &job;
        call_ = [](void* p, int32_t i) { (*static_cast<F*>(p))(i); };
        n_ = n;
        next_.store(0, std::memory_order_relaxed);
        left_.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        work();
        const uint32_t workers = static_cast<uint32_t>(ids_.size());
        while (left_.load(std::memory_order_acquire) < workers) __builtin_ia32_pause();
    }

private:
    static void* worker_main(void* p) {
        auto* pool = static_cast<BatchPool*>(p);
        uint32_t seen = 0;
        for (;;) {
            uint32_t g = pool->generation_.load(std::memory_order_acquire);
            // Batches come back to back while a search runs; spin a little before sleeping.
            for (int spin = 0; g == seen && spin < 20000; ++spin) {
                __builtin_ia32_pause();
                g = pool->generation_.load(std::memory_order_acquire);
            }
            while (g == seen) {
                pool->generation_.wait(seen, std::memory_order_acquire);
                g = pool->generation_.load(std::memory_order_acquire);
            }
            seen = g;
            if (pool->stop_.load(std::memory_order_relaxed)) return nullptr;
            pool->work();
            pool->left_.fetch_add(1, std::memory_order_release);
        }
    }

    void work() {
        for (int32_t i = next_.fetch_add(1, std::memory_order_relaxed); i < n_;
             i = next_.fetch_add(1, std::memory_order_relaxed))
            call_(job_, i);
    }

    std::vector<pthread_t> ids_;
    void* job_ = nullptr;
    void (*call_)(void*, int32_t) = nullptr;
    int32_t n_ = 0;
    std::atomic<int32_t> next_{0};
    std::atomic<uint32_t> left_{0};
    std::atomic<uint32_t> generation_{0};
    std::atomic<bool> stop_{false};
};
