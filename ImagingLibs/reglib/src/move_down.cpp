#include "move_down.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace reglib_internal {

namespace {
constexpr int64_t kChunk = int64_t{1} << 18;  // bytes of one job
}

void move_down(BatchPool& pool, uint8_t* dst, const uint8_t* src, int64_t bytes) {
    const int64_t shift = src - dst;
    const int64_t chunks = (bytes + kChunk - 1) / kChunk;
    if (bytes <= 0 || shift == 0) return;
    if (shift >= bytes) {  // the ranges do not meet: chunks in any order
        auto copy = [&](int32_t c) {
            const int64_t at = c * kChunk;
            std::memcpy(dst + at, src + at, static_cast<size_t>(std::min(kChunk, bytes - at)));
        };
        pool.run(static_cast<int32_t>(chunks), copy);
        return;
    }
    // A chunk's destination covers the last `shift` bytes of the previous chunk's source: those tails are set
    // aside first, then every chunk moves the rest of its source within its own destination.
    std::vector<uint8_t> tails;
    if (chunks >= 2 && pool.threads() >= 2 && shift < kChunk) {
        try {
            tails.resize(static_cast<size_t>(chunks * shift));
        } catch (const std::bad_alloc&) {
            tails.clear();  // the plain move below needs nothing
        }
    }
    if (tails.empty()) {
        std::memmove(dst, src, static_cast<size_t>(bytes));
        return;
    }
    auto tailOf = [&](int32_t c, int64_t* at, int64_t* n) {
        *at = c * kChunk;
        *n = std::min(kChunk, bytes - *at);
        return std::min(*n, shift);
    };
    auto keepTail = [&](int32_t c) {
        int64_t at, n;
        const int64_t t = tailOf(c, &at, &n);
        std::memcpy(tails.data() + c * shift, src + at + n - t, static_cast<size_t>(t));
    };
    pool.run(static_cast<int32_t>(chunks), keepTail);
    auto move = [&](int32_t c) {
        int64_t at, n;
        const int64_t t = tailOf(c, &at, &n);
        std::memmove(dst + at, src + at, static_cast<size_t>(n - t));
        std::memcpy(dst + at + n - t, tails.data() + c * shift, static_cast<size_t>(t));
    };
    pool.run(static_cast<int32_t>(chunks), move);
}

}  // namespace reglib_internal
