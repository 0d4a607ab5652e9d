// Joinable worker threads over bands, shared by the threaded stages.
//
//   run_bands(n, [&](int32_t b) { relax_rows(b * rows, ...); });
//
// Every band runs exactly once and no band runs on two threads: when a worker cannot be started, the
// workers already running are joined first and the calling thread then runs the bands not handed out.
#pragma once

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace tonemap_detail {

// Returns the number of bands that had to run on the calling thread (0 when every worker started).
template <class Fn>
int32_t run_bands(int32_t bands, Fn&& fn) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(bands));
    int32_t started = 0;
    try {
        for (; started < bands; ++started) {
            const int32_t b = started;
            workers.emplace_back([&fn, b] { fn(b); });
        }
    } catch (const std::system_error&) {
        // fall through: the calling thread takes over the rest after the joins below
    }
    for (std::thread& t : workers) t.join();
    for (int32_t b = started; b < bands; ++b) fn(b);
    return bands - started;
}

}  // namespace tonemap_detail
