/*
 * Writes printf-style diagnostics to the core's error stream while a global switch, on from the
 * start, allows them, and truncates doubles to int32 with a fallback.
 */
#include "trace.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/diagnostics.h"
#include "reglib/reglib.h"

namespace {
std::atomic<bool> g_trace{true};
}

void reglib_set_trace(bool on) { g_trace.store(on); }

bool reglib_tracing() { return g_trace.load(std::memory_order_relaxed); }

void reglib_trace(const char* format, ...) {
    if (!reglib_tracing()) return;
    va_list args;
    va_start(args, format);
    imaging_core::vdiagnostic(imaging_core::Stream::Error, format, args);
    va_end(args);
}

int32_t to_int32_or(double v, int32_t fallback) {
    // The bounds are exclusive, so -2147483648.9 still truncates into range, to INT32_MIN.
    if (!std::isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0) return fallback;
    return static_cast<int32_t>(v);
}
