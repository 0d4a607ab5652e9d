/*
 * Formats a printf-style message into a 1024-byte buffer, truncating longer text, and logs it
 * prefixed with "CoreGraphics: ".
 */
#include "log.h"

#include <Foundation/NSLog.h>

#include <cstdarg>
#include <cstdio>

namespace cg {
void log(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    vb::logMessage(std::string("CoreGraphics: ") + buffer);
}
}  // namespace cg
