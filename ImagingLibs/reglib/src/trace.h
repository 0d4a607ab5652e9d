// Diagnostics of the registration library on standard error, switchable as a whole.
#pragma once

#include <cstdint>

__attribute__((format(printf, 1, 2))) void reglib_trace(const char* format, ...);
bool reglib_tracing();

// Float to int32 truncation toward zero; `fallback` when the value is not finite or does not fit.
int32_t to_int32_or(double v, int32_t fallback);
