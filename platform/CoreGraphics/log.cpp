#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace cg {
void log(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fprintf(stderr, "CoreGraphics: %s\n", buffer);
}
}  // namespace cg
