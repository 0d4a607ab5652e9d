// One place where the graphics and image code reports why something was refused.
#pragma once

namespace cg {
// printf-style message to the platform log, prefixed with the framework's name.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace cg
