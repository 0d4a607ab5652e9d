// The engines' diagnostics: every message of the imaging core goes through one sink, so that a program shows,
// logs or drops them as it likes; a library writes nothing to the standard streams itself.
//
//   imaging_core::diagnostic_out("could not write to temporary file %s\n", path);   // a tone-mapping stage
//   imaging_core::set_diagnostic_sink([](imaging_core::Stream, const char* text) { log(text); });
//
// The default sink writes each message to the stream the engine names: standard output for the tone-mapping
// stages, standard error for the registration, the fusion and the Radiance reader.
#pragma once

#include <cstdarg>

namespace imaging_core {

enum class Stream { Output, Error };

// Receives each message whole, as the engine formatted it (with its newline when it has one). May be called
// from any thread of the engines, one call at a time per message.
using DiagnosticSink = void (*)(Stream stream, const char* text);

// Replaces the sink for the whole program; null restores the default. Set it before the engines run.
void set_diagnostic_sink(DiagnosticSink sink);

void vdiagnostic(Stream stream, const char* format, va_list args);
__attribute__((format(printf, 1, 2))) void diagnostic_out(const char* format, ...);
__attribute__((format(printf, 1, 2))) void diagnostic_err(const char* format, ...);

}  // namespace imaging_core
