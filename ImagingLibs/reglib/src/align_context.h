// What one alignment shares with its model searches: the match cap and the random sequence.
//
//   AlignContext context((width + height) >> 4);   // for the rest of this call on this thread
//   int v = align_rand();                          // the sequence of srand(0) / rand(), the context's own
//
// rt_align makes one per call on its own thread, so two alignments on two threads neither share nor disturb
// each other's draws and give the bytes they give one after the other. The model searches called on their own
// (find_at, find_at9) use MAX_MATCHES and rand(), as they always did. The searches draw only on the thread
// that called rt_align.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "reglib/matching.h"

namespace reglib_internal {

class AlignContext {
public:
    explicit AlignContext(int32_t maxMatches) : maxMatches_(maxMatches), previous_(current_) {
        initstate_r(0, state_, sizeof state_, &random_);  // glibc's reentrant twin of srand(0)
        current_ = this;
    }
    ~AlignContext() { current_ = previous_; }
    AlignContext(const AlignContext&) = delete;
    AlignContext& operator=(const AlignContext&) = delete;

    static AlignContext* current() { return current_; }
    int32_t maxMatches() const { return maxMatches_; }
    int next() {
        int32_t v = 0;
        random_r(&random_, &v);
        return v;
    }

private:
    static inline thread_local AlignContext* current_ = nullptr;
    random_data random_{};
    char state_[128] = {};
    int32_t maxMatches_;
    AlignContext* previous_;
};

// The next value of the running alignment's sequence, or of rand() outside an alignment.
inline int align_rand() {
    AlignContext* c = AlignContext::current();
    return c ? c->next() : std::rand();
}

// The match cap of the running alignment, or MAX_MATCHES outside an alignment.
inline int32_t align_max_matches() {
    const AlignContext* c = AlignContext::current();
    return c ? c->maxMatches() : MAX_MATCHES;
}

}  // namespace reglib_internal
