/*
 * Formats printf-style messages and hands the finished text to a process-wide sink, which by
 * default writes to stdout or stderr and flushes at once. The sink is an atomic function pointer,
 * so it can be swapped while other threads report.
 */
#include "core/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace imaging_core {
namespace {

void standardStreams(Stream stream, const char* text) {
    std::FILE* to = stream == Stream::Output ? stdout : stderr;
    std::fputs(text, to);
    std::fflush(to);
}

std::atomic<DiagnosticSink> g_sink{standardStreams};

}  // namespace

// A null sink restores the standard streams.
void set_diagnostic_sink(DiagnosticSink sink) { g_sink.store(sink ? sink : standardStreams); }

void vdiagnostic(Stream stream, const char* format, va_list args) {
    va_list again;
    // The first vsnprintf consumes args, so a copy is kept for a second formatting pass.
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    // On an encoding error the message is dropped.
    if (n < 0) {
        va_end(again);
        return;
    }
    // n excludes the terminator. A 300-character message fails the small buffer and is formatted
    // again into 301 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        g_sink.load()(stream, small);
    } else {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        g_sink.load()(stream, text.c_str());
    }
    va_end(again);
}

void diagnostic_out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vdiagnostic(Stream::Output, format, args);
    va_end(args);
}

void diagnostic_err(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vdiagnostic(Stream::Error, format, args);
    va_end(args);
}

}  // namespace imaging_core
